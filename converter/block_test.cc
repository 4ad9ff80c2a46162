/*
 * Checks the text and block rules mostly by calling them directly, with the children's Markdown
 * supplied by the test instead of converted from the HTML. The HTML then matters only for where
 * the node sits: its name, parents and siblings. Such a result is what the rule itself returns,
 * with its surrounding newlines still in place. Horizontal rules and line breaks go through
 * ConvertHtml instead, which shows how their newlines merge with the neighbouring blocks. A
 * nullopt means that the rule declined the node, which is different from an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter/rules.h"
#include "converter/testing.h"

namespace quillform {
namespace {

// The default options with one field changed.
Options with(std::string Options::*field, const char* value) {
  Options o = DefaultOptions();
  o.*field = value;
  return o;
}

// The rule's result for the first element matching `selector`, with
// `content` as the children's Markdown.
std::optional<std::string> apply(const simpleRuleFunc& rule, std::string_view html, std::string_view selector,
                                 std::string_view content, const Options& options = DefaultOptions()) {
  // at(0) keeps the first match only. A selector that finds nothing is reported below with its
  // HTML, as the rules read the first node of the set.
  NodeSet node = parseBody(html).select(selector).at(0);
  EXPECT_FALSE(node.empty()) << html;
  return rule(content, node, options);
}

// The text rule on the first text child of the element matching `selector`.
std::string textOf(std::string_view html, std::string_view selector) {
  NodeSet parent = parseBody(html).select(selector).at(0);
  // Text nodes have no tag to select by, so they are picked from the parent's children by kind.
  NodeSet text = parent.contents().keepWhere([](int, const NodeSet& s) { return s.first()->kind == dom::NodeKind::Text; });
  EXPECT_FALSE(text.empty()) << html;
  // The content argument is a marker: if "ignored" ever turned up in a result, the rule would have
  // used it instead of the node's own text.
  std::optional<std::string> got = ruleText("ignored", text.at(0), DefaultOptions());
  EXPECT_TRUE(got.has_value()) << html;
  // The placeholder keeps a declined node apart from an empty result, which is a valid answer for
  // blank text.
  return got.value_or("<skip>");
}

TEST(RuleTextTest, CollapsesEscapesAndTrimsInLists) {
  // The list rows come in pairs: " one " as the first text of an item is trimmed, but " two "
  // after a bold word is not. An image has no text, so " caption" behind it still counts as first.
  // Newlines are neither collapsed nor trimmed.
  const struct {
    const char* html;
    const char* selector;
    const char* want;
  } cases[] = {
      {"<p>a\t\tb</p>", "p", "a b"},
      {"<p>a    b</p>", "p", "a b"},
      {"<p>a \t b</p>", "p", "a b"},
      {"<p>a\n\nb</p>", "p", "a\n\nb"},
      {"<p> \n\t\xc2\xa0 </p>", "p", ""},
      {"<p>1. item</p>", "p", "1\\. item"},
      {"<p>a_b</p>", "p", "a\\_b"},
      {"<p> a </p>", "p", " a "},
      {"<ul><li> one </li></ul>", "li", "one"},
      {"<ul><li><b>x</b> two </li></ul>", "li", " two "},
      {"<ul><li><img src=a> caption</li></ul>", "li", "caption"},
      {"<ul><li>\n x </li></ul>", "li", "\n x"},
      {"<ol> x </ol>", "ol", "x"},
      {"<ul><li><span> x </span></li></ul>", "span", " x "},  // only the parent is tested
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(c.html, c.selector), c.want) << c.html;
}

TEST(RuleParagraphTest, InlineParentsGetSingleNewlines) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<ul><li><p>x</p></li></ul>", "\n  c\n"},
      {"<span><p>x</p></span>", "\n  c\n"},
      {"<a href=x><div>x</div></a>", "\n  c\n"},
      {"<p>x</p>", "\n\nc\n\n"},
      {"<div><p>x</p></div>", "\n\nc\n\n"},
      {"<blockquote><p>x</p></blockquote>", "\n\nc\n\n"},
      {"<table><tr><td><p>x</p></td></tr></table>", "\n\nc\n\n"},
  };
  for (const auto& c : cases) {
    // Only the row with a div inside a link contains "<div>x"; there the rule is applied to the
    // div, as the HTML has no p.
    std::string_view sel = std::string_view(c.html).find("<div>x") != std::string_view::npos ? "div" : "p";
    // The two leading spaces in the content show which branch ran: they survive next to single
    // newlines and are gone next to blank lines.
    EXPECT_EQ(apply(ruleParagraph, c.html, sel, "  c"), c.want) << c.html;
  }
  // Empty content is not declined: both pairs of newlines are still returned.
  EXPECT_EQ(apply(ruleParagraph, "<p></p>", "p", ""), "\n\n\n\n");
}

TEST(RuleHeadingTest, AtxSetextAndInsideLinks) {
  const Options setext = with(&Options::HeadingStyle, "setext");
  const Options underscores = with(&Options::StrongDelimiter, "__");
  // The underline is as long as the text in bytes: "Über" has four letters but five bytes in UTF-8
  // and gets five "=". In the link rows a space is put before the strong text only where "go"
  // precedes it.
  const struct {
    const char* html;
    const char* selector;
    const char* content;
    Options options;
    std::optional<std::string> want;
  } cases[] = {
      {"<h2>x</h2>", "h2", "Title", DefaultOptions(), "\n\n## Title\n\n"},
      {"<h6>x</h6>", "h6", "Title", DefaultOptions(), "\n\n###### Title\n\n"},
      {"<h1>x</h1>", "h1", "Title", setext, "\n\nTitle\n=====\n\n"},
      {"<h2>x</h2>", "h2", "Title", setext, "\n\nTitle\n-----\n\n"},
      {"<h3>x</h3>", "h3", "Title", setext, "\n\n### Title\n\n"},
      {"<h1>x</h1>", "h1", "\xc3\x9c" "ber", setext, "\n\n\xc3\x9c" "ber\n=====\n\n"},
      {"<h1>x</h1>", "h1", "C# and F#", DefaultOptions(), "\n\n# C\\# and F\\#\n\n"},
      {"<h1>x</h1>", "h1", "\\# x", DefaultOptions(), "\n\n# \\\\# x\n\n"},
      {"<h1>x</h1>", "h1", "a\n\nb", DefaultOptions(), "\n\n# a  b\n\n"},
      {"<h1>x</h1>", "h1", " a\r\n ", DefaultOptions(), "\n\n# a\n\n"},
      {"<h3></h3>", "h3", "", DefaultOptions(), std::nullopt},
      {"<h3> </h3>", "h3", " \n ", DefaultOptions(), std::nullopt},
      {"<a href=u>go<h2>x</h2></a>", "h2", "Title", DefaultOptions(), " **Title**"},
      {"<a href=u><span><h2>x</h2></span></a>", "h2", "Title", underscores, "__Title__"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply(ruleHeading, c.html, c.selector, c.content, c.options), c.want) << c.html << " " << c.content;
}

TEST(RuleHeadingTest, SkipsNamesWithoutLevel) {
  // The name starts with "h" but has no number after it, so the rule has to decline it.
  EXPECT_EQ(apply(ruleHeading, "<header>x</header>", "header", "x"), std::nullopt);
}

TEST(SmallBlockRulesTest, RulesAndBreaksInDocuments) {
  // Adjacent newlines from two rules merge into one blank line, so two breaks give the same result
  // as one. Inside a list item the rule is indented by two spaces to stay part of the item.
  const struct {
    const char* html;
    Options options;
    const char* want;
  } cases[] = {
      {"<p>a</p><hr><p>b</p>", DefaultOptions(), "a\n\n* * *\n\nb"},
      {"a<hr>b", with(&Options::HorizontalRule, "---"), "a\n\n---\n\nb"},
      {"<ul><li>a<hr>b</li></ul>", DefaultOptions(), "- a\n\n  * * *\n\n  b"},
      {"<p>a<br>b</p>", DefaultOptions(), "a\n\nb"},
      {"a<br><br>b", DefaultOptions(), "a\n\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertHtml(c.html, c.options), c.want) << c.html;
}

TEST(SmallBlockRulesTest, NoscriptIsLeftToTheOtherRules) {
  EXPECT_EQ(apply(ruleNoscript, "<p>a</p><noscript>x</noscript>", "noscript", "x"), std::nullopt);
}

TEST(RuleBlockquoteTest, QuotesEveryLine) {
  // Outer blank space is dropped before quoting, and four newlines between A and B shrink to a
  // single quoted empty line. Content without text is declined, so no lone ">" is written.
  const struct {
    const char* content;
    std::optional<std::string> want;
  } cases[] = {
      {"\n\nA\n\n\n\nB\n\n", "\n\n> A\n> \n> B\n\n"},
      {"\n\n> x\n\n", "\n\n> > x\n\n"},
      {"a\nb", "\n\n> a\n> b\n\n"},
      {" \n\t", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply(ruleBlockquote, "<blockquote></blockquote>", "blockquote", c.content), c.want) << c.content;
}

}  // namespace
}  // namespace quillform
