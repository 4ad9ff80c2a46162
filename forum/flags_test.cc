#include "forum/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace forum2md {
namespace {

const std::string kUsage = usageText("./forum2md");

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

// Every flag in name order, its type (none for booleans), its help and a
// default that is not the zero value; -out and -url as they always were.
TEST(FlagsTest, UsageListsEveryFlag) {
  EXPECT_EQ(usageText("/usr/bin/forum2md"),
            "Usage of /usr/bin/forum2md:\n"
      "  -base-url string\n"
      "    \tabsolute address of the forum's site root, ending in /; put before relative attachment links (default \"" FORUM2MD_BASE_URL "\")\n"
      "  -cookies string\n"
      "    \tNetscape cookies.txt file whose cookies go with every request to matching hosts\n"
      "  -dir string\n"
      "    \tdirectory of the posts and the run log (created when missing) (default \".\")\n"
      "  -force\n"
      "    \tconvert again threads that the run logs in -dir say are done\n"
      "  -gfm\n"
      "    \talso convert strikethrough, tables and task list items (GitHub Flavored Markdown)\n"
      "  -jobs int\n"
      "    \tthreads in progress at once (1 to 64) (default 4)\n"
      "  -max-page-mb int\n"
      "    \tlargest page body in MB after decompression; a larger page fails with \"page too large\" (default 64)\n"
      "  -name string\n"
      "    \tnames of the posts: title (the title's slug; the thread id when that is empty) or id (always the thread id) (default \"title\")\n"
      "  -new-image-host string\n"
      "    \timage host name put in place of -old-image-host (default \"" FORUM2MD_NEW_IMAGE_HOST "\")\n"
      "  -old-image-host string\n"
      "    \timage host name replaced in the cover image address (default \"" FORUM2MD_OLD_IMAGE_HOST "\")\n"
      "  -out string\n"
      "    \toutput file\n"
      "  -rate float\n"
      "    \tat most this many requests per second to one host, for all jobs together (0: no limit) (default 2)\n"
      "  -retries int\n"
      "    \ttries again after failed connections, time-outs and statuses 429, 500, 502, 503, 504 (default 3)\n"
      "  -shard string\n"
      "    \tK/N: convert only the addresses of shard K of N (by their SHA-256), for runs side by side\n"
      "  -timeout int\n"
      "    \tlimit in seconds for one whole request; 0 means none in single runs and 120 in batch runs\n"
      "  -url string\n"
      "    \tinput file\n"
      "  -urls string\n"
      "    \tfile of thread addresses, one a line (- for standard input): a batch run\n"
      "  -user-agent string\n"
      "    \tUser-Agent header of every request (default \"forum2md/" FORUM2MD_VERSION "\")\n");
}

}  // namespace
}  // namespace forum2md
