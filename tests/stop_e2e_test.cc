// A batch run of the built forum2md stopped by SIGINT while its workers
// are still waiting for pages past the 10 s grace period: the pages arrive
// one after another around the end of the grace, so that workers convert
// them while the run ends. The run must end with the interrupted status and
// without any sanitizer report (the test build has AddressSanitizer, here
// also watching stack frames after they return, and
// UndefinedBehaviorSanitizer). And a run stopped while a post's pictures
// download: the post is left to the next run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;
using Clock = std::chrono::steady_clock;

const std::string kBinary = FORUM2MD_BINARY;

// A thread page in the forum's layout, `more` at the end of its post.
std::string threadPage(int id, const std::string& more = "") {
  const std::string body = "<p>Post of thread " + std::to_string(id) + "</p><ul><li>one</li><li>two</li></ul>" + more;
  return "<html><head><meta charset=\"utf-8\"></head><body><h1><span id=\"thread_subject\">Thread " +
         std::to_string(id) +
         "</span></h1><div id=\"postlist\"><div><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\">"
         "<div class=\"authi\"><a>author</a></div></div></div></td><td class=\"plc\"><div class=\"pcb\">"
         "<div class=\"t_fsz\"><table><tr><td class=\"t_f\">" + body +
         "</td></tr></table></div></div></td></tr>"
         "</table></div></div></body></html>";
}

// A forum whose /thread-<id>-1-1.html pages are held until release(at):
// page `id` is answered at `at` + id times `spread`. Enough handler threads
// for every page to be held at once.
class HeldForum {
 public:
  explicit HeldForum(std::chrono::milliseconds spread)
      : spread_(spread), server_([this](httplib::Server& s) { routes(s); }) {}
  // Lets every page go, so that the server's handlers end.
  ~HeldForum() {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }

  std::string url(int id) const { return server_.url("/thread-" + std::to_string(id) + "-1-1.html"); }
  int held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  void release(Clock::time_point at) {
    std::lock_guard<std::mutex> lock(mutex_);
    releaseAt_ = at;
    released_ = true;
    changed_.notify_all();
  }

 private:
  void routes(httplib::Server& s) {
    s.new_task_queue = [] { return new httplib::ThreadPool(80); };
    s.Get(R"(/thread-(\d+)-1-1\.html)", [this](const httplib::Request& req, httplib::Response& res) {
      const int id = std::stoi(req.matches[1]);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++held_;
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_ || closing_; });
        if (!closing_) changed_.wait_until(lock, releaseAt_ + id * spread_, [this] { return closing_; });
      }
      res.set_content(threadPage(id), "text/html; charset=utf-8");
    });
  }

  const std::chrono::milliseconds spread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
  bool closing_ = false;
  Clock::time_point releaseAt_;
  LoopbackServer server_;  // last: stops before the state it reads goes
};

TEST(StopTest, InterruptWithWorkersBusyPastTheGraceEndsCleanly) {
  constexpr int kThreads = 60;
  HeldForum forum(std::chrono::milliseconds(8));
  TempDir cwd;
  std::string list;
  for (int id = 1; id <= kThreads; ++id) list += forum.url(id) + "\n";
  writeFile(cwd / "list.txt", list);

  RunOptions options;
  options.cwd = cwd.path();
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                        "detect_stack_use_after_return=1");
  const pid_t pid = startProgram(kBinary,
                                 {"-urls", "list.txt", "-dir", "out", "-jobs", std::to_string(kThreads),
                                  "-rate", "0", "-retries", "0", "-timeout", "60"},
                                 options, "/dev/null", cwd / "err");
  for (int i = 0; i < 3000 && forum.held() < kThreads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(forum.held(), kThreads) << readFile(cwd / "err");

  // The pages come from 9.8 s to 10.3 s after the signal: the first before
  // the grace ends, the rest while the run stops and after.
  ::kill(pid, SIGINT);
  forum.release(Clock::now() + std::chrono::milliseconds(9800 - 8));
  EXPECT_EQ(waitProgram(pid, 40), 130);

  const std::string err = readFile(cwd / "err");
  EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  EXPECT_NE(err.find(std::to_string(kThreads) + " threads: "), std::string::npos) << err;
}

// A forum of one thread whose post shows four pictures; while slow, the
// first picture takes 1.5 s to come.
class PictureForum {
 public:
  PictureForum() : server_([this](httplib::Server& s) { routes(s); }) {}

  std::string url() const { return server_.url("/thread-1-1-1.html"); }
  std::string pictureUrl(int n) const { return server_.url("/img/" + std::to_string(n) + ".png"); }
  void slow(bool on) { slow_ = on; }
  bool slowOneAsked() const { return slowOneAsked_; }

 private:
  void routes(httplib::Server& s) {
    s.Get("/thread-1-1-1.html", [](const httplib::Request&, httplib::Response& res) {
      std::string pictures;
      for (int n = 1; n <= 4; ++n) pictures += "<img src=\"/img/" + std::to_string(n) + ".png\" />";
      res.set_content(threadPage(1, pictures), "text/html; charset=utf-8");
    });
    s.Get(R"(/img/(\d)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string n = req.matches[1];
      if (n == "1" && slow_) {
        slowOneAsked_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      }
      res.set_content(std::string("\x89PNG\r\n\x1a\n", 8) + "picture " + n, "image/png");
    });
  }

  std::atomic<bool> slow_{true};
  std::atomic<bool> slowOneAsked_{false};
  LoopbackServer server_;  // last: stops before the state it reads goes
};

// SIGTERM while the first picture downloads: the others are not had, and
// the post is neither written with their remote links nor recorded as
// done; the next run writes it with every picture.
TEST(StopTest, APostWhosePicturesTheStopCutIsLeftToTheNextRun) {
  PictureForum forum;
  TempDir cwd;
  writeFile(cwd / "list.txt", forum.url() + "\n");
  const std::vector<std::string> args = {"-urls", "list.txt", "-dir", "out", "-images", "pictures", "-rate", "10"};
  RunOptions options;
  options.cwd = cwd.path();
  const pid_t pid = startProgram(kBinary, args, options, "/dev/null", cwd / "err");
  for (int i = 0; i < 3000 && !forum.slowOneAsked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(forum.slowOneAsked()) << readFile(cwd / "err");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(waitProgram(pid, 40), 143) << readFile(cwd / "err");
  EXPECT_NE(readFile(cwd / "err").find("1 threads: 0 written"), std::string::npos) << readFile(cwd / "err");
  EXPECT_EQ(readFile(cwd / "out/thread-1.md"), "");

  forum.slow(false);
  ToolRun again = runProgram(kBinary, args, options);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("1 threads: 1 written"), std::string::npos) << again.err;
  const std::string post = readFile(cwd / "out/thread-1.md");
  EXPECT_NE(post.find("Post of thread 1"), std::string::npos) << post;
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(post.find(forum.pictureUrl(n)), std::string::npos) << post;
  EXPECT_NE(post.find("](../pictures/"), std::string::npos) << post;
}

}  // namespace
