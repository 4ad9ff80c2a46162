/*
 * Walks a forum's index, board and archiver pages over HTTP and writes the address of each thread
 * it finds, one per line, to a file descriptor. Start addresses become boards in a queue; reading
 * a board adds its threads to the output and its sub-boards to the queue, until the queue is empty
 * or a fault is set. Sets of boards and threads already seen are shared by the starts of one run,
 * so overlapping listings give one line per thread. Counts read on the way go to a census file.
 * One entry point only lists; the other also converts, choosing under a file lock whether to
 * reuse, refresh or rebuild the list before the batch starts.
 */
#include "forum/run/discover.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/io.h"
#include "base/pattern.h"
#include "converter/log.h"
#include "forum/net/address.h"
#include "forum/output/files.h"
#include "forum/page/thread.h"
#include "forum/run/census.h"
#include "forum/run/report.h"

namespace forum2md {
namespace {

using quillform::base::asciiLower;

struct DiscoverPatterns {
  // The last path segment of a rewritten thread page.
  quillform::base::Pattern threadPage{R"(^thread-(\d+)-\d+-\d+\.html$)"};
  // The query of an archiver page.
  quillform::base::Pattern archiverBoard{R"(^fid-(\d{1,18})(?:-page-(\d{1,9}))?\.html$)"};
  // Ids stop at 18 digits so that std::stol on the captured text stays within a 64-bit long.
  quillform::base::Pattern archiverThread{R"(^tid-(\d{1,18})(?:-page-\d+)?\.html$)"};
  quillform::base::Pattern number{R"(^\d{1,18}$)"};
};

const DiscoverPatterns& patterns() { return quillform::base::patterns<DiscoverPatterns>(); }

// True for 1 to 18 digits and nothing else; an empty string fails.
bool isNumber(std::string_view s) { return RE2::FullMatch(s, patterns().number); }

// An http(s) address that can go on a line of the list: no white space or
// control bytes (curl gives the link back unresolved when it holds some).
bool isListableAddress(std::string_view url) {
  if (!isHttpAddress(url)) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// The forum's root for an archiver address: the part before "archiver/",
// ending in "/"; "" when the path does not go through a folder so named.
std::string_view archiverRoot(std::string_view head) {
  size_t at = head.find("/archiver/");
  if (at == std::string_view::npos) {
    if (!head.ends_with("/archiver")) return "";
    // 9 is the length of "/archiver", so `at` points at its slash, as it does after the search
    // above.
    at = head.size() - 9;
  }
  // Only in the path, not in the host.
  size_t scheme = head.find("://");
  if (scheme == std::string_view::npos || at < head.find('/', scheme + 3)) return "";
  return head.substr(0, at + 1);
}

// Every `a[href]` of `scope`, resolved against `pageUrl`, that is an
// http(s) address.
std::vector<std::string> linksIn(const dom::NodeSet& scope, const std::string& pageUrl) {
  static const dom::Selector kLinks("a[href]");
  std::vector<std::string> links;
  scope.select(kLinks).forEach([&](int, const dom::NodeSet& a) {
    std::string url = resolveAddress(pageUrl, a.attrOr("href", ""));
    if (isListableAddress(url)) links.push_back(std::move(url));
  });
  return links;
}

// The boards among `links` on the site of `pageUrl`, each once.
std::vector<BoardLink> boardsAmong(const std::vector<std::string>& links, const std::string& pageUrl) {
  // Links to other sites are dropped by comparing origins, so the board id alone is enough to spot
  // duplicates here. Page order is kept, and several links to pages of one board collapse into its
  // first page.
  const std::string origin = originOf(pageUrl);
  std::vector<BoardLink> boards;
  std::unordered_set<std::string> seen;
  for (const std::string& link : links) {
    BoardLink board = boardFirstPage(link);
    if (board.fid.empty() || originOf(board.url) != origin) continue;
    if (seen.insert(board.fid).second) boards.push_back(std::move(board));
  }
  return boards;
}

// The thread rows of a board page.
std::vector<ThreadLink> threadRows(const dom::NodeSet& document, const std::string& pageUrl) {
  static const dom::Selector kNewerTitle("a.s.xst"), kOlderTitle("span[id^=thread_] a"),
      kRows("tbody[id^=normalthread_], tbody[id^=stickthread_]");
  std::vector<ThreadLink> threads;
  std::unordered_set<std::string> seen;
  // Decided once for the whole page, because a row without any title link cannot show which form
  // of address its forum uses. Only a page with older titles and no newer ones counts as older.
  const bool older = document.select(kNewerTitle).empty() && !document.select(kOlderTitle).empty();
  document.select(kRows).forEach([&](int, const dom::NodeSet& row) {
    const std::string id = row.attrOr("id", "");
    // "normalthread_123" gives "123". The selector guarantees the underscore.
    std::string tid = id.substr(id.find('_') + 1);
    // The number test drops rows whose id has something else after the underscore; the insert
    // drops a thread that shows up twice on the page.
    if (!isNumber(tid) || !seen.insert(tid).second) return;
    dom::NodeSet title = row.select(kNewerTitle).at(0);
    if (title.empty()) title = row.select(kOlderTitle).at(0);
    std::string url;
    if (std::optional<std::string> href = title.attr("href")) url = resolveAddress(pageUrl, *href);
    // A row whose title link is missing or leads elsewhere (a redirect to
    // the last post, a moved thread's old board) gets the thread's plain
    // address.
    if (!isListableAddress(url) || threadIdOf(url) != tid) {
      url = resolveAddress(pageUrl, older ? "viewthread.php?tid=" + tid : "forum.php?mod=viewthread&tid=" + tid);
    }
    if (!isListableAddress(url)) return;
    threads.push_back({std::move(tid), threadFirstPage(url), readThreadRow(row)});
  });
  return threads;
}

// An archiver page: the boards and threads it links to, and for a board's
// page its page links read as a pager.
ListingPage readArchiverPage(const dom::NodeSet& document, const std::string& pageUrl) {
  ListingPage page;
  const std::string origin = originOf(pageUrl);
  const AddressParts self = splitAddress(pageUrl);
  std::string selfFid, selfPage;
  RE2::FullMatch(self.query, patterns().archiverBoard, &selfFid, &selfPage);
  // 0 when this is not a board's page, 1 when the address names no page. The pattern allows at
  // most 9 digits, which fits an int.
  const int selfNumber = selfFid.empty() ? 0 : selfPage.empty() ? 1 : std::atoi(selfPage.c_str());
  std::unordered_set<std::string> boards, threads;
  for (const std::string& link : linksIn(document, pageUrl)) {
    const AddressParts u = splitAddress(link);
    std::string_view root = archiverRoot(u.head);
    if (root.empty() || originOf(link) != origin) continue;
    std::string id, number;
    if (RE2::FullMatch(u.query, patterns().archiverThread, &id)) {
      if (!threads.insert(id).second) continue;
      page.threads.push_back({id, threadAddress(root, std::stol(id), false)});
    } else if (RE2::FullMatch(u.query, patterns().archiverBoard, &id, &number)) {
      // A link to the page's own board is a pager link, not a new board. On a page that is no
      // board's, selfFid is empty and the pattern never gives an empty id, so this branch is not
      // taken.
      if (id == selfFid) {
        const long n = number.empty() ? 1 : std::atol(number.c_str());
        // The highest page number linked becomes the count; numbers above a million are ignored,
        // which also keeps the cast to int in range.
        if (n > page.pager.count && n <= 1000000) page.pager.count = static_cast<int>(n);
        // Only the directly following page is taken as next: on "fid-5-page-2.html" that is the
        // link to "fid-5-page-3.html", not one to page 9.
        if (n == selfNumber + 1) page.pager.next = std::string(u.head) + "?" + std::string(u.query);
      } else if (boards.insert(id).second) {
        page.boards.push_back({id, std::string(u.head) + "?fid-" + id + ".html"});
      }
    }
  }
  return page;
}

}  // namespace

// The archiver test comes first and looks at the path alone. An address that is neither an
// archiver's nor a board's is read as an index, so an odd start address is still searched for
// board links.
ListingKind listingKindOf(std::string_view url) {
  if (!archiverRoot(splitAddress(url).head).empty()) return ListingKind::kArchiver;
  return boardFirstPage(url).fid.empty() ? ListingKind::kIndex : ListingKind::kBoard;
}

// Rebuilds the address from the board id alone, so page numbers, filters and sort orders in the
// link are lost: "forum-5-3.html" becomes "forum-5-1.html". An empty fid means that the address is
// not a board's; callers test for that.
BoardLink boardFirstPage(std::string_view url) {
  const AddressForm form = classifyAddress(url);
  if (form.kind != AddressKind::kBoard) return {};
  const AddressParts u = splitAddress(url);
  const std::string_view last = u.lastSegment();
  if (last == "forum.php") return {form.fid, std::string(u.head) + "?mod=forumdisplay&fid=" + form.fid};
  if (last == "forumdisplay.php") return {form.fid, std::string(u.head) + "?fid=" + form.fid};
  return {form.fid, std::string(u.folder()) + "forum-" + form.fid + "-1.html"};
}

// Brings links to different pages of a thread to one address. "thread-12-3-2.html" becomes
// "thread-12-1-1.html", and "viewthread.php?tid=7&extra=x&page=3" becomes "viewthread.php?tid=7".
// Other query parts stay in their order, and an address in neither form comes back unchanged.
std::string threadFirstPage(std::string_view url) {
  const AddressParts u = splitAddress(url);
  std::string tid;
  if (RE2::FullMatch(u.lastSegment(), patterns().threadPage, &tid)) {
    std::string out = std::string(u.folder()) + "thread-" + tid + "-1-1.html";
    if (u.hasQuery) out += "?" + std::string(u.query);
    return out;
  }
  if (!queryValue(u.query, "tid")) return std::string(url);
  std::string query;
  for (std::string_view piece : queryPieces(u.query)) {
    const std::string_view name = pieceName(piece);
    if (name == "page" || name == "extra") continue;
    if (!query.empty()) query += '&';
    query += piece;
  }
  return std::string(u.head) + "?" + query;
}

std::string threadAddress(std::string_view base, long tid, bool queryForm) {
  std::string out(base);
  if (out.empty() || out.back() != '/') out += '/';
  const std::string id = std::to_string(tid);
  return queryForm ? out + "forum.php?mod=viewthread&tid=" + id : out + "thread-" + id + "-1-1.html";
}

// Works on the parsed document without fetching anything. Each kind fills only its own part of the
// result: an index page gives no threads or pager here, and an archiver page no header or board
// rows.
ListingPage readListingPage(const dom::NodeSet& document, const std::string& pageUrl, ListingKind kind) {
  switch (kind) {
    case ListingKind::kIndex: {
      ListingPage page;
      page.boards = boardsAmong(linksIn(document, pageUrl), pageUrl);
      page.boardRows = readBoardRows(document);
      return page;
    }
    case ListingKind::kBoard: {
      ListingPage page;
      static const dom::Selector kSubBoards("[id^=subforum]");
      page.boards = boardsAmong(linksIn(document.select(kSubBoards), pageUrl), pageUrl);
      const std::string self = boardFirstPage(pageUrl).fid;
      // The sub-board block may link back to the board itself, which is not its own sub-board.
      std::erase_if(page.boards, [&self](const BoardLink& b) { return b.fid == self; });
      page.threads = threadRows(document, pageUrl);
      page.pager = readPager(document, pageUrl);
      page.header = readBoardHeader(document);
      page.boardRows = readBoardRows(document.select(kSubBoards));
      return page;
    }
    case ListingKind::kArchiver:
      return readArchiverPage(document, pageUrl);
  }
  return {};
}

namespace {

// The line a terminal shows while discovery works, redrawn at most ten
// times a second.
class DiscoverProgress {
 public:
  explicit DiscoverProgress(bool interactive) : interactive_(interactive) {}

  // `force` passes over the time limit, not the terminal test. walkBoards uses it so that the
  // count of finished boards is up to date even when boards follow each other quickly.
  void draw(const DiscoverCount& count, size_t boardsKnown, bool force = false) {
    if (!interactive_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    (void)quillform::base::writeAll(
        STDERR_FILENO, "\r" + std::to_string(count.boards) + "/" + std::to_string(boardsKnown) + " boards, " +
                           std::to_string(count.pages) + " pages, " + std::to_string(count.threads) +
                           " threads\x1b[K");
  }
  // Removes the line, so that a log line starts at the left.
  void clear() {
    if (!interactive_ || !drawn_) return;
    (void)quillform::base::writeAll(STDERR_FILENO, "\r\x1b[K");
    // Lets the next draw go out at once instead of waiting for the rest of the 100 ms.
    drawn_ = false;
  }

 private:
  const bool interactive_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// One discovery from start to end. The first fault is kept in count_.fault; the loops and both
// write paths test it, so a full disk ends the run instead of fetching pages whose threads cannot
// be stored. A failed page is only counted, and the walk goes on with the next board.
class Discovery {
 public:
  // Handed to PageWalk as a bound too large to matter, so that the maxPages test in walkBoard
  // decides and can report the cut.
  static constexpr int kNoPageLimit = 1 << 30;

  Discovery(const DiscoverOptions& run, int fd)
      : run_(run), fd_(fd), client_(run.client), progress_(::isatty(STDERR_FILENO) == 1) {}

  DiscoverCount run() {
    if (!run_.census.empty()) {
      if (std::string e = census_.open(run_.census, !run_.censusAppend); !e.empty()) count_.fault = e;
    }
    // A range of ids takes the place of crawling: the starts then serve as bases for the addresses
    // and no page is fetched.
    if (run_.tidFirst <= run_.tidLast) {
      writeRanges();
      return count_;
    }
    for (const std::string& start : run_.starts) {
      if (!count_.fault.empty()) break;
      const ListingKind kind = listingKindOf(start);
      const std::string archiverBoard = kind == ListingKind::kArchiver ? boardIdOfArchiver(start) : "";
      if (kind == ListingKind::kBoard) {
        addBoard(boardFirstPage(start));
      } else if (!archiverBoard.empty()) {
        // From the board's first page, whichever page was given.
        addBoard({archiverBoard, std::string(splitAddress(start).head) + "?fid-" + archiverBoard + ".html"});
      } else if (std::optional<ListingPage> page = fetch(start, "", "index page")) {
        recordBoardRows(page->boardRows, start);
        addThreads(page->threads, "");
        for (BoardLink& b : page->boards) addBoard(std::move(b));
      }
      // The boards of one start are finished before the next start is looked at. What was seen
      // carries over, so a board reached from two starts is walked once.
      walkBoards();
    }
    progress_.clear();
    return count_;
  }

 private:
  static std::string boardIdOfArchiver(const std::string& url) {
    std::string fid, page;
    RE2::FullMatch(splitAddress(url).query, patterns().archiverBoard, &fid, &page);
    return fid;
  }

  // The key holds the origin because board ids repeat between sites: fid 2 on two hosts is two
  // boards. boardsKnown_ counts what was ever queued, since queue_ itself shrinks during the walk.
  void addBoard(BoardLink link) {
    if (link.fid.empty()) return;
    if (!boardsSeen_.insert(originOf(link.url) + " " + link.fid).second) return;
    queue_.push_back(std::move(link));
    ++boardsKnown_;
  }

  // New threads written out at once (a page's worth in one write), their
  // rows to the census as found on board `fid`.
  void addThreads(const std::vector<ThreadLink>& threads, const std::string& fid) {
    std::string text, rows;
    for (const ThreadLink& t : threads) {
      // A thread listed on several boards is written once, and its census row names the board
      // where it was met first.
      if (!threadsSeen_.insert(threadKeyOf(t.url)).second) continue;
      text += t.url;
      text += '\n';
      if (census_.isOpen()) rows += censusLine(ThreadRecord{t.tid, t.url, fid, t.row});
      ++count_.threads;
    }
    write(text);
    record(rows);
  }

  // The index's (or a board's sub-board) rows of boards, to the census.
  void recordBoardRows(const std::vector<BoardRow>& rows, const std::string& pageUrl) {
    std::string lines;
    for (const BoardRow& row : rows) {
      const BoardLink link = boardFirstPage(resolveAddress(pageUrl, row.link));
      if (link.fid.empty()) continue;
      // -1 fills the counts this source does not give. A row on a listing fills the last two
      // numbers, while the board's own header, recorded in walkBoard, fills the first.
      lines += censusLine(BoardRecord{link.fid, link.url, row.name, -1, row.threads, row.posts, false, true});
    }
    record(lines);
  }

  void record(const std::string& lines) {
    // Leaves the first fault in place, so the message reported is that of the original failure.
    if (!count_.fault.empty()) return;
    if (std::string e = census_.add(lines); !e.empty()) count_.fault = e;
  }

  void write(const std::string& text) {
    if (text.empty() || !count_.fault.empty()) return;
    if (int e = quillform::base::writeAll(fd_, text); e != 0)
      count_.fault = "cannot write the thread addresses: " + std::string(std::strerror(e));
  }

  // Fetches and reads one page; nullopt (after logging it) when it failed.
  std::optional<ListingPage> fetch(const std::string& url, const std::string& referer, const char* what) {
    // A copy, because the referer differs from page to page while the other request settings are
    // shared.
    RequestOptions options = run_.client.request;
    options.referer = referer;
    FetchResult got = client_.get(url, options);
    progress_.draw(count_, boardsKnown_);
    if (got.http.failure != FetchFailure::kNone) {
      fail(std::string(what) + " " + url + ": " + got.http.error);
      return std::nullopt;
    }
    ++count_.pages;
    dom::Result<dom::NodeSet> parsed = parseResponse(got.http.response);
    if (!parsed.ok()) {
      fail(std::string(what) + " " + url + ": " + parsed.error);
      return std::nullopt;
    }
    // The kind follows from the address asked for, but links are resolved against the address
    // pageAddressOf gives for the response.
    return readListingPage(parsed.value, pageAddressOf(got.http.response, url), listingKindOf(url));
  }

  // Logs and counts a page that could not be read, or a board cut short. Either one makes the exit
  // status 1 and, in discoverToFile, sends the list to the partial name.
  void fail(const std::string& message) {
    ++count_.failed;
    progress_.clear();
    quillform::logLine(message);
  }

  // First in, first out: sub-boards found during a walk join the end of the same queue. A board
  // counts as done even when its walk ended early.
  void walkBoards() {
    while (!queue_.empty() && count_.fault.empty()) {
      BoardLink board = std::move(queue_.front());
      queue_.pop_front();
      walkBoard(board);
      ++count_.boards;
      progress_.draw(count_, boardsKnown_, true);
    }
  }

  // Every page of one board, as its pager leads, up to -max-pages. The
  // pager's count is no bound here: a longer board is read up to the limit
  // and reported as cut short.
  void walkBoard(const BoardLink& board) {
    PageWalk walk(board.url, kNoPageLimit);
    for (int read = 1; count_.fault.empty(); ++read) {
      std::optional<ListingPage> page = fetch(walk.url(), walk.referer(), "board page");
      // The next address comes from this page's pager, so without the page the rest of the board
      // cannot be reached. Threads from earlier pages are already written.
      if (!page) return;
      if (read == 1 && census_.isOpen()) {
        const BoardHeader& h = page->header;
        record(censusLine(BoardRecord{board.fid, board.url, h.name, h.threads, -1, -1, false, true}));
        recordBoardRows(page->boardRows, walk.url());
      }
      addThreads(page->threads, board.fid);
      for (BoardLink& b : page->boards) addBoard(std::move(b));
      // Asked after the threads were added, so the page that ends the walk is still listed in
      // full.
      if (run_.stopAfter && run_.stopAfter(page->threads)) return;
      if (walk.advance(page->pager) != PageWalk::Step::kNext) return;
      // Tested after advance() found another page, so a board with exactly maxPages pages is not
      // reported as cut. With a limit of 10, the report comes after page 10 only if an 11th
      // follows.
      if (read >= run_.maxPages) {
        fail("board " + board.url + " has more than " + std::to_string(run_.maxPages) + " pages; only the first " +
             std::to_string(run_.maxPages) + " were read");
        return;
      }
    }
  }

  // -tids: the addresses of the range below each base, in order.
  void writeRanges() {
    std::string text;
    for (const std::string& base : run_.starts) {
      for (long tid = run_.tidFirst; tid <= run_.tidLast && count_.fault.empty(); ++tid) {
        text += threadAddress(base, tid, run_.tidQuery);
        text += '\n';
        ++count_.threads;
        // Written in pieces of about 64 KiB, so that a range of millions of ids is not held in
        // memory.
        if (text.size() >= 65536) {
          write(text);
          text.clear();
        }
      }
    }
    write(text);
  }

  // A reference: the caller's options must outlive this object. The descriptor is borrowed too and
  // is closed by whoever opened it.
  const DiscoverOptions& run_;
  const int fd_;
  Client client_;
  DiscoverProgress progress_;
  DiscoverCount count_;
  CensusWriter census_;
  std::deque<BoardLink> queue_;
  size_t boardsKnown_ = 0;
  std::unordered_set<std::string> boardsSeen_;   // origin and board id
  std::unordered_set<std::string> threadsSeen_;  // threadKeyOf
};

std::string summaryOf(const DiscoverCount& c) {
  return std::to_string(c.boards) + " boards, " + std::to_string(c.pages) + " pages, " +
         std::to_string(c.threads) + " threads, " + std::to_string(c.failed) + " failed pages";
}

// A start address that cannot be fetched; "" when all can.
std::string badStart(const DiscoverOptions& run) {
  for (const std::string& start : run.starts)
    if (!isHttpAddress(start) || originOf(start).empty()) return "not an absolute http(s) address: " + start;
  return "";
}

// Also logs the fault, so call it once per count.
int statusOf(const DiscoverCount& c) {
  if (!c.fault.empty()) quillform::logLine(c.fault);
  return c.failed > 0 || !c.fault.empty() ? 1 : 0;
}

}  // namespace

DiscoverCount discoverInto(const DiscoverOptions& run, int fd) {
  // Must come before Discovery is built, since its constructor already creates the client. libcurl
  // allows repeated calls.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    DiscoverCount c;
    c.fault = "cannot start the HTTP client";
    return c;
  }
  return Discovery(run, fd).run();
}

int runDiscover(const DiscoverOptions& run) {
  if (std::string e = badStart(run); !e.empty()) {
    quillform::logLine(e);
    // Returned before the output is opened, so a mistyped start address does not empty an existing
    // list.
    return 2;
  }
  int fd = STDOUT_FILENO;
  // A copy, because the census path is only known once the output has been opened.
  DiscoverOptions withCensus = run;
  if (!run.out.empty()) {
    fd = ::open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      quillform::logLine("cannot write " + run.out + ": " + std::strerror(errno));
      return 1;
    }
    // The counts and the report go beside a list that is a file, in a
    // folder that takes them (not beside a device).
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::access(folderOf(run.out).c_str(), W_OK) == 0)
      withCensus.census = folderOf(run.out) + "/" + std::string(kCensusName);
  }
  DiscoverCount count = discoverInto(withCensus, fd);
  // Closing can be the first call to report a failed write, on network file systems for instance,
  // so its result counts as well. Standard output is left open.
  if (fd != STDOUT_FILENO && ::close(fd) != 0 && count.fault.empty())
    count.fault = "cannot write " + run.out + ": " + std::strerror(errno);
  const int status = statusOf(count);
  quillform::logLine(summaryOf(count));
  if (!withCensus.census.empty() && count.fault.empty()) {
    // A report that cannot be written is logged but leaves the exit status as it is.
    if (std::string e = writeReport(run.out, folderOf(run.out), false); !e.empty()) quillform::logLine(e);
  }
  return status;
}

namespace {

// Wall-clock time, because fileSince compares it with modification times.
struct timespec now() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Whether `path` is a file last changed at or after `since`.
bool fileSince(const std::string& path, const struct timespec& since, bool* exists = nullptr) {
  struct stat st{};
  const bool there = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (exists != nullptr) *exists = there;
  if (!there) return false;
  const struct timespec& m = st.st_mtim;
  return m.tv_sec > since.tv_sec || (m.tv_sec == since.tv_sec && m.tv_nsec >= since.tv_nsec);
}

// Discovers into `temp`, synced, then moves it to `done` (all pages read)
// or `partial`. Gives the path of the list and the count.
std::pair<std::string, DiscoverCount> discoverToFile(const DiscoverOptions& run, const std::string& temp,
                                                     const std::string& done, const std::string& partial) {
  DiscoverCount count;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    count.fault = "cannot write " + temp + ": " + std::strerror(errno);
    return {"", count};
  }
  count = discoverInto(run, fd);
  if ((::fsync(fd) != 0 || ::close(fd) != 0) && count.fault.empty())
    count.fault = "cannot write " + temp + ": " + std::strerror(errno);
  // The temporary file stays behind, and a finished list from an earlier run is untouched. The
  // empty path tells the caller that there is no list.
  if (!count.fault.empty()) return {"", count};
  const std::string& path = count.failed == 0 ? done : partial;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    count.fault = "cannot move " + temp + " to " + path + ": " + std::strerror(errno);
    return {"", count};
  }
  // A complete list makes the partial one of an earlier run out of date.
  if (count.failed == 0) ::unlink(partial.c_str());
  return {path, count};
}

}  // namespace

// Discovers a forum's threads and then converts them. The lock covers only the choice and making
// of the list; it is released before the batch, so processes started together convert at the same
// time.
int runForum(const DiscoverOptions& discover, BatchOptions batch, bool rediscover) {
  if (std::string e = badStart(discover); !e.empty()) {
    quillform::logLine(e);
    return 2;
  }
  if (std::string e = makeDirectories(batch.dir); !e.empty()) {
    quillform::logLine(e);
    return 1;
  }
  // Taken before waiting for the lock. A list finished by another process during the wait is
  // therefore newer than this and is taken as fresh.
  const struct timespec started = now();
  const std::string done = batch.dir + "/" + std::string(kThreadListName);
  const std::string partial = batch.dir + "/.forum2md-threads.partial.txt";
  const std::string censusPath = batch.dir + "/" + std::string(kCensusName);
  std::string list;
  int discoverStatus = 0;
  {
    // One process discovers; the others of the same start wait here and
    // take its list.
    FileLock lock(batch.dir + "/.forum2md-threads.lock");
    if (!lock.error().empty()) {
      quillform::logLine(lock.error());
      return 1;
    }
    bool exists = false;
    // A list newer than our start is used even with rediscover or refresh, as another process has
    // just made it. An older one is used only when neither was asked for.
    if (fileSince(done, started, &exists) || (exists && !rediscover && !batch.refresh)) {
      list = done;
    } else if (exists && batch.refresh) {
      DiscoverCount count;
      if (std::string e = refreshThreadList(discover, batch, done, &count); !e.empty()) {
        quillform::logLine(e);
        return 1;
      }
      discoverStatus = statusOf(count);
      quillform::logLine(summaryOf(count));
      list = done;
    } else if (fileSince(partial, started)) {
      // Another process discovered while we waited and some pages failed. Its partial list is used
      // rather than crawling again, with the same status of 1.
      list = partial;
      discoverStatus = 1;
    } else {
      DiscoverOptions counted = discover;
      counted.census = censusPath;
      auto [path, count] = discoverToFile(counted, done + ".tmp", done, partial);
      discoverStatus = statusOf(count);
      quillform::logLine(summaryOf(count));
      // A fault left no list to convert. Failed pages alone do not stop here: the threads that
      // were found are still converted.
      if (path.empty()) return 1;
      if (count.failed > 0) quillform::logLine("discovery incomplete; the next run discovers again");
      list = path;
    }
  }
  batch.list = list;
  // Copied out now because `batch` is moved into runBatch below, and the report needs both values
  // afterwards.
  const std::string dir = batch.dir;
  const bool replies = batch.thread.replies;
  // The census is optional: when it cannot be read, the batch runs without the counts from this
  // file.
  if (dom::Result<Census> census = readCensus(censusPath); census.ok())
    batch.census = std::make_shared<const Census>(std::move(census.value));
  const int status = runBatch(std::move(batch));
  // 130 and 143 mean that a signal stopped the batch, and then no report is written.
  if (status != 130 && status != 143) {
    if (std::string e = writeReport(list, dir, replies); !e.empty()) quillform::logLine(e);
  }
  // The batch's own failure comes first. A batch without failures still ends with 1 when discovery
  // missed pages, so that an incomplete list does not pass for success.
  return status == 0 ? discoverStatus : status;
}

}  // namespace forum2md
