// The forum2md flag parser on argument vectors: the input is split at NUL
// bytes into arguments (the first is the program path).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/forum2md/flags.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!input.empty()) {
    size_t end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  forum2md::CommandOptions flags = forum2md::parseFlags(args);
  fuzz::check(flags.exitStatus == -1 || flags.exitStatus == 0 || flags.exitStatus == 2,
              "exit status is -1, 0 or 2");
  fuzz::check(flags.exitStatus == -1 || !flags.stderrText.empty() || !flags.stdoutText.empty(),
              "an early end says why (the version goes to standard output)");
  return 0;
}
