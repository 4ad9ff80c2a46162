// Hostile pages through the whole forum2md run: served from 127.0.0.1, each
// must end with a post file or one clear fatal log line, never a crash.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace std::string_literals;
using namespace forum2md::support;

const std::string kBinary = FORUM2MD_BINARY;

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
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

struct HostileRun {
  int status = -1;
  std::string err;
  std::string file;  // the post file, "" when none was written
  bool wrote = false;
};

// Serves fixed pages at /p/<name> on 127.0.0.1 for the whole test suite.
class PageServer {
 public:
  explicit PageServer(std::map<std::string, std::pair<std::string, std::string>> pages)
      : pages_(std::move(pages)), server_([this](httplib::Server& s) {
          s.Get(R"(/p/([\w-]+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = pages_.find(req.matches[1]);
            if (it == pages_.end()) {
              res.status = 404;
              return;
            }
            res.set_content(it->second.first, it->second.second.c_str());
          });
        }) {}
  std::string url(const std::string& name) const { return server_.url("/p/" + name); }

 private:
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  LoopbackServer server_;  // last: stops before the pages go
};

// Runs forum2md -url `url` -out <scratch>/post.md with `flags` and collects
// its status, standard error and file. Killed after `seconds`.
HostileRun runTool(const std::string& url, int seconds = 300, const std::vector<std::string>& flags = {}) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.seconds = seconds;
  std::vector<std::string> args = {"-url", url, "-out", dir / "post.md"};
  args.insert(args.end(), flags.begin(), flags.end());
  ToolRun tool = runProgram(kBinary, args, options);
  HostileRun run;
  run.status = tool.status;
  run.err = tool.err;
  run.wrote = ::access((dir / "post.md").c_str(), F_OK) == 0;
  run.file = readFile(dir / "post.md");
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
    HostileRun r = runTool(server_->url(c.page));
    EXPECT_EQ(r.status, 0) << c.page << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.page;
    PostFile post = readPost(r.file);
    EXPECT_EQ(post.shape, "") << c.page;
    EXPECT_EQ(post.fields["title"], "hostile") << c.page;
    EXPECT_EQ(post.fields["author"], "x") << c.page;
    EXPECT_TRUE(post.body == c.markdown)
        << c.page << ": body of " << post.body.size() << " bytes starting " << post.body.substr(0, 60);
  }
}

// A 10 MB link address makes a Markdown line longer than the line reader
// takes: one fatal log line, status 1, no file.
TEST_F(HostileEndToEndTest, HugeLinkIsAClearError) {
  HostileRun r = runTool(server_->url("big-href"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too long"), std::string::npos) << r.err.substr(0, 200);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one log line";
  EXPECT_FALSE(r.wrote);
}

// Pages that are not thread pages at all: nothing to convert, an empty
// title, and a file holding the front matter alone.
TEST_F(HostileEndToEndTest, PagesThatAreNotHtml) {
  for (const char* page : {"plain-text", "binary"}) {
    HostileRun r = runTool(server_->url(page));
    EXPECT_EQ(r.status, 0) << page << ": " << r.err;
    PostFile post = readPost(r.file);
    EXPECT_EQ(post.shape, "") << page;
    EXPECT_EQ(post.fields.count("title"), 1u) << page;
    EXPECT_EQ(post.fields["title"], "") << page;
    EXPECT_EQ(post.fields["author"], "") << page;
    EXPECT_EQ(post.body, "") << page;
  }
}

// A forum whose thread pages show pictures from the same server: /t/<name>
// is the thread whose body `bodies` makes from the server's address
// ("http://127.0.0.1:<port>"); /img/<n>.png is a small PNG of its own,
// sent after `imageDelayMs`.
class ImageForum {
 public:
  using Body = std::function<std::string(const std::string& origin)>;
  explicit ImageForum(std::map<std::string, Body> bodies, int imageDelayMs = 0)
      : bodies_(std::move(bodies)), delayMs_(imageDelayMs), server_([this](httplib::Server& s) {
          s.Get(R"(/t/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = bodies_.find(req.matches[1]);
            if (it == bodies_.end()) return void(res.status = 404);
            res.set_content(threadPage(it->second(origin())), "text/html; charset=utf-8");
          });
          s.Get(R"(/img/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            res.set_content(std::string("\x89PNG\r\n\x1A\n", 8) + "pixels " + std::string(req.matches[1]),
                            "image/png");
          });
        }) {}
  std::string url(const std::string& path) const { return server_.url(path); }
  std::string origin() const { return server_.url(""); }

 private:
  std::map<std::string, Body> bodies_;
  int delayMs_;
  LoopbackServer server_;  // last: stops before the pages go
};

// `n` images /img/1.png to /img/<n>.png.
std::string images(const std::string& origin, int n) {
  std::string html;
  for (int i = 1; i <= n; ++i) html += "<img src=\"" + origin + "/img/" + std::to_string(i) + ".png\">";
  return html;
}

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Control characters from a page or an address list never reach the
// terminal raw: a window title set by ESC ] 2 ; ... BEL in an image
// address (as character references: the parser replaces raw ones), in a
// single run's warning and in a batch run's failure line.
TEST(HostileLogTest, ControlCharactersAreEscaped) {
  ImageForum forum({{"esc", [](const std::string& origin) {
                       return "<p>x</p><img src=\"" + origin + "/img/1&#x1b;]2;owned&#7;.png\">";
                     }}});
  TempDir scratch;
  HostileRun single = runTool(forum.url("/t/esc"), 60, {"-images", scratch / "img"});
  EXPECT_EQ(single.status, 0) << single.err;

  writeFile(scratch / "list.txt", forum.url("/t/esc\x1b]2;owned\x07") + "\n");
  RunOptions options;
  options.cwd = scratch.path();
  ToolRun batch = runProgram(kBinary, {"-urls", "list.txt", "-dir", "out", "-rate", "0"}, options);
  EXPECT_EQ(batch.status, 1) << batch.err;

  for (const std::string& err : {single.err, batch.err}) {
    EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << err;
    EXPECT_NE(err.find("\\x1B]2;owned\\x07"), std::string::npos) << err;
  }
}

// -max-images N: the first N pictures of a post are downloaded, the others
// keep their remote address, and one warning says how many.
TEST(HostileLogTest, ImagesPastTheMaximumStayRemote) {
  ImageForum forum({{"many", [](const std::string& origin) { return images(origin, 5); }}});
  TempDir scratch;
  HostileRun r = runTool(forum.url("/t/many"), 60, {"-images", scratch / "img", "-max-images", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(logMessage(r.err), "image not kept: 2 images past -max-images 3 (left at their remote addresses)");
  EXPECT_EQ(count(r.file, "](" + forum.origin() + "/img/"), 2u) << r.file;
  EXPECT_EQ(count(r.file, "](../"), 3u) << r.file;
}

// The image downloads of a post share one deadline, five times -timeout:
// ten pictures that take 0.7 s each do not all fit in 5 s; those left keep
// their remote address and one warning says how many.
TEST(HostileLogTest, ImageDownloadsShareOneDeadline) {
  // Each image takes 0.7 s, well inside the 2 s request limit even on a
  // loaded machine; twenty of them outlast the post's 10 s deadline.
  ImageForum forum({{"slow", [](const std::string& origin) { return images(origin, 20); }}}, 700);
  TempDir scratch;
  HostileRun r = runTool(forum.url("/t/slow"), 60, {"-images", scratch / "img", "-timeout", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string message = logMessage(r.err);
  EXPECT_TRUE(message.starts_with("image not kept: ") &&
              message.ends_with(" not downloaded within 10 s (left at their remote addresses)"))
      << message;
  EXPECT_GE(count(r.file, "](" + forum.origin() + "/img/"), 1u) << r.file;
  EXPECT_GE(count(r.file, "](../"), 1u) << r.file;
}

}  // namespace
