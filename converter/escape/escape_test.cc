/*
 * Pins the exact output of MarkdownCharacters, where a change in the order of its passes would
 * show. Each pass reads the text the previous one wrote, so a character can be escaped twice. The
 * tests cover single constructs, line anchoring and a long repeated text.
 */
#include <quillform/escape.h>

#include <gtest/gtest.h>

#include <string>

namespace quillform::escape {
namespace {

// For "***" the thematic-break pass puts a backslash before each asterisk and the final pass adds
// another, while "-" is not among the final pass's characters and keeps one. In "-\n- b" the
// bullet prefix may span the newline, so one match escapes both dashes. In ">> quote" the greedy
// prefix takes the first ">" and only the last is escaped.
TEST(MarkdownCharactersTest, Table) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      // Thematic breaks: the escaped "*" and "_" get a second backslash.
      {"***", "\\\\*\\\\*\\\\*"},
      {"* * *", "\\\\* \\\\* \\\\*"},
      {"___", "\\\\_\\\\_\\\\_"},
      {"---", "\\-\\-\\-"},
      {"- - -", "\\- \\- \\-"},
      {"----", "\\-\\-\\--"},
      {"-*-", "\\-\\*\\-"},
      {"*****", "\\\\*\\\\*\\\\*\\*\\*"},
      // Bullets: every marker character of the match.
      {"* item", "\\\\* item"},
      {"- item", "\\- item"},
      {"+ item", "\\+ item"},
      {"-- item", "\\-\\- item"},
      {"-", "-"},
      {"- ", "\\- "},
      {"-\n- b", "\\-\n\\- b"},
      {"\\- item", "\\\\- item"},
      // Ordered lists.
      {"1. item", "1\\. item"},
      {"  12. item", "  12\\. item"},
      {"1) item", "1) item"},
      {"a1. x", "a1. x"},
      // Headings.
      {"# Title", "\\# Title"},
      {"###### x", "\\###### x"},
      {"####### x", "####### x"},
      {"#tag", "#tag"},
      {"x\n# y", "x\n\\# y"},
      {"x # y", "x # y"},
      // Block quotes.
      {"> quote", "\\> quote"},
      {">> quote", ">\\> quote"},
      {"a > b", "a > b"},
      // Anywhere in the text.
      {"a_b*c|d", "a\\_b\\*c\\|d"},
      {"use `x`", "use \\`x\\`"},
      // Backslashes.
      {"C:\\path", "C:\\\\path"},
      {"\\*", "\\\\\\*"},
      {"a\\ b", "a\\ b"},
      {"a\\\tb", "a\\\tb"},
      {"a\\\nb", "a\\\nb"},
      {"end\\", "end\\"},
      {"a\\\\b", "a\\\\\\b"},
      // Non-ASCII prefixes are non-word characters.
      {"\xe4\xb8\xad" "1. x", "\xe4\xb8\xad" "1\\. x"},
      {"\xe4\xb8\xad- x", "\xe4\xb8\xad\\- x"},
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkdownCharacters(c.in), c.want) << "input: " << c.in;
}

// "^" must not match where a search resumes in the middle of a line.
TEST(MarkdownCharactersTest, LineStartsOnlyAfterNewlines) {
  // After "# " is replaced the search resumes at "a", so the second "# " is left alone and the one
  // after the newline is escaped.
  EXPECT_EQ(MarkdownCharacters("# a # b\n# c"), "\\# a # b\n\\# c");
  EXPECT_EQ(MarkdownCharacters("1. a 2. b\n3. c"), "1\\. a 2. b\n3\\. c");
  EXPECT_EQ(MarkdownCharacters("> a > b"), "\\> a > b");
  EXPECT_EQ(MarkdownCharacters("x\r\n> y"), "x\r\n\\> y");
}

TEST(MarkdownCharactersTest, LongInputStaysLinear) {
  std::string in;
  for (int i = 0; i < 20000; ++i) in += "- a *b* 1. c\n";
  std::string out = MarkdownCharacters(in);
  EXPECT_EQ(out.substr(0, 16), "\\- a \\*b\\* 1. c\n");
  // Each 13-character line gains three backslashes, for the bullet and the two asterisks; "1. " is
  // not at a line start. The total size catches a match lost or doubled in later lines, which the
  // 16-character prefix cannot show.
  EXPECT_EQ(out.size(), in.size() + 20000 * 3);
}

}  // namespace
}  // namespace quillform::escape
