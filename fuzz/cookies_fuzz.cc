// Cookie files of any content, line by line, through the check that a file
// holds a cookie: the check must never crash, and a line it takes must be
// one the format allows (tab-separated fields, or a Set-Cookie header).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "forum/net/cookies.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (forum2md::isCookieLine(line)) {
      const bool header = line.size() >= 11 && (line[0] == 'S' || line[0] == 's');
      fuzz::check(header || line.find('\t') != std::string_view::npos, "a cookie line has tab-separated fields");
      fuzz::check(!line.empty(), "an empty line is no cookie");
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
