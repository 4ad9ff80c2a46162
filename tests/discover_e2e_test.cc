// Discovery (-discover) and whole-forum runs (-forum) of the built forum2md
// against a forum on 127.0.0.1 served from the pages in
// tests/fixtures/discover: an index of three boards (one with a sub-board,
// one empty), a board of three pages with a pinned thread on each and a
// thread it shares with another board, an older-layout board in GBK and the
// archiver.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;
namespace fs = std::filesystem;

// FORUM2MD_BINARY and FORUM2MD_SOURCE_DIR are macros that must be defined when this is compiled:
// the first names the program the tests start, the second the directory the fixture paths are
// built from.
const std::string kBinary = FORUM2MD_BINARY;
// What the summary says after the number of threads skipped.
const std::string kSkipNote = " (written before; -force converts them again)";
// Needs its closing slash, because fixture() appends a bare file name to it.
const std::string kFixtures = std::string(FORUM2MD_SOURCE_DIR) + "/tests/fixtures/discover/";

// A thread page in the forum's layout.
std::string threadPage(const std::string& title, const std::string& body) {
  // The title and body go in as they are, so a caller passes HTML, not plain text. The day is
  // fixed, which lets the site test expect 2024-03-01 for each post. The minute takes one digit
  // from the title's length: "Thread 101" has 10 characters, giving 10:00, and "Thread 99" has 9,
  // giving 10:09.
  return "<html><head><meta charset=\"utf-8\"></head><body><div id=\"pt\"><div class=\"z\"><a href=\"./\">Home</a>"
         "<em>&rsaquo;</em><a href=\"forum-2-1.html\">Electronics</a></div></div><h1><span id=\"thread_subject\">" +
         title +
         "</span></h1><div id=\"postlist\"><div id=\"post_1\"><table><tr><td class=\"pls\"><div class=\"pls\">"
         "<div class=\"pi\"><div class=\"authi\"><a>kim</a></div></div></div></td><td class=\"plc\"><div class=\"pi\">"
         "<div class=\"authi\"><em id=\"authorposton1\">Posted on 2024-3-1 10:0" +
         std::to_string(title.size() % 10) +
         "</em></div></div><div class=\"pcb\"><div class=\"t_fsz\"><table><tr><td class=\"t_f\" id=\"postmessage_1\">" +
         body + "</td></tr></table></div></div></td></tr></table></div></div></body></html>";
}

// The forum: the fixture pages by address, thread pages for every id, pages
// made to fail, every request counted by its target.
class Forum {
 public:
  // The routes are set up while server_ is being constructed. It is declared last, so the mutex,
  // maps and delay the handler uses already exist by then.
  Forum() : server_([this](httplib::Server& s) { routes(s); }) {}

  std::string url(const std::string& target) const { return server_.url(target); }
  // Answers `target` with status 500 from now on.
  void fail(const std::string& target) {
    // Tests change these settings while the server is answering, hence the lock. The match in
    // answer() is on the whole target with its query, so failing "/forum.php" leaves
    // "/forum.php?mod=forumdisplay&fid=3" working.
    std::lock_guard<std::mutex> lock(mutex_);
    failing_.insert(target);
  }
  // How thread `id` answers: "thread" (the default), "404" or "no-thread".
  void thread(int id, const std::string& kind) {
    // Ids never set here get an ordinary thread page, so a test names just its exceptions. A later
    // call for the same id replaces the earlier one.
    std::lock_guard<std::mutex> lock(mutex_);
    threads_[id] = kind;
  }
  // An atomic, so it can be changed between two runs against the same server without taking the
  // mutex.
  void threadDelay(int ms) { threadDelayMs_ = ms; }
  int requests(const std::string& target) {
    // Asking about a target that was never requested adds it with a count of 0, which is why this
    // method is not const. Such entries add nothing to listingRequests().
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[target];
  }
  // Requests for listing pages (anything but a thread page) so far.
  int listingRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Goes by the text of the target, so both thread forms, /thread-104-1-1.html and
    // ?mod=viewthread&tid=101, are left out. Anything else counts, including addresses answered
    // with 404 or 500.
    for (const auto& [target, count] : counts_)
      if (target.find("thread-") == std::string::npos && target.find("viewthread") == std::string::npos) n += count;
    return n;
  }

 private:
  void routes(httplib::Server& s) {
    // One catch-all pattern sends each GET through answer(), so even an address the forum does not
    // know is counted before it gets its 404.
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    {
      // Counted before the failure check, so a failed attempt and its retry both show in
      // requests(). The block ends the lock before a page is read or a delay slept through;
      // otherwise one slow thread page would hold up the other requests and the counters the test
      // reads.
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[req.target];
      if (failing_.count(req.target)) return void(res.status = 500);
    }
    // Kept as raw text because the archiver's query is a bare file name such as fid-2-page-2.html,
    // not name=value pairs.
    const std::string query = req.target.find('?') == std::string::npos ? "" : req.target.substr(req.target.find('?') + 1);
    static const RE2 boardPage(R"(/forum-(\d+)-(\d+)\.html)");
    // At most nine digits, so the captured id always fits an int. Only the -1-1 form matches: a
    // link followed without being reduced to its first page, say /thread-104-2-1.html, ends in a
    // 404.
    static const RE2 threadPath(R"(/thread-(\d{1,9})-1-1\.html)");
    std::string fid, page;
    int tid = 0;
    // The fixture name is built from the numbers in the address: /forum-2-3.html reads
    // board-2-3.html. The query form below reaches the same files, so a board's two kinds of
    // address give the same page while being counted separately.
    if (RE2::FullMatch(req.path, boardPage, &fid, &page)) return fixture(res, "board-" + fid + "-" + page + ".html");
    if (RE2::FullMatch(req.path, threadPath, &tid)) return threadAnswer(res, tid);
    if (req.path == "/forum.php") {
      const std::string mod = req.get_param_value("mod");
      if (mod == "forumdisplay") {
        // A board address without a page number means its first page: fid=3 alone reads
        // board-3-1.html.
        const std::string page = req.has_param("page") ? req.get_param_value("page") : "1";
        return fixture(res, "board-" + req.get_param_value("fid") + "-" + page + ".html");
      }
      if (mod == "viewthread") return threadAnswer(res, std::stoi(req.get_param_value("tid")));
      // No mod, or one not handled above, gives the index, as /forum.php by itself does.
      return fixture(res, "index.html");
    }
    if (req.path == "/old/forumdisplay.php") {
      const std::string page = req.has_param("page") ? req.get_param_value("page") : "1";
      // Sent without a charset, since these pages are in GBK and the default type of fixture()
      // would declare them UTF-8.
      return fixture(res, "old-" + req.get_param_value("fid") + "-" + page + ".html", "text/html");
    }
    if (req.path == "/archiver/") {
      // The bare address is the list of boards; a query ending in .html picks a file, so
      // ?fid-2-page-2.html reads archiver-fid-2-page-2.html. Other queries fall through to the
      // 404.
      if (query.empty()) return fixture(res, "archiver-index.html");
      if (query.ends_with(".html")) return fixture(res, "archiver-" + query);
    }
    res.status = 404;
  }

  void fixture(httplib::Response& res, const std::string& name, const char* type = "text/html; charset=utf-8") {
    std::string page = readFile(kFixtures + name);
    // A page that reads as empty is answered with 404, so a fixture for a board without threads
    // still has to contain markup.
    if (page.empty()) return void(res.status = 404);
    res.set_content(page, type);
  }

  void threadAnswer(httplib::Response& res, int id) {
    // Slept before the mutex is taken, so delayed requests can overlap and the test can still read
    // its counters meanwhile.
    if (threadDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(threadDelayMs_));
    std::string kind;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Looks before indexing, so asking for an ordinary thread does not add an entry to the map.
      kind = threads_.count(id) ? threads_[id] : "thread";
    }
    if (kind == "404") return void(res.status = 404);
    // Unlike "404", this is a successful response whose page holds a notice and no posts, so the
    // status alone does not tell the tool that the thread is missing.
    if (kind == "no-thread")
      return res.set_content("<html><body><div class=\"alert_error\">The thread was deleted.</div></body></html>",
                             "text/html");
    res.set_content(threadPage("Thread " + std::to_string(id), "<p>Post of thread " + std::to_string(id) + "</p>"),
                    "text/html; charset=utf-8");
  }

  // Guards the set and the two maps below, which the server's handlers and the test thread both
  // use.
  std::mutex mutex_;
  std::set<std::string> failing_;
  std::map<int, std::string> threads_;
  std::map<std::string, int> counts_;
  std::atomic<int> threadDelayMs_{0};
  LoopbackServer server_;  // last: stops before the state it reads goes
};

// Waits for the tool to end and returns its status, output and errors. A test that must act while
// the tool runs uses startProgram instead.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd = ".") {
  RunOptions options;
  options.cwd = cwd;
  return runProgram(kBinary, args, options);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the end adds no empty line: "a\nb\n" gives two entries, and empty text gives
  // none. Blank lines in between are kept, so a stray one in a thread list makes the comparison
  // fail.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `targets` made addresses of `forum`.
std::vector<std::string> addresses(const Forum& forum, const std::vector<std::string>& targets) {
  // Keeps the order given, since the tests compare whole lists and so check the order of discovery
  // too.
  std::vector<std::string> out;
  for (const std::string& t : targets) out.push_back(forum.url(t));
  return out;
}

// The threads of the newer-layout forum, in the order discovery meets them:
// board 2's three pages, board 3 (empty), board 4, then board 2's sub-board
// 5. Links are first pages: listing parameters gone, -<page>-<boardpage>
// made -1-1.
const std::vector<std::string> kForumThreads = {
    "/forum.php?mod=viewthread&tid=101", "/forum.php?mod=viewthread&tid=102", "/forum.php?mod=viewthread&tid=103",
    "/thread-104-1-1.html",              "/thread-105-1-1.html",              "/thread-106-1-1.html",
    "/thread-107-1-1.html",              "/forum.php?mod=viewthread&tid=108", "/thread-109-1-1.html",
    "/thread-110-1-1.html",
};

bool hasLine(const std::string& err, const std::string& message) {
  // The whole message must be equal, so a summary with any other count does not pass as a partial
  // match.
  for (const std::string& m : logMessages(err))
    if (m == message) return true;
  return false;
}

TEST(DiscoverTest, IndexGivesEveryBoardAndThreadOnce) {
  Forum forum;
  TempDir dir;
  // With -o the list goes to the file, so standard output has to stay empty.
  ToolRun r = runTool({"-discover", forum.url("/forum.php"), "-o", dir / "threads.txt", "-rate", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(linesOf(readFile(dir / "threads.txt")), addresses(forum, kForumThreads));
  // The seven pages are the index, three of board 2 and one each of boards 3, 4 and 5.
  EXPECT_TRUE(hasLine(r.err, "4 boards, 7 pages, 10 threads, 0 failed pages")) << r.err;
  // Each board page once, whatever form the links had; a board's filtered
  // view, other sites and thread pages never.
  for (const char* target : {"/forum.php", "/forum-2-1.html", "/forum-2-2.html", "/forum-2-3.html",
                             "/forum.php?mod=forumdisplay&fid=3", "/forum-4-1.html", "/forum-5-1.html"})
    EXPECT_EQ(forum.requests(target), 1) << target;
  // Together with the loop above this rules out other listing requests: the seven targets account
  // for one each, so a filtered view or a second form of a board's address would make the total
  // eight.
  EXPECT_EQ(forum.listingRequests(), 7);
}

TEST(DiscoverTest, BoardsOlderLayoutsAndTheArchiver) {
  Forum forum;
  // Each case gives the start addresses, the threads expected in order, and the exact summary. One
  // forum serves them all, which works because no request counts are checked here.
  const struct {
    std::vector<std::string> starts;
    std::vector<std::string> want;
    const char* summary;
  } cases[] = {
      // A board: its pages, its sub-board, nothing of the boards beside it.
      {{"/forum-2-2.html"},
       {"/forum.php?mod=viewthread&tid=101", "/forum.php?mod=viewthread&tid=102",
        "/forum.php?mod=viewthread&tid=103", "/thread-104-1-1.html", "/thread-105-1-1.html", "/thread-106-1-1.html",
        "/thread-107-1-1.html", "/thread-109-1-1.html", "/thread-110-1-1.html"},
       "2 boards, 4 pages, 9 threads, 0 failed pages"},
      // Two starts sharing a thread: written once.
      {{"/forum.php?mod=forumdisplay&fid=4&page=1", "/forum-5-1.html", "/forum-4-1.html"},
       {"/forum.php?mod=viewthread&tid=107", "/forum.php?mod=viewthread&tid=108", "/thread-109-1-1.html",
        "/thread-110-1-1.html"},
       "2 boards, 2 pages, 4 threads, 0 failed pages"},
      // The older layout in GBK, two pages, its announcement left out.
      {{"/old/forumdisplay.php?fid=7"},
       {"/old/viewthread.php?tid=201", "/old/viewthread.php?tid=202", "/old/viewthread.php?tid=203",
        "/old/viewthread.php?tid=204"},
       "1 boards, 2 pages, 4 threads, 0 failed pages"},
      // The archiver: ordinary addresses.
      {{"/archiver/"},
       {"/thread-101-1-1.html", "/thread-102-1-1.html", "/thread-103-1-1.html", "/thread-104-1-1.html",
        "/thread-107-1-1.html", "/thread-108-1-1.html"},
       "3 boards, 5 pages, 6 threads, 0 failed pages"},
      // An archiver board given by a later page: read from its first page.
      {{"/archiver/?fid-2-page-2.html"},
       {"/thread-101-1-1.html", "/thread-102-1-1.html", "/thread-103-1-1.html", "/thread-104-1-1.html"},
       "1 boards, 2 pages, 4 threads, 0 failed pages"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    // The flag is repeated for each start. In the second case board 4 is given in two forms, and
    // still counts as one board in the summary.
    for (const std::string& s : c.starts) args.insert(args.end(), {"-discover", forum.url(s)});
    args.insert(args.end(), {"-rate", "0"});
    ToolRun r = runTool(args);
    EXPECT_EQ(r.status, 0) << c.starts[0] << "\n" << r.err;
    EXPECT_EQ(linesOf(r.out), addresses(forum, c.want)) << c.starts[0];
    EXPECT_TRUE(hasLine(r.err, c.summary)) << c.starts[0] << "\n" << r.err;
  }
}

TEST(DiscoverTest, AFailingBoardPageIsNamedAndTheRestFound) {
  Forum forum;
  // Board 2 is read no further than the page that fails, so threads 104 to 106 are lost. Thread
  // 107 is still found through board 4, and therefore appears in that board's query form instead
  // of the /thread-107-1-1.html of a full run.
  forum.fail("/forum-2-2.html");
  ToolRun r = runTool({"-discover", forum.url("/forum.php"), "-rate", "0", "-retries", "1"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(forum.requests("/forum-2-2.html"), 2);  // tried again once
  EXPECT_EQ(linesOf(r.out),
            addresses(forum, {"/forum.php?mod=viewthread&tid=101", "/forum.php?mod=viewthread&tid=102",
                              "/forum.php?mod=viewthread&tid=103", "/forum.php?mod=viewthread&tid=107",
                              "/forum.php?mod=viewthread&tid=108", "/thread-109-1-1.html", "/thread-110-1-1.html"}));
  EXPECT_TRUE(hasLine(r.err, "board page " + forum.url("/forum-2-2.html") + ": status code error:500")) << r.err;
  // Five pages read: the index, the first page of board 2, and boards 3, 4 and 5. The failed page
  // is counted apart from them, once, though it was requested twice.
  EXPECT_TRUE(hasLine(r.err, "4 boards, 5 pages, 7 threads, 1 failed pages")) << r.err;

  // The index failing: nothing to go on with, said as plainly.
  forum.fail("/forum.php");
  r = runTool({"-discover", forum.url("/forum.php"), "-rate", "0", "-retries", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(hasLine(r.err, "index page " + forum.url("/forum.php") + ": status code error:500")) << r.err;
  EXPECT_TRUE(hasLine(r.err, "0 boards, 0 pages, 0 threads, 1 failed pages")) << r.err;
}

TEST(DiscoverTest, MaxPagesBoundsEachBoard) {
  Forum forum;
  ToolRun r = runTool({"-discover", forum.url("/forum-2-1.html"), "-rate", "0", "-max-pages", "2"});
  // A board cut short by the limit makes the run end with status 1, although the threads found are
  // still written out.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(forum.requests("/forum-2-2.html"), 1);
  // The page past the limit is never asked for. Reading the whole board gives nine threads, so the
  // two missing from the seven below are those found on page three alone.
  EXPECT_EQ(forum.requests("/forum-2-3.html"), 0);
  EXPECT_EQ(linesOf(r.out).size(), 7u) << r.out;  // two pages of board 2, its sub-board
  EXPECT_TRUE(hasLine(r.err, "board " + forum.url("/forum-2-1.html") +
                                 " has more than 2 pages; only the first 2 were read"))
      << r.err;
}

TEST(DiscoverTest, TidRangesAndFlagErrors) {
  // No forum is started for these cases: the ranges that succeed are turned into addresses by
  // counting, both ends included, so 9-11 gives three and 7-7 one. A range that runs backwards or
  // starts at 0 is a usage error, with status 2.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output, or the start of standard error for usage errors
  } cases[] = {
      {{"-discover", "http://bbs.example.org/club", "-tids", "9-11"},
       0,
       "http://bbs.example.org/club/thread-9-1-1.html\nhttp://bbs.example.org/club/thread-10-1-1.html\n"
       "http://bbs.example.org/club/thread-11-1-1.html\n"},
      {{"-discover", "http://bbs.example.org/", "-tids", "7-7", "-tid-form", "query"},
       0,
       "http://bbs.example.org/forum.php?mod=viewthread&tid=7\n"},
      {{"-discover", "http://bbs.example.org/", "-tids", "8-7"}, 2, "invalid value \"8-7\" for flag -tids"},
      {{"-discover", "http://bbs.example.org/", "-tids", "0-7"}, 2, "invalid value \"0-7\" for flag -tids"},
      {{"-discover", "http://bbs.example.org/", "-tid-form", "query"}, 2, "flag -tid-form needs -tids"},
      {{"-url", "http://bbs.example.org/", "-tids", "1-2"}, 2, "flag -tids needs -discover or -forum"},
      {{"-url", "http://bbs.example.org/thread-1-1-1.html", "-o", "x"}, 2, "flag -o needs -discover"},
      {{"-discover", "http://bbs.example.org/", "-urls", "list"}, 2, "flag -discover cannot be used with -urls"},
      {{"-discover", "http://bbs.example.org/", "-jobs", "2"}, 2, "flag -jobs is for batch runs (with -urls or -forum)"},
      {{"-forum", "http://bbs.example.org/", "-url", "x"}, 2, "flag -forum cannot be used with -url"},
      {{"-urls", "list", "-rediscover"}, 2, "flag -rediscover needs -forum"},
      {{"-discover", "bbs.example.org/forum.php"}, 2, ""},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args);
    // The message prints the first two arguments, so each case needs at least two.
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << " " << c.args.back() << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out);
    } else {
      // Only the start is compared, so whatever the tool prints after the error message does not
      // matter here.
      EXPECT_TRUE(r.err.starts_with(c.out)) << r.err.substr(0, 200);
    }
  }
}

// Checks the same fixed path the site test runs, not a search through PATH.
bool hugoInstalled() { return ::access("/usr/bin/hugo", X_OK) == 0; }

std::vector<std::string> bundles(const std::string& dir) {
  std::vector<std::string> out;
  // Counts a directory once its index.md exists, which passes over the log and the thread list
  // kept beside the posts.
  for (const std::string& n : entries(dir))
    if (fs::is_regular_file(dir + "/" + n + "/index.md")) out.push_back(n);
  return out;
}

TEST(ForumTest, WholeForumIntoASiteResumedAfterKill) {
  // Skips the whole test, including the part about being killed, which does not itself use hugo.
  if (!hugoInstalled()) GTEST_SKIP() << "hugo is not installed (scripts/install-deps installs it)";
  Forum forum;
  // With one job and 150 ms a thread, the ten threads take at least 1.5 seconds, which leaves time
  // to kill the run partway.
  forum.threadDelay(150);
  TempDir dir;
  const std::string site = dir / "site";
  fs::create_directories(site + "/layouts/_default");
  // Each of these streams is a temporary that closes at the end of its statement, so the files are
  // complete before hugo reads them.
  std::ofstream(site + "/config.toml") << "baseURL = \"http://site.example.org/\"\n"
                                          "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", "
                                          "\"robotsTXT\", \"404\"]\n";
  // Reduces each built page to its title and day, for example "Thread 101|2024-03-01", which is
  // what the set at the end compares.
  std::ofstream(site + "/layouts/_default/single.html") << "{{ .Title }}|{{ .Date.Format \"2006-01-02\" }}";
  std::ofstream(site + "/layouts/_default/list.html") << "{{ .Title }}";
  const std::string posts = site + "/content/posts";
  const std::vector<std::string> args = {"-forum", forum.url("/forum.php"), "-dir", posts, "-bundle", "-meta",
                                         "-rate", "0", "-jobs", "1"};

  // Killed once some posts are written.
  RunOptions options;
  options.cwd = dir.path();
  pid_t pid = startProgram(kBinary, args, options, "/dev/null", dir / "first.err");
  // Polls until three posts exist, giving up after 600 rounds of 20 ms, about 12 seconds.
  for (int i = 0; i < 600 && bundles(posts).size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGKILL);
  // A run ended by the signal reports 128 + 9 = 137. Any other status would mean it had finished,
  // or stopped by itself, before the kill.
  EXPECT_EQ(waitProgram(pid, 30), 128 + SIGKILL);
  ASSERT_GE(bundles(posts).size(), 3u);
  // The posts the log says are written: a post put in place just before the
  // kill, its record not yet written, is converted again.
  size_t before = 0;
  // The comparison adds 1 for each matching line and 0 for the rest.
  for (const std::string& line : linesOf(readFile(posts + "/.forum2md-log.jsonl")))
    before += line.find("\"status\":\"written\"") != std::string::npos;
  // With all ten recorded there would be nothing left to resume, and the checks below would prove
  // nothing.
  ASSERT_LT(before, 10u);
  // All listing pages were read, and the full thread list saved, before the kill; the second run
  // depends on that list.
  EXPECT_EQ(forum.listingRequests(), 7);
  EXPECT_EQ(linesOf(readFile(posts + "/.forum2md-threads.txt")), addresses(forum, kForumThreads));

  // Run again: the kept list, no board page, the rest of the threads.
  forum.threadDelay(0);
  ToolRun again = runTool(args, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  // Still the seven from the first run, so not even the index was asked for again.
  EXPECT_EQ(forum.listingRequests(), 7);
  // If the log held 3 written posts at the kill, this expects "7 written, 3 skipped".
  EXPECT_TRUE(hasLine(again.err, "10 threads: " + std::to_string(10 - before) + " written, " +
                                     std::to_string(before) + " skipped" + kSkipNote + ", 0 failed (log: " + posts +
                                     "/.forum2md-log.jsonl)"))
      << again.err;
  EXPECT_EQ(bundles(posts).size(), 10u);
  // Each thread once, but the one the kill cut short.
  int threadRequests = 0;
  for (const std::string& target : kForumThreads) {
    EXPECT_GE(forum.requests(target), 1) << target;
    threadRequests += forum.requests(target);
  }
  // Ten threads plus one repeat: with a single job, no more than one thread can be under way, or
  // finished but unrecorded, when the kill comes.
  EXPECT_LE(threadRequests, 11);

  // The cache goes into the temporary directory, so the build neither uses nor leaves anything in
  // the user's own.
  ToolRun hugo = runProgram("/usr/bin/hugo", {"--source", site, "--quiet"},
                            RunOptions{dir.path(), {"HUGO_CACHEDIR=" + dir.path() + "/hugo-cache"}});
  ASSERT_EQ(hugo.status, 0) << hugo.out << hugo.err;
  std::set<std::string> titles;
  for (const std::string& name : bundles(posts))
    titles.insert(readFile(site + "/public/posts/" + name + "/index.html"));
  std::set<std::string> want;
  for (int id = 101; id <= 110; ++id) want.insert("Thread " + std::to_string(id) + "|2024-03-01");
  // Comparing sets ignores the order of the bundles, but a missing post, a wrong title or a wrong
  // date each make them differ.
  EXPECT_EQ(titles, want);
}

TEST(ForumTest, ShardsDiscoverOnceAndRediscoverReadsAgain) {
  Forum forum;
  TempDir dir;
  const std::string posts = dir / "posts";
  // Starts a shard and returns at once with its process id. The shard number goes in as "1/3" to
  // "3/3", and each shard writes its errors to a file of its own.
  auto shard = [&](int k) {
    RunOptions options;
    options.cwd = dir.path();
    return startProgram(kBinary,
                        {"-forum", forum.url("/forum.php"), "-dir", posts, "-rate", "0", "-bundle=false",
                         "-shard", std::to_string(k) + "/3"},
                        options, "/dev/null", dir / ("shard" + std::to_string(k) + ".err"));
  };
  // All three are started before the first wait, so they run at the same time in the same
  // directory.
  std::vector<pid_t> pids = {shard(1), shard(2), shard(3)};
  for (size_t i = 0; i < pids.size(); ++i)
    EXPECT_EQ(waitProgram(pids[i], 60), 0) << readFile(dir / ("shard" + std::to_string(i + 1) + ".err"));
  // The total for three processes equals that of one discovery, so the shards share a single
  // thread list instead of each reading the boards.
  EXPECT_EQ(forum.listingRequests(), 7);
  size_t md = 0;
  // With -bundle=false posts are .md files directly in the directory; the log and the thread list
  // have other endings and are not counted.
  for (const std::string& n : entries(posts)) md += n.ends_with(".md");
  EXPECT_EQ(md, 10u);
  // Exactly one request each shows that the shards divide the threads without overlap or gaps.
  for (const std::string& target : kForumThreads) EXPECT_EQ(forum.requests(target), 1) << target;

  ToolRun again =
      runTool({"-forum", forum.url("/forum.php"), "-dir", posts, "-rate", "0", "-bundle=false", "-rediscover"});
  EXPECT_EQ(again.status, 0) << again.err;
  // Seven more than before: -rediscover reads every listing page again. The threads themselves are
  // all skipped, whichever shard wrote them.
  EXPECT_EQ(forum.listingRequests(), 14);
  EXPECT_TRUE(hasLine(again.err, "10 threads: 0 written, 10 skipped" + kSkipNote + ", 0 failed (log: " + posts +
                                     "/.forum2md-log.jsonl)"))
      << again.err;
}

TEST(ForumTest, IncompleteDiscoveryIsConvertedAndDoneAgainNextTime) {
  Forum forum;
  // Costs a single thread, 108, because 107 is also listed on board 2. That is why nine are
  // written below.
  forum.fail("/forum-4-1.html");
  TempDir dir;
  const std::vector<std::string> args = {"-forum", forum.url("/forum.php"), "-dir", dir / "posts", "-rate", "0",
                                         "-retries", "0"};
  ToolRun r = runTool(args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(hasLine(r.err, "9 threads: 9 written, 0 skipped, 0 failed (log: " + dir / "posts" +
                                 "/.forum2md-log.jsonl)"))
      << r.err;
  // A list from an incomplete discovery is not kept. If it were, the next run would reuse it and
  // never look for the threads of the failed board.
  EXPECT_FALSE(fs::exists(dir / "posts/.forum2md-threads.txt"));
  EXPECT_EQ(forum.requests("/forum.php"), 1);

  r = runTool(args);
  EXPECT_EQ(r.status, 1) << r.err;
  // The second request for the index shows that discovery was done over. Board 4 still fails, so
  // this run ends with status 1 as well.
  EXPECT_EQ(forum.requests("/forum.php"), 2);
}

TEST(ForumTest, TidRangeWithManyMissingThreadsRunsToTheEnd) {
  Forum forum;
  // 1-100 deleted (404); of 101-200, the even ones show no thread.
  for (int id = 1; id <= 100; ++id) forum.thread(id, "404");
  // Leaves the odd ids from 101 to 199, 50 threads, as the ones that can be written; the 100
  // deleted and these 50 make up the 150 failures.
  for (int id = 102; id <= 200; id += 2) forum.thread(id, "no-thread");
  TempDir dir;
  ToolRun r = runTool({"-forum", forum.url("/"), "-tids", "1-200", "-dir", dir / "posts", "-rate", "0", "-jobs",
                       "4", "-retries", "0", "-bundle=false"});
  // Prints at most the last 2000 characters, as 150 failures can make the error output long. The
  // test on the size keeps the subtraction from wrapping when the output is shorter.
  EXPECT_EQ(r.status, 1) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  size_t md = 0;
  for (const std::string& n : entries(dir / "posts")) md += n.ends_with(".md");
  EXPECT_EQ(md, 50u);
  EXPECT_TRUE(hasLine(r.err, "200 threads: 50 written, 0 skipped, 150 failed (log: " + dir / "posts" +
                                 "/.forum2md-log.jsonl)"))
      << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  // The addresses come from the range alone, so not even the forum's front page is requested.
  EXPECT_EQ(forum.listingRequests(), 0);
}

}  // namespace
