#include "converter/utils.h"

#include <gtest/gtest.h>

#include <quillform/dom.h>

#include "converter/testing.h"

namespace quillform {
namespace {

// The first element matching `selector` below the body of `html`.
NodeSet pick(std::string_view html, std::string_view selector) {
  return parseBody(html).select(selector).at(0);
}

TEST(GetNameTest, NamesByKind) {
  NodeSet body = parseBody("<DIV>t<!--c--></DIV>");
  DomNode* div = body.select("div").first();
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(getName(nullptr), "");
  EXPECT_EQ(getName(div), "div");
  EXPECT_EQ(getName(div->firstChild), "#text");
  EXPECT_EQ(getName(div->lastChild), "#comment");
  EXPECT_EQ(getName(body.document()->root()), "#document");
}

TEST(CollectTextTest, SkipsCommentsAndKeepsWhiteSpace) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<div><span>a</span><!--x--><i>b</i></div>", "ab"},
      {"<div> a <b> b </b>\n</div>", " a  b \n"},
      {"<div></div>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CollectText(pick(c.html, "div").first()), c.want) << c.html;
}

// Next to a link, emphasis, strike-through or code element, a bold word
// is spaced as if that element's text had no outer spaces: a space before
// it, none after. Next to other inline elements their text decides.
TEST(NeighbourSpacingTest, TrimmedNeighbours) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<p><strike>u </strike><b>x</b><strike>z</strike></p>", "u  **x**z"},
      {"<p><del>u </del><b>x</b><s>z</s></p>", "u  **x**z"},
      {"<p><u>u </u><b>x</b><u>z</u></p>", "u **x** z"},
      {"<p><span>u </span><b>x</b><span>z</span></p>", "u **x** z"},
      {"<p><code>c </code><b>x</b><code>z</code></p>", "`c ` **x** `z`"},
      {"<p><a href=\"/h\">l </a><b>x</b><a href=\"/g\">z</a></p>", "[l](/h) **x** [z](/g)"},
      {"<p><strong>u </strong><em>x</em><i>z</i></p>", "**u** _x_ _z_"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
}

TEST(NameListsTest, Inline) {
  for (const char* n : {"span", "br", "textarea", "b", "img", "select"}) EXPECT_TRUE(IsInlineElement(n)) << n;
  for (const char* n : {"div", "p", "B", "li", ""}) EXPECT_FALSE(IsInlineElement(n)) << n;
}

// The sibling searches start at the node marked with id="start".
TEST(SiblingTextTest, PrevAndNext) {
  const struct {
    const char* html;
    bool prev;  // search backwards from the node before #start, else forwards from the one after
    const char* want;
    bool found;
  } cases[] = {
      {"<p>foo \n <span id=start></span></p>", true, "foo \n ", true},
      {"<p>foo<br> \n <span id=start></span></p>", true, "\n", true},
      {"<p>foo<strong> x </strong><!--c--> <span id=start></span></p>", true, "x", true},
      {"<p>  <i> </i><span id=start></span></p>", true, "", false},
      {"<p><span id=start></span></p>", true, "", false},
      {"<p><span id=start></span><code>x</code></p>", false, " ", true},
      {"<p><span id=start></span> x</p>", false, " x", true},
      {"<p><span id=start></span> <b></b><span> y </span></p>", false, " y ", true},
      {"<p><span id=start></span><br>z</p>", false, "\n", true},
  };
  for (const auto& c : cases) {
    NodeSet startSet = pick(c.html, "#start");  // keeps the document alive
    DomNode* start = startSet.first();
    ASSERT_NE(start, nullptr) << c.html;
    NodeText got = c.prev ? getPrevNodeText(start->prevSibling) : getNextNodeText(start->nextSibling);
    EXPECT_EQ(got.text, c.want) << c.html;
    EXPECT_EQ(got.found, c.found) << c.html;
  }
  EXPECT_FALSE(getPrevNodeText(nullptr).found);
  EXPECT_FALSE(getNextNodeText(nullptr).found);
}

TEST(AddSpaceIfNessesaryTest, LooksAtNeighbouringText) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<p>foo<b>x</b>, baz</p>", " **bar**"},
      {"<p>foo <b>x</b> baz</p>", "**bar**"},
      {"<p>foo<b>x</b>baz</p>", " **bar** "},
      {"<p><b>x</b></p>", "**bar**"},
      {"<p>foo<b>x</b><em>y</em></p>", " **bar**"},        // the em adds its own space
      {"<p><em>y</em><b>x</b>.</p>", " **bar**"},           // trimmed text ends in a letter
      {"<p><em> </em><b>x</b>$5</p>", "**bar** "},          // "$" is a symbol, not punctuation
      {"<p><b>x</b>+1</p>", "**bar** "},
      {"<p>a<br><b>x</b><br>b</p>", "**bar**"},
      {"<p>a\xc2\xa0<b>x</b>\xe3\x80\x80z</p>", "**bar**"},  // no-break and ideographic space
      {"<p>\xc2\xbf" "a<b>x</b>\xc2\xbf" "z</p>", " **bar**"},     // inverted question mark is punctuation
      {"<p><span>a <i>deep</i></span><b>x</b><span><i>y</i> z</span></p>", " **bar** "},
      {"<p><span>a </span><!--c--> <b>x</b> <!--c--><span> z</span></p>", "**bar**"},
  };
  for (const auto& c : cases) {
    NodeSet b = pick(c.html, "b");
    EXPECT_EQ(AddSpaceIfNessesary(b, "**bar**"), c.want) << c.html;
  }
  EXPECT_EQ(AddSpaceIfNessesary(NodeSet(), "x"), "x");
}

TEST(IndexWithTextTest, CountsElementSiblingsWithText) {
  NodeSet items = parseBody("<ul><li> </li><li>one</li><li>two</li>x<li><img></li><li>3</li></ul>").select("li");
  const int want[] = {0, 0, 1, 2, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(IndexWithText(items.at(i)), want[i]) << "li " << i;
  // Asked out of order, the memo gives the same counts.
  NodeSet again = parseBody("<ul><li>a</li><li> </li><li>b</li><li>c</li></ul>").select("li");
  EXPECT_EQ(IndexWithText(again.at(3)), 2);
  EXPECT_EQ(IndexWithText(again.at(1)), 1);
  EXPECT_EQ(IndexWithText(again.at(0)), 0);
}

TEST(TrimpLeadingSpacesTest, KeepsDeepIndentAndListItems) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"   text", "text"},
      {"  1. x", "1. x"},
      {"    code", "    code"},
      {"\tx", "\tx"},
      {" \t x", " \t x"},
      {"  - item", "  - item"},
      {"   -x", "   -x"},
      {" \t \t", " \t \t"},
      {"a\n  b\n\t\tc", "a\nb\n\t\tc"},
      {"\n\n  x\n", "\n\nx\n"},
      {"\xc2\xa0x", "\xc2\xa0x"},  // a multi-byte space is not a leading byte space
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimpLeadingSpaces(c.in), c.want) << c.in;
}

TEST(EscapeMultiLineTest, HardBreaks) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"a\nb", "a\\\nb"},
      {"a\n\nb", "a\\\n\\\nb"},
      {"a\n\n\nb", "a\\\n\\\nb"},
      {"a\n\n\n\nb", "a\\\n\\\nb"},
      {"\n a \n", "a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeMultiLine(c.in), c.want) << c.in;
}

TEST(GetHTMLTest, DecodesReferencesKeepsTags) {
  EXPECT_EQ(getHTML(pick("<code>a &lt; b &amp; c</code>", "code")), "a < b & c");
  EXPECT_EQ(getHTML(pick("<p>x <em>y</em></p>", "p")), "x <em>y</em>");
  EXPECT_EQ(getHTML(NodeSet()), "");
}

}  // namespace
}  // namespace quillform
