// Node text and spacing helpers.
//
// Everything here walks the tree with loops, never recursion. The sibling
// searches are answered by the conversion's scratch (converter/scratch.h),
// so asking for every node of a long sibling list costs linear time in
// total.
#include "converter/utils.h"

#include <re2/re2.h>

#include <array>
#include <string>
#include <vector>

#include "converter/patterns.h"
#include "converter/scratch.h"
#include "dom/tree.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

struct UtilPatterns {
  base::Pattern multiLine{"(\\n\\\\){1,}"};
};

NodeText siblingText(const DomNode* found, bool forward) {
  if (found == nullptr) return {};
  std::string_view name = getName(found);
  if (name == "br") return {"\n", true};
  if (isTrimmedElement(name)) {
    if (forward) return {" ", true};
    return {std::string(dom::trimSpace(CollectText(found))), true};
  }
  return {CollectText(found), true};
}

// Up to the first (`fromEnd` false) or last four bytes of the text of the
// subtree of `node`, enough to decode its first / last code point.
std::string textEdge(const DomNode* node, bool fromEnd) {
  constexpr size_t kWant = 4;
  std::string edge;
  dom::forEachTextFromEdge(node, fromEnd, [&](const DomNode* text) {
    std::string_view d = text->data;
    if (fromEnd) {
      edge.insert(0, d.substr(d.size() - std::min(d.size(), kWant)));
    } else {
      edge.append(d.substr(0, kWant));
    }
    return edge.size() < kWant;
  });
  return edge;
}

bool isByteSpace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0x85 ||
         c == 0xA0;
}

}  // namespace

std::string_view getName(const DomNode* node) {
  if (node == nullptr) return "";
  switch (node->kind) {
    case dom::NodeKind::Element:
    case dom::NodeKind::Doctype:
      return node->data;
    case dom::NodeKind::Text:
      return "#text";
    case dom::NodeKind::Comment:
      return "#comment";
    case dom::NodeKind::Document:
      return "#document";
    case dom::NodeKind::Error:
      return "#error";
  }
  return "";
}

std::string CollectText(const DomNode* node) {
  std::string out;
  if (node != nullptr) dom::appendText(node, out);
  return out;
}

bool isTrimmedElement(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kNames = {"a", "strong", "b",      "i",   "em",
                                                             "del", "s",   "strike", "code"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

NodeText getPrevNodeText(const DomNode* node) {
  return siblingText(nearestTextSibling(node, false), false);
}

NodeText getNextNodeText(const DomNode* node) {
  return siblingText(nearestTextSibling(node, true), true);
}

std::string AddSpaceIfNessesary(const NodeSet& node, std::string markdown) {
  const DomNode* n = node.first();
  if (n == nullptr) return markdown;

  // Only the last / first character of the neighbouring text matters, so the
  // neighbours' text is not collected whole.
  if (const DomNode* prev = nearestTextSibling(n->prevSibling, false)) {
    std::string_view name = getName(prev);
    bool endsInSpace;
    if (name == "br") {
      endsInSpace = true;
    } else if (isTrimmedElement(name)) {
      endsInSpace = false;  // its trimmed text ends in a visible character
    } else {
      std::string edge = textEdge(prev, true);
      endsInSpace = !edge.empty() && dom::isWhiteSpace(dom::decodeLastUtf8(edge).cp);
    }
    if (!endsInSpace) markdown.insert(0, " ");
  }

  if (const DomNode* next = nearestTextSibling(n->nextSibling, true)) {
    std::string_view name = getName(next);
    if (name != "br" && !isTrimmedElement(name)) {
      std::string edge = textEdge(next, false);
      if (!edge.empty()) {
        char32_t cp = dom::decodeUtf8(edge, 0).cp;
        if (!dom::isWhiteSpace(cp) && !dom::isPunctuation(cp)) markdown.push_back(' ');
      }
    }
  }
  return markdown;
}

bool IsInlineElement(std::string_view name) {
  static constexpr std::array<std::string_view, 31> kNames = {
      "b",   "big", "i",   "small", "tt",     "abbr",  "acronym", "cite",   "code",  "dfn", "em",
      "kbd", "strong", "samp", "var", "a",  "bdo",   "br",      "img",    "map",   "object", "q",
      "script", "span", "sub", "sup", "button", "input", "label", "select", "textarea"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

int IndexWithText(const NodeSet& node) {
  if (node.size() == 1) return textIndex(node.first());
  // Several nodes: the union of their preceding element siblings.
  return static_cast<int>(node.previousElementSiblings()
                              .keepWhere([](int, const NodeSet& s) { return !isBlankNode(s.first()); })
                              .size());
}

std::string TrimpLeadingSpaces(std::string_view text) {
  // Lines that stay as they are (most of them) are copied in one piece
  // together with their neighbours; runs of empty lines are skipped at once.
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;  // text[copied, lineStart) is still to be copied
  size_t lineStart = 0;
  while (lineStart <= text.size()) {
    if (lineStart < text.size() && text[lineStart] == '\n') {
      size_t next = text.find_first_not_of('\n', lineStart);
      if (next == std::string_view::npos) break;
      lineStart = next;
      continue;
    }
    size_t end = text.find('\n', lineStart);
    if (end == std::string_view::npos) end = text.size();
    size_t i = lineStart;
    int width = 0;
    while (i < end && isByteSpace(static_cast<unsigned char>(text[i]))) {
      width += text[i] == '\t' ? 4 : 1;
      ++i;
    }
    if (i > lineStart && i < end && text[i] != '-' && width < 4) {
      out.append(text.substr(copied, lineStart - copied));
      copied = i;  // drop the leading white space
    }
    lineStart = end + 1;
  }
  out.append(text.substr(copied));
  return out;
}

std::string EscapeMultiLine(std::string_view text) {
  std::string_view trimmed = dom::trimSpace(text);
  std::string out;
  out.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c == '\n') out.push_back('\\');
    out.push_back(c);
  }
  RE2::GlobalReplace(&out, threadPatterns<UtilPatterns>().multiLine, "\n\\\\");
  return out;
}

std::string getHTML(const NodeSet& node) {
  if (node.empty()) return "";
  dom::Result<std::string> html = node.innerHtml();
  if (!html.ok()) return "";
  return dom::unescapeEntities(html.value);
}

}  // namespace quillform
