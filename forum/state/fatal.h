// Fatal log lines: the message on the diagnostic log, then exit status 1.
#ifndef FORUM2MD_FORUM_STATE_FATAL_H_
#define FORUM2MD_FORUM_STATE_FATAL_H_

#include <cstdlib>
#include <string_view>

#include "forum/state/logtext.h"

namespace forum2md {

// Logs `message` (made printable) as one timestamped line on standard error
// and ends the process with status 1. Nothing is cleaned up.
[[noreturn]] inline void fatal(std::string_view message) {
  logPrintable(message);
  std::exit(1);
}

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_FATAL_H_
