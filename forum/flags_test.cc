/*
 * Checks the command line by running parseFlags on argument lists and comparing the outcome with
 * expected fields or with the exact standard error text. The table tests walk rows of arguments
 * and use joined to show which row failed. kUsage supplies the usage part of the error texts, so
 * those rows pin down the message and its place before the usage, while UsageListsEveryFlag spells
 * out the usage wording itself. No test changes shared state, so each can run alone or in any
 * order.
 */
#include "forum/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace forum2md {
namespace {

// Built with the same program path as args[0] in the tables below. A row with another path would
// fail on the first line of the usage text, whatever its flags do.
const std::string kUsage = usageText("./forum2md");

// Brackets keep empty arguments and spaces visible in a failure message: the list "-out", ""
// prints as "[-out][]".
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

// Rows that must leave the run going on. A missing flag and an explicitly empty one both end as
// "", and neither is an error at this level. The repeated -url row shows that the later value
// replaces the earlier one, and the rows with a stopper check that the -out after it has no
// effect.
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
  // EXPECT rather than ASSERT lets the remaining rows run after one fails. Each row gets a fresh
  // Flags, so no value carries over from the row before.
  for (const auto& c : cases) {
    Flags f = parseFlags(c.args);
    EXPECT_EQ(f.exitStatus, -1) << joined(c.args);
    EXPECT_EQ(f.url, c.url) << joined(c.args);
    EXPECT_EQ(f.out, c.out) << joined(c.args);
    EXPECT_EQ(f.stderrText, "") << joined(c.args);
  }
}

// Rows that must end the run, compared on the whole text and not just a part of it. An unknown
// flag is reported with one dash and without its value, so "--x=1" gives "-x"; a syntax error
// repeats the argument as typed, so "---url" keeps its three dashes. In the row with -h before
// -bogus, help returns first and the unknown flag is never reached.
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
  // The full path must appear as given, not cut down to its last part. The comparison is exact, so
  // a changed space, tab or default breaks it. The FORUM2MD_ macros have to expand to string
  // literals, because they are joined with the neighbouring literals at compile time.
  EXPECT_EQ(usageText("/usr/bin/forum2md"),
            "Usage of /usr/bin/forum2md:\n"
      "  -author-selector string\n"
      "    \tCSS selector of the first post's author link, searched in the whole page, in place of the built-in ones\n"
      "  -base-url string\n"
      "    \tabsolute address of the forum's site root, ending in /; put before relative attachment links (default \"" FORUM2MD_BASE_URL "\")\n"
      "  -body-selector string\n"
      "    \tCSS selector of the first post's body, searched in the whole page, in place of the built-in ones\n"
      "  -bundle\n"
      "    \twrite each post as a page bundle, DIR/<name>/index.md, with its images downloaded beside it\n"
      "  -clean\n"
      "    \tremove the forum's notices, attachment tips, edit notes and plugin blocks from the post body\n"
      "  -cookies string\n"
      "    \tNetscape cookies.txt file whose cookies go with every request to matching hosts\n"
      "  -dir string\n"
      "    \tdirectory of the posts and the run log (created when missing) (default \".\")\n"
      "  -faithful\n"
      "    \twrite Markdown that renders to what a reader of the page saw (escaped text, kept spaces, code as text)\n"
      "  -force\n"
      "    \tconvert again threads that the run logs in -dir say are done\n"
      "  -gfm\n"
      "    \talso convert strikethrough, tables and task list items (GitHub Flavored Markdown)\n"
      "  -image-url string\n"
      "    \taddress written before <h2>/<h16>.<ext> of a downloaded image; without it, the path from the post's folder to -images\n"
      "  -images string\n"
      "    \tdownload the post's images and cover into this directory as <h2>/<h16>.<ext> and link the copies (implies -keep-images)\n"
      "  -jobs int\n"
      "    \tthreads in progress at once (1 to 64) (default 4)\n"
      "  -keep-images\n"
      "    \tkeep the post's images: lazily loaded ones get their real address, relative ones are made absolute\n"
      "  -layout string\n"
      "    \tpage layouts to look in: default (the current one) or auto (also older, classic and mobile ones for fields not found) (default \"default\")\n"
      "  -max-page-mb int\n"
      "    \tlargest page body in MB after decompression; a larger page fails with \"page too large\" (default 64)\n"
      "  -max-pages int\n"
      "    \twith -replies: a thread of more pages fails with \"thread has more than N pages\" (default 1000)\n"
      "  -meta\n"
      "    \tfront matter from the page: date, board as category, type label and thread tags, old address as alias\n"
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
      "  -replies\n"
      "    \twrite every reply, from every page of the thread, below the first post (the selector flags find the first post only)\n"
      "  -retries int\n"
      "    \ttries again after failed connections, time-outs and statuses 429, 500, 502, 503, 504 (default 3)\n"
      "  -shard string\n"
      "    \tK/N: convert only the addresses of shard K of N (by their SHA-256), for runs side by side\n"
      "  -timeout int\n"
      "    \tlimit in seconds for one whole request; 0 means none in single runs and 120 in batch runs\n"
      "  -timezone string\n"
      "    \tzone of the times the forum shows, as +HH:MM or -HH:MM (for -meta) (default \"+08:00\")\n"
      "  -title-selector string\n"
      "    \tCSS selector of the thread's title, searched in the whole page, in place of the built-in ones\n"
      "  -url string\n"
      "    \tinput file\n"
      "  -urls string\n"
      "    \tfile of thread addresses, one a line (- for standard input): a batch run\n"
      "  -user-agent string\n"
      "    \tUser-Agent header of every request (default \"forum2md/" FORUM2MD_VERSION "\")\n");
}

}  // namespace
}  // namespace forum2md

namespace forum2md {
namespace {

// One long command line mixes both ways of giving a value, so that a flag which takes one argument
// too many or too few upsets the flags after it. The expected values differ from the defaults in
// the usage text where it names one, which shows that they were really read: 8 jobs against 4, 0
// retries against 3.
TEST(FlagsTest, TypedValues) {
  Flags f = parseFlags({"./forum2md", "-urls", "list", "-jobs", "8", "-rate=0.5", "-retries", "0", "-force",
                        "-name", "id", "-shard", "2/4", "-timeout", "30", "-max-page-mb", "1", "-gfm=false"});
  // ASSERT stops here, since the field checks below mean nothing after a failed parse; the error
  // text says which flag was refused.
  ASSERT_EQ(f.exitStatus, -1) << f.stderrText;
  EXPECT_TRUE(f.batch());
  EXPECT_EQ(f.jobs, 8);
  // 0.5 has an exact binary form, so plain equality holds; a value such as 0.1 could need a
  // tolerance if it were computed another way.
  EXPECT_EQ(f.rate, 0.5);
  EXPECT_EQ(f.retries, 0);
  EXPECT_TRUE(f.force);
  EXPECT_FALSE(f.gfm);
  EXPECT_EQ(f.name, "id");
  // The command line counts shards from 1 and the field from 0, so "2/4" is expected as index 1 of
  // count 4.
  EXPECT_EQ(f.shardIndex, 1);
  EXPECT_EQ(f.shardCount, 4);
  EXPECT_EQ(f.requestOptions().timeoutSeconds, 30);
  // The flag is in MB and the option in bytes: 1 becomes 1 << 20, which is 1048576.
  EXPECT_EQ(f.requestOptions().maxBodyBytes, 1u << 20);
  // Expected true because -urls makes this a batch run; the next test expects false for a single
  // run.
  EXPECT_TRUE(f.threadOptions().requireBody);

  // A boolean takes its value only after "=": the next word stops the flags.
  Flags b = parseFlags({"./forum2md", "-gfm", "false", "-url", "x"});
  // "-gfm" alone means true. "false" is then the first argument that is not a flag, so parsing
  // stops there and "-url x" is not read.
  EXPECT_TRUE(b.gfm);
  EXPECT_EQ(b.url, "");
}

// The default depends on the kind of run, so the options must tell a -timeout that was not given
// from one given as 0. A batch run without the flag gets 120 seconds, and with "-timeout 0" it
// gets 0, which a plain "zero means default" test would turn back into 120.
TEST(FlagsTest, TimeoutDefaultsByKindOfRun) {
  EXPECT_EQ(parseFlags({"./forum2md", "-url", "u"}).requestOptions().timeoutSeconds, 0);
  EXPECT_EQ(parseFlags({"./forum2md", "-urls", "l"}).requestOptions().timeoutSeconds, 120);
  EXPECT_EQ(parseFlags({"./forum2md", "-urls", "l", "-timeout", "0"}).requestOptions().timeoutSeconds, 0);
  EXPECT_FALSE(parseFlags({"./forum2md", "-url", "u"}).threadOptions().requireBody);
}

// Each row expects status 2, one line that quotes the refused value or names the clashing flags,
// and then the usage. The jobs rows sit just outside both limits (0 and 65), and the twenty-digit
// one is beyond 64 bits, yet must be called out of range and not malformed. "nan" must be refused
// although common number parsers accept it. The -out row puts -urls last, so the clash has to be
// found whatever the order of the flags.
TEST(FlagsTest, BadValuesAreUsageErrorsNamingTheFlag) {
  const struct {
    std::vector<std::string> args;
    std::string message;  // the first line
  } cases[] = {
      {{"-urls", "l", "-jobs", "x"}, "invalid value \"x\" for flag -jobs: not a whole number"},
      {{"-urls", "l", "-jobs", "0"}, "invalid value \"0\" for flag -jobs: out of range (1 to 64)"},
      {{"-urls", "l", "-jobs", "65"}, "invalid value \"65\" for flag -jobs: out of range (1 to 64)"},
      {{"-urls", "l", "-jobs", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -jobs: out of range (1 to 64)"},
      {{"-urls", "l", "-rate", "-1"}, "invalid value \"-1\" for flag -rate: out of range (at least 0)"},
      {{"-urls", "l", "-rate", "nan"}, "invalid value \"nan\" for flag -rate: not a number"},
      {{"-urls", "l", "-rate", ""}, "invalid value \"\" for flag -rate: not a number"},
      {{"-urls", "l", "-retries", "1.5"}, "invalid value \"1.5\" for flag -retries: not a whole number"},
      {{"-urls", "l", "-force=maybe"}, "invalid value \"maybe\" for flag -force: not a boolean"},
      {{"-urls", "l", "-name", "slug"}, "invalid value \"slug\" for flag -name: not title or id"},
      {{"-urls", "l", "-shard", "0/4"}, "invalid value \"0/4\" for flag -shard: K/N needs 1 <= K <= N"},
      {{"-urls", "l", "-shard", "5/4"}, "invalid value \"5/4\" for flag -shard: K/N needs 1 <= K <= N"},
      {{"-urls", "l", "-shard", "2"}, "invalid value \"2\" for flag -shard: not of the form K/N"},
      {{"-url", "u", "-timeout", "-1"}, "invalid value \"-1\" for flag -timeout: out of range (at least 0)"},
      {{"-url", "u", "-max-page-mb", "0"}, "invalid value \"0\" for flag -max-page-mb: out of range (1 to 1048576)"},
      {{"-url", "u", "-base-url", "https://forum.example.com"},
       "invalid value \"https://forum.example.com\" for flag -base-url: not an absolute http(s) address ending in \"/\""},
      {{"-url", "u", "-base-url", "ftp://forum.example.com/"},
       "invalid value \"ftp://forum.example.com/\" for flag -base-url: not an absolute http(s) address ending in \"/\""},
      {{"-url", "u", "-base-url", "https:///"},
       "invalid value \"https:///\" for flag -base-url: not an absolute http(s) address ending in \"/\""},
      {{"-url", "u", "-old-image-host="}, "invalid value \"\" for flag -old-image-host: empty host"},
      {{"-url", "u", "-new-image-host", ""}, "invalid value \"\" for flag -new-image-host: empty host"},
      {{"-urls", "l", "-url", "u"}, "flag -urls cannot be used with -url"},
      {{"-out", "x.md", "-urls", "l"}, "flag -urls cannot be used with -out"},
      {{"-url", "u", "-jobs", "2"}, "flag -jobs is for batch runs (with -urls)"},
      {{"-url", "u", "-force"}, "flag -force is for batch runs (with -urls)"},
      {{"-dir", "d"}, "flag -dir is for batch runs (with -urls)"},
      {{"-url", "u", "-max-pages", "5"}, "flag -max-pages needs -replies"},
      {{"-url", "u", "-replies", "-max-pages", "0"}, "invalid value \"0\" for flag -max-pages: out of range (1 to 1000000)"},
  };
  for (const auto& c : cases) {
    // The rows leave out the program path to stay short. It must be put in front, because
    // parseFlags takes args[0] as the program and starts reading at index 1.
    std::vector<std::string> args = {"./forum2md"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Flags f = parseFlags(args);
    EXPECT_EQ(f.exitStatus, 2) << joined(args);
    // The newline after the message is added here, so the rows hold only the first line.
    EXPECT_EQ(f.stderrText, c.message + "\n" + kUsage) << joined(args);
  }
}

// The accepting side of the checks above, with values at or near their limits. A rate of 0 and the
// shard "1/1" are valid, an empty user agent is allowed where an empty image host is not, and "-"
// after -urls is its value and does not stop the parsing. Just the status is compared, so these
// rows say nothing about the stored fields.
TEST(FlagsTest, GoodSettingsAreAccepted) {
  const std::vector<std::string> cases[] = {
      {"-url", "u", "-base-url", "http://127.0.0.1:8080/bbs/"},
      {"-url", "u", "-user-agent", "", "-cookies", "c.txt", "-gfm"},
      {"-urls", "-", "-dir", "a/b", "-rate", "0", "-shard", "1/1", "-name=title"},
      {"-urls", "-", "-replies", "-max-pages", "3"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"./forum2md"};
    // As in the test above, the program path goes first and the row's arguments follow it.
    args.insert(args.end(), c.begin(), c.end());
    Flags f = parseFlags(args);
    // The parser's own message is added to the output, so that a refused row shows its reason at
    // once.
    EXPECT_EQ(f.exitStatus, -1) << joined(args) << f.stderrText;
  }
}

}  // namespace
}  // namespace forum2md
