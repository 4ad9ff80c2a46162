// Text and block rules: text nodes, paragraphs, headings, thematic breaks,
// line breaks, block quotes and noscript.
#include <re2/re2.h>

#include <charconv>
#include <string>

#include <quillform/dom.h>
#include <quillform/escape.h>

#include "converter/patterns.h"
#include "converter/rules.h"
#include "converter/utils.h"
#include "dom/tree.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

using dom::parentElement;

struct BlockPatterns {
  // Tabs become single spaces first, so a tab beside a space also reaches the second pattern: "a\t
  // b" turns into "a  b" and then "a b".
  base::Pattern tabs{"\\t+"};
  base::Pattern spaces{"  +"};
};

// Walks upwards from the parent, so the node's own tag does not count, and a node without a parent
// gives false.
bool hasAncestor(const DomNode* node, std::string_view tag) {
  for (const DomNode* p = parentElement(node); p != nullptr; p = parentElement(p))
    if (p->data == tag) return true;
  return false;
}

// Strips the ' ' character alone, leaving newlines in place. The result is a view into `text` and
// must not outlive it.
std::string_view trimAsciiSpaces(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

}  // namespace

// Takes its text from the node and ignores the content argument. Blank text gives an empty string,
// not nullopt, because wrap() would turn nullopt into a skip.
std::optional<std::string> ruleText(std::string_view, const NodeSet& node, const Options&) {
  std::string text = node.textContent();
  if (dom::trimSpace(text).empty()) return std::string();

  const BlockPatterns& p = threadPatterns<BlockPatterns>();
  // Most texts hold neither; a search costs far more than these scans.
  if (text.find('\t') != std::string::npos) RE2::GlobalReplace(&text, p.tabs, " ");
  if (text.find("  ") != std::string::npos) RE2::GlobalReplace(&text, p.spaces, " ");
  text = escape::MarkdownCharacters(text);

  // Edge spaces are dropped just for index 0 directly under a list or list item; elsewhere they
  // may part a word from its inline neighbour.
  if (IndexWithText(node) != 0) return text;
  const dom::DomNode* parent = parentElement(node.first());
  if (parent != nullptr && (parent->data == "li" || parent->data == "ol" || parent->data == "ul"))
    return std::string(trimAsciiSpaces(text));
  return text;
}

// Two neighbouring block paragraphs meet with four newlines between them, which cleanUp() later
// reduces to two.
std::optional<std::string> ruleParagraph(std::string_view content, const NodeSet& node, const Options&) {
  std::string_view parent = getName(parentElement(node.first()));
  if (IsInlineElement(parent) || parent == "li") return "\n" + std::string(content) + "\n";
  return "\n\n" + TrimpLeadingSpaces(content) + "\n\n";
}

std::optional<std::string> ruleHeading(std::string_view content, const NodeSet& node,
                                       const Options& options) {
  if (dom::trimSpace(content).empty()) return std::nullopt;

  std::string raw;
  raw.reserve(content.size() + 8);
  // A heading has to fit on one line, so line breaks become spaces. Escaping '#' stops a trailing
  // one from being read as a closing mark.
  for (char c : content) {
    if (c == '\n' || c == '\r') {
      raw.push_back(' ');
    } else if (c == '#') {
      raw.append("\\#");
    } else {
      raw.push_back(c);
    }
  }
  std::string text(dom::trimSpace(raw));

  // A block heading cannot stand inside link text, so it is written as strong text there.
  if (hasAncestor(node.first(), "a")) {
    return AddSpaceIfNessesary(node, options.StrongDelimiter + text + options.StrongDelimiter);
  }

  std::string_view name = getName(node.first());
  if (name.empty()) return std::nullopt;
  std::string_view digits = name.substr(1);
  int level = 0;
  // "h2" gives "2" and level 2. The whole rest of the name must be digits, so "header" is skipped.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;

  // Setext knows two levels, so level 3 and deeper fall through to '#' marks. The underline has
  // one mark per byte of the text.
  if (options.HeadingStyle == "setext" && level < 3) {
    std::string underline(text.size(), level == 1 ? '=' : '-');
    return "\n\n" + text + "\n" + underline + "\n\n";
  }
  // from_chars accepts a minus sign, and a negative level cast to size_t would ask for a huge
  // string.
  std::string marks(level > 0 ? static_cast<size_t>(level) : 0, '#');
  return "\n\n" + marks + " " + text + "\n\n";
}

std::optional<std::string> ruleHorizontalRule(std::string_view, const NodeSet&, const Options& options) {
  return "\n\n" + options.HorizontalRule + "\n\n";
}

std::optional<std::string> ruleLineBreak(std::string_view, const NodeSet&, const Options&) {
  return std::string("\n\n");
}

std::optional<std::string> ruleBlockquote(std::string_view content, const NodeSet&, const Options&) {
  std::string text(dom::trimSpace(content));
  if (text.empty()) return std::nullopt;
  // "a\n\n\nb" becomes "a\n\nb" and is then quoted as "> a", "> ", "> b". Trimming beforehand
  // avoids an empty quoted line at the end.
  RE2::GlobalReplace(&text, newlineRunPattern(), "\n\n");

  // "> " at the start of the text and after every newline.
  std::string quoted = "\n\n> ";
  quoted.reserve(text.size() * 2 + 8);
  for (char c : text) {
    quoted.push_back(c);
    if (c == '\n') quoted.append("> ");
  }
  quoted.append("\n\n");
  return quoted;
}

// wrap() turns nullopt into a skip, so the content is dropped unless another rule for the tag
// takes over.
std::optional<std::string> ruleNoscript(std::string_view, const NodeSet&, const Options&) {
  return std::nullopt;
}

}  // namespace quillform
