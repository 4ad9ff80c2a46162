/*
 * Pins the exact text of the Markdown clean-up and of the front matter that opens a written post.
 * Tables of input and wanted output go through `correctMarkdown` and `yamlQuoted`, while
 * `frontMatter` is called both without and with a `PageMeta`, since the two calls yield different
 * fields. The tests share no changing state, so their order does not matter.
 */
#include "forum/page/post.h"

#include <gtest/gtest.h>

#include <string>

namespace forum2md {
namespace {

const std::string kBase = FORUM2MD_BASE_URL;

// A line that is kept ends in a newline even when the input lacks it, while a dropped line takes
// its newline along, so input made of one such line gives an empty string. At most one CR goes
// from a line's end: `a\r\r\n` keeps its first.
TEST(CorrectMarkdownTest, LineRules) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"text", "text\n"},
      {"a\n\n\nb\n", "a\n\n\nb\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\rb\n"},  // only a CR at the line's end goes
      {"a\r\r\n", "a\r\n"},
      // attachment-info lines: one dot in the name
      {"**a.png** _(12 KB)_\nx", "x\n"},
      {"**图片.jpg** _(1.2 MB, 下载次数: 3)_\n", ""},
      {"**a.b.png** _(12 KB)_\n", "**a.b.png** _(12 KB)_\n"},
      {"**apng** _(12 KB)_\n", "**apng** _(12 KB)_\n"},
      {"**a.png** _(12 KB)_ more\n", "**a.png** _(12 KB)_ more\n"},
      {"**a.png**  _(12 KB)_\n", "**a.png**  _(12 KB)_\n"},
      // upload lines: hours and minutes only, nothing after 上传
      {"2021-7-6 16:49 上传\nx\n", "x\n"},
      {"2021-07-06 6:9 上传\r\n", ""},
      {"2021-7-6 16:49:08 上传\n", "2021-7-6 16:49:08 上传\n"},
      {"2021-7-6 16:49 上传 x\n", "2021-7-6 16:49 上传 x\n"},
      {"21-7-6 16:49 上传\n", "21-7-6 16:49 上传\n"},
      // placeholder image only at the line start
      {"![](static/image/common/none.gif)\n", ""},
      {"![](static/image/common/none.gif) and more text\n", ""},
      {"x ![](static/image/common/none.gif)\n", "x ![](static/image/common/none.gif)\n"},
      // attachment links at the line start become absolute images
      {"[下载附件](forum.php?mod=attachment&aid=MTIz)\n",
       "![下载附件](" + kBase + "forum.php?mod=attachment&aid=MTIz)\n"},
      {"[下载附件](forum.php?mod=attachment&aid=1) tail\r\n",
       "![下载附件](" + kBase + "forum.php?mod=attachment&aid=1) tail\n"},
      {"see [下载附件](forum.php?mod=attachment&aid=1)\n",
       "see [下载附件](forum.php?mod=attachment&aid=1)\n"},
      {"[下载附件](forum.php?mod=attachment)\n", "[下载附件](forum.php?mod=attachment)\n"},
  };
  for (const auto& c : cases) {
    dom::Result<std::string> got = correctMarkdown(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error;
    EXPECT_EQ(got.value, c.want) << "input: " << c.in;
  }
}

// The limit is exclusive and leaves out the newline: `kMaxLineBytes - 1` bytes pass,
// `kMaxLineBytes` fail. A CR is counted before it is stripped, so `under` plus CR fails although
// its cleaned text would fit.
TEST(CorrectMarkdownTest, LineLengthLimit) {
  const std::string under(kMaxLineBytes - 1, 'a');
  const std::string at(kMaxLineBytes, 'a');
  const struct {
    std::string in;
    bool ok;
  } cases[] = {
      {under, true},
      {under + "\n", true},
      {"x\n" + under + "\nx", true},
      {at, false},
      {at + "\n", false},
      {under + "\r\n", false},  // a CR before the newline counts
      {"x\n" + at + "\nx", false},
  };
  for (const auto& c : cases) {
    dom::Result<std::string> got = correctMarkdown(c.in);
    EXPECT_EQ(got.ok(), c.ok) << "line of " << c.in.size() << " bytes in all";
    if (c.ok) {
      EXPECT_EQ(got.value.back(), '\n');
    } else {
      EXPECT_NE(got.error.find("token too long"), std::string::npos) << got.error;
    }
  }
}

// The wanted text is what goes between the double quotes, without the quotes. U+0085 (bytes C2 85)
// is escaped as a control character, but U+00A0 (C2 A0) stays. Escaping both quote and newline
// keeps the last value from ending its scalar and starting a key of its own.
TEST(FrontMatterTest, ValuesAreQuotedScalars) {
  const struct {
    const char* value;
    const char* want;
  } cases[] = {
      {"", ""},
      {"  plain 中文  ", "  plain 中文  "},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"a\nb\r\n", "a\\nb\\r\\n"},
      {"tab\there", "tab\\x09here"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"c1 \xC2\x85 nbsp \xC2\xA0", "c1 \\x85 nbsp \xC2\xA0"},
      {"x\"\nkey: injected", "x\\\"\\nkey: injected"},
  };
  for (const auto& c : cases) EXPECT_EQ(yamlQuoted(c.value), c.want) << "value: " << c.value;
}

TEST(FrontMatterTest, FieldsInAFencedBlockBeforeTheBody) {
  const std::string fm = frontMatter({"T \"1\"", "au", "https://img/x.png"});
  // An empty first line, then the block between two "---" lines, then an
  // empty line before the Markdown.
  ASSERT_TRUE(fm.starts_with("\n---\n")) << fm;
  ASSERT_TRUE(fm.ends_with("\n---\n\n")) << fm;
  const std::string block = fm.substr(5, fm.size() - 5 - 5);
  EXPECT_EQ(block.find("---"), std::string::npos) << fm;
  const char* fields[] = {
      "title: \"T \\\"1\\\"\"\n", "linkTitle: \"T \\\"1\\\"\"\n", "author: \"au\"\n",
      "coverImg: \"https://img/x.png\"\n", "\ndate: ", "\ntags: ", "\ncategories: ", "\ndescription: ",
  };
  for (const char* field : fields) EXPECT_NE(block.find(field), std::string::npos) << field << " in " << fm;
  EXPECT_EQ(fm.find("forumUrl"), std::string::npos);
}

// Compares the whole text, so a field added, dropped or moved fails here. `alias` is a single
// string but is written as a list of one.
TEST(MetaFrontMatterTest, AllFieldsQuotedInTemplateOrder) {
  PageMeta meta;
  meta.date = "2019-02-20T22:50:00+08:00";
  meta.categories = {"嵌入式"};
  meta.tags = {"经验分享", "say \"hi\""};
  meta.alias = "/forum.php?mod=viewthread&tid=123";
  meta.forumUrl = "https://forum.example.com/forum.php?mod=viewthread&tid=123";
  EXPECT_EQ(frontMatter({"A \"quoted\"\ttitle", "小明", "../img/ab/ab12.png"}, &meta),
            "\n---\n"
            "title: \"A \\\"quoted\\\"\\x09title\"\n"
            "linkTitle: \"A \\\"quoted\\\"\\x09title\"\n"
            "author: \"小明\"\n"
            "coverImg: \"../img/ab/ab12.png\"\n"
            "date: \"2019-02-20T22:50:00+08:00\"\n"
            "tags: [\"经验分享\", \"say \\\"hi\\\"\"]\n"
            "categories: [\"嵌入式\"]\n"
            "aliases: [\"/forum.php?mod=viewthread&tid=123\"]\n"
            "forumUrl: \"https://forum.example.com/forum.php?mod=viewthread&tid=123\"\n"
            "---\n\n");
}

// With a `PageMeta`, an empty field loses its whole line instead of being written as an empty
// string or list. `forumUrl` is written even when it is no address.
TEST(MetaFrontMatterTest, WhatThePageDoesNotShowIsLeftOut) {
  PageMeta meta;
  meta.forumUrl = "not an address";
  EXPECT_EQ(frontMatter({"T", "", ""}, &meta),
            "\n---\ntitle: \"T\"\nlinkTitle: \"T\"\nforumUrl: \"not an address\"\n---\n\n");
  EXPECT_EQ(frontMatter({"T", "a", ""}, &meta),
            "\n---\ntitle: \"T\"\nlinkTitle: \"T\"\nauthor: \"a\"\nforumUrl: \"not an address\"\n---\n\n");
}

}  // namespace
}  // namespace forum2md
