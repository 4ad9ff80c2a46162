// Batch runs of the built forum2md against a forum on 127.0.0.1 that
// misbehaves on purpose: passing faults, slow pages, pages that are not
// threads, a run killed half-way, shards side by side, a rate to keep; and
// what a thread's identity and its post's name go through: other addresses,
// failed reruns, deleted posts, two runs in one directory, a full disk,
// hostile run logs, a site built from the directory.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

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

// The path comes from a macro that the build has to define. The shard test also puts it between
// single quotes in a shell command, so the path must not hold a single quote itself.
const std::string kBinary = FORUM2MD_BINARY;
// What the summary says after the number of threads skipped.
const std::string kSkipNote = " (written before; -force converts them again)";
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Filters what entries gives and keeps its order. The tests compare the result with sorted literal
// lists and run a binary search on it, so that order has to be sorted. The polling loops call this
// right after starting the tool, when the directory may not be there yet.
std::vector<std::string> posts(const std::string& dir) {
  std::vector<std::string> md;
  for (const std::string& n : entries(dir))
    if (n.ends_with(".md")) md.push_back(n);
  return md;
}

// A thread page in the forum's layout.
std::string threadPage(const std::string& title, const std::string& body) {
  // Title and body go in as raw HTML without escaping. That lets a caller pass markup such as an
  // <img> as body, but a title holding "<" or "&" would change the page.
  return "<html><head><meta charset=\"utf-8\"></head><body><h1><span id=\"thread_subject\">" + title +
         "</span></h1><div id=\"postlist\"><div><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\">"
         "<div class=\"authi\"><a>author</a></div></div></div></td><td class=\"plc\"><div class=\"pcb\">"
         "<div class=\"t_fsz\"><table><tr><td class=\"t_f\">" + body +
         "</td></tr></table></div></div></td></tr></table></div></div></body></html>";
}

// A small PNG picture.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\rIHDR", 8) + "picture bytes";

// The forum: /thread-<id>-1-1.html pages (also as
// /forum.php?mod=viewthread&tid=<id>) titled by `titles` (default
// "Thread <id>"), faults by thread, every request's time recorded, and a
// picture at /img/b.png.
class Forum {
 public:
  // The handlers registered here capture this, so the object must stay where it was built. server_
  // is the last member, which means the mutex and the maps already exist when routes runs.
  Forum() : server_([this](httplib::Server& s) { routes(s); }) {}
  std::string url(int id) const { return server_.url("/thread-" + std::to_string(id) + "-1-1.html"); }
  std::string queryUrl(int id) const { return server_.url("/forum.php?mod=viewthread&tid=" + std::to_string(id)); }
  std::string imageUrl() const { return server_.url("/img/b.png"); }
  // The kind is compared with the literals in answer. A string that matches none of them, such as
  // "", gives the ordinary page, which is how a test lifts a fault between two runs. Handlers read
  // the map from server threads, hence the lock.
  void fault(int id, const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[id] = kind;
  }
  void title(int id, const std::string& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    titles_[id] = t;
  }
  // Applies to thread pages under both addresses and not to the picture, whose handler does not go
  // through answer.
  void delay(int ms) { delayMs_ = ms; }
  // Returns a copy taken under the lock, so a test can read it while the tool is still sending
  // requests. Picture requests are not in it.
  std::vector<Clock::time_point> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  // Counts requests to the page address alone. Requests by query are recorded under "/forum.php",
  // one counter for all threads, and do not show here. A thread not yet asked for gives 0.
  int requests(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_["/thread-" + std::to_string(id) + "-1-1.html"];
  }

 private:
  void routes(httplib::Server& s) {
    s.Get("/img/b.png", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
    s.Get("/forum.php", [this](const httplib::Request& req, httplib::Response& res) {
      answer(std::stoi(req.get_param_value("tid")), req.path, res);
    });
    // The path is put together again from the captured id so that the key is exactly the one
    // requests looks up: "/thread-7-1-1.html" for id 7.
    s.Get(R"(/thread-(\d+)-1-1\.html)", [this](const httplib::Request& req, httplib::Response& res) {
      answer(std::stoi(req.matches[1]), "/thread-" + std::string(req.matches[1]) + "-1-1.html", res);
    });
  }

  // The request is recorded first, then the general delay runs, then the fault is looked up.
  // Recording before any sleep makes the times those of arrival and counts requests whose client
  // gives up waiting.
  void answer(int id, const std::string& path, httplib::Response& res) {
    {
      // seen is 1 for the first request to this path and is never reset. The "-once" faults
      // compare with it, so they have to be set before the path is first requested.
      const int seen = record(path);
      if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      std::string fault;
      {
        // The lock covers just the lookup. Holding it through the sleeps below would block the
        // other handlers in record and turn parallel requests into a queue.
        std::lock_guard<std::mutex> lock(mutex_);
        if (faults_.count(id)) fault = faults_[id];
      }
      // The cast to void lets one statement set the status and leave a function that returns
      // nothing. From the second request on the test is false and the ordinary page is sent.
      if (fault == "500-once" && seen == 1) return void(res.status = 500);
      if (fault == "429-once" && seen == 1) {
        res.status = 429;
        res.set_header("Retry-After", "1");
        return;
      }
      if (fault == "404") return void(res.status = 404);
      if (fault == "503") return void(res.status = 503);
      if (fault == "403") return void(res.status = 403);
      // 2200 ms is beyond the one second given with -timeout in the fault test, so the client has
      // given up before the page is sent. "late" below waits 700 ms and is meant to be slow
      // without failing.
      if (fault == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(2200));
      if (fault == "late") std::this_thread::sleep_for(std::chrono::milliseconds(700));
      // Answers with status 200 but without a thread title or post, so the failure has to be found
      // from the page's content and not from the HTTP status.
      if (fault == "login") {
        res.set_content("<html><body><div class=\"alert\">Members only. Please log in.</div></body></html>",
                        "text/html");
        return;
      }
      // The title is fixed here and ignores titles_: thread 7 becomes "Empty 7", which the fault
      // test expects as empty-7.md. A thread with a title and an empty post counts as written, not
      // as failed.
      if (fault == "empty-body") return res.set_content(threadPage("Empty " + std::to_string(id), ""), "text/html");
      const std::string picture = fault == "picture" ? "<img src=\"/img/b.png\">" : "";
      res.set_content(threadPage(titleOf(id), "<p>Post of thread " + std::to_string(id) + "</p><ul><li>x</li></ul>" +
                                                  picture),
                      "text/html; charset=utf-8");
    }
  }

  // The time is taken inside the lock, and the count returned includes the current request.
  int record(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(Clock::now());
    return ++counts_[path];
  }
  std::string titleOf(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = titles_.find(id);
    return it == titles_.end() ? "Thread " + std::to_string(id) : it->second;
  }

  // Guards the two maps set by the tests and the counts and times written by the handlers.
  // delayMs_ is atomic instead, so it is read without the lock.
  std::mutex mutex_;
  std::map<int, std::string> faults_;
  std::map<int, std::string> titles_;
  std::map<std::string, int> counts_;
  std::vector<Clock::time_point> times_;
  std::atomic<int> delayMs_{0};
  LoopbackServer server_;  // last: stops before the state it reads goes
};

// Starts forum2md with `args` in `cwd`, standard error to `errPath`.
pid_t startTool(const std::vector<std::string>& args, const std::string& cwd, const std::string& errPath) {
  // Returns while the tool is still running, so a test can signal it or start another beside it.
  // The process id has to be handed to waitTool afterwards to collect the exit status.
  RunOptions options;
  options.cwd = cwd;
  return startProgram(kBinary, args, options, "/dev/null", errPath);
}

// A process ended by a signal is expected as 128 plus the signal number, so SIGKILL (9) gives 137.
int waitTool(pid_t pid, int seconds = 60) { return waitProgram(pid, seconds); }

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return runProgram(kBinary, args, options);
}

// The last run-log record of each address: url -> status and file.
std::map<std::string, std::pair<std::string, std::string>> lastRecords(const std::string& logPath) {
  // A later line for the same address replaces the earlier one, so the map shows the final state
  // even when a log holds several lines for it. A line without an address lands under the empty
  // key.
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::istringstream lines(readFile(logPath));
  // A plain text search, not a JSON parser: it takes the first match in the line and ends at the
  // next quote, so a value with an escaped quote would be cut short. A missing field gives an
  // empty string.
  auto field = [](const std::string& line, const std::string& name) {
    size_t at = line.find("\"" + name + "\":\"");
    if (at == std::string::npos) return std::string();
    // Skips the opening quote, the name and the three characters after it. For "url" that is 3 + 4
    // = 7, the length of "url":" with its leading quote.
    at += name.size() + 4;
    return line.substr(at, line.find('"', at) - at);
  };
  for (std::string line; std::getline(lines, line);)
    out[field(line, "url")] = {field(line, "status"), field(line, "file")};
  return out;
}

std::string listOf(const std::vector<std::string>& urls) {
  // The heading, the blank line and the indent below are there on purpose: the thread counts in
  // the summaries come out right only if the tool ignores the first two and trims the addresses.
  std::string text = "# threads\n\n";
  for (const auto& u : urls) text += "  " + u + "\n";
  return text;
}

// The file a single run writes for `url`.
std::string singleRunFile(const std::string& url) {
  // A fresh directory keeps the batch run's log and posts out of this conversion. The run sends a
  // real request to the forum, so it raises that thread's count, and a "-once" fault must be used
  // up before.
  TempDir dir;
  ToolRun r = runTool({"-url", url, "-out", "post.md"}, dir.path());
  // EXPECT and not ASSERT, because ASSERT can return only from a function without a result. After
  // a failed run the function goes on and reads whatever is there.
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(dir / "post.md");
}

// Ten threads meet one fault or title case each. In the first run 1, 2, 3 and 7 to 10 are written,
// 2 and 3 on their second try, while 4, 5 and 6 fail: 7 written, 3 failed. Two more runs over the
// same directory then check skipping and -force.
TEST(BatchTest, FaultsRetriesAndOutcomes) {
  Forum forum;
  forum.fault(2, "500-once");
  forum.fault(3, "429-once");
  forum.fault(4, "404");
  forum.fault(5, "slow");
  forum.fault(6, "login");
  forum.fault(7, "empty-body");
  forum.title(8, "Same title");
  forum.title(9, "Same title");
  // A title with no Latin letter or digit. The expected name falls back to the thread's id,
  // thread-10.md.
  forum.title(10, "全中文标题");
  std::vector<std::string> urls;
  for (int id = 1; id <= 10; ++id) urls.push_back(forum.url(id));
  // The same thread by another address, and a repeat.
  const std::string port = urls[0].substr(0, urls[0].find("/thread-"));
  urls.push_back(port + "/forum.php?mod=viewthread&tid=1");
  // This is thread 2 again. The list now has 12 addresses for 10 threads, and the summary and the
  // log must both say 10.
  urls.push_back(urls[1]);

  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  // -retries 1 allows two attempts, enough for the "-once" faults to pass. The slow page runs into
  // the time-out on both, which is why thread 5 still fails after two requests.
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out/posts", "-jobs", "4", "-rate", "0", "-retries", "1",
                       "-timeout", "1"},
                      cwd.path());
  // One failed thread is enough for status 1, although seven posts were written.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(forum.requests(2), 2);  // 500, then 200
  EXPECT_EQ(forum.requests(3), 2);  // 429, then 200
  EXPECT_EQ(forum.requests(4), 1);  // 404: not tried again
  EXPECT_EQ(forum.requests(5), 2);  // time-out, tried once more
  EXPECT_EQ(forum.requests(1), 1);  // two addresses, one thread
  const std::string dir = cwd / "out/posts";
  EXPECT_EQ(posts(dir), (std::vector<std::string>{"empty-7.md", "same-title-2.md", "same-title.md", "thread-1.md",
                                                  "thread-10.md", "thread-2.md", "thread-3.md"}));
  for (const std::string& n : entries(dir)) EXPECT_FALSE(n.ends_with(".tmp")) << n;

  // Each written file is the file a single run writes.
  std::map<std::string, std::pair<std::string, std::string>> log = lastRecords(dir + "/.forum2md-log.jsonl");
  // One record for each thread, not for each list line. Thread 1 is looked up below by its page
  // address, the first of its two in the list.
  EXPECT_EQ(log.size(), 10u);
  std::set<std::string> files;
  for (int id = 1; id <= 10; ++id) {
    const auto& [status, file] = log[forum.url(id)];
    if (id >= 4 && id <= 6) {
      EXPECT_EQ(status, "failed") << id;
      continue;
    }
    EXPECT_EQ(status, "written") << id;
    // insert reports false for a name already present, so this fails when two threads share one
    // file.
    EXPECT_TRUE(files.insert(file).second) << file;
    EXPECT_EQ(readFile(dir + "/" + file), singleRunFile(forum.url(id))) << id;
  }
  // Threads 8 and 9 share a title and are fetched in parallel, so either may get the name without
  // a number. Both outcomes are accepted.
  EXPECT_EQ(readFile(dir + "/same-title.md").find("Post of thread 8") != std::string::npos ||
                readFile(dir + "/same-title-2.md").find("Post of thread 8") != std::string::npos,
            true);
  // The log tells each failure; standard error has one line per failure
  // and the summary.
  const std::string logText = readFile(dir + "/.forum2md-log.jsonl");
  EXPECT_NE(logText.find("\"error\":\"status code error:404\",\"attempts\":1,\"http_status\":404"),
            std::string::npos) << logText;
  EXPECT_NE(logText.find("\"error\":\"no thread on the page\""), std::string::npos) << logText;
  // No answer arrived within the time, so the status is 0. The two attempts are the first try and
  // the one retry.
  EXPECT_NE(logText.find("\"attempts\":2,\"http_status\":0"), std::string::npos) << "time-out: " << logText;
  EXPECT_NE(r.err.find(forum.url(4) + ": status code error:404\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("10 threads: 7 written, 0 skipped, 3 failed (log: out/posts/.forum2md-log.jsonl)\n"),
            std::string::npos)
      << r.err;

  // Run again: the written ones are skipped, the failed ones tried again.
  forum.fault(4, "");
  // Read afresh because singleRunFile has requested thread 1 as well since the first run. The
  // checks below compare with this number and not with 1.
  const int firstRequests = forum.requests(1);
  ToolRun again = runTool({"-urls", "list.txt", "-dir", "out/posts", "-rate", "0", "-retries", "0", "-timeout", "1"},
                          cwd.path());
  EXPECT_EQ(again.status, 1) << again.err;
  // Thread 4 answers normally now and is the one written. Threads 5 and 6 still have their faults
  // and fail again.
  EXPECT_NE(again.err.find("10 threads: 1 written, 7 skipped" + kSkipNote + ", 2 failed"), std::string::npos) << again.err;
  EXPECT_EQ(forum.requests(1), firstRequests);
  EXPECT_EQ(posts(dir).size(), 8u);
  // One record per address after the run.
  std::istringstream lines(readFile(dir + "/.forum2md-log.jsonl"));
  // The file is rewritten to its latest state: after two runs there are 10 lines, not 20.
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_EQ(count, 10);

  // -force converts again under the same names.
  ToolRun forced = runTool({"-urls", "list.txt", "-dir", "out/posts", "-rate", "0", "-retries", "0", "-timeout", "1",
                            "-force", "-name", "id"},
                           cwd.path());
  // The 7 posts of the first run and thread 4 from the second make 8. -name id would give new
  // names, but the names in the log win, so the number of posts stays at 8.
  EXPECT_NE(forced.err.find("10 threads: 8 written, 0 skipped, 2 failed"), std::string::npos) << forced.err;
  EXPECT_EQ(posts(dir).size(), 8u);
  EXPECT_EQ(forum.requests(1), firstRequests + 1);
}

// Kills a run with a signal it cannot catch, then repeats the same command and expects the result
// of an undisturbed run.
TEST(BatchTest, KilledHalfWayAndRunAgain) {
  Forum forum;
  // With 3 jobs, 24 pages at 100 ms each take at least 0.8 s. That leaves time to see six posts
  // and kill the tool before it is done.
  forum.delay(100);
  std::vector<std::string> urls;
  for (int id = 1; id <= 24; ++id) urls.push_back(forum.url(id));
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  pid_t pid = startTool({"-urls", "list.txt", "-dir", "out", "-jobs", "3", "-rate", "0"}, cwd.path(), cwd / "err1");
  // Wait until some posts are written, then kill it.
  for (int i = 0; i < 3000 && posts(cwd / "out").size() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(waitTool(pid), 128 + SIGKILL);
  const size_t before = posts(cwd / "out").size();
  EXPECT_GE(before, 6u);
  // Guards the test itself: with all 24 posts written the kill would have come too late and the
  // rerun would prove nothing.
  EXPECT_LT(before, 24u);
  for (const std::string& n : posts(cwd / "out")) {
    // Every post present is whole: never an empty file.
    EXPECT_NE(readFile(cwd / "out/" + n).find("Post of thread"), std::string::npos) << n;
  }

  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-jobs", "3", "-rate", "0"}, cwd.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names = posts(cwd / "out");
  EXPECT_EQ(names.size(), 24u);
  for (int id = 1; id <= 24; ++id) {
    const std::string name = "thread-" + std::to_string(id) + ".md";
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name)) << name;
    EXPECT_EQ(readFile(cwd / "out/" + name), singleRunFile(forum.url(id))) << name;
  }
  // Covers the leftovers of the killed run too: the second run has to end with none of its
  // predecessor's temporary files in the directory.
  for (const std::string& n : entries(cwd / "out")) EXPECT_FALSE(n.ends_with(".tmp")) << n;

  // A post removed by hand is written again under its name.
  ASSERT_EQ(::unlink((cwd / "out/thread-3.md").c_str()), 0);
  // The log still says thread 3 is written, but its file is gone. The record alone must not lead
  // to a skip, so one post is written and 23 are skipped.
  ToolRun third = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.err.find("24 threads: 1 written, 23 skipped" + kSkipNote + ", 0 failed"), std::string::npos) << third.err;
  EXPECT_EQ(posts(cwd / "out").size(), 24u);
  EXPECT_EQ(readFile(cwd / "out/thread-3.md"), singleRunFile(forum.url(3)));
}

TEST(BatchTest, SignalsLetRunningThreadsFinish) {
  Forum forum;
  // Two jobs at 300 ms a page need at least 4.5 s for 30 threads, so the signal comes while pages
  // are still being fetched.
  forum.delay(300);
  std::vector<std::string> urls;
  for (int id = 1; id <= 30; ++id) urls.push_back(forum.url(id));
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  // The expected statuses follow the shell's convention of 128 plus the signal: 128 + 15 = 143 and
  // 128 + 2 = 130.
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
  for (const auto& c : cases) {
    // A directory of its own for each signal. Posts left by the first case would end the wait
    // below at once and be skipped by the second run.
    TempDir out;
    pid_t pid = startTool({"-urls", "list.txt", "-dir", out.path(), "-jobs", "2", "-rate", "0"}, cwd.path(),
                          cwd / "err");
    for (int i = 0; i < 3000 && posts(out.path()).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, c.signal);
    EXPECT_EQ(waitTool(pid, 20), c.status);
    const size_t written = posts(out.path()).size();
    EXPECT_LT(written, 30u);
    for (const std::string& n : entries(out.path())) EXPECT_FALSE(n.ends_with(".tmp")) << n;
    std::map<std::string, std::pair<std::string, std::string>> log = lastRecords(out / ".forum2md-log.jsonl");
    size_t inLog = 0;
    for (const auto& [url, rec] : log) inLog += rec.first == "written";
    // A thread in progress has to finish both steps, the post and its record. A post without a
    // record or a record without a post makes the two numbers differ.
    EXPECT_EQ(inLog, written);
    // The summary is printed after a signal as well, and its total is the whole list, including
    // threads that were not reached.
    EXPECT_NE(readFile(cwd / "err").find("30 threads: " + std::to_string(written) + " written"), std::string::npos)
        << readFile(cwd / "err");
  }
}

TEST(BatchTest, ShardsWithGnuParallelCoverTheListOnce) {
  Forum forum;
  std::vector<std::string> urls;
  for (int id = 1; id <= 40; ++id) urls.push_back(forum.url(id));
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  // parallel puts 1, 2 and 3 in place of {}, so three processes run with -shard 1/3, 2/3 and 3/3
  // on one directory. Its exit status is 0 only when all the jobs succeed, which the check below
  // relies on.
  const std::string command = "cd '" + cwd.path() + "' && parallel --halt never '" + kBinary +
                              "' -urls list.txt -dir out -rate 0 -shard {}/3 ::: 1 2 3 2>err";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(cwd / "err");
  std::set<std::string> seen;
  for (int k = 1; k <= 3; ++k) {
    auto log = lastRecords(cwd / ("out/.forum2md-log-" + std::to_string(k) + "-of-3.jsonl"));
    // An even split would be about 13 threads a shard. More than 3 is a loose bound that still
    // catches a split putting nearly all in one shard.
    EXPECT_GT(log.size(), 3u) << "shard " << k;
    for (const auto& [url, rec] : log) {
      EXPECT_EQ(rec.first, "written") << url;
      EXPECT_TRUE(seen.insert(url).second) << url << " in two shards";
    }
  }
  // Together with the check for repeats above this shows that the shards divide the list: no
  // thread twice and none left out.
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_EQ(posts(cwd / "out").size(), 40u);

  // A run without shards reads every shard's log and finds all done.
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("40 threads: 0 written, 40 skipped" + kSkipNote + ", 0 failed"), std::string::npos) << r.err;
}

TEST(BatchTest, RequestRatePerHost) {
  Forum forum;
  std::vector<std::string> urls;
  for (int id = 1; id <= 11; ++id) urls.push_back(forum.url(id));
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  // Eight jobs could send the requests almost at once, so the time measured below comes from the
  // rate and not from a lack of workers.
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-jobs", "8", "-rate", "5"}, cwd.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Clock::time_point> t = forum.times();
  // ASSERT, because front and back below need a vector that is not empty, and the 2 s bound holds
  // for exactly 11 requests.
  ASSERT_EQ(t.size(), 11u);
  std::sort(t.begin(), t.end());
  // 11 requests at 5 a second span at least 2 s (10 gaps of 0.2 s), less a
  // little for the server's own timing.
  EXPECT_GE(std::chrono::duration<double>(t.back() - t.front()).count(), 2.0 * 0.9);
}

TEST(BatchTest, AHostRefusingEverythingStopsTheRun) {
  Forum forum;
  std::vector<std::string> urls;
  for (int id = 1; id <= 80; ++id) {
    forum.fault(id, "403");
    urls.push_back(forum.url(id));
  }
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-jobs", "4", "-rate", "0"}, cwd.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("50 failures in a row from 127.0.0.1"), std::string::npos) << r.err;
  // The run stops at 50 failures, and requests of the other jobs already under way may still
  // arrive, hence 60 and not 50. The bound also shows that a 403 is not retried: two requests for
  // each failure would make 100.
  EXPECT_LT(forum.times().size(), 60u);
  // The number of failures is left out of the expected text because it depends on how many
  // requests were under way when the run stopped.
  EXPECT_NE(r.err.find("80 threads: 0 written, 0 skipped, "), std::string::npos) << r.err;
}

// The url, status and file of each record of a run log, in order.
std::vector<std::map<std::string, std::string>> records(const std::string& logPath) {
  // Unlike lastRecords this keeps one element for each line, so a test can check how many lines
  // the log has and not just its final state.
  std::vector<std::map<std::string, std::string>> out;
  std::istringstream lines(readFile(logPath));
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string>& r = out.emplace_back();
    for (const char* name : {"url", "status", "file"}) {
      const std::string key = "\"" + std::string(name) + "\":\"";
      size_t at = line.find(key);
      // A field the line lacks is left out of the map. Reading it later with [] gives an empty
      // string.
      if (at == std::string::npos) continue;
      at += key.size();
      r[name] = line.substr(at, line.find('"', at) - at);
    }
  }
  return out;
}

TEST(ThreadIdentityTest, OneThreadUnderAnyOfItsAddressesIsOneThread) {
  Forum forum;
  forum.title(7, "Help");
  TempDir cwd;
  writeFile(cwd / "pages.txt", listOf({forum.url(7)}));
  ToolRun first = runTool({"-urls", "pages.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  ASSERT_EQ(first.status, 0) << first.err;
  // The list names it by query now: done already.
  writeFile(cwd / "queries.txt", listOf({forum.queryUrl(7)}));
  ToolRun second = runTool({"-urls", "queries.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("1 threads: 0 written, 1 skipped" + kSkipNote + ", 0 failed"), std::string::npos) << second.err;
  EXPECT_EQ(posts(cwd / "out"), std::vector<std::string>{"help.md"});
  // The second run must recognise the thread from the address alone, before fetching. The count
  // for the page address stays at the one request of the first run.
  EXPECT_EQ(forum.requests(7), 1);
  // The log keeps one line for the thread, the latest.
  auto log = records(cwd / "out/.forum2md-log.jsonl");
  ASSERT_EQ(log.size(), 1u);
  // The record moves to the address used last, so later runs have to match threads by identity and
  // not by comparing addresses as text.
  EXPECT_EQ(log[0]["url"], forum.queryUrl(7));
  EXPECT_EQ(log[0]["status"], "skipped");
}

TEST(ThreadIdentityTest, AFailedForcedRerunKeepsThePostsName) {
  Forum forum;
  forum.title(1, "Help");
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf({forum.url(1)}));
  ASSERT_EQ(runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0"}, cwd.path()).status, 0);
  forum.fault(1, "503");
  ToolRun failed = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0", "-force", "-retries", "0"}, cwd.path());
  EXPECT_EQ(failed.status, 1) << failed.err;
  auto log = records(cwd / "out/.forum2md-log.jsonl");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["status"], "failed");
  // The failed record still carries the post's name. Without it the next run would find help.md on
  // disk with no owner and could not tell that it belongs to this thread.
  EXPECT_EQ(log[0]["file"], "help.md");
  forum.fault(1, "");
  ToolRun again = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(posts(cwd / "out"), std::vector<std::string>{"help.md"});
}

TEST(ThreadIdentityTest, SomethingElseWhereAPostShouldGoFailsThatThreadOnly) {
  // The post's name taken by hand after a run: by a folder, or with
  // bundles by a file where the folder goes or a folder where its
  // index.md goes.
  const struct {
    // Adds -bundle, which writes a post as <name>/index.md instead of <name>.md.
    bool bundle;
    const char* name;   // the post's name in the log
    const char* taken;  // made a folder (ending in "/") or a file
    const char* other;  // thread 2's post
  } cases[] = {
      {false, "help.md", "help.md/", "other.md"},
      {true, "help/index.md", "help", "other/index.md"},
      {true, "help/index.md", "help/index.md/", "other/index.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken);
    Forum forum;
    forum.title(1, "Help");
    forum.title(2, "Other");
    TempDir cwd;
    std::vector<std::string> args = {"-urls", "one.txt", "-dir", "out", "-rate", "0"};
    if (c.bundle) args.push_back("-bundle");
    writeFile(cwd / "one.txt", listOf({forum.url(1)}));
    ASSERT_EQ(runTool(args, cwd.path()).status, 0);
    // One of the two exists, depending on the case. remove_all does not fail on a path that is
    // missing, so both can be removed without asking.
    fs::remove_all(cwd / "out/help.md");
    fs::remove_all(cwd / "out/help");
    const std::string taken = c.taken;
    // Drops the slash that marks a folder: "help.md/" has its last other character at 6, so the
    // first 7 are kept, "help.md". "help" has no slash and stays whole.
    const fs::path inTheWay = cwd / ("out/" + taken.substr(0, taken.find_last_not_of('/') + 1));
    if (taken.ends_with("/")) {
      fs::create_directories(inTheWay);
    } else {
      writeFile(inTheWay, "mine");
    }
    writeFile(cwd / "one.txt", listOf({forum.url(1), forum.url(2)}));
    // The second round shows that the failure is stable: thread 1 fails again under the same name,
    // while thread 2, written in the first round, is skipped.
    for (int run = 0; run < 2; ++run) {
      ToolRun r = runTool(args, cwd.path());
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("2 threads: " + std::string(run == 0 ? "1 written, 0 skipped" : "0 written, 1 skipped" + kSkipNote) +
                           ", 1 failed"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("out/" + taken.substr(0, taken.find_last_not_of('/') + 1)), std::string::npos) << r.err;
      auto last = lastRecords(cwd / "out/.forum2md-log.jsonl");
      EXPECT_EQ(last[forum.url(1)], (std::pair<std::string, std::string>{"failed", c.name}));
      // What stands in the way must be left as it is: the folder is still a folder, the file still
      // a file.
      EXPECT_EQ(fs::is_directory(inTheWay), taken.ends_with("/"));
      EXPECT_NE(readFile(cwd / ("out/" + std::string(c.other))).find("Post of thread 2"), std::string::npos);
    }
  }
}

TEST(ThreadIdentityTest, APostRedoneAfterDeletionLeavesAnotherThreadsPostAlone) {
  Forum forum;
  forum.title(10, "Help");
  forum.title(11, "Help");
  TempDir cwd;
  writeFile(cwd / "one.txt", listOf({forum.url(10)}));
  ASSERT_EQ(runTool({"-urls", "one.txt", "-dir", "out", "-rate", "0"}, cwd.path()).status, 0);
  ASSERT_EQ(::unlink((cwd / "out/help.md").c_str()), 0);
  // Thread 10 answers late; new thread 11 asks for a name first, but the
  // free help.md is still thread 10's by the logs.
  forum.fault(10, "late");
  writeFile(cwd / "two.txt", listOf({forum.url(10), forum.url(11)}));
  // Two jobs let thread 11 overtake thread 10, which waits 700 ms. With one job thread 10 would
  // take help.md first and the reservation would not be tested.
  ToolRun second = runTool({"-urls", "two.txt", "-dir", "out", "-rate", "0", "-jobs", "2"}, cwd.path());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("2 threads: 2 written"), std::string::npos) << second.err;
  EXPECT_EQ(posts(cwd / "out"), (std::vector<std::string>{"help-2.md", "help.md"}));
  EXPECT_NE(readFile(cwd / "out/help.md").find("Post of thread 10"), std::string::npos);
  EXPECT_NE(readFile(cwd / "out/help-2.md").find("Post of thread 11"), std::string::npos);
  ToolRun third = runTool({"-urls", "two.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_NE(third.err.find("2 threads: 0 written, 2 skipped" + kSkipNote), std::string::npos) << third.err;
}

// One file must never stand for two threads: a new name passes over the
// names the logs give other threads (their posts deleted or not), and when
// logs of an earlier version give one file to two threads, neither is
// skipped onto it: the thread named last keeps it, the other gets a new
// name.
TEST(ThreadIdentityTest, OneFileIsNeverTwoThreadsPost) {
  {
    SCOPED_TRACE("a deleted post's name");
    Forum forum;
    forum.title(10, "Help");
    forum.title(11, "Help");
    TempDir cwd;
    writeFile(cwd / "ten.txt", listOf({forum.url(10)}));
    writeFile(cwd / "eleven.txt", listOf({forum.url(11)}));
    writeFile(cwd / "both.txt", listOf({forum.url(10), forum.url(11)}));
    ASSERT_EQ(runTool({"-urls", "ten.txt", "-dir", "out", "-rate", "0"}, cwd.path()).status, 0);
    ASSERT_EQ(::unlink((cwd / "out/help.md").c_str()), 0);
    ASSERT_EQ(runTool({"-urls", "eleven.txt", "-dir", "out", "-rate", "0"}, cwd.path()).status, 0);
    // help.md is free on disk and thread 10 is not in this run's list, yet the log still reserves
    // the name, so thread 11 gets the numbered one.
    EXPECT_EQ(posts(cwd / "out"), std::vector<std::string>{"help-2.md"});
    ToolRun both = runTool({"-urls", "both.txt", "-dir", "out", "-rate", "0"}, cwd.path());
    EXPECT_NE(both.err.find("2 threads: 1 written, 1 skipped"), std::string::npos) << both.err;
    EXPECT_NE(readFile(cwd / "out/help.md").find("Post of thread 10"), std::string::npos);
    EXPECT_NE(readFile(cwd / "out/help-2.md").find("Post of thread 11"), std::string::npos);
  }
  {
    SCOPED_TRACE("one file in the logs for two threads");
    Forum forum;
    forum.title(10, "Help");
    forum.title(11, "Help");
    TempDir cwd;
    fs::create_directories(cwd / "out");
    auto written = [&](int id, const char* time) {
      return "{\"url\":\"" + forum.url(id) + "\",\"status\":\"written\",\"file\":\"help.md\",\"title\":\"Help\","
             "\"error\":\"\",\"attempts\":1,\"http_status\":200,\"time\":\"" + time + "\"}\n";
    };
    // Thread 11 stands first in the file but has the later time. It keeps help.md below, so "last"
    // is decided by the time field and not by the order of lines.
    writeFile(cwd / "out/.forum2md-log.jsonl",
              written(11, "2026-01-02T00:00:00Z") + written(10, "2026-01-01T00:00:00Z"));
    // This text lacks the words "Post of thread 11", so finding them later proves that the file
    // was written again and not merely kept.
    writeFile(cwd / "out/help.md", "thread 11's post, by an earlier version\n");
    writeFile(cwd / "both.txt", listOf({forum.url(10), forum.url(11)}));
    ToolRun r = runTool({"-urls", "both.txt", "-dir", "out", "-rate", "0"}, cwd.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 threads: 2 written, 0 skipped"), std::string::npos) << r.err;
    EXPECT_EQ(posts(cwd / "out"), (std::vector<std::string>{"help-2.md", "help.md"}));
    EXPECT_NE(readFile(cwd / "out/help.md").find("Post of thread 11"), std::string::npos);
    EXPECT_NE(readFile(cwd / "out/help-2.md").find("Post of thread 10"), std::string::npos);
    ToolRun again = runTool({"-urls", "both.txt", "-dir", "out", "-rate", "0"}, cwd.path());
    EXPECT_NE(again.err.find("2 threads: 0 written, 2 skipped"), std::string::npos) << again.err;
  }
}

TEST(ThreadIdentityTest, ASecondRunOnTheSameLogIsRefused) {
  Forum forum;
  // Three pages one after the other at 400 ms keep run B busy for at least 1.2 s, long enough for
  // run A to start and meet its log.
  forum.delay(400);
  forum.title(1, "B one");
  forum.title(2, "B two");
  forum.title(3, "B three");
  forum.title(4, "A one");
  TempDir cwd;
  writeFile(cwd / "b.txt", listOf({forum.url(1), forum.url(2), forum.url(3)}));
  writeFile(cwd / "a.txt", listOf({forum.url(4)}));
  pid_t b = startTool({"-urls", "b.txt", "-dir", "out", "-rate", "0", "-jobs", "1"}, cwd.path(), cwd / "b.err");
  // The first request is the sign that B is under way and holds its log. Starting A earlier could
  // let A get the log first. The wait gives up after 3000 rounds of 5 ms, about 15 s.
  for (int i = 0; i < 3000 && forum.times().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ToolRun a = runTool({"-urls", "a.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_EQ(a.status, 1) << a.err;
  EXPECT_EQ(logMessage(a.err),
            "another forum2md run is writing the run log out/.forum2md-log.jsonl; let it end, or give this run a "
            "log of its own (-shard K/N or -log FILE)");
  // With a log of its own, A runs beside B.
  ToolRun own = runTool({"-urls", "a.txt", "-dir", "out", "-rate", "0", "-log", "a-log.jsonl"}, cwd.path());
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(waitTool(b), 0) << readFile(cwd / "b.err");
  EXPECT_EQ(posts(cwd / "out"), (std::vector<std::string>{"a-one.md", "b-one.md", "b-three.md", "b-two.md"}));
  // B's three threads and nothing of A: the refused run must not have touched the log.
  EXPECT_EQ(records(cwd / "out/.forum2md-log.jsonl").size(), 3u);
  EXPECT_EQ(records(cwd / "a-log.jsonl").size(), 1u);
  ToolRun again = runTool({"-urls", "b.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_NE(again.err.find("3 threads: 0 written, 3 skipped" + kSkipNote), std::string::npos) << again.err;
}

TEST(ThreadIdentityTest, AClaimThatCannotBeLoggedLeavesNoPost) {
  // A disk that is full when the name is to be recorded.
  Forum forum;
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf({forum.url(1)}));
  // On Linux, writing to /dev/full fails with "no space left on device", which gives a full disk
  // without filling one.
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0", "-log", "/dev/full"}, cwd.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write the run log /dev/full: No space left on device"), std::string::npos) << r.err;
  // Neither a post nor a temporary file may remain. A post without a record would have no known
  // owner for the next run.
  EXPECT_EQ(entries(cwd / "out"), std::vector<std::string>{});
}

TEST(ThreadIdentityTest, ImageNamesFromRunLogsAreNotPaths) {
  Forum forum;
  forum.fault(1, "picture");
  TempDir cwd;
  // Lies outside the output directory. From a folder directly inside out, "../../secret.txt" leads
  // to this file.
  writeFile(cwd / "secret.txt", "not for the site");
  fs::create_directories(cwd / "out");
  // A log (under the name earlier versions gave it) whose image names
  // point out of the image store.
  writeFile(cwd / "out/forum2md-log.jsonl",
            "{\"url\":\"" + forum.url(9) + "\",\"status\":\"written\",\"file\":\"x.md\",\"images\":[{\"url\":\"" +
                forum.imageUrl() + "\",\"file\":\"../../secret.txt\"}]}\n");
  writeFile(cwd / "list.txt", listOf({forum.url(1)}));
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0", "-bundle"}, cwd.path());
  // A bad image name costs a message but not the run: the name is ignored and the thread still
  // succeeds.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("image name in a run log passed over (not of the image store's form): "
                       "\"../../secret.txt\""),
            std::string::npos)
      << r.err;
  std::vector<std::string> folder = entries(cwd / "out/thread-1");
  ASSERT_EQ(folder.size(), 2u);
  // Expects the picture first and index.md second, so the picture's name has to sort before
  // "index.md".
  EXPECT_TRUE(folder[0].ends_with(".png")) << folder[0];
  // The same bytes as the forum serves, so the picture was fetched and not taken from the file the
  // log pointed to.
  EXPECT_EQ(readFile(cwd / "out/thread-1/" + folder[0]), kPng);
  EXPECT_EQ(readFile(cwd / "out/thread-1/index.md").find("secret"), std::string::npos);
}

bool hugoInstalled() { return ::access("/usr/bin/hugo", X_OK) == 0; }

TEST(ThreadIdentityTest, ASiteBuiltFromTheDirectoryPublishesNoneOfTheRunsFiles) {
  // GTEST_SKIP leaves the test at this point, so nothing below runs without the program.
  if (!hugoInstalled()) GTEST_SKIP() << "hugo is not installed (scripts/install-deps installs it)";
  Forum forum;
  forum.fault(1, "picture");
  TempDir cwd;
  const std::string site = cwd / "site";
  fs::create_directories(site + "/layouts/_default");
  writeFile(site + "/config.toml", "baseURL = \"http://site.example.org/\"\n"
                                   "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"robotsTXT\", \"404\"]\n");
  // Two minimal templates take the place of a theme: one for the posts, one for the lists.
  writeFile(site + "/layouts/_default/single.html", "{{ .Content }}");
  writeFile(site + "/layouts/_default/list.html", "{{ .Title }}");
  writeFile(cwd / "list.txt", listOf({forum.url(1), forum.url(2)}));
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "site/content/posts", "-rate", "0", "-bundle"}, cwd.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // A run killed before: its leftovers are in the directory too.
  writeFile(site + "/content/posts/.forum2md-1-0-0.tmp", "left over");
  RunOptions options;
  options.cwd = cwd.path();
  // Keeps Hugo's cache inside the temporary directory and out of the user's own.
  options.env = {"HUGO_CACHEDIR=" + cwd.path() + "/hugo-cache"};
  ToolRun hugo = runProgram("/usr/bin/hugo", {"--source", site, "--quiet"}, options);
  ASSERT_EQ(hugo.status, 0) << hugo.out << hugo.err;
  std::vector<std::string> published;
  for (const auto& e : fs::recursive_directory_iterator(site + "/public"))
    published.push_back(fs::relative(e.path(), site + "/public").string());
  // An empty result would let the loop below pass without checking anything.
  ASSERT_FALSE(published.empty());
  EXPECT_TRUE(std::find(published.begin(), published.end(), "posts/thread-1/index.html") != published.end());
  for (const std::string& p : published) {
    // Paths are relative to the public folder, so a match comes from a published file or folder
    // name and not from the temporary directory's path.
    EXPECT_EQ(p.find("forum2md"), std::string::npos) << p;
    EXPECT_FALSE(p.ends_with(".jsonl") || p.ends_with(".tmp")) << p;
  }
}

TEST(BatchTest, ListAndSettingErrors) {
  TempDir cwd;
  // Status 1 stands for something that cannot be read, 2 for wrong use of the flags. The -jobs
  // case names a list that does not exist and still gets the flag error, so flags are checked
  // before the list is read.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {{"-urls", "missing.txt"}, 1, "cannot read the address list missing.txt: No such file or directory"},
      {{"-urls", "-", "-cookies", "nocookies.txt"}, 1, "cannot read the cookie file nocookies.txt"},
      {{"-url", "http://127.0.0.1:1/", "-cookies", "nocookies.txt"}, 1, "cannot read the cookie file nocookies.txt"},
      {{"-urls", "x", "-jobs", "0"}, 2, "invalid value \"0\" for flag -jobs"},
      {{"-url", "http://127.0.0.1:1/", "-rate", "1"}, 2, "flag -rate is for batch runs (with -urls)"},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args, cwd.path());
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    // Both sides are booleans: a status 1 error must be exactly one line, and a status 2 error
    // must not be, since more text comes with it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') == 1, c.status == 1) << r.err;
  }
  // The checks come before any output, so a rejected run leaves no directory, log or post behind.
  EXPECT_EQ(entries(cwd.path()), std::vector<std::string>{});
}

}  // namespace
