/*
 * Reads an argument list from left to right into one result, and does no printing or exiting
 * itself. parseFlags returns early for a help request or an error, and both outcomes carry the
 * text of usageText; failure puts its error line before it. A pass that reaches the end leaves
 * exitStatus at -1.
 */
#include "forum/flags.h"

namespace forum2md {
namespace {

Flags failure(std::string_view program, const std::string& message) {
  Flags f;
  f.exitStatus = 2;
  f.stderrText = message + "\n" + usageText(program);
  return f;
}

}  // namespace

std::string usageText(std::string_view program) {
  std::string text = "Usage of ";
  text.append(program);
  text +=
      ":\n"
      "  -out string\n"
      "    \toutput file\n"
      "  -url string\n"
      "    \tinput file\n";
  return text;
}

Flags parseFlags(const std::vector<std::string>& args) {
  const std::string program = args.empty() ? std::string() : args[0];
  Flags flags;
  size_t i = 1;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag argument
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the flags
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return failure(program, "bad flag syntax: " + arg);
    ++i;

    std::string value;
    bool hasValue = false;
    // Only the first "=" splits, so "url=x?b=c" keeps "x?b=c" whole. hasValue tells "-url=" (an
    // empty value) from "-url" (its value still to come).
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }

    std::string* target = nullptr;
    if (name == "url") target = &flags.url;
    if (name == "out") target = &flags.out;
    if (target == nullptr) {
      if (name == "h" || name == "help") {
        Flags help;
        help.exitStatus = 0;
        help.stderrText = usageText(program);
        return help;
      }
      return failure(program, "flag provided but not defined: -" + name);
    }
    if (!hasValue) {
      // i was moved past the flag above, so it now names the value; the bounds check has to come
      // before that read.
      if (i >= args.size()) return failure(program, "flag needs an argument: -" + name);
      value = args[i++];
    }
    *target = value;
  }
  return flags;
}

}  // namespace forum2md
