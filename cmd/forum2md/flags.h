// The command line of forum2md, read the way the usual single-dash flag
// parsers do, from one table of typed flags (text, whole number, decimal
// number, boolean). Parsing never exits by itself: the result says whether
// the run goes on and, if not, what to print and with which exit status.
//
// The parser builds the options of the run the command line asks for (a
// single run, a batch run, a discovery, a whole forum) in one place, so that
// the command only picks the run and starts it.
//
// A new flag is a field in CommandOptions, a row in the table in flags.cc
// (name, type, help, where the value goes, its bounds) and a line in the
// builder of each run's options it changes (runoptions.cc).
#ifndef FORUM2MD_CMD_FORUM2MD_FLAGS_H_
#define FORUM2MD_CMD_FORUM2MD_FLAGS_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "forum/run/batch.h"
#include "forum/net/client.h"
#include "forum/discover/discover.h"
#include "forum/links/redirects.h"
#include "forum/run/single.h"
#include "forum/page/thread.h"

namespace forum2md {

// The kinds of run a command line asks for.
enum class RunKind {
  kNone,      // no -url, -urls, -discover or -forum
  kSingle,    // -url
  kBatch,     // -urls
  kDiscover,  // -discover
  kForum,     // -forum: a discovery, then a batch run over what it found
  kRelink,    // -relink DIR: the link pass over the posts of DIR
  kRedirects, // -redirects FORMAT: a redirect map of the posts of -dir
  kReport,    // -report DIR: the report of an earlier run, no request
};

// The command line's values, one field a flag, and the options of each run
// built from them.
struct CommandOptions {
  // One thread (a single run).
  std::string url;  // -url: address of the thread page ("" when not given)
  std::string out;  // -out: path of the file to write ("" when not given)

  // Single and batch runs.
  std::string baseUrl = FORUM2MD_BASE_URL;
  std::string oldImageHost = FORUM2MD_OLD_IMAGE_HOST;
  std::string newImageHost = FORUM2MD_NEW_IMAGE_HOST;
  std::string userAgent = defaultUserAgent();
  std::string cookies;  // path of a cookies.txt file
  long timeout = 0;     // seconds; see timeoutSeconds()
  long maxPageMb = 64;
  bool gfm = false;
  bool faithful = false;
  bool markup = false;  // -markup: the forum's own markup as the Markdown a reader expects
  std::string layout = "default";  // "default" or "auto"
  std::string titleSelector;
  std::string authorSelector;
  std::string bodySelector;
  bool clean = false;
  bool keepImages = false;
  std::string images;    // -images DIR
  std::string imageUrl;  // -image-url PREFIX
  bool attachments = false;    // -attachments
  long maxAttachmentMb = 200;  // -max-attachment-mb
  long maxAttachments = 500;   // -max-attachments
  bool meta = false;
  std::string timezone = "+08:00";
  long maxImages = 500;  // -max-images
  bool replies = false;  // -replies: the whole thread, every page
  long maxPages = 1000;  // -max-pages: of a thread (with -replies), of a board

  // Batch runs.
  std::string urls;  // path of the address list, "-" for standard input
  std::string dir = ".";
  long jobs = 4;
  double rate = 2;
  long retries = 3;
  bool force = false;
  std::string name = "title";  // "title", "id" or "translit"
  bool bundle = false;
  long shardIndex = 0;         // -shard K/N as K-1 and N; N == 0: no shards
  long shardCount = 0;
  std::string log;  // -log FILE; "" for the run log in -dir

  // Discovery of a forum's threads.
  std::vector<std::string> discover;  // -discover, each time it is given
  std::string discoverOut;            // -o: file of the addresses ("" for standard output)
  std::string forum;                  // -forum: discover, then a batch run over what was found
  bool rediscover = false;
  bool refresh = false;  // -refresh: with -forum, convert again what changed
  std::string report;    // -report DIR
  long tidFirst = 0;  // -tids A-B; tidFirst > tidLast when not given
  long tidLast = -1;
  std::string tidForm = "rewritten";  // "rewritten" or "query"
  bool sweep = false;                 // -sweep; given or not tells -sweep=false from no flag

  // The new site: links between posts, redirect maps.
  std::string relink;     // -relink DIR
  std::string redirects;  // -redirects FORMAT
  std::string sitePath;   // -site-path PATH ("" for the one DIR gives)

  std::set<std::string> given;  // names of the flags on the command line
  std::string program;          // the program path as invoked (for the usage text)

  // -1 when the run goes on; else the exit status to end with at once
  // (0 after a help request, 2 after a malformed command line).
  int exitStatus = -1;
  std::string stderrText;  // what to write to standard error before ending
  std::string stdoutText;  // what to write to standard output before ending

  bool batch() const { return !urls.empty() || !forum.empty(); }
  RunKind run() const;
  // -timeout when given, else none for single runs and 120 s for batch runs.
  long timeoutSeconds() const;
  // The per-request options (agent, cookies, time limit, page size limit).
  RequestOptions requestOptions() const;
  // How each thread is converted.
  ThreadOptions threadOptions() const;
  // How images are kept (-keep-images, -images, -image-url, -bundle,
  // -max-images); a post's downloads share a deadline of
  // kImageDeadlineTimeouts times timeoutSeconds() (none without a limit).
  ImageOptions imageOptions() const;

  // The options of each kind of run, whole: the single run's (-url), the
  // batch run's (-urls, and the batch of -forum) and the discovery's
  // (-discover, and the discovery of -forum).
  SingleOptions singleOptions() const;
  BatchOptions batchOptions() const;
  DiscoverOptions discoverOptions() const;
  RedirectOptions redirectOptions() const;
};

// The usage text for the program path `program`, as printed for -h and
// after every parse error: every flag in name order, its type (none for
// booleans), its help and its default when that is not the zero value.
std::string usageText(std::string_view program);

// One flag of the table as the usage text shows it, for the checks of the
// documentation against the table.
struct FlagInfo {
  std::string name;
  std::string type;          // "string", "int", "float"; "" for a boolean
  std::string defaultValue;  // "" when the default is the zero value
};

// Every flag of the table, in name order.
std::vector<FlagInfo> flagInfos();

// Parses `args` (args[0] is the program path as invoked; an empty list is
// read as a program without arguments). A flag takes one or two dashes; its
// value follows "=" or is the next argument (whatever it looks like), except
// for booleans, which take a value only after "=". Later values win.
// Parsing stops at the first argument that is not a flag ("-" alone is not
// one) or after "--"; the rest is ignored. -h / -help: usage, status 0.
// -version: "forum2md <version>" on standard output, status 0.
// Unknown flag, flag without value, bad syntax, bad value, flags that do not
// go together: message and usage, status 2.
CommandOptions parseFlags(const std::vector<std::string>& args);

}  // namespace forum2md

#endif  // FORUM2MD_CMD_FORUM2MD_FLAGS_H_
