// The command line of forum2md: two text flags, -url and -out, read the way
// the usual single-dash flag parsers do. Parsing never exits by itself: the
// result says whether the run goes on and, if not, what to print and with
// which exit status.
#ifndef FORUM2MD_FORUM_FLAGS_H_
#define FORUM2MD_FORUM_FLAGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace forum2md {

struct Flags {
  std::string url;  // -url: address of the thread page ("" when not given)
  std::string out;  // -out: path of the file to write ("" when not given)
  // -1 when the run goes on; else the exit status to end with at once
  // (0 after a help request, 2 after a malformed command line).
  int exitStatus = -1;
  std::string stderrText;  // what to write to standard error before ending
};

// The usage text for the program path `program`, as printed for -h and
// after every parse error.
std::string usageText(std::string_view program);

// Parses `args` (args[0] is the program path as invoked; an empty list is
// read as a program without arguments). A flag takes one or two dashes; its
// value follows "=" or is the next argument (whatever it looks like). Later
// values win. Parsing stops at the first argument that is not a flag ("-"
// alone is not one) or after "--"; the rest is ignored. -h / -help: usage,
// status 0. Unknown flag, flag without value, bad syntax: message and usage,
// status 2.
Flags parseFlags(const std::vector<std::string>& args);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_FLAGS_H_
