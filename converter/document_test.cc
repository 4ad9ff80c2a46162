// Whole documents through Convert with the CommonMark rules.
#include <gtest/gtest.h>

#include <string>

#include "converter/testing.h"

namespace quillform {
namespace {

TEST(DocumentTest, BlocksAndText) {
  const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<h1>Title</h1><p>One</p><p>Two</p><h2>Sub</h2><p>Three</p>",
       "# Title\n\nOne\n\nTwo\n\n## Sub\n\nThree"},
      {"<blockquote><p>A</p><p>B</p></blockquote>", "> A\n>\n> B"},
      {"<blockquote><blockquote>x</blockquote></blockquote>", "> > x"},
      {"<blockquote><p>a</p><blockquote><p>b</p></blockquote></blockquote>", "> a\n>\n> > b"},
      {"<blockquote> <p></p> </blockquote><p>after</p>", "after"},
      {"<p>a<br>b</p>", "a\n\nb"},
      {"<p>1. not a list *really* _x_ | y</p>", "1\\. not a list \\*really\\* \\_x\\_ \\| y"},
      {"<p># not a heading</p><p>- not a bullet</p>", "\\# not a heading\n\n\\- not a bullet"},
      {"<p>a\t\tb   c</p>", "a b c"},
      {"<div>   indented\n   text</div>", "indented\ntext"},
      {"<hr><p>x</p>", "* * *\n\nx"},
      {"<p>shown</p><noscript><p>hidden</p><img src=a.png></noscript>", "shown"},
      {"<h3> </h3><p>x</p>", "x"},
      {"<p>a <!-- c --> b</p>", "a  b"},
      {"<div><span>in</span> <b>bold</b>, done</div>", "in **bold**, done"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertHtml(c.html), c.want) << c.html;
}

TEST(DocumentTest, SetextHeadings) {
  Options o;
  o.HeadingStyle = "setext";
  EXPECT_EQ(ConvertHtml("<h1>Big</h1><h2>Small</h2><h3>Third</h3>", o), "Big\n===\n\nSmall\n-----\n\n### Third");
}

// Documents far deeper than the C++ stack could follow by recursion. Block
// rules wrap their content at every level, so their Markdown grows with the
// depth and the total work with its square, and the HTML parser's tree
// builder is quadratic in the depth of most elements too: those shapes use a
// depth that is still beyond a recursive walk's stack in a sanitizer build
// (hostile_test.cc builds deeper trees without the parser).
TEST(DocumentTest, DeepNestingConverts) {
  const struct {
    const char* open;
    const char* close;
    int depth;
  } shapes[] = {
      {"<span>", "</span>", 100000},
      {"<div>", "</div>", 5000},
      {"<blockquote>", "</blockquote>", 5000},
      {"<b>", "</b>", 5000},
      {"<ul><li>", "</li></ul>", 5000},
  };
  for (const auto& s : shapes) {
    std::string html;
    for (int i = 0; i < s.depth; ++i) html += s.open;
    html += "x";
    for (int i = 0; i < s.depth; ++i) html += s.close;
    std::string out = ConvertHtml(html);
    EXPECT_NE(out.find('x'), std::string::npos) << s.open;
    if (std::string_view(s.open) == "<span>" || std::string_view(s.open) == "<div>") {
      EXPECT_EQ(out, "x") << s.open;
    }
  }
}

}  // namespace
}  // namespace quillform
