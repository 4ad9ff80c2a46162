/*
 * Turns the argument list into a CommandOptions, or into one that carries an exit status and the
 * text to print. One static table describes the flags; parsing, the usage text and the flag
 * listing all read it, so they cannot disagree. For each argument parseFlags finds the table
 * entry, stores the value through the entry's member pointer, runs its check and records the name
 * in `given`. After the last flag, applyForumValues fills in what -forum turns on, and then
 * crossCheck judges the combination. That order matters, because the cross checks look both at
 * final values and at which names the user typed.
 */
#include "cmd/forum2md/flags.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <variant>

#include "cmd/forum2md/forumvalues.h"
#include "forum/page/layout.h"

namespace forum2md {
namespace {

// Checks a value after it is stored; returns "" or why it is refused.
using Check = std::function<std::string(const CommandOptions&)>;

// One row of the flag table. Rows are written as positional initializers, so a new member belongs
// at the end, or every row has to be revised.
struct FlagDef {
  const char* name;
  // The order of the alternatives is part of the contract: typeName switches on the index (0
  // string, 1 long, 2 double, 3 bool, 4 list).
  std::variant<std::string CommandOptions::*, long CommandOptions::*, double CommandOptions::*, bool CommandOptions::*,
               std::vector<std::string> CommandOptions::*>
      field;  // a list gets each value given
  const char* help;
  // Makes crossCheck refuse the flag in a single run and discoveryCheck refuse it with -discover,
  // where -rate and -retries are let through.
  bool batchOnly = false;
  // A whole number flag must set both bounds: with min and max left at 0, store accepts nothing
  // but 0.
  long min = 0;  // bounds of a whole or decimal number
  // Read for whole numbers; store compares a decimal with `min` alone, so an upper limit on a
  // decimal needs a `check`.
  long max = 0;
  // Runs after the value is in place and sees the options parsed so far, not those later on the
  // command line. Conditions between flags therefore belong in crossCheck.
  Check check = nullptr;
  // Reads the value into CommandOptions itself instead of `field` (for -shard).
  std::function<std::string(CommandOptions&, const std::string&)> read = nullptr;
};

// Stands in `max` for "no upper bound"; a row can therefore not use -1 as a real maximum.
constexpr long kNoMax = -1;

std::string checkBaseUrl(const CommandOptions& f) {
  const std::string& u = f.baseUrl;
  size_t scheme = u.starts_with("https://") ? 8 : u.starts_with("http://") ? 7 : 0;
  if (scheme == 0 || u.size() <= scheme || u[scheme] == '/' || u.back() != '/' ||
      u.find_first_of(" \t\r\n") != std::string::npos)
    return "not an absolute http(s) address ending in \"/\"";
  return "";
}

// Takes a member pointer, not a value, because the table is built before any flag is parsed; the
// returned check reads the field when it runs.
Check notEmpty(std::string CommandOptions::*field) {
  return [field](const CommandOptions& f) { return (f.*field).empty() ? std::string("empty host") : ""; };
}

// Binds the field in the same way as notEmpty, so one selector test serves the title, author and
// body flags.
Check validSelector(std::string CommandOptions::*field) {
  return [field](const CommandOptions& f) { return selectorError(f.*field); };
}

// The slowest rate whose spacing the clock can hold, with room for the
// slow-downs after 429s.
constexpr double kMinRate = 0.001;

// Negative, infinite and NaN rates never get here, since store refuses them first. That leaves the
// gap between 0 and kMinRate: 0.0005 is refused, 0.001 passes.
std::string checkRate(const CommandOptions& f) {
  return f.rate == 0 || f.rate >= kMinRate ? "" : "out of range (0, or at least 0.001)";
}

// The longest request time limit the HTTP library takes.
constexpr long kMaxTimeoutSeconds = 2147483;

// Parses K/N, counted from 1, into an index counted from 0: "2/4" gives shardIndex 1 and
// shardCount 4. Both fields are written only after all tests pass.
std::string readShard(CommandOptions& f, const std::string& value) {
  size_t slash = value.find('/');
  auto number = [](const std::string& s, long& out) {
    // Nine digits at most keeps std::stol from throwing, as 999999999 fits even a 32-bit long. The
    // digit test also refuses signs, spaces and a second slash: "1/2/3" leaves "2/3" as N.
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    out = std::stol(s);
    return true;
  };
  long k = 0, n = 0;
  // The npos test has to come first. Without a slash, both substr calls would yield the whole
  // value (npos + 1 wraps to 0), and "5" would pass as 5/5.
  if (slash == std::string::npos || !number(value.substr(0, slash), k) || !number(value.substr(slash + 1), n))
    return "not of the form K/N";
  if (n < 1 || k < 1 || k > n) return "K/N needs 1 <= K <= N";
  f.shardIndex = k - 1;
  f.shardCount = n;
  return "";
}

// Parses an inclusive range of thread ids: "100-250" sets tidFirst 100 and tidLast 250, and "7-7"
// names one thread. The split is at the first dash, so "-5-9" has an empty A and is refused.
std::string readTids(CommandOptions& f, const std::string& value) {
  size_t dash = value.find('-');
  auto number = [](const std::string& s, long& out) {
    if (s.empty() || s.size() > 12 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    out = std::stol(s);
    return true;
  };
  long a = 0, b = 0;
  // As in readShard, a value without the separator must be caught before the substr calls, or "7"
  // would be read as 7-7.
  if (dash == std::string::npos || !number(value.substr(0, dash), a) || !number(value.substr(dash + 1), b))
    return "not of the form A-B";
  if (a < 1 || a > b) return "A-B needs 1 <= A <= B";
  f.tidFirst = a;
  f.tidLast = b;
  return "";
}

// The help of -forum, with what it turns on.
const char* forumHelp() {
  // Static because the table keeps the bare c_str() pointer; a local string would leave it
  // dangling.
  static const std::string help =
      "migrate a whole forum: discover its threads from this address into DIR/.forum2md-threads.txt (once), "
      "then convert them as -urls does; turns on " +
      forumValuesText() + " (switch one off with -flag=false, e.g. -replies=false, or give it another value)";
  return help.c_str();
}

// The table, in name order (the usage text lists it as it stands).
const std::vector<FlagDef>& flagTable() {
  // Built once, on first use, and constant afterwards, so the FlagDef pointers findFlag hands out
  // stay valid until the program ends.
  static const std::vector<FlagDef> table = {
      {"attachments", &CommandOptions::attachments,
       "also download the post's attachment links into the image store as <h2>/<h16>/<file name> and link the "
       "copies (with -images or -bundle)"},
      {"author-selector", &CommandOptions::authorSelector,
       "CSS selector of the first post's author link, searched in the whole page, in place of the built-in ones",
       false, 0, 0, validSelector(&CommandOptions::authorSelector)},
      {"base-url", &CommandOptions::baseUrl,
       "absolute address of the forum's site root, ending in /; put before relative attachment links",
       false, 0, 0, checkBaseUrl},
      {"body-selector", &CommandOptions::bodySelector,
       "CSS selector of the first post's body, searched in the whole page, in place of the built-in ones",
       false, 0, 0, validSelector(&CommandOptions::bodySelector)},
      {"bundle", &CommandOptions::bundle,
       "write each post as a page bundle, DIR/<name>/index.md, with its images downloaded beside it",
       true},
      {"clean", &CommandOptions::clean,
       "remove the forum's notices, attachment tips, edit notes and plugin blocks from the post body"},
      {"cookies", &CommandOptions::cookies,
       "Netscape cookies.txt file whose cookies go with every request to matching hosts"},
      {"dir", &CommandOptions::dir, "directory of the posts and the run log (created when missing)", true},
      {"discover", &CommandOptions::discover,
       "write the thread addresses found from this index, board or archiver address (repeatable), one a line, "
       "to -o or standard output"},
      {"faithful", &CommandOptions::faithful,
       "write Markdown that renders to what a reader of the page saw (escaped text, kept spaces, code as text)"},
      {"force", &CommandOptions::force, "convert again threads that the run logs in -dir say are done", true},
      {"forum", &CommandOptions::forum, forumHelp(), true},
      {"gfm", &CommandOptions::gfm, "also convert strikethrough, tables and task list items (GitHub Flavored Markdown)"},
      {"image-url", &CommandOptions::imageUrl,
       "address written before <h2>/<h16>.<ext> of a downloaded image; without it, the path from the post's folder to -images"},
      {"images", &CommandOptions::images,
       "download the post's images and cover into this directory as <h2>/<h16>.<ext> and link the copies (implies -keep-images)",
       false, 0, 0, [](const CommandOptions& f) { return f.images.empty() ? "empty directory" : ""; }},
      {"jobs", &CommandOptions::jobs, "threads in progress at once (1 to 64)", true, 1, 64},
      {"keep-images", &CommandOptions::keepImages,
       "keep the post's images: lazily loaded ones get their real address, relative ones are made absolute"},
      {"layout", &CommandOptions::layout,
       "page layouts to look in: default (the current one) or auto (also older, classic and mobile ones for "
       "fields not found)",
       false, 0, 0,
       [](const CommandOptions& f) { return parseLayout(f.layout) ? "" : "not default or auto"; }},
      {"log", &CommandOptions::log,
       "run log of this run, in place of .forum2md-log.jsonl (.forum2md-log-K-of-N.jsonl with -shard) in -dir",
       true, 0, 0, [](const CommandOptions& f) { return f.log.empty() ? "empty file name" : ""; }},
      {"markup", &CommandOptions::markup,
       "the forum's own markup as the Markdown a reader expects: code blocks, tables, attachment lists, polls, "
       "media links, hidden-content notices, quotes (see the README)"},
      {"max-attachment-mb", &CommandOptions::maxAttachmentMb,
       "largest attachment kept by -attachments, in MB; a larger one keeps its remote link", false, 1, 1048576},
      {"max-attachments", &CommandOptions::maxAttachments,
       "attachments downloaded for one post at most (with -attachments); the rest keep their forum address", false,
       1, 1000000},
      {"max-images", &CommandOptions::maxImages,
       "images downloaded for one post at most (with -images or -bundle); the rest keep their remote address",
       false, 1, 1000000},
      {"max-page-mb", &CommandOptions::maxPageMb,
       "largest page body in MB after decompression; a larger page fails with \"page too large\"",
       false, 1, 1048576},
      {"max-pages", &CommandOptions::maxPages,
       "most pages read of one board (-discover, -forum) or, with -replies, of one thread: a thread of more pages "
       "fails with \"thread has more than N pages\"",
       false, 1, 1000000},
      {"meta", &CommandOptions::meta,
       "front matter from the page: date, board as category, type label and thread tags, old address as alias"},
      {"name", &CommandOptions::name,
       "names of the posts: title (the title's slug; the thread id when that is empty), id (always the thread id) "
       "or translit (the slug of the title written in Latin letters, at most 80 characters)",
       true, 0, 0,
       [](const CommandOptions& f) {
         // Exact, case-sensitive match: "Title" is refused.
         return f.name == "title" || f.name == "id" || f.name == "translit" ? "" : "not title, id or translit";
       }},
      {"new-image-host", &CommandOptions::newImageHost, "image host name put in place of -old-image-host",
       false, 0, 0, notEmpty(&CommandOptions::newImageHost)},
      {"o", &CommandOptions::discoverOut,
       "file the -discover addresses or the -redirects map go to (replaced) instead of standard output"},
      {"old-image-host", &CommandOptions::oldImageHost, "image host name replaced in the cover image address",
       false, 0, 0, notEmpty(&CommandOptions::oldImageHost)},
      {"out", &CommandOptions::out, "output file"},
      {"rate", &CommandOptions::rate, "at most this many requests per second to one host, for all jobs together (0: no limit)",
       true, 0, kNoMax, checkRate},
      {"redirects", &CommandOptions::redirects,
       "write the redirect map (nginx, apache or netlify) from every old address of the threads and boards "
       "written in -dir to their new addresses, to -o or standard output",
       false, 0, 0,
       [](const CommandOptions& f) { return parseRedirectFormat(f.redirects) ? "" : "not nginx, apache or netlify"; }},
      {"rediscover", &CommandOptions::rediscover, "with -forum: discover again though DIR/.forum2md-threads.txt is there",
       true},
      {"refresh", &CommandOptions::refresh,
       "with -forum: read the boards again and convert again the threads whose board row shows another reply count "
       "or last post time than their post was made from, and the new ones",
       true},
      {"relink", &CommandOptions::relink,
       "rewrite the links between the posts of this directory to the posts' addresses on the new site",
       false, 0, 0, [](const CommandOptions& f) { return f.relink.empty() ? "empty directory" : ""; }},
      {"replies", &CommandOptions::replies,
       "write every reply, from every page of the thread, below the first post (the selector flags find the first post only)"},
      {"report", &CommandOptions::report,
       "print the report of DIR (the forum's counts against its thread list and run logs) and write it to "
       "DIR/.forum2md-report.json, without any request",
       false, 0, 0, [](const CommandOptions& f) { return f.report.empty() ? "empty directory" : ""; }},
      {"retries", &CommandOptions::retries,
       "tries again after failed connections, time-outs and statuses 429, 500, 502, 503, 504", true, 0, 100},
      {"shard", &CommandOptions::shardIndex,
       "K/N: convert only the threads of shard K of N (by the SHA-256 of host and thread id), for runs side by side", true, 0, 0,
       nullptr, readShard},
      {"site-path", &CommandOptions::sitePath,
       "site address of the posts' folder, for links between posts and redirect maps (default: / and what "
       "follows content/ in the directory)",
       false, 0, 0, [](const CommandOptions& f) { return f.sitePath.starts_with("/") ? "" : "not a path starting with /"; }},
      {"sweep", &CommandOptions::sweep,
       "with -discover or -forum: also list every thread id from 1 to the highest found that was not found "
       "(-sweep=false: never, not even past a board list the forum cuts short)"},
      {"tid-form", &CommandOptions::tidForm, "address form of -tids: rewritten (thread-<tid>-1-1.html) or query "
       "(forum.php?mod=viewthread&tid=<tid>)",
       false, 0, 0, [](const CommandOptions& f) { return f.tidForm == "rewritten" || f.tidForm == "query" ? "" : "not rewritten or query"; }},
      {"tids", &CommandOptions::tidFirst,
       "A-B: with -discover BASE or -forum BASE, the addresses of threads A to B below BASE, without reading any list",
       false, 0, 0, nullptr, readTids},
      {"timeout", &CommandOptions::timeout,
       "limit in seconds for one whole request; 0 means none in single runs and 120 in batch runs",
       false, 0, kMaxTimeoutSeconds},
      {"timezone", &CommandOptions::timezone, "zone of the times the forum shows, as +HH:MM or -HH:MM (for -meta)",
       false, 0, 0, [](const CommandOptions& f) { return parseUtcOffset(f.timezone).ok() ? "" : "not +HH:MM or -HH:MM"; }},
      {"title-selector", &CommandOptions::titleSelector,
       "CSS selector of the thread's title, searched in the whole page, in place of the built-in ones",
       false, 0, 0, validSelector(&CommandOptions::titleSelector)},
      {"url", &CommandOptions::url, "input file"},
      {"urls", &CommandOptions::urls, "file of thread addresses, one a line (- for standard input): a batch run", true},
      {"user-agent", &CommandOptions::userAgent, "User-Agent header of every request"},
  };
  return table;
}

// Exact match by a linear search, so lookup does not depend on the table's order. Returns null for
// an unknown name; "h", "help" and "version" have no row and are handled by parseFlags after this
// fails.
const FlagDef* findFlag(std::string_view name) {
  for (const FlagDef& def : flagTable())
    if (name == def.name) return &def;
  return nullptr;
}

// Decides in parseFlags whether a flag without "=" takes the next argument or simply means true.
bool isBool(const FlagDef& def) { return std::holds_alternative<bool CommandOptions::*>(def.field); }

std::string formatDecimal(double v) {
  char buf[64];
  // %g drops trailing zeros and keeps six significant digits: 2.0 prints as 2, 0.5 as 0.5.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The default of a flag as text; "" when it is the zero value.
std::string defaultValue(const FlagDef& def) {
  // Defaults are read from a fresh CommandOptions, so changing an initializer there changes the
  // usage text too.
  static const CommandOptions defaults;
  // A flag with its own reader has a field that holds just a part of its value, such as the
  // zero-based shard index, which would mislead as a default.
  if (def.read) return "";
  return std::visit(
      [](auto field) -> std::string {
        // `v` is a const reference; the decay below strips that, so the is_same tests compare
        // plain types.
        const auto& v = defaults.*field;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          return "";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          // False counts as the zero value, so a switch that is off by default gets no note.
          return v ? "true" : "";
        } else if constexpr (std::is_same_v<T, double>) {
          return v == 0 ? "" : formatDecimal(v);
        } else {
          return v == 0 ? "" : std::to_string(v);
        }
      },
      def.field);
}

// The " (default X)" of a flag whose default is not the zero value.
std::string defaultNote(const FlagDef& def) {
  const std::string value = defaultValue(def);
  if (value.empty()) return "";
  // Strings are quoted and numbers and booleans are not: a text X shows as (default "X"), a number
  // 4 as (default 4).
  const bool text = std::holds_alternative<std::string CommandOptions::*>(def.field);
  return text ? " (default \"" + value + "\")" : " (default " + value + ")";
}

// The name comes with its leading space so usageText can append it directly to the flag's name; a
// boolean adds nothing.
const char* typeName(const FlagDef& def) {
  switch (def.field.index()) {
    case 0: return " string";
    // -shard and -tids point at a long but take text such as "2/4", so the presence of a reader
    // decides.
    case 1: return def.read ? " string" : " int";
    case 2: return " float";
    case 4: return " string";
    default: return "";
  }
}

// Stores `value` into the flag's field; "" or why it is refused.
std::string store(CommandOptions& flags, const FlagDef& def, const std::string& value) {
  // A reader replaces all that follows, the min and max bounds included, and must do its own range
  // tests.
  if (def.read) return def.read(flags, value);
  if (auto field = std::get_if<std::string CommandOptions::*>(&def.field)) {
    // Any text is taken here, the empty one too; refusing it is left to the row's check. A
    // repeated flag overwrites, so the last one wins, whereas a list below keeps each value in
    // order.
    flags.*(*field) = value;
    return "";
  }
  if (auto field = std::get_if<std::vector<std::string> CommandOptions::*>(&def.field)) {
    (flags.*(*field)).push_back(value);
    return "";
  }
  if (auto field = std::get_if<bool CommandOptions::*>(&def.field)) {
    static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
    static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
    // The comma expression assigns first and then returns "" for success. Spellings outside the
    // two lists, such as "yes" or "tRUE", are refused.
    for (const char* t : kTrue)
      if (value == t) return flags.*(*field) = true, "";
    for (const char* f : kFalse)
      if (value == f) return flags.*(*field) = false, "";
    return "not a boolean";
  }
  if (value.empty()) return "not a number";
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look out of range.
  errno = 0;
  char* end = nullptr;
  if (auto field = std::get_if<long CommandOptions::*>(&def.field)) {
    long v = std::strtol(value.c_str(), &end, 10);
    // Refuses trailing characters: "5s" stops at the s. With base 10, "0x10" stops at the x, while
    // "010" is ten.
    if (*end != '\0' || end == value.c_str()) return "not a whole number";
    // On overflow strtol returns the nearest limit of long, which could pass when there is no
    // maximum, hence the ERANGE test. Both bounds are inclusive: -jobs 64 is stored, and 65 gives
    // "out of range (1 to 64)".
    if (errno == ERANGE || v < def.min || (def.max != kNoMax && v > def.max)) {
      return def.max == kNoMax ? "out of range (at least " + std::to_string(def.min) + ")"
                               : "out of range (" + std::to_string(def.min) + " to " + std::to_string(def.max) + ")";
    }
    flags.*(*field) = v;
    return "";
  }
  // Double is the one alternative left here. A new field type must be handled above, or std::get
  // throws.
  auto field = std::get<double CommandOptions::*>(def.field);
  double v = std::strtod(value.c_str(), &end);
  // strtod accepts "inf" and "nan" and turns overflow into infinity. The isfinite test is needed
  // because NaN would slip through the comparison with `min`.
  if (*end != '\0' || end == value.c_str() || !std::isfinite(v)) return "not a number";
  if (v < static_cast<double>(def.min)) return "out of range (at least " + std::to_string(def.min) + ")";
  flags.*field = v;
  return "";
}

// Gives the flags -forum turns on their -forum values where the command
// line left them.
void applyForumValues(CommandOptions& flags) {
  // Without -forum nothing changes, so the other runs keep their own defaults.
  if (flags.forum.empty()) return;
  for (const ForumValue& v : forumValues()) {
    const std::string_view name = v.name;
    // Whatever the user typed stays, a switched-off flag such as -replies=false included.
    if (flags.given.count(v.name)) continue;
    // -images already chooses where pictures go; turning on -bundle as well would make crossCheck
    // refuse a command line the user wrote correctly.
    if (name == "bundle" && !flags.images.empty()) continue;
    // Attachments need an image store. This reads flags.bundle as it stands at this point of the
    // loop, so forumValues has to list bundle before attachments. With -bundle=false and no
    // -images, attachments stay off instead of failing crossCheck.
    if (name == "attachments" && !flags.bundle && flags.images.empty()) continue;
    // Goes through store but not into `given`, so tests that ask what the user typed do not react
    // to these values.
    if (const FlagDef* def = findFlag(name)) (void)store(flags, *def, v.value);
  }
}

CommandOptions failure(std::string_view program, const std::string& message) {
  // Starts from fresh options, so nothing parsed before the error reaches the caller.
  CommandOptions f;
  f.exitStatus = 2;
  f.stderrText = message + "\n" + usageText(program);
  return f;
}

// The discovery flags with each other and with the rest: "" or the message.
// A -discover run takes the request flags and, of the batch flags, -rate and
// -retries; -forum is a batch run.
std::string discoveryCheck(const CommandOptions& flags) {
  // Asks whether the flag was typed, which its value cannot tell: a value may equal the default or
  // come from applyForumValues.
  const auto given = [&flags](const char* name) { return flags.given.count(name) > 0; };
  // Names the run that the messages speak of. -discover comes first, so together with -forum the
  // message is "flag -discover cannot be used with -forum".
  const char* run = !flags.discover.empty() ? "discover" : given("forum") ? "forum" : nullptr;
  if (run != nullptr) {
    for (const char* other : {"url", "out", "urls", "forum"}) {
      // Skips the run's own name, since "forum" is in the list as well.
      if (given(other) && std::string_view(other) != run)
        return std::string("flag -") + run + " cannot be used with -" + other;
    }
  }
  // -redirects also takes -o, but crossCheck sends that run to siteCheck before this function is
  // reached.
  if (given("o") && flags.discover.empty()) return "flag -o needs -discover";
  if (given("tids") && run == nullptr) return "flag -tids needs -discover or -forum";
  if (given("tid-form") && !given("tids")) return "flag -tid-form needs -tids";
  if (given("rediscover") && !given("forum")) return "flag -rediscover needs -forum";
  if (given("sweep") && run == nullptr) return "flag -sweep needs -discover or -forum";
  if (given("refresh") && !given("forum")) return "flag -refresh needs -forum";
  if (given("report")) {
    for (const char* other : {"url", "urls", "discover", "forum"})
      if (given(other)) return std::string("flag -report cannot be used with -") + other;
  }
  // The remaining test concerns -discover alone; batch flags are welcome with -forum.
  if (flags.discover.empty()) return "";
  for (const FlagDef& def : flagTable()) {
    const std::string_view name = def.name;
    // For example, -discover with -jobs is refused, while -discover with -rate is accepted.
    if (def.batchOnly && given(def.name) && name != "rate" && name != "retries")
      return std::string("flag -") + def.name + " is for batch runs (with -urls or -forum)";
  }
  return "";
}

// -relink and -redirects: runs of their own over a directory. "" or the
// message.
std::string siteCheck(const CommandOptions& flags) {
  // With both flags given, relink is the run, and the loop then refuses "redirects" as an extra
  // flag.
  const char* run = flags.given.count("relink") ? "relink" : "redirects";
  // This is a list of what is allowed, so a flag newly added to the table is refused here until it
  // is let through.
  for (const std::string& name : flags.given) {
    if (name == run || name == "site-path") continue;
    if (std::string_view(run) == "redirects" && (name == "dir" || name == "o")) continue;
    return std::string("flag -") + run + " cannot be used with -" + name;
  }
  if (std::string_view(run) == "redirects" && !flags.given.count("dir")) return "flag -redirects needs -dir";
  return "";
}

// CommandOptions that do not go together, or batch flags without -urls: "" or the
// message.
std::string crossCheck(const CommandOptions& flags) {
  // These runs have their own complete rules, so none of the tests below apply to them.
  if (flags.given.count("relink") || flags.given.count("redirects")) return siteCheck(flags);
  if (flags.given.count("site-path") && !flags.batch()) return "flag -site-path needs -urls, -forum, -relink or -redirects";
  // Looks at the value of -bundle but at the presence of -images, so -bundle=false goes together
  // with -images.
  if (flags.bundle && flags.given.count("images")) return "flag -bundle cannot be used with -images";
  if (flags.given.count("image-url") && flags.images.empty()) {
    // Without -images the address prefix has no effect; the message depends on whether a bundle is
    // the reason.
    return flags.bundle ? "flag -image-url cannot be used with -bundle"
                        : "flag -image-url needs -images";
  }
  // Tests values after applyForumValues, so a bundle that -forum turned on counts as a store.
  if (flags.attachments && !flags.bundle && flags.images.empty())
    return "flag -attachments needs -images or -bundle";
  if (flags.given.count("max-pages") && !flags.replies && flags.discover.empty() && flags.forum.empty())
    return "flag -max-pages needs -replies, -discover or -forum";
  // Returns on a message, and also with "" for a valid -discover run: discoveryCheck has applied
  // the batch-flag rule to it, with its exceptions, and the stricter loop below would refuse
  // -rate.
  if (std::string message = discoveryCheck(flags); !message.empty() || !flags.discover.empty()) return message;
  if (flags.batch()) {
    if (flags.given.count("url")) return "flag -urls cannot be used with -url";
    if (flags.given.count("out")) return "flag -urls cannot be used with -out";
    return "";
  }
  // Reached by runs that are neither batch nor discovery: -url with -jobs ends here with a message
  // naming -jobs.
  for (const FlagDef& def : flagTable()) {
    if (def.batchOnly && flags.given.count(def.name) && std::string_view(def.name) != "urls")
      return std::string("flag -") + def.name + " is for batch runs (with -urls)";
  }
  return "";
}

}  // namespace

std::vector<FlagInfo> flagInfos() {
  std::vector<FlagInfo> infos;
  for (const FlagDef& def : flagTable()) {
    std::string type = typeName(def);
    // Drops the space that typeName puts in front for the usage text; booleans keep an empty type.
    if (!type.empty()) type.erase(0, 1);
    infos.push_back(FlagInfo{def.name, type, defaultValue(def)});
  }
  return infos;
}

// Each flag takes two lines: its name and type, then the help, indented by four spaces and a tab,
// with the default at the end.
std::string usageText(std::string_view program) {
  std::string text = "Usage of ";
  text.append(program);
  text += ":\n";
  for (const FlagDef& def : flagTable()) {
    text += "  -";
    text += def.name;
    text += typeName(def);
    text += "\n    \t";
    text += def.help;
    text += defaultNote(def);
    text += "\n";
  }
  return text;
}

// Reads args[0] as the program name and flags from args[1] on; an empty list gives an empty name
// and no flags. The first error ends parsing, so later arguments are not looked at.
CommandOptions parseFlags(const std::vector<std::string>& args) {
  const std::string program = args.empty() ? std::string() : args[0];
  CommandOptions flags;
  flags.program = program;
  size_t i = 1;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-" counts as a non-flag argument too. Parsing stops here, and the arguments from
    // this one on are not read.
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag argument
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the flags
    }
    std::string name = arg.substr(dashes);
    // Refuses "---x" and "-=x". It also guarantees a first character that is not "=", which the
    // search below relies on.
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return failure(program, "bad flag syntax: " + arg);
    // Moves on before the value is read, so that args[i] below is the argument after the flag.
    ++i;

    std::string value;
    bool hasValue = false;
    // Splits at the first "=", so a value may hold more of them: -title-selector=a[rel=x] gives
    // the value a[rel=x]. `hasValue` keeps "-name=" (an empty value) apart from "-name" (none).
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      // The value must be copied out before resize cuts it off.
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }

    const FlagDef* def = findFlag(name);
    if (def == nullptr) {
      // Help and version return at once with status 0 and drop the flags read so far, but an error
      // earlier on the line wins over them.
      if (name == "h" || name == "help") {
        CommandOptions help;
        help.exitStatus = 0;
        help.stderrText = usageText(program);
        return help;
      }
      if (name == "version") {
        CommandOptions version;
        version.exitStatus = 0;
        // Joined by literal concatenation, so FORUM2MD_VERSION has to be defined as a quoted
        // string.
        version.stdoutText = "forum2md " FORUM2MD_VERSION "\n";
        return version;
      }
      return failure(program, "flag provided but not defined: -" + name);
    }
    if (!hasValue) {
      if (isBool(*def)) {
        // A boolean does not take the next argument: "-gfm false" turns gfm on and then stops at
        // "false". Switching one off needs "-gfm=false".
        value = "true";
      } else {
        if (i >= args.size()) return failure(program, "flag needs an argument: -" + name);
        // Taken whatever it looks like, a leading dash included: "-o -gfm" names a file "-gfm".
        value = args[i++];
      }
    }
    std::string reason = store(flags, *def, value);
    // The check reads the stored field, so it must follow store, and it is skipped when store has
    // already refused the value.
    if (reason.empty() && def->check) reason = def->check(flags);
    if (!reason.empty())
      return failure(program, "invalid value \"" + value + "\" for flag -" + name + ": " + reason);
    // Recorded after the value is accepted, under the name without dashes, so "-gfm" and "--gfm"
    // count as the same flag.
    flags.given.insert(name);
  }
  // Has to wait for the last flag, since the user's own choices may follow -forum, and has to
  // precede crossCheck, which judges the values the run will use.
  applyForumValues(flags);
  if (std::string message = crossCheck(flags); !message.empty()) return failure(program, message);
  return flags;
}

}  // namespace forum2md
