/*
 * Parses small HTML snippets and compares what innerHtml and renderHtml write with exact expected
 * strings. A table covers escaping, void elements, raw text, kept newlines and namespaced
 * attributes through the body of the parsed page; later tests cover single nodes, whole documents
 * and changed attributes. The last test builds its tree by hand with DocumentBuilder to get an
 * error node into it.
 */
#include <gtest/gtest.h>

#include <string>

#include <quillform/dom.h>

#include "dom/builder.h"

namespace quillform::dom {
namespace {

// The ASSERT macros need a function returning void, so EXPECT_TRUE is used; after a parse error
// the test runs on with the value in the result.
NodeSet parseOrDie(std::string_view html) {
  Result<NodeSet> r = parseHtml(html);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value;
}

TEST(SerializeTest, InnerHtmlOfBody) {
  // The script, style and noscript cases begin with x because the parser puts those elements in
  // the head until body content has started, and they would then be absent from the inner HTML of
  // the body.
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<p>a<br>b</p>", "<p>a<br/>b</p>"},
      {"<img src=a.png alt=x>", "<img src=\"a.png\" alt=\"x\"/>"},
      {"<hr><input type=text><wbr>", "<hr/><input type=\"text\"/><wbr/>"},
      {"<p title='a&amp;b \"q\" <x> &nbsp;'>", "<p title=\"a&amp;b &quot;q&quot; <x> &nbsp;\"></p>"},
      {"<p>a &amp; b &lt;c&gt; \"q\" 'r'&nbsp;</p>", "<p>a &amp; b &lt;c&gt; \"q\" 'r'&nbsp;</p>"},
      {"x<script>if (a < b && c) {}</script>", "x<script>if (a < b && c) {}</script>"},
      {"x<style>a > b {}</style>", "x<style>a > b {}</style>"},
      {"<xmp><b>&amp;</xmp>", "<xmp><b>&amp;</xmp>"},
      {"x<noscript><b>&amp;</b></noscript>", "x<noscript><b>&amp;</b></noscript>"},
      {"x<noscript>a&amp;b</noscript>", "x<noscript>a&amp;b</noscript>"},
      {"<textarea><b>&amp;</textarea>", "<textarea>&lt;b&gt;&amp;</textarea>"},
      {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"<pre>x\n</pre>", "<pre>x\n</pre>"},
      {"<textarea>\n\nx</textarea>", "<textarea>\n\nx</textarea>"},
      {"x<!--a -- b-->", "x<!--a -- b-->"},
      {"<svg><a xlink:href=z xml:lang=en></a></svg>",
       "<svg><a xlink:href=\"z\" xml:lang=\"en\"></a></svg>"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></svg>"},
      {"<Custom-El Data-X=1>t</Custom-El>", "<custom-el data-x=\"1\">t</custom-el>"},
      {"", ""},
  };
  for (const auto& c : cases) {
    Result<std::string> got = parseOrDie(c.html).select("body").innerHtml();
    ASSERT_TRUE(got.ok()) << c.html << ": " << got.error;
    EXPECT_EQ(got.value, c.want) << c.html;
  }
}

TEST(SerializeTest, OuterAndInner) {
  NodeSet doc = parseOrDie("<!DOCTYPE html><title>T</title><div id=d><p>a</p>b</div>");
  NodeSet div = doc.select("div");
  EXPECT_EQ(div.renderHtml().value, "<div id=\"d\"><p>a</p>b</div>");
  EXPECT_EQ(div.innerHtml().value, "<p>a</p>b");
  // Only the first node of the set counts.
  EXPECT_EQ(doc.select("p, div").innerHtml().value, "<p>a</p>b");
  EXPECT_EQ(doc.renderHtml().value,
            "<!DOCTYPE html><html><head><title>T</title></head><body><div id=\"d\"><p>a</p>b</div></body></html>");
  // A document node writes nothing of its own, so its inner and outer HTML are the same.
  EXPECT_EQ(doc.innerHtml().value, doc.renderHtml().value);
  // The div holds the p and then the text b, so index 1 is a text node, whose inner HTML is empty.
  NodeSet text = div.contents().at(1);
  EXPECT_EQ(text.renderHtml().value, "b");
  EXPECT_EQ(text.innerHtml().value, "");
  EXPECT_EQ(doc.select("title").contents().renderHtml().value, "T");
}

TEST(SerializeTest, AttributesWrittenAfterParsing) {
  NodeSet doc = parseOrDie("<a href=x>y</a>");
  NodeSet a = doc.select("a");
  // The value is given unescaped; the ampersand and quotes become entities only when written.
  a.setAttr("data-index", "1 & \"2\"");
  EXPECT_EQ(a.renderHtml().value, "<a href=\"x\" data-index=\"1 &amp; &quot;2&quot;\">y</a>");
}

TEST(SerializeTest, ErrorNodeCannotBeSerialized) {
  auto doc = std::make_shared<Document>();
  DocumentBuilder build(*doc);
  DomNode* p = build.newNode(NodeKind::Element, "p");
  DocumentBuilder::appendChild(doc->root(), p);
  DocumentBuilder::appendChild(p, build.newNode(NodeKind::Error, ""));
  NodeSet set(doc, p);
  Result<std::string> outer = set.renderHtml();
  EXPECT_FALSE(outer.ok());
  // The p start tag is written before the error node is reached, yet no part of it comes back.
  EXPECT_EQ(outer.value, "");
  EXPECT_FALSE(set.innerHtml().ok());
}

}  // namespace
}  // namespace quillform::dom
