// Converter construction, options, the rule registry and Convert.
#include <quillform/converter.h>

#include <re2/re2.h>

#include <mutex>
#include <string>

#include "converter/patterns.h"
#include "converter/log.h"
#include "converter/options.h"
#include "converter/registry.h"
#include "converter/rules.h"
#include "converter/scratch.h"
#include "converter/utils.h"
#include "converter/walk.h"
#include "dom/unicode.h"

namespace quillform {

struct ConverterPatterns {
  base::Pattern newlineRun{"[\\n]{2,}"};
};

// Gives rules such as ruleBlockquote the same definition of a newline run that cleanUp() applies
// by hand scanning.
const RE2& newlineRunPattern() { return threadPatterns<ConverterPatterns>().newlineRun; }

namespace {

// Empty means unset, so an empty value cannot be chosen on purpose. A wrong but non-empty value
// stays and is left to validateOptions().
void setDefault(std::string& field, const char* value) {
  if (field.empty()) field = value;
}

}  // namespace

// Adapts a simple rule to the full form. A null rule or a nullopt result becomes a skip, while an
// empty string counts as a real result that writes nothing.
ruleFunc wrap(simpleRuleFunc rule) {
  return [rule = std::move(rule)](std::string_view content, const NodeSet& node, const Options& options) {
    RuleOutput out;
    std::optional<std::string> md = rule ? rule(content, node, options) : std::nullopt;
    if (!md) {
      out.skip = true;
      return out;
    }
    out.result.Markdown = std::move(*md);
    return out;
  };
}

// Returns an empty string on an exact, case-sensitive match. Otherwise the message lists the
// choices: "~" against {"_", "*"} gives "field must be one of [_ *] but got ~".
std::string validate(const std::string& value, const std::vector<std::string>& allowed) {
  for (const std::string& a : allowed)
    if (a == value) return "";
  std::string list = "[";
  for (size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) list += " ";
    list += allowed[i];
  }
  list += "]";
  return "field must be one of " + list + " but got " + value;
}

std::string validateOptions(const Options& o) {
  if (std::string err = validate(o.HeadingStyle, {"setext", "atx"}); !err.empty()) return err;

  // Marks are counted per kind and other characters are ignored: "* * *" has three stars and
  // passes, while "-*_" has one of each and fails.
  int stars = 0, underscores = 0, dashes = 0;
  for (char c : o.HorizontalRule) {
    stars += c == '*';
    underscores += c == '_';
    dashes += c == '-';
  }
  if (stars < 3 && underscores < 3 && dashes < 3)
    return "HorizontalRule must be at least 3 characters of '*', '_' or '-' but got " + o.HorizontalRule;

  if (std::string err = validate(o.BulletListMarker, {"-", "+", "*"}); !err.empty()) return err;
  if (std::string err = validate(o.CodeBlockStyle, {"indented", "fenced"}); !err.empty()) return err;
  if (std::string err = validate(o.Fence, {"```", "~~~"}); !err.empty()) return err;
  if (std::string err = validate(o.EmDelimiter, {"_", "*"}); !err.empty()) return err;
  if (std::string err = validate(o.StrongDelimiter, {"**", "__"}); !err.empty()) return err;
  if (std::string err = validate(o.LinkStyle, {"inlined", "referenced"}); !err.empty()) return err;
  return validate(o.LinkReferenceStyle, {"full", "collapsed", "shortcut"});
}

// The caller's pointer is stored, not the record behind it, and may be null until NewConverter()
// supplies a record.
Converter::Converter(std::string domain, Options* callerOptions)
    : registry_(std::make_shared<const Registry>()), domain_(std::move(domain)), hookOptions_(callerOptions) {}

// Copy on write: the edit works on a private copy that then replaces the shared record, so a
// conversion holding the old pointer keeps an unchanged registry.
void Converter::change(const std::function<void(Registry&)>& edit) {
  std::lock_guard lock(mutex_);
  auto copy = std::make_shared<Registry>(*registry_);
  edit(*copy);
  registry_ = std::move(copy);
  // Counted under the same lock as the swap, so current() cannot pair a registry with the count of
  // another one.
  changes_.fetch_add(1, std::memory_order_release);
}

// A relaxed load is enough because change() updates the counter while holding this mutex.
std::pair<std::shared_ptr<const Registry>, uint64_t> Converter::current() const {
  std::lock_guard lock(mutex_);
  return {registry_, changes_.load(std::memory_order_relaxed)};
}

namespace {

// Fills the empty fields of `o` with their defaults and sets its domain.
void completeOptions(Options& o, const std::string& domain) {
  setDefault(o.HeadingStyle, "atx");
  setDefault(o.HorizontalRule, "* * *");
  setDefault(o.BulletListMarker, "-");
  setDefault(o.CodeBlockStyle, "indented");
  setDefault(o.Fence, "```");
  setDefault(o.EmDelimiter, "_");
  setDefault(o.StrongDelimiter, "**");
  setDefault(o.LinkStyle, "inlined");
  setDefault(o.LinkReferenceStyle, "full");
  // Unlike the other fields, the domain is overwritten even when the record already has one.
  o.domain = domain;
  if (!o.GetAbsoluteURL) o.GetAbsoluteURL = DefaultGetAbsoluteURL;
}

}  // namespace

Options DefaultOptions() {
  Options o;
  completeOptions(o, "");
  return o;
}

// A non-null `options` is completed in place and must outlive the converter, because the list hook
// reads it during conversions. With null, the converter creates and owns a record.
std::unique_ptr<Converter> NewConverter(std::string domain, bool enableCommonmark, Options* options) {
  std::unique_ptr<Converter> conv(new Converter(domain, options));
  Converter* c = conv.get();

  c->change([c](Registry& r) {
    r.before.push_back([](const NodeSet& selection) { numberLinks(selection); });
    // hookOptions_ may still be null here. The lambda reads it when the hook runs, and it is set
    // further down before the converter is returned.
    r.before.push_back([c](const NodeSet& selection) { writeListPrefixes(selection, *c->hookOptions_); });
    r.after.push_back(cleanUp);
  });

  if (enableCommonmark) {
    c->AddRules(commonmarkRules());
    c->Remove({"script", "style", "textarea"});
  }

  if (c->hookOptions_ == nullptr) {
    c->ownOptions_ = std::make_unique<Options>();
    c->hookOptions_ = c->ownOptions_.get();
  }
  completeOptions(*c->hookOptions_, domain);
  // Rules work from this copy, so later edits to the caller's record reach the list hook but not
  // the rules.
  c->options_ = *c->hookOptions_;

  // Invalid options are reported but kept, and the converter is still returned.
  if (std::string err = validateOptions(c->options_); !err.empty())
    logLine("markdown options is not valid: " + err);
  return conv;
}

std::unique_ptr<Converter> NewConverter(Options options, bool enableCommonmark) {
  auto own = std::make_unique<Options>(std::move(options));
  // Read out first because the other overload writes its domain argument back into the record.
  // Moving the unique_ptr afterwards leaves the record at the same address, so hookOptions_ stays
  // valid.
  std::string domain = own->domain;
  std::unique_ptr<Converter> conv = NewConverter(std::move(domain), enableCommonmark, own.get());
  conv->ownOptions_ = std::move(own);
  return conv;
}

// A parse failure is logged and gives an empty string. Extra sets are added in order, so a later
// set takes precedence for the same tag.
std::string ConvertHtml(std::string_view html, Options options,
                        const std::vector<std::vector<Rule>>& extraRuleSets) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  if (!doc.ok()) {
    logLine(doc.error);
    return "";
  }
  std::unique_ptr<Converter> conv = NewConverter(std::move(options));
  for (const std::vector<Rule>& rules : extraRuleSets) conv->AddRules(rules);
  static const dom::Selector kBody("body");
  return conv->Convert(doc.value.select(kBody).at(0));
}

// The whole set goes through one change(), so it becomes visible at once. When a rule has both
// forms, the advanced one is used.
Converter& Converter::AddRules(const std::vector<Rule>& rules) {
  change([&rules](Registry& r) {
    for (const Rule& rule : rules) {
      if (rule.Filter.empty()) {
        logLine("you need to specify at least one filter for your rule");
        continue;
      }
      ruleFunc fn = rule.AdvancedReplacement ? rule.AdvancedReplacement : wrap(rule.Replacement);
      for (const std::string& name : rule.Filter) {
        // Lists are shared with the records conversions may be using: a
        // changed list is a new one.
        auto updated = std::make_shared<RuleList>();
        if (auto it = r.rules.find(name); it != r.rules.end()) *updated = *it->second;
        // New rules go to the end of the list; the newest is tried first and older ones serve as
        // fallbacks when it skips.
        updated->push_back(fn);
        r.rules[name] = std::move(updated);
      }
    }
  });
  return *this;
}

// Names accumulate over calls, and repeated ones have no effect. A rule for the same element takes
// precedence.
Converter& Converter::Keep(const std::vector<std::string>& names) {
  change([&names](Registry& r) { r.keep.insert(names.begin(), names.end()); });
  return *this;
}

Converter& Converter::Remove(const std::vector<std::string>& names) {
  change([&names](Registry& r) { r.remove.insert(names.begin(), names.end()); });
  return *this;
}

std::string Converter::Convert(const NodeSet& selection) const {
  // Everything the conversion reads from the converter, taken once.
  auto [registry, changes] = current();
  const Options options = options_;
  if (registry->rules.empty()) logLine("you have added no rules. either enable commonmark or add you own.");

  // The working state of this call, reached by the hooks and rules it runs.
  Scratch scratch(selection.document().get());
  scratch.setRoots({selection.nodes().begin(), selection.nodes().end()});
  ScratchScope scope(scratch);

  // These hooks must run before the rules: they number the links and write the list prefixes on
  // the nodes.
  for (const BeforeHook& hook : registry->before) hook(selection);

  // The live counter and the callback let lookups pick up rules added while this conversion runs.
  // The options and hooks stay as taken at the start.
  RuleSource rules(registry, changes, changes_, [this] { return current(); });
  AdvancedResult r = convertChildren(selection, rules, options);
  std::string text = std::move(r.Markdown);
  // Header and footer are joined before the after hooks, so cleanUp() covers them as well.
  if (!r.Header.empty()) text = r.Header + "\n\n" + text;
  if (!r.Footer.empty()) text += "\n\n" + r.Footer;

  for (const Afterhook& hook : registry->after) text = hook(std::move(text));
  return text;
}

std::string cleanUp(std::string markdown) {
  // Every run of two or more newlines becomes two, in one pass over the
  // whole document (a pattern search costs several times more here).
  const std::string_view trimmed = dom::trimSpace(markdown);
  std::string text;
  text.reserve(trimmed.size());
  size_t pos = 0;
  while (pos < trimmed.size()) {
    const size_t run = trimmed.find('\n', pos);
    if (run == std::string_view::npos) {
      text.append(trimmed.substr(pos));
      break;
    }
    size_t end = trimmed.find_first_not_of('\n', run);
    if (end == std::string_view::npos) end = trimmed.size();
    text.append(trimmed.substr(pos, run - pos));
    text.append(end - run >= 2 ? "\n\n" : "\n");
    pos = end;
  }
  // Line ends are trimmed after the runs are collapsed, so a line holding just a space still
  // splits a run: "a\n \n\nb" comes out as "a\n\n\nb".
  return TrimTrailingSpaces(text);
}

// Keeps the number of lines: a final newline leaves an empty last piece, so "b\t\n" gives "b\n".
std::string TrimTrailingSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out.append(dom::trimRightSpace(line));
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

}  // namespace quillform
