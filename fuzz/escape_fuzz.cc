// MarkdownCharacters on arbitrary text: it must end, only add characters and
// keep valid UTF-8 valid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <quillform/escape.h>

#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string escaped = quillform::escape::MarkdownCharacters(text);
  fuzz::check(escaped.size() >= text.size(), "escaping only adds characters");
  if (fuzz::isValidUtf8(text)) fuzz::check(fuzz::isValidUtf8(escaped), "valid UTF-8 stays valid");
  return 0;
}
