/*
 * Feeds argument lists to parseFlags and checks the CommandOptions that come back, and splits the
 * usage text into entries to check its shape. Most tests are tables: a row holds arguments and
 * expected results, a loop parses the row, and joined puts the arguments in the failure message. A
 * result is judged first by exitStatus (-1 goes on, 0 after help, 2 after an error), then by its
 * fields or by stderrText. Later tests call the option builders on the parsed result, which shows
 * how flags, their defaults and the kind of run combine. kUsage is the state the tests share; it
 * is constant.
 */
#include "cmd/forum2md/flags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace forum2md {
namespace {

// Built with the path that the help and error rows pass as args[0]. The usage names the program,
// so a row with another path would not match this text.
const std::string kUsage = usageText("./forum2md");

// Brackets keep empty arguments and word limits visible: {"-out", ""} prints as "[-out][]", where
// joining with spaces would hide the empty value. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

// Covers both spellings of a value and the places where parsing stops. In the row "-url -out y",
// -url takes "-out" as its value, then "y" is not a flag and ends the parsing, so out stays empty.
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
    CommandOptions f = parseFlags(c.args);
    // Arguments left over after the flags are no error: the row with "-bogus" after "--" still
    // gives -1, because the parser does not read that far.
    EXPECT_EQ(f.exitStatus, -1) << joined(c.args);
    EXPECT_EQ(f.url, c.url) << joined(c.args);
    EXPECT_EQ(f.out, c.out) << joined(c.args);
    EXPECT_EQ(f.stderrText, "") << joined(c.args);
  }
}

// Help is the usage alone with status 0; an error is one message line, then the same usage, with
// status 2. An unknown flag or a missing value is reported with one dash however it was typed
// ("--x=1" gives "-x"), while a syntax error repeats the argument as typed. In the row with "-h"
// before "-bogus" help wins, since it ends the parsing.
TEST(FlagsTest, HelpAndErrors) {
  const struct {
    std::vector<std::string> args;
    int status;
    // A std::string and not a const char*, because the rows join a message to kUsage at run time
    // and the row must own the result.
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
    CommandOptions f = parseFlags(c.args);
    EXPECT_EQ(f.exitStatus, c.status) << joined(c.args);
    // Compares the text whole, so a second message or an extra blank line would fail too.
    EXPECT_EQ(f.stderrText, c.text) << joined(c.args);
  }
}

// One flag of the usage text: "  -name type" and "    \thelp".
struct UsageEntry {
  // Without the leading dash.
  std::string name;
  std::string type;  // "" for a boolean
  // What follows the tab, including the closing "(default ...)" note when there is one.
  std::string help;
};

// The entries of `text` after its first line; a line out of that shape
// fails the test.
std::vector<UsageEntry> usageEntries(const std::string& text) {
  std::vector<std::string> lines;
  // Moves past each newline, so a closing newline adds no empty line: for "a\nb\n" the position
  // goes 0, 2, 4 and stops at the size with two lines.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      // ADD_FAILURE records the failure but does not leave the loop. The break does, and it is
      // needed: npos + 1 wraps to 0, and the loop would start over from the beginning without end.
      ADD_FAILURE() << "the text does not end in a newline";
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<UsageEntry> entries;
  // Starts at 1 to pass over the "Usage of" heading, then steps by two, since an entry is a flag
  // line followed by its help line.
  for (size_t i = 1; i < lines.size(); i += 2) {
    const std::string& flag = lines[i];
    // A last flag line without a partner gets an empty help, which fails the checks below instead
    // of reading past the vector.
    const std::string help = i + 1 < lines.size() ? lines[i + 1] : "";
    // rfind with position 0 can match only at the start, so a result of 0 means the line has this
    // prefix.
    EXPECT_EQ(flag.rfind("  -", 0), 0u) << flag;
    EXPECT_EQ(help.rfind("    \t", 0), 0u) << help;
    // The prefix of four spaces and a tab is 5 characters long, so this asks for at least two
    // characters of help.
    EXPECT_GT(help.size(), 6u) << "no help for " << flag;
    // The search starts after the "  -" prefix, whose own spaces would otherwise be found first.
    // For "  -out string" it finds 6: the name is the 3 characters from 3, "out", and the type
    // starts at 7, "string". For "  -gfm" it finds nothing, so the rest of the line is the name
    // and the type is empty. The min on the help keeps substr from throwing on a line shorter than
    // the prefix.
    const size_t space = flag.find(' ', 3);
    UsageEntry e{flag.substr(3, space == std::string::npos ? std::string::npos : space - 3),
                 space == std::string::npos ? "" : flag.substr(space + 1), help.substr(std::min<size_t>(5, help.size()))};
    EXPECT_TRUE(e.type == "" || e.type == "string" || e.type == "int" || e.type == "float") << flag;
    entries.push_back(std::move(e));
  }
  return entries;
}

// The usage text as the flag package writes it: each flag once, in name
// order, with its type (none for booleans), its help and a default that is
// not the zero value; every flag listed is one the parser knows.
TEST(FlagsTest, UsageListsEveryFlagOnceInOrder) {
  // A path other than the one in kUsage, to show that the heading follows the argument.
  const std::string text = usageText("/usr/bin/forum2md");
  // Fatal, because usageEntries skips the first line on the understanding that it is this heading.
  ASSERT_EQ(text.rfind("Usage of /usr/bin/forum2md:\n", 0), 0u);
  const std::vector<UsageEntry> entries = usageEntries(text);
  // A floor on the number of entries: with an empty list the two loops below would pass without
  // checking anything.
  ASSERT_GE(entries.size(), 20u);
  // Strictly less, so one comparison catches both a wrong order and a repeated name.
  for (size_t i = 1; i < entries.size(); ++i)
    EXPECT_LT(entries[i - 1].name, entries[i].name) << "out of order or listed twice";
  for (const UsageEntry& e : entries) {
    // The "=" form gives booleans and valued flags alike their value within one argument. The
    // value 1 need not be a good one: "-name=1" is refused as a bad value. That is why only the
    // message for an unknown flag counts as a failure here.
    const std::string arg = "-" + e.name + (e.type.empty() ? "=true" : "=1");
    const CommandOptions f = parseFlags({"./forum2md", arg});
    EXPECT_EQ(f.stderrText.rfind("flag provided but not defined", 0), std::string::npos) << arg;
  }

  // Defaults: shown when they are not the zero value, quoted for strings.
  const struct {
    const char* name;
    const char* type;
    const char* defaultNote;  // how the help ends; "" when no default is shown
  } flags[] = {
      {"base-url", "string", " (default \"" FORUM2MD_BASE_URL "\")"},
      {"dir", "string", " (default \".\")"},
      {"jobs", "int", " (default 4)"},
      {"rate", "float", " (default 2)"},
      {"user-agent", "string", " (default \"forum2md/" FORUM2MD_VERSION "\")"},
      {"timeout", "int", ""},
      {"cookies", "string", ""},
      {"gfm", "", ""},
      {"out", "string", ""},
      {"url", "string", ""},
  };
  for (const auto& want : flags) {
    auto e = std::find_if(entries.begin(), entries.end(), [&](const UsageEntry& u) { return u.name == want.name; });
    // Fatal, because the lines below read through the iterator.
    ASSERT_NE(e, entries.end()) << want.name;
    EXPECT_EQ(e->type, want.type) << want.name;
    const std::string_view note = want.defaultNote;
    if (note.empty()) {
      EXPECT_EQ(e->help.find("(default "), std::string::npos) << want.name << ": " << e->help;
    } else {
      // The size is compared first, since the subtraction is unsigned and would wrap for a help
      // shorter than the note. It must be larger, not equal, so that some help stands before the
      // note.
      EXPECT_TRUE(e->help.size() > note.size() && e->help.compare(e->help.size() - note.size(), note.size(), note) == 0)
          << want.name << ": " << e->help;
    }
  }

  // One entry whole: -out and -url keep the help they always had.
  EXPECT_NE(text.find("\n  -out string\n    \toutput file\n"), std::string::npos);
  // The newlines at both ends pin whole lines: a default note or any other words added after the
  // help would break the match.
  EXPECT_NE(text.find("\n  -url string\n    \tinput file\n"), std::string::npos);
}

}  // namespace
}  // namespace forum2md

namespace forum2md {
namespace {

// One batch command line with a flag of each type, to follow the values from text to field and on
// into the built options.
TEST(FlagsTest, TypedValues) {
  CommandOptions f = parseFlags({"./forum2md", "-urls", "list", "-jobs", "8", "-rate=0.5", "-retries", "0", "-force",
                        "-name", "id", "-shard", "2/4", "-timeout", "30", "-max-page-mb", "1", "-gfm=false"});
  // Fatal and with stderrText attached, so that a refused command line shows the parser's message
  // instead of a row of wrong fields.
  ASSERT_EQ(f.exitStatus, -1) << f.stderrText;
  EXPECT_TRUE(f.batch());
  EXPECT_EQ(f.jobs, 8);
  // Exact comparison is sound here because 0.5 has an exact binary form.
  EXPECT_EQ(f.rate, 0.5);
  EXPECT_EQ(f.retries, 0);
  EXPECT_TRUE(f.force);
  EXPECT_FALSE(f.gfm);
  EXPECT_EQ(f.name, "id");
  // The command line counts shards from 1 and the field from 0, so "2/4" is stored as 1 and 4.
  EXPECT_EQ(f.shardIndex, 1);
  EXPECT_EQ(f.shardCount, 4);
  EXPECT_EQ(f.requestOptions().timeoutSeconds, 30);
  // Megabytes become bytes by a factor of 1 << 20, so "-max-page-mb 1" is 1048576.
  EXPECT_EQ(f.requestOptions().maxBodyBytes, 1u << 20);
  // Follows from -urls: a batch run requires a body, while a single run does not.
  EXPECT_TRUE(f.threadOptions().requireBody);

  // A boolean takes its value only after "=": the next word stops the flags.
  CommandOptions b = parseFlags({"./forum2md", "-gfm", "false", "-url", "x"});
  EXPECT_TRUE(b.gfm);
  EXPECT_EQ(b.url, "");
}

// The field timeout holds 0 both when the flag is absent and after "-timeout 0", so its value
// alone cannot choose between the batch limit of 120 and no limit. The third line fails if the
// builder looks at the value without asking whether the flag was given.
TEST(FlagsTest, TimeoutDefaultsByKindOfRun) {
  EXPECT_EQ(parseFlags({"./forum2md", "-url", "u"}).requestOptions().timeoutSeconds, 0);
  EXPECT_EQ(parseFlags({"./forum2md", "-urls", "l"}).requestOptions().timeoutSeconds, 120);
  EXPECT_EQ(parseFlags({"./forum2md", "-urls", "l", "-timeout", "0"}).requestOptions().timeoutSeconds, 0);
  EXPECT_FALSE(parseFlags({"./forum2md", "-url", "u"}).threadOptions().requireBody);
}

// Each kind of run gets its options whole from the parser.
TEST(FlagsTest, BuildsEachRunsOptions) {
  // One row for each flag that picks a kind of run here, and one for a command line that picks
  // none.
  const struct {
    std::vector<std::string> args;
    RunKind run;
  } kinds[] = {
      {{"./forum2md"}, RunKind::kNone},
      {{"./forum2md", "-url", "u"}, RunKind::kSingle},
      {{"./forum2md", "-urls", "l"}, RunKind::kBatch},
      {{"./forum2md", "-discover", "d"}, RunKind::kDiscover},
      {{"./forum2md", "-forum", "f"}, RunKind::kForum},
  };
  for (const auto& k : kinds) EXPECT_EQ(parseFlags(k.args).run(), k.run) << joined(k.args);

  const SingleOptions single =
      parseFlags({"./forum2md", "-url", "u", "-out", "o.md", "-gfm", "-timeout", "7", "-keep-images"}).singleOptions();
  EXPECT_EQ(single.url, "u");
  EXPECT_EQ(single.out, "o.md");
  EXPECT_TRUE(single.thread.gfm);
  EXPECT_FALSE(single.thread.requireBody);
  EXPECT_EQ(single.request.timeoutSeconds, 7);
  EXPECT_TRUE(single.images.keep);

  // Leaves -timeout out on purpose of the check further down: the request limit must then be the
  // 120 seconds of a batch run.
  const BatchOptions batch = parseFlags({"./forum2md", "-urls", "l", "-dir", "d", "-jobs", "9", "-rate", "0.5",
                                         "-retries", "1", "-force", "-name", "translit", "-shard", "3/5", "-log",
                                         "run.jsonl", "-bundle"})
                                 .batchOptions();
  EXPECT_EQ(batch.list, "l");
  EXPECT_EQ(batch.dir, "d");
  EXPECT_EQ(batch.jobs, 9);
  EXPECT_EQ(batch.rate, 0.5);
  EXPECT_EQ(batch.retries, 1);
  EXPECT_TRUE(batch.force);
  // The one text value of -name is spread over two booleans in BatchOptions, so a new name has to
  // be mapped in the builder as well as accepted by the parser.
  EXPECT_FALSE(batch.nameById);
  EXPECT_TRUE(batch.nameByTranslit);
  // "3/5" again becomes index 2 of 5, here as unsigned values, whereas CommandOptions keeps them
  // as long.
  EXPECT_EQ(batch.shardIndex, 2u);
  EXPECT_EQ(batch.shardCount, 5u);
  EXPECT_EQ(batch.logPath, "run.jsonl");
  EXPECT_TRUE(batch.thread.requireBody);
  EXPECT_EQ(batch.request.timeoutSeconds, 120);
  EXPECT_TRUE(batch.images.bundle);
  EXPECT_TRUE(parseFlags({"./forum2md", "-urls", "l", "-name", "id"}).batchOptions().nameById);
  // -markup: the rules, the furniture left to them, the log-in wall of pictures.
  for (const char* kind : {"-url", "-urls"}) {
    const CommandOptions markup = parseFlags({"./forum2md", kind, "u", "-markup"});
    // Takes the thread options from the builder that fits the kind of run, so that -markup is
    // shown to reach both of them.
    const ThreadOptions thread = markup.batch() ? markup.batchOptions().thread : markup.singleOptions().thread;
    // One flag has to set three switches in different option structs; the conjunction fails if any
    // of them is missed.
    EXPECT_TRUE(thread.markup && thread.layout.markup && markup.imageOptions().loginWall) << kind;
    const ThreadOptions plain = parseFlags({"./forum2md", kind, "u"}).threadOptions();
    EXPECT_FALSE(plain.markup || plain.layout.markup || parseFlags({"./forum2md", kind, "u"}).imageOptions().loginWall);
  }

  const DiscoverOptions discover = parseFlags({"./forum2md", "-discover", "a", "-discover", "b", "-o", "t.txt",
                                               "-max-pages", "3", "-rate", "0", "-retries", "2", "-tids", "4-9",
                                               "-tid-form", "query"})
                                       .discoverOptions();
  // Repeated -discover flags add up in the order given, unlike -url, where the later value
  // replaces the earlier one.
  EXPECT_EQ(discover.starts, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(discover.out, "t.txt");
  EXPECT_EQ(discover.maxPages, 3);
  EXPECT_EQ(discover.tidFirst, 4);
  EXPECT_EQ(discover.tidLast, 9);
  // The text "query" for -tid-form becomes a boolean in DiscoverOptions.
  EXPECT_TRUE(discover.tidQuery);
  EXPECT_EQ(discover.client.rate, 0);
  EXPECT_EQ(discover.client.retries, 2);
  // A discovery gets the 120 second limit as well, although batch() is false when only -discover
  // is given.
  EXPECT_EQ(discover.client.request.timeoutSeconds, 120);

  // -forum: one start, the batch over the directory.
  const CommandOptions forum = parseFlags({"./forum2md", "-forum", "f", "-dir", "d", "-rediscover"});
  // The single address of -forum becomes the one start of the discovery, so the same discovery
  // options serve both flags.
  EXPECT_EQ(forum.discoverOptions().starts, std::vector<std::string>{"f"});
  EXPECT_EQ(forum.batchOptions().dir, "d");
  EXPECT_TRUE(forum.rediscover);

  // -sweep: as needed without it, always with it, never with -sweep=false.
  using Sweep = DiscoverOptions::Sweep;
  // Three outcomes come from one boolean: sweep is false both here and after "-sweep=false", and
  // only the set of given names separates kAuto from kNever.
  EXPECT_EQ(forum.discoverOptions().sweep, Sweep::kAuto);
  EXPECT_EQ(parseFlags({"./forum2md", "-discover", "a", "-sweep"}).discoverOptions().sweep, Sweep::kAlways);
  EXPECT_EQ(parseFlags({"./forum2md", "-forum", "f", "-sweep=false"}).discoverOptions().sweep, Sweep::kNever);
}

// A post's image downloads share a deadline of five request time limits,
// none when requests have no limit; at most -max-images of them, and
// -max-attachments attachments.
TEST(FlagsTest, ImageLimits) {
  // The deadline is five times the request limit: 10 seconds give 50, the batch default of 120
  // gives 600, and a single run without -timeout gives 0, which means none.
  const struct {
    std::vector<std::string> args;
    size_t maxImages;
    long deadline;
    // The initializer lets rows that do not touch this limit leave it out and expect the flag's
    // default.
    size_t maxAttachments = 500;
  } cases[] = {
      {{"-url", "u", "-images", "i"}, 500, 0},
      {{"-url", "u", "-images", "i", "-timeout", "10", "-max-images", "3"}, 3, 50},
      {{"-urls", "l", "-bundle"}, 500, 600},
      {{"-urls", "l", "-bundle", "-attachments", "-max-attachments", "7"}, 500, 600, 7},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"./forum2md"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ImageOptions f = parseFlags(args).imageOptions();
    EXPECT_EQ(f.maxImages, c.maxImages) << joined(args);
    EXPECT_EQ(f.deadlineSeconds, c.deadline) << joined(args);
    EXPECT_EQ(f.maxAttachments, c.maxAttachments) << joined(args);
  }
}

// Each row breaks one rule, either of a value on its own or of flags used together. A whole number
// too long for the type, such as the 20 digits for -jobs, counts as out of range and not as
// malformed. Messages about pairs do not depend on the order typed: "-out x.md -urls l" still
// names -urls first.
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
      {{"-urls", "l", "-name", "slug"}, "invalid value \"slug\" for flag -name: not title, id or translit"},
      {{"-url", "u", "-attachments"}, "flag -attachments needs -images or -bundle"},
      {{"-url", "u", "-images", "i", "-max-attachment-mb", "0"},
       "invalid value \"0\" for flag -max-attachment-mb: out of range (1 to 1048576)"},
      {{"-urls", "l", "-shard", "0/4"}, "invalid value \"0/4\" for flag -shard: K/N needs 1 <= K <= N"},
      {{"-urls", "l", "-shard", "5/4"}, "invalid value \"5/4\" for flag -shard: K/N needs 1 <= K <= N"},
      {{"-urls", "l", "-shard", "2"}, "invalid value \"2\" for flag -shard: not of the form K/N"},
      {{"-url", "u", "-timeout", "-1"}, "invalid value \"-1\" for flag -timeout: out of range (0 to 2147483)"},
      // Limits that would switch themselves off: a spacing past the clock's
      // range, a time limit the HTTP library refuses.
      {{"-urls", "l", "-rate", "1e-10"}, "invalid value \"1e-10\" for flag -rate: out of range (0, or at least 0.001)"},
      {{"-urls", "l", "-timeout", "2147484"}, "invalid value \"2147484\" for flag -timeout: out of range (0 to 2147483)"},
      {{"-url", "u", "-max-images", "0"}, "invalid value \"0\" for flag -max-images: out of range (1 to 1000000)"},
      {{"-url", "u", "-max-attachments", "0"},
       "invalid value \"0\" for flag -max-attachments: out of range (1 to 1000000)"},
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
      {{"-url", "u", "-max-pages", "5"}, "flag -max-pages needs -replies, -discover or -forum"},
      {{"-url", "u", "-replies", "-max-pages", "0"}, "invalid value \"0\" for flag -max-pages: out of range (1 to 1000000)"},
      {{"-redirects", "caddy", "-dir", "d"}, "invalid value \"caddy\" for flag -redirects: not nginx, apache or netlify"},
      {{"-redirects", "nginx"}, "flag -redirects needs -dir"},
      {{"-redirects", "nginx", "-dir", "d", "-jobs", "2"}, "flag -redirects cannot be used with -jobs"},
      {{"-relink", "d", "-urls", "l"}, "flag -relink cannot be used with -urls"},
      {{"-relink", "d", "-o", "f"}, "flag -relink cannot be used with -o"},
      {{"-url", "u", "-site-path", "/posts/"}, "flag -site-path needs -urls, -forum, -relink or -redirects"},
      {{"-relink", "d", "-site-path", "posts"}, "invalid value \"posts\" for flag -site-path: not a path starting with /"},
  };
  for (const auto& c : cases) {
    // The parser takes args[0] as the program path, so without this element it would swallow the
    // row's first flag.
    std::vector<std::string> args = {"./forum2md"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandOptions f = parseFlags(args);
    EXPECT_EQ(f.exitStatus, 2) << joined(args);
    // Expects the one message and then the usage, so a command line must stop at its first error
    // instead of collecting several.
    EXPECT_EQ(f.stderrText, c.message + "\n" + kUsage) << joined(args);
  }
}

// The counterpart of the table above, with values right on the limits: -rate 0 and 0.001, -timeout
// 2147483, -max-images 1, -shard 1/1. It also fixes some differences between flags: an empty
// -user-agent is accepted though an empty image host is not, and -o goes with -redirects though
// not with -relink.
TEST(FlagsTest, GoodSettingsAreAccepted) {
  const std::vector<std::string> cases[] = {
      {"-url", "u", "-base-url", "http://127.0.0.1:8080/bbs/"},
      {"-url", "u", "-user-agent", "", "-cookies", "c.txt", "-gfm"},
      {"-urls", "-", "-dir", "a/b", "-rate", "0", "-shard", "1/1", "-name=title"},
      {"-urls", "-", "-rate", "0.001", "-timeout", "2147483", "-max-images", "1"},
      {"-urls", "-", "-dir", "site/content/posts", "-site-path", "/blog/"},
      {"-relink", "site/content/posts", "-site-path", "/blog/"},
      {"-redirects", "apache", "-dir", "d", "-o", "map.txt"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"./forum2md"};
    args.insert(args.end(), c.begin(), c.end());
    CommandOptions f = parseFlags(args);
    EXPECT_EQ(f.exitStatus, -1) << joined(args) << f.stderrText;
  }
}

}  // namespace
}  // namespace forum2md

namespace forum2md {
namespace {

// -forum is the whole migration; each part is switched off on its own, and
// the other kinds of run keep their defaults.
TEST(FlagsTest, ForumTurnsOnTheWholeMigration) {
  // The rows fill these members by position, so their order here must match the order of the
  // values in the table.
  struct Want {
    bool replies, meta, bundle, attachments, clean;
    const char* layout;
    const char* name;
    const char* images;
  };
  // Some defaults of -forum depend on others. With "-bundle=false" the attachments go off too, as
  // they need a bundle or an image directory. With "-images img" the bundle goes off but the
  // attachments stay on. An explicit "-attachments" is not dropped in that way: together with
  // "-bundle=0" it is an error.
  const struct {
    std::vector<std::string> args;
    Want want;
  } cases[] = {
      {{"-forum", "F"}, {true, true, true, true, true, "auto", "translit", ""}},
      {{"-forum", "F", "-replies=false", "-meta=false", "-clean=false"},
       {false, false, true, true, false, "auto", "translit", ""}},
      {{"-forum", "F", "-bundle=false"}, {true, true, false, false, true, "auto", "translit", ""}},
      {{"-forum", "F", "--attachments=false", "-layout", "default", "-name", "title"},
       {true, true, true, false, true, "default", "title", ""}},
      {{"-forum", "F", "-images", "img"}, {true, true, false, true, true, "auto", "translit", "img"}},
      {{"-forum", "F", "-bundle=0", "-attachments"}, {true, true, false, true, true, "auto", "translit", ""}},
      {{"-urls", "L"}, {false, false, false, false, false, "default", "title", ""}},
      {{"-url", "U"}, {false, false, false, false, false, "default", "title", ""}},
      {{"-discover", "D"}, {false, false, false, false, false, "default", "title", ""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"./forum2md"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandOptions f = parseFlags(args);
    const std::string what = c.args[0] + " " + c.args.back();
    // Picks out the one row whose last argument is exactly this. It is refused by the parser, so
    // the continue skips the field checks and the values in its Want are not compared.
    if (c.args.back() == "-attachments") {
      // -attachments without -bundle or -images still needs one of them.
      EXPECT_EQ(f.exitStatus, 2) << what;
      EXPECT_EQ(f.stderrText.rfind("flag -attachments needs -images or -bundle\n", 0), 0u) << f.stderrText;
      continue;
    }
    // Fatal, since the fields of a refused command line say nothing about the defaults.
    ASSERT_EQ(f.exitStatus, -1) << what << ": " << f.stderrText;
    EXPECT_EQ(f.replies, c.want.replies) << what;
    EXPECT_EQ(f.meta, c.want.meta) << what;
    EXPECT_EQ(f.bundle, c.want.bundle) << what;
    EXPECT_EQ(f.attachments, c.want.attachments) << what;
    EXPECT_EQ(f.clean, c.want.clean) << what;
    EXPECT_EQ(f.layout, c.want.layout) << what;
    EXPECT_EQ(f.name, c.want.name) << what;
    EXPECT_EQ(f.images, c.want.images) << what;
    // What -forum turns on changes the fields but must not enter the given set, which holds only
    // flags that were typed. The size test guards the index, as some rows have just two arguments.
    // A set counts 0 or 1, hence the boolean turned into a size_t.
    EXPECT_EQ(f.given.count("replies"), static_cast<size_t>(c.args.size() > 2 && c.args[2] == "-replies=false"))
        << what << ": what -forum turns on is not given";
  }
  // Follows the defaults of a bare -forum through the builder, since a field set in CommandOptions
  // has no effect on the run until it is copied into BatchOptions.
  const BatchOptions b = parseFlags({"./forum2md", "-forum", "F"}).batchOptions();
  EXPECT_TRUE(b.nameByTranslit);
  EXPECT_TRUE(b.images.bundle);
  EXPECT_TRUE(b.images.attachments);
  EXPECT_TRUE(b.thread.replies);
  EXPECT_TRUE(b.thread.meta);
  EXPECT_TRUE(b.thread.layout.clean);
  // The text "auto" has become the enum value by this point.
  EXPECT_EQ(b.thread.layout.layout, Layout::kAuto);
  // The usage says so.
  EXPECT_TRUE(b.thread.markup);
  // Pins the wording and order of the list in the help, so a change to what -forum turns on must
  // be made in the usage text and here as well. The searched text stops before the closing
  // parenthesis, which leaves the rest of that sentence free to change.
  EXPECT_NE(usageText("f").find("turns on -replies, -meta, -bundle, -attachments, -layout auto, -clean, -markup "
                                "and -name translit (switch one off with -flag=false"),
            std::string::npos)
      << usageText("f");
}

}  // namespace
}  // namespace forum2md
