// Discovery: the thread addresses of a forum found by reading its lists.
// A forum lists its boards on an index page, each board's threads on
// numbered board pages (and its sub-boards at their top), and both again,
// plainly, in its archiver. Discovery reads those pages, walks every
// board's pager and writes each thread's first page once; it never fetches
// a thread page.
//
// The page reading (readListingPage and the address forms) is pure and
// safe from any thread; runDiscover and runForum are whole runs, called
// once from main.
#ifndef FORUM2MD_FORUM_DISCOVER_DISCOVER_H_
#define FORUM2MD_FORUM_DISCOVER_DISCOVER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

#include "forum/net/client.h"
#include "forum/page/pager.h"
#include "forum/discover/rows.h"

namespace forum2md {

namespace dom = quillform::dom;

// What a listing page is, told by its address:
//   kBoard     forum-<fid>-<page>.html, forum.php?mod=forumdisplay&fid=<fid>,
//              forumdisplay.php?fid=<fid>
//   kArchiver  a page of the archiver (a path through ".../archiver/");
//              its boards are ?fid-<fid>.html or fid-<fid>.html, their
//              pages as forum/discover/archiver.h has them
//   kIndex     anything else (the forum's front page, forum.php, index.php)
enum class ListingKind { kIndex, kBoard, kArchiver };
ListingKind listingKindOf(std::string_view url);

// A board found on a page: its id and the address of its first page.
struct BoardLink {
  std::string fid;
  std::string url;
};

// A thread found on a page: its id and the address of its first page.
struct ThreadLink {
  std::string tid;
  std::string url;
  RowCounts row;  // what its board row shows (nothing for the archiver's links)
};

// What discovery reads on one listing page.
struct ListingPage {
  // An index: every board it links to on its own site, in page order, each
  // once. A board page: the sub-boards it lists (inside [id^=subforum]).
  // The archiver's index: its boards.
  std::vector<BoardLink> boards;
  // A board page: its thread rows (tbody[id^=normalthread_],
  // tbody[id^=stickthread_]) whose id ends in a number, in page order, each
  // once. An archiver board page: its ?tid-<tid>.html links, as the
  // thread's ordinary address.
  std::vector<ThreadLink> threads;
  // A board page's pager (forum/page/pager.h); an archiver board's page links
  // read as one. Empty on an index.
  Pager pager;
  // Whether the page is what its kind lists: an index with a board, a
  // board page with a thread list (rows or none), a pager or sub-boards,
  // an archiver page with its content. False on a maintenance or error
  // notice answered in place of the page.
  bool list = false;
  // The forum's counts (forum/discover/rows.h): a board page's header; the
  // board rows of an index or of a board page's sub-boards.
  BoardHeader header;
  std::vector<BoardRow> boardRows;
};

// Reads the parsed page `document` (the set holding the document node),
// fetched from the absolute address `pageUrl`, as a page of `kind`.
// Addresses are resolved against `pageUrl`; boards and thread rows stay on
// its site (forum/net/site.h: its other scheme and "www." name are the
// same site), a row whose title link leaves it getting the thread's plain
// address. Never fails: a page without what is looked for gives empty
// lists.
ListingPage readListingPage(const dom::NodeSet& document, const std::string& pageUrl, ListingKind kind);

// The board id and the address of the board's first page for a board
// address (the three forms of kBoard, resolved), with its listing
// parameters dropped: forum-<fid>-1.html, forum.php?mod=forumdisplay&fid=<fid>,
// forumdisplay.php?fid=<fid>. Empty fid when `url` is not a board address.
BoardLink boardFirstPage(std::string_view url);

// The address of thread `tid` below the forum root `base` (a trailing "/"
// or none): base/thread-<tid>-1-1.html, or with `queryForm`
// base/forum.php?mod=viewthread&tid=<tid>.
std::string threadAddress(std::string_view base, long tid, bool queryForm);

// A discovery run (-discover).
struct DiscoverOptions {
  std::vector<std::string> starts;  // index, board or archiver addresses (or -tids bases)
  std::string out;                  // file of the addresses; "" for standard output
  int maxPages = 1000;              // pages read of one board at most
  long tidFirst = 0;                // -tids A-B: the addresses of the ids, no requests;
  long tidLast = -1;                //   tidFirst > tidLast when not given
  bool tidQuery = false;            // -tid-form query
  // -sweep: kAuto sweeps the thread ids when a capped board list is not
  // made whole by the archiver; -sweep after any discovery, -sweep=false
  // never.
  enum class Sweep { kAuto, kAlways, kNever };
  Sweep sweep = Sweep::kAuto;
  Client::Options client;          // rate, retries, request options
  // The census file (forum/discover/census.h) the counts read go to; "" for
  // none. Emptied first unless `censusAppend`.
  std::string census;
  bool censusAppend = false;
  // When set, a board's walk stops after a page of whose threads this says
  // true (-refresh: nothing changed there).
  std::function<bool(const std::vector<ThreadLink>&)> stopAfter;
};

// What a discovery run did.
struct DiscoverCount {
  size_t boards = 0;  // boards read
  size_t pages = 0;   // listing pages fetched
  size_t threads = 0; // addresses written
  size_t failed = 0;  // pages that failed (after the client's retries)
  std::string fault;  // a run-wide fault (the output cannot be written); "" when none
  size_t notReadable = 0;  // boards the forum shows a guest only its message page for
  size_t swept = 0;        // addresses written by the sweep of thread ids

  // What the walk of one board found.
  struct BoardWalk {
    std::string fid;
    std::string url;        // its first page
    bool readable = true;   // false: the forum's message page (log-in wall, no permission)
    int cappedAt = 0;       // the last page before its list repeated itself; 0 when it did not
    size_t listed = 0;      // distinct thread rows of its pages
    size_t fromArchiver = 0;  // capped: rows the archiver's pages of the board added
  };
  std::vector<BoardWalk> walks;  // in the order walked
};

// Runs the discovery and gives the exit status: 0 when every page was read,
// 1 when one failed (one log line naming it; the rest is still discovered
// and written) or the output could not be written, 2 when a start address
// is not an absolute http(s) address. A page the forum answers with its
// message page (forum/page/message.h), an index without a board and a
// board page without a thread list are failed pages. A board page whose
// rows were all met on the board's earlier pages is the forum's page cap
// (or a loop): the walk of that board stops, the archiver's pages of the
// board are read for the rest, and failing those (a cap there too, no
// archiver) the thread ids from 1 to the highest met are swept (-sweep);
// each step is one log line. The addresses go out as they are
// found, flushed after each page; on a terminal a progress line shows
// boards done / known, pages and threads. Ends with the log line
// "B boards, P pages, T threads, F failed pages".
int runDiscover(const DiscoverOptions& run);

// The same writing to the open descriptor `fd`, without the summary line.
DiscoverCount discoverInto(const DiscoverOptions& run, int fd);

// The name of the thread list a -forum run keeps in its directory.
constexpr std::string_view kThreadListName = ".forum2md-threads.txt";

// -refresh: the boards read again from discover.starts, each board's walk
// stopping as forum/discover/refresh.h says (by the run logs in `dir`, the run's own at `logPath`), the
// counts appended to DIR's census, and the threads found that the list at
// `list` does not hold added to its end (the list replaced whole, its other
// lines as they were). `count` gets the discovery's count. "" or the
// run-wide fault.
[[nodiscard]] std::string refreshThreadList(const DiscoverOptions& discover, const std::string& dir,
                                            const std::string& logPath, const std::string& list,
                                            DiscoverCount* count);

// The closing line of a discovery: "B boards, P pages, T threads, F failed
// pages" (and the boards not readable as a guest, when there are any).
std::string summaryOf(const DiscoverCount& c);

// The exit status of a discovery (1 when a page failed or a fault ended
// it); logs the fault.
int statusOf(const DiscoverCount& c);

// A start address that cannot be fetched; "" when all can.
std::string badStart(const DiscoverOptions& run);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_DISCOVER_H_
