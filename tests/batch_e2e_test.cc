// Batch runs of the built forum2md against a forum on 127.0.0.1 that
// misbehaves on purpose: passing faults, slow pages, pages that are not
// threads, a run killed half-way, shards side by side, a rate to keep.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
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

const std::string kBinary = FORUM2MD_BINARY;
using Clock = std::chrono::steady_clock;

std::vector<std::string> posts(const std::string& dir) {
  std::vector<std::string> md;
  for (const std::string& n : entries(dir))
    if (n.ends_with(".md")) md.push_back(n);
  return md;
}

// A thread page in the forum's layout.
std::string threadPage(const std::string& title, const std::string& body) {
  return "<html><head><meta charset=\"utf-8\"></head><body><h1><span id=\"thread_subject\">" + title +
         "</span></h1><div id=\"postlist\"><div><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\">"
         "<div class=\"authi\"><a>author</a></div></div></div></td><td class=\"plc\"><div class=\"pcb\">"
         "<div class=\"t_fsz\"><table><tr><td class=\"t_f\">" + body +
         "</td></tr></table></div></div></td></tr></table></div></div></body></html>";
}

// The forum: /thread-<id>-1-1.html pages titled by `titles` (default
// "Thread <id>"), faults by path, every request's time recorded.
class Forum {
 public:
  Forum() : server_([this](httplib::Server& s) { routes(s); }) {}
  std::string url(int id) const { return server_.url("/thread-" + std::to_string(id) + "-1-1.html"); }
  void fault(int id, const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[id] = kind;
  }
  void title(int id, const std::string& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    titles_[id] = t;
  }
  void delay(int ms) { delayMs_ = ms; }
  std::vector<Clock::time_point> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  int requests(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_["/thread-" + std::to_string(id) + "-1-1.html"];
  }

 private:
  void routes(httplib::Server& s) {
    s.Get(R"(/thread-(\d+)-1-1\.html)", [this](const httplib::Request& req, httplib::Response& res) {
      const int id = std::stoi(req.matches[1]);
      const int seen = record(req.path);
      if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      std::string fault;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (faults_.count(id)) fault = faults_[id];
      }
      if (fault == "500-once" && seen == 1) return void(res.status = 500);
      if (fault == "429-once" && seen == 1) {
        res.status = 429;
        res.set_header("Retry-After", "1");
        return;
      }
      if (fault == "404") return void(res.status = 404);
      if (fault == "403") return void(res.status = 403);
      if (fault == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(2200));
      if (fault == "login") {
        res.set_content("<html><body><div class=\"alert\">Members only. Please log in.</div></body></html>",
                        "text/html");
        return;
      }
      if (fault == "empty-body") return res.set_content(threadPage("Empty " + std::to_string(id), ""), "text/html");
      res.set_content(threadPage(titleOf(id), "<p>Post of thread " + std::to_string(id) + "</p><ul><li>x</li></ul>"),
                      "text/html; charset=utf-8");
    });
  }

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
  RunOptions options;
  options.cwd = cwd;
  return startProgram(kBinary, args, options, "/dev/null", errPath);
}

int waitTool(pid_t pid, int seconds = 60) { return waitProgram(pid, seconds); }

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return runProgram(kBinary, args, options);
}

// The last run-log record of each address: url -> status and file.
std::map<std::string, std::pair<std::string, std::string>> lastRecords(const std::string& logPath) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::istringstream lines(readFile(logPath));
  auto field = [](const std::string& line, const std::string& name) {
    size_t at = line.find("\"" + name + "\":\"");
    if (at == std::string::npos) return std::string();
    at += name.size() + 4;
    return line.substr(at, line.find('"', at) - at);
  };
  for (std::string line; std::getline(lines, line);)
    out[field(line, "url")] = {field(line, "status"), field(line, "file")};
  return out;
}

std::string listOf(const std::vector<std::string>& urls) {
  std::string text = "# threads\n\n";
  for (const auto& u : urls) text += "  " + u + "\n";
  return text;
}

// The file a single run writes for `url`.
std::string singleRunFile(const std::string& url) {
  TempDir dir;
  ToolRun r = runTool({"-url", url, "-out", "post.md"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(dir / "post.md");
}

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
  forum.title(10, "全中文标题");
  std::vector<std::string> urls;
  for (int id = 1; id <= 10; ++id) urls.push_back(forum.url(id));
  // The same thread by another address, and a repeat.
  const std::string port = urls[0].substr(0, urls[0].find("/thread-"));
  urls.push_back(port + "/forum.php?mod=viewthread&tid=1");
  urls.push_back(urls[1]);

  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out/posts", "-jobs", "4", "-rate", "0", "-retries", "1",
                       "-timeout", "1"},
                      cwd.path());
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
  std::map<std::string, std::pair<std::string, std::string>> log = lastRecords(dir + "/forum2md-log.jsonl");
  EXPECT_EQ(log.size(), 10u);
  std::set<std::string> files;
  for (int id = 1; id <= 10; ++id) {
    const auto& [status, file] = log[forum.url(id)];
    if (id >= 4 && id <= 6) {
      EXPECT_EQ(status, "failed") << id;
      continue;
    }
    EXPECT_EQ(status, "written") << id;
    EXPECT_TRUE(files.insert(file).second) << file;
    EXPECT_EQ(readFile(dir + "/" + file), singleRunFile(forum.url(id))) << id;
  }
  EXPECT_EQ(readFile(dir + "/same-title.md").find("Post of thread 8") != std::string::npos ||
                readFile(dir + "/same-title-2.md").find("Post of thread 8") != std::string::npos,
            true);
  // The log tells each failure; standard error has one line per failure
  // and the summary.
  const std::string logText = readFile(dir + "/forum2md-log.jsonl");
  EXPECT_NE(logText.find("\"error\":\"status code error:404\",\"attempts\":1,\"http_status\":404"),
            std::string::npos) << logText;
  EXPECT_NE(logText.find("\"error\":\"no thread on the page\""), std::string::npos) << logText;
  EXPECT_NE(logText.find("\"attempts\":2,\"http_status\":0"), std::string::npos) << "time-out: " << logText;
  EXPECT_NE(r.err.find(forum.url(4) + ": status code error:404\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("10 threads: 7 written, 0 skipped, 3 failed (log: out/posts/forum2md-log.jsonl)\n"),
            std::string::npos)
      << r.err;

  // Run again: the written ones are skipped, the failed ones tried again.
  forum.fault(4, "");
  const int firstRequests = forum.requests(1);
  ToolRun again = runTool({"-urls", "list.txt", "-dir", "out/posts", "-rate", "0", "-retries", "0", "-timeout", "1"},
                          cwd.path());
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("10 threads: 1 written, 7 skipped, 2 failed"), std::string::npos) << again.err;
  EXPECT_EQ(forum.requests(1), firstRequests);
  EXPECT_EQ(posts(dir).size(), 8u);
  // One record per address after the run.
  std::istringstream lines(readFile(dir + "/forum2md-log.jsonl"));
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_EQ(count, 10);

  // -force converts again under the same names.
  ToolRun forced = runTool({"-urls", "list.txt", "-dir", "out/posts", "-rate", "0", "-retries", "0", "-timeout", "1",
                            "-force", "-name", "id"},
                           cwd.path());
  EXPECT_NE(forced.err.find("10 threads: 8 written, 0 skipped, 2 failed"), std::string::npos) << forced.err;
  EXPECT_EQ(posts(dir).size(), 8u);
  EXPECT_EQ(forum.requests(1), firstRequests + 1);
}

TEST(BatchTest, KilledHalfWayAndRunAgain) {
  Forum forum;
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
  EXPECT_LT(before, 24u);
  for (const std::string& n : posts(cwd / "out")) {
    // Every post present is whole: empty only while its claim was in flight.
    std::string text = readFile(cwd / "out/" + n);
    EXPECT_TRUE(text.empty() || text.find("Post of thread") != std::string::npos) << n;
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
  for (const std::string& n : entries(cwd / "out")) EXPECT_FALSE(n.ends_with(".tmp")) << n;

  // A post removed by hand is written again under its name.
  ASSERT_EQ(::unlink((cwd / "out/thread-3.md").c_str()), 0);
  ToolRun third = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.err.find("24 threads: 1 written, 23 skipped, 0 failed"), std::string::npos) << third.err;
  EXPECT_EQ(posts(cwd / "out").size(), 24u);
  EXPECT_EQ(readFile(cwd / "out/thread-3.md"), singleRunFile(forum.url(3)));
}

TEST(BatchTest, SignalsLetRunningThreadsFinish) {
  Forum forum;
  forum.delay(300);
  std::vector<std::string> urls;
  for (int id = 1; id <= 30; ++id) urls.push_back(forum.url(id));
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
  for (const auto& c : cases) {
    TempDir out;
    pid_t pid = startTool({"-urls", "list.txt", "-dir", out.path(), "-jobs", "2", "-rate", "0"}, cwd.path(),
                          cwd / "err");
    for (int i = 0; i < 3000 && posts(out.path()).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, c.signal);
    EXPECT_EQ(waitTool(pid, 20), c.status);
    const size_t written = posts(out.path()).size();
    EXPECT_LT(written, 30u);
    for (const std::string& n : entries(out.path())) EXPECT_FALSE(n.ends_with(".tmp")) << n;
    std::map<std::string, std::pair<std::string, std::string>> log = lastRecords(out / "forum2md-log.jsonl");
    size_t inLog = 0;
    for (const auto& [url, rec] : log) inLog += rec.first == "written";
    EXPECT_EQ(inLog, written);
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
  const std::string command = "cd '" + cwd.path() + "' && parallel --halt never '" + kBinary +
                              "' -urls list.txt -dir out -rate 0 -shard {}/3 ::: 1 2 3 2>err";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(cwd / "err");
  std::set<std::string> seen;
  for (int k = 1; k <= 3; ++k) {
    auto log = lastRecords(cwd / ("out/forum2md-log-" + std::to_string(k) + "-of-3.jsonl"));
    EXPECT_GT(log.size(), 3u) << "shard " << k;
    for (const auto& [url, rec] : log) {
      EXPECT_EQ(rec.first, "written") << url;
      EXPECT_TRUE(seen.insert(url).second) << url << " in two shards";
    }
  }
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_EQ(posts(cwd / "out").size(), 40u);

  // A run without shards reads every shard's log and finds all done.
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-rate", "0"}, cwd.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("40 threads: 0 written, 40 skipped, 0 failed"), std::string::npos) << r.err;
}

TEST(BatchTest, RequestRatePerHost) {
  Forum forum;
  std::vector<std::string> urls;
  for (int id = 1; id <= 11; ++id) urls.push_back(forum.url(id));
  TempDir cwd;
  writeFile(cwd / "list.txt", listOf(urls));
  ToolRun r = runTool({"-urls", "list.txt", "-dir", "out", "-jobs", "8", "-rate", "5"}, cwd.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Clock::time_point> t = forum.times();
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
  EXPECT_LT(forum.times().size(), 60u);
  EXPECT_NE(r.err.find("80 threads: 0 written, 0 skipped, "), std::string::npos) << r.err;
}

TEST(BatchTest, ListAndSettingErrors) {
  TempDir cwd;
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
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') == 1, c.status == 1) << r.err;
  }
  EXPECT_EQ(entries(cwd.path()), std::vector<std::string>{});
}

}  // namespace
