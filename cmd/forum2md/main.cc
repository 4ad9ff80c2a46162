// forum2md: turns forum thread pages into Markdown post files, one thread
// per run (-url) or a whole list of them (-urls); finds a forum's threads
// (-discover) and migrates a whole forum (-forum). See flags.h, command.h
// and forum2md.1.
#include <unistd.h>

#include <string>
#include <vector>

#include "base/io.h"
#include "cmd/forum2md/command.h"
#include "cmd/forum2md/flags.h"
#include "forum/state/logtext.h"

int main(int argc, char** argv) {
  forum2md::logOnlyPrintable();
  const forum2md::CommandOptions options = forum2md::parseFlags(std::vector<std::string>(argv, argv + argc));
  if (options.exitStatus >= 0) {
    (void)quillform::base::writeAll(STDOUT_FILENO, options.stdoutText);
    (void)quillform::base::writeAll(STDERR_FILENO, options.stderrText);
    return options.exitStatus;
  }
  return forum2md::runCommand(options);
}
