// GFM strikethrough, pipe tables and task list items.
//
// Tables are built in two steps of the bottom-up walk. Each cell of a table
// row writes its converted Markdown between two markers that no parsed text
// can hold (a NUL byte followed by "{" or "}": the HTML parser never lets a
// NUL through). The table rule then finds the cells in its content, in
// document order, pairs them with the cell elements it reads from the tree
// (rows, colspan, alignment) and writes the pipe table. Whatever the table
// writes carries no markers, so an outer table never sees an inner table's
// cells.
#include <quillform/gfm.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "converter/gfm/cell_markers.h"
#include "converter/gfm/cells.h"
#include "converter/scratch.h"
#include "converter/utils.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

// Browsers clamp colspan to this value.
constexpr int kMaxColspan = 1000;

bool isTableSection(const DomNode* node) {
  return node->isElement("thead") || node->isElement("tbody") || node->isElement("tfoot");
}

bool isCell(const DomNode* node) { return node->isElement("td") || node->isElement("th"); }

// The table whose row holds `cell` (directly or through thead, tbody or
// tfoot), or null when the cell is not in a table row.
const DomNode* tableOfCell(const DomNode* cell) {
  const DomNode* row = cell->parent;
  if (row == nullptr || !row->isElement("tr")) return nullptr;
  const DomNode* up = row->parent;
  if (up != nullptr && isTableSection(up)) up = up->parent;
  return up != nullptr && up->isElement("table") ? up : nullptr;
}

// The rows of `table` in the order a reader sees them: thead rows, then the
// rows directly in the table or in tbody, then tfoot rows.
std::vector<DomNode*> orderedRows(const DomNode* table) {
  std::vector<DomNode*> head, body, foot;
  for (DomNode* child = table->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->isElement("tr")) {
      body.push_back(child);
      continue;
    }
    if (!isTableSection(child)) continue;
    std::vector<DomNode*>& into = child->isElement("thead") ? head : child->isElement("tfoot") ? foot : body;
    for (DomNode* row = child->firstChild; row != nullptr; row = row->nextSibling)
      if (row->isElement("tr")) into.push_back(row);
  }
  head.insert(head.end(), body.begin(), body.end());
  head.insert(head.end(), foot.begin(), foot.end());
  return head;
}

std::vector<DomNode*> cellsOf(const DomNode* row) {
  std::vector<DomNode*> cells;
  for (DomNode* c = row->firstChild; c != nullptr; c = c->nextSibling)
    if (isCell(c)) cells.push_back(c);
  return cells;
}

// The cells of `table`'s rows in document order, the order in which the walk
// wrote them into the table's content.
std::vector<DomNode*> cellsInDocumentOrder(const DomNode* table) {
  std::vector<DomNode*> cells;
  auto addRow = [&cells](const DomNode* row) {
    std::vector<DomNode*> rowCells = cellsOf(row);
    cells.insert(cells.end(), rowCells.begin(), rowCells.end());
  };
  for (const DomNode* child = table->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->isElement("tr")) addRow(child);
    if (!isTableSection(child)) continue;
    for (const DomNode* row = child->firstChild; row != nullptr; row = row->nextSibling)
      if (row->isElement("tr")) addRow(row);
  }
  return cells;
}

// The table's content split into the marked cells and the text between them.
struct SplitContent {
  std::vector<std::string_view> cells;
  std::string outside;
  bool ok = true;  // false when a cell marker is not closed
};

SplitContent splitCells(std::string_view content) {
  SplitContent out;
  size_t pos = 0;
  while (true) {
    const size_t open = content.find(kCellOpen, pos);
    if (open == std::string_view::npos) {
      out.outside.append(content.substr(pos));
      return out;
    }
    out.outside.append(content.substr(pos, open - pos));
    const size_t start = open + kCellOpen.size();
    const size_t close = content.find(kCellClose, start);
    if (close == std::string_view::npos) {
      out.ok = false;
      return out;
    }
    out.cells.push_back(content.substr(start, close - start));
    pos = close + kCellClose.size();
  }
}

// The content with every cell marker removed: what the table would write
// without a table rule.
std::string withoutMarkers(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  size_t pos = 0;
  while (pos < content.size()) {
    if (content[pos] == '\0' && pos + 1 < content.size() &&
        (content[pos + 1] == kCellOpen[1] || content[pos + 1] == kCellClose[1])) {
      pos += 2;
      continue;
    }
    out += content[pos++];
  }
  return out;
}

// Every "|" preceded by an even number of backslashes (none included) gets
// one more; pipes the text rule already escaped stay as they are.
std::string escapeUnescapedPipes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '|' && backslashes % 2 == 0) out += '\\';
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  return out;
}

// The code span of one line of a code block: backtick runs longer than any
// inside, padded where the code starts or ends with a backtick.
std::string codeSpanOf(std::string_view code) {
  size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string delimiter(longest + 1, '`');
  const bool pad = code.front() == '`' || code.back() == '`';
  return delimiter + (pad ? " " : "") + std::string(code) + (pad ? " " : "") + delimiter;
}

// The length of the fence run ("```" or "~~~", 3 or more) that `line` starts
// with; 0 when it starts none.
size_t fenceRun(std::string_view line) {
  if (line.empty() || (line.front() != '`' && line.front() != '~')) return 0;
  const size_t run = line.find_first_not_of(line.front());
  const size_t n = run == std::string_view::npos ? line.size() : run;
  return n >= 3 ? n : 0;
}

// True when `line` is a thematic break or a setext underline: one of "*",
// "_", "-", "=" repeated, spaces between allowed.
bool isRuleLine(std::string_view line, bool afterText) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const char c = line[first];
  if (c != '*' && c != '_' && c != '-' && c != '=') return false;
  size_t count = 0;
  for (char d : line) {
    if (d == ' ') continue;
    if (d != c) return false;
    ++count;
  }
  if (c == '-' || c == '=') return count >= 3 || afterText;
  return count >= 3;
}

// One line of block Markdown as inline text: quote markers and heading
// markers dropped, a bullet written as "•", a hard line break's backslash
// dropped (the line ends anyway).
std::string inlineLine(std::string_view line) {
  while (!line.empty() && line.front() == '>') line = dom::trimLeftSpace(line.substr(1));
  size_t hashes = 0;
  while (hashes < line.size() && hashes < 7 && line[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && (hashes == line.size() || line[hashes] == ' '))
    line = dom::trimLeftSpace(line.substr(hashes));
  std::string out;
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '+' || line[0] == '*') && line[1] == ' ') {
    out = "\xE2\x80\xA2 ";  // U+2022 BULLET
    line = dom::trimLeftSpace(line.substr(2));
  }
  size_t backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
  if (backslashes % 2 == 1) line.remove_suffix(1);
  out.append(dom::trimRightSpace(line));
  return out;
}

// A cell's Markdown on one line. A cell holds inline content only, so block
// syntax is flattened: each line trimmed and made inline (see inlineLine),
// each line of a code block a code span, fences, thematic breaks and setext
// underlines dropped, blank lines dropped; the rest joined with "<br>",
// pipes escaped.
std::string cellText(std::string_view markdown) {
  std::string out;
  size_t fence = 0;  // the open code block's fence length, 0 outside code
  char fenceChar = 0;
  auto add = [&out](std::string_view piece) {
    if (piece.empty()) return;
    if (!out.empty()) out += "<br>";
    out += piece;
  };
  size_t pos = 0;
  while (pos <= markdown.size()) {
    size_t end = markdown.find('\n', pos);
    if (end == std::string_view::npos) end = markdown.size();
    const std::string_view raw = markdown.substr(pos, end - pos);
    pos = end + 1;
    const std::string_view line = dom::trimSpace(raw);
    if (fence > 0) {
      if (fenceRun(line) >= fence && line.front() == fenceChar &&
          line.find_first_not_of(fenceChar) == std::string_view::npos) {
        fence = 0;
        continue;
      }
      if (!line.empty()) add(codeSpanOf(line));
      continue;
    }
    if (const size_t run = fenceRun(line); run > 0) {
      fence = run;
      fenceChar = line.front();
      continue;
    }
    if (line.empty() || isRuleLine(line, !out.empty())) continue;
    add(inlineLine(line));
  }
  return escapeUnescapedPipes(out);
}

enum class Align { kNone, kLeft, kCenter, kRight };

Align alignFromKeyword(std::string_view value) {
  const std::string v = base::asciiLower(dom::trimSpace(value));
  if (v == "left" || v == "start") return Align::kLeft;
  if (v == "center" || v == "middle") return Align::kCenter;
  if (v == "right" || v == "end") return Align::kRight;
  return Align::kNone;
}

// The value of the last `text-align` declaration of a style attribute, or
// nullopt when it declares none. "!important" is ignored.
std::optional<std::string> textAlignOf(std::string_view style) {
  std::optional<std::string> found;
  size_t pos = 0;
  while (pos <= style.size()) {
    size_t end = style.find(';', pos);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view decl = style.substr(pos, end - pos);
    const size_t colon = decl.find(':');
    if (colon != std::string_view::npos &&
        base::asciiLower(dom::trimSpace(decl.substr(0, colon))) == "text-align") {
      std::string value(dom::trimSpace(decl.substr(colon + 1)));
      const size_t bang = value.find('!');
      if (bang != std::string::npos) value.erase(bang);
      found = std::move(value);
    }
    pos = end + 1;
  }
  return found;
}

// A `text-align` style wins over the `align` attribute, as in browsers.
Align alignOf(const NodeSet& cell) {
  if (std::optional<std::string> style = cell.attr("style")) {
    if (std::optional<std::string> value = textAlignOf(*style)) return alignFromKeyword(*value);
  }
  if (std::optional<std::string> align = cell.attr("align")) return alignFromKeyword(*align);
  return Align::kNone;
}

// The colspan attribute read as HTML reads it: leading white space, digits;
// missing, zero or unreadable gives 1, large values are clamped.
int colspanOf(const NodeSet& cell) {
  const std::string value = cell.attrOr("colspan", "");
  std::string_view v = dom::trimLeftSpace(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  long n = 0;
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') {
    n = std::min<long>(n * 10 + (v[digits] - '0'), kMaxColspan);
    ++digits;
  }
  return n < 1 ? 1 : static_cast<int>(n);
}

std::string_view delimiterFor(Align align) {
  switch (align) {
    case Align::kLeft: return ":--";
    case Align::kCenter: return ":-:";
    case Align::kRight: return "--:";
    case Align::kNone: break;
  }
  return "---";
}

struct GridCell {
  std::string text;
  Align align = Align::kNone;
};
using GridRow = std::vector<GridCell>;

void appendRow(std::string& out, const GridRow& row, size_t width) {
  out += '|';
  for (size_t c = 0; c < width; ++c) {
    out += ' ';
    if (c < row.size()) out += row[c].text;
    out += " |";
  }
  out += '\n';
}

// Column alignments: for each column, that of its first cell, top to bottom,
// that declares one.
std::vector<Align> columnAlignments(const std::vector<GridRow>& grid, size_t width) {
  std::vector<Align> aligns(width, Align::kNone);
  for (size_t c = 0; c < width; ++c) {
    for (const GridRow& row : grid) {
      if (c < row.size() && row[c].align != Align::kNone) {
        aligns[c] = row[c].align;
        break;
      }
    }
  }
  return aligns;
}

// A table's cells laid out in rows, ready to be written.
struct Grid {
  std::vector<GridRow> rows;  // in reading order, cells with their text
  size_t width = 0;           // the widest row
  std::string outside;        // the caption and other text outside the cells
};

// The grid of `table` from its content, in which each cell's Markdown stands
// between markers; nullopt when the content's cells do not match the
// table's cell elements (no cell at all, or a marker left open).
std::optional<Grid> buildGrid(std::string_view content, const NodeSet& node) {
  const DomNode* table = node.first();
  if (table == nullptr) return std::nullopt;
  const std::vector<DomNode*> docCells = cellsInDocumentOrder(table);
  SplitContent split = splitCells(content);
  if (docCells.empty() || !split.ok || split.cells.size() != docCells.size()) return std::nullopt;

  std::unordered_map<const DomNode*, std::string_view> markdownOf;
  for (size_t i = 0; i < docCells.size(); ++i) markdownOf[docCells[i]] = split.cells[i];

  Grid grid;
  for (const DomNode* row : orderedRows(table)) {
    GridRow cells;
    for (DomNode* cellNode : cellsOf(row)) {
      const NodeSet cell(node.document(), cellNode);
      const Align align = alignOf(cell);
      cells.push_back({cellText(markdownOf[cellNode]), align});
      for (int extra = colspanOf(cell) - 1; extra > 0; --extra) cells.push_back({"", align});
    }
    grid.width = std::max(grid.width, cells.size());
    grid.rows.push_back(std::move(cells));
  }
  grid.outside = std::string(dom::trimSpace(split.outside));
  return grid;
}

// The grid as a pipe table between blank lines, the outside text as a
// paragraph before it.
std::string writePipeTable(const Grid& grid) {
  std::string out = "\n\n";
  if (!grid.outside.empty()) {
    out += grid.outside;
    out += "\n\n";
  }
  const std::vector<Align> aligns = columnAlignments(grid.rows, grid.width);
  for (size_t r = 0; r < grid.rows.size(); ++r) {
    appendRow(out, grid.rows[r], grid.width);
    if (r != 0) continue;
    out += '|';
    for (Align a : aligns) {
      out += ' ';
      out += delimiterFor(a);
      out += " |";
    }
    out += '\n';
  }
  out += '\n';
  return out;
}

// The grid as lines of text, for a table inside another table's cell (a
// pipe table cannot hold one): the outside text, then one line per row with
// its non-empty cells separated by " · ". The outer cell joins the lines.
std::string writeTextTable(const Grid& grid) {
  std::string out = "\n";
  if (!grid.outside.empty()) out += grid.outside + "\n";
  for (const GridRow& row : grid.rows) {
    std::string line;
    for (const GridCell& cell : row) {
      if (cell.text.empty()) continue;
      if (!line.empty()) line += " \xC2\xB7 ";  // U+00B7 MIDDLE DOT
      line += cell.text;
    }
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

// True when `table` stands inside a cell of another table's row within the
// fragment being converted: the walk up stops at the selection node whose
// children are converted, so the layout around a converted cell (a post
// body in a page's layout table) does not count. Outside a conversion every
// ancestor counts.
bool insideCell(const DomNode* table) {
  const Scratch* scratch = Scratch::of(table);
  const DomNode* top = scratch != nullptr ? scratch->fragmentRoot() : nullptr;
  for (const DomNode* p = table->parent; p != nullptr && p != top; p = p->parent)
    if (isCell(p) && tableOfCell(p) != nullptr) return true;
  return false;
}

}  // namespace

std::optional<std::string> ruleStrikethrough(std::string_view content, const NodeSet& node, const Options&) {
  const DomNode* n = node.first();
  if (n != nullptr && n->parent != nullptr &&
      (n->parent->isElement("del") || n->parent->isElement("s") || n->parent->isElement("strike")))
    return std::string(content);
  const std::string_view text = dom::trimSpace(content);
  if (text.empty()) return std::string();
  return AddSpaceIfNessesary(node, "~~" + std::string(text) + "~~");
}

std::optional<std::string> ruleTableCell(std::string_view content, const NodeSet& node, const Options&) {
  const DomNode* cell = node.first();
  if (cell == nullptr || tableOfCell(cell) == nullptr) return std::string(content);
  std::string out(kCellOpen);
  out.reserve(content.size() + kCellOpen.size() + kCellClose.size());
  // Inner tables never leave markers behind; a stray NUL would only come
  // from a document built by other means and must not end a cell early.
  for (char c : content)
    if (c != '\0') out += c;
  out += kCellClose;
  return out;
}

std::optional<std::string> ruleTable(std::string_view content, const NodeSet& node, const Options&) {
  const std::optional<Grid> grid = buildGrid(content, node);
  if (!grid) return withoutMarkers(content);
  if (insideCell(node.first())) return writeTextTable(*grid);
  return writePipeTable(*grid);
}

std::optional<std::string> ruleTaskListCheckbox(std::string_view, const NodeSet& node, const Options&) {
  const DomNode* input = node.first();
  if (input == nullptr) return std::nullopt;
  const std::optional<std::string> type = node.attr("type");
  if (!type || base::asciiLower(*type) != "checkbox") return std::nullopt;
  if (input->parent == nullptr || !input->parent->isElement("li")) return std::nullopt;
  for (const DomNode* s = input->prevSibling; s != nullptr; s = s->prevSibling) {
    if (s->isElement()) return std::nullopt;
    if (s->kind == dom::NodeKind::Text && !dom::isBlank(s->data)) return std::nullopt;
  }
  return std::string(node.attr("checked") ? "[x] " : "[ ] ");
}

const std::vector<Rule>& gfmStrikethroughRules() {
  static const std::vector<Rule> rules = {
      {{"del", "s", "strike"}, ruleStrikethrough, nullptr},
  };
  return rules;
}

const std::vector<Rule>& gfmTableRules() {
  static const std::vector<Rule> rules = {
      {{"th", "td"}, ruleTableCell, nullptr},
      {{"table"}, ruleTable, nullptr},
  };
  return rules;
}

const std::vector<Rule>& gfmTaskListRules() {
  static const std::vector<Rule> rules = {
      {{"input"}, ruleTaskListCheckbox, nullptr},
  };
  return rules;
}

const std::vector<Rule>& gfmRules() {
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> all;
    for (const auto* list : {&gfmStrikethroughRules(), &gfmTableRules(), &gfmTaskListRules()})
      all.insert(all.end(), list->begin(), list->end());
    return all;
  }();
  return rules;
}

}  // namespace quillform
