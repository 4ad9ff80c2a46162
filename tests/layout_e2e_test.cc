// Runs the built forum2md against the fixture pages of the forum's page
// layouts (older, without author column, classic in GBK, mobile), served on
// 127.0.0.1, with and without the layout flags, and checks the usage errors
// of those flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const std::string kBinary = FORUM2MD_BINARY;
const std::string kSource = FORUM2MD_SOURCE_DIR;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/forum2md-layout-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs forum2md with `args` in `cwd`, standard output and error captured.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
  TempDir streams;
  std::vector<std::string> store = {kBinary};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (streams / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (streams / "err").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  ToolRun run;
  int rc = posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << kBinary;
    return run;
  }
  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &wstatus, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "forum2md did not finish within 60 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = slurp(streams / "out");
  run.err = slurp(streams / "err");
  return run;
}

// Serves named pages from memory on 127.0.0.1.
class PageServer {
 public:
  PageServer() {
    server_.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = pages_.find(req.matches[1]);
      if (it == pages_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second.first, it->second.second);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PageServer() {
    server_.stop();
    thread_.join();
  }
  // Pages are added before the first request.
  void add(const std::string& name, std::string body, std::string contentType = "text/html") {
    pages_[name] = {std::move(body), std::move(contentType)};
  }
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

 private:
  httplib::Server server_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  int port_ = 0;
  std::thread thread_;
};

const char* const kFixtures[] = {"older", "no-author-column", "classic-gbk", "mobile"};

// A page of a theme of its own that no built-in layout knows.
const std::string kCustomTheme =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>x</title></head><body>"
    "<header class=site><h1>Site name</h1></header>"
    "<main><h1 class=topic-title>Own theme title</h1>"
    "<article class=post id=p-1><div class=post-meta><a class=user href='u/4'>owner</a></div>"
    "<div class=post-text><p>Own theme body.</p><img src='https://img.forum.example.com/a.png' zoomfile='https://img.forum.example.com/a.png'></div>"
    "</article><article class=post id=p-2><div class=post-meta><a class=user href='u/5'>replier</a></div>"
    "<div class=post-text><p>A reply.</p></div></article></main></body></html>";

class LayoutEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PageServer();
    for (const char* name : kFixtures)
      server_->add(name, slurp(kSource + "/tests/fixtures/layouts/" + name + ".html"));
    server_->add("custom", kCustomTheme);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static PageServer* server_;
  TempDir cwd_;
};

PageServer* LayoutEndToEndTest::server_ = nullptr;

TEST_F(LayoutEndToEndTest, FixturePagesWithAndWithoutTheFlags) {
  for (const char* name : kFixtures) {
    const std::string golden = kSource + "/tests/golden/layouts/" + name;
    const struct {
      std::vector<std::string> flags;
      std::string expected;
    } runs[] = {
        {{}, golden + ".md"},
        {{"-layout", "default"}, golden + ".md"},
        {{"-layout", "auto", "-clean"}, golden + ".auto-clean.md"},
        {{"-layout=auto", "-clean=true"}, golden + ".auto-clean.md"},
    };
    for (const auto& r : runs) {
      std::vector<std::string> args = r.flags;
      args.insert(args.end(), {"-url", server_->url(name), "-out", "post.md"});
      ToolRun run = runTool(args, cwd_.path());
      EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
      EXPECT_EQ(run.out + run.err, "") << name;
      EXPECT_EQ(slurp(cwd_ / "post.md"), slurp(r.expected)) << name << " against " << r.expected;
    }
  }
}

TEST_F(LayoutEndToEndTest, UserSelectors) {
  ToolRun run = runTool({"-title-selector", "main h1", "-author-selector", ".post .user", "-body-selector",
                         "article.post .post-text", "-url", server_->url("custom"), "-out", "post.md"},
                        cwd_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string post = slurp(cwd_ / "post.md");
  EXPECT_NE(post.find("title: \"Own theme title\"\n"), std::string::npos) << post;
  EXPECT_NE(post.find("author: \"owner\"\n"), std::string::npos) << post;
  EXPECT_NE(post.find("coverImg: \"https://img.blog.example.com/a.png\"\n"), std::string::npos) << post;
  EXPECT_TRUE(post.ends_with("---\n\nOwn theme body.\n\n![](https://img.forum.example.com/a.png)\n")) << post;

  // A selector that finds nothing leaves its field empty, with no fallback
  // to the built-in lookup.
  run = runTool({"-layout", "auto", "-title-selector", "h1.none", "-url", server_->url("older"), "-out", "post.md"},
                cwd_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(slurp(cwd_ / "post.md").find("title: \"\"\nlinkTitle: \"\"\nauthor: \"manual_focus\"\n"),
            std::string::npos);
}

TEST_F(LayoutEndToEndTest, BatchRunsJudgeThePageAfterTheFallbacks) {
  const std::string list = cwd_ / "urls.txt";
  std::ofstream(list) << server_->url("mobile") << "\n" << server_->url("classic-gbk") << "\n";

  // The current layout finds no post body on these pages.
  ToolRun plain = runTool({"-urls", list, "-dir", "plain", "-rate", "0"}, cwd_.path());
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_NE(plain.err.find("no thread on the page"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("2 threads: 0 written, 0 skipped, 2 failed"), std::string::npos) << plain.err;

  ToolRun layout = runTool({"-urls", list, "-dir", "auto", "-rate", "0", "-layout", "auto", "-clean"}, cwd_.path());
  EXPECT_EQ(layout.status, 0) << layout.err;
  EXPECT_NE(layout.err.find("2 threads: 2 written, 0 skipped, 0 failed"), std::string::npos) << layout.err;
  EXPECT_EQ(slurp(cwd_ / "auto/sunset-at-the-harbour.md"),
            slurp(kSource + "/tests/golden/layouts/mobile.auto-clean.md"));
  EXPECT_EQ(slurp(cwd_ / "auto/building-a-workbench.md"),
            slurp(kSource + "/tests/golden/layouts/classic-gbk.auto-clean.md"));
}

TEST_F(LayoutEndToEndTest, BadValuesAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string message;  // the first line of standard error
  } cases[] = {
      {{"-layout", "mobile"}, "invalid value \"mobile\" for flag -layout: not default or auto"},
      {{"-layout", ""}, "invalid value \"\" for flag -layout: not default or auto"},
      {{"-title-selector", "h1:first-child"}, "invalid value \"h1:first-child\" for flag -title-selector: "},
      {{"-author-selector", "td >"}, "invalid value \"td >\" for flag -author-selector: "},
      {{"-body-selector", ""}, "invalid value \"\" for flag -body-selector: empty selector"},
      {{"-body-selector", "div[id|=post]"}, "invalid value \"div[id|=post]\" for flag -body-selector: "},
      {{"-clean=maybe"}, "invalid value \"maybe\" for flag -clean: not a boolean"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-url", server_->url("older"), "-out", "post.md"});
    ToolRun run = runTool(args, cwd_.path());
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    EXPECT_NE(run.err.find("\nUsage of "), std::string::npos) << c.message;
    EXPECT_FALSE(std::ifstream(cwd_ / "post.md").good()) << c.message << ": nothing fetched or written";
  }
}

}  // namespace
