/*
 * Checks the list code from its string helpers up to whole conversions. Table rows drive the line
 * tests, then the functions that read a parsed tree, then ConvertHtml on complete documents. In
 * the middle group the order of calls matters: writeListPrefixes stores each marker as an
 * attribute on its li, and countListParents measures those attributes, so a tree needs its
 * prefixes before widths are read.
 */
#include "converter/list.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/rules.h"
#include "converter/testing.h"

namespace quillform {
namespace {

Options bullet(const char* marker) {
  Options options;
  options.BulletListMarker = marker;
  return options;
}

// The scan needs one more character after the marker, so "-" and "1." run off the end and give
// false. In "1 - x" the digit and the space are passed over, "-" is the marker and the next space
// yields true.
TEST(IsListItemTest, MarkerOrDotAfterDigitsFollowedByWhiteSpace) {
  const struct {
    const char* marker;
    const char* line;
    bool want;
  } cases[] = {
      {"-", "- x", true},
      {"-", "  - x", true},
      {"-", " \t3. y", true},
      {"-", "12. a", true},
      {"-", "1 - x", true},
      {"-", "-\xC2\xA0x", true},         // no-break space after the marker
      {"-", "\xD9\xA1. x", true},        // ARABIC-INDIC DIGIT ONE
      {"-", "-x", false},
      {"-", "-", false},                 // marker at the end of the line
      {"-", "1.", false},
      {"-", "1.x", false},
      {"-", ". x", false},               // no digit before the dot
      {"-", "a. x", false},
      {"-", "+ x", false},               // only the configured bullet
      {"-", "", false},
      {"+", "+ x", true},
      {"+", "- x", false},
      {"*", "* x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isListItem(bullet(c.marker), c.line), c.want) << c.marker << " \"" << c.line << "\"";
  }
}

// Indenting stops for good at the first list line: in the row with 4 spaces, b gets four, while "
// 1. c" keeps its own two and d gets none. Nested list lines arrive already indented, so shifting
// them again would put them too deep.
TEST(IndentMultiLineListItemTest, IndentsContinuationLinesUpToTheFirstListLine) {
  const struct {
    const char* text;
    int spaces;
    const char* want;
  } cases[] = {
      {"a", 3, "a"},
      {"a\nb", 2, "a\n  b"},
      {"a\n\nb", 2, "a\n  \n  b"},          // empty lines get the spaces too
      {"a\nb\n", 2, "a\n  b\n  "},
      {"- a\nb", 2, "- a\n  b"},            // the first line is never touched
      {"a\n- b\nc", 2, "a\n- b\nc"},        // stops at a list line, rest unchanged
      {"a\nb\n  1. c\nd", 4, "a\n    b\n  1. c\nd"},
      {"a\nb", 0, "a\nb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndentMultiLineListItem(bullet("-"), c.text, c.spaces), c.want)
        << "\"" << c.text << "\" by " << c.spaces;
  }
}

TEST(ListPrefixTest, WrapperItemsHaveAListChildAndNoOtherText) {
  const struct {
    const char* html;
    bool want;
  } cases[] = {
      {"<ul><li><ul><li>x</li></ul></li></ul>", true},
      {"<ul><li> <!-- c --> <ol><li>x</li></ol> </li></ul>", true},
      {"<ul><li><span> </span><ul><li>x</li></ul><br></li></ul>", true},
      {"<ul><li>a<ul><li>x</li></ul></li></ul>", false},
      {"<ul><li><ul><li>x</li></ul>tail</li></ul>", false},
      {"<ul><li></li></ul>", false},                                  // no child list
      {"<ul><li><div><ul><li>x</li></ul></div></li></ul>", false},    // list not a direct child
  };
  for (const auto& c : cases) {
    // Inner items match "li" as well; at(0) takes the outermost, the one the row is about.
    EXPECT_EQ(isWrapperListItem(parseBody(c.html).select("li").at(0)), c.want) << c.html;
  }
}

// The number is the item's place among all element children, so the p takes 2 and b gets "3. ";
// start and value play no part. A parent other than a ul leads to numbers, hence "1. " under a
// div.
TEST(ListPrefixTest, HookWritesTheMarkerOfEveryItem) {
  std::string firstNineItems = "<ol>";
  // Runs from a to j, ten items: the count has two digits, so 1 is padded to "01. ".
  for (char c = 'a'; c <= 'j'; ++c) firstNineItems += std::string("<li>") + c + "</li>";
  firstNineItems += "</ol>";
  const struct {
    const char* marker;
    std::string html;
    const char* want;  // the prefixes of all li, joined by "|"
  } cases[] = {
      {"-", "<ul><li>a</li><li>b</li></ul>", "- |- "},
      {"*", "<ul><li>a</li></ul>", "* "},
      {"-", firstNineItems, "01. |02. |03. |04. |05. |06. |07. |08. |09. |10. "},
      {"-", "<ol><li>a</li><p>x</p><li>b</li></ol>", "1. |3. "},
      {"-", "<ol start=\"5\"><li value=\"9\">a</li></ol>", "1. "},
      {"-", "<div><li>x</li></div>", "1. "},
      {"-", "<ul><li><ul><li>x</li></ul></li><li>y</li></ul>", "|- |- "},
      {"-", "<ul><li data-converter-list-prefix=\"old\">a</li></ul>", "- "},
  };
  for (const auto& c : cases) {
    NodeSet body = parseBody(c.html);
    writeListPrefixes(body, bullet(c.marker));
    std::string got;
    body.select("li").forEach([&got](int i, const NodeSet& li) {
      if (i > 0) got += "|";
      // A wrapper item holds an empty prefix, which differs from an absent attribute; only the
      // latter gives the fallback text.
      got += li.attrOr("data-converter-list-prefix", "<none>");
    });
    EXPECT_EQ(got, c.want) << c.html;
  }
}

// For c in the second row, own is 3 for "1. " and outer is 2 + 3 = 5 for the two lists above.
// Climbing passes through li elements only, so the blockquote cuts the chain and outer is 0.
TEST(ListPrefixTest, CountListParentsSumsTheFirstMarkersOfEnclosingLists) {
  std::string firstNineItems = "<ol>";
  for (int i = 0; i < 9; ++i) firstNineItems += "<li>x</li>";
  // A tenth item widens the markers to "01. ", four bytes, the outer width expected for the bullet
  // inside it.
  firstNineItems += "<li>x<ul><li id=\"t\">y</li></ul></li></ol>";
  const struct {
    std::string html;
    int own;
    int outer;
  } cases[] = {
      {"<ul><li id=\"t\">a</li></ul>", 2, 0},
      {"<ol><li>a<ul><li>b<ol><li id=\"t\">c</li></ol></li></ul></li></ol>", 3, 5},
      {firstNineItems, 2, 4},
      {"<ul><li><ul><li id=\"t\">x</li></ul></li></ul>", 2, 0},          // wrapper first item adds 0
      {"<ul><li>a<blockquote><ul><li id=\"t\">b</li></ul></blockquote></li></ul>", 2, 0},
      {"<div><li id=\"t\">x</li></div>", 0, 0},
  };
  for (const auto& c : cases) {
    NodeSet body = parseBody(c.html);
    writeListPrefixes(body, bullet("-"));
    const ListWidths w = countListParents(body.select("#t"));
    EXPECT_EQ(w.own, c.own) << c.html;
    EXPECT_EQ(w.outer, c.outer) << c.html;
  }
}

// Width sums can be kept in the conversion's scratch and one tree serves all the runs, so a sum
// left from an earlier marker would show: "--" must give 3 and 3 + 3 = 6 right after "+" gave 2
// and 4.
TEST(ListPrefixTest, WidthsFollowTheMarkersOfTheLatestHookRun) {
  NodeSet body = parseBody("<ul><li>a<ul><li>b<ul><li id=\"t\">c</li></ul></li></ul></li></ul>");
  const struct {
    const char* marker;
    int own;
    int outer;
  } runs[] = {{"-", 2, 4}, {"+", 2, 4}, {"--", 3, 6}, {"-", 2, 4}};
  for (const auto& r : runs) {
    writeListPrefixes(body, bullet(r.marker));
    const ListWidths w = countListParents(body.select("#t"));
    EXPECT_EQ(w.own, r.own) << r.marker;
    EXPECT_EQ(w.outer, r.outer) << r.marker;
  }
  // A document the hook never saw: widths from its attributes as they stand.
  NodeSet other = parseBody(
      "<ul><li data-converter-list-prefix=\"12345\">a<ul>"
      "<li id=\"t\" data-converter-list-prefix=\"1\">b</li></ul></li></ul>");
  const ListWidths w = countListParents(other.select("#t"));
  EXPECT_EQ(w.own, 1);
  EXPECT_EQ(w.outer, 5);
}

// An item without text writes nothing yet keeps its number, hence "2. x" after an empty li.
// Continuation lines take the width of the list's first marker: after a wrapper first item that is
// 0, so b following the br stays at the margin.
TEST(ListRuleTest, ConvertsListsAndNesting) {
  // An <ol> left open after its ninth item.
  const std::string firstNineItems =
      "<ol><li>a</li><li>b</li><li>c</li><li>d</li><li>e</li><li>f</li><li>g</li><li>h</li><li>i</li>";
  const std::string tenWant = "01. a\n02. b\n03. c\n04. d\n05. e\n06. f\n07. g\n08. h\n09. i\n10. j";

  // For a wrapper in second place, the inner "   1. b" loses its leading spaces in the wrapper's
  // rule, which then writes three for its own list's width in place of a marker. A nested list
  // drops its trailing line break, so later text joins its last item, as in "- Atail".
  const struct {
    std::string html;
    std::string want;
  } cases[] = {
      {"<ul><li>One</li><li>Two</li></ul>", "- One\n- Two"},
      {firstNineItems + "<li>j</li></ol>", tenWant},
      {"<ol><li>a</li><li>b</li><li>c</li></ol>", "1. a\n2. b\n3. c"},
      {"<ul><li>One<ul><li>A</li><li>B</li></ul></li><li>Two</li></ul>", "- One\n  - A\n  - B\n- Two"},
      {"<ol><li>One<ol><li>A</li></ol></li><li>Two</li></ol>", "1. One\n   1. A\n2. Two"},
      {"<ul><li>a<ol><li>b</li></ol></li></ul>", "- a\n  1. b"},
      {firstNineItems + "<li>j<ul><li>x</li></ul></li></ol>", tenWant + "\n    - x"},
      {"<ul><li>1<ul><li>2<ul><li>3</li></ul></li></ul></li></ul>", "- 1\n  - 2\n    - 3"},
      {"<ul><li><p>P1</p><p>P2</p></li></ul>", "- P1\n\n  P2"},
      {"<ul><li>a<br>b</li></ul>", "- a\n\n  b"},
      {"<ul><li><p>One</p><ul><li>A</li></ul></li></ul>", "- One\n\n  - A"},
      {"<ul><li>One\n<ul><li>A</li></ul></li></ul>", "- One\n  - A"},
      {"<ul><li>One<ul><li>A</li></ul>tail</li></ul>", "- One\n  - Atail"},
      {"<ul><li>One<ul></ul>tail</li></ul>", "- Onetail"},
      {"<ul><li>One<ul><li></li></ul>tail</li></ul>", "- Onetail"},
      {"<ol><li>a</li><ol></ol>b</ol>", "1. a\nb"},
      {"<ul><li><ul><li>x</li></ul></li><li>y</li></ul>", "- x\n- y"},
      {"<ul><li><ul><li>x</li></ul></li><li>a<br>b</li></ul>", "- x\n- a\n\nb"},
      {"<ol><li>a</li><li><ol><li>b</li></ol></li></ol>", "1. a\n   1. b"},
      {"<ol><li>a</li><p>x</p><li>b</li></ol>", "1. a\n\nx\n\n3. b"},
      {"<ol start=\"5\"><li>x</li></ol>", "1. x"},
      {"<div><li>x</li></div>", "1. x"},
      {"<ol><li></li><li>x</li></ol>", "2. x"},
      {"<ol><li> \n </li><li>x</li></ol>", "2. x"},
      {"<ul><li>- x</li></ul>", "- \\- x"},
      {"<ul><li>  a  b  </li></ul>", "- a b"},
      {"<p>before</p><ul><li>x</li></ul><p>after</p>", "before\n\n- x\n\nafter"},
      {"<ul><li>a</li></ul><ul><li>b</li></ul>", "- a\n\n- b"},
      {"<ul><li>a<blockquote><ul><li>b</li></ul></blockquote></li></ul>", "- a\n\n  > - b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

// In the last row c gets 5 spaces, 2 for "* " plus 3 for "1. ". The outer item's rule then takes "
// * b" for a list line because the bullet is "*", and leaves the rest alone; otherwise b and c
// would move three further.
TEST(ListRuleTest, BulletOptionChangesMarkersAndContinuationDetection) {
  const struct {
    const char* marker;
    const char* html;
    const char* want;
  } cases[] = {
      {"*", "<ul><li>One</li><li>Two</li></ul>", "* One\n* Two"},
      {"+", "<ul><li>a<ul><li>b</li></ul></li></ul>", "+ a\n  + b"},
      {"*", "<ol><li>a<ul><li>b<br>c</li></ul></li></ol>", "1. a\n   * b\n\n     c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html, bullet(c.marker)), c.want) << c.marker << " " << c.html;
  }
}

TEST(ListRuleTest, ItemRuleSkipsBlankContent) {
  NodeSet li = parseBody("<ul><li>x</li></ul>").select("li");
  EXPECT_EQ(ruleListItem(" \n\t", li, bullet("-")), std::nullopt);
}

// The count has six digits, so a line is "000001. x", 9 characters, plus a break; the last break
// is dropped, giving 10 * 100000 - 1.
TEST(ListRuleTest, LongListNumbersEveryItem) {
  constexpr int kItems = 100000;
  std::string html = "<ol>";
  html.reserve(kItems * 12);
  for (int i = 0; i < kItems; ++i) html += "<li>x</li>";
  html += "</ol>";
  const std::string md = ConvertHtml(html);
  EXPECT_EQ(md.substr(0, 16), "000001. x\n000002");
  EXPECT_EQ(md.substr(md.size() - 9), "100000. x");
  EXPECT_EQ(md.size(), static_cast<size_t>(kItems) * 10 - 1);
}

// Every li but the innermost is a wrapper with an empty prefix and width 0, so 10000 levels leave
// a single "- x".
TEST(ListRuleTest, DeepNestingConverts) {
  constexpr int kDepth = 10000;
  std::string wrappers;
  for (int i = 0; i < kDepth; ++i) wrappers += "<ul><li>";
  wrappers += "x";
  EXPECT_EQ(ConvertHtml(wrappers), "- x");

  // Items with text: each level is indented by two more spaces.
  constexpr int kTextDepth = 200;
  std::string html;
  std::string want;
  for (int i = 0; i < kTextDepth; ++i) {
    html += "<ul><li>t";
    // Level i lies inside i lists with two-byte markers, so its line starts after 2 * i spaces.
    want += std::string(2 * i, ' ') + "- t" + (i + 1 < kTextDepth ? "\n" : "");
  }
  EXPECT_EQ(ConvertHtml(html), want);
}

}  // namespace
}  // namespace quillform
