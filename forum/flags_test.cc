#include "forum/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace forum2md {
namespace {

const std::string kUsage =
    "Usage of ./forum2md:\n"
    "  -out string\n"
    "    \toutput file\n"
    "  -url string\n"
    "    \tinput file\n";

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

TEST(FlagsTest, ReadsValues) {
  const struct {
    std::vector<std::string> args;
    const char* url;
    const char* out;
  } cases[] = {
      {{}, "", ""},
      {{"./forum2md", "-url", "http://a", "-out", "x.md"}, "http://a", "x.md"},
      {{"./forum2md", "--url", "http://a", "--out=x.md"}, "http://a", "x.md"},
      {{"./forum2md", "-url=http://a?b=c"}, "http://a?b=c", ""},
      {{"./forum2md", "-url=", "-out", ""}, "", ""},
      {{"./forum2md", "-url", "a", "-url", "b"}, "b", ""},
      // the next argument is the value, whatever it looks like
      {{"./forum2md", "-url", "-out", "y"}, "-out", ""},
      // parsing stops at the first non-flag argument, "-" and after "--"
      {{"./forum2md", "-url", "a", "stray", "-out", "x.md"}, "a", ""},
      {{"./forum2md", "-url", "a", "-", "-out", "x.md"}, "a", ""},
      {{"./forum2md", "-url", "a", "--", "-out", "x.md"}, "a", ""},
      {{"./forum2md", "--", "-bogus"}, "", ""},
  };
  for (const auto& c : cases) {
    Flags f = parseFlags(c.args);
    EXPECT_EQ(f.exitStatus, -1) << joined(c.args);
    EXPECT_EQ(f.url, c.url) << joined(c.args);
    EXPECT_EQ(f.out, c.out) << joined(c.args);
    EXPECT_EQ(f.stderrText, "") << joined(c.args);
  }
}

TEST(FlagsTest, HelpAndErrors) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {{"./forum2md", "-h"}, 0, kUsage},
      {{"./forum2md", "-help"}, 0, kUsage},
      {{"./forum2md", "--h"}, 0, kUsage},
      {{"./forum2md", "--help"}, 0, kUsage},
      {{"./forum2md", "-url", "a", "-h", "-bogus"}, 0, kUsage},
      {{"./forum2md", "-bogus"}, 2, "flag provided but not defined: -bogus\n" + kUsage},
      {{"./forum2md", "--x=1"}, 2, "flag provided but not defined: -x\n" + kUsage},
      {{"./forum2md", "-URL", "a"}, 2, "flag provided but not defined: -URL\n" + kUsage},
      {{"./forum2md", "-url"}, 2, "flag needs an argument: -url\n" + kUsage},
      {{"./forum2md", "-out", "x", "--out"}, 2, "flag needs an argument: -out\n" + kUsage},
      {{"./forum2md", "---url", "a"}, 2, "bad flag syntax: ---url\n" + kUsage},
      {{"./forum2md", "-=a"}, 2, "bad flag syntax: -=a\n" + kUsage},
      {{"./forum2md", "--=a"}, 2, "bad flag syntax: --=a\n" + kUsage},
  };
  for (const auto& c : cases) {
    Flags f = parseFlags(c.args);
    EXPECT_EQ(f.exitStatus, c.status) << joined(c.args);
    EXPECT_EQ(f.stderrText, c.text) << joined(c.args);
  }
}

TEST(FlagsTest, UsageNamesTheProgramAsInvoked) {
  EXPECT_EQ(usageText("/usr/bin/forum2md"),
            "Usage of /usr/bin/forum2md:\n  -out string\n    \toutput file\n"
            "  -url string\n    \tinput file\n");
}

}  // namespace
}  // namespace forum2md
