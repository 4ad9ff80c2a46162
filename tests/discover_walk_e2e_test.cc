// Discovery's walk over what a forum gives a guest: the archiver in both
// address forms, board pages that are the forum's message page or no board
// page at all, an index without boards, board lists cut by the forum's page
// cap (filled from the archiver, else from a sweep of thread ids), and
// links that leave the forum. The forum is a table of small pages in the
// forum's shapes, built here, served as http://bbs.example.test through a
// proxy on 127.0.0.1 (so that its www. name and other hosts can be named).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;

const std::string kBinary = FORUM2MD_BINARY;
const std::string kSite = "http://bbs.example.test";
const char* const kHtml = "text/html; charset=utf-8";

std::string htmlPage(const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Harbour</title></head><body>"
         "<div id=\"hd\"><form method=\"post\" id=\"lsform\" action=\"member.php?mod=logging&amp;action=login&amp;"
         "loginsubmit=yes&amp;lssubmit=yes\"><input name=\"username\"></form></div><div id=\"wp\">" +
         body + "</div></body></html>";
}

// A board page of the current layout: its rows, and a pager of `pages`
// pages whose next link is `next` ("" for none); a header showing the
// board's thread count `shown` when it is not -1.
std::string boardPage(const std::vector<int>& tids, int page, int pages, const std::string& next, long shown = -1) {
  std::string header;
  if (shown >= 0)
    header = "<div class=\"bm bml pbn\"><div class=\"bm_h cl\"><span class=\"y\">Threads: <strong class=\"xi1\">" +
             std::to_string(shown) + "</strong></span><h1 class=\"xs2\"><a href=\"#\">Board</a></h1></div></div>";
  std::string pager;
  if (pages > 1) {
    pager = "<div class=\"pg\"><strong>" + std::to_string(page) + "</strong><label><span title=\"" +
            std::to_string(pages) + " pages\"> / " + std::to_string(pages) + "</span></label>";
    if (!next.empty()) pager += "<a href=\"" + next + "\" class=\"nxt\">Next</a>";
    pager += "</div>";
  }
  std::string rows;
  for (int tid : tids) {
    const std::string id = std::to_string(tid);
    rows += "<tbody id=\"normalthread_" + id + "\"><tr><th><a href=\"thread-" + id + "-1-1.html\" class=\"s xst\">T" +
            id + "</a></th></tr></tbody>";
  }
  return htmlPage(header + pager + "<div id=\"threadlist\" class=\"tl bm bmw\"><table id=\"threadlisttableid\">" + rows +
                  "</table></div>");
}

std::string indexPage(const std::vector<std::string>& boardLinks) {
  std::string links;
  for (const std::string& href : boardLinks) links += "<h2><a href=\"" + href + "\">Board</a></h2>";
  return htmlPage("<div id=\"ct\"><div class=\"fl bm\">" + links + "</div></div>");
}

// The archiver's address forms: query (rewriting off) and path (on).
struct ArchiverForm {
  const char* name;
  std::string board;   // fid -> the board's link, "%" for the fid
  std::string page;    // the board's page k link, "%" for the fid, "#" for k
  std::string thread;  // "%" for the tid
};
const ArchiverForm kQueryForm{"query", "?fid-%.html", "?fid-%.html&amp;page=#", "?tid-%.html"};
const ArchiverForm kPathForm{"path", "fid-%.html", "fid-%.html?page=#", "tid-%.html"};

std::string fill(std::string pattern, int id, int page = 0) {
  if (size_t at = pattern.find('%'); at != std::string::npos) pattern.replace(at, 1, std::to_string(id));
  if (size_t at = pattern.find('#'); at != std::string::npos) pattern.replace(at, 1, std::to_string(page));
  return pattern;
}

// `href` as a request sends it.
std::string plain(std::string href) {
  for (size_t at; (at = href.find("&amp;")) != std::string::npos;) href.replace(at, 5, "&");
  return href;
}

std::string archiverPage(const std::string& content) {
  return "<html><head><meta charset=\"utf-8\"><title>Archiver</title></head><body><div id=\"nav\"><a href=\"./\">"
         "Harbour</a></div><div id=\"content\">" +
         content + "</div><div id=\"end\"><a href=\"../forum.php\">Full version</a></div></body></html>";
}

std::string archiverIndex(const ArchiverForm& form, const std::vector<int>& fids) {
  std::string items;
  for (int fid : fids) items += "<li><a href=\"" + fill(form.board, fid) + "\">Board " + std::to_string(fid) + "</a></li>";
  return archiverPage("<ul>" + items + "</ul>");
}

std::string archiverBoard(const ArchiverForm& form, int fid, int page, int pages, const std::vector<int>& tids) {
  std::string items, pager = "<div class=\"page\">";
  for (int tid : tids) items += "<li><a href=\"" + fill(form.thread, tid) + "\">T" + std::to_string(tid) + "</a></li>";
  for (int k = 1; k <= pages; ++k) {
    pager += k == page ? "<strong>" + std::to_string(k) + "</strong>"
                       : "<a href=\"" + fill(form.page, fid, k) + "\">" + std::to_string(k) + "</a>";
  }
  return archiverPage("<ul>" + items + "</ul>" + pager + "</div>");
}

std::string loginWall() {
  return htmlPage("<div id=\"ct\"><div class=\"nfl\"><div class=\"f_c altw\"><div id=\"messagetext\" "
                  "class=\"alert_info\"><p>抱歉，您尚未登录，没有权限访问该版块</p></div><div id=\"messagelogin\">"
                  "</div></div></div></div>");
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool hasLine(const std::string& err, const std::string& message) {
  for (const std::string& m : logMessages(err))
    if (m == message) return true;
  return false;
}

std::vector<std::string> threads(const std::string& folder, const std::vector<int>& tids) {
  std::vector<std::string> out;
  for (int tid : tids) out.push_back(kSite + folder + "thread-" + std::to_string(tid) + "-1-1.html");
  return out;
}

class Forum {
 public:
  void page(const std::string& path, const std::string& body, int status = 200) {
    server_.answer(kSite + path, kHtml, body, status);
  }
  int requests(const std::string& path) { return server_.requests(kSite + path); }
  TableServer& server() { return server_; }
  ToolRun discover(std::vector<std::string> args, const std::string& cwd = ".") {
    args.insert(args.end(), {"-rate", "0", "-retries", "0"});
    RunOptions options;
    options.cwd = cwd;
    options.env = server_.proxyEnv();
    return runProgram(kBinary, args, options);
  }

 private:
  TableServer server_;
};

TEST(DiscoverWalkTest, TheArchiverInBothFormsGivesEveryThreadOnce) {
  for (const ArchiverForm* form : {&kQueryForm, &kPathForm}) {
    Forum forum;
    forum.page("/archiver/", archiverIndex(*form, {2, 3}));
    // Three pages a board; thread 7 is in both boards.
    const std::map<int, std::vector<std::vector<int>>> boards = {
        {2, {{1, 2, 3}, {4, 5, 6}, {7, 8}}},
        {3, {{9, 10, 7}, {11, 12, 13}, {14}}},
    };
    for (const auto& [fid, pages] : boards) {
      for (int k = 1; k <= 3; ++k) {
        const std::string body = archiverBoard(*form, fid, k, 3, pages[k - 1]);
        forum.page("/archiver/" + (k == 1 ? fill(form->board, fid) : plain(fill(form->page, fid, k))), body);
      }
    }
    ToolRun r = forum.discover({"-discover", kSite + "/archiver/"});
    EXPECT_EQ(r.status, 0) << form->name << "\n" << r.err;
    EXPECT_EQ(linesOf(r.out), threads("/", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})) << form->name;
    EXPECT_TRUE(hasLine(r.err, "2 boards, 7 pages, 14 threads, 0 failed pages")) << form->name << "\n" << r.err;
    for (int fid : {2, 3}) {
      EXPECT_EQ(forum.requests("/archiver/" + fill(form->board, fid)), 1) << form->name;
      for (int k = 2; k <= 3; ++k)
        EXPECT_EQ(forum.requests("/archiver/" + plain(fill(form->page, fid, k))), 1)
            << form->name << " board " << fid << " page " << k;
    }
  }
}

TEST(DiscoverWalkTest, ABoardThatIsTheForumsMessagePageIsAFailedPage) {
  const struct {
    const char* name;
    std::string page;
    std::string message;
    bool guest;  // counted as not readable as a guest
  } cases[] = {
      {"log-in wall", loginWall(), "login required (give -cookies FILE of a member)", true},
      {"no permission",
       htmlPage("<div id=\"messagetext\" class=\"alert_error\"><p>抱歉，您没有权限访问该版块</p><p "
                "class=\"alert_btnleft\"><a href=\"javascript:history.back()\">[ 返回 ]</a></p></div>"),
       "抱歉，您没有权限访问该版块", true},
      {"password board",
       htmlPage("<div class=\"bm\"><div class=\"bm_h\"><h2>This board needs a password</h2></div><form method=\"post\" "
                "action=\"forum.php?mod=forumdisplay&amp;fid=3&amp;action=pwverify\"><input type=\"password\" "
                "name=\"pw\"></form></div>"),
       "This board needs a password", true},
      {"maintenance notice", "<html><body><h1>Back in an hour</h1></body></html>", "no thread list on the page",
       false},
  };
  for (const auto& c : cases) {
    Forum forum;
    forum.page("/forum.php", indexPage({"forum-2-1.html", "forum-3-1.html", "forum-4-1.html"}));
    forum.page("/forum-2-1.html", boardPage({5, 6}, 1, 1, ""));
    forum.page("/forum-3-1.html", c.page);
    forum.page("/forum-4-1.html", boardPage({}, 1, 1, ""));  // an empty board: no failure
    ToolRun r = forum.discover({"-discover", kSite + "/forum.php"});
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_EQ(linesOf(r.out), threads("/", {5, 6})) << c.name;
    EXPECT_TRUE(hasLine(r.err, "board page " + kSite + "/forum-3-1.html: " + c.message)) << c.name << "\n" << r.err;
    EXPECT_TRUE(hasLine(r.err, std::string("3 boards, 4 pages, 2 threads, 1 failed pages") +
                                   (c.guest ? ", 1 boards not readable as a guest" : "")))
        << c.name << "\n" << r.err;
  }
}

TEST(DiscoverWalkTest, AnIndexWithoutBoardsIsAFailedPageAndNoListIsKept) {
  Forum forum;
  forum.page("/forum.php", htmlPage("<div id=\"ct\"><p>The forum is being upgraded.</p></div>"));
  TempDir dir;
  ToolRun r = forum.discover({"-forum", kSite + "/forum.php", "-dir", dir / "posts"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(hasLine(r.err, "index page " + kSite + "/forum.php: no board on the page")) << r.err;
  EXPECT_TRUE(hasLine(r.err, "0 boards, 1 pages, 0 threads, 1 failed pages")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "posts/.forum2md-threads.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "posts/.forum2md-threads.partial.txt"));

  // The whole forum behind a log-in wall says so.
  forum.page("/forum.php", loginWall());
  r = forum.discover({"-discover", kSite + "/forum.php"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(hasLine(r.err, "index page " + kSite + "/forum.php: login required (give -cookies FILE of a member)"))
      << r.err;
}

// Board 2 of 3 pages of 3 rows, whose page 3 the forum answers with page 1
// (its cap is 2 pages); threads 7-9 only the archiver or a sweep can find.
class CappedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    forum_.page("/forum.php", indexPage({"forum-2-1.html"}));
    firstPage(-1);
    forum_.page("/forum-2-2.html", boardPage({4, 5, 6}, 2, 3, "forum-2-3.html"));
  }
  // The board's first page (also the answer to page 3), its header showing
  // `shown` threads unless that is -1.
  void firstPage(long shown) {
    const std::string first = boardPage({1, 2, 3}, 1, 3, "forum-2-2.html", shown);
    forum_.page("/forum-2-1.html", first);
    forum_.page("/forum-2-3.html", first);
  }
  // The archiver's board 2 in three pages, its page 3 capped (answering
  // page 1) when `capped`.
  void archiver(bool capped) {
    const std::string first = archiverBoard(kQueryForm, 2, 1, 3, {1, 2, 3});
    forum_.page("/archiver/?fid-2.html", first);
    forum_.page("/archiver/?fid-2.html&page=2", archiverBoard(kQueryForm, 2, 2, 3, {4, 5, 6, 7}));
    forum_.page("/archiver/?fid-2.html&page=3", capped ? first : archiverBoard(kQueryForm, 2, 3, 3, {8, 9}));
  }
  Forum forum_;
};

TEST_F(CappedBoard, TheArchiverFillsTheGap) {
  archiver(false);
  // The line gives the board's own count when its header shows one.
  const struct {
    long shown;
    std::string line;
  } cases[] = {
      {-1, "board 2: list capped at page 2 (6 threads listed); 3 more from the archiver"},
      {1209, "board 2: list capped at page 2 (6 threads listed of 1 209); 3 more from the archiver"},
  };
  for (const auto& c : cases) {
    firstPage(c.shown);
    const int before = forum_.requests("/forum-2-3.html");
    ToolRun r = forum_.discover({"-discover", kSite + "/forum.php"});
    EXPECT_EQ(r.status, 0) << c.shown << "\n" << r.err;
    EXPECT_EQ(linesOf(r.out), threads("/", {1, 2, 3, 4, 5, 6, 7, 8, 9})) << c.shown;
    EXPECT_TRUE(hasLine(r.err, c.line)) << c.shown << "\n" << r.err;
    EXPECT_TRUE(hasLine(r.err, "1 boards, 7 pages, 9 threads, 0 failed pages")) << c.shown << "\n" << r.err;
    EXPECT_EQ(forum_.requests("/forum-2-3.html") - before, 1) << c.shown;
  }
  EXPECT_EQ(forum_.requests("/archiver/?fid-2.html&page=3"), 2);
}

TEST_F(CappedBoard, WithoutTheArchiverTheIdSweepFindsTheRest) {
  ToolRun r = forum_.discover({"-discover", kSite + "/forum.php"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(hasLine(r.err, "board 2: list capped at page 2 (6 threads listed); no archiver (" + kSite +
                                 "/archiver/?fid-2.html: status code error:404); the rest from a sweep of thread ids"))
      << r.err;
  // Only ids up to the highest met can be swept: 1-6 are all met here.
  EXPECT_TRUE(hasLine(r.err, "sweep of thread ids 1-6 of " + kSite + "/: 0 ids not found listed")) << r.err;

  // With gaps in the ids met, the gaps are listed, after what was found.
  forum_.page("/forum-2-2.html", boardPage({4, 9, 12}, 2, 3, "forum-2-3.html"));
  r = forum_.discover({"-discover", kSite + "/forum.php"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(linesOf(r.out), threads("/", {1, 2, 3, 4, 9, 12, 5, 6, 7, 8, 10, 11}));
  EXPECT_TRUE(hasLine(r.err, "sweep of thread ids 1-12 of " + kSite + "/: 6 ids not found listed")) << r.err;

  // -sweep=false: what the cap hides is missing, and said to be.
  r = forum_.discover({"-discover", kSite + "/forum.php", "-sweep=false"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(linesOf(r.out).size(), 6u);
  EXPECT_TRUE(hasLine(r.err, "board 2: list capped at page 2 (6 threads listed); no archiver (" + kSite +
                                 "/archiver/?fid-2.html: status code error:404); the rest is not listed (-sweep=false)"))
      << r.err;
}

TEST_F(CappedBoard, AnArchiverCappedTooLeavesTheRestToTheSweep) {
  archiver(true);
  forum_.page("/forum-2-2.html", boardPage({4, 5, 9}, 2, 3, "forum-2-3.html"));
  ToolRun r = forum_.discover({"-discover", kSite + "/forum.php"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(linesOf(r.out), threads("/", {1, 2, 3, 4, 5, 9, 6, 7, 8}));
  EXPECT_TRUE(hasLine(r.err, "board 2: list capped at page 2 (6 threads listed); 2 more from the archiver, capped "
                             "too at page 2; the rest from a sweep of thread ids"))
      << r.err;
  EXPECT_TRUE(hasLine(r.err, "sweep of thread ids 1-9 of " + kSite + "/: 1 ids not found listed")) << r.err;
}

TEST(DiscoverWalkTest, SweepFlagForcesTheSweep) {
  Forum forum;
  forum.page("/forum-2-1.html", boardPage({2, 5}, 1, 1, ""));
  ToolRun r = forum.discover({"-discover", kSite + "/forum-2-1.html", "-sweep"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(linesOf(r.out), threads("/", {2, 5, 1, 3, 4}));
  EXPECT_EQ(forum.requests("/archiver/?fid-2.html"), 0);
  ToolRun usage = forum.discover({"-urls", "x", "-sweep"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.err.starts_with("flag -sweep needs -discover or -forum")) << usage.err.substr(0, 200);
}

// Links off the forum and back: boards linked under the forum's www. name
// are its own; a pager to another host is not followed, a row's title link
// to another host gives the thread's address on the forum; a next link in a
// form discovery does not know is read as the board's page.
TEST(DiscoverWalkTest, PagersAndRowsStayOnTheForum) {
  Forum forum;
  forum.page("/forum.php", indexPage({"http://www.bbs.example.test/forum-2-1.html", "forum-3-1.html",
                                      "http://other.example.test/forum-9-1.html"}));
  forum.server().answer("http://www.bbs.example.test/forum-2-1.html", kHtml,
                        boardPage({1}, 1, 2, "http://other.example.test/forum-2-2.html"));
  forum.page("/forum-3-1.html",
             htmlPage("<div class=\"pg\"><a href=\"board/3/page/2\" class=\"nxt\">Next</a></div><div id=\"threadlist\">"
                      "<table><tbody id=\"normalthread_4\"><tr><th><a href=\"http://other.example.test/"
                      "thread-4-1-1.html\" class=\"s xst\">Away</a></th></tr></tbody></table></div>"));
  forum.page("/board/3/page/2", boardPage({6}, 2, 2, ""));
  ToolRun r = forum.discover({"-discover", kSite + "/forum.php"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(linesOf(r.out), (std::vector<std::string>{"http://www.bbs.example.test/thread-1-1-1.html",
                                                      kSite + "/forum.php?mod=viewthread&tid=4",
                                                      kSite + "/board/3/page/thread-6-1-1.html"}));
  EXPECT_EQ(forum.server().requests("http://other.example.test/forum-2-2.html"), 0);
  EXPECT_EQ(forum.server().requests("http://other.example.test/forum-9-1.html"), 0);
  EXPECT_TRUE(hasLine(r.err, "2 boards, 4 pages, 3 threads, 0 failed pages")) << r.err;
}

}  // namespace
