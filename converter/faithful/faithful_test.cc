#include <quillform/faithful.h>

#include <gtest/gtest.h>
#include <quillform/gfm.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/faithful/markup.h"
#include "converter/testing.h"
#include "dom/builder.h"

namespace quillform {
namespace {

// The children of the body of `html` converted with the CommonMark rules,
// the faithful rules and, with `gfm`, the GFM rules after them.
std::string convertFaithful(std::string_view html, bool gfm = false, Options options = {}) {
  std::unique_ptr<Converter> conv = NewConverter("", true, &options);
  conv->AddRules(faithfulRules());
  if (gfm) conv->AddRules(gfmRules());
  return conv->Convert(parseBody(html));
}

struct Case {
  const char* html;
  const char* want;
};

void expectAll(const std::vector<Case>& cases, bool gfm = false) {
  for (const Case& c : cases) EXPECT_EQ(convertFaithful(c.html, gfm), c.want) << "html: " << c.html;
}

TEST(FaithfulTest, CodeIsItsText) {
  expectAll({
      // markup inside code is decoration; the numbering attribute never leaks
      {"<pre><code><span class=\"kw\">let</span> v: Vec&lt;u8&gt; = <a href=\"x\">f</a>();</code></pre>",
       "```\nlet v: Vec<u8> = f();\n```"},
      {"<p>a <code><font color=\"#808080\">x{}</font></code> b</p>", "a `x{}` b"},
      // every code of a pre, br as a line break, the language kept
      {"<pre><code class=\"language-sh\">one</code>\n<code>two<br>three</code></pre>",
       "```sh\none\ntwo\nthree\n```"},
      // fences and spans longer than the runs inside
      {"<pre>```\nx\n```</pre>", "````\n```\nx\n```\n````"},
      {"<p><code>`tick`</code> <code>a``b</code> <code> x </code></p>", "`` `tick` `` ```a``b``` `x`"},
      // a block inside code starts a line of its own
      {"<pre><code>fn f() -&gt; T::Output<div class=\"where\">where T: Add</div></code></pre>",
       "```\nfn f() -> T::Output\nwhere T: Add\n```"},
      // inline code on one line
      {"<p><code>a\n  b<br>c</code></p>", "`a b c`"},
      {"<p>x<code></code>y</p>", "xy"},
  });
}

TEST(FaithfulTest, BlocksKeepTheirWordsApart) {
  expectAll({
      {"<dl><dt>term</dt><dd>definition</dd></dl>", "term\n\ndefinition"},
      {"<table><tr><td>alpha</td><td>beta</td></tr></table>", "alpha\n\nbeta"},
      {"<section>one</section><nav>two</nav><details><summary>three</summary>four</details>",
       "one\n\ntwo\n\nthree\n\nfour"},
      {"<p>shown</p><template>hidden</template>", "shown"},
  });
}

TEST(FaithfulTest, TextIsEscaped) {
  expectAll({
      {"<p>Vec&lt;T&gt; and fn sum&lt;S&gt;(self)</p>", "Vec\\<T> and fn sum\\<S>(self)"},
      {"<p>&amp;amp; &amp; &lt;b&gt;</p>", "\\&amp; & \\<b>"},
      {"<h1>Title</h1><p>~~~~~~~~</p>", "# Title\n\n\\~\\~\\~\\~\\~\\~\\~\\~"},
      {"<p>***</p><p>[text](x)</p><p>#</p><p>a #</p>", "\\*\\*\\*\n\n\\[text\\](x)\n\n\\#\n\na \\#"},
      {"<p>- a</p><p>+ b</p><p>1. c</p><p>2) d</p><p>1.5 e</p><p>&gt; f</p><p>==</p>",
       "\\- a\n\n\\+ b\n\n1\\. c\n\n2\\) d\n\n1.5 e\n\n\\> f\n\n\\=="},
      {"<p>a\\b _c_ *d* `e` x|y</p>", "a\\\\b \\_c\\_ \\*d\\* \\`e\\` x\\|y"},
      // a heading's code keeps its text
      {"<h2>The <code>\\#</code> sign</h2>", "## The `\\#` sign"},
  });
}

TEST(FaithfulTest, SpacingIsThePages) {
  expectAll({
      // a no-break space between inline elements stays
      {"<h1><span>SQRT_3</span>&nbsp;<button>Copy item path</button></h1>",
       "# SQRT\\_3\u00a0Copy item path"},
      // no space added inside words or before code
      {"<p>many <code>Vec</code>s, un<b>bold</b>ed</p>", "many `Vec`s, un**bold**ed"},
      {"<ul><li>via the <code>x</code></li></ul>", "- via the `x`"},
      // emphasis inside a word needs "*"; edge spaces move outside
      {"<p>un<i>it</i>ed, <em> spaced </em>end</p>", "un*it*ed, _spaced_ end"},
      // white space between inline elements is one space; at block edges none
      {"<p><span><strong>Note: </strong></span> C++ and <code>-e [A] </code> (all)</p>",
       "**Note:** C++ and `-e [A]` (all)"},
      {"<p>\n  <a href=\"u\">one</a>\n  <span>two</span>\n</p>", "[one](u) two"},
      // emphasis right after emphasis of its family takes the other character
      {"<p><i>end</i><i>start</i> <b>x</b><strong>y</strong><b>z</b></p>", "_end_*start* **x**__y__**z**"},
      // emphasis no delimiter could open where it stands is plain text
      {"<p>a<b>(x)</b>b</p>", "a(x)b"},
      {"<div><b>one<h2>two</h2></b></div>", "one\n\n## two"},
  });
}

TEST(FaithfulTest, NestedListAfterTextOnItsLine) {
  expectAll({
      {"<ul><li>Pattern matching\n  <ul><li>The <code>case</code> statement</li></ul></li></ul>",
       "- Pattern matching\n  - The `case` statement"},
  });
}

TEST(FaithfulTest, NoTextBecomesAnImage) {
  expectAll({
      {"<p>Hi!<a href=\"y\">there</a></p>", "Hi\\![there](y)"},
      {"<p>if (!<a href=\"group__init.html#ga\">glfwInit</a>())</p>", "if (\\![glfwInit](group__init.html#ga)())"},
      // through elements that write their content as it is, into code whose
      // first run is a link
      {"<p>Hi!<span><a href=\"y\">there</a></span> !<code><a href=\"u\">x</a></code></p>",
       "Hi\\![there](y) \\![`x`](u)"},
      // before an image, emphasis or text the "!" stays as it is
      {"<p>Wow!<img src=\"i.png\" alt=\"\"> a!<b>b</b> c! <a href=\"y\">d</a></p>", "Wow!![](i.png) a!**b** c! [d](y)"},
  });
}

TEST(FaithfulTest, LinksInCodeAreKept) {
  expectAll({
      {"<p><code><a href=\"mod/mod_lua.html\">mod_lua</a></code></p>", "[`mod_lua`](mod/mod_lua.html)"},
      {"<p><code>methodBlock(<a href=\"FrameworkMethod.html\">FrameworkMethod</a> method)</code></p>",
       "`methodBlock(`[`FrameworkMethod`](FrameworkMethod.html)` method)`"},
      // a space between two links stays; spaces at the ends move outside and
      // are written once
      {"<p><code><a href=\"a\">A</a> <a href=\"b\">B</a></code></p>", "[`A`](a) [`B`](b)"},
      {"<p>x <code> List&lt;<a href=\"S\">String</a>&gt; </code>y</p>", "x `List<`[`String`](S)`>` y"},
      {"<p><code>Map&lt; <a href=\"K\">K</a>, <a href=\"V\"> V</a>&gt;</code></p>", "`Map< `[`K`](K)`, `[`V`](V)`>`"},
      // an anchor without an address is no link
      {"<p><code>f(<a name=\"x\">y</a>)</code></p>", "`f(y)`"},
  });
  Options referenced;
  referenced.LinkStyle = "referenced";
  // links in code are written inline and define no reference
  EXPECT_EQ(convertFaithful("<p><code><a href=\"u\">x</a></code> <a href=\"v\">y</a></p>", false, referenced),
            "[`x`](u) [y][2]\n\n[2]: v");
}

TEST(FaithfulTest, HeadingInsideALink) {
  expectAll({
      {"<a href=\"#x\"><h2>Title</h2></a>", "## [Title](#x)"},
      {"<div><a href=\"news/1.html\">\n  <div class=\"title\"><h3>Release <em>2.0</em></h3></div>\n</a></div>",
       "### [Release _2.0_](news/1.html)"},
      // a link that holds more than the heading keeps it as strong text
      {"<a href=\"u\"><h2>T</h2><p>d</p></a>", "[**T**\\\nd](u)"},
  });
  Options setext;
  setext.HeadingStyle = "setext";
  EXPECT_EQ(convertFaithful("<a href=\"#x\"><h2>Title</h2></a>", false, setext), "[Title](#x)\n-----------");
}

TEST(FaithfulTest, NestedLists) {
  expectAll({
      {"<ul><li><a href=\"a\">A</a>\n <ul><li>B</li></ul></li></ul>", "- [A](a)\n  - B"},
      // an item that starts with a line break, as pretty-printed pages write
      {"<ul>\n<li>\n<a href=\"a\">A</a>\n<ul>\n<li>B</li>\n</ul>\n</li>\n<li>C</li>\n</ul>", "- [A](a)\n  - B\n- C"},
      {"<ol><li>\n  <a href=\"a\">A</a> <ul><li>B</li></ul></li></ol>", "1. [A](a)\n   - B"},
      // the line break ends the text right before the list, not the first
      // child; a br ends the line too
      {"<ul><li><b>x</b> text\n<ul><li>B</li></ul></li><li>y<br>\n<ul><li>C</li></ul></li></ul>",
       "- **x** text\n  - B\n- y\n  - C"},
      // nested lists sit under their item wherever they stand, and what
      // follows them stays in the item, code blocks too
      {"<ul><li><a href=\"a\">A</a>\n <ol><li>B</li></ol><p>after</p></li><li>C</li></ul>",
       "- [A](a)\n\n  1. B\n\n  after\n\n- C"},
      {"<ul><li><a href=\"a\">A</a>\n <div><ul><li>B</li></ul></div></li></ul>", "- [A](a)\n\n  - B"},
      {"<ol><li><p>P</p><ol><li>n<ul><li>deep</li></ul></li></ol><pre>code\nx</pre></li><li>two</li></ol>",
       "1. P\n\n   1. n\n      - deep\n\n   ```\n   code\n   x\n   ```\n\n2. two"},
  });
}

TEST(FaithfulTest, TablesThatLayOutBlocks) {
  expectAll(
      {
          // a member table with headings in its cells
          {"<table class=\"memberdecls\"><tr class=\"heading\"><td colspan=\"2\"><h2 class=\"groupheader\">"
           "Functions</h2></td></tr>\n<tr><td class=\"memItemLeft\">int</td><td class=\"memItemRight\">"
           "<a href=\"#a1\">glfwInit</a> (void)</td></tr></table>",
           "## Functions\n\nint\n\n[glfwInit](#a1) (void)"},
          // every row one cell
          {"<table><tbody><tr><td><p>one <b>1</b></p></td></tr><tr><td>two</td></tr></tbody></table>",
           "one **1**\n\ntwo"},
          // code blocks and lists in cells
          {"<table><tr><td>x</td><td><pre>code</pre></td></tr><tr><td>y</td><td><ul><li>i</li></ul></td></tr></table>",
           "x\n\n```\ncode\n```\n\ny\n\n- i"},
          // data stays a pipe table, a one-column table with a header too
          {"<table><tr><th>H</th></tr><tr><td>a</td></tr></table>", "| H |\n| --- |\n| a |"},
          {"<table><tr><td>a</td><td>b <code>c</code></td></tr></table>", "| a | b `c` |\n| --- | --- |"},
      },
      true);
  // without the GFM rules every cell is a block already
  EXPECT_EQ(convertFaithful("<table><tr><td><h2>M</h2></td><td>d</td></tr></table>"), "## M\n\nd");
}

TEST(FaithfulTest, AddressesAreWhole) {
  expectAll({
      {"<p><a href=\"my file.html\">one</a></p>", "[one](my%20file.html)"},
      {"<p><a href=\"f(x).html\" title='say \"hi\"'>f</a></p>", "[f](f\\(x\\).html \"say \\\"hi\\\"\")"},
      {"<p><img src=\"a b.png\" alt=\"[x]\"></p>", "![\\[x\\]](a%20b.png)"},
      {"<p><a href=\"\">none</a> <a href=\"#\">top</a></p>", "none top"},
      // a link drawn as an icon has no text to show, not even its title
      {"<p>a <a href=\"u\" title=\"Next\"><i class=\"icon\"></i></a> b</p>", "a [](u \"Next\")b"},
      // a link cannot hold a paragraph break
      {"<div><a href=\"u\"><div>x</div><div>y</div></a></div>", "[x\\\ny](u)"},
  });
  Options referenced;
  referenced.LinkStyle = "referenced";
  EXPECT_EQ(convertFaithful("<p><a href=\"a b\">one</a></p>", false, referenced), "[one][1]\n\n[1]: a%20b");
}

TEST(FaithfulTest, LineBreaks) {
  expectAll({
      {"<p>line one<br>line two<br><br>after</p>", "line one\\\nline two\n\nafter"},
      // at the edge of a block or next to another block: a plain break
      {"<p><br>a<br></p>", "a"},
      {"<div>a<br><div>b</div></div>", "a\n\nb"},
      {"<p><b>bold</b><br><a href=\"u\">link</a></p>", "**bold**\\\n[link](u)"},
      {"<h3>one<br>two</h3>", "### one two"},
  });
}

TEST(FaithfulTest, WithTheGfmRules) {
  expectAll(
      {
          {"<table><tr><th>a</th><th>b</th></tr><tr><td>x<br>y</td><td>~</td></tr></table>",
           "| a | b |\n| --- | --- |\n| x<br>y | \\~ |"},
          {"<p><del>gone</del> kept</p>", "~~gone~~ kept"},
      },
      true);
}

// Small pages in the shapes of real documentation: an API item header with
// its copy button, a help pane, a definition list and an option table.
TEST(FaithfulTest, DocumentationShapes) {
  expectAll({
      {"<div class=\"main-heading\"><h1>Constant <span class=\"constant\">E</span>&nbsp;"
       "<button id=\"copy-path\" title=\"Copy item path to clipboard\">Copy item path</button></h1>"
       "<span class=\"out-of-band\"><a class=\"src\" href=\"../src/f64.rs.html#12\">Source</a></span></div>"
       "<pre class=\"rust item-decl\"><code>pub const E: <a class=\"primitive\" href=\"x.html\">f64</a>"
       " = 2.71828182845904523536028747135266250_f64;</code></pre>",
       "# Constant E\u00a0Copy item path\n\n[Source](../src/f64.rs.html#12)\n\n```\n"
       "pub const E: f64 = 2.71828182845904523536028747135266250_f64;\n```"},
      {"<div id=\"help\"><h2>Keyboard shortcuts</h2><p>Press <kbd>&larr;</kbd> or <kbd>&rarr;</kbd> "
       "to move</p><p>Press <kbd>?</kbd> to show this help</p></div>",
       "## Keyboard shortcuts\n\nPress \u2190 or \u2192 to move\n\nPress ? to show this help"},
      {"<dl><dt><code>--dry-run</code></dt><dd><p>Default: false</p><p>Type: Boolean</p></dd></dl>",
       "`--dry-run`\n\nDefault: false\n\nType: Boolean"},
      {"<table class=\"params\"><tr><td class=\"name\"><p>node</p></td><td><p>a <em>node</em> "
       "pointer</p></td></tr></table>",
       "node\n\na _node_ pointer"},
  });
}

// A body holding a chain of `depth` elements named after `tags` in turn,
// with " x" in every hundredth, built straight into a document (the HTML
// parser's tree builder is slow on deep chains).
NodeSet chain(const std::vector<std::string>& tags, size_t depth) {
  auto doc = std::make_shared<dom::Document>();
  DomNode* body = dom::DocumentBuilder(*doc).newNode(dom::NodeKind::Element, "body");
  dom::DocumentBuilder::appendChild(doc->root(), body);
  DomNode* at = body;
  for (size_t i = 0; i < depth; ++i) {
    DomNode* next = dom::DocumentBuilder(*doc).newNode(dom::NodeKind::Element, tags[i % tags.size()]);
    dom::DocumentBuilder::appendChild(at, next);
    if (i % 100 == 0) dom::DocumentBuilder::appendChild(next, dom::DocumentBuilder(*doc).newNode(dom::NodeKind::Text, " x"));
    at = next;
  }
  return NodeSet(doc, body);
}

std::string convertSet(const NodeSet& set) {
  Options options;
  std::unique_ptr<Converter> conv = NewConverter("", true, &options);
  conv->AddRules(faithfulRules());
  return conv->Convert(set);
}

TEST(FaithfulTest, DeepAndWidePagesConvert) {
  // every rule that looks at neighbours or ancestors, nested deeper than a
  // call stack would survive (each emphasis level writes its delimiters, so
  // the Markdown grows with the depth)
  const std::string md = convertSet(chain({"b", "i", "span", "a", "code", "em", "br", "strong"}, 20000));
  EXPECT_EQ(std::count(md.begin(), md.end(), 'x'), 200);
  EXPECT_EQ(convertSet(chain({"pre", "code", "div", "span"}, 100000)).substr(0, 6), "```\n x");
  // blank items deep in a list write nothing, converted once each
  // (fuzz/regressions/convert_options_fuzz-faithful-blank-nested-items.bin)
  const std::string list = convertSet(chain({"ul", "li"}, 400));
  EXPECT_EQ(std::count(list.begin(), list.end(), 'x'), 4);

  std::string wide = "<p>a";
  for (int i = 0; i < 100000; ++i) wide += "<span></span> ";
  wide += "<b>b</b><br>c</p>";
  EXPECT_EQ(convertFaithful(wide), "a **b**\\\nc");
}

TEST(FaithfulMarkupTest, EscapeTextTouchesOnlyMarkup) {
  const Case cases[] = {
      {"plain words, 3.5 and C# too", "plain words, 3.5 and C# too"},
      {"# a", "\\# a"},
      {"  - a", "  \\- a"},
      {"12345678901. a", "12345678901. a"},  // ten digits and more start no list
      {"&copy; &#169; & a", "\\&copy; \\&#169; & a"},
      {"a <b> c", "a \\<b> c"},
  };
  for (const Case& c : cases) EXPECT_EQ(faithful::escapeText(c.html), c.want) << c.html;
}

TEST(FaithfulMarkupTest, LinkDestination) {
  const Case cases[] = {
      {"", "<>"},
      {"http://h/a b", "http://h/a%20b"},
      {"a<b>\tc", "a%3Cb%3E%09c"},
      {"f(x)\\y", "f\\(x\\)\\\\y"},
      {"\xE4\xB8\xAD.html", "\xE4\xB8\xAD.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(faithful::linkDestination(c.html), c.want) << c.html;
}

}  // namespace
}  // namespace quillform
