// forum2md: turns forum thread pages into Markdown post files, one thread
// per run or a whole list of them.
#include <unistd.h>

#include <string>
#include <vector>

#include "forum/flags.h"
#include "forum/output.h"
#include "forum/single.h"

int main(int argc, char** argv) {
  using namespace forum2md;
  Flags flags = parseFlags(std::vector<std::string>(argv, argv + argc));
  if (flags.exitStatus >= 0) {
    (void)writeAll(STDERR_FILENO, flags.stderrText);
    return flags.exitStatus;
  }
  if (flags.url.empty()) {
    (void)writeAll(STDOUT_FILENO, "url not found, usage: -url xxx.md -out xxx.md\n");
    return 255;
  }
  SingleRun run;
  run.url = flags.url;
  run.out = flags.out;
  return runSingle(run);
}
