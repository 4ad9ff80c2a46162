/*
 * Tests links at three levels: numberLinks on a parsed body, whole conversions through
 * ConvertHtml, and direct calls to ruleLink. The whole conversions show what the steps give
 * together, such as numbering, spacing around a link and the footer after the text. The direct
 * calls pass content by hand and look at Markdown, footer, header and skip flag separately. In
 * those calls numberLinks does not run, so a data-index is there only if the test's own HTML
 * carries it.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter/rules.h"
#include "converter/testing.h"

namespace quillform {
namespace {

// Sets just the two style fields on a fresh Options and is used for whole conversions through
// ConvertHtml. Direct rule calls start from DefaultOptions instead, through the helper below.
Options withLinks(const char* style, const char* referenceStyle) {
  Options options;
  options.LinkStyle = style;
  options.LinkReferenceStyle = referenceStyle;
  return options;
}

// The default options with these link styles, for calling the rule directly.
Options completed(const char* style, const char* referenceStyle) {
  Options options = DefaultOptions();
  options.LinkStyle = style;
  options.LinkReferenceStyle = referenceStyle;
  return options;
}

// The anchor without href is passed over and takes no number, so the third link gets 2. An empty
// href, a "#" and a link inside pre are all counted, because the selector asks only for the
// attribute.
TEST(NumberLinksTest, NumbersEveryLinkWithAnHrefFromOne) {
  NodeSet body = parseBody(
      "<a href=\"/a\" data-index=\"9\">a</a><a name=\"anchor\">b</a>"
      "<p><a href=\"\">c</a></p><pre><a href=\"#\">d</a></pre>");
  numberLinks(body);
  const struct {
    int at;
    const char* want;
  } cases[] = {{0, "1"}, {1, "none"}, {2, "2"}, {3, "3"}};
  // Selects every "a", not just those with an href, so position 1 is the bare anchor and falls
  // back to "none".
  NodeSet links = body.select("a");
  for (const auto& c : cases) {
    EXPECT_EQ(links.at(c.at).attrOr("data-index", "none"), c.want) << "link " << c.at;
  }
  // The page's own value is overwritten in place, not duplicated.
  EXPECT_EQ(links.at(0).first()->attrs.size(), 2u);
}

// Spacing depends on the neighbours: "a" and "c" touching the link each gain a space, while a full
// stop after it stays attached. Blanks just inside the link are trimmed from its text, and a
// newline in a title becomes a space.
TEST(LinkRuleTest, InlineForm) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<a href=\"http://x.org/a\">text</a>", "[text](http://x.org/a)"},
      {"<a href=\"#sec\">to section</a>", "[to section](#sec)"},
      {"<a href=\" /p \">t</a>", "[t]( /p )"},           // href written untrimmed
      {"<a href=\"/a b(c)\">[x]</a>", "[[x]](/a b(c))"},  // nothing escaped or encoded
      {"<a href=\"u\" title=\"T\">t</a>", "[t](u \"T\")"},
      {"<a href=\"u\" title=\"\">t</a>", "[t](u \"\")"},
      {"<a href=\"u\" title=\"say &quot;hi&quot;&#10;now\">t</a>", "[t](u \"say \\\"hi\\\" now\")"},
      {"a<a href=\"u\">b</a>c", "a [b](u) c"},
      {"a <a href=\"u\">b</a>.", "a [b](u)."},
      {"<a href=\"u\"> <b>bold</b> </a>", "[**bold**](u)"},
      {"<a href=\"u\"><img src=\"i.png\" alt=\"i\"></a>", "[![i](i.png)](u)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

// The href is trimmed before the check, so blanks alone or blanks around "#" count as unusable.
// The content then passes through without brackets but keeps its own markup, as the bold case
// shows.
TEST(LinkRuleTest, WithoutAUsableHrefTheContentStays) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<a name=\"top\">Top</a>", "Top"},
      {"<a href=\"\">empty</a>", "empty"},
      {"<a href=\" \t \">blank</a>", "blank"},
      {"<a href=\"#\">hash</a>", "hash"},
      {"<a href=\"  #  \">spaced hash</a>", "spaced hash"},
      {"x <a href=\"#\"><b>y</b></a> z", "x **y** z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

// The fallback is picked by presence, not by content: an empty title hides the aria-label and the
// link vanishes. A title of two spaces is not empty, so it survives as the link text.
TEST(LinkRuleTest, BlankContentFallsBackToTitleThenAriaLabel) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<a href=\"u\" title=\"T\"></a>", "[T](u \"T\")"},
      {"<a href=\"u\" aria-label=\"L\"> </a>", "[L](u)"},
      {"<a href=\"u\" title=\"T\" aria-label=\"L\"></a>", "[T](u \"T\")"},
      {"<a href=\"u\" title=\"\" aria-label=\"L\"></a>", ""},  // the empty title wins
      {"<a href=\"u\"></a>", ""},
      {"x<a href=\"u\" title=\"  \"></a>y", "x [  ](u \"  \") y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

// The "#" link uses up number 3 without writing a definition, so the full form goes from [2] to
// [4]. An unknown reference style acts like "full", and a link style other than "inlined" selects
// the reference forms. With "inlined" the reference style has no effect.
TEST(LinkRuleTest, ReferenceFormsPutTheirDefinitionsInTheFooter) {
  const char* html =
      "<p>see <a href=\"/a\">one</a> and <a href=\"/b\" title=\"B\">two</a>, "
      "<a href=\"#\">no link</a> then <a href=\"/c\">one</a></p>";
  const struct {
    const char* style;
    const char* referenceStyle;
    const char* want;
  } cases[] = {
      {"referenced", "full",
       "see [one][1] and [two][2], no link then [one][4]\n\n[1]: /a\n[2]: /b \"B\"\n[4]: /c"},
      {"referenced", "collapsed",
       "see [one][] and [two][], no link then [one][]\n\n[one]: /a\n[two]: /b \"B\"\n[one]: /c"},
      {"referenced", "shortcut",
       "see [one] and [two], no link then [one]\n\n[one]: /a\n[two]: /b \"B\"\n[one]: /c"},
      {"referenced", "other", "see [one][1] and [two][2], no link then [one][4]\n\n[1]: /a\n[2]: /b \"B\"\n[4]: /c"},
      {"anything", "shortcut",
       "see [one] and [two], no link then [one]\n\n[one]: /a\n[two]: /b \"B\"\n[one]: /c"},
      {"inlined", "shortcut", "see [one](/a) and [two](/b \"B\"), no link then [one](/c)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(html, withLinks(c.style, c.referenceStyle)), c.want)
        << c.style << "/" << c.referenceStyle;
  }
}

// Numbering overwrites the 7 before the rule reads it, so text and footer agree on 1.
TEST(LinkRuleTest, ThePagesOwnDataIndexIsReplaced) {
  EXPECT_EQ(ConvertHtml("<a href=\"/y\" data-index=\"7\">y</a>", withLinks("referenced", "full")),
            "[y][1]\n\n[1]: /y");
}

// The noscript link comes first in the source, yet the visible one still gets number 1.
TEST(LinkRuleTest, LinksInsideNoscriptAreNotNumbered) {
  const char* html =
      "<body><p>x</p><noscript><a href=\"https://ads.example/\">ads</a></noscript>"
      "<p><a href=\"/a\">a</a></p>";
  EXPECT_EQ(ConvertHtml(html, withLinks("referenced", "full")), "x\n\n[a][1]\n\n[1]: /a");
}

// The code block shows the element as HTML, including the data-index set by the numbering. The
// definition still reaches the footer, although the link's own Markdown is not what the block
// shows.
TEST(LinkRuleTest, LinksInsideCodeStillAddTheirDefinitions) {
  EXPECT_EQ(ConvertHtml("<pre><code><a href=\"/z\">z</a></code></pre>", withLinks("referenced", "full")),
            "```\n<a href=\"/z\" data-index=\"1\">z</a>\n```\n\n[1]: /z");
}

TEST(LinkRuleTest, DirectCalls) {
  // Each link alone in its paragraph, so no spacing is added.
  NodeSet body = parseBody(
      "<p><a href=\"u\">plain</a></p><p><a href=\"v\" title=\"t\"></a></p>"
      "<p><a href=\"w\" data-index=\"3\">x</a></p>");
  const NodeSet plain = body.select("a").at(0);
  const NodeSet blank = body.select("a").at(1);
  const NodeSet numbered = body.select("a").at(2);

  // Multi-line text keeps its hard breaks inside the brackets.
  RuleOutput out = ruleLink("\n a\nb\n\n\nc \n", plain, completed("inlined", "full"));
  EXPECT_FALSE(out.skip);
  EXPECT_EQ(out.result.Markdown, "[a\\\nb\\\n\\\nc](u)");
  EXPECT_EQ(out.result.Footer, "");

  // Without data-index the full form has an empty number.
  out = ruleLink("plain", plain, completed("referenced", "full"));
  EXPECT_EQ(out.result.Markdown, "[plain][]");
  EXPECT_EQ(out.result.Footer, "[]: u");
  // The 3 comes straight from the HTML above, as no numbering replaces it here.
  out = ruleLink("x", numbered, completed("referenced", "full"));
  EXPECT_EQ(out.result.Markdown, "[x][3]");
  EXPECT_EQ(out.result.Footer, "[3]: w");
  EXPECT_EQ(out.result.Header, "");

  // Blank content with a title takes the title raw.
  out = ruleLink(" ", blank, completed("referenced", "shortcut"));
  EXPECT_EQ(out.result.Markdown, "[t]");
  EXPECT_EQ(out.result.Footer, "[t]: v \"t\"");

  // Blank content without fallback skips with empty results.
  NodeSet bare = parseBody("<a href=\"u\"></a>").select("a");
  out = ruleLink(" \n ", bare, completed("inlined", "full"));
  EXPECT_TRUE(out.skip);
  EXPECT_EQ(out.result.Markdown, "");
  EXPECT_EQ(out.result.Footer, "");

  // No usable href: the content exactly as received.
  NodeSet anchor = parseBody("<a>t</a>").select("a");
  // The rule returns before any trimming or escaping, so even the outer spaces survive, and no
  // definition is written.
  out = ruleLink(" raw *x* ", anchor, completed("referenced", "full"));
  EXPECT_FALSE(out.skip);
  EXPECT_EQ(out.result.Markdown, " raw *x* ");
  EXPECT_EQ(out.result.Footer, "");
}

TEST(LinkRuleTest, ResolvesTheUntrimmedHrefWithTheDomain) {
  NodeSet link = parseBody("<a href=\" rel \">r</a>").select("a");
  Options options = completed("inlined", "full");
  options.domain = "example.org";
  // Joins the domain and the URL with visible marks, so the expected text proves that both
  // arguments arrive and that the blanks around "rel" are still there. The rule writes the
  // returned string as it is.
  options.GetAbsoluteURL = [](const NodeSet&, const std::string& url, const std::string& domain) {
    return "<" + domain + "|" + url + ">";
  };
  EXPECT_EQ(ruleLink("r", link, options).result.Markdown, "[r](<example.org| rel >)");
}

}  // namespace
}  // namespace quillform
