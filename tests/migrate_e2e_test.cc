// The README's first command, `forum2md -forum URL -dir site/content/posts`,
// on a small forum on 127.0.0.1 served from tests/fixtures/migrate (a
// Chinese-titled thread of two pages, a theme without an author column with
// a picture, an attachment and script links, an untagged thread), and what
// the runs say when something is not done or cannot be: a cookie file of
// another format, skipped threads, warnings, an interrupted run, addresses
// that can never be fetched, posts renamed by -force.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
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
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBinary = FORUM2MD_BINARY;
const std::string kSourceDir = FORUM2MD_SOURCE_DIR;
const std::string kFixtures = kSourceDir + "/tests/fixtures/migrate/";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\rIHDR", 8) + "rack picture";

// The fixture forum: its pages by address, a picture and an attachment,
// every request counted by its target. A thread page can be held back.
class Forum {
 public:
  Forum() : server_([this](httplib::Server& s) { routes(s); }) {}

  std::string url(const std::string& target) const { return server_.url(target); }
  int requests(const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[target];
  }
  // Thread pages answer only after this many milliseconds.
  void threadDelay(int ms) { threadDelayMs_ = ms; }
  // The picture answers 404 from now on.
  void losePicture() { pictureLost_ = true; }

 private:
  void routes(httplib::Server& s) {
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[req.target];
    }
    if (req.path == "/forum.php" && req.get_param_value("mod") == "attachment") {
      res.set_header("Content-Disposition", "attachment; filename=\"configs.zip\"");
      return res.set_content("PK\x03\x04 configs", "application/zip");
    }
    if (req.path == "/forum.php") return fixture(res, "index.html");
    if (req.path == "/forum-2-1.html") return fixture(res, "board-2-1.html");
    if (req.path == "/data/attachment/forum/202311/rack.png") {
      if (pictureLost_) return void(res.status = 404);
      return res.set_content(kPng, "image/png");
    }
    static const std::set<std::string> kPages = {"11-1", "11-2", "12-1", "13-1"};
    if (req.path.starts_with("/thread-") && req.path.ends_with("-1.html")) {
      const std::string page = req.path.substr(8, req.path.size() - 8 - 7);
      if (kPages.count(page)) {
        if (threadDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(threadDelayMs_));
        return fixture(res, "thread-" + page + ".html");
      }
    }
    res.status = 404;
  }

  void fixture(httplib::Response& res, const std::string& name) {
    res.set_content(readFile(kFixtures + name), "text/html; charset=utf-8");
  }

  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::atomic<int> threadDelayMs_{0};
  std::atomic<bool> pictureLost_{false};
  LoopbackServer server_;  // last: stops before the state it reads goes
};

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return runProgram(kBinary, args, options);
}

bool hasLine(const std::string& err, const std::string& message) {
  for (const std::string& m : logMessages(err))
    if (m == message) return true;
  return false;
}

mode_t modeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The bundles the README's command gives for the fixture forum.
const std::vector<std::string> kBundles = {"home-server-build-log-jia-yong-fu-wu-qi-zhuang-ji-ji-lu",
                                           "plain-notes", "shang-hai-bi-an-nan-you-wei-quan"};

// The README's first command as it stands there, on the fixture forum.
TEST(MigrateTest, TheReadmesFirstCommand) {
  const std::string readme = readFile(kSourceDir + "/README.md");
  const std::string command = "forum2md -forum https://forum.example.com/forum.php -dir site/content/posts\n";
  const size_t first = readme.find("    forum2md ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(readme.substr(first + 4, command.size()), command) << "the README's first forum2md command";

  Forum forum;
  TempDir dir;
  ToolRun r = runTool({"-forum", forum.url("/forum.php"), "-dir", "site/content/posts"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string posts = dir / "site/content/posts";
  std::vector<std::string> shown;
  for (const std::string& name : entries(posts))
    if (!name.starts_with(".")) shown.push_back(name);
  EXPECT_EQ(shown, kBundles);

  // The tree the README shows is there.
  const std::string tree = "    site/content/posts/\n";
  const size_t listed = readme.find(tree);
  ASSERT_NE(listed, std::string::npos);
  for (size_t line = listed + tree.size(); readme.compare(line, 6, "      ") == 0;) {
    const size_t end = readme.find('\n', line);
    const std::string file = readme.substr(line + 6, end - line - 6);
    EXPECT_TRUE(fs::is_regular_file(posts + "/" + file)) << file;
    line = end + 1;
  }

  const std::map<std::string, std::string> authors = {{kBundles[0], "quiet_fans"}, {kBundles[1], "mei"},
                                                      {kBundles[2], "老张"}};
  for (const std::string& bundle : kBundles) {
    const std::string path = posts + "/" + bundle + "/index.md";
    const std::string text = readFile(path);
    PostFile post = readPost(text);
    ASSERT_EQ(post.shape, "") << bundle << ":\n" << text;
    EXPECT_EQ(post.fields["author"], authors.at(bundle)) << bundle;
    EXPECT_EQ(text.find("TODO"), std::string::npos) << bundle << ":\n" << text;
    EXPECT_EQ(text.find("description"), std::string::npos) << bundle;
    EXPECT_EQ(text.find("javascript:"), std::string::npos) << bundle << ":\n" << text;
    EXPECT_EQ(post.fields["forumUrl"].find(forum.url("/thread-")), 0u) << bundle;
    EXPECT_EQ(modeOf(path), 0644u) << bundle;
  }

  // The Chinese-titled thread: both pages' replies, its label and tags.
  const std::string chinese = readFile(posts + "/" + kBundles[2] + "/index.md");
  EXPECT_NE(chinese.find("tags: [\"讨论\", \"维权\", \"上海\"]\ncategories: [\"维权互助\"]\n"), std::string::npos)
      << chinese;
  EXPECT_NE(chinese.find("\nreplies: 2\n"), std::string::npos) << chinese;
  EXPECT_NE(chinese.find("#### **小李** · 2024-03-01 11:20 · 沙发 {#pid1102}\n\n已经提交了，谢谢楼主。\n"), std::string::npos) << chinese;
  EXPECT_NE(chinese.find("#### **小王** · 2024-03-02 09:00 · 7# {#pid1107}\n\n第二页的回复：进展顺利。\n"), std::string::npos) << chinese;
  // A script link is its text.
  EXPECT_NE(chinese.find("请把材料发到群里，点这里看联系方式。"), std::string::npos) << chinese;

  // The theme without an author column: its picture and attachment in the
  // bundle, the download button and the edit note gone.
  const std::string theme = readFile(posts + "/" + kBundles[0] + "/index.md");
  EXPECT_EQ(theme.find("下载附件"), std::string::npos) << theme;
  EXPECT_EQ(theme.find("保存到相册"), std::string::npos) << theme;
  EXPECT_EQ(theme.find("编辑"), std::string::npos) << theme;
  EXPECT_NE(theme.find("**nas\\_newbie** · 2023-11-19 09:03 {#pid"), std::string::npos) << theme;
  EXPECT_NE(theme.find("/configs.zip)"), std::string::npos) << theme;
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(posts + "/" + kBundles[0]))
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u) << theme;
  EXPECT_EQ(files[1], "configs.zip");
  EXPECT_TRUE(files[0].ends_with(".png")) << files[0];
  EXPECT_EQ(files[2], "index.md");

  // The untagged thread: no tags, no board, no label; nothing in their place.
  const std::string plain = readFile(posts + "/plain-notes/index.md");
  EXPECT_EQ(plain.find("tags:"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("categories:"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\nreplies: 0\n"), std::string::npos) << plain;

  EXPECT_TRUE(hasLine(r.err, "3 threads: 3 written, 0 skipped, 0 failed (log: site/content/posts/.forum2md-log.jsonl)"))
      << r.err;
}

// What the README shows of the command's posts is what it writes: each line
// of the post shown there, the forum's address made the fixture forum's.
TEST(MigrateTest, TheReadmeShowsWhatTheCommandWrites) {
  const std::string readme = readFile(kSourceDir + "/README.md");
  const std::string start = "`shang-hai-bi-an-nan-you-wei-quan/index.md` holds:\n\n";
  const size_t at = readme.find(start);
  ASSERT_NE(at, std::string::npos) << "the README shows no post";
  std::string shown;
  for (size_t line = at + start.size(); line < readme.size();) {
    const size_t end = readme.find('\n', line);
    const std::string text = readme.substr(line, end - line);
    if (!text.empty() && !text.starts_with("    ")) break;
    shown += text.empty() ? "\n" : text.substr(4) + "\n";
    line = end + 1;
  }
  while (shown.ends_with("\n\n")) shown.pop_back();

  Forum forum;
  TempDir dir;
  ToolRun r = runTool({"-forum", forum.url("/forum.php"), "-dir", "posts", "-rate", "0"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string written = readFile(dir / "posts/shang-hai-bi-an-nan-you-wei-quan/index.md");
  const std::string local = forum.url("/");
  for (size_t i; (i = written.find(local)) != std::string::npos;)
    written.replace(i, local.size(), "https://forum.example.com/");
  EXPECT_EQ("\n" + shown, written);
}

// A cookie file of another format stops every kind of run before anything
// is fetched, naming the file and the format.
TEST(MigrateTest, CookieFileWithoutACookieIsAUsageError) {
  Forum forum;
  TempDir dir;
  writeFile(dir / "cookies.json", "[{\"domain\": \".forum.example.com\", \"name\": \"auth\", \"value\": \"x\"}]\n");
  writeFile(dir / "list.txt", forum.url("/thread-13-1-1.html") + "\n");
  const std::vector<std::vector<std::string>> runs = {
      {"-url", forum.url("/thread-13-1-1.html"), "-out", "post.md"},
      {"-urls", "list.txt", "-dir", "posts"},
      {"-discover", forum.url("/forum.php")},
      {"-forum", forum.url("/forum.php"), "-dir", "posts"},
  };
  for (std::vector<std::string> args : runs) {
    args.insert(args.end(), {"-cookies", "cookies.json"});
    ToolRun r = runTool(args, dir.path());
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err.rfind("flag -cookies: cookies.json holds no cookie: it must be a Netscape cookies.txt: one "
                          "cookie a line, its domain, TRUE or FALSE",
                          0),
              0u)
        << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("\nUsage of "), std::string::npos) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"cookies.json", "list.txt"}));
  EXPECT_EQ(forum.requests("/forum.php") + forum.requests("/thread-13-1-1.html"), 0);

  // A file of cookies is taken; a missing one is the log line it always was.
  writeFile(dir / "cookies.txt", "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tauth\tx\n");
  ToolRun good = runTool({"-url", forum.url("/thread-13-1-1.html"), "-out", "post.md", "-cookies", "cookies.txt"},
                         dir.path());
  EXPECT_EQ(good.status, 0) << good.err;
  ToolRun missing =
      runTool({"-url", forum.url("/thread-13-1-1.html"), "-out", "post.md", "-cookies", "gone.txt"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(logMessage(missing.err), "cannot read the cookie file gone.txt: No such file or directory");
}

// The summary says what the run did not do.
TEST(MigrateTest, SummariesSayWhatWasNotDone) {
  Forum forum;
  TempDir dir;
  const std::string kSkipped = " (written before; -force converts them again)";
  const std::string log = " (log: posts/.forum2md-log.jsonl)";
  const std::vector<std::string> args = {"-forum", forum.url("/forum.php"), "-dir", "posts", "-rate", "0"};
  forum.losePicture();
  ToolRun first = runTool(args, dir.path());
  EXPECT_EQ(first.status, 0) << first.err;
  ToolRun again = runTool(args, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  ToolRun forced = runTool({"-forum", forum.url("/forum.php"), "-dir", "posts", "-rate", "0", "-force"}, dir.path());
  const struct {
    const char* name;
    const ToolRun& run;
    std::string summary;
  } cases[] = {
      {"a picture not had", first, "3 threads: 3 written, 0 skipped, 0 failed, 1 warnings (see the log)" + log},
      {"all written before", again, "3 threads: 0 written, 3 skipped" + kSkipped + ", 0 failed" + log},
      {"forced", forced, "3 threads: 3 written, 0 skipped, 0 failed, 1 warnings (see the log)" + log},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(hasLine(c.run.err, c.summary)) << c.name << ":\n" << c.run.err;
    EXPECT_EQ(c.run.err.find("interrupted"), std::string::npos) << c.name;
  }

  // Stopped by SIGINT while the pages are slow: the summary, then what to do.
  forum.threadDelay(1500);
  TempDir other;
  RunOptions options;
  options.cwd = other.path();
  pid_t pid = startProgram(kBinary, {"-forum", forum.url("/forum.php"), "-dir", "posts", "-rate", "0", "-jobs", "1"},
                           options, "/dev/null", other / "err.txt");
  const int asked = forum.requests("/thread-11-1-1.html");
  for (int i = 0; i < 500 && forum.requests("/thread-11-1-1.html") == asked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  EXPECT_EQ(waitProgram(pid, 30), 130);
  const std::vector<std::string> lines = logMessages(readFile(other / "err.txt"));
  ASSERT_GE(lines.size(), 2u) << readFile(other / "err.txt");
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("3 threads: ")) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "interrupted: run the same command again to go on");
}

// An address that can never be fetched fails at once, however many retries
// are allowed; a single run's failure names the address.
TEST(MigrateTest, BadAddressesAreNotTriedAgain) {
  Forum forum;
  TempDir dir;
  writeFile(dir / "list.txt", "not a url\nftp://127.0.0.1/thread-1-1-1.html\n" + forum.url("/thread-13-1-1.html") + "\n");
  const Clock::time_point start = Clock::now();
  ToolRun batch = runTool({"-urls", "list.txt", "-dir", "posts", "-rate", "0", "-retries", "3"}, dir.path());
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.5) << "tried again after 1 s, 2 s, ...";
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_TRUE(hasLine(batch.err, "3 threads: 1 written, 0 skipped, 2 failed (log: posts/.forum2md-log.jsonl)"))
      << batch.err;
  const std::string logText = readFile(dir / "posts/.forum2md-log.jsonl");
  EXPECT_EQ(logText.find("\"attempts\":2"), std::string::npos) << logText;
  EXPECT_EQ(logText.find("\"attempts\":4"), std::string::npos) << logText;

  for (const std::string url : {"not a url", "ftp://127.0.0.1/thread-1-1-1.html"}) {
    ToolRun single = runTool({"-url", url, "-out", "post.md"}, dir.path());
    EXPECT_EQ(single.status, 1) << url;
    EXPECT_EQ(logMessage(single.err).rfind("fetch markdown error, err= GET " + url + ": ", 0), 0u) << single.err;
  }
}

// -force under another -name gives every post its new name and removes the
// thread's old post, never another thread's.
TEST(MigrateTest, ForceWithAnotherNameRenames) {
  Forum forum;
  TempDir dir;
  const std::string posts = dir / "posts";
  const std::vector<std::string> base = {"-forum", forum.url("/forum.php"), "-dir", "posts", "-rate", "0"};
  auto with = [&base](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ToolRun byId = runTool(with({"-name", "id"}), dir.path());
  ASSERT_EQ(byId.status, 0) << byId.err;
  // A folder of the user's beside them, named as a thread's would be.
  fs::create_directories(posts + "/thread-99");
  writeFile(posts + "/thread-99/index.md", "mine");
  std::vector<std::string> before;
  for (const std::string& name : entries(posts))
    if (!name.starts_with(".")) before.push_back(name);
  EXPECT_EQ(before, (std::vector<std::string>{"thread-11", "thread-12", "thread-13", "thread-99"}));

  ToolRun kept = runTool(base, dir.path());  // no -force: skipped, names kept
  EXPECT_NE(kept.err.find("0 written, 3 skipped"), std::string::npos) << kept.err;
  ToolRun renamed = runTool(with({"-force"}), dir.path());
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  std::vector<std::string> after;
  for (const std::string& name : entries(posts))
    if (!name.starts_with(".")) after.push_back(name);
  std::vector<std::string> want = kBundles;
  want.push_back("thread-99");
  EXPECT_EQ(after, want);
  EXPECT_EQ(readFile(posts + "/thread-99/index.md"), "mine");
  ToolRun again = runTool(base, dir.path());
  EXPECT_NE(again.err.find("0 written, 3 skipped"), std::string::npos) << again.err;

  // Flat posts alike.
  TempDir flat;
  const std::vector<std::string> flatBase = {"-forum", forum.url("/forum.php"), "-dir", "posts", "-rate", "0",
                                             "-bundle=false", "-attachments=false"};
  auto flatWith = [&flatBase](std::vector<std::string> more) {
    std::vector<std::string> args = flatBase;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(runTool(flatWith({"-name", "id"}), flat.path()).status, 0);
  writeFile(flat / "posts/thread-99.md", "mine");
  ToolRun flatRenamed = runTool(flatWith({"-force"}), flat.path());
  ASSERT_EQ(flatRenamed.status, 0) << flatRenamed.err;
  std::vector<std::string> flatAfter;
  for (const std::string& name : entries(flat / "posts"))
    if (!name.starts_with(".")) flatAfter.push_back(name);
  std::vector<std::string> flatWant;
  for (const std::string& bundle : kBundles) flatWant.push_back(bundle + ".md");
  flatWant.push_back("thread-99.md");
  EXPECT_EQ(flatAfter, flatWant);
}

}  // namespace
