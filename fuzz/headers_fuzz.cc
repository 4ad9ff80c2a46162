// Response header values as servers send them (any bytes) through the
// client's readers: Content-Length must give the number its digits spell,
// or 0 for anything else (a sign, a space inside, a number past size_t);
// Retry-After must never crash or give less than -1.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "forum/net/client.h"
#include "fuzz/fuzz_util.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// What the value announces, digit by digit: 0 unless digits alone that fit.
size_t slowLength(std::string_view value) {
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  if (value.empty()) return 0;
  size_t length = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    const size_t digit = static_cast<size_t>(c - '0');
    if (length > (std::numeric_limits<size_t>::max() - digit) / 10) return 0;
    length = length * 10 + digit;
  }
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  fuzz::check(forum2md::contentLengthOf(value) == slowLength(value), "Content-Length gives what its digits spell");
  fuzz::check(forum2md::retryAfterSeconds(value, 1767225600) >= -1, "Retry-After gives -1 or a wait");
  return 0;
}
