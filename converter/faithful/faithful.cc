// The faithful rules. Each one overrides the CommonMark rule for the same
// names, or gives a rule to elements that had none (blocks that would run
// their text together).
//
// Inline rules here never add spaces: the white space of the page is kept by
// the text rule (a blank text node between two inline nodes writes one
// space), and emphasis, code and links move the white space at the edges of
// their content outside their delimiters.
#include <quillform/faithful.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "converter/faithful/markup.h"
#include "converter/gfm/cell_markers.h"
#include "converter/list.h"
#include "converter/rules.h"
#include "converter/scratch.h"
#include "converter/utils.h"
#include "dom/tree.h"
#include "dom/unicode.h"

namespace quillform {
namespace faithful {
namespace {

// Elements a browser lays out as blocks: their text never joins the text
// around them.
bool isBlockName(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "address", "article", "aside",  "blockquote", "body",   "caption", "center",   "dd",
      "details", "dialog",  "dir",    "div",        "dl",     "dt",      "fieldset", "figcaption",
      "figure",  "footer",  "form",   "h1",         "h2",     "h3",      "h4",       "h5",
      "h6",      "header",  "hgroup", "hr",         "html",   "legend",  "li",       "main",
      "menu",    "nav",     "ol",     "p",          "pre",    "search",  "section",  "summary",
      "table",   "tbody",   "td",     "tfoot",      "th",     "thead",   "tr",       "ul"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

bool isBlock(const DomNode* node) { return node != nullptr && node->isElement() && isBlockName(node->data); }

bool isInlineElement(const DomNode* node) {
  return node != nullptr && node->isElement() && !isBlockName(node->data);
}

// True when `node` is an "a" the link rule writes as a link: one with an
// address other than "" or "#".
bool isWrittenLink(const DomNode* node) {
  if (node == nullptr || !node->isElement("a")) return false;
  for (const dom::Attribute& a : node->attrs) {
    if (a.key != "href") continue;
    const std::string_view target = dom::trimSpace(a.value);
    return !target.empty() && target != "#";
  }
  return false;
}

// The only child of `node` that can write something (an element, or text
// that is not blank); null when there is none or more than one. The search
// ends at the second such child.
const DomNode* onlyChild(const DomNode* node) {
  const DomNode* found = nullptr;
  for (const DomNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind == dom::NodeKind::Text ? dom::isBlank(c->data) : !c->isElement()) continue;
    if (found != nullptr) return nullptr;
    found = c;
  }
  return found;
}

// How far the searches for a node's neighbours go: siblings looked at one
// by one, and inline ancestors climbed (beyond, a neighbour counts as the
// edge of a block), so that deep nesting costs linear time in all.
constexpr int kMaxSiblings = 64;
constexpr int kMaxAncestors = 64;

// The text of `node`'s subtree as a browser shows it in code: text as it
// is, every "br" as `lineBreak`, and a `lineBreak` where a block element
// inside starts or ends between two runs of text. Walked with a loop,
// whatever the depth.
std::string codeText(const DomNode* node, std::string_view lineBreak) {
  std::string out;
  bool pendingBreak = false;
  auto breakLine = [&] {
    if (!out.empty() && !out.ends_with(lineBreak)) out += lineBreak;
  };
  const DomNode* n = node->firstChild;
  while (n != nullptr) {
    if (n->kind == dom::NodeKind::Text && !n->data.empty()) {
      if (pendingBreak) breakLine();
      pendingBreak = false;
      out += n->data;
    }
    if (n->isElement("br")) out += lineBreak;
    if (isBlock(n)) pendingBreak = true;
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != node && n->nextSibling == nullptr) {
      n = n->parent;
      if (isBlock(n) && n != node) pendingBreak = true;
    }
    if (n == node) break;
    n = n->nextSibling;
  }
  return out;
}

// A run of an inline code element's text: plain code, or the text of a link
// inside it.
struct CodePiece {
  std::string text;
  DomNode* link = nullptr;
};

// The text of inline code `node` as codeText gives it with " " for line
// breaks, cut into runs at every link the link rule would write: runs of
// plain code and runs that are a link's text, in order, the first and last
// plain (maybe empty).
std::vector<CodePiece> codePieces(const DomNode* node) {
  std::vector<CodePiece> pieces(1);
  bool pendingBreak = false, any = false;
  auto startText = [&] {
    if (pendingBreak && any) pieces.back().text += ' ';
    pendingBreak = false;
    any = true;
  };
  DomNode* n = node->firstChild;
  while (n != nullptr) {
    bool descend = n->firstChild != nullptr;
    if (n->kind == dom::NodeKind::Text && !n->data.empty()) {
      startText();
      pieces.back().text += n->data;
    }
    if (n->isElement("br")) pieces.back().text += ' ';
    if (isBlock(n)) pendingBreak = true;
    if (isWrittenLink(n)) {
      std::string text = codeText(n, " ");
      if (!text.empty()) startText();
      pieces.push_back({std::move(text), n});
      pieces.emplace_back();
      descend = false;
    }
    if (descend) {
      n = n->firstChild;
      continue;
    }
    while (n != node && n->nextSibling == nullptr) {
      n = n->parent;
      if (isBlock(n) && n != node) pendingBreak = true;
    }
    if (n == node) break;
    n = n->nextSibling;
  }
  return pieces;
}

// What stands next to an inline element in the rendered line.
enum class Side { kSpace, kPunctuation, kWord };

Side sideOf(char32_t cp) {
  if (dom::isWhiteSpace(cp)) return Side::kSpace;
  if (dom::isPunctuation(cp) || (cp < 0x80 && !std::isalnum(static_cast<int>(cp)))) return Side::kPunctuation;
  return Side::kWord;
}

// Elements whose Markdown starts and ends with a delimiter.
bool writesDelimiters(std::string_view name) {
  static constexpr std::string_view kNames[] = {"a",   "b",      "code", "del", "em",
                                                "i",   "img",    "s",    "strike", "strong"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

// The first (`fromEnd` false) or last code point of the text below `node`,
// which holds some; a space when it holds none.
char32_t edgeCodePoint(const DomNode* node, bool fromEnd) {
  char32_t cp = U' ';
  dom::forEachTextFromEdge(node, fromEnd, [&](const DomNode* text) {
    cp = fromEnd ? dom::decodeLastUtf8(text->data).cp : dom::decodeUtf8(text->data, 0).cp;
    return false;
  });
  return cp;
}

// The sibling of `n` on one side (`forward` false: before it) that
// decides what stands beside `n`: the nearest one that is a "br", an image
// or holds non-blank text; null when there is none. The nearest siblings
// are looked at one by one (images hold no text); past them the memoised
// search takes over, so long runs of empty siblings cost linear time.
// With `spaces`, a text node of white space counts too.
const DomNode* besideSibling(const DomNode* n, bool forward, bool spaces = false) {
  const DomNode* s = forward ? n->nextSibling : n->prevSibling;
  for (int seen = 0; s != nullptr; s = forward ? s->nextSibling : s->prevSibling, ++seen) {
    if (seen == kMaxSiblings) return nearestTextSibling(s, forward);
    if (s->isElement("br") || s->isElement("img") || !isBlankNode(s)) return s;
    if (spaces && s->kind == dom::NodeKind::Text && !s->data.empty()) return s;
  }
  return nullptr;
}

// True when the text node just before `n` among its siblings already ends
// in white space a browser collapses, so that a space of `n` adds nothing.
// An element before `n` never counts: emphasis, code and links drop the
// space at their end when the text after them has one.
bool spaceBefore(const DomNode* n) {
  const DomNode* s = besideSibling(n, false, true);
  if (s == nullptr || s->kind != dom::NodeKind::Text) return false;
  const char32_t last = dom::decodeLastUtf8(s->data).cp;
  return last == U' ' || last == U'\t' || last == U'\n' || last == U'\r' || last == U'\f';
}

// What the reader's line holds just before (`forward` false) or just after
// `node`: the nearest text through siblings and inline ancestors. A block, a
// line break or the edge of a block counts as a space.
Side neighbour(const DomNode* node, bool forward) {
  int climbed = 0;
  for (const DomNode* n = node; n != nullptr && climbed < kMaxAncestors; n = n->parent, ++climbed) {
    if (const DomNode* s = besideSibling(n, forward, true)) {
      if (s->kind == dom::NodeKind::Text)
        return sideOf(forward ? dom::decodeUtf8(s->data, 0).cp : dom::decodeLastUtf8(s->data).cp);
      if (s->isElement("br") || isBlock(s)) return Side::kSpace;
      if (s->isElement("img") || writesDelimiters(s->data)) return Side::kPunctuation;
      return sideOf(edgeCodePoint(s, !forward));
    }
    if (!isInlineElement(n->parent)) return Side::kSpace;
  }
  return Side::kSpace;
}

// `content` split into its leading white space, the rest, and its trailing
// white space.
struct Padded {
  std::string_view lead, core, trail;
};

Padded splitPadding(std::string_view content) {
  const std::string_view core = dom::trimSpace(content);
  if (core.empty()) return {content, {}, {}};
  const size_t at = static_cast<size_t>(core.data() - content.data());
  return {content.substr(0, at), core, content.substr(at + core.size())};
}

// The white space at one edge of an inline element's content, written
// outside it: one space when there is any and the text beside the element
// (`forward` false: before it) does not already end or start with one.
std::string spaceOf(std::string_view padding, const DomNode* node, bool forward) {
  if (padding.empty()) return "";
  if (padding.find('\n') != std::string_view::npos) return "\n";
  return neighbour(node, forward) == Side::kSpace ? "" : " ";
}

// The first / last code point of Markdown text; a space when empty.
char32_t firstOf(std::string_view text) { return text.empty() ? U' ' : dom::decodeUtf8(text, 0).cp; }
char32_t lastOf(std::string_view text) { return text.empty() ? U' ' : dom::decodeLastUtf8(text).cp; }

// True when `*` runs around `core`, between `before` and `after`, open and
// close emphasis: the opening run is left-flanking, the closing right-flanking.
bool starFlanks(std::string_view core, Side before, Side after) {
  const Side first = sideOf(firstOf(core));
  const Side last = sideOf(lastOf(core));
  const bool opens = first != Side::kSpace && (first != Side::kPunctuation || before != Side::kWord);
  const bool closes = last != Side::kSpace && (last != Side::kPunctuation || after != Side::kWord);
  return opens && closes;
}

bool parentIs(const NodeSet& node, std::string_view a, std::string_view b) {
  const DomNode* n = node.first();
  return n != nullptr && n->parent != nullptr && (n->parent->isElement(a) || n->parent->isElement(b));
}

// How many elements of the family stand directly before `node`, one after
// the other, with nothing between them (comments aside).
int adjacentChainLength(const DomNode* node, std::string_view family1, std::string_view family2) {
  int count = 0;
  for (const DomNode* s = node->prevSibling; s != nullptr; s = s->prevSibling) {
    if (s->kind == dom::NodeKind::Comment) continue;
    if (!s->isElement(family1) && !s->isElement(family2)) break;
    ++count;
  }
  return count;
}

// Emphasis of either strength. Inside an element of the same family the
// content is written as it is; content holding a paragraph break, or that
// no delimiter would mark up where it stands, is written without emphasis.
std::string emphasize(std::string_view content, const NodeSet& node, std::string_view family1,
                      std::string_view family2, const std::string& delimiter) {
  if (parentIs(node, family1, family2)) return std::string(content);
  const Padded p = splitPadding(content);
  const DomNode* n = node.first();
  if (p.core.empty()) return spaceOf(p.lead, n, false);
  const std::string lead = spaceOf(p.lead, n, false), trail = spaceOf(p.trail, n, true);
  if (p.core.find("\n\n") != std::string_view::npos) return lead + std::string(p.core) + trail;

  const Side before = p.lead.empty() ? neighbour(node.first(), false) : Side::kSpace;
  const Side after = p.trail.empty() ? neighbour(node.first(), true) : Side::kSpace;
  if (!starFlanks(p.core, before, after)) return lead + std::string(p.core) + trail;
  // Emphasis right after emphasis of the same family would join the two
  // delimiter runs: every second one of such a chain takes the other
  // character. "_" marks up nothing inside a word; "*" does.
  char c = delimiter.front();
  if (adjacentChainLength(n, family1, family2) % 2 == 1) c = c == '_' ? '*' : '_';
  if (c == '_' && (before == Side::kWord || after == Side::kWord)) {
    if (delimiter.front() == '*') return lead + std::string(p.core) + trail;
    c = '*';
  }
  const std::string mark(delimiter.size(), c);
  return lead + mark + std::string(p.core) + mark + trail;
}

// True when the Markdown of `node`'s edge (its start when `fromEnd` is
// false, else its end) is a block's: the chain of first (last) non-blank
// children holds a block element. The chain is followed for a bounded depth,
// so that deeply nested inline elements cost no more than shallow ones.
bool edgeHoldsBlock(const DomNode* node, bool fromEnd) {
  constexpr int kMaxDepth = 64;
  const DomNode* c = node;
  for (int depth = 0; depth < kMaxDepth && c != nullptr; ++depth) {
    if (isBlock(c)) return true;
    if (!c->isElement()) return false;
    const DomNode* child = fromEnd ? c->lastChild : c->firstChild;
    while (child != nullptr && (!(child->isElement() || child->kind == dom::NodeKind::Text) ||
                                (!child->isElement("img") && isBlankNode(child))))
      child = fromEnd ? child->prevSibling : child->nextSibling;
    c = child;
  }
  return false;
}

// True when a run of text stands before (`forward` false) / after `node` on
// the same line of the rendered page: the nearest sibling with text, through
// inline ancestors, is text, an image, or an inline element whose facing
// edge is no block; not a "br", a block or the edge of a block.
bool textBeside(const DomNode* node, bool forward) {
  int climbed = 0;
  for (const DomNode* n = node; n != nullptr && climbed < kMaxAncestors; n = n->parent, ++climbed) {
    if (const DomNode* s = besideSibling(n, forward)) {
      if (s->kind == dom::NodeKind::Text || s->isElement("img")) return true;
      if (s->isElement("br") || isBlock(s)) return false;
      return !edgeHoldsBlock(s, !forward);
    }
    if (!isInlineElement(n->parent)) return false;
  }
  return false;
}

// An ATX level from "h1".."h6"; 0 otherwise.
int headingLevel(std::string_view name) {
  if (name.size() != 2 || name[0] != 'h') return 0;
  int level = 0;
  auto [end, ec] = std::from_chars(name.data() + 1, name.data() + 2, level);
  return ec == std::errc() && level >= 1 && level <= 6 ? level : 0;
}

// True when the Markdown written right after `node` starts with a link's
// "[": the next sibling that writes something, through inline ancestors
// that write no delimiter at their end, is a link or starts with one
// (through elements that write their content as it is, and code whose
// first run is a link). When unsure it answers true: a needless "\!"
// shows as "!".
bool linkFollows(const DomNode* node) {
  const DomNode* s = nullptr;
  int climbed = 0;
  for (const DomNode* n = node; n != nullptr && climbed < kMaxAncestors; n = n->parent, ++climbed) {
    s = besideSibling(n, true, true);
    if (s != nullptr) break;
    const DomNode* p = n->parent;
    if (!isInlineElement(p) || isWrittenLink(p) || (writesDelimiters(p->data) && !p->isElement("a"))) return false;
  }
  for (int depth = 0; s != nullptr && depth < kMaxAncestors; ++depth) {
    if (isWrittenLink(s)) return true;
    if (!isInlineElement(s) || s->isElement("img") || s->isElement("br")) return false;
    if (writesDelimiters(s->data) && !s->isElement("a") && !s->isElement("code")) return false;
    const DomNode* c = s->firstChild;
    while (c != nullptr && !c->isElement("img") && !c->isElement("br") && isBlankNode(c)) c = c->nextSibling;
    s = c;
  }
  return false;
}

// How many wrappers a heading and the link around it may stand apart.
constexpr int kMaxWrappers = 8;

// The link whose whole content is `heading`, directly or through elements
// holding nothing else; null when there is none. Such a link is written as
// the heading with the link inside it.
const DomNode* linkAround(const DomNode* heading) {
  const DomNode* c = heading;
  for (int depth = 0; depth < kMaxWrappers && c->parent != nullptr; ++depth) {
    const DomNode* p = c->parent;
    if (!p->isElement() || onlyChild(p) != c) return nullptr;
    if (p->isElement("a")) return isWrittenLink(p) ? p : nullptr;
    c = p;
  }
  return nullptr;
}

// The heading that is the whole content of `link` (see linkAround), or null.
const DomNode* headingInside(const DomNode* link) {
  const DomNode* c = link;
  for (int depth = 0; depth < kMaxWrappers; ++depth) {
    c = onlyChild(c);
    if (c == nullptr || !c->isElement() || c->isElement("a")) return nullptr;
    if (headingLevel(c->data) > 0) return linkAround(c) == link ? c : nullptr;
  }
  return nullptr;
}

// A heading of `level` holding `text` (one line), without the blank lines
// around it.
std::string headingLine(int level, std::string_view text, const Options& options) {
  if (options.HeadingStyle == "setext" && level < 3)
    return std::string(text) + "\n" + std::string(text.size(), level == 1 ? '=' : '-');
  return std::string(level, '#') + " " + std::string(text);
}

// True when the text rule ends the Markdown of text node data `raw` with a
// line break when no text follows on its line: it holds more than white
// space and its last line break comes after its last other character.
bool endsInLineBreak(std::string_view raw) {
  const size_t last = raw.find_last_not_of(" \t");
  return last != std::string_view::npos && raw[last] == '\n' && !dom::trimSpace(collapseSpaces(raw)).empty();
}

// ---- Tables that only lay out blocks ----

bool isTableSection(const DomNode* node) {
  return node->isElement("thead") || node->isElement("tbody") || node->isElement("tfoot");
}

// The table of row `row` (its parent, or the parent of its section); null
// when it stands in none.
const DomNode* tableOfRow(const DomNode* row) {
  const DomNode* up = row->parent;
  if (up != nullptr && isTableSection(up)) up = up->parent;
  return up != nullptr && up->isElement("table") ? up : nullptr;
}

// What a table is known to hold, kept in the conversion's scratch.
enum TableShape : uint8_t { kHoldsBlocks = 1, kLaysOutBlocks = 2 };

// True when an element that writes a block a pipe table cell cannot hold
// (heading, list, code block) stands below `table`. A table below it that
// was already looked at is not walked again, so nested tables cost linear
// time.
bool holdsBlocks(const DomNode* table) {
  const DomNode* n = table->firstChild;
  while (n != nullptr) {
    if (n->isElement() && (headingLevel(n->data) > 0 || n->isElement("ul") || n->isElement("ol") ||
                           n->isElement("pre")))
      return true;
    bool descend = n->firstChild != nullptr;
    if (n->isElement("table")) {
      Scratch* s = Scratch::of(n);
      if (s != nullptr && (s->facts(n).known & Scratch::Facts::kLayoutTable)) {
        if (s->facts(n).table & kHoldsBlocks) return true;
        descend = false;
      }
    }
    if (descend) {
      n = n->firstChild;
      continue;
    }
    while (n != table && n->nextSibling == nullptr) n = n->parent;
    if (n == table) break;
    n = n->nextSibling;
  }
  return false;
}

// True when every row of `table` that has cells has one, and its first such
// row is no header row (a one-column table with a header is data).
bool oneCellRows(const DomNode* table) {
  bool first = true, any = false;
  auto oneCell = [&](const DomNode* row) {
    int cells = 0;
    bool header = false;
    for (const DomNode* c = row->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->isElement("td") || c->isElement("th")) ++cells;
      if (c->isElement("th")) header = true;
    }
    if (cells == 0) return true;
    if (first && header) return false;
    first = false;
    any = true;
    return cells == 1;
  };
  for (const DomNode* c = table->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->isElement("tr") && !oneCell(c)) return false;
    if (!isTableSection(c)) continue;
    for (const DomNode* r = c->firstChild; r != nullptr; r = r->nextSibling)
      if (r->isElement("tr") && !oneCell(r)) return false;
  }
  return any;
}

// True when `table` only lays out blocks: its cells hold headings, lists or
// code blocks, or every row holds one cell. Worked out once per table and
// conversion.
bool laysOutBlocks(const DomNode* table) {
  Scratch* s = Scratch::of(table);
  if (s != nullptr && (s->facts(table).known & Scratch::Facts::kLayoutTable))
    return s->facts(table).table & kLaysOutBlocks;
  const bool blocks = holdsBlocks(table);
  const bool layout = blocks || oneCellRows(table);
  if (s != nullptr) {
    Scratch::Facts& f = s->facts(table);
    f.known |= Scratch::Facts::kLayoutTable;
    f.table = static_cast<uint8_t>((blocks ? kHoldsBlocks : 0) | (layout ? kLaysOutBlocks : 0));
  }
  return layout;
}

// Content on one line: hard and soft line breaks as spaces.
std::string oneLine(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\\' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out;
}

// ---- The rules ----

std::optional<std::string> ruleText(std::string_view, const NodeSet& node, const Options&) {
  const DomNode* n = node.first();
  if (n == nullptr) return std::string();
  std::string text = collapseSpaces(n->data);
  if (text.empty()) return text;
  // White space shows only between two runs of text on one line, once.
  const bool front = text.front() == ' ', back = text.back() == ' ';
  const bool keepFront = front && !spaceBefore(n) && textBeside(n, false);
  const bool keepBack = back && textBeside(n, true);
  if (text == " ") return keepFront && keepBack ? " " : "";
  if (front && !keepFront) text.erase(0, 1);
  if (back && !keepBack) text.pop_back();
  text = escapeText(text);
  // "!" right before a link's "[" would make the link an image.
  if (text.back() == '!' && linkFollows(n)) text.insert(text.size() - 1, "\\");
  // A nested list counts on the line break that ends the text before it.
  if (back && !keepBack && endsInLineBreak(n->data)) text += '\n';
  return text;
}

std::optional<std::string> ruleBlock(std::string_view content, const NodeSet& node, const Options& options) {
  return ruleParagraph(content, node, options);
}

std::optional<std::string> ruleNothing(std::string_view, const NodeSet&, const Options&) { return std::string(); }

std::optional<std::string> ruleHeading(std::string_view content, const NodeSet& node, const Options& options) {
  const std::string line = collapseSpaces(oneLine(content));
  const std::string text(dom::trimSpace(line));
  if (text.empty()) return std::nullopt;
  // The link around it writes the heading (see ruleLink).
  if (linkAround(node.first()) != nullptr) return text;
  for (const DomNode* p = node.first()->parent; p != nullptr; p = p->parent)
    if (p->isElement("a")) return options.StrongDelimiter + text + options.StrongDelimiter;

  const int level = headingLevel(getName(node.first()));
  if (level == 0) return std::nullopt;
  return "\n\n" + headingLine(level, text, options) + "\n\n";
}

std::optional<std::string> ruleLineBreak(std::string_view, const NodeSet& node, const Options&) {
  if (textBeside(node.first(), false) && textBeside(node.first(), true)) return std::string("\\\n");
  return std::string("\n");
}

std::optional<std::string> ruleStrong(std::string_view content, const NodeSet& node, const Options& options) {
  return emphasize(content, node, "strong", "b", options.StrongDelimiter);
}

std::optional<std::string> ruleEmphasis(std::string_view content, const NodeSet& node, const Options& options) {
  return emphasize(content, node, "i", "em", options.EmDelimiter);
}

// True when `node` stands inside a code or pre element (looked for a bounded
// way up), whose rule writes the text of the whole.
bool insideCode(const DomNode* node) {
  int climbed = 0;
  for (const DomNode* p = node->parent; p != nullptr && climbed < kMaxAncestors; p = p->parent, ++climbed)
    if (p->isElement("code") || p->isElement("pre")) return true;
  return false;
}

// A link's destination with its title, as the link rule writes it.
std::string destinationOf(const NodeSet& link, const Options& options) {
  const std::string href = link.attrOr("href", "");
  const std::string url = options.GetAbsoluteURL ? options.GetAbsoluteURL(link, href, options.domain) : href;
  std::string destination = linkDestination(url);
  if (const std::optional<std::string> title = link.attr("title")) destination += " " + linkTitle(*title);
  return destination;
}

// Inline code holding links: code spans between the links, each link's text
// a code span. A space at a join stays inside the code span it belongs to
// (one that is all there is between two links is written as it is); those
// at the ends move outside. Links are always written inline.
std::string codeWithLinks(std::vector<CodePiece> pieces, const NodeSet& node, const Options& options) {
  std::string lead, trail;
  bool started = false, spaceBehind = false;
  for (CodePiece& piece : pieces) {
    piece.text = collapseSpaces(piece.text);
    if (!piece.text.empty() && piece.text.front() == ' ' && (!started || spaceBehind)) {
      if (!started) lead = spaceOf(" ", node.first(), false);
      piece.text.erase(0, 1);
    }
    if (piece.text.empty()) continue;
    started = true;
    spaceBehind = piece.text.back() == ' ';
  }
  if (!started) return lead;
  auto lastWith = std::find_if(pieces.rbegin(), pieces.rend(), [](const CodePiece& p) { return !p.text.empty(); });
  if (lastWith->text.back() == ' ') {
    lastWith->text.pop_back();
    trail = spaceOf(" ", node.first(), true);
  }
  std::string out;
  for (const CodePiece& piece : pieces) {
    if (piece.link != nullptr) {
      out += "[" + codeSpan(piece.text) + "](" + destinationOf(NodeSet(node.document(), piece.link), options) + ")";
    } else if (piece.text == " ") {
      out += ' ';
    } else {
      out += codeSpan(piece.text);
    }
  }
  return lead + out + trail;
}

std::optional<std::string> ruleCode(std::string_view, const NodeSet& node, const Options& options) {
  if (insideCode(node.first())) return std::string();
  std::vector<CodePiece> pieces = codePieces(node.first());
  if (pieces.size() > 1) return codeWithLinks(std::move(pieces), node, options);
  std::string code = collapseSpaces(codeText(node.first(), " "));
  if (code.empty() || code == " ") return code;
  const Padded p = splitPadding(code);
  return spaceOf(p.lead, node.first(), false) + codeSpan(p.core) + spaceOf(p.trail, node.first(), true);
}

// The language of a code block from a "language-" class of its first code
// element; "" when there is none or it could not stand in an info string.
std::string languageOf(const NodeSet& pre) {
  static const dom::Selector kCode("code");
  const std::string classes = pre.select(kCode).at(0).attrOr("class", "");
  const size_t at = classes.find("language-");
  if (at == std::string::npos) return "";
  std::string lang = classes.substr(at + 9);
  const size_t end = lang.find_first_of(" \t\n\r\f");
  if (end != std::string::npos) lang.erase(end);
  if (lang.find_first_of("`~") != std::string::npos) return "";
  return lang;
}

std::optional<std::string> rulePre(std::string_view, const NodeSet& node, const Options& options) {
  if (insideCode(node.first())) return std::string();
  std::string code = codeText(node.first(), "\n");
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  if (dom::trimSpace(code).empty()) return std::string();
  const char fenceChar = options.Fence.empty() ? '`' : options.Fence.front();
  size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == fenceChar ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  const std::string fence(std::max<size_t>(3, longest + 1), fenceChar);
  return "\n\n" + fence + languageOf(node) + "\n" + code + "\n" + fence + "\n\n";
}

std::optional<std::string> ruleImage(std::string_view, const NodeSet& node, const Options& options) {
  const std::string src(dom::trimSpace(node.attrOr("src", "")));
  if (src.empty()) return std::string();
  const std::string url = options.GetAbsoluteURL ? options.GetAbsoluteURL(node, src, options.domain) : src;
  const std::string alt = escapeText(collapseSpaces(node.attrOr("alt", "")));
  return "![" + alt + "](" + linkDestination(url) + ")";
}

// Link text on lines joined by hard breaks: a link cannot hold a paragraph
// break.
std::string linkText(std::string_view core) {
  std::string out;
  out.reserve(core.size());
  size_t i = 0;
  while (i < core.size()) {
    if (core[i] != '\n' && !(core[i] == '\\' && i + 1 < core.size() && core[i + 1] == '\n')) {
      out += core[i++];
      continue;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (i < core.size() && (core[i] == '\n' || core[i] == ' ' || core[i] == '\\')) {
      if (core[i] == '\\' && (i + 1 >= core.size() || core[i + 1] != '\n')) break;
      ++i;
    }
    out += "\\\n";
  }
  return out;
}

RuleOutput ruleLink(std::string_view content, const NodeSet& node, const Options& options) {
  const std::optional<std::string> href = node.attr("href");
  const std::string_view target = href ? dom::trimSpace(*href) : std::string_view();
  if (target.empty() || target == "#") return {{"", std::string(content), ""}, false};

  // A link without text (an icon drawn by a style sheet) shows nothing on
  // the page and writes a link without text: its title is no text a reader
  // saw.
  // Inside code the code rule writes the link, or only its text (in "pre").
  if (insideCode(node.first())) return {{"", std::string(content), ""}, false};
  const Padded p = splitPadding(content);
  const std::string text = linkText(p.core);
  const std::string destination = destinationOf(node, options);
  std::string lead = spaceOf(p.lead, node.first(), false), trail = spaceOf(p.trail, node.first(), true);
  // A link that is all of a heading: the heading, the link inside it.
  const DomNode* heading = text.empty() ? nullptr : headingInside(node.first());
  auto place = [&](std::string link) {
    if (heading == nullptr) return lead + link + trail;
    return "\n\n" + headingLine(headingLevel(heading->data), link, options) + "\n\n";
  };

  if (options.LinkStyle == "inlined" || text.empty()) return {{"", place("[" + text + "](" + destination + ")"), ""}, false};
  std::string label = "[" + oneLine(text) + "]";
  std::string inPlace = label;
  if (options.LinkReferenceStyle == "collapsed") {
    inPlace += "[]";
  } else if (options.LinkReferenceStyle != "shortcut") {
    label = "[" + node.attrOr("data-index", "") + "]";
    inPlace = "[" + text + "]" + label;
  }
  return {{"", place(inPlace), label + ": " + destination}, false};
}

// A list nested in an item starts on a line of its own, unless the Markdown
// before it already ends one. The CommonMark rule looks for that line break
// at the end of the item's first child, which here need not be the text
// just before the list, and whose line break the text rule drops when it is
// all the child holds (an item written "<li>\n<a ...>").
std::optional<std::string> ruleList(std::string_view content, const NodeSet& node, const Options& options) {
  const DomNode* list = node.first();
  const DomNode* parent = dom::parentElement(list);
  const DomNode* lastElement = parent == nullptr ? nullptr : parent->lastChild;
  while (lastElement != nullptr && !lastElement->isElement()) lastElement = lastElement->prevSibling;
  const bool nested = parent != nullptr && lastElement == list &&
                      (parent->isElement("li") || parent->isElement("ul") || parent->isElement("ol"));
  if (!nested) return ::quillform::ruleList(content, node, options);

  // The nearest sibling before the list that writes something: blank text
  // and comments before a block write nothing.
  const DomNode* before = list->prevSibling;
  while (before != nullptr && (before->kind == dom::NodeKind::Text ? dom::isBlank(before->data) : !before->isElement()))
    before = before->prevSibling;
  const bool lineEnded = before != nullptr && (before->isElement("br") || (before->kind == dom::NodeKind::Text &&
                                                                           endsInLineBreak(before->data)));
  std::string out = lineEnded ? "" : "\n";
  out.append(content);
  // A blank nested list writes nothing at all.
  const std::string_view probe = std::string_view(out).substr(0, out.find_last_not_of(" \t") + 1);
  if (!probe.empty() && probe.back() == '\n') out.resize(dom::trimRightSpace(out).size());
  return out;
}

// A list item: its marker, then its content with every later line indented
// by the marker's width, nested lists included, so that a nested list sits
// under its item wherever it stands and the text after it stays in the
// item. (The CommonMark rule indents nested items from the left margin and
// leaves the lines after a nested list unindented.) An item holding only
// lists writes no marker and indents by the width of its list's.
//
// A blank item writes nothing. (Skipping to the CommonMark rule would have
// the converter convert the children again, at every level of nesting.)
std::optional<std::string> ruleListItem(std::string_view content, const NodeSet& node, const Options&) {
  if (dom::isBlank(content)) return std::string();
  std::string_view text = content.substr(std::min(content.find_first_not_of('\n'), content.size()));
  bool block = false;  // the content ends a block: one blank line after the item
  while (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    block = true;
  }
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const std::string marker = node.attrOr("data-converter-list-prefix", "");
  const size_t width = marker.empty() ? static_cast<size_t>(countListParents(node).own) : marker.size();
  std::string out = marker.empty() ? std::string(width, ' ') : marker;
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  size_t at = 0;
  while (true) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    if (at > 0 && !line.empty()) out.append(width, ' ');
    out.append(line);
    if (end == std::string_view::npos) break;
    out += '\n';
    at = end + 1;
  }
  out += block ? "\n\n" : "\n";
  return out;
}

// A row of a table that only lays out blocks writes its cells' content as
// blocks: the cell markers of the GFM cell rule (when it is registered)
// become paragraph breaks, so the GFM table rule finds no cells and writes
// the rows as they are.
std::optional<std::string> ruleRow(std::string_view content, const NodeSet& node, const Options& options) {
  const DomNode* table = tableOfRow(node.first());
  if (table == nullptr || !laysOutBlocks(table)) return ruleBlock(content, node, options);
  std::string blocks;
  blocks.reserve(content.size() + 8);
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\0' && i + 1 < content.size() && (content[i + 1] == kCellOpen[1] || content[i + 1] == kCellClose[1])) {
      blocks += "\n\n";
      ++i;
      continue;
    }
    blocks += content[i];
  }
  return ruleBlock(blocks, node, options);
}

}  // namespace
}  // namespace faithful

const std::vector<Rule>& faithfulRules() {
  static const std::vector<Rule> rules = {
      {{"#text"}, faithful::ruleText, nullptr},
      {{"h1", "h2", "h3", "h4", "h5", "h6"}, faithful::ruleHeading, nullptr},
      {{"br"}, faithful::ruleLineBreak, nullptr},
      {{"strong", "b"}, faithful::ruleStrong, nullptr},
      {{"i", "em"}, faithful::ruleEmphasis, nullptr},
      {{"code"}, faithful::ruleCode, nullptr},
      {{"pre"}, faithful::rulePre, nullptr},
      {{"img"}, faithful::ruleImage, nullptr},
      {{"a"}, nullptr, faithful::ruleLink},
      {{"address", "article", "aside", "caption", "center", "dd", "details", "dialog", "dir", "dl", "dt",
        "fieldset", "figcaption", "figure", "footer", "form", "header", "hgroup", "legend", "main", "menu",
        "nav", "search", "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead"},
       faithful::ruleBlock,
       nullptr},
      {{"tr"}, faithful::ruleRow, nullptr},
      {{"ul", "ol"}, faithful::ruleList, nullptr},
      {{"li"}, faithful::ruleListItem, nullptr},
      {{"template"}, faithful::ruleNothing, nullptr},
  };
  return rules;
}

}  // namespace quillform
