// Links: the link-numbering hook and the rule for "a", in the inline form or
// one of the three reference forms whose definition goes to the footer.
#include <string>

#include "converter/rules.h"
#include "converter/utils.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

// " \"title\"" with line breaks as spaces and quotes escaped; "" without a
// title attribute.
std::string titleSuffix(const NodeSet& node) {
  // An optional tells a missing title from an empty one: title="" still yields a suffix of two
  // quotes.
  const std::optional<std::string> title = node.attr("title");
  if (!title) return "";
  std::string out = " \"";
  for (char c : *title) {
    if (c == '\n') {
      out += ' ';
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Has to run before ruleLink, which reads data-index for the full reference form. Numbers follow
// the order of the selection and start at 1. A link whose href is empty or "#" takes a number too,
// although ruleLink writes no definition for it, so footer numbers can have gaps.
void numberLinks(const NodeSet& selection) {
  static const dom::Selector kLinks("a[href]");
  selection.select(kLinks).forEach(
      [](int i, const NodeSet& link) { link.setAttr("data-index", std::to_string(i + 1)); });
}

RuleOutput ruleLink(std::string_view content, const NodeSet& node, const Options& options) {
  const std::optional<std::string> href = node.attr("href");
  if (!href) return {{"", std::string(content), ""}, false};
  // Trimming serves only this test; the address below is built from the href as it came.
  const std::string_view target = dom::trimSpace(*href);
  if (target.empty() || target == "#") return {{"", std::string(content), ""}, false};

  const std::string address =
      options.GetAbsoluteURL ? options.GetAbsoluteURL(node, *href, options.domain) : *href;
  std::string text = EscapeMultiLine(content);
  const std::string suffix = titleSuffix(node);
  // A title that is present wins even when empty, so aria-label counts only without one. The
  // fallback text does not pass through EscapeMultiLine.
  if (dom::trimSpace(text).empty()) text = node.attrOr("title", node.attrOr("aria-label", ""));
  if (text.empty()) return {{}, true};

  if (options.LinkStyle == "inlined")
    return {{"", AddSpaceIfNessesary(node, "[" + text + "](" + address + suffix + ")"), ""}, false};

  std::string inPlace;
  std::string definition;
  if (options.LinkReferenceStyle == "shortcut") {
    inPlace = "[" + text + "]";
    definition = "[" + text + "]: " + address + suffix;
  } else if (options.LinkReferenceStyle == "collapsed") {
    inPlace = "[" + text + "][]";
    definition = "[" + text + "]: " + address + suffix;
  } else {
    // Any other reference style lands here. The number stays empty if numberLinks has not run and
    // the page set none.
    const std::string number = node.attrOr("data-index", "");
    inPlace = "[" + text + "][" + number + "]";
    definition = "[" + number + "]: " + address + suffix;
  }
  return {{"", AddSpaceIfNessesary(node, std::move(inPlace)), std::move(definition)}, false};
}

}  // namespace quillform
