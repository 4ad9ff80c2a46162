// The quillform command: reads an HTML document, converts it to Markdown and
// writes the result. Split from main so that the tests can call the parts.
#ifndef QUILLFORM_CMD_CLI_H_
#define QUILLFORM_CMD_CLI_H_

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/converter.h>

namespace quillform::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitRuntime = 1;  // unreadable input, failed write
constexpr int kExitUsage = 2;    // malformed command line

// One flag per converter option: the flag name, the field it sets, the
// metavariable and what it accepts (for the help text and error messages).
struct OptionFlag {
  std::string_view name;  // "heading-style"
  std::string Options::*field;
  std::string_view metavar;
  std::string_view accepts;  // "atx (default) or setext"
};

// The converter option flags, in the order of the help text.
std::span<const OptionFlag> optionFlags();

// True when the converter allows `value` for the option of `flag`: the
// defaults with only this field changed pass validateOptions.
bool allowsValue(const OptionFlag& flag, const std::string& value);

// What the command line asks for.
struct Settings {
  std::string input;     // "" or "-": standard input
  std::string output;    // "": standard output
  std::string encoding;  // "": detect from the byte-order mark or <meta>
  std::string selector;  // "": the children of <body>
  std::string domain;
  Options options;  // only the fields given by flags are set
  bool gfm = false;
  bool faithful = false;
  std::vector<std::string> keep;    // lower-cased tag names
  std::vector<std::string> remove;  // lower-cased tag names
  bool help = false;
  bool version = false;
};

struct ParsedArgs {
  Settings settings;
  std::string error;  // a usage error, "" when the command line is valid
  bool ok() const { return error.empty(); }
};

// Reads the arguments after the program name. Long options take their value
// as "--name=value" or as the next argument (which may start with "-"); "--"
// ends the options. Every value is checked here: an option value the
// converter does not allow, an unknown encoding label or an invalid selector
// is a usage error naming the flag and what it accepts.
[[nodiscard]] ParsedArgs parseArgs(const std::vector<std::string>& args);

// The --help text, ending in a newline.
std::string usageText();

// `bytes` as UTF-8: converted from `encodingLabel` when one is given, else
// from what the byte-order mark or a <meta charset> declares (bytes that
// are valid UTF-8 stay as they are). A UTF-8 byte-order mark is dropped.
// The error is set only when the given encoding cannot be read at all.
[[nodiscard]] dom::Result<std::string> decodeInput(std::string_view bytes, const std::string& encodingLabel);

// The converter `settings` ask for: the CommonMark rules with the faithful
// and GFM rules added when asked (in that order, so that the GFM table rules
// win the cells), the options, the domain, keep and remove. It may convert
// any number of documents, from any number of threads at once.
[[nodiscard]] std::unique_ptr<Converter> newConverter(const Settings& settings);

// The Markdown of UTF-8 `html` by `converter`, without a final newline: the
// children of <body>, or of every element matching `selector` when it is not
// empty. Fails only when the document cannot be parsed.
[[nodiscard]] dom::Result<std::string> convertWith(const Converter& converter, std::string_view html,
                                                   const std::string& selector);

// The Markdown for UTF-8 `html` as `settings` ask, without a final newline:
// convertWith on a new converter.
[[nodiscard]] dom::Result<std::string> convertDocument(std::string_view html, const Settings& settings);

// The whole command for `args` (without the program name): writes the
// Markdown, the help or the version to standard output (or the output
// file), messages to standard error, and returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace quillform::cli

#endif  // QUILLFORM_CMD_CLI_H_
