// Runs the built forum2md as a subprocess against HTTP servers on 127.0.0.1
// (cpp-httplib for well-formed responses, a raw socket server for broken
// ones) and checks its exit status, standard output, standard error and the
// file it writes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd/forum2md/flags.h"
#include "tests/support/run.h"

namespace {

using namespace forum2md::support;

// The binary's path and the hosts come from macros the build must define, so most expected texts
// below are put together from the same settings and not written out.
const std::string kBinary = FORUM2MD_BINARY;
const std::string kBaseUrl = FORUM2MD_BASE_URL;
const std::string kOldHost = FORUM2MD_OLD_IMAGE_HOST;
const std::string kNewHost = FORUM2MD_NEW_IMAGE_HOST;

// The usage text the flags module writes (its tests hold the text itself).
const std::string kUsage = forum2md::usageText(kBinary);
// Expected on standard output together with exit status 255; the usage text for bad flags goes to
// standard error with status 2 instead.
const std::string kUrlNotFound = "url not found, usage: -url xxx.md -out xxx.md\n";

// Checks the post's title (as title and linkTitle), author and cover image,
// as they stand between the quotes, and its Markdown.
void expectPost(const std::string& file, const std::string& title, const std::string& author,
                const std::string& cover, const std::string& body, const std::string& name = "") {
  // ASSERT_EQ leaves only this helper, so after a malformed file the calling test still runs on.
  // Field values are compared without unescaping them.
  PostFile post = readPost(file);
  ASSERT_EQ(post.shape, "") << name << ": " << file.substr(0, 300);
  EXPECT_EQ(post.fields["title"], title) << name;
  EXPECT_EQ(post.fields["linkTitle"], title) << name;
  EXPECT_EQ(post.fields["author"], author) << name;
  EXPECT_EQ(post.fields["coverImg"], cover) << name;
  EXPECT_EQ(post.body, body) << name;
}

// A thread page in the forum's layout: the title in span#thread_subject,
// each post a div > table with the author column td.pls and the body td.plc.
std::string threadPage(const std::string& title, const std::string& author,
                       const std::string& body, const std::string& head = "<meta charset=\"utf-8\">") {
  std::string page = "<!DOCTYPE html><html><head>" + head + "<title>forum</title></head><body>";
  // An empty title leaves out the whole heading element, which is how the "notitle" page gets a
  // thread without a title.
  if (!title.empty()) page += "<h1 class=\"ts\"><span id=\"thread_subject\">" + title + "</span></h1>";
  // The second post is fixed text, so a test can tell that only the first one was taken by looking
  // for "A reply" in the output.
  page +=
      "<div id=\"postlist\"><div id=\"post_1\"><table class=\"plhin\"><tr>"
      "<td class=\"pls\"><div class=\"pls\"><div class=\"pi\"><div class=\"authi\">"
      "<a href=\"space-uid-1.html\">" + author + "</a></div></div></div></td>"
      "<td class=\"plc\"><div class=\"pcb\"><div class=\"t_fsz\"><table><tr>"
      "<td class=\"t_f\" id=\"postmessage_1\">" + body + "</td></tr></table></div></div></td>"
      "</tr></table></div>"
      "<div id=\"post_2\"><table class=\"plhin\"><tr>"
      "<td class=\"pls\"><div class=\"pls\"><div class=\"pi\"><div class=\"authi\">"
      "<a href=\"space-uid-2.html\">second</a></div></div></div></td>"
      "<td class=\"plc\"><div class=\"pcb\"><div class=\"t_fsz\"><table><tr>"
      "<td class=\"t_f\" id=\"postmessage_2\"><p>A reply</p></td></tr></table></div></div></td>"
      "</tr></table></div></div></body></html>";
  return page;
}

// GBK needs at most two bytes for a character, so twice the UTF-8 length is always room enough.
// iconv counts oLeft down as it writes, and the difference is the length used: a single 中 (3
// bytes) gets a buffer of 22, leaves oLeft at 20 and is cut to 2 bytes.
std::string toGbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2 + 16, '\0');
  // The cast is there because iconv takes a non-const input pointer; it moves the pointer along
  // but does not write to the text.
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t oLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &oLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - oLeft);
  return out;
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits. If
// stat fails, the test records a failure and the result is 0, because st starts zeroed.
mode_t modeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The names in `dir`, sorted, each followed by a newline.
std::string listing(const std::string& dir) {
  // An empty directory gives "", which the failure tests compare with to show that a failed run
  // left no output file.
  std::string out;
  for (const std::string& name : entries(dir)) out += name + "\n";
  return out;
}

// Runs forum2md with `args` in directory `cwd`, with the umask `mask` and
// `env` added to the environment.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd, mode_t mask = 022,
                const std::vector<std::string>& env = {}) {
  RunOptions options;
  options.cwd = cwd;
  options.env = env;
  options.mask = mask;
  return runProgram(kBinary, args, options);
}

// A port on 127.0.0.1 where nobody listens.
int closedPort() {
  // The port in addr stays 0, so the kernel picks a free one at bind and getsockname reads it
  // back. The socket never listens and is closed before the number is returned, so connecting to
  // it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Answers every connection on 127.0.0.1 with the same bytes, whatever was
// asked, and then closes it: for responses no well-behaved server sends.
class RawServer {
 public:
  explicit RawServer(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A constructor has no result to report a failure with, so a server that cannot listen ends
    // the whole test program instead of letting tests run against nothing.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
      std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses fd_ and response_ at once. The socket is already
    // listening by now, so a client that connects before the first accept waits in the queue and
    // is not refused.
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    // The order matters: the flag is set first, then shutdown makes an accept blocked in serve()
    // return an error, which ends its loop. Without that wake-up the join below could wait
    // forever.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The thread must be finished before the members it reads are destroyed; destroying a
    // std::thread that is still joinable would also terminate the program.
    thread_.join();
  }
  // An empty path gives the bare address, the form the proxy test puts into https_proxy.
  std::string url(const std::string& path = "/thread.html") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    // Connections are served one after another on this single thread, so a client that keeps its
    // connection open holds up the next one.
    while (!stopping_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      // The search covers everything received so far, because the blank line that ends the headers
      // may be split between two reads. If the client stops early, the loop ends and the response
      // is sent all the same.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      ::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
      ::shutdown(c, SHUT_WR);
      // Reads until the client closes its side. Closing a socket with unread input can reset the
      // connection, and the client could then lose response bytes it has not read yet.
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
      ::close(c);
    }
  }

  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  // Written by the destructor's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// One cpp-httplib server for the whole suite, serving the pages below.
class ForumServer {
 public:
  // Members are built in the order of their declaration, so mutex_ and pages_ exist before server_
  // can run a handler that uses them.
  ForumServer() : server_([this](httplib::Server& s) { routes(s); }) {}

  // A name used twice replaces the earlier page. The lock is needed because tests add pages while
  // the server is already running and its handlers read the same map.
  void addPage(const std::string& name, std::string body,
               std::string contentType = "text/html; charset=utf-8") {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[name] = Page{std::move(body), std::move(contentType)};
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  void routes(httplib::Server& s) {
    // Names may hold only letters, digits, underscores and hyphens. A page added under another
    // name, such as one with a dot, does not match this route and cannot be fetched.
    s.Get(R"(/p/([\w-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pages_.find(req.matches[1]);
      if (it == pages_.end()) {
        res.status = 404;
        return;
      }
      // set_content copies the body, so the response no longer depends on the map once the lock is
      // released.
      res.set_content(it->second.body, it->second.contentType.c_str());
    });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      // A 204 response may not have a body. The other codes carry a complete thread page, so a run
      // that fails on them fails because of the status and not for want of a post.
      if (res.status != 204) res.set_content(threadPage("Status page", "x", "<p>body</p>"), "text/html");
    });
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // Counts down to 0, so /hop/N takes N redirects and N + 1 requests: /hop/9 is ten requests
      // and must succeed, while /hop/10 is eleven and must fail.
      int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content(threadPage("Arrived", "hopper", "<p>here</p>"), "text/html");
        return;
      }
      res.status = 302;
      res.set_header("Location", "/hop/" + std::to_string(left - 1));
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/loop");
    });
    // Any status, with a Location header when `to` is given.
    s.Get(R"(/moved/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (req.has_param("to")) res.set_header("Location", req.get_param_value("to"));
    });
    // The target is passed on unchecked, which lets a test redirect to file: and ftp: addresses as
    // well as to paths on this server.
    s.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", req.get_param_value("to"));
    });
  }

  struct Page {
    std::string body;
    std::string contentType;
  };
  std::mutex mutex_;
  std::map<std::string, Page> pages_;
  LoopbackServer server_;  // last: stops before the pages go
};

// All tests of the suite share one server, but each gets its own empty directory, because
// GoogleTest builds a new fixture object for every test. Pages added by one test stay for those
// after it, so their names should not clash.
class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ForumServer();
    server_->addPage("simple", threadPage("Hello, World!", "alice", "<p>Hello <strong>world</strong></p>"));
    server_->addPage("notitle", threadPage("", "bob", "<p>no title</p>"));
    server_->addPage("chinese", threadPage("全中文标题", "bob", "<p>正文</p>"));
    // The two long pages differ by one character and mark the limit from both sides: a line of
    // 131071 must be written in full, and one of 131072 must fail with "token too long".
    server_->addPage("long-ok", threadPage("Long", "x", std::string(131071, 'a')));
    server_->addPage("long-bad", threadPage("Long", "x", std::string(131072, 'a')));
    // The empty head leaves out the charset declaration. The same bytes are then served twice,
    // once with GBK named in the response header and once with no charset named anywhere.
    const std::string gbkPage = threadPage("中文标题", "作者", "<p>你好，世界</p>", "");
    server_->addPage("gbk-header", toGbk(gbkPage), "text/html; charset=GBK");
    // Here only the page's meta element names a charset, and it says gb2312 although the bytes are
    // GBK; the header gives a type without a charset.
    server_->addPage("gbk-meta",
                     toGbk(threadPage("中文标题", "作者", "<p>你好，世界</p>",
                                      "<meta http-equiv=\"Content-Type\" "
                                      "content=\"text/html; charset=gb2312\">")),
                     "text/html");
    server_->addPage("gbk-undeclared", toGbk(gbkPage), "text/html");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string url(const std::string& path) { return server_->url(path); }

  static ForumServer* server_;
  TempDir cwd_;
};

ForumServer* EndToEndTest::server_ = nullptr;

// A stray word ends the reading of flags, so the -url after it is not seen and the run ends as if
// no address was given. A version flag wins over an earlier -url, and nothing is fetched.
TEST_F(EndToEndTest, CommandLineOutcomes) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"help", {"-h"}, 0, "", kUsage},
      {"help with two dashes", {"--help"}, 0, "", kUsage},
      {"version", {"-version"}, 0, "forum2md " FORUM2MD_VERSION "\n", ""},
      {"version with two dashes, after a flag", {"-url", "x", "--version"}, 0, "forum2md " FORUM2MD_VERSION "\n", ""},
      {"undefined flag", {"-bogus"}, 2, "", "flag provided but not defined: -bogus\n" + kUsage},
      {"flag without value", {"-url"}, 2, "", "flag needs an argument: -url\n" + kUsage},
      {"bad flag syntax", {"---url", "x"}, 2, "", "bad flag syntax: ---url\n" + kUsage},
      {"no arguments", {}, 255, kUrlNotFound, ""},
      {"empty url", {"-url="}, 255, kUrlNotFound, ""},
      {"url after a stray word", {"stray", "-url", "http://127.0.0.1:1/"}, 255, kUrlNotFound, ""},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args, cwd_.path());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  // The cases share one directory, so this single check covers them all: none may have written a
  // file.
  EXPECT_EQ(listing(cwd_.path()), "");
}

TEST_F(EndToEndTest, FatalOutcomes) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;   // the whole log message; "" when only `contains` is checked
    std::string contains;  // a part of the log message
  } cases[] = {
      {"status error", {"-url", url("/status/404"), "-out", "x.md"},
       "fetch markdown error, err= status code error:404", ""},
      {"line too long", {"-url", url("/p/long-bad"), "-out", "x.md"}, "", "token too long"},
      {"empty title without -out", {"-url", url("/p/notitle")}, "outfile not found", ""},
      {"title without ASCII letters or digits", {"-url", url("/p/chinese")}, "outfile not found", ""},
      {"output directory missing", {"-url", url("/p/simple"), "-out", "missing/x.md"}, "",
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args, cwd_.path());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    const std::string message = logMessage(r.err);
    EXPECT_FALSE(message.starts_with("<not one log line")) << c.name << ": " << message;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.name;
    }
    // Searching for an empty string succeeds at position 0, so this check passes by itself in the
    // rows that give the whole message.
    EXPECT_NE(message.find(c.contains), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(listing(cwd_.path()), "") << c.name;
  }
}

TEST_F(EndToEndTest, SuccessWritesTheFileAndPrintsNothing) {
  ToolRun r = runTool({"-url", url("/p/simple"), "-out", "post.md"}, cwd_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  expectPost(readFile(cwd_ / "post.md"), "Hello, World!", "alice", "", "Hello **world**\n");
}

// "Hello, World!" becomes hello-world.md. The listing must hold that name alone, which also shows
// that ignored.md was not written.
TEST_F(EndToEndTest, OutputNameFromTheTitle) {
  // A -out after a stray word is not read: the name comes from the title.
  ToolRun r = runTool({"-url", url("/p/simple"), "stray", "-out", "ignored.md"}, cwd_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(cwd_.path()), "hello-world.md\n");
  // An empty title is fine with -out: the quotes stay empty.
  ToolRun named = runTool({"-url", url("/p/notitle"), "-out", "named.md"}, cwd_.path());
  EXPECT_EQ(named.status, 0) << named.err;
  expectPost(readFile(cwd_ / "named.md"), "", "bob", "", "no title\n");
}

TEST_F(EndToEndTest, FileModeOnCreationAndReplacement) {
  ToolRun created = runTool({"-url", url("/p/simple"), "-out", "post.md"}, cwd_.path(), 022);
  ASSERT_EQ(created.status, 0) << created.err;
  // Both modes for new files fit a request for 0777 less the umask: 022 leaves 0755 here, and 077
  // leaves 0700 at the end of the test.
  EXPECT_EQ(modeOf(cwd_ / "post.md"), 0755u);
  const std::string fresh = readFile(cwd_ / "post.md");

  // An existing, longer file with other bits is replaced in full and keeps
  // its bits.
  {
    // The old content is longer than the new post, so a write that did not truncate the file would
    // leave a tail of x's and fail the comparison with `fresh`.
    std::ofstream old(cwd_ / "post.md", std::ios::binary | std::ios::trunc);
    old << std::string(10000, 'x');
  }
  // 0640 differs from the 0755 a new file would get, so the later check can tell kept bits from a
  // file made anew.
  ASSERT_EQ(::chmod((cwd_ / "post.md").c_str(), 0640), 0);
  ToolRun replaced = runTool({"-url", url("/p/simple"), "-out", "post.md"}, cwd_.path(), 022);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(readFile(cwd_ / "post.md"), fresh);
  EXPECT_EQ(modeOf(cwd_ / "post.md"), 0640u);

  // Needs a name not used before, because an existing file would keep its bits and the umask would
  // not show.
  ToolRun masked = runTool({"-url", url("/p/simple"), "-out", "masked.md"}, cwd_.path(), 077);
  ASSERT_EQ(masked.status, 0) << masked.err;
  EXPECT_EQ(modeOf(cwd_ / "masked.md"), 0700u);
}

// A 204 is an error although it is a 2xx code. The statuses 300 and 304 are not followed even with
// a Location, and a 302 without one is reported as it stands. After a followed redirect, the last
// response's status counts.
TEST_F(EndToEndTest, StatusCodesAndRedirects) {
  const struct {
    const char* path;
    std::string message;  // "" for success
  } cases[] = {
      {"/status/200", ""},
      {"/status/204", "fetch markdown error, err= status code error:204"},
      {"/status/404", "fetch markdown error, err= status code error:404"},
      {"/status/500", "fetch markdown error, err= status code error:500"},
      {"/hop/9", ""},  // ten requests in all
      {"/redirect?to=/status/404", "fetch markdown error, err= status code error:404"},
      {"/moved/301?to=/hop/0", ""},
      {"/moved/303?to=/hop/0", ""},
      {"/moved/307?to=/hop/0", ""},
      {"/moved/308?to=/hop/0", ""},
      {"/moved/300?to=/hop/0", "fetch markdown error, err= status code error:300"},
      {"/moved/304?to=/hop/0", "fetch markdown error, err= status code error:304"},
      {"/moved/302", "fetch markdown error, err= status code error:302"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, because out.md from a successful case would break the empty
    // listing a later failure expects.
    TempDir dir;
    ToolRun r = runTool({"-url", url(c.path), "-out", "out.md"}, dir.path());
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << c.path << ": " << r.err;
      EXPECT_EQ(r.err, "") << c.path;
      EXPECT_TRUE(exists(dir / "out.md")) << c.path;
    } else {
      EXPECT_EQ(r.status, 1) << c.path;
      EXPECT_EQ(logMessage(r.err), c.message) << c.path;
      EXPECT_EQ(listing(dir.path()), "") << c.path;
    }
  }
}

TEST_F(EndToEndTest, RequestFailuresAreLoggedWithThePrefix) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"ten redirects", url("/hop/10")},
      {"redirect loop", url("/loop")},
      {"redirect to file:", url("/redirect?to=file:///etc/passwd")},
      {"redirect to ftp:", url("/redirect?to=ftp://127.0.0.1/x")},
      {"refused connection", refused},
      {"file: address", "file:///etc/passwd"},
      {"not an address", "::nonsense::"},
      {"address without a scheme", url("/hop/0").substr(std::string("http://").size())},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ToolRun r = runTool({"-url", c.url, "-out", "out.md"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(logMessage(r.err).starts_with("fetch markdown error, err= ")) << c.name << ": " << r.err;
    EXPECT_EQ(listing(dir.path()), "") << c.name;
  }
}

// Names under .invalid never resolve, so the only way on is the proxy, which is asked for a tunnel
// because the address is https. Its 407 must appear as a failed GET and not as a status code of
// the page.
TEST_F(EndToEndTest, ProxyRefusingTheTunnelIsARequestFailure) {
  RawServer proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  TempDir dir;
  ToolRun r = runTool({"-url", "https://forum.invalid/thread.html", "-out", "out.md"}, dir.path(), 022,
                      {"https_proxy=" + proxy.url("")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(logMessage(r.err).starts_with("fetch markdown error, err= GET ")) << r.err;
  EXPECT_EQ(listing(dir.path()), "");
}

// Each response breaks in its body after a good status line. The chunk size 40 is hexadecimal, so
// 64 bytes are promised and 24 come; the second promises 5000 and sends 14; the third has the
// right length of 24, so only the decompression fails.
TEST_F(EndToEndTest, BodyFailuresAreLoggedAlone) {
  const struct {
    const char* name;
    std::string response;
  } cases[] = {
      {"connection closed in the middle of a chunked body",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
       "40\r\n<html><body><p>cut short"},
      {"body shorter than its Content-Length",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<html><p>short"},
      {"corrupt gzip body",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
       "Content-Length: 24\r\n\r\nthis is not gzip at all!"},
  };
  for (const auto& c : cases) {
    RawServer raw(c.response);
    TempDir dir;
    ToolRun r = runTool({"-url", raw.url(), "-out", "out.md"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.name;
    std::string message = logMessage(r.err);
    EXPECT_FALSE(message.starts_with("<not one log line")) << c.name << ": " << message;
    // The prefix belongs to failures of the request and its status; an error while reading the
    // body is logged without it.
    EXPECT_FALSE(message.starts_with("fetch markdown error")) << c.name << ": " << message;
    EXPECT_EQ(listing(dir.path()), "") << c.name;
  }
}

TEST_F(EndToEndTest, StatusErrorDoesNotWaitForTheBody) {
  // The body never finishes; the run must end on the status alone.
  RawServer raw("HTTP/1.1 404 Not Found\r\nContent-Length: 100000000\r\n\r\npartial");
  // Only 7 of the 100000000 promised bytes arrive. A run that read the body first would meet a
  // cut-off body, so the plain status message shows that the status was judged before it.
  ToolRun r = runTool({"-url", raw.url(), "-out", "out.md"}, cwd_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(logMessage(r.err), "fetch markdown error, err= status code error:404");
}

TEST_F(EndToEndTest, LineLengthLimit) {
  ToolRun ok = runTool({"-url", url("/p/long-ok"), "-out", "long.md"}, cwd_.path());
  EXPECT_EQ(ok.status, 0) << ok.err.substr(0, 300);
  expectPost(readFile(cwd_ / "long.md"), "Long", "x", "", std::string(131071, 'a') + "\n");
}

TEST_F(EndToEndTest, PagesInGbkAreDecoded) {
  const struct {
    const char* page;
    bool decoded;
  } cases[] = {
      {"gbk-header", true},
      {"gbk-meta", true},
      // nothing declared: the bytes go to the parser as they are, undecoded
      {"gbk-undeclared", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ToolRun r = runTool({"-url", url(std::string("/p/") + c.page), "-out", "out.md"}, dir.path());
    ASSERT_EQ(r.status, 0) << c.page << ": " << r.err;
    std::string file = readFile(dir / "out.md");
    if (c.decoded) {
      expectPost(file, "中文标题", "作者", "", "你好，世界\n", c.page);
    } else {
      // The run still succeeds here; only the text must not come out as the decoded Chinese.
      EXPECT_EQ(file.find("你好"), std::string::npos) << c.page;
    }
  }
}

TEST_F(EndToEndTest, ThreadExtractionAndClean) {
  // The old host stands in this address twice, as the host and inside the path. The expected cover
  // below has the new host in the first place only, so a replacement of every occurrence would
  // fail.
  const std::string cover1 = "https://" + kOldHost + "/forum/" + kOldHost + "/a.jpg";
  // Of the images, only b.jpg has a zoomfile on the old host, and that address must become the
  // cover; the empty one before it and the one on another host after it must not. The last three
  // paragraphs imitate an attachment's name, upload time and download link.
  const std::string body =
      "<p>Intro 中文 text</p>"
      "<img src=\"static/image/common/none.gif\" file=\"x.jpg\">"
      "<img src=\"a.jpg\" zoomfile=\"\">"
      "<img src=\"b.jpg\" zoomfile=\"" + cover1 + "\">"
      "<img src=\"c.jpg\" zoomfile=\"https://other/c.jpg\">"
      "<p><strong>a.png</strong> <em>(12 KB)</em></p>"
      "<p>2021-7-6 16:49 上传</p>"
      "<p><a href=\"forum.php?mod=attachment&amp;aid=MTIz\">下载附件</a></p>";
  server_->addPage("extract", threadPage("Title \"quoted\" \\ back", " spaced author ", body));
  ToolRun r = runTool({"-url", url("/p/extract"), "-out", "x.md"}, cwd_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string file = readFile(cwd_ / "x.md");
  const std::string cover = "https://" + kNewHost + "/forum/" + kOldHost + "/a.jpg";
  PostFile post = readPost(file);
  EXPECT_EQ(post.shape, "") << file;
  // The title's quotes and backslash are expected escaped, since the value stands between quotes
  // in the file, while the spaces around the author are kept.
  EXPECT_EQ(post.fields["title"], "Title \\\"quoted\\\" \\\\ back") << file;
  EXPECT_EQ(post.fields["author"], " spaced author ") << file;
  EXPECT_EQ(post.fields["coverImg"], cover) << file;
  EXPECT_NE(file.find("Intro 中文 text\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("none.gif"), std::string::npos) << file;
  EXPECT_EQ(file.find("a.png"), std::string::npos) << file;
  EXPECT_EQ(file.find("上传"), std::string::npos) << file;
  // The attachment link must come out as an image with an absolute address, with &amp; decoded to
  // &. The base address is joined directly to the relative one, so it has to end in a slash.
  EXPECT_NE(file.find("![下载附件](" + kBaseUrl + "forum.php?mod=attachment&aid=MTIz)"),
            std::string::npos)
      << file;
  EXPECT_EQ(file.find("A reply"), std::string::npos) << "only the first post: " << file;
}

}  // namespace

namespace {

// The bundled sample thread (several posts, Chinese and English, attachments,
// lazily loaded images, quotes, code, lists) against the whole file it gives.
// The expected file holds the default build settings' hosts.
TEST_F(EndToEndTest, SampleThreadGivesTheExpectedFile) {
  // GTEST_SKIP returns from the test at once, so with other settings nothing is compared and the
  // test is reported as skipped.
  if (kBaseUrl != "https://forum.example.com/" || kNewHost != "img.blog.example.com") {
    GTEST_SKIP() << "the expected file was made with the default build settings";
  }
  server_->addPage("sample", readFile(std::string(FORUM2MD_SOURCE_DIR) + "/examples/thread.html"));
  ToolRun r = runTool({"-url", url("/p/sample"), "-out", "thread.md"}, cwd_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The comparison is byte for byte, so a deliberate change in the Markdown output also needs a
  // new tests/golden/thread.md.
  EXPECT_EQ(readFile(cwd_ / "thread.md"), readFile(std::string(FORUM2MD_SOURCE_DIR) + "/tests/golden/thread.md"));
}

}  // namespace
