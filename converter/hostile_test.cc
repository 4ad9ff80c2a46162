// Pages written to hurt the converter: nesting far deeper than any call stack
// would survive, broken encodings, NUL bytes, a huge attribute value, markup
// that never ends, and bytes that are not HTML at all. Each must convert
// without a crash and give Markdown that still says what the page said.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "converter/testing.h"
#include "dom/builder.h"
#include "dom/unicode.h"

namespace quillform {
namespace {

using namespace std::string_literals;

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

size_t count(std::string_view text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

// A chain of `depth` elements named after `tags` in turn (body > tags[0] >
// tags[1] > ... > "deep"), built straight into a document: the HTML parser's
// own tree builder takes time quadratic in the depth, which is not what these
// tests are about.
NodeSet deepChain(const std::vector<std::string>& tags, size_t depth) {
  auto doc = std::make_shared<dom::Document>();
  dom::DocumentBuilder build(*doc);
  DomNode* body = build.newNode(dom::NodeKind::Element, "body");
  build.appendChild(doc->root(), body);
  DomNode* at = body;
  for (size_t i = 0; i < depth; ++i) {
    DomNode* next = build.newNode(dom::NodeKind::Element, tags[i % tags.size()]);
    build.appendChild(at, next);
    at = next;
  }
  build.appendChild(at, build.newNode(dom::NodeKind::Text, "deep"));
  return NodeSet(doc, body);
}

std::string convertSet(const NodeSet& set) {
  Options options;
  return NewConverter("", true, &options)->Convert(set);
}

// The walk keeps its own stack, so depth is bounded by memory only: 100 000
// levels of elements whose rules pass the content on. Elements that wrap
// their content per level (block quotes, block paragraphs, list items) build
// text that grows with the depth at every level, so they are converted at
// 10 000 levels. The Markdown of each shape is what a shallow one gives.
TEST(HostileTest, DeepNestingConverts) {
  const struct {
    const char* name;
    std::vector<std::string> tags;
    size_t depth;
    std::string want;
  } cases[] = {
      // Bold inside bold writes one pair of delimiters.
      {"b", {"b"}, 100000, "**deep**"},
      {"unknown element", {"x-y"}, 100000, "deep"},
      // Emphasis inside emphasis writes its delimiters at every level.
      {"span and em", {"span", "em"}, 100000, repeat("_", 50000) + "deep" + repeat("_", 50000)},
      {"div", {"div"}, 10000, "deep"},
      {"blockquote", {"blockquote"}, 10000, repeat("> ", 10000) + "deep"},
      // Every item but the innermost holds only a list: a wrapper item that
      // writes no marker of its own.
      {"ul/li", {"ul", "li"}, 10000, "- deep"},
  };
  for (const auto& c : cases) {
    std::string md = convertSet(deepChain(c.tags, c.depth));
    EXPECT_EQ(md.size(), c.want.size()) << c.name;
    EXPECT_TRUE(md == c.want) << c.name << ": starts " << md.substr(0, 40) << ", ends "
                              << md.substr(md.size() > 40 ? md.size() - 40 : 0);
  }
}

// The same shapes written as HTML and parsed, as a page would bring them.
TEST(HostileTest, DeepNestingParsedFromHtml) {
  constexpr size_t kDepth = 10000;
  const struct {
    const char* open;
    const char* close;
    std::string want;
  } cases[] = {
      {"<div>", "</div>", "deep"},
      {"<b>", "</b>", "**deep**"},
      {"<blockquote>", "</blockquote>", repeat("> ", kDepth) + "deep"},
      {"<ul><li>", "</li></ul>", "- deep"},
  };
  for (const auto& c : cases) {
    std::string md = ConvertHtml(repeat(c.open, kDepth) + "deep" + repeat(c.close, kDepth));
    EXPECT_TRUE(md == c.want) << c.open << ": starts " << md.substr(0, 40);
  }
}

// Deep elements that are kept as HTML are written back whole.
TEST(HostileTest, DeepKeptElements) {
  Options options;
  std::unique_ptr<Converter> conv = NewConverter("", true, &options);
  conv->Keep({"span"});
  std::string html = repeat("<span>", 1000) + "k" + repeat("</span>", 1000);
  EXPECT_EQ(conv->Convert(parseBody(html)), html);
}

// Bytes the parser cannot take as they are: invalid UTF-8, NUL, control
// characters, a binary file. The parser replaces what it cannot read with
// U+FFFD and drops NUL in text; nothing is lost besides those bytes.
TEST(HostileTest, BrokenBytesGiveText) {
  const std::string kFffd = "\xef\xbf\xbd";
  const struct {
    const char* name;
    std::string html;
    std::string want;
  } cases[] = {
      {"invalid UTF-8", "<p>a\xff\xfe" "b\xc3(c\xed\xa0\x80</p>"s,
       "a" + kFffd + kFffd + "b" + kFffd + "(c" + kFffd + kFffd + kFffd},
      {"truncated sequence at the end", "<p>end\xe4\xb8"s, "end" + kFffd},
      {"NUL in text and in a tag name", "<p>a\0b</p><b\0>c</b>"s, "ab\n\nc"},
      {"NUL in an attribute", "<a href=\"/x\0y\">l</a>"s, "[l](/x" + kFffd + "y)"},
      {"only NUL bytes", std::string(1000, '\0'), ""},
      // The parser turns this overlong reference into a stray byte.
      {"overlong numeric reference", "<p>&#x1F60" + std::string(40, 'f') + "0;x</p>", kFffd + "x"},
      {"overlong reference in an attribute", "<img src=\"a&#x1F60" + std::string(40, 'f') + "0;\">",
       "![](a" + kFffd + ")"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertHtml(c.html), c.want) << c.name;
}

// Tag names the parser does not know are taken from the page; rules that
// write HTML back (code blocks, kept elements) must not copy bytes that are
// not UTF-8 into the Markdown. Found by fuzzing
// (fuzz/regressions/convert_*fuzz-raw-tag-name-*): the document layer puts
// U+FFFD in place of NUL and of bytes that are not UTF-8 in such names.
TEST(HostileTest, UnknownTagNamesWithBrokenBytes) {
  const struct {
    const char* name;
    std::string html;
  } cases[] = {
      {"invalid byte in a tag name inside pre", "<pre><d\xff>"s},
      {"NUL in a tag name inside pre", "<pre><d\0>x</d\0>"s},
      {"invalid byte in a kept element", "<span><d\xe7>"s},
  };
  for (const auto& c : cases) {
    Options options;
    std::unique_ptr<Converter> conv = NewConverter("", true, &options);
    conv->Keep({"span"});
    std::string md = conv->Convert(parseBody(c.html));
    EXPECT_TRUE(dom::isValidUtf8(md)) << c.name << ": " << md;
    EXPECT_EQ(md.find('\0'), std::string::npos) << c.name;
  }
}

// Markup that never ends and text that is not HTML at all.
TEST(HostileTest, UnfinishedAndForeignInput) {
  const struct {
    const char* name;
    std::string html;
    std::string want;
  } cases[] = {
      {"unclosed comment", "<p>before</p><!-- never closed <p>after</p>", "before"},
      {"unclosed tag", "<p>text</p><a href=\"/x", "text"},
      {"unclosed attribute quote", "<p>one</p><img src=\"a.png alt=x><p>two</p>", "one"},
      {"plain text", "just text *with* stars\n# not a heading\n> not a quote\n1. x",
       "just text \\*with\\* stars\n\\# not a heading\n\\> not a quote\n1\\. x"},
      {"empty page", "", ""},
      {"unclosed script", "<p>a</p><script>var s = '<p>b</p>';", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertHtml(c.html), c.want) << c.name;
}

TEST(HostileTest, BinaryFileConverts) {
  std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"s;
  std::string md = ConvertHtml(repeat(png, 2000));
  EXPECT_NE(md.find("PNG"), std::string::npos);
  EXPECT_NE(md.find("IHDR"), std::string::npos);
  EXPECT_EQ(md.find('\0'), std::string::npos);
}

// A 10 MB attribute value goes through whole: links and images write their
// address as it came, other attributes are dropped.
TEST(HostileTest, HugeAttributeValue) {
  const std::string big(10 * 1024 * 1024, 'a');
  EXPECT_EQ(ConvertHtml("<p><a href=\"" + big + "\">x</a></p>"), "[x](" + big + ")");
  EXPECT_EQ(ConvertHtml("<p><img src=\"i.png\" alt=\"" + big + "\"></p>"), "![" + big + "](i.png)");
  EXPECT_EQ(ConvertHtml("<p class=\"" + big + "\">plain</p>"), "plain");
}

// Many siblings of one kind: the per-sibling work must not grow with the
// number of siblings before it, and nothing may be dropped.
TEST(HostileTest, ManySiblings) {
  constexpr size_t kCount = 100000;
  // An empty code span is written as two backticks, not dropped.
  std::string codes = ConvertHtml(repeat("<code></code>", kCount) + "tail");
  EXPECT_EQ(count(codes, "``"), kCount);
  EXPECT_EQ(codes.substr(codes.size() - 4), "tail");
  EXPECT_EQ(ConvertHtml(repeat("<span></span>", kCount) + "tail"), "tail");

  std::string bold = ConvertHtml(repeat("<b>x</b> ", kCount));
  EXPECT_EQ(count(bold, "**x**"), kCount);

  std::string items = ConvertHtml("<ul>" + repeat("<li><b>a</b> b</li>", kCount) + "</ul>");
  EXPECT_EQ(count(items, "- **a** b\n"), kCount - 1);  // the last line has no newline

  std::string numbered = ConvertHtml("<ol>" + repeat("<li>i</li>", kCount) + "</ol>");
  EXPECT_EQ(numbered.substr(0, 10), "000001. i\n");
  EXPECT_EQ(numbered.substr(numbered.size() - 9), "100000. i");
}

}  // namespace
}  // namespace quillform
