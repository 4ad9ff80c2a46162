/*
 * Checks cookie detection at two levels: single lines given straight to isCookieLine, then whole
 * files written to a temporary directory and read by hasCookieLine. Both run through tables of
 * text and expected answer, and the second also covers paths that cannot be read.
 */
#include "forum/net/cookies.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"

namespace forum2md {
namespace {

// Field counts decide several rows: the accepted line ending in "empty" has six, the fewest
// allowed, the one ending in "extra" has eight, one too many, and the JSON has no tab, so it is a
// single field.
TEST(CookiesTest, CookieLines) {
  const struct {
    std::string line;
    bool cookie;
  } cases[] = {
      {".forum.example.com\tTRUE\t/\tFALSE\t1893456000\tauth\tabc123", true},
      {"forum.example.com\tfalse\t/bbs\ttrue\t0\tsid\tx\r", true},
      {"#HttpOnly_.forum.example.com\tTRUE\t/\tTRUE\t1893456000\tsaltkey\tq", true},
      {"forum.example.com\tFALSE\t/\tFALSE\t0\tempty", true},  // no value
      {"Set-Cookie: sid=abc; Path=/", true},
      {"# Netscape HTTP Cookie File", false},
      {"", false},
      {"auth=abc123; sid=x", false},  // a Cookie header's text
      {"forum.example.com TRUE / FALSE 0 sid x", false},  // spaces, not tabs
      {"forum.example.com\tyes\t/\tFALSE\t0\tsid\tx", false},
      {"forum.example.com\tTRUE\t/\tFALSE\tsoon\tsid\tx", false},
      {"forum.example.com\tTRUE\t/\tFALSE\t0\t\tx", false},  // no name
      {"\tTRUE\t/\tFALSE\t0\tsid\tx", false},
      {"forum.example.com\tTRUE\t/\tFALSE\t0\tsid\tx\textra", false},
      {"Set-Cookie: novalue", false},
      {R"({"name": "sid", "value": "x", "domain": "forum.example.com"})", false},  // an add-on's JSON
  };
  for (const auto& c : cases) EXPECT_EQ(isCookieLine(c.line), c.cookie) << c.line;
}

TEST(CookiesTest, FilesWithAndWithoutCookies) {
  support::TempDir dir;
  const struct {
    std::string text;
    bool cookie;
  } cases[] = {
      {"# Netscape HTTP Cookie File\n\n.forum.example.com\tTRUE\t/\tFALSE\t0\tsid\tx\n", true},
      {"# comment\n.forum.example.com\tTRUE\t/\tFALSE\t0\tsid\tx", true},  // no newline at the end
      {"# Netscape HTTP Cookie File\n# only comments\n", false},
      {"", false},
      {"[{\"name\": \"sid\"}]\n", false},
  };
  for (const auto& c : cases) {
    support::writeFile(dir / "cookies.txt", c.text);
    dom::Result<bool> has = hasCookieLine(dir / "cookies.txt");
    // Finding no cookie is still a success, so ok() must hold for every row before the value is
    // compared.
    ASSERT_TRUE(has.ok()) << has.error;
    EXPECT_EQ(has.value, c.cookie) << c.text;
  }
  dom::Result<bool> missing = hasCookieLine(dir / "missing.txt");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, "cannot read the cookie file " + dir / "missing.txt" + ": No such file or directory");
  // On Linux a directory can be opened read-only but read then fails, so this reaches the error
  // return inside the loop, unlike the missing file, which fails at open.
  EXPECT_FALSE(hasCookieLine(dir.path()).ok());  // a directory
}

}  // namespace
}  // namespace forum2md
