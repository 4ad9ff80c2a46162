// The run log reader on arbitrary lines: it never crashes, whatever it
// accepts is written back as one valid UTF-8 JSON line that reads back the
// same, and the resume state finds the record under its thread, and its
// file under no other. The input is also read as a whole log, with a line
// limit its first byte sets: the lines within it come as they are, the
// others are counted and passed over.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "forum/state/runlog.h"
#include "fuzz/fuzz_util.h"

namespace {

void checkLines(std::string_view text) {
  if (text.empty()) return;
  const size_t limit = static_cast<unsigned char>(text[0]) % 128;
  std::vector<std::string> want, got;
  std::vector<uint64_t> wantLong, gotLong;
  uint64_t number = 1;
  for (std::string_view rest = text; !rest.empty(); ++number) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (line.size() <= limit) want.emplace_back(line);
    else wantLong.push_back(number);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  std::string copy(text);
  FILE* in = fmemopen(copy.data(), copy.size(), "rb");
  if (in == nullptr) return;
  const bool read = forum2md::forEachLogLine(
      in, limit, [&](const std::string& line) { got.push_back(line); },
      [&](uint64_t n) { gotLong.push_back(n); });
  std::fclose(in);
  fuzz::check(read, "a log in memory reads to its end");
  fuzz::check(got == want, "the lines within the limit come as they are");
  fuzz::check(gotLong == wantLong, "the longer ones are passed over, by number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  checkLines(line);
  quillform::dom::Result<forum2md::LogRecord> read = forum2md::parseJsonLine(line);
  if (!read.ok()) return 0;
  const std::string written = forum2md::toJsonLine(read.value);
  fuzz::check(fuzz::isValidUtf8(written), "a written record is valid UTF-8");
  fuzz::check(written.find('\n') == written.size() - 1, "a written record is one line");
  quillform::dom::Result<forum2md::LogRecord> again = forum2md::parseJsonLine(written.substr(0, written.size() - 1));
  fuzz::check(again.ok(), "a written record reads back");
  fuzz::check(again.value.replies == read.value.replies && again.value.lastPost == read.value.lastPost &&
                  again.value.repliesWritten == read.value.repliesWritten && again.value.gone == read.value.gone,
              "the row a post was made from reads back");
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
