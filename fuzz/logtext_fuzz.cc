// printable() on arbitrary bytes (page text, addresses, header values on
// their way to a log line): no control character or broken UTF-8 gets
// through, text with none comes back as it was, and a second pass changes
// nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/state/logtext.h"
#include "fuzz/fuzz_util.h"

namespace {

// A byte of a control character or of broken UTF-8 in valid UTF-8 text:
// C0, DEL, or the second byte of a C1 character (C2 80..C2 9F).
bool holdsControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out = forum2md::printable(text);
  fuzz::check(fuzz::isValidUtf8(out), "the line is valid UTF-8");
  fuzz::check(!holdsControl(out), "no control character gets through");
  fuzz::check(forum2md::printable(out) == out, "a second pass changes nothing");
  if (fuzz::isValidUtf8(text) && !holdsControl(text)) fuzz::check(out == text, "clean text stays as it is");
  return 0;
}
