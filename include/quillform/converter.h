// quillform's converter: turns the child nodes of a NodeSet of parsed HTML
// into Markdown with a registry of rules keyed by node name, walked
// bottom-up: the children of a node are converted first and the rule for the
// node receives their Markdown as its content. Offers the Converter (built by
// NewConverter), its Options (DefaultOptions), the rule and hook types, the
// one-call ConvertHtml, the default URL resolver and the log sink.
//
// Ownership: NewConverter returns the only owner of a converter. A converter
// built from an Options pointer reads that record while it lives (the caller
// keeps it alive); one built from an Options value keeps its own copy.
// Rules given to AddRules are copied into the registry.
//
// Threads: one converter may serve any number of Convert calls at once, also
// while AddRules, Keep or Remove run. A conversion takes the hooks as they
// are when it starts, and for each node the rules and the keep and remove
// names as they stand at that node's lookup. The lookup takes no lock and no
// reference count: one atomic read tells whether anything changed since the
// conversion last took the registry (one short lock when it did). Each Convert call keeps
// its working state to itself. Two calls must not convert the same document
// at the same time, since the before hooks write attributes into it. The
// converter never fails: unusual situations are logged (see SetLogSink) and
// the conversion goes on.
#ifndef QUILLFORM_CONVERTER_H_
#define QUILLFORM_CONVERTER_H_

#include <functional>
#include <memory>
#include <optional>
#include <atomic>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

namespace quillform {

using dom::DomNode;
using dom::NodeSet;

// Resolves a link or image address: (node, url, domain) -> the URL to write.
using GetAbsoluteURLFunc =
    std::function<std::string(const NodeSet& node, const std::string& url, const std::string& domain)>;

// The converter's options. An empty text means "not set": NewConverter fills
// in the default. Allowed values are listed beside each field.
struct Options {
  std::string HeadingStyle;        // "atx" (default), "setext"
  std::string HorizontalRule;      // "* * *" (default); >= 3 of '*', '_' or '-'
  std::string BulletListMarker;    // "-" (default), "+", "*"
  std::string CodeBlockStyle;      // "indented" (default), "fenced"; read by no rule
  std::string Fence;               // "```" (default), "~~~"
  std::string EmDelimiter;         // "_" (default), "*"
  std::string StrongDelimiter;     // "**" (default), "__"
  std::string LinkStyle;           // "inlined" (default), "referenced"
  std::string LinkReferenceStyle;  // "full" (default), "collapsed", "shortcut"
  std::string domain;              // always set by NewConverter
  GetAbsoluteURLFunc GetAbsoluteURL;  // DefaultGetAbsoluteURL when unset
};

// What one rule writes: Markdown in place of the node, and text placed above
// or below the whole document (link reference definitions go to Footer).
struct AdvancedResult {
  std::string Header;
  std::string Markdown;
  std::string Footer;
};

// A rule's result with its skip flag: a skipped rule hands the node to the
// rule registered before it for the same name.
struct RuleOutput {
  AdvancedResult result;
  bool skip = false;
};

// content: the Markdown of the node's children; node: a single-node set with
// its document; options: the per-conversion copy with every field set.
// No string means skip. The node set, and the sets a rule makes from it,
// share the document without holding it: they are valid until Convert
// returns (the selection given to Convert holds the document); a rule that
// keeps one past its conversion keeps a set that holds the document too.
using simpleRuleFunc = std::function<std::optional<std::string>(
    std::string_view content, const NodeSet& node, const Options& options)>;
using ruleFunc =
    std::function<RuleOutput(std::string_view content, const NodeSet& node, const Options& options)>;

using BeforeHook = std::function<void(const NodeSet& selection)>;
using Afterhook = std::function<std::string(std::string markdown)>;

// Registers a rule for every node name in Filter. When AdvancedReplacement is
// set, Replacement is ignored.
struct Rule {
  std::vector<std::string> Filter;
  simpleRuleFunc Replacement;
  ruleFunc AdvancedReplacement;
};

// Adapts a simple rule: no string becomes skip, a string becomes Markdown.
ruleFunc wrap(simpleRuleFunc rule);

// The first error of the option values in field order; "" when all are
// allowed. Texts as "field must be one of [setext atx] but got Setext".
// NewConverter only logs invalid options and goes on, so a caller that takes
// option values from its users (a command line, a configuration file)
// checks them with this first to reject a bad one.
[[nodiscard]] std::string validateOptions(const Options& options);

// The rules, names and hooks a conversion takes at its start (internal).
struct Registry;

class Converter {
 public:
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Appends each rule's function to the list of each of its names. A rule
  // with no names is logged and skipped. Chainable.
  Converter& AddRules(const std::vector<Rule>& rules);
  // Names whose nodes, lacking a rule, are written out as HTML / dropped with
  // their subtree. A registered rule wins over both; keep wins over remove.
  Converter& Keep(const std::vector<std::string>& names);
  Converter& Remove(const std::vector<std::string>& names);

  // The final Markdown of the child nodes of every node of `selection`.
  // Runs the before hooks on `selection` (they write attributes into its
  // document), walks, then the after hooks. "" for an empty set.
  [[nodiscard]] std::string Convert(const NodeSet& selection) const;

  // The completed options (defaults filled in), as NewConverter left them.
  const Options& options() const { return options_; }

 private:
  Converter(std::string domain, Options* callerOptions);
  friend std::unique_ptr<Converter> NewConverter(std::string, bool, Options*);
  friend std::unique_ptr<Converter> NewConverter(Options, bool);

  // Copies the registry, lets `edit` change the copy and publishes it for
  // the conversions that start from then on. One change at a time.
  void change(const std::function<void(Registry&)>& edit);
  // The registry as it stands, and the count of changes it holds.
  std::pair<std::shared_ptr<const Registry>, uint64_t> current() const;

  // Taken once per Convert to copy registry_, and by change() while it
  // copies, edits and publishes.
  mutable std::mutex mutex_;
  std::shared_ptr<const Registry> registry_;
  std::atomic<uint64_t> changes_{0};  // how many changes registry_ holds; read without the lock
  std::string domain_;
  Options options_;
  // The record the list-prefix hook reads BulletListMarker from when it runs:
  // the caller's when one was passed (it must outlive the converter), else
  // ownOptions_.
  Options* hookOptions_ = nullptr;
  std::unique_ptr<Options> ownOptions_;
};

// Every option at its default: the record NewConverter completes an empty
// Options to (domain "", GetAbsoluteURL = DefaultGetAbsoluteURL).
Options DefaultOptions();

// A new converter for `domain`. With `enableCommonmark` the CommonMark rule
// set is registered and "script", "style", "textarea" are removed. When
// `options` is given, its empty fields are filled with the defaults in place
// and the list-prefix hook keeps reading its BulletListMarker, so it must
// outlive the converter. Invalid options are logged, never rejected.
[[nodiscard]] std::unique_ptr<Converter> NewConverter(std::string domain, bool enableCommonmark,
                                                     Options* options);

// The same with a converter that owns its options: a copy of `options` with
// its empty fields filled with the defaults; the domain is options.domain.
[[nodiscard]] std::unique_ptr<Converter> NewConverter(Options options, bool enableCommonmark = true);

// The final Markdown of the children of the <body> of `html` (UTF-8 text,
// parsed as a whole document; see dom::decodeToUtf8 for other bytes),
// converted by a new converter with the CommonMark rules, `options`, and
// then each set of `extraRuleSets` added in order (gfmRules(), say). A page
// the parser cannot read is logged and gives "".
[[nodiscard]] std::string ConvertHtml(std::string_view html, Options options = DefaultOptions(),
                                      const std::vector<std::vector<Rule>>& extraRuleSets = {});

// Sends every message of the library's log to `sink` (the message alone,
// without time stamp or newline) instead of writing it to standard error as
// a "YYYY/MM/DD HH:MM:SS message" line in local time; an empty function
// restores that. The library calls the sink from whichever thread logs, one
// call at a time, holding no lock of its own but the one that orders the
// calls: a sink may log (the nested call runs at once, on the same thread)
// and may call SetLogSink (from the next message on). A sink that waits for
// another thread which logs meanwhile waits for ever. SetLogSink may be
// called from any thread.
void SetLogSink(std::function<void(std::string_view message)> sink);

// The URL unchanged when `domain` is empty, the URL cannot be parsed or its
// scheme is "data"; otherwise with scheme "http" and host `domain` filled in
// where missing, serialized again.
std::string DefaultGetAbsoluteURL(const NodeSet& node, const std::string& url, const std::string& domain);

}  // namespace quillform

#endif  // QUILLFORM_CONVERTER_H_
