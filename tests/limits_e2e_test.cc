// Batch runs of the built forum2md against a host on 127.0.0.1 that limits
// or refuses: which failures stop a run, a host that always answers 429,
// and flag values that would switch a limit off.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;

const std::string kBinary = FORUM2MD_BINARY;

std::string threadPage(int id) {
  return "<html><head><meta charset=\"utf-8\"></head><body><h1><span id=\"thread_subject\">Thread " +
         std::to_string(id) +
         "</span></h1><div id=\"postlist\"><div><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\">"
         "<div class=\"authi\"><a>author</a></div></div></div></td><td class=\"plc\"><div class=\"pcb\">"
         "<div class=\"t_fsz\"><table><tr><td class=\"t_f\"><p>Post " +
         std::to_string(id) + "</p></td></tr></table></div></div></td></tr></table></div></div></body></html>";
}

// /thread-<id>-1-1.html answers as its id's kind says: "ok" (the default)
// a thread page, "404" and "403" and "503" and "429" those statuses,
// "login" a page without a thread. Requests are counted.
class Host {
 public:
  Host() : server_([this](httplib::Server& s) { routes(s); }) {}
  std::string url(int id) const { return server_.url("/thread-" + std::to_string(id) + "-1-1.html"); }
  void kind(int id, const std::string& k) {
    std::lock_guard<std::mutex> lock(mutex_);
    kinds_[id] = k;
  }
  int requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void routes(httplib::Server& s) {
    s.Get(R"(/thread-(\d+)-1-1\.html)", [this](const httplib::Request& req, httplib::Response& res) {
      const int id = std::stoi(req.matches[1]);
      std::string k = "ok";
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_;
        if (auto it = kinds_.find(id); it != kinds_.end()) k = it->second;
      }
      if (k == "login") return res.set_content("<html><body><p>Please log in.</p></body></html>", "text/html");
      if (k != "ok") return void(res.status = std::stoi(k));
      res.set_content(threadPage(id), "text/html; charset=utf-8");
    });
  }

  std::mutex mutex_;
  std::map<int, std::string> kinds_;
  int requests_ = 0;
  LoopbackServer server_;  // last: stops before the state it reads goes
};

std::string listOf(const std::vector<std::string>& urls) {
  std::string text;
  for (const auto& u : urls) text += u + "\n";
  return text;
}

ToolRun runBatch(const std::string& list, const std::vector<std::string>& flags, int seconds = 60) {
  TempDir cwd;
  writeFile(cwd / "list.txt", list);
  std::vector<std::string> args = {"-urls", "list.txt", "-dir", "out"};
  args.insert(args.end(), flags.begin(), flags.end());
  RunOptions options;
  options.cwd = cwd.path();
  options.seconds = seconds;
  return runProgram(kBinary, args, options);
}

// 60 failures of one kind, then a thread that converts: the failures that
// say the host is in trouble or refusing stop the run after 50 in a row;
// those that only say a thread is gone let it go to the end.
TEST(StopRuleTest, OnlyAHostInTroubleStopsTheRun) {
  const struct {
    std::string kind;
    bool stops;
  } cases[] = {
      {"404", false}, {"login", false}, {"403", true}, {"503", true}, {"refused", true},
  };
  for (const auto& c : cases) {
    Host host;
    std::vector<std::string> urls;
    for (int id = 1; id <= 60; ++id) {
      host.kind(id, c.kind);
      urls.push_back(host.url(id));
    }
    urls.push_back(host.url(61));
    if (c.kind == "refused") {
      // Port 1 of the loopback address: nothing listens there.
      for (int i = 0; i < 60; ++i) urls[i] = "http://127.0.0.1:1/thread-" + std::to_string(i + 1) + "-1-1.html";
    }
    ToolRun r = runBatch(listOf(urls), {"-jobs", "4", "-rate", "0", "-retries", "0", "-timeout", "5"});
    EXPECT_EQ(r.status, 1) << c.kind << ": " << r.err;
    const bool stopped = r.err.find("50 failures in a row from 127.0.0.1") != std::string::npos;
    EXPECT_EQ(stopped, c.stops) << c.kind << ": " << r.err.substr(r.err.size() > 600 ? r.err.size() - 600 : 0);
    if (!c.stops) {
      EXPECT_NE(r.err.find("61 threads: 1 written, 0 skipped, 60 failed"), std::string::npos) << c.kind;
    }
  }
}

// A host that answers every request with 429: its rate falls to a floor
// instead of halving for ever, the 429s left after the retries count as
// failures, and the run ends with status 1 and says why.
TEST(StopRuleTest, AHostThatAlwaysAnswersTooManyRequestsEndsTheRun) {
  Host host;
  std::vector<std::string> urls;
  for (int id = 1; id <= 80; ++id) {
    host.kind(id, "429");
    urls.push_back(host.url(id));
  }
  ToolRun r = runBatch(listOf(urls), {"-jobs", "4", "-rate", "40", "-retries", "0"}, 120);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("50 failures in a row from 127.0.0.1, the last: status code error:429"), std::string::npos)
      << r.err;
  EXPECT_LT(host.requests(), 60);
  EXPECT_NE(r.err.find("80 threads: 0 written, 0 skipped, "), std::string::npos) << r.err;
}

// Values that would switch a limit off are usage errors.
TEST(LimitFlagsTest, OutOfRangeLimitsAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"-urls", "list.txt", "-rate", "1e-10"}, "invalid value \"1e-10\" for flag -rate: out of range"},
      {{"-urls", "list.txt", "-timeout", "2147484"}, "invalid value \"2147484\" for flag -timeout: out of range"},
      {{"-url", "http://127.0.0.1:1/", "-timeout", "99999999999"},
       "invalid value \"99999999999\" for flag -timeout: out of range"},
  };
  for (const auto& c : cases) {
    TempDir cwd;
    writeFile(cwd / "list.txt", "http://127.0.0.1:1/thread-1-1-1.html\n");
    RunOptions options;
    options.cwd = cwd.path();
    ToolRun r = runProgram(kBinary, c.args, options);
    EXPECT_EQ(r.status, 2) << c.text << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with(c.text)) << r.err.substr(0, 200);
  }
}

}  // namespace
