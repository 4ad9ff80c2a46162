// The report (-report, and the end of -forum) and -refresh of the built
// forum2md against a living forum on 127.0.0.1 whose pages are made from a
// model: boards listing their threads latest post first, a header with the
// board's thread count, rows with reply counts and last post times, thread
// pages with their replies. Tests change the model between runs (a reply,
// a new thread) and count the requests.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;
using Json = nlohmann::json;

// The path of the program under test is compiled in through the macro FORUM2MD_BINARY, so the
// build has to define it.
const std::string kBinary = FORUM2MD_BINARY;

// The board row and the thread page are both made from this one record, so they agree unless
// rowExtra is set.
struct Thread {
  int fid = 0;
  int replies = 0;       // replies the thread page shows
  int rowExtra = 0;      // replies the row counts that guests do not see
  int lastMinute = 0;    // minutes after 2024-03-01 00:00 of the last post
  // Governs only the thread page: a thread set to "500" or "404" keeps its row in the board list
  // and still counts in the index.
  std::string answer = "thread";  // "thread", "500" or "404"
};

// "2024-3-D H:MM" for `minute` minutes after 2024-03-01 00:00.
std::string shownTime(int minute) {
  // Worked example: 2000 minutes give day 1 + 1 = 2, hour 33 % 24 = 9 and minute 20, so "2024-3-2
  // 9:20". The hour is not padded. The month is fixed, so minutes must stay below 31 * 1440 =
  // 44640.
  return "2024-3-" + std::to_string(1 + minute / 1440) + " " + std::to_string(minute / 60 % 24) + ":" +
         (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60);
}

// Tests change the model while the server's handler reads it, so mutex_ guards threads_ and
// counts_. The public methods take the lock themselves; the private page builders expect answer()
// to hold it already.
class Forum {
 public:
  // With the default of 20 every board in these tests fits on one page; tests about paging pass 2
  // or 3.
  explicit Forum(int perPage = 20) : perPage_(perPage), server_([this](httplib::Server& s) { routes(s); }) {}

  std::string url(const std::string& target) const { return server_.url(target); }

  // Adding a tid that exists replaces it whole: rowExtra goes back to 0 and answer to "thread".
  void add(int tid, int fid, int replies, int minute) {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_[tid] = Thread{fid, replies, 0, minute};
  }
  template <class F>
  void change(int tid, F f) {
    // The lock is held while f runs and is not recursive, so f must not call back into the Forum.
    // An unknown tid is created here with the defaults, which puts it on board 0.
    std::lock_guard<std::mutex> lock(mutex_);
    f(threads_[tid]);
  }
  // One more reply to `tid`, posted at `minute`.
  void reply(int tid, int minute) {
    // Count and time change under one lock, so no page can show the new count with the old time.
    change(tid, [minute](Thread& t) {
      ++t.replies;
      t.lastMinute = minute;
    });
  }
  // Takes no lock: answer() sleeps with mutex_ held, and the atomic lets a test change the delay
  // without waiting for that sleep to end.
  void delay(int ms) { delayMs_ = ms; }
  // Returns a copy, so a test can compare it while the server goes on counting.
  std::map<std::string, int> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }
  void clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.clear();
  }

 private:
  void routes(httplib::Server& s) {
    // One pattern takes every path, so a request for a page the forum does not have is counted
    // too, and then gets a 404.
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    // Held until the page is built, the sleep below included. Requests are therefore answered one
    // at a time, and delays add up even when the client runs several jobs.
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the path is looked at, so failed answers show up in requests() as well. The
    // key is the full target, a query string included.
    ++counts_[req.target];
    // Any page number of a board matches, but only the first page of a thread: all its replies are
    // on that page.
    static const RE2 boardPage(R"(/forum-(\d+)-(\d+)\.html)"), threadPage(R"(/thread-(\d+)-1-1\.html)");
    int fid = 0, page = 0, tid = 0;
    if (req.path == "/forum.php") return res.set_content(index(), "text/html; charset=utf-8");
    if (RE2::FullMatch(req.path, boardPage, &fid, &page)) return res.set_content(board(fid, page), "text/html; charset=utf-8");
    // The count() check keeps the threads_[tid] below from inserting a thread just because
    // somebody asked for it.
    if (RE2::FullMatch(req.path, threadPage, &tid) && threads_.count(tid)) {
      const Thread& t = threads_[tid];
      if (t.answer == "500") return void(res.status = 500);
      if (t.answer == "404") return void(res.status = 404);
      // Only thread pages that succeed are slowed; the index, the boards and the error answers
      // return at once.
      if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      return res.set_content(thread(tid, t), "text/html; charset=utf-8");
    }
    res.status = 404;
  }

  // The threads of board `fid`, latest post first.
  std::vector<int> listed(int fid) const {
    std::vector<int> ids;
    for (const auto& [tid, t] : threads_)
      if (t.fid == fid) ids.push_back(tid);
    // The map yields ids in ascending order and the sort is stable, so threads with the same last
    // minute stay in tid order and the pages are the same on each run.
    std::stable_sort(ids.begin(), ids.end(),
                     [this](int a, int b) { return threads_.at(a).lastMinute > threads_.at(b).lastMinute; });
    return ids;
  }

  std::string index() const {
    // Boards are not stored anywhere: one exists as long as some thread names its fid, and the set
    // lists them in ascending order.
    std::set<int> fids;
    for (const auto& [tid, t] : threads_) fids.insert(t.fid);
    std::string rows;
    for (int fid : fids) {
      // The opening post counts too. With threads 11 (2 replies) and 12 (3 replies, 1 extra) the
      // board shows 2 threads and 3 + 5 = 8 posts.
      int posts = 0;
      for (int tid : listed(fid)) posts += 1 + threads_.at(tid).replies + threads_.at(tid).rowExtra;
      rows += "<tr><td class=\"fl_icn\"></td><td><h2><a href=\"forum-" + std::to_string(fid) + "-1.html\">Board " +
              std::to_string(fid) + "</a></h2></td><td class=\"fl_i\"><span class=\"xi2\">" +
              std::to_string(listed(fid).size()) + "</span><span class=\"xg1\"> / " + std::to_string(posts) +
              "</span></td></tr>";
    }
    return "<html><body><div id=\"ct\"><table class=\"fl_tb\">" + rows + "</table></div></body></html>";
  }

  std::string board(int fid, int page) const {
    const std::vector<int> ids = listed(fid);
    // Rounds up, with at least one page for an empty board: 10 threads at 3 a page give (10 + 2) /
    // 3 = 4 pages, 5 threads at 2 a page give 3.
    const int pages = std::max<int>(1, (static_cast<int>(ids.size()) + perPage_ - 1) / perPage_);
    // The header carries the thread count of the whole board, whichever page is shown.
    std::string html = "<html><body><div class=\"bm bml pbn\"><div class=\"bm_h cl\"><span class=\"y\">今日: "
                       "<strong class=\"xi1\">0</strong><span class=\"pipe\">|</span>主题: <strong class=\"xi1\">" +
                       std::to_string(ids.size()) + "</strong></span><h1 class=\"xs2\"><a href=\"forum-" +
                       std::to_string(fid) + "-1.html\">Board " + std::to_string(fid) + "</a></h1></div></div>";
    html += "<div class=\"pg\"><strong>" + std::to_string(page) + "</strong><label><span title=\"" +
            std::to_string(pages) + " pages\"> / " + std::to_string(pages) + "</span></label>";
    // The last page has no Next link, which is how a client following the links knows where to
    // stop.
    if (page < pages) html += "<a href=\"forum-" + std::to_string(fid) + "-" + std::to_string(page + 1) + ".html\" class=\"nxt\">Next</a>";
    html += "</div><table id=\"threadlisttableid\">";
    // Page 2 at 3 a page shows indexes 3 to 5. A page past the end starts beyond ids.size() and
    // gives an empty table, not a 404.
    for (size_t i = (page - 1) * perPage_; i < ids.size() && i < static_cast<size_t>(page * perPage_); ++i) {
      const int tid = ids[i];
      const Thread& t = threads_.at(tid);
      const std::string id = std::to_string(tid);
      // The row shows replies plus rowExtra and the last post time. These are what differs in the
      // list after reply(), and so what a refresh can notice without opening the thread.
      html += "<tbody id=\"normalthread_" + id + "\"><tr><th class=\"common\"><a href=\"thread-" + id +
              "-1-1.html\" class=\"s xst\">Thread " + id + "</a></th><td class=\"by\"><cite><a>kim</a></cite><em>"
              "<span>2024-2-1</span></em></td><td class=\"num\"><a href=\"thread-" + id + "-1-1.html\" class=\"xi2\">" +
              std::to_string(t.replies + t.rowExtra) + "</a><em>" + std::to_string(10 + tid) +
              "</em></td><td class=\"by\"><cite><a>ana</a></cite><em><a href=\"#\">" + shownTime(t.lastMinute) +
              "</a></em></td></tr></tbody>";
    }
    return html + "</table></body></html>";
  }

  // The pid has to appear in all three ids so that author line, time and message belong to one
  // post. The body goes in as HTML, unescaped.
  static std::string post(int pid, const std::string& time, const std::string& body) {
    const std::string id = std::to_string(pid);
    return "<div id=\"post_" + id + "\"><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\"><div class=\"authi\">"
           "<a>kim</a></div></div></div></td><td class=\"plc\"><div class=\"pi\"><div class=\"authi\"><em id=\"authorposton" +
           id + "\">发表于 " + time + "</em></div></div><div class=\"pcb\"><div class=\"t_fsz\"><table><tr><td class=\"t_f\" id=\"postmessage_" +
           id + "\">" + body + "</td></tr></table></div></div></td></tr></table></div>";
  }

  // Post ids are tid * 1000 plus the reply number, so thread 12 has 12000, 12001 and so on. They
  // stay unique across threads below 1000 replies. rowExtra is left out, which makes the page show
  // fewer replies than the row.
  static std::string thread(int tid, const Thread& t) {
    const std::string id = std::to_string(tid);
    std::string html = "<html><body><h1><span id=\"thread_subject\">Thread " + id + "</span></h1><div id=\"postlist\">" +
                       post(tid * 1000, "2024-2-1 10:00", "<p>Post of thread " + id + "</p>");
    // Only the last reply carries lastMinute; reply r before it shows minute r. After reply(12,
    // 2000) the third reply reads 9:20 on 2 March. A thread without replies shows its lastMinute
    // only in the board row.
    for (int r = 1; r <= t.replies; ++r)
      html += post(tid * 1000 + r, shownTime(r == t.replies ? t.lastMinute : r), "<p>Reply " + std::to_string(r) + " to " + id + "</p>");
    return html + "</div></body></html>";
  }

  const int perPage_;
  std::mutex mutex_;
  std::map<int, Thread> threads_;
  std::map<std::string, int> counts_;
  std::atomic<int> delayMs_{0};
  // Declared last on purpose of order: members are built in sequence and destroyed in reverse, so
  // the mutex, maps and delay its handler uses exist before the server and outlive it.
  LoopbackServer server_;
};

ToolRun runTool(const std::vector<std::string>& args) { return runProgram(kBinary, args, RunOptions{}); }

// The lines of `err` that start with `prefix` (after the timestamp).
std::vector<std::string> linesStarting(const std::string& err, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& m : logMessages(err))
    if (m.starts_with(prefix)) out.push_back(m);
  return out;
}

// The posts as plain files named by title (-forum's bundles and
// transliterated names switched off), so that a thread's file is easy to
// name.
std::vector<std::string> forumRun(const Forum& forum, const TempDir& dir, std::vector<std::string> more = {}) {
  // No rate limit and no retries keep the runs quick and the request counts exact.
  std::vector<std::string> args = {"-forum", forum.url("/forum.php"), "-dir", dir / "posts", "-rate", "0",
                                   "-retries", "0", "-replies", "-meta", "-jobs", "2", "-bundle=false",
                                   "-name", "title"};
  // The extra arguments go last, so the -jobs 1 of the killed run comes after the -jobs 2 given
  // here.
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The search resumes one character after each hit, so overlapping matches count separately.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The table prints "-" where the JSON has null, so a count that is not known compares equal in
// both.
std::string countText(const Json& v) { return v.is_null() ? "-" : std::to_string(v.get<long>()); }

// Two kinds of trouble on two boards: thread 12 is written but one reply short of its row, thread
// 22 answers 500. Threads 11 and 21 are fine and must not be listed.
TEST(ReportTest, NamesTheThreadMissingARepliesAndTheFailedOneTheJsonAsTheTable) {
  Forum forum;
  TempDir dir;
  forum.add(11, 1, 2, 100);
  forum.add(12, 1, 3, 90);
  forum.add(21, 2, 0, 80);
  forum.add(22, 2, 1, 70);
  forum.change(12, [](Thread& t) { t.rowExtra = 1; });  // one reply held for moderation
  forum.change(22, [](Thread& t) { t.answer = "500"; });
  ToolRun r = runTool(forumRun(forum, dir));
  EXPECT_EQ(r.status, 1) << r.err;  // the failed thread; the difference alone is no failure

  Json report = Json::parse(readFile(dir / "posts/.forum2md-report.json"));
  ASSERT_EQ(report["boards"].size(), 2u) << report.dump(1);
  // Every board of the JSON is a line of the table with the same counts.
  for (const Json& b : report["boards"]) {
    // The two spaces after the fid keep board 1 from matching a row of board 10.
    std::vector<std::string> rows = linesStarting(r.err, b["fid"].get<std::string>() + "  ");
    ASSERT_EQ(rows.size(), 1u) << r.err;
    std::vector<std::string> cells;
    // Splits the row at runs of spaces and drops the empty pieces, so the check does not depend on
    // column widths. A name such as "Board 1" falls into two cells, which is why only a minimum of
    // cells is asserted.
    for (size_t at = 0; at < rows[0].size();) {
      size_t end = rows[0].find_first_of(' ', at);
      if (end == std::string::npos) end = rows[0].size();
      if (end > at) cells.push_back(rows[0].substr(at, end - at));
      at = end + 1;
    }
    ASSERT_GE(cells.size(), 8u) << rows[0];
    EXPECT_EQ(cells[1], countText(b["forum_threads"])) << rows[0];
    EXPECT_EQ(cells[2], countText(b["found"]));
    EXPECT_EQ(cells[3], countText(b["written"]));
    EXPECT_EQ(cells[4], countText(b["failed"]));
    EXPECT_EQ(cells[5], countText(b["forum_replies"]));
    EXPECT_EQ(cells[6], countText(b["replies_written"]));
    EXPECT_EQ(b["capped"], false);
    EXPECT_EQ(b["readable"], true);
  }
  const Json& b1 = report["boards"][0];
  EXPECT_EQ(b1["fid"], "1");
  EXPECT_EQ(b1["forum_threads"], 2);
  EXPECT_EQ(b1["written"], 2);
  // By the rows 2 + (3 + 1) = 6 replies; the thread pages yield 2 + 3 = 5.
  EXPECT_EQ(b1["forum_replies"], 6);
  EXPECT_EQ(b1["replies_written"], 5);
  EXPECT_EQ(report["boards"][1]["failed"], 1);

  ASSERT_EQ(report["threads"].size(), 2u) << report.dump(1);
  const Json& missing = report["threads"][0];
  EXPECT_EQ(missing["tid"], "12");
  EXPECT_EQ(missing["status"], "written");
  EXPECT_EQ(missing["forum_replies"], 4);
  EXPECT_EQ(missing["replies_written"], 3);
  EXPECT_EQ(report["threads"][1]["tid"], "22");
  EXPECT_EQ(report["threads"][1]["status"], "failed");
  EXPECT_EQ(linesStarting(r.err, "thread 12 (board 1): 4 replies on the forum, 3 written (-1): ").size(), 1u) << r.err;
  EXPECT_EQ(linesStarting(r.err, "thread 22 (board 2): failed: ").size(), 1u) << r.err;

  // -report makes the same from what is on the disk, without a request.
  forum.clearRequests();
  // Removed so that the parse below can only read a report made by this second run. Its status is
  // 0 although the report still holds a failed thread.
  std::filesystem::remove(dir / "posts/.forum2md-report.json");
  ToolRun again = runTool({"-report", dir / "posts", "-replies"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Json::parse(readFile(dir / "posts/.forum2md-report.json")), report);
  EXPECT_TRUE(forum.requests().empty());
}

// -discover -o FILE: the counts beside the list, the report of what was found.
TEST(ReportTest, DiscoveryReportsWhatItFound) {
  // Two rows a page spread the five threads over three pages, so finding all five needs the Next
  // links followed to the end.
  Forum forum(2);
  TempDir dir;
  for (int i = 1; i <= 5; ++i) forum.add(30 + i, 3, i, i);
  ToolRun r = runTool({"-discover", forum.url("/forum.php"), "-o", dir / "threads.txt", "-rate", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  Json report = Json::parse(readFile(dir / ".forum2md-report.json"));
  ASSERT_EQ(report["boards"].size(), 1u) << report.dump(1);
  EXPECT_EQ(report["boards"][0]["name"], "Board 3");
  EXPECT_EQ(report["boards"][0]["forum_threads"], 5);
  EXPECT_EQ(report["boards"][0]["found"], 5);
  EXPECT_EQ(report["boards"][0]["written"], 0);
  // This run was made without -replies, so there is no reply count, and the table row below has no
  // reply columns either.
  EXPECT_TRUE(report["boards"][0]["forum_replies"].is_null());
  EXPECT_EQ(report["threads"].size(), 5u);  // none written yet
  // Unlike the cell check in the first test, this one fixes the column widths: ten characters for
  // the fid, eight for each count.
  EXPECT_EQ(linesStarting(r.err, "3         5       5       0       0       Board 3").size(), 1u) << r.err;
  // The thread list is what it was: one address a line.
  EXPECT_EQ(occurrences(readFile(dir / "threads.txt"), "\n"), 5u);
  // No brace means that none of the JSON counts ended up in the list.
  EXPECT_EQ(readFile(dir / "threads.txt").find('{'), std::string::npos);
}

// Three boards; then a reply to one thread and a new thread on another board.
TEST(RefreshTest, FetchesTheChangedAndTheNewThreadAndOnePageABoard) {
  Forum forum;
  TempDir dir;
  for (int fid = 1; fid <= 3; ++fid)
    for (int i = 1; i <= 3; ++i) forum.add(fid * 10 + i, fid, i, fid * 100 + i);
  ToolRun first = runTool(forumRun(forum, dir));
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string changedPost = dir / "posts/thread-12.md";
  ASSERT_EQ(occurrences(readFile(changedPost), "Reply 2 to 12"), 1u);

  // Thread 12 goes from 2 to 3 replies and to the top of board 1; thread 24 is new on board 2;
  // board 3 stays untouched.
  forum.reply(12, 2000);
  forum.add(24, 2, 0, 2100);
  forum.clearRequests();
  ToolRun r = runTool(forumRun(forum, dir, {"-refresh"}));
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> expected = {{"/forum.php", 1},           {"/forum-1-1.html", 1},
                                         {"/forum-2-1.html", 1},       {"/forum-3-1.html", 1},
                                         {"/thread-12-1-1.html", 1},   {"/thread-24-1-1.html", 1}};
  // The whole map is compared, so a second request for a page fails the test just as an unneeded
  // thread would.
  EXPECT_EQ(forum.requests(), expected);
  EXPECT_TRUE(linesStarting(r.err, "10 threads: 1 changed, 1 new, 8 unchanged, 0 gone, 0 failed").size() == 1) << r.err;

  const std::string post = readFile(changedPost);
  // Exactly one of each shows that the old replies were not written a second time beside the new
  // one.
  EXPECT_EQ(occurrences(post, "Reply 2 to 12"), 1u) << post;
  EXPECT_EQ(occurrences(post, "Reply 3 to 12"), 1u) << post;
  // Minute 2000 is 1 day, 9 hours and 20 minutes after 1 March; the forum's clock is read as
  // +08:00.
  EXPECT_EQ(readPost(readFile(changedPost)).fields["lastmod"], "2024-03-02T09:20:00+08:00");
  EXPECT_TRUE(readPost(readFile(dir / "posts/thread-24.md")).shape.empty());
  std::vector<std::string> md;
  // The directory also holds files that are not posts, such as the report, so only the .md names
  // count.
  for (const std::string& n : entries(dir / "posts"))
    if (n.ends_with(".md")) md.push_back(n);
  EXPECT_EQ(md.size(), 10u);

  // A quiet forum: one page a board, no thread.
  forum.clearRequests();
  ToolRun quiet = runTool(forumRun(forum, dir, {"-refresh"}));
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  // The index and one page for each of the three boards.
  EXPECT_EQ(forum.requests().size(), 4u);
  EXPECT_EQ(linesStarting(quiet.err, "10 threads: 0 changed, 0 new, 10 unchanged, 0 gone, 0 failed").size(), 1u);
  Json report = Json::parse(readFile(dir / "posts/.forum2md-report.json"));
  EXPECT_EQ(report["boards"][1]["forum_threads"], 4);
  EXPECT_EQ(report["boards"][1]["written"], 4);
  EXPECT_TRUE(report["threads"].empty()) << report.dump(1);
}

TEST(RefreshTest, AReplyMovingAThreadToTheTopIsFoundOnPageOne) {
  Forum forum(3);
  TempDir dir;
  for (int i = 1; i <= 10; ++i) forum.add(100 + i, 1, 1, i);  // four pages
  ASSERT_EQ(runTool(forumRun(forum, dir)).status, 0);
  forum.reply(101, 500);  // the oldest, from page 4 to the top
  // The new time and count change the row, which makes the refresh ask for the thread and meet the
  // 404. With an unchanged row the deletion would go unnoticed.
  forum.change(105, [](Thread& t) { t.answer = "404"; t.lastMinute = 400; ++t.replies; });  // deleted since
  forum.clearRequests();
  ToolRun r = runTool(forumRun(forum, dir, {"-refresh"}));
  EXPECT_EQ(r.status, 0) << r.err;
  // Page 1 is 101, 105 and 110, unchanged: the rest is older.
  std::map<std::string, int> expected = {{"/forum.php", 1}, {"/forum-1-1.html", 1}, {"/thread-101-1-1.html", 1},
                                         {"/thread-105-1-1.html", 1}};
  EXPECT_EQ(forum.requests(), expected);
  EXPECT_EQ(linesStarting(r.err, "10 threads: 1 changed, 0 new, 8 unchanged, 1 gone, 0 failed").size(), 1u) << r.err;
  EXPECT_EQ(occurrences(readFile(dir / "posts/thread-101.md"), "Reply 2 to 101"), 1u);
  // A thread gone from the forum keeps the file written earlier.
  EXPECT_NE(readFile(dir / "posts/thread-105.md").find("Reply 1 to 105"), std::string::npos);
  Json report = Json::parse(readFile(dir / "posts/.forum2md-report.json"));
  ASSERT_EQ(report["threads"].size(), 1u) << report.dump(1);
  EXPECT_EQ(report["threads"][0]["status"], "gone");

  // The gone thread is not asked for again while its row stays as it is.
  forum.clearRequests();
  ToolRun again = runTool(forumRun(forum, dir, {"-refresh"}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(forum.requests().count("/thread-105-1-1.html"), 0u);
}

// A refresh killed in the middle must leave files that the next refresh can complete, with no
// reply lost or doubled.
TEST(RefreshTest, KilledHalfWayThenRunAgain) {
  Forum forum;
  TempDir dir;
  for (int i = 1; i <= 12; ++i) forum.add(200 + i, 1 + i % 2, 1, i);
  ASSERT_EQ(runTool(forumRun(forum, dir)).status, 0);
  // Only the odd threads get a second reply. By 1 + i % 2 they are all on board 2, so board 1 has
  // nothing to fetch.
  for (int i = 1; i <= 12; i += 2) forum.reply(200 + i, 1000 + i);
  // Six changed threads at 300 ms each take at least 1.8 seconds, so the kill after 900 ms comes
  // before the refresh can be done.
  forum.delay(300);
  pid_t pid = startProgram(kBinary, forumRun(forum, dir, {"-refresh", "-jobs", "1"}), RunOptions{}, dir / "out",
                           dir / "err");
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ::kill(pid, SIGKILL);
  // Waits for the killed process to end, so that it and the next run are not both at work in the
  // directory.
  waitProgram(pid, 30);
  forum.delay(0);
  ToolRun r = runTool(forumRun(forum, dir, {"-refresh"}));
  EXPECT_EQ(r.status, 0) << readFile(dir / "err") << r.err;
  for (int i = 1; i <= 12; ++i) {
    const std::string id = std::to_string(200 + i);
    PostFile post = readPost(readFile(dir / ("posts/thread-" + id + ".md")));
    EXPECT_TRUE(post.shape.empty()) << id << post.shape;
    EXPECT_EQ(occurrences(post.body, "Reply 1 to " + id), 1u) << id;
    // Holds whether a thread was fetched before the kill or only by the second refresh: odd
    // threads have the new reply once, even ones not at all.
    EXPECT_EQ(occurrences(post.body, "Reply 2 to " + id), i % 2 == 1 ? 1u : 0u) << id;
  }
  size_t md = 0;
  for (const std::string& n : entries(dir / "posts")) md += n.ends_with(".md");
  // Twelve again: the kill left no extra .md file behind and lost none.
  EXPECT_EQ(md, 12u);
}

}  // namespace
