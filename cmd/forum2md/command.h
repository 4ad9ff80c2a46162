// The forum2md command after its flags are read: the checks that come
// before any run (a run to do, a cookie file that holds cookies) and the start of the
// run the flags ask for, each with the options the parser built for it.
#ifndef FORUM2MD_CMD_FORUM2MD_COMMAND_H_
#define FORUM2MD_CMD_FORUM2MD_COMMAND_H_

#include "cmd/forum2md/flags.h"

namespace forum2md {

// Runs what `options` (a parse that went on) asks for and gives the exit
// status. No run asked for: "url not found, usage: ..." on standard output,
// 255. A cookie file that cannot be read: one log line, 1; one without a
// cookie line (see forum/net/cookies.h): the file and the format it must
// have, and the usage, on standard error, 2. Else the status
// of the single run, the batch run, the discovery or the whole-forum run.
int runCommand(const CommandOptions& options);

}  // namespace forum2md

#endif  // FORUM2MD_CMD_FORUM2MD_COMMAND_H_
