// Hostile pages through the whole forum2md run: served from 127.0.0.1, each
// must end with a post file or one clear fatal log line, never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string kBinary = FORUM2MD_BINARY;

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A thread page whose first post body is `body`.
std::string threadPage(const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
         "<span id=\"thread_subject\">hostile</span><div id=\"postlist\"><div><table><tr>"
         "<td class=\"pls\"><div class=\"pls\"><div class=\"pi\"><div class=\"authi\"><a>x</a>"
         "</div></div></div></td><td class=\"plc\"><div class=\"pcb\"><div class=\"t_fsz\">"
         "<table><tr><td class=\"t_f\">" +
         body + "</td></tr></table></div></div></td></tr></table></div></div></body></html>";
}

std::string frontMatter(const std::string& title, const std::string& author) {
  return "\n---\ntitle: \"" + title + "\"\nlinkTitle: \"" + title + "\"\nauthor: \"" + author +
         "\"\ncoverImg: \"\"\ndate: 2021-07-06 16:49:08\ntags: [\"TODO\"]\n"
         "categories: [\"TODO\"]\ndescription: >\n  TODO\n---\n\n";
}

struct ToolRun {
  int status = -1;
  std::string err;
  std::string file;  // the post file, "" when none was written
  bool wrote = false;
};

// Serves fixed pages at /p/<name> on 127.0.0.1 for the whole test suite.
class PageServer {
 public:
  explicit PageServer(std::map<std::string, std::pair<std::string, std::string>> pages)
      : pages_(std::move(pages)) {
    server_.Get(R"(/p/([\w-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = pages_.find(req.matches[1]);
      if (it == pages_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second.first, it->second.second.c_str());
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PageServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/p/" + name;
  }

 private:
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Runs forum2md -url `url` -out <scratch>/post.md with proxies unset, and
// collects its status, standard error and file. Killed after `seconds`.
ToolRun runTool(const std::string& url, int seconds = 300) {
  char tmpl[] = "/tmp/forum2md-hostile-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  const std::string dir = tmpl;
  const std::string out = dir + "/post.md";
  const std::string errPath = dir + "/stderr";

  pid_t pid = ::fork();
  if (pid == 0) {
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0) ::_exit(120);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      ::unsetenv(v);
    ::execl(kBinary.c_str(), kBinary.c_str(), "-url", url.c_str(), "-out", out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(pid, &wstatus, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "forum2md did not finish within " << seconds << " s: " << url;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ToolRun run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.err = slurp(errPath);
  run.wrote = ::access(out.c_str(), F_OK) == 0;
  run.file = slurp(out);
  std::system(("rm -rf '" + dir + "'").c_str());
  return run;
}

const std::string kFffd = "\xef\xbf\xbd";
const std::string kBigValue(10 * 1024 * 1024, 'a');

// Depth of the nested pages. The HTML parser's own tree builder takes time
// quadratic in the depth for blocks and list items, so those run at 10 000
// levels; inline elements run at 100 000.
constexpr size_t kDeep = 100000;
constexpr size_t kBlockDeep = 10000;

class HostileEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string html = "text/html";
    server_ = new PageServer({
        {"deep-b", {threadPage(repeat("<b>", kDeep) + "deep" + repeat("</b>", kDeep)), html}},
        {"deep-span", {threadPage(repeat("<span>", kDeep) + "deep" + repeat("</span>", kDeep)), html}},
        {"deep-div", {threadPage(repeat("<div>", kBlockDeep) + "deep" + repeat("</div>", kBlockDeep)), html}},
        {"deep-blockquote",
         {threadPage(repeat("<blockquote>", kBlockDeep) + "deep" + repeat("</blockquote>", kBlockDeep)), html}},
        {"deep-li", {threadPage(repeat("<ul><li>", kBlockDeep) + "deep" + repeat("</li></ul>", kBlockDeep)), html}},
        {"invalid-utf8", {threadPage("<p>a\xff\xfe" "b\xc3(</p>"), html}},
        {"nul", {threadPage("<p>a\0b</p>"s), html}},
        {"big-class", {threadPage("<p class=\"" + kBigValue + "\">plain</p>"), html}},
        {"big-href", {threadPage("<p><a href=\"" + kBigValue + "\">x</a></p>"), html}},
        {"unclosed-comment", {threadPage("<p>before</p><!-- never closed <p>after</p>"), html}},
        {"plain-text", {"just text, *no* markup\n# at all\n", "text/plain"}},
        {"binary", {repeat("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xd8"s, 5000), "image/png"}},
    });
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static PageServer* server_;
};

PageServer* HostileEndToEndTest::server_ = nullptr;

TEST_F(HostileEndToEndTest, PagesThatConvert) {
  const std::string front = frontMatter("hostile", "x");
  const struct {
    const char* page;
    std::string markdown;  // the post file after its front matter
  } cases[] = {
      {"deep-b", "**deep**\n"},
      {"deep-span", "deep\n"},
      {"deep-div", "deep\n"},
      {"deep-blockquote", repeat("> ", kBlockDeep) + "deep\n"},
      {"deep-li", "- deep\n"},
      {"invalid-utf8", "a" + kFffd + kFffd + "b" + kFffd + "(\n"},
      {"nul", "ab\n"},
      {"big-class", "plain\n"},
      {"unclosed-comment", "before\n"},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(server_->url(c.page));
    EXPECT_EQ(r.status, 0) << c.page << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.page;
    EXPECT_TRUE(r.file == front + c.markdown)
        << c.page << ": file of " << r.file.size() << " bytes starting "
        << r.file.substr(front.size() < r.file.size() ? front.size() : 0, 60);
  }
}

// A 10 MB link address makes a Markdown line longer than the line reader
// takes: one fatal log line, status 1, no file.
TEST_F(HostileEndToEndTest, HugeLinkIsAClearError) {
  ToolRun r = runTool(server_->url("big-href"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too long"), std::string::npos) << r.err.substr(0, 200);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one log line";
  EXPECT_FALSE(r.wrote);
}

// Pages that are not thread pages at all: nothing to convert, an empty
// title, and a file holding the front matter alone.
TEST_F(HostileEndToEndTest, PagesThatAreNotHtml) {
  for (const char* page : {"plain-text", "binary"}) {
    ToolRun r = runTool(server_->url(page));
    EXPECT_EQ(r.status, 0) << page << ": " << r.err;
    EXPECT_EQ(r.file, frontMatter("", "")) << page;
  }
}

}  // namespace
