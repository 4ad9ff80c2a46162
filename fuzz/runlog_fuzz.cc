// The run log reader on arbitrary lines: it never crashes, whatever it
// accepts is written back as one valid UTF-8 JSON line that reads back the
// same, and the resume state finds the record under its thread, and its
// file under no other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/run/runlog.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  quillform::dom::Result<forum2md::LogRecord> read = forum2md::parseJsonLine(line);
  if (!read.ok()) return 0;
  const std::string written = forum2md::toJsonLine(read.value);
  fuzz::check(fuzz::isValidUtf8(written), "a written record is valid UTF-8");
  fuzz::check(written.find('\n') == written.size() - 1, "a written record is one line");
  quillform::dom::Result<forum2md::LogRecord> again = forum2md::parseJsonLine(written.substr(0, written.size() - 1));
  fuzz::check(again.ok(), "a written record reads back");
  fuzz::check(forum2md::toJsonLine(again.value) == written, "and writes the same line again");
  forum2md::ResumeState state;
  state.add(read.value, 0);
  state.finish();
  forum2md::ResumeState::Entry entry = state.find(forum2md::ThreadKey::of(read.value.url));
  fuzz::check(entry.file == read.value.file.substr(0, 65535), "the resume state keeps the file name");
  const forum2md::ThreadKey mine = forum2md::ThreadKey::of(read.value.url);
  const forum2md::ThreadKey other = forum2md::ThreadKey::of(read.value.url + "#other");
  fuzz::check(!state.namedForAnother(mine, entry.file) && !state.namedLaterForAnother(mine, entry.file),
              "a thread's own name is not another's");
  if (other.fingerprint != mine.fingerprint) {
    fuzz::check(state.namedForAnother(other, entry.file) == !entry.file.empty(), "the name is the thread's");
    fuzz::check(state.namedLaterForAnother(other, entry.file) == !entry.file.empty(),
                "and later than a thread without records");
  }
  (void)forum2md::loggedImages(read.value);
  return 0;
}
