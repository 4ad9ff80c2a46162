/*
 * Turns a command line into one HTML to Markdown conversion. The arguments are first parsed into a
 * Settings value, where the first bad one ends the parse with a usage error; then the input is
 * read, decoded to UTF-8, converted and written, and each step runs only if the one before it
 * succeeded. The converter's style flags live in one table that drives parsing, value checks and
 * the help text alike. Failures travel back as message strings or failed results, and run alone
 * prints them and picks the exit status.
 */
#include "cmd/quillform/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <quillform/dom.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#include "base/ascii.h"
#include "base/io.h"
#include "dom/charset.h"

#ifndef QUILLFORM_VERSION
#define QUILLFORM_VERSION "unknown"
#endif

namespace quillform::cli {
namespace {

// Each row ties a flag to its Options field through a pointer to member, so a new style flag needs
// only a new row: findLongFlag, applyFlag and usageText all work from this table.
const OptionFlag kOptionFlags[] = {
    {"heading-style", &Options::HeadingStyle, "STYLE", "atx (default) or setext"},
    {"horizontal-rule", &Options::HorizontalRule, "TEXT",
     "three or more of *, _ or - (default \"* * *\")"},
    {"bullet-list-marker", &Options::BulletListMarker, "CHAR", "- (default), + or *"},
    {"code-block-style", &Options::CodeBlockStyle, "STYLE", "indented (default) or fenced"},
    {"fence", &Options::Fence, "FENCE", "``` (default) or ~~~"},
    {"em-delimiter", &Options::EmDelimiter, "DELIM", "_ (default) or *"},
    {"strong-delimiter", &Options::StrongDelimiter, "DELIM", "** (default) or __"},
    {"link-style", &Options::LinkStyle, "STYLE", "inlined (default) or referenced"},
    {"link-reference-style", &Options::LinkReferenceStyle, "STYLE", "full (default), collapsed or shortcut"},
};

// kConverterOption stands for all rows of kOptionFlags; the row that was meant travels beside it
// as an OptionFlag pointer.
enum class Flag {
  kOutput, kEncoding, kSelector, kDomain, kKeep, kRemove, kGfm, kFaithful, kHelp, kVersion, kConverterOption,
};

struct LongFlag {
  std::string_view name;
  Flag flag;
  bool takesValue;
};

const LongFlag kLongFlags[] = {
    {"output", Flag::kOutput, true},     {"encoding", Flag::kEncoding, true},
    {"selector", Flag::kSelector, true}, {"domain", Flag::kDomain, true},
    {"keep", Flag::kKeep, true},         {"remove", Flag::kRemove, true},
    {"gfm", Flag::kGfm, false},          {"help", Flag::kHelp, false},
    {"version", Flag::kVersion, false},  {"faithful", Flag::kFaithful, false},
};

// The verdict comes from the converter's own validation through allowsValue; the table's `accepts`
// text only words the message, so the two must be kept in step by hand.
std::string checkOptionValue(const OptionFlag& flag, const std::string& value) {
  if (allowsValue(flag, value)) return "";
  return "invalid value '" + value + "' for --" + std::string(flag.name) + "; allowed: " +
         std::string(flag.accepts);
}

// Applies one flag with its value; returns a usage error or "".
std::string applyFlag(Flag flag, std::string_view name, const OptionFlag* option, const std::string& value,
                      Settings& s) {
  switch (flag) {
    case Flag::kOutput:
      if (value.empty()) return "option '--output' needs a file name";
      s.output = value;
      return "";
    case Flag::kEncoding:
      // The label is only looked up here and stored as typed; decodeInput resolves it again when
      // the bytes are there.
      if (dom::encodingForLabel(value).empty()) return "unknown encoding '" + value + "' for --encoding";
      s.encoding = value;
      return "";
    case Flag::kSelector:
      // This selector is built just to test the syntax and then dropped, so that a bad one is
      // reported before any input is read.
      if (!dom::Selector(value).valid()) return "invalid selector '" + value + "' for --selector";
      s.selector = value;
      return "";
    case Flag::kDomain:
      s.domain = value;
      return "";
    case Flag::kKeep:
    case Flag::kRemove:
      // Reached with an empty value by "--keep=" or by an empty next argument. Values are
      // appended, so repeated flags add up, and lower-casing lets NAV stand for nav.
      if (value.empty()) return "option '--" + std::string(name) + "' needs a tag name";
      (flag == Flag::kKeep ? s.keep : s.remove).push_back(base::asciiLower(value));
      return "";
    case Flag::kGfm:
      s.gfm = true;
      return "";
    case Flag::kFaithful:
      s.faithful = true;
      return "";
    case Flag::kHelp:
      s.help = true;
      return "";
    case Flag::kVersion:
      s.version = true;
      return "";
    // `option` may be dereferenced here because findLongFlag sets it whenever it returns
    // kConverterOption; calls for the other flags can pass nullptr. The field changes only after
    // the value has passed the check.
    case Flag::kConverterOption: {
      std::string error = checkOptionValue(*option, value);
      if (error.empty()) s.options.*option->field = value;
      return error;
    }
  }
  return "";
}

struct FoundFlag {
  Flag flag;
  bool takesValue;
  const OptionFlag* option = nullptr;
};

// Names must match in full: an abbreviation such as --head is not found. The returned option
// pointer refers to the static table, so it stays valid after the call.
std::optional<FoundFlag> findLongFlag(std::string_view name) {
  for (const LongFlag& f : kLongFlags)
    if (f.name == name) return FoundFlag{f.flag, f.takesValue};
  for (const OptionFlag& o : kOptionFlags)
    if (o.name == name) return FoundFlag{Flag::kConverterOption, true, &o};
  return std::nullopt;
}

void printError(const std::string& message) {
  const std::string line = "quillform: " + message + "\n";
  (void)base::writeAll(STDERR_FILENO, line);
}

std::string ioError(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// The input file's bytes, or a runtime error message.
dom::Result<std::string> readInput(const std::string& path) {
  std::string bytes;
  if (path.empty() || path == "-") {
    // readAll and writeAll return 0 on success and otherwise an error number, which ioError turns
    // into text.
    if (int err = base::readAll(STDIN_FILENO, bytes)) return dom::Result<std::string>::failure(ioError("standard input", err));
    return dom::Result<std::string>::success(std::move(bytes));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dom::Result<std::string>::failure(ioError(path, errno));
  // The result is held in `err` before the descriptor is closed, so both outcomes close it and
  // close cannot disturb the error reported.
  const int err = base::readAll(fd, bytes);
  ::close(fd);
  if (err != 0) return dom::Result<std::string>::failure(ioError(path, err));
  return dom::Result<std::string>::success(std::move(bytes));
}

// Writes `text` to the output file (created with mode 0666 less the umask,
// truncated) or standard output; returns a runtime error message or "".
std::string writeOutput(const std::string& path, std::string_view text) {
  // Only an empty path means standard output; "-" is an ordinary file name here, unlike in
  // readInput.
  if (path.empty()) {
    if (int err = base::writeAll(STDOUT_FILENO, text)) return ioError("standard output", err);
    return "";
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ioError(path, errno);
  int err = base::writeAll(fd, text);
  // close can be the first call to report a failed write, so its result counts too, but an earlier
  // write error is kept as the more direct cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err != 0 ? ioError(path, err) : "";
}

}  // namespace

std::span<const OptionFlag> optionFlags() { return kOptionFlags; }

// Starting from the defaults, which are valid, means that a failure can only come from the one
// field changed here.
bool allowsValue(const OptionFlag& flag, const std::string& value) {
  Options trial = DefaultOptions();
  trial.*flag.field = value;
  return validateOptions(trial).empty();
}

ParsedArgs parseArgs(const std::vector<std::string>& args) {
  ParsedArgs out;
  Settings& s = out.settings;
  // A separate flag is needed because an empty argument is a legal input name: after "" the input
  // string still looks unset, yet a second name must be refused.
  bool inputSeen = false;
  // The last return spells out std::string because both returns of the lambda must deduce the same
  // type.
  auto addInput = [&](const std::string& arg) {
    if (inputSeen) return "more than one input file: '" + s.input + "' and '" + arg + "'";
    inputSeen = true;
    s.input = arg;
    return std::string();
  };
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // This test comes first so that a lone "-", an empty argument and anything after "--" count as
    // input before the dash tests below can claim them.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      out.error = addInput(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.rfind("--", 0) == 0) {
      // Only the first "=" splits, so --domain=a=b has the value a=b. For --fence=~~~ the sign is
      // at index 7, and substr(2, 5) gives "fence".
      const size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::optional<FoundFlag> found = findLongFlag(name);
      if (!found) {
        out.error = "unrecognized option '--" + name + "'";
      } else if (!found->takesValue) {
        // Even a bare "--gfm=" is refused, since the sign itself counts as an argument.
        if (eq != std::string::npos) out.error = "option '--" + name + "' doesn't allow an argument";
        else out.error = applyFlag(found->flag, name, nullptr, "", s);
      } else if (eq != std::string::npos) {
        out.error = applyFlag(found->flag, name, found->option, arg.substr(eq + 1), s);
      } else if (i + 1 < args.size()) {
        // The increment consumes the next argument whatever it looks like, so in
        // "--bullet-list-marker -" the dash is the marker and not standard input.
        out.error = applyFlag(found->flag, name, found->option, args[++i], s);
      } else {
        out.error = "option '--" + name + "' requires an argument";
      }
    } else if (arg == "-h") {
      // Parsing goes on after a help or version flag, so a later mistake still makes the command
      // line invalid.
      s.help = true;
    } else if (arg == "-version") {
      s.version = true;
    } else if (arg.rfind("-o", 0) == 0) {
      // The file name may be attached: -oout.md means out.md. An -o with nothing attached takes
      // the next argument.
      if (arg.size() > 2) out.error = applyFlag(Flag::kOutput, "output", nullptr, arg.substr(2), s);
      else if (i + 1 < args.size()) out.error = applyFlag(Flag::kOutput, "output", nullptr, args[++i], s);
      else out.error = "option '-o' requires an argument";
    } else {
      out.error = "invalid option '" + arg + "'";
    }
    // Stops at the first error; the settings gathered so far are partly filled and must not be
    // used.
    if (!out.ok()) return out;
  }
  return out;
}

std::string usageText() {
  std::string text =
      "Usage: quillform [OPTIONS] [FILE|-]\n"
      "Convert an HTML document to Markdown.\n"
      "\n"
      "Reads FILE, or standard input when FILE is missing or \"-\", and writes the\n"
      "Markdown to standard output. The input's encoding is taken from its\n"
      "byte-order mark or <meta charset>; UTF-8 when it declares none.\n"
      "\n"
      "Input and output:\n"
      "  -o, --output FILE            write the Markdown to FILE\n"
      "      --encoding LABEL         read the input in this encoding (windows-1252,\n"
      "                               gbk, shift_jis, ...) whatever it declares\n"
      "      --selector CSS           convert the children of every element matching\n"
      "                               CSS instead of the children of <body>\n"
      "\n"
      "Markdown style:\n";
  for (const OptionFlag& f : kOptionFlags) {
    constexpr size_t kColumn = 31;
    std::string left = "      --" + std::string(f.name) + " " + std::string(f.metavar);
    // At least two spaces must separate the columns. "--heading-style STYLE" takes 27 characters
    // with its indent and is padded to 31; "--link-reference-style STYLE" takes 34, so its
    // description moves to a new line, indented by 31 spaces.
    if (left.size() + 2 > kColumn) left += "\n";
    left.resize(left.back() == '\n' ? left.size() + kColumn : kColumn, ' ');
    text += left + std::string(f.accepts) + "\n";
  }
  text +=
      "      --domain DOMAIN          host written in front of relative link and\n"
      "                               image addresses\n"
      "\n"
      "Elements:\n"
      "      --gfm                    add GitHub Flavored Markdown: tables,\n"
      "                               strikethrough and task list items\n"
      "      --faithful               write Markdown that renders to what the page\n"
      "                               shows: text escaped, spacing and line breaks\n"
      "                               kept, code as its text, blocks kept apart\n"
      "      --keep TAG               write TAG elements as HTML (repeatable)\n"
      "      --remove TAG             drop TAG elements with their content (repeatable)\n"
      "                               --keep and --remove apply to elements that\n"
      "                               have no conversion rule (span, iframe, nav, ...)\n"
      "\n"
      "  -h, --help                   show this help and exit\n"
      "      --version                show the version and exit\n"
      "\n"
      "Exit status: 0 on success, 1 when the input cannot be read or the output\n"
      "cannot be written, 2 for a usage error.\n";
  return text;
}

dom::Result<std::string> decodeInput(std::string_view bytes, const std::string& encodingLabel) {
  std::string text;
  if (!encodingLabel.empty()) {
    const std::string encoding = dom::encodingForLabel(encodingLabel);
    // Callers other than run may pass a label that parseArgs has not checked, so an unknown one
    // fails here too. The detecting branch below has no failure.
    if (encoding.empty() || !dom::convertToUtf8(bytes, encoding, text))
      return dom::Result<std::string>::failure("cannot read the encoding '" + encodingLabel + "'");
  } else {
    text = dom::decodeToUtf8(bytes, "");
  }
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  // Done after decoding, when a mark left in the text has these three bytes whatever the source
  // encoding was. Left in, it would count as text of the document.
  if (text.rfind(kUtf8Bom, 0) == 0) text.erase(0, kUtf8Bom.size());
  return dom::Result<std::string>::success(std::move(text));
}

std::unique_ptr<Converter> newConverter(const Settings& settings) {
  // The settings are const and may serve several converters, so the domain is filled into a copy.
  Options options = settings.options;
  options.domain = settings.domain;
  std::unique_ptr<Converter> conv = NewConverter(std::move(options));
  // The GFM table rules must come after the faithful ones to win the cells.
  if (settings.faithful) conv->AddRules(faithfulRules());
  if (settings.gfm) conv->AddRules(gfmRules());
  if (!settings.keep.empty()) conv->Keep(settings.keep);
  if (!settings.remove.empty()) conv->Remove(settings.remove);
  return conv;
}

dom::Result<std::string> convertWith(const Converter& converter, std::string_view html,
                                     const std::string& selector) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  if (!doc.ok()) return dom::Result<std::string>::failure(doc.error);
  // Without a selector only the first body is used; with one, all matches are. A selector that
  // matches nothing gives an empty set and so empty Markdown, not an error.
  const dom::NodeSet target = selector.empty() ? doc.value.select("body").at(0) : doc.value.select(selector);
  return dom::Result<std::string>::success(converter.Convert(target));
}

dom::Result<std::string> convertDocument(std::string_view html, const Settings& settings) {
  // The temporary converter lives until the full expression ends, which covers the call. For many
  // documents, build one converter and call convertWith.
  return convertWith(*newConverter(settings), html, settings.selector);
}

int run(const std::vector<std::string>& args) {
  const ParsedArgs parsed = parseArgs(args);
  if (!parsed.ok()) {
    printError(parsed.error);
    (void)base::writeAll(STDERR_FILENO, "Try 'quillform --help'.\n");
    return kExitUsage;
  }
  const Settings& s = parsed.settings;
  // Help is tested before version, so it wins when both are given, and both return before any
  // input is opened.
  if (s.help) {
    if (int err = base::writeAll(STDOUT_FILENO, usageText())) {
      printError(ioError("standard output", err));
      return kExitRuntime;
    }
    return kExitOk;
  }
  if (s.version) {
    if (int err = base::writeAll(STDOUT_FILENO, "quillform " QUILLFORM_VERSION "\n")) {
      printError(ioError("standard output", err));
      return kExitRuntime;
    }
    return kExitOk;
  }

  const dom::Result<std::string> bytes = readInput(s.input);
  if (!bytes.ok()) {
    printError(bytes.error);
    return kExitRuntime;
  }
  const dom::Result<std::string> html = decodeInput(bytes.value, s.encoding);
  if (!html.ok()) {
    printError(html.error);
    return kExitRuntime;
  }
  dom::Result<std::string> markdown = convertDocument(html.value, s);
  if (!markdown.ok()) {
    printError((s.input.empty() ? std::string("standard input") : s.input) + ": " + markdown.error);
    return kExitRuntime;
  }
  // The conversion leaves the final newline off. An empty result stays empty, so it writes no
  // bytes at all instead of a blank line.
  if (!markdown.value.empty()) markdown.value += '\n';
  // The output file is opened, and so truncated, only at this point: a failure to read, decode or
  // parse leaves an existing file as it was.
  if (std::string error = writeOutput(s.output, markdown.value); !error.empty()) {
    printError(error);
    return kExitRuntime;
  }
  return kExitOk;
}

}  // namespace quillform::cli
