// Content-Disposition values as servers send them (any bytes, in the page's
// charset or not) through the file-name parser and the path-safe name: the
// name must be valid UTF-8, one path component that is no hidden file, and
// within the length limit; the parser must never crash or run away.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/page/attachments.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the page's charset.
  static const char* const kEncodings[] = {"UTF-8", "GBK", "", "Big5", "windows-1252", "Shift_JIS"};
  const char* encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
  std::string_view header(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string name = forum2md::dispositionFileName(header, encoding);
  fuzz::check(fuzz::isValidUtf8(name), "the file name is valid UTF-8");
  for (const std::string& raw : {name, std::string(header)}) {
    std::string safe = forum2md::safeFileName(raw);
    fuzz::check(safe.size() <= forum2md::kMaxFileNameBytes, "a safe name is within the limit");
    fuzz::check(fuzz::isValidUtf8(safe), "a safe name is valid UTF-8");
    fuzz::check(safe.find_first_of("/\\") == std::string::npos, "a safe name has no separator");
    fuzz::check(safe.find("..") == std::string::npos, "a safe name has no ..");
    fuzz::check(safe.empty() || safe.front() != '.', "a safe name is no hidden file");
    for (unsigned char c : safe) fuzz::check(c >= 0x20 && c != 0x7F, "a safe name has no control character");
    fuzz::check(forum2md::safeFileName(safe) == safe, "a safe name stays as it is");
  }
  return 0;
}
