/*
 * Checks how strong, emphasis and image elements come out as Markdown. The tables feed HTML to
 * ConvertHtml, so their results also pass through the text rule and the rules of surrounding
 * elements. Two tests instead call ruleStrong or ruleImage on a node selected from parseBody,
 * which lets them choose the content, the options and the URL callback by hand. No state is shared
 * between tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter/rules.h"
#include "converter/testing.h"

namespace quillform {
namespace {

// Content is trimmed first and spacing is then judged against the neighbours: "foo<b>bar</b>, baz"
// gains a space after "foo" but none before the comma. With a span between strong and b, the b
// writes "**x**" and the strong wraps that again, giving four asterisks on each side.
TEST(EmphasisRuleTest, DelimitsTrimmedTextAndSpacesItFromItsNeighbours) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"a<strong> b </strong>c", "a **b** c"},
      {"foo<b>bar</b>, baz", "foo **bar**, baz"},
      {"foo <b>bar</b> baz", "foo **bar** baz"},
      {"x<i>y</i>z", "x _y_ z"},
      {"<em>\n  two words \n</em>", "_two words_"},
      {"x<em></em>y", "xy"},                          // empty: no delimiters at all
      {"x<b> \t </b>y", "xy"},
      {"x<i>&nbsp;&nbsp;</i>y", "xy"},                // no-break spaces are white space
      {"<strong><b>x</b></strong>", "**x**"},         // nested: one pair of delimiters
      {"<b><strong>x</strong></b>", "**x**"},
      {"<strong><strong>x</strong></strong>", "**x**"},
      {"<i><em>x</em></i>", "_x_"},
      {"<strong><span><b>x</b></span></strong>", "****x****"},  // only the parent counts
      {"<strong><em>x</em></strong>", "**_x_**"},     // other family is delimited
      {"<em><b>x</b></em>", "_**x**_"},
      {"<p>Say <b>hi</b> <i>now</i>.</p>", "Say **hi** _now_."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

TEST(EmphasisRuleTest, DelimitersComeFromTheOptions) {
  const struct {
    const char* em;
    const char* strong;
    const char* want;
  } cases[] = {
      {"_", "**", "**a** _b_"},
      {"*", "__", "__a__ *b*"},
      {"~", "++", "++a++ ~b~"},  // invalid values are written as they stand
  };
  for (const auto& c : cases) {
    Options options;
    options.EmDelimiter = c.em;
    options.StrongDelimiter = c.strong;
    EXPECT_EQ(ConvertHtml("<b>a</b> <em>b</em>", options), c.want) << c.em << " " << c.strong;
  }
}

TEST(EmphasisRuleTest, ANestedElementReturnsItsContentExactlyAsReceived) {
  NodeSet body = parseBody("<strong><b>x</b></strong><span><b>y</b></span>");
  Options options;
  options.StrongDelimiter = "**";
  // This b sits directly in a strong, so delimit returns before it trims anything and the outer
  // spaces survive.
  EXPECT_EQ(ruleStrong("  raw *content* ", body.select("strong b"), options), "  raw *content* ");
  EXPECT_EQ(ruleStrong("  y ", body.select("span b"), options), "**y**");
  // Blank content returns before the delimiters are added, so no stray "****" is written.
  EXPECT_EQ(ruleStrong(" \n ", body.select("span b"), options), "");
}

// A missing src and a blank one both trim to nothing and drop the whole image, alt text included.
// In the alt text only line breaks change, each to a space; brackets, asterisks and outer spaces
// stay.
TEST(ImageRuleTest, WritesAltAndTrimmedSource) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<img src=\"a.png\" alt=\"A\">", "![A](a.png)"},
      {"<img src=\"  /b.png \">", "![](/b.png)"},
      {"<img alt=\"no source\">", ""},
      {"<img src=\" \t\" alt=\"blank source\">", ""},
      {"<img src=\"c.png\" alt=\"two&#10;lines\" title=\"ignored\">", "![two lines](c.png)"},
      {"<img src=\"d.png\" alt=\" [x] *y* \">", "![ [x] *y* ](d.png)"},
      {"<p>see<img src=\"e.png\">here</p>", "see![](e.png)here"},  // no spacing added
      {"<a href=\"/p\"><img src=\"i.png\" alt=\"i\"></a>", "[![i](i.png)](/p)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

TEST(ImageRuleTest, ResolvesTheTrimmedSourceWithTheDomain) {
  NodeSet img = parseBody("<img src=\" rel.png \" alt=\"r\">").select("img");
  Options options;
  options.domain = "example.org";
  std::string seenUrl;
  std::string seenDomain;
  options.GetAbsoluteURL = [&](const NodeSet& node, const std::string& url, const std::string& domain) {
    EXPECT_EQ(node.first(), img.first());
    seenUrl = url;
    seenDomain = domain;
    return "http://" + domain + "/" + url;
  };
  // The callback gets "rel.png" already trimmed, and its return value is written as the URL
  // unchanged.
  EXPECT_EQ(ruleImage("content is not read", img, options), "![r](http://example.org/rel.png)");
  EXPECT_EQ(seenUrl, "rel.png");
  EXPECT_EQ(seenDomain, "example.org");
}

}  // namespace
}  // namespace quillform
