// Lists: the list-prefix hook, the rules for "li", "ul" and "ol" and their
// helpers.
//
// Every per-item question is answered from the item's direct children and
// its ancestors; no sibling list is rescanned per item, so a long list costs
// linear time (item numbers and the width sums of enclosing lists are kept
// in the conversion's scratch) and nothing here recurses, whatever the
// nesting depth.
#include "converter/list.h"

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/patterns.h"
#include "converter/rules.h"
#include "converter/scratch.h"
#include "dom/tree.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

using dom::parentElement;

DomNode* firstElementChild(const DomNode* node) {
  for (DomNode* c = node->firstChild; c != nullptr; c = c->nextSibling)
    if (c->isElement()) return c;
  return nullptr;
}

DomNode* lastElementChild(const DomNode* node) {
  for (DomNode* c = node->lastChild; c != nullptr; c = c->prevSibling)
    if (c->isElement()) return c;
  return nullptr;
}

bool isList(const DomNode* node) { return node->isElement("ul") || node->isElement("ol"); }

// The value of the first attribute named `key`, "" when absent.
std::string_view attrOrEmpty(const DomNode* node, std::string_view key) {
  for (const dom::Attribute& a : node->attrs)
    if (a.key == key) return a.value;
  return {};
}

int decimalDigits(int n) {
  int digits = 1;
  for (; n >= 10 || n <= -10; n /= 10) ++digits;
  return n < 0 ? digits + 1 : digits;
}

constexpr std::string_view kPrefixAttr = "data-converter-list-prefix";

// The nearest ul or ol above `node`, climbing through li elements only; null
// when another element, or no element, comes first.
const DomNode* enclosingList(const DomNode* node) {
  for (const DomNode* p = parentElement(node); p != nullptr; p = parentElement(p)) {
    if (p->isElement("li")) continue;
    return isList(p) ? p : nullptr;
  }
  return nullptr;
}

// The byte length of the marker of the list's first element child.
int headWidth(const DomNode* list) {
  const DomNode* head = firstElementChild(list);
  return head == nullptr ? 0 : static_cast<int>(attrOrEmpty(head, kPrefixAttr).size());
}

// The sum of the head widths of `list` and of all lists enclosing it. The
// sums are kept in the conversion's scratch, so deep nesting stays linear:
// each item would otherwise climb all its enclosing lists. The list-prefix
// hook runs before any rule, so the kept sums describe the markers it wrote.
int widthFrom(const DomNode* list) {
  Scratch* s = Scratch::of(list);
  std::vector<const DomNode*> path;
  int sum = 0;
  for (; list != nullptr; list = enclosingList(list)) {
    if (s != nullptr && (s->facts(list).known & Scratch::Facts::kListWidth)) {
      sum = s->facts(list).listWidth;
      break;
    }
    path.push_back(list);
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    sum += headWidth(*it);
    if (s != nullptr) {
      Scratch::Facts& f = s->facts(*it);
      f.known |= Scratch::Facts::kListWidth;
      f.listWidth = sum;
    }
  }
  return sum;
}

}  // namespace

bool isWrapperListItem(const NodeSet& item) {
  const DomNode* li = item.first();
  if (li == nullptr) return false;
  bool hasList = false;
  for (const DomNode* c = li->firstChild; c != nullptr; c = c->nextSibling) {
    if (isList(c)) {
      hasList = true;
      continue;
    }
    // Only text nodes and elements carry text; the text of all the other
    // children is blank exactly when each child's text is.
    if (c->kind != dom::NodeKind::Text && !c->isElement()) continue;
    if (!isBlankNode(c)) return false;
  }
  return hasList;
}

std::string getListPrefix(const Options& options, const NodeSet& item) {
  const DomNode* li = item.first();
  if (li == nullptr || isWrapperListItem(item)) return "";
  const DomNode* parent = parentElement(li);
  if (parent != nullptr && parent->isElement("ul")) return options.BulletListMarker + " ";

  const int number = elementIndex(li) + 1;
  int count = 0;
  if (parent != nullptr) count = elementIndex(lastElementChild(parent)) + 1;
  std::string prefix = std::to_string(number);
  const size_t width = static_cast<size_t>(decimalDigits(count));
  if (prefix.size() < width) prefix.insert(0, width - prefix.size(), '0');
  return prefix + ". ";
}

ListWidths countListParents(const NodeSet& item) {
  const DomNode* list = enclosingList(item.first());
  if (list == nullptr) return {};
  ListWidths widths;
  widths.own = headWidth(list);
  widths.outer = widthFrom(enclosingList(list));
  return widths;
}

bool isListItem(const Options& options, std::string_view line) {
  const std::string& bullet = options.BulletListMarker;
  const bool hasBullet = !bullet.empty();
  const char32_t marker = hasBullet ? dom::decodeUtf8(bullet, 0).cp : 0;
  bool markerSeen = false;
  bool digitSeen = false;
  for (size_t pos = 0; pos < line.size();) {
    const dom::Decoded d = dom::decodeUtf8(line, pos);
    pos += d.len;
    if (markerSeen) return dom::isWhiteSpace(d.cp);
    if (hasBullet && d.cp == marker) {
      markerSeen = true;
    } else if (digitSeen && d.cp == U'.') {
      markerSeen = true;
    } else if (dom::isDecimalDigit(d.cp)) {
      digitSeen = true;
    } else if (!dom::isWhiteSpace(d.cp)) {
      return false;
    }
  }
  return false;
}

std::string IndentMultiLineListItem(const Options& options, std::string_view text, int spaces) {
  const std::string indent(spaces > 0 ? spaces : 0, ' ');
  size_t eol = text.find('\n');
  std::string out(text.substr(0, eol));
  while (eol != std::string_view::npos) {
    const size_t start = eol + 1;
    eol = text.find('\n', start);
    const std::string_view line = text.substr(start, eol == std::string_view::npos ? eol : eol - start);
    if (isListItem(options, line)) {
      // This line and every later one stay as they are.
      out += '\n';
      out.append(text.substr(start));
      return out;
    }
    out += '\n';
    out += indent;
    out.append(line);
  }
  return out;
}

namespace {

struct ItemPatterns {
  base::Pattern leadingNewlines{"^\\n+"};
  base::Pattern trailingNewlines{"\\n+$"};
};

}  // namespace

std::optional<std::string> ruleListItem(std::string_view content, const NodeSet& node, const Options& options) {
  if (dom::isBlank(content)) return std::nullopt;
  std::string text(content);
  RE2::Replace(&text, threadPatterns<ItemPatterns>().leadingNewlines, "");
  RE2::Replace(&text, threadPatterns<ItemPatterns>().trailingNewlines, "\n");
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));

  const std::string marker = node.attrOr(kPrefixAttr, "");
  const ListWidths widths = countListParents(node);
  std::string out(widths.outer, ' ');
  if (marker.empty()) {
    out.append(widths.own, ' ');
  } else {
    out += marker;
  }
  out += IndentMultiLineListItem(options, text, widths.own + widths.outer);
  out += '\n';
  return out;
}

std::optional<std::string> ruleList(std::string_view content, const NodeSet& node, const Options&) {
  const DomNode* list = node.first();
  const DomNode* parent = parentElement(list);
  const bool nested = parent != nullptr &&
                      (parent->isElement("li") || parent->isElement("ul") || parent->isElement("ol")) &&
                      lastElementChild(parent) == list;
  if (!nested) return "\n\n" + std::string(content) + "\n\n";

  std::string out;
  // The list starts on a line of its own unless the parent's first child
  // already ends with a line break.
  std::string_view head = parent->firstChild->data;
  head = head.substr(0, head.find_last_not_of(" \t") + 1);
  if (head.empty() || head.back() != '\n') out += '\n';

  // The test sees the line break put in front: a blank nested list writes
  // nothing at all.
  out.append(content);
  const std::string_view probe = std::string_view(out).substr(0, out.find_last_not_of(" \t") + 1);
  if (!probe.empty() && probe.back() == '\n') out.resize(dom::trimRightSpace(out).size());
  return out;
}

void writeListPrefixes(const NodeSet& selection, const Options& options) {
  static const dom::Selector kItems("li");
  selection.select(kItems).forEach(
      [&options](int, const NodeSet& item) { item.setAttr(kPrefixAttr, getListPrefix(options, item)); });
}

}  // namespace quillform
