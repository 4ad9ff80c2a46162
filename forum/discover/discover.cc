#include "forum/discover/discover.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <unordered_set>
#include <utility>

#include "base/io.h"
#include "base/pattern.h"
#include "converter/log.h"
#include "forum/net/address.h"
#include "forum/net/site.h"
#include "forum/output/files.h"
#include "forum/page/message.h"
#include "forum/page/thread.h"
#include "forum/discover/archiver.h"
#include "forum/discover/coverage.h"
#include "forum/discover/discoverprogress.h"
#include "forum/discover/census.h"
#include "forum/discover/report.h"

namespace forum2md {
namespace {

struct DiscoverPatterns {
  // The last path segment of a rewritten thread page.
  quillform::base::Pattern threadPage{R"(^thread-(\d+)-\d+-\d+\.html$)"};
  quillform::base::Pattern number{R"(^\d{1,18}$)"};
};

const DiscoverPatterns& patterns() { return quillform::base::patterns<DiscoverPatterns>(); }

bool isNumber(std::string_view s) { return RE2::FullMatch(s, patterns().number); }

// An http(s) address that can go on a line of the list: no white space or
// control bytes (curl gives the link back unresolved when it holds some).
bool isListableAddress(std::string_view url) {
  if (!isHttpAddress(url)) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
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
  const std::string site = siteOf(pageUrl);
  std::vector<BoardLink> boards;
  std::unordered_set<std::string> seen;
  for (const std::string& link : links) {
    BoardLink board = boardFirstPage(link);
    if (board.fid.empty() || siteOf(board.url) != site) continue;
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
  const bool older = document.select(kNewerTitle).empty() && !document.select(kOlderTitle).empty();
  document.select(kRows).forEach([&](int, const dom::NodeSet& row) {
    const std::string id = row.attrOr("id", "");
    std::string tid = id.substr(id.find('_') + 1);
    if (!isNumber(tid) || !seen.insert(tid).second) return;
    dom::NodeSet title = row.select(kNewerTitle).at(0);
    if (title.empty()) title = row.select(kOlderTitle).at(0);
    std::string url;
    if (std::optional<std::string> href = title.attr("href")) url = resolveAddress(pageUrl, *href);
    // A row whose title link is missing or leads elsewhere (a redirect to
    // the last post, a moved thread's old board) gets the thread's plain
    // address.
    if (!isListableAddress(url) || threadIdOf(url) != tid || !sameSite(url, pageUrl)) {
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
  static const dom::Selector kContent("#content");
  ArchiverLinks links = readArchiverLinks(document, pageUrl);
  ListingPage page;
  for (auto& [fid, url] : links.boards) page.boards.push_back({std::move(fid), std::move(url)});
  for (auto& [tid, url] : links.threads) page.threads.push_back({std::move(tid), std::move(url)});
  page.pager.next = std::move(links.next);
  page.pager.count = links.count;
  switch (readArchiverAddress(pageUrl).kind) {
    case ArchiverAddress::Kind::kBoard:
      page.list = !page.threads.empty() || page.pager.count > 0 || !document.select(kContent).empty();
      break;
    case ArchiverAddress::Kind::kIndex:
      page.list = !page.boards.empty();
      break;
    default:
      page.list = true;
  }
  return page;
}

// Whether a board page shows a thread list (rows or none), a pager or
// sub-boards, in either layout.
bool showsBoard(const dom::NodeSet& document, const ListingPage& page) {
  static const dom::Selector kList("#threadlist, #threadlisttableid, table[summary^=forum_]");
  return !page.threads.empty() || !page.boards.empty() || page.pager.count > 0 || !page.pager.next.empty() ||
         !document.select(kList).empty();
}

}  // namespace

ListingKind listingKindOf(std::string_view url) {
  if (readArchiverAddress(url).kind != ArchiverAddress::Kind::kNone) return ListingKind::kArchiver;
  return boardFirstPage(url).fid.empty() ? ListingKind::kIndex : ListingKind::kBoard;
}

BoardLink boardFirstPage(std::string_view url) {
  const AddressForm form = classifyAddress(url);
  if (form.kind != AddressKind::kBoard) return {};
  const AddressParts u = splitAddress(url);
  const std::string_view last = u.lastSegment();
  if (last == "forum.php") return {form.fid, std::string(u.head) + "?mod=forumdisplay&fid=" + form.fid};
  if (last == "forumdisplay.php") return {form.fid, std::string(u.head) + "?fid=" + form.fid};
  return {form.fid, std::string(u.folder()) + "forum-" + form.fid + "-1.html"};
}

std::string threadAddress(std::string_view base, long tid, bool queryForm) {
  std::string out(base);
  if (out.empty() || out.back() != '/') out += '/';
  const std::string id = std::to_string(tid);
  return queryForm ? out + "forum.php?mod=viewthread&tid=" + id : out + "thread-" + id + "-1-1.html";
}

ListingPage readListingPage(const dom::NodeSet& document, const std::string& pageUrl, ListingKind kind) {
  switch (kind) {
    case ListingKind::kIndex: {
      ListingPage page;
      page.boards = boardsAmong(linksIn(document, pageUrl), pageUrl);
      page.list = !page.boards.empty();
      page.boardRows = readBoardRows(document);
      return page;
    }
    case ListingKind::kBoard: {
      ListingPage page;
      static const dom::Selector kSubBoards("[id^=subforum]");
      page.boards = boardsAmong(linksIn(document.select(kSubBoards), pageUrl), pageUrl);
      const std::string self = boardFirstPage(pageUrl).fid;
      std::erase_if(page.boards, [&self](const BoardLink& b) { return b.fid == self; });
      page.threads = threadRows(document, pageUrl);
      page.pager = readPager(document, pageUrl);
      page.list = showsBoard(document, page);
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

class Discovery {
 public:
  static constexpr int kNoPageLimit = 1 << 30;

  Discovery(const DiscoverOptions& run, int fd)
      : run_(run), fd_(fd), client_(run.client), progress_(::isatty(STDERR_FILENO) == 1) {}

  DiscoverCount run() {
    if (!run_.census.empty()) {
      if (std::string e = census_.open(run_.census, !run_.censusAppend); !e.empty()) count_.fault = e;
    }
    if (run_.tidFirst <= run_.tidLast) {
      writeRanges();
      return count_;
    }
    for (const std::string& start : run_.starts) {
      if (!count_.fault.empty()) break;
      const ListingKind kind = listingKindOf(start);
      const ArchiverAddress archiver = readArchiverAddress(start);
      if (kind == ListingKind::kBoard) {
        addBoard(boardFirstPage(start));
      } else if (archiver.kind == ArchiverAddress::Kind::kBoard) {
        // From the board's first page, whichever page was given.
        addBoard({archiver.id, archiver.first});
      } else if (Fetched got = fetch(start, "", kind); got.page) {
        recordBoardRows(got.page->boardRows, start);
        addThreads(got.page->threads, "");
        for (BoardLink& b : got.page->boards) addBoard(std::move(b));
      } else {
        fail("index page " + start + ": " + got.error);
      }
      walkBoards();
    }
    using Sweep = DiscoverOptions::Sweep;
    if (count_.fault.empty() && run_.sweep != Sweep::kNever && (run_.sweep == Sweep::kAlways || sweepNeeded_)) sweepIds();
    progress_.clear();
    return count_;
  }

 private:
  // A listing page fetched and read, or why not.
  struct Fetched {
    std::optional<ListingPage> page;
    std::string error;   // when there is no page
    bool guest = false;  // the forum answered with its message page
  };

  // How a walk over one list's pages ended.
  struct Walked {
    int pages = 0;       // pages read
    int cappedAt = 0;    // the last page before one repeated earlier rows; 0 when none did
    std::string error;   // the page that failed, named; "" when none
    bool guest = false;  // that page was the forum's message page
    size_t added = 0;    // rows not in `known`
    long shown = -1;     // the thread count a board's first page shows in its header; -1 when none
  };

  void addBoard(BoardLink link) {
    if (link.fid.empty()) return;
    const char* list = listingKindOf(link.url) == ListingKind::kArchiver ? " archiver " : " ";
    if (!boardsSeen_.insert(siteOf(link.url) + list + link.fid).second) return;
    queue_.push_back(std::move(link));
    ++boardsKnown_;
  }

  // New threads written out at once (a page's worth in one write), their
  // rows to the census as found on board `fid`.
  void addThreads(const std::vector<ThreadLink>& threads, const std::string& fid) {
    std::string text, rows;
    for (const ThreadLink& t : threads) {
      if (!threadsSeen_.insert(threadKeyOf(t.url)).second) continue;
      ids_.met(t.url);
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
      lines += censusLine(BoardRecord{link.fid, link.url, row.name, -1, row.threads, row.posts, false, true});
    }
    record(lines);
  }

  void record(const std::string& lines) {
    if (!count_.fault.empty()) return;
    if (std::string e = census_.add(lines); !e.empty()) count_.fault = e;
  }

  void write(const std::string& text) {
    if (text.empty() || !count_.fault.empty()) return;
    if (int e = quillform::base::writeAll(fd_, text); e != 0)
      count_.fault = "cannot write the thread addresses: " + std::string(std::strerror(e));
  }

  // Fetches one page and reads it as a page of `kind`. The forum's message
  // page, and a page that is not what `kind` lists, give no page.
  Fetched fetch(const std::string& url, const std::string& referer, ListingKind kind) {
    RequestOptions options = run_.client.request;
    options.referer = referer;
    FetchResult got = client_.get(url, options);
    progress_.draw(count_.boards, boardsKnown_, count_.pages, count_.threads);
    if (got.http.failure != FetchFailure::kNone) return {std::nullopt, got.http.error};
    ++count_.pages;
    const std::string pageUrl = pageAddressOf(got.http.response, url);
    dom::Result<dom::NodeSet> parsed = parseResponse(got.http.response);
    if (!parsed.ok()) return {std::nullopt, parsed.error};
    if (ForumMessage message = forumMessageOf(parsed.value); message.kind != ForumMessage::Kind::kNone) {
      if (message.kind == ForumMessage::Kind::kLogin)
        return {std::nullopt, "login required (give -cookies FILE of a member)", true};
      return {std::nullopt, message.text.empty() ? "the forum's message page" : message.text, true};
    }
    ListingPage page = readListingPage(parsed.value, pageUrl, kind);
    if (page.list) return {std::move(page), ""};
    const bool index = kind == ListingKind::kIndex || readArchiverAddress(url).kind == ArchiverAddress::Kind::kIndex;
    return {std::nullopt, index ? "no board on the page" : "no thread list on the page"};
  }

  void fail(const std::string& message) {
    ++count_.failed;
    note(message);
  }
  void note(const std::string& message) {
    progress_.clear();
    quillform::logLine(message);
  }

  void walkBoards() {
    while (!queue_.empty() && count_.fault.empty()) {
      BoardLink board = std::move(queue_.front());
      queue_.pop_front();
      walkBoard(board);
      ++count_.boards;
      progress_.draw(count_.boards, boardsKnown_, count_.pages, count_.threads, true);
    }
  }

  // The pages of one list from `first`, as its pager leads, every page read
  // as a page of `kind`, up to -max-pages, until a page repeats rows met on
  // the earlier ones. The pager's count is no bound here: a longer list is
  // read up to the limit and reported as cut short. A next link off the
  // page's site is not followed. Rows are written as found; `rows` gets
  // every row, and those not in `known` are counted. With a census, the
  // rows are recorded as found on board `fid`, and a board's first page
  // gives the board's own counts.
  Walked walkList(const std::string& first, const std::string& fid, ListingKind kind, BoardRows& rows,
                  const BoardRows* known) {
    Walked walked;
    PageWalk walk(first, kNoPageLimit);
    for (int read = 1; count_.fault.empty(); ++read) {
      Fetched got = fetch(walk.url(), walk.referer(), kind);
      if (!got.page) {
        walked.error = walk.url() + ": " + got.error;
        walked.guest = got.guest;
        return walked;
      }
      walked.pages = read;
      std::vector<std::string> tids;
      for (const ThreadLink& t : got.page->threads) tids.push_back(t.tid);
      if (rows.repeats(tids)) {
        walked.cappedAt = read - 1;
        return walked;
      }
      if (known != nullptr)
        for (const std::string& tid : tids) walked.added += !known->contains(tid);
      if (read == 1 && kind == ListingKind::kBoard) walked.shown = got.page->header.threads;
      if (read == 1 && census_.isOpen() && kind == ListingKind::kBoard) {
        record(censusLine(BoardRecord{fid, first, got.page->header.name, got.page->header.threads, -1, -1, false, true}));
        recordBoardRows(got.page->boardRows, walk.url());
      }
      addThreads(got.page->threads, fid);
      for (BoardLink& b : got.page->boards) addBoard(std::move(b));
      if (run_.stopAfter && run_.stopAfter(got.page->threads)) return walked;
      Pager pager = got.page->pager;
      if (!pager.next.empty() && !sameSite(pager.next, walk.url())) pager.next.clear();
      if (walk.advance(pager) != PageWalk::Step::kNext) return walked;
      if (read >= run_.maxPages) {
        fail("board " + first + " has more than " + std::to_string(run_.maxPages) + " pages; only the first " +
             std::to_string(run_.maxPages) + " were read");
        return walked;
      }
    }
    return walked;
  }

  // Every page of one board; past a cap, the rest another way.
  void walkBoard(const BoardLink& board) {
    DiscoverCount::BoardWalk record{board.fid, board.url};
    BoardRows rows;
    const ListingKind kind = listingKindOf(board.url) == ListingKind::kArchiver ? ListingKind::kArchiver
                                                                               : ListingKind::kBoard;
    Walked walked = walkList(board.url, board.fid, kind, rows, nullptr);
    if (!walked.error.empty()) {
      fail("board page " + walked.error);
      if (walked.guest) {
        record.readable = false;
        ++count_.notReadable;
      }
    }
    record.listed = rows.size();
    record.cappedAt = walked.cappedAt;
    // What the walk found of the board's list, for the report.
    if (census_.isOpen() && (walked.cappedAt > 0 || !record.readable))
      this->record(censusLine(BoardRecord{board.fid, board.url, "", -1, -1, -1, walked.cappedAt > 0, record.readable}));
    if (walked.cappedAt > 0) fillCap(board, kind, rows, walked.shown, record);
    count_.walks.push_back(std::move(record));
  }

  // A board list cut at a cap: the archiver's pages of the board, then the
  // sweep of thread ids, reported on one line with the count the board's
  // header shows (`shown`, -1 when none).
  void fillCap(const BoardLink& board, ListingKind kind, const BoardRows& rows, long shown,
               DiscoverCount::BoardWalk& record) {
    std::string line = "board " + board.fid + ": list capped at page " + std::to_string(record.cappedAt) + " (" +
                       groupedNumber(rows.size()) + " threads listed";
    if (shown >= 0) line += " of " + groupedNumber(static_cast<size_t>(shown));
    line += ")";
    bool whole = false;
    if (kind == ListingKind::kBoard) {
      BoardRows archived;
      const std::string archiver = archiverBoardAddress(splitAddress(board.url).folder(), board.fid);
      Walked walked = walkList(archiver, board.fid, ListingKind::kArchiver, archived, &rows);
      record.fromArchiver = walked.added;
      if (!walked.error.empty() && walked.pages == 0) {
        line += "; no archiver (" + walked.error + ")";
      } else if (walked.cappedAt > 0) {
        line += "; " + groupedNumber(walked.added) + " more from the archiver, capped too at page " +
                std::to_string(walked.cappedAt);
      } else if (!walked.error.empty()) {
        line += "; " + groupedNumber(walked.added) + " more from the archiver, cut short (" + walked.error + ")";
      } else {
        line += "; " + groupedNumber(walked.added) + " more from the archiver";
        whole = true;
      }
    }
    if (whole) return note(line);
    if (run_.sweep == DiscoverOptions::Sweep::kNever) return fail(line + "; the rest is not listed (-sweep=false)");
    sweepNeeded_ = true;
    note(line + "; the rest from a sweep of thread ids");
  }

  // The ids not met, from 1 to the highest met, of every forum met.
  void sweepIds() {
    for (const std::string& example : ids_.forums()) {
      std::string text;
      long highest = 0;
      const size_t n = ids_.sweep(example, highest, [&](const std::string& url) {
        text += url;
        text += '\n';
        if (text.size() >= 65536) {
          write(text);
          text.clear();
        }
      });
      write(text);
      count_.threads += n;
      count_.swept += n;
      note("sweep of thread ids 1-" + std::to_string(highest) + " of " + std::string(splitAddress(example).folder()) +
           ": " + groupedNumber(n) + " ids not found listed");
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
        if (text.size() >= 65536) {
          write(text);
          text.clear();
        }
      }
    }
    write(text);
  }

  const DiscoverOptions& run_;
  const int fd_;
  Client client_;
  DiscoverProgress progress_;
  DiscoverCount count_;
  CensusWriter census_;
  std::deque<BoardLink> queue_;
  size_t boardsKnown_ = 0;
  std::unordered_set<std::string> boardsSeen_;   // site, list and board id
  std::unordered_set<std::string> threadsSeen_;  // threadKeyOf
  IdSweep ids_;                                  // the ids written, for the sweep
  bool sweepNeeded_ = false;                     // a capped list the archiver did not make whole
};


}  // namespace

std::string summaryOf(const DiscoverCount& c) {
  std::string line = std::to_string(c.boards) + " boards, " + std::to_string(c.pages) + " pages, " +
                     std::to_string(c.threads) + " threads, " + std::to_string(c.failed) + " failed pages";
  if (c.notReadable > 0) line += ", " + std::to_string(c.notReadable) + " boards not readable as a guest";
  return line;
}

std::string badStart(const DiscoverOptions& run) {
  for (const std::string& start : run.starts)
    if (!isHttpAddress(start) || originOf(start).empty()) return "not an absolute http(s) address: " + start;
  return "";
}

int statusOf(const DiscoverCount& c) {
  if (!c.fault.empty()) quillform::logLine(c.fault);
  return c.failed > 0 || !c.fault.empty() ? 1 : 0;
}

DiscoverCount discoverInto(const DiscoverOptions& run, int fd) {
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
    return 2;
  }
  int fd = STDOUT_FILENO;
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
  if (fd != STDOUT_FILENO && ::close(fd) != 0 && count.fault.empty())
    count.fault = "cannot write " + run.out + ": " + std::strerror(errno);
  const int status = statusOf(count);
  quillform::logLine(summaryOf(count));
  if (!withCensus.census.empty() && count.fault.empty()) {
    if (std::string e = writeReport(run.out, folderOf(run.out), false); !e.empty()) quillform::logLine(e);
  }
  return status;
}

}  // namespace forum2md
