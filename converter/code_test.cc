/*
 * Checks the fence helpers directly and the two code rules mainly through ConvertHtml, so those
 * expectations show the text after the hooks and the final clean-up. Table rows pair an input with
 * its exact output and name the input on failure. The last test calls the rules themselves and so
 * sees what they return before any clean-up.
 */
#include "converter/code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/rules.h"
#include "converter/testing.h"

namespace quillform {
namespace {

// The 0 for an empty list is not a lower bound: {-2, -1} gives -1.
TEST(FenceTest, FindMaxTakesTheLargestElement) {
  const struct {
    std::vector<int> values;
    int want;
  } cases[] = {
      {{}, 0}, {{3}, 3}, {{1, 5, 2}, 5}, {{5, 1}, 5}, {{-2, -1}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findMax(c.values), c.want) << testing::PrintToString(c.values);
  }
}

// In "a``b`" the runs are 2 and 1, and the later, shorter one must not replace the longest.
TEST(FenceTest, OccurrencesCountTheLongestRunInCodePoints) {
  const struct {
    char32_t fence;
    const char* text;
    int want;
  } cases[] = {
      {U'`', "", 0},
      {U'`', "no ticks", 0},
      {U'`', "a``b`", 2},
      {U'`', "`a```", 3},           // run at the end of the text
      {U'`', "````", 4},            // the whole text
      {U'~', "~~a~~~~b~", 4},
      {U'`', "~~~~", 0},            // other characters never count
      {U'é', "éé x ééé", 3},        // a two-byte fence counts characters, not bytes
      {U'`', "é`é``é", 2},          // multi-byte neighbours end runs
  };
  for (const auto& c : cases) {
    // The cast turns the fence into a plain number, which std::hex then prints as a code point.
    EXPECT_EQ(calculateCodeFenceOccurrences(c.fence, c.text), c.want)
        << "fence U+" << std::hex << static_cast<int>(c.fence) << " in \"" << c.text << "\"";
  }
}

// The minimum hides short runs: 2 backticks still give 3, while 3 give 4 and 5 give 6. Runs of
// another character do not count, so 7 backticks leave a tilde fence at 3.
TEST(FenceTest, FenceIsAtLeastThreeAndLongerThanAnyRun) {
  const struct {
    char32_t fence;
    const char* text;
    const char* want;
  } cases[] = {
      {U'`', "", "```"},
      {U'`', "a``b", "```"},
      {U'`', "a```b", "````"},
      {U'`', "`````", "``````"},
      {U'~', "a~~~b", "~~~~"},
      {U'~', "```````", "~~~"},
      {U'é', "", "ééé"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalculateCodeFence(c.fence, c.text), c.want) << "\"" << c.text << "\"";
  }
}

// The code "`a" has a longest run of 1, so its delimiter is 2 backticks, and a space goes only to
// the end where the code itself has a backtick. Spaces outside the span depend on the neighbours:
// letters on both sides get one each, the comma gets none.
TEST(CodeRuleTest, SpansTakeTheHtmlAndADelimiterLongerThanItsBacktickRuns) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<code>x</code>", "`x`"},
      {"<code>a\n\n\nb</code>", "`a\nb`"},              // no blank line inside a span
      {"<code>a\nb</code>", "`a\nb`"},                  // single line feeds stay
      {"<code>a``b</code>", "```a``b```"},
      {"<code>`</code>", "`` ` ``"},
      {"<code>`a</code>", "`` `a``"},                   // space in front only
      {"<code>a`</code>", "``a` ``"},                   // space behind only
      {"<code></code>", "``"},                          // empty span is kept
      {"<code><span>w</span></code>", "`<span>w</span>`"},
      {"<code>a &lt; b &amp;&amp; c</code>", "`a < b && c`"},
      {"<code>*_x_*</code>", "`*_x_*`"},                // no Markdown escaping inside
      {"x<code>y</code>z", "x `y` z"},
      {"x <code>y</code>, z", "x `y`, z"},
      {"x<code></code>y", "x `` y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

// The class is copied without its first "language-", so "language-a language-b" leaves "a
// language-b". Text around the code element and a second code element are not written; a pre
// without one falls back to its own inner HTML.
TEST(CodeRuleTest, BlocksAreFencedWithTheInfoStringFromTheFirstCodeClass) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<pre><code class=\"language-go\">x := 1</code></pre>", "```go\nx := 1\n```"},
      {"<pre><code class=\"hl language-go\">x</code></pre>", "```hl go\nx\n```"},
      {"<pre><code class=\"language-a language-b\">x</code></pre>", "```a language-b\nx\n```"},
      {"<pre><code class=\"cpp\">x</code></pre>", "```cpp\nx\n```"},
      {"<pre><code>x</code></pre>", "```\nx\n```"},
      {"<pre><code>a `````b</code></pre>", "``````\na `````b\n``````"},
      {"<pre><code>one</code><code>two</code></pre>", "```\none\n```"},
      {"<pre>a<b>c</b> &amp; d</pre>", "```\na<b>c</b> & d\n```"},
      {"<pre>lead<span><code class=\"language-sh\">ls</code></span>tail</pre>", "```sh\nls\n```"},
      {"<pre><code>  indented\n\n\n  kept</code></pre>", "```\n  indented\n\n  kept\n```"},
      {"<pre><code>x\n</code></pre>", "```\nx\n\n```"},  // trailing line feed: blank line
      {"<pre><code>*not* _escaped_ # 1.</code></pre>", "```\n*not* _escaped_ # 1.\n```"},
      {"<p>a</p><pre><code>b</code></pre><p>c</p>", "a\n\n```\nb\n```\n\nc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

// The run that counts is that of the chosen character: 5 backticks leave a tilde fence at 3, 5
// tildes push it to 6.
TEST(CodeRuleTest, TheFenceOptionChoosesTheFenceCharacter) {
  const struct {
    const char* fence;
    const char* html;
    const char* want;
  } cases[] = {
      {"~~~", "<pre><code>a `````b</code></pre>", "~~~\na `````b\n~~~"},
      {"~~~", "<pre><code>~~~~~</code></pre>", "~~~~~~\n~~~~~\n~~~~~~"},
      {"```", "<pre><code>~~~~~</code></pre>", "```\n~~~~~\n```"},
  };
  for (const auto& c : cases) {
    Options options;
    options.Fence = c.fence;
    EXPECT_EQ(ConvertHtml(c.html, options), c.want) << c.fence << " " << c.html;
  }
}

// The before hooks mark the tree first and the rules serialize it afterwards, so the link number
// and the list prefix appear as attributes in the code.
TEST(CodeRuleTest, HtmlInsideCodeShowsTheAttributesOfTheBeforeHooks) {
  EXPECT_EQ(ConvertHtml("<pre><code><a href=\"/z\">z</a></code></pre>"),
            "```\n<a href=\"/z\" data-index=\"1\">z</a>\n```");
  EXPECT_EQ(ConvertHtml("<pre><code><ul><li>x</li></ul></code></pre>"),
            "```\n<ul><li data-converter-list-prefix=\"- \">x</li></ul>\n```");
}

// An empty pre still writes the line feed after the opening fence and the one after the text,
// hence the empty line between the fences. The blank lines outside remain because cleanUp does not
// run here.
TEST(CodeRuleTest, RulesIgnoreTheirContentAndNeverSkip) {
  NodeSet body = parseBody("<code>c</code><pre></pre>");
  Options options;
  options.Fence = "```";
  EXPECT_EQ(ruleCode("ignored", body.select("code"), options), "`c`");
  EXPECT_EQ(rulePre("ignored", body.select("pre"), options), "\n\n```\n\n```\n\n");
}

}  // namespace
}  // namespace quillform
