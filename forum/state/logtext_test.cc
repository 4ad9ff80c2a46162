#include "forum/state/logtext.h"

#include <gtest/gtest.h>

#include <string>

namespace forum2md {
namespace {

TEST(PrintableTest, ControlCharactersAndBrokenBytesAreWrittenAsHex) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"http://h/a b.png: status code error:404", "http://h/a b.png: status code error:404"},
      {"a\x1b]2;owned\x07z", "a\\x1B]2;owned\\x07z"},     // a window title
      {"\x1b[2J\x1b[31mred", "\\x1B[2J\\x1B[31mred"},     // clear screen, colour
      {std::string("\0\t\n\r\x7f", 5), "\\x00\\x09\\x0A\\x0D\\x7F"},
      {"\xc2\x9b" "31m \xc2\x85", "\\x9B31m \\x85"},       // C1 as UTF-8
      {"\x9b" "31m \xff \xc3", "\\x9B31m \\xFF \\xC3"},    // bytes that are not UTF-8
      {"\xe2\x80\x8b", "\xe2\x80\x8b"},                    // a well-formed character stays
      {"求助 \xc2\xa0 back\\slash", "求助 \xc2\xa0 back\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.in), c.want) << c.want;
    EXPECT_EQ(printable(printable(c.in)), printable(c.in)) << c.want;
  }
}

}  // namespace
}  // namespace forum2md
