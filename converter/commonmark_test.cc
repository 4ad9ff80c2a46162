// Whole documents through Convert with the CommonMark rule set.
#include <gtest/gtest.h>

#include <string>

#include "converter/testing.h"

namespace quillform {
namespace {

// One input for both forum post tests, so their expectations differ by the options alone. The line
// feeds and indentation between the elements are part of it: they must not show up as extra blank
// lines or as stray spaces in the list items.
constexpr const char* kForumPost = R"(
<p>Hello <b>everyone</b>, here is my <i>first</i> build log.</p>
<p>Parts list (see <a href="https://shop.example/kit" title="Kit page">the kit</a>):</p>
<ul>
  <li><strong>Frame</strong> v2</li>
  <li>Motors
    <ol>
      <li>Front left</li>
      <li>Front right</li>
    </ol>
  </li>
  <li>Battery</li>
</ul>
<blockquote><p>Measure twice, cut once.</p></blockquote>
<p><a href="/attachments/1.jpg"><img src="/attachments/1_thumb.jpg" alt="Frame photo"></a></p>
<p>Config uses <code>set `mode` fast</code>:</p>
<pre><code class="language-ini">[motors]
count = 4 ``` not a fence</code></pre>
<p>Thanks!</p>
)";

// The two delimiters are derived from the content. The span holds single backticks, so its longest
// run is 1 and the delimiter is 2 long. The block holds a run of 3, so the default fence of 3
// grows to 4 and the inner run cannot close it.
TEST(CommonmarkTest, ForumPostWithDefaultOptions) {
  EXPECT_EQ(ConvertHtml(kForumPost),
            "Hello **everyone**, here is my _first_ build log.\n"
            "\n"
            "Parts list (see [the kit](https://shop.example/kit \"Kit page\")):\n"
            "\n"
            "- **Frame** v2\n"
            "- Motors\n"
            "  1. Front left\n"
            "  2. Front right\n"
            "- Battery\n"
            "\n"
            "> Measure twice, cut once.\n"
            "\n"
            "[![Frame photo](/attachments/1_thumb.jpg)](/attachments/1.jpg)\n"
            "\n"
            "Config uses ``set `mode` fast``:\n"
            "\n"
            "````ini\n"
            "[motors]\n"
            "count = 4 ``` not a fence\n"
            "````\n"
            "\n"
            "Thanks!");
}

// Fence affects blocks only: the span keeps its backtick delimiter, and the block gets 3 tildes
// because its text has none. The links are numbered 1 and 2 in document order and their
// definitions follow the whole text, one per line. The image inside the second link stays inline,
// since the link style applies to links and not to images.
TEST(CommonmarkTest, ForumPostWithMarkerDelimitersFenceAndReferencedLinks) {
  Options options;
  options.BulletListMarker = "*";
  options.Fence = "~~~";
  options.EmDelimiter = "*";
  options.StrongDelimiter = "__";
  options.LinkStyle = "referenced";
  options.LinkReferenceStyle = "full";
  EXPECT_EQ(ConvertHtml(kForumPost, options),
            "Hello __everyone__, here is my *first* build log.\n"
            "\n"
            "Parts list (see [the kit][1]):\n"
            "\n"
            "* __Frame__ v2\n"
            "* Motors\n"
            "  1. Front left\n"
            "  2. Front right\n"
            "* Battery\n"
            "\n"
            "> Measure twice, cut once.\n"
            "\n"
            "[![Frame photo](/attachments/1_thumb.jpg)][2]\n"
            "\n"
            "Config uses ``set `mode` fast``:\n"
            "\n"
            "~~~ini\n"
            "[motors]\n"
            "count = 4 ``` not a fence\n"
            "~~~\n"
            "\n"
            "Thanks!\n"
            "\n"
            "[1]: https://shop.example/kit \"Kit page\"\n"
            "[2]: /attachments/1.jpg");
}

// A nested list is indented by the width of its parent's marker: 2 columns under "- ", 3 under "1.
// " and 4 under "10. ". Ten items make the numbers two digits wide, so the first nine are padded
// with a zero, while the list nested in the tenth counts its own single item and writes a plain
// "1.". Further paragraphs of an item take the same indentation as its lists.
TEST(CommonmarkTest, NestedLists) {
  const struct {
    const char* name;
    const char* html;
    const char* want;
  } cases[] = {
      {"ul in ul, three levels, text after a nested list",
       "<ul><li>One<ul><li>A<ul><li>deep</li></ul></li><li>B</li></ul>after</li><li>Two</li></ul>",
       "- One\n  - A\n    - deep\n  - Bafter\n- Two"},
      {"ol in ol with three-space indentation",
       "<ol><li>First<ol><li>inner one</li><li>inner two</li></ol></li><li>Second</li></ol>",
       "1. First\n   1. inner one\n   2. inner two\n2. Second"},
      {"ten items padded, nested ol in the tenth",
       "<ol><li>a</li><li>b</li><li>c</li><li>d</li><li>e</li><li>f</li><li>g</li><li>h</li>"
       "<li>i</li><li>j<ol><li>k</li></ol></li></ol>",
       "01. a\n02. b\n03. c\n04. d\n05. e\n06. f\n07. g\n08. h\n09. i\n10. j\n    1. k"},
      // A wrapper first item has an empty marker, so its list adds no width
      // to the lists nested in it.
      {"wrapper items first and last",
       "<ul><li><ul><li>x</li></ul></li><li>y</li><li><ol><li>z</li></ol></li></ul>",
       "- x\n- y\n1. z"},
      {"wrapper item after a text item",
       "<ol><li>a</li><li><ol><li>b</li><li>c</li></ol></li></ol>", "1. a\n   1. b\n   2. c"},
      {"paragraphs and a list inside an item",
       "<ol><li><p>Intro</p><p>More</p><ul><li>point</li></ul></li><li>Next</li></ol>",
       "1. Intro\n\n   More\n\n   - point\n2. Next"},
      {"list between paragraphs",
       "<p>Before</p><ul><li><em>one</em></li><li><a href=\"/2\">two</a></li></ul><p>After</p>",
       "Before\n\n- _one_\n- [two](/2)\n\nAfter"},
  };
  // The case name identifies a failure here, because the inputs are long and look alike.
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.name;
  }
}

// The numbers come from the link's position in the document, not from the definitions written. The
// link to "#" is the third one and writes just its text, so the full style goes from [2] to [4]
// without a [3]. The collapsed and shortcut styles need no number: the link's own Markdown is the
// label, even when it is an image.
TEST(CommonmarkTest, LinksInEveryForm) {
  // The title contains quotes as entities; they arrive decoded and must be escaped again, because
  // the title is itself written between quotes.
  const char* html =
      "<p>Read <a href=\"/guide\" title=\"The &quot;guide&quot;\">the guide</a> first.</p>"
      "<ul><li><a href=\"/faq\">FAQ</a></li><li><a href=\"#\">top</a></li></ul>"
      "<p><a href=\"/big.png\"><img src=\"/small.png\" alt=\"shot\"></a></p>";
  const struct {
    const char* style;
    const char* referenceStyle;
    const char* want;
  } cases[] = {
      {"inlined", "full",
       "Read [the guide](/guide \"The \\\"guide\\\"\") first.\n\n- [FAQ](/faq)\n- top\n\n"
       "[![shot](/small.png)](/big.png)"},
      {"referenced", "full",
       "Read [the guide][1] first.\n\n- [FAQ][2]\n- top\n\n[![shot](/small.png)][4]\n\n"
       "[1]: /guide \"The \\\"guide\\\"\"\n[2]: /faq\n[4]: /big.png"},
      {"referenced", "collapsed",
       "Read [the guide][] first.\n\n- [FAQ][]\n- top\n\n[![shot](/small.png)][]\n\n"
       "[the guide]: /guide \"The \\\"guide\\\"\"\n[FAQ]: /faq\n[![shot](/small.png)]: /big.png"},
      {"referenced", "shortcut",
       "Read [the guide] first.\n\n- [FAQ]\n- top\n\n[![shot](/small.png)]\n\n"
       "[the guide]: /guide \"The \\\"guide\\\"\"\n[FAQ]: /faq\n[![shot](/small.png)]: /big.png"},
  };
  for (const auto& c : cases) {
    // A new record for each case keeps the values filled in by one conversion out of the next.
    Options options;
    options.LinkStyle = c.style;
    options.LinkReferenceStyle = c.referenceStyle;
    EXPECT_EQ(ConvertHtml(html, options), c.want) << c.style << "/" << c.referenceStyle;
  }
}

// The code "``" has a longest run of 2, so the delimiter is 3, and as it both starts and ends with
// a backtick it gets a space on each side. The run in "a```b" lies inside, so 4 backticks suffice
// without spaces. Blocks follow the same count, 3 giving 4 and 5 giving 6. Entities are decoded in
// code, but tags such as b stay as HTML.
TEST(CommonmarkTest, CodeWithBacktickRuns) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<p>Use <code>``</code> or <code>a```b</code>.</p>", "Use ``` `` ``` or ````a```b````."},
      {"<pre><code class=\"language-md\">```go\nx\n```</code></pre>", "````md\n```go\nx\n```\n````"},
      {"<pre><code>`````</code></pre><p>after</p>", "``````\n`````\n``````\n\nafter"},
      {"<pre><code>if (a &lt; b &amp;&amp; c) { <b>x</b>; }</code></pre>",
       "```\nif (a < b && c) { <b>x</b>; }\n```"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
  }
}

}  // namespace
}  // namespace quillform
