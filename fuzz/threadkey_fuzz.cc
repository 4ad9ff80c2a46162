// The thread key's short path against its definition (the patterns and the
// URL parser): equal on every input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "forum/state/addresses.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view address(reinterpret_cast<const char*>(data), size);
  fuzz::check(forum2md::threadKeyOf(address) == forum2md::referenceThreadKeyOf(address),
              "the short path gives the key its definition gives");
  return 0;
}
