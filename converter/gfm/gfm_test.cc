#include <quillform/gfm.h>

#include <gtest/gtest.h>

#include <string>

#include "converter/gfm/cells.h"
#include "converter/testing.h"

namespace quillform {
namespace {

// The children of the body of `html` converted with the CommonMark rules
// plus `rules`.
std::string convertWith(std::string_view html, const std::vector<Rule>& rules = gfmRules(),
                        Options options = {}) {
  std::unique_ptr<Converter> conv = NewConverter("", true, &options);
  conv->AddRules(rules);
  return conv->Convert(parseBody(html));
}

struct Case {
  const char* html;
  const char* want;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(convertWith(c.html), c.want) << "html: " << c.html;
}

TEST(GfmTest, NotRegisteredByDefault) {
  EXPECT_EQ(ConvertHtml("<p>a <del>b</del></p><table><tr><td>x</td><td>y</td></tr></table>"), "a b\n\nxy");
}

TEST(GfmTest, Strikethrough) {
  expectAll({
      {"<p>a<del>b</del>c</p>", "a ~~b~~ c"},
      {"<p>a <s> b </s> c</p>", "a ~~b~~ c"},
      {"<p>old <strike>price</strike>, new</p>", "old ~~price~~, new"},
      // blank: nothing of its own, the spaces around stay as with <b>
      {"<p>a <del> </del> c</p>", "a  c"},
      {"<p>a <del></del>c</p>", "a c"},
      {"<p><del><s>x</s></del></p>", "~~x~~"},
      {"<p><del>a <strong>b</strong></del></p>", "~~a **b**~~"},
      {"<p><del>a<br>b</del></p>", "~~a\n\nb~~"},
  });
}

TEST(GfmTest, StrikethroughListOnlyTouchesItsOwnElements) {
  EXPECT_EQ(convertWith("<p><del>x</del></p><table><tr><td>a</td></tr></table>", gfmStrikethroughRules()),
            "~~x~~\n\na");
}

TEST(GfmTest, TableHeaderRow) {
  expectAll({
      // th row as header
      {"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>",
       "| A | B |\n| --- | --- |\n| 1 | 2 |"},
      // thead/tbody/tfoot: head first, foot last whatever the source order
      {"<table><tfoot><tr><td>f</td></tr></tfoot><tbody><tr><td>b</td></tr></tbody>"
       "<thead><tr><th>h</th></tr></thead></table>",
       "| h |\n| --- |\n| b |\n| f |"},
      // no th: the first row is the header
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>",
       "| 1 | 2 |\n| --- | --- |\n| 3 | 4 |"},
      // a single row is a header without body
      {"<table><tr><td>only</td></tr></table>", "| only |\n| --- |"},
  });
}

TEST(GfmTest, TableCellContent) {
  expectAll({
      {"<table><tr><td> a </td><td></td><td>  </td></tr></table>", "| a |  |  |\n| --- | --- | --- |"},
      // pipes in text are escaped once by the text rule, not again here
      {"<table><tr><td>a|b</td></tr></table>", "| a\\|b |\n| --- |"},
      // pipes the text rule leaves alone (code) are escaped by the table
      {"<table><tr><td><code>a|b</code></td></tr></table>", "| `a\\|b` |\n| --- |"},
      // a literal backslash before a pipe: both stay escaped
      {"<table><tr><td>a\\|b</td></tr></table>", "| a\\\\\\|b |\n| --- |"},
      {"<table><tr><td>a<br>b</td></tr></table>", "| a<br>b |\n| --- |"},
      {"<table><tr><td><p>one</p><p>two</p></td></tr></table>", "| one<br>two |\n| --- |"},
      {"<table><tr><td><b>x</b> and <a href=\"/u\">y</a></td></tr></table>", "| **x** and [y](/u) |\n| --- |"},
  });
}

TEST(GfmTest, TableShape) {
  expectAll({
      // colspan pads with empty cells
      {"<table><tr><th colspan=2>AB</th><th>C</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "| AB |  | C |\n| --- | --- | --- |\n| 1 | 2 | 3 |"},
      // rows padded to the widest row
      {"<table><tr><th>A</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "| A |  |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |"},
      // unreadable or zero colspan counts as 1
      {"<table><tr><td colspan=x>a</td><td colspan=0>b</td></tr></table>", "| a | b |\n| --- | --- |"},
      // an empty row is a row of empty cells
      {"<table><tr><td>a</td><td>b</td></tr><tr></tr></table>", "| a | b |\n| --- | --- |\n|  |  |"},
  });
}

TEST(GfmTest, TableAlignment) {
  expectAll({
      {"<table><tr><th align=left>a</th><th align=CENTER>b</th><th align=right>c</th><th>d</th></tr></table>",
       "| a | b | c | d |\n| :-- | :-: | --: | --- |"},
      {"<table><tr><th style=\"color: red; text-align: right\">a</th>"
       "<th style=\"TEXT-ALIGN:center !important\">b</th></tr></table>",
       "| a | b |\n| --: | :-: |"},
      // the style wins over the attribute
      {"<table><tr><th align=left style=\"text-align: right\">a</th></tr></table>", "| a |\n| --: |"},
      // a body cell aligns a column whose header says nothing
      {"<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td align=right>2</td></tr></table>",
       "| a | b |\n| --- | --: |\n| 1 | 2 |"},
      // a spanning cell aligns every column it covers
      {"<table><tr><th colspan=2 align=center>a</th></tr></table>", "| a |  |\n| :-: | :-: |"},
  });
}

TEST(GfmTest, TableCaptionGoesBeforeTheTable) {
  EXPECT_EQ(convertWith("<table><caption>Prices</caption><tr><th>a</th></tr></table>"),
            "Prices\n\n| a |\n| --- |");
}

TEST(GfmTest, TablesThatCannotBePipeTables) {
  expectAll({
      // no cell at all
      {"<table><caption>c</caption></table>", "c"},
      {"<table></table><p>after</p>", "after"},
  });
}

TEST(GfmTest, CellsHoldInlineTextOnly) {
  expectAll({
      // headings, lists, quotes and rules lose their block syntax
      {"<table><tr><td><h2>Title</h2><ul><li>x</li><li>y</li></ul></td></tr></table>",
       "| Title<br>\u2022 x<br>\u2022 y |\n| --- |"},
      {"<table><tr><td><blockquote>q</blockquote><hr><ol><li>one</li></ol></td></tr></table>",
       "| q<br>1. one |\n| --- |"},
      // each line of a code block is a code span; pipes stay escaped
      {"<table><tr><td>see<pre>a | b\n  `c`</pre></td></tr></table>",
       "| see<br>`a \\| b`<br>`` `c` `` |\n| --- |"},
      // text that looks like block syntax was escaped and stays
      {"<table><tr><td>- x</td><td># y</td></tr></table>", "| \\- x | \\# y |\n| --- | --- |"},
      // a hard break in a link is a "<br>" like any other line end
      {"<table><tr><td><a href=\"u\">x<br>y</a></td></tr></table>", "| [x<br>y](u) |\n| --- |"},
  });
}

TEST(GfmTest, TableInsideACellIsLinesOfText) {
  expectAll({
      {"<table><tr><td>x</td><td><table><tr><td>in</td></tr></table></td></tr></table>",
       "| x | in |\n| --- | --- |"},
      // caption first, one line per row, cells apart
      {"<table><tr><th>k</th></tr><tr><td><table><caption>c</caption><tr><td>a</td><td>b</td></tr>"
       "<tr><td></td><td>d</td></tr></table></td></tr></table>",
       "| k |\n| --- |\n| c<br>a \u00b7 b<br>d |"},
  });
}

// A fragment converted from a cell of the page's own table (a forum post's
// body cell) is no cell to its tables; a table nested inside the fragment
// still is.
TEST(GfmTest, OnlyCellsInsideTheFragmentCount) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(
      "<table><tr><td id=body><table><tr><td>a</td><td>b</td></tr></table>"
      "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table></td></tr></table>");
  ASSERT_TRUE(doc.ok());
  std::unique_ptr<Converter> conv = NewConverter("", true, nullptr);
  conv->AddRules(gfmRules());
  EXPECT_EQ(conv->Convert(doc.value.select("#body")), "| a | b |\n| --- | --- |\n\n| in |\n| --- |");
}

// Converting a table's row or the table itself leaves its cells unmarked
// (fuzz/regressions/markup_fuzz-table-part-beside-the-body.bin):
// no table rule runs to take the markers out.
TEST(GfmTest, CellsOfATableLeftOutAreUnmarked) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml("<table id=t><tr id=r><td>a</td><td>b</td></tr></table>");
  ASSERT_TRUE(doc.ok());
  std::unique_ptr<Converter> conv = NewConverter("", true, nullptr);
  conv->AddRules(gfmRules());
  for (const char* root : {"#t", "#r", "tbody"}) EXPECT_EQ(conv->Convert(doc.value.select(root)), "ab") << root;
}

// Whether a table stands in a cell is judged within the converted fragment:
// a post body that is itself a cell of the page's layout table does not make
// its tables cells' tables.
TEST(GfmTest, TableInACellOnlyCountsCellsOfTheFragment) {
  const std::string data = "<table><tr><th>k</th><th>v</th></tr><tr><td>a</td><td>1</td></tr></table>";
  const std::string nested = "<table><tr><td>x</td><td><table><tr><td>in</td><td>2</td></tr></table></td></tr></table>";
  auto layout = [](const std::string& body) {
    return "<div id=postlist><table><tr><td class=pls>author</td><td class=t_f>" + body +
           "</td></tr></table></div>";
  };
  const struct {
    const char* name;
    std::string html;
    const char* selector;
    const char* want;
  } cases[] = {
      {"table in the converted cell", layout("<p>t</p>" + data), "td.t_f",
       "t\n\n| k | v |\n| --- | --- |\n| a | 1 |"},
      {"nested table in the fragment stays text", layout(nested), "td.t_f",
       "| x | in \u00b7 2 |\n| --- | --- |"},
      {"each selected cell is its own fragment", layout(data) + layout(data), "td.t_f",
       "| k | v |\n| --- | --- |\n| a | 1 |\n\n| k | v |\n| --- | --- |\n| a | 1 |"},
      {"a table below the converted node still counts", layout(data), "#postlist",
       "| author | k · v<br>a · 1 |\n| --- | --- |"},
  };
  for (const auto& c : cases) {
    dom::Result<dom::NodeSet> doc = dom::parseHtml(c.html);
    ASSERT_TRUE(doc.ok()) << c.name;
    std::unique_ptr<Converter> conv = NewConverter(DefaultOptions());
    conv->AddRules(gfmRules());
    EXPECT_EQ(conv->Convert(doc.value.select(c.selector)), c.want) << c.name;
  }
}

TEST(GfmTest, TableBetweenParagraphs) {
  EXPECT_EQ(convertWith("<p>before</p><table><tr><td>a</td></tr></table><p>after</p>"),
            "before\n\n| a |\n| --- |\n\nafter");
}

TEST(GfmTest, TableCellOutsideARowWritesItsContent) {
  // Called directly: a td that is no table cell must not leave markers.
  dom::Result<dom::NodeSet> doc = dom::parseHtml("<template><td>x</td></template>");
  ASSERT_TRUE(doc.ok());
  dom::NodeSet td = doc.value.select("td");
  ASSERT_EQ(td.size(), 1u);
  EXPECT_EQ(ruleTableCell("x", td, Options{}), "x");
}

TEST(GfmTest, TaskListItems) {
  expectAll({
      {"<ul><li><input type=checkbox checked> done</li><li><input type=checkbox> todo</li></ul>",
       "- [x] done\n- [ ] todo"},
      {"<ul><li><input type=CheckBox checked=\"\"><b>bold</b> task</li></ul>", "- [x] **bold** task"},
      {"<ol><li> <!-- c --> <input type=checkbox>x</li></ol>", "1. [ ] x"},
      // not a task item: text before the box, another input, no li
      {"<ul><li>see <input type=checkbox checked></li></ul>", "- see"},
      {"<ul><li><b>a</b> <input type=checkbox> b</li></ul>", "- **a** b"},
      {"<ul><li><span>a</span><input type=checkbox>b</li></ul>", "- ab"},
      {"<ul><li><input type=text>x</li></ul>", "- x"},
      {"<p><input type=checkbox checked> x</p>", "x"},
  });
}

TEST(GfmTest, TaskItemNestedList) {
  EXPECT_EQ(convertWith("<ul><li><input type=checkbox> a<ul><li><input type=checkbox checked> b</li></ul></li></ul>"),
            "- [ ] a\n  - [x] b");
}

TEST(GfmTest, AllRulesTogether) {
  EXPECT_EQ(convertWith("<table><tr><th>Task</th></tr><tr><td><del>old</del> new</td></tr></table>"),
            "| Task |\n| --- |\n| ~~old~~ new |");
}

}  // namespace
}  // namespace quillform
