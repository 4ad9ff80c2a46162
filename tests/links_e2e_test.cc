// Links between posts and redirects from the old addresses, through the
// built forum2md: a forum of three threads (each with a reply) on one board
// that link to each other in every form, migrated by -forum into a Hugo
// site and built; every internal link of the built pages must land on a
// built page and, for a reply, on its heading. Then the redirect maps are
// loaded by real nginx and Apache servers (started here on 127.0.0.1 over
// Hugo's public/), which must answer every old address of every thread and
// board with a 301 to a page that answers 200.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;
namespace fs = std::filesystem;

const std::string kBinary = FORUM2MD_BINARY;
// oldTargets builds the board's addresses from this, but the page markup spells out
// "forum-5-1.html" and "fid=5", so a new value means editing both.
constexpr int kBoard = 5;
// The ids must stay 1 to 3: Forum answers only those, "tid % 3 + 1" picks the next thread by
// wrapping within them, and the expected totals in the tests are multiples of three.
const int kThreads[] = {1, 2, 3};

// The reply of thread `tid` has the post id tid*100+2; the first post
// tid*100+1.
std::string replyPid(int tid) { return std::to_string(tid * 100 + 2); }

// Links to thread `tid` and its reply in every form, relative and absolute,
// as page source writes them.
std::string linksTo(int tid, const std::string& origin) {
  const std::string t = std::to_string(tid), p = replyPid(tid);
  // The tests count these ten forms, so adding or dropping one changes the totals in both link
  // tests. Ampersands are written as &amp; because this is page source. The two findpost forms
  // name the reply as well as the thread, so with -replies they must end up on the reply's
  // heading.
  const std::vector<std::string> forms = {
      "thread-" + t + "-1-1.html",
      "thread-" + t + "-2-1.html",
      origin + "/thread-" + t + "-1-1.html",
      "forum.php?mod=viewthread&amp;tid=" + t + "&amp;extra=page%3D1",
      "forum.php?mod=viewthread&amp;tid=" + t + "&amp;page=2",
      origin + "/viewthread.php?tid=" + t,
      "forum.php?mod=redirect&amp;goto=findpost&amp;ptid=" + t + "&amp;pid=" + p,
      "redirect.php?goto=findpost&amp;pid=" + p + "&amp;ptid=" + t,
      "archiver/?tid-" + t + ".html",
      "/archiver/tid-" + t + ".html",
  };
  std::string html;
  // The link text carries full-width brackets and non-ASCII characters, and LinksTest later looks
  // for it unchanged as Markdown link text.
  for (const std::string& form : forms) html += "<a href=\"" + form + "\">see 【教程】thread " + t + "</a><br />\r\n";
  return html;
}

// `floor` gives the author name, the post number and the last digit of the minute: floor 2 yields
// "user2", "2#" and "10:02". It has to be a single digit for the time to stay valid. The number
// link is a findpost address too, but it stands outside the message cell and is not part of the
// link totals.
std::string postHtml(int tid, int pid, int floor, const std::string& body) {
  const std::string id = std::to_string(pid);
  return "<div id=\"post_" + id + "\"><table id=\"pid" + id + "\"><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\">"
         "<div class=\"authi\"><a href=\"space-uid-1.html\">user" + std::to_string(floor) + "</a></div></div></div></td>"
         "<td class=\"plc\"><div class=\"pi\"><strong><a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;ptid=" +
         std::to_string(tid) + "&amp;pid=" + id + "\" id=\"postnum" + id + "\">" + std::to_string(floor) +
         "#</a></strong><div class=\"authi\"><em id=\"authorposton" + id + "\">发表于 2024-3-1 10:0" +
         std::to_string(floor) + "</em></div></div><div class=\"pct\"><div class=\"pcb\"><div class=\"t_fsz\"><table><tr>"
         "<td class=\"t_f\" id=\"postmessage_" + id + "\">" + body + "</td></tr></table></div></div></div></td></tr></table></div>";
}

// A quote of post `pid` of thread `tid`, its source line linked to it as
// the forum writes one.
std::string quoteOf(int tid, const std::string& pid) {
  // The author and time are fixed text whichever post is quoted, so both quotes on a page show the
  // same source line and differ only in where it links. The tests rely on that text to find them.
  return "<div class=\"quote\"><blockquote><font size=\"2\"><a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;"
         "pid=" + pid + "&amp;ptid=" + std::to_string(tid) + "\" target=\"_blank\"><font color=\"#999999\">user"
         " 发表于 2024-3-1 10:01</font></a></font><br />\r\nquoted</blockquote></div>";
}

// Thread `tid`: its first post links to the other two threads, the board
// and a thread that is not migrated; its reply to the other threads'
// replies, and it quotes its own first post and the next thread's reply.
std::string threadPage(int tid, const std::string& origin) {
  // "tid % 3 + 1" is the next thread in a ring: 1 quotes the reply of 2, 2 that of 3, and 3 that
  // of 1. The first quote targets the thread's own first post, which is expected to become a link
  // without a fragment.
  std::string first = "Thread " + std::to_string(tid) + " of three.<br />\r\n",
              reply = quoteOf(tid, std::to_string(tid * 100 + 1)) + quoteOf(tid % 3 + 1, replyPid(tid % 3 + 1)) +
                      "A reply.<br />\r\n";
  // For each of the two other threads the first post gets ten links and the reply gets one, which
  // makes the 2 * 11 in the expected total.
  for (int other : kThreads) {
    if (other == tid) continue;
    first += linksTo(other, origin);
    reply += "<a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;ptid=" + std::to_string(other) + "&amp;pid=" +
             replyPid(other) + "\">reply of " + std::to_string(other) + "</a><br />\r\n";
  }
  // Three ways to address the same board. Each counts as one internal link once it is rewritten to
  // the board's category page.
  for (const std::string& board : {"forum-5-1.html", "forum.php?mod=forumdisplay&amp;fid=5&amp;page=2",
                                   "forumdisplay.php?fid=5"})
    first += "<a href=\"" + std::string(board) + "\">the board</a><br />\r\n";
  // The forum answers 404 for this thread, so no post exists to point to and the link has to
  // survive exactly as written.
  first += "<a href=\"thread-99-1-1.html\">not migrated</a>";
  // The breadcrumb gives the board's name and address. The subject "Thread 1 title" decides the
  // post's name, "thread-1-title", which the tests use to find files and pages.
  return "<html><head><meta charset=\"utf-8\"><title>t</title></head><body><div id=\"pt\"><div class=\"z\">"
         "<a href=\"./\">Home</a><em>&rsaquo;</em><a href=\"forum-5-1.html\">教程 Board</a></div></div>"
         "<h1><span id=\"thread_subject\">Thread " + std::to_string(tid) + " title</span></h1><div id=\"postlist\">" +
         postHtml(tid, tid * 100 + 1, 1, first) + postHtml(tid, tid * 100 + 2, 2, reply) + "</div></body></html>";
}

// Lists all the threads on a single page, with no links to further pages, so a crawl from the
// index reaches each thread through this one list.
std::string boardPage() {
  std::string rows;
  for (int tid : kThreads) {
    const std::string t = std::to_string(tid);
    rows += "<tbody id=\"normalthread_" + t + "\"><tr><th><a href=\"thread-" + t + "-1-1.html\" class=\"s xst\">Thread " + t +
            " title</a></th></tr></tbody>";
  }
  return "<html><body><div id=\"threadlist\"><table id=\"threadlisttableid\">" + rows + "</table></div></body></html>";
}

class Forum {
 public:
  // The handler keeps a pointer to this object and asks server_ for its origin only when a request
  // arrives, so the absolute links in the pages carry the port actually in use.
  Forum() : server_([this](httplib::Server& s) { routes(s); }) {}
  std::string url(const std::string& target) const { return server_.url(target); }

 private:
  void routes(httplib::Server& s) {
    // One catch-all route picks the answer by path. Anything that is not the index, the board list
    // or a first page of a thread falls through to the 404 at the end.
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      static const RE2 threadPath(R"(/thread-(\d)-1-1\.html)");
      int tid = 0;
      // Only the bare address is the index. The same path with a query, such as a viewthread link,
      // gets 404, because the old forms are there to be rewritten and not to be fetched.
      if (req.path == "/forum.php" && req.params.empty())
        return res.set_content("<html><body><h2><a href=\"forum-5-1.html\">教程 Board</a></h2></body></html>",
                               "text/html; charset=utf-8");
      if (req.path == "/forum-5-1.html") return res.set_content(boardPage(), "text/html; charset=utf-8");
      // The pattern takes one digit and page 1 only, and the range check then drops ids such as 0
      // or 7.
      if (RE2::FullMatch(req.path, threadPath, &tid) && tid >= 1 && tid <= 3)
        return res.set_content(threadPage(tid, url("")), "text/html; charset=utf-8");
      res.status = 404;
    });
  }
  LoopbackServer server_;
};

// Every old address form of thread `tid` and of the board, as requests.
std::vector<std::string> oldTargets() {
  // Fifteen forms for each of three threads and seven for the board make 52 requests. They cover
  // later pages, parameters in another order, extra parameters and an &amp; left undecoded, which
  // a server sees as a parameter named "amp;tid".
  std::vector<std::string> targets;
  for (int tid : kThreads) {
    const std::string t = std::to_string(tid), p = replyPid(tid);
    for (const std::string& target : {
             "/thread-" + t + "-1-1.html", "/thread-" + t + "-3-2.html",
             "/forum.php?mod=viewthread&tid=" + t, "/forum.php?mod=viewthread&tid=" + t + "&extra=page%3D1&page=2",
             "/forum.php?page=2&tid=" + t + "&mod=viewthread", "/forum.php?mod=viewthread&amp;tid=" + t,
             "/viewthread.php?tid=" + t, "/viewthread.php?page=3&tid=" + t,
             "/forum.php?mod=redirect&goto=findpost&ptid=" + t + "&pid=" + p,
             "/forum.php?pid=" + p + "&ptid=" + t + "&goto=findpost&mod=redirect",
             "/redirect.php?goto=findpost&ptid=" + t + "&pid=" + p,
             "/archiver/?tid-" + t + ".html", "/archiver/?tid-" + t + "-page-2.html",
             "/archiver/tid-" + t + ".html", "/archiver/tid-" + t + "-page-2.html"})
      targets.push_back(target);
  }
  const std::string f = std::to_string(kBoard);
  for (const std::string& target : {"/forum-" + f + "-1.html", "/forum-" + f + "-4.html",
                                    "/forum.php?mod=forumdisplay&fid=" + f, "/forum.php?fid=" + f + "&page=2&mod=forumdisplay",
                                    "/forumdisplay.php?fid=" + f + "&page=2", "/archiver/?fid-" + f + ".html",
                                    "/archiver/fid-" + f + "-page-3.html"})
    targets.push_back(target);
  return targets;
}

// Links in built pages may be percent-encoded while file names hold the raw bytes: "%E6" becomes
// the single byte 0xE6. A "%" without two characters after it is copied as it is; two characters
// that do not start with a hex digit make std::stoi throw.
std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Compares whole messages, not parts of them, so any change in the wording or the numbers of an
// expected message fails the test.
bool hasLine(const std::string& err, const std::string& message) {
  for (const std::string& m : logMessages(err))
    if (m == message) return true;
  return false;
}

// The built file a site path stands for, "" when there is none.
std::string builtFile(const std::string& pub, const std::string& path) {
  // `path` must begin with "/", since `pub` has no slash at its end. "/posts/thread-1-title/"
  // stands for the index.html in that folder; a folder named without the final slash gives "".
  std::string file = pub + percentDecoded(path);
  if (file.ends_with("/")) file += "index.html";
  return fs::is_regular_file(file) ? file : "";
}

// A free TCP port of 127.0.0.1 (free when asked).
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed struct leaves the port at 0, which asks the kernel to choose a free one.
  // getsockname then reads back the choice, and closing the socket lets the server under test bind
  // it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The lines "#   ..." of a map's top comment, without the mark.
std::vector<std::string> commentedLines(const std::string& map) {
  // The redirect map explains its own installation in its top comment, and the server tests run
  // those very instructions. "#   return 301" gives "return 301". Other "#" lines are prose and
  // are skipped; the first line without "#" ends the scan, so later comments are not picked up.
  std::vector<std::string> lines;
  std::istringstream in(map);
  for (std::string line; std::getline(in, line) && line.starts_with("#");)
    if (line.starts_with("#   ")) lines.push_back(line.substr(4));
  return lines;
}

// The migrated forum, built by Hugo: shared by the tests of this file.
class LinksSite : public ::testing::Test {
 protected:
  // Runs once for the suite, because the migration and the Hugo build are shared. It makes no
  // checks itself: the results are kept for SetUp, and without Hugo it leaves dir_ null, which
  // SetUp takes as the sign to skip.
  static void SetUpTestSuite() {
    if (::access("/usr/bin/hugo", X_OK) != 0) return;
    dir_ = new TempDir;
    ::chmod(dir_->path().c_str(), 0755);  // servers' workers read public/
    forum_ = new Forum;
    const std::string site = *dir_ / "site";
    fs::create_directories(site + "/layouts/_default");
    // Each temporary stream is closed at the end of its statement, so the files are complete on
    // disk before Hugo reads them.
    std::ofstream(site + "/config.toml") << "baseURL = \"http://site.example.org/\"\n"
                                            "disableKinds = [\"RSS\", \"sitemap\", \"robotsTXT\", \"404\"]\n";
    // Prints the content and nothing else, so each href on a built post comes from the converted
    // text and the links can be counted exactly.
    std::ofstream(site + "/layouts/_default/single.html") << "<main>{{ .Content }}</main>";
    // Gives list pages a template, so that the board's category page is built and can be the
    // target of links and redirects.
    std::ofstream(site + "/layouts/_default/list.html") << "<main>{{ .Title }}</main>";
    // The folder must lie below "content", because the site path is taken from there: posts here
    // are served under /posts/.
    posts_ = site + "/content/posts";
    // -replies writes the reply headings that fragments point to, and -meta records the board,
    // without which board links would stay as they are.
    forumRun_ = runProgram(kBinary, {"-forum", forum_->url("/forum.php"), "-dir", posts_, "-bundle", "-meta",
                                     "-replies", "-rate", "0", "-jobs", "1"},
                           RunOptions{dir_->path(), {}});
    // Must come after the migration, whose posts it builds. The cache is kept in the scratch
    // folder so that it goes away with it.
    hugo_ = runProgram("/usr/bin/hugo", {"--source", site, "--quiet"},
                       RunOptions{dir_->path(), {"HUGO_CACHEDIR=" + *dir_ / "hugo-cache"}});
    public_ = site + "/public";
  }
  // In a run without Hugo both pointers are still null, and deleting null does nothing.
  static void TearDownTestSuite() {
    delete forum_;
    delete dir_;
  }
  // The migration is checked before the build, so a failed migration is reported as such and not
  // as a Hugo error.
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "hugo is not installed (scripts/install-deps installs it)";
    ASSERT_EQ(forumRun_.status, 0) << forumRun_.err;
    ASSERT_EQ(hugo_.status, 0) << hugo_.out << hugo_.err;
  }

  // The redirect map in `format`, written into the scratch folder.
  static std::string writeMap(const std::string& format, const std::string& file) {
    // The map is made from the written posts, not from the forum. The checks are EXPECTs because a
    // fatal assertion cannot be used in a function that returns a value.
    ToolRun r = runProgram(kBinary, {"-redirects", format, "-dir", posts_, "-o", file}, RunOptions{dir_->path(), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hasLine(r.err, "redirects: 3 threads, 1 boards")) << r.err;
    return readFile(file);
  }

  // Every old address answers 301 to a page of the site that answers 200.
  static void expectRedirects(int port, const std::string& server) {
    // A fatal assertion here leaves only this helper, so the calling test still goes on to stop
    // its server.
    httplib::Client client("127.0.0.1", port);
    // Following redirects would hide the 301 and its Location header, which are what is being
    // checked.
    client.set_follow_location(false);
    client.set_url_encode(false);  // the targets as an old link has them
    for (const std::string& target : oldTargets()) {
      httplib::Result r = client.Get(target);
      ASSERT_TRUE(r) << server << " " << target;
      EXPECT_EQ(r->status, 301) << server << " " << target;
      const std::string location = r->get_header_value("Location");
      const std::string origin = "http://127.0.0.1:" + std::to_string(port);
      EXPECT_TRUE(location.starts_with(origin + "/")) << server << " " << target << " -> " << location;
      const std::string path = location.substr(std::min(location.size(), origin.size()));
      httplib::Result page = client.Get(path);
      ASSERT_TRUE(page) << server << " " << path;
      EXPECT_EQ(page->status, 200) << server << " " << target << " -> " << path;
      // A 200 alone would also pass for a redirect to the home page, so the target must be a post
      // or a category page.
      EXPECT_TRUE(path.starts_with("/posts/") || path.starts_with("/categories/")) << path;
    }
    // The rules must let an unknown id through to the document root, where no such file exists.
    httplib::Result missing = client.Get("/thread-99-1-1.html");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << server << ": a thread not migrated is not redirected";
  }

  static inline TempDir* dir_ = nullptr;
  static inline Forum* forum_ = nullptr;
  static inline std::string posts_, public_;
  static inline ToolRun forumRun_, hugo_;
};

TEST_F(LinksSite, EveryInternalLinkLandsOnABuiltPageAndReply) {
  // The raw string needs its own delimiter, because the pattern contains a parenthesis followed by
  // a quote, which would end a plain one.
  static const RE2 href(R"re(href="([^"]*)")re");
  size_t internal = 0, replies = 0;
  std::set<std::string> pages;
  for (int tid : kThreads) {
    const std::string name = "thread-" + std::to_string(tid) + "-title";
    const std::string html = readFile(public_ + "/posts/" + name + "/index.html");
    ASSERT_FALSE(html.empty()) << name;
    EXPECT_NE(html.find("<h4 id=\"pid" + replyPid(tid) + "\">"), std::string::npos) << html;
    const std::string next = std::to_string(tid % 3 + 1);
    // A first post has no heading of its own, so a quote of it links to the post's page without a
    // fragment.
    EXPECT_NE(html.find("<a href=\"/posts/" + name + "/\"><strong>user</strong> 2024-3-1 10:01</a>"), std::string::npos)
        << html;
    // A quoted reply links to its heading on the other post's page: for thread 1 that is
    // "/posts/thread-2-title/#pid202".
    EXPECT_NE(html.find("<a href=\"/posts/thread-" + next + "-title/#pid" + replyPid(tid % 3 + 1) +
                        "\"><strong>user</strong> 2024-3-1 10:01</a>"),
              std::string::npos)
        << html;
    // `rest` is only a view into `html`, and each match moves its start past the link found, so
    // the loop visits the links in order and ends at the last.
    re2::StringPiece rest(html);
    std::string link;
    while (RE2::FindAndConsume(&rest, href, &link)) {
      if (link.find("thread-99-1-1.html") != std::string::npos) {
        EXPECT_EQ(link, "thread-99-1-1.html") << "a link to a thread not migrated stays";
        continue;
      }
      EXPECT_TRUE(link.starts_with("/")) << name << ": " << link;
      // EXPECT_TRUE does not stop the test, so a link outside the site is skipped here to keep it
      // out of the counts and the file lookup.
      if (!link.starts_with("/")) continue;
      ++internal;
      // Without a "#" this is npos, and substr(0, npos) then yields the whole link.
      const size_t hash = link.find('#');
      const std::string file = builtFile(public_, link.substr(0, hash));
      EXPECT_FALSE(file.empty()) << name << ": " << link;
      pages.insert(file);
      if (hash == std::string::npos || file.empty()) continue;
      ++replies;
      EXPECT_NE(readFile(file).find("id=\"" + link.substr(hash + 1) + "\""), std::string::npos) << link;
    }
  }
  // Two other threads of ten forms and a reply link each, three board
  // links, two quotes (of the post's own first post, on the post itself).
  EXPECT_EQ(internal, 3u * (2 * 11 + 3 + 2));
  // Each other thread gives three reply links, two findpost forms and the one in the reply; with
  // two other threads and the quote of the next thread's reply that is 7 per page, 21 in all.
  EXPECT_EQ(replies, 3u * (2 * 3 + 1));
  EXPECT_EQ(pages.size(), 4u);  // the other posts and the board's category page

  // Idempotent: a pass of its own changes nothing.
  ToolRun again = runProgram(kBinary, {"-relink", posts_}, RunOptions{dir_->path(), {}});
  // -forum has already rewritten the links, so a second pass must recognise its own output and
  // leave all three posts alone.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(hasLine(again.err, "relinked: 0 links in 0 of 3 posts")) << again.err;
}

TEST_F(LinksSite, NginxAnswersEveryOldAddress) {
  if (::access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
  const std::string run = *dir_ / "nginx";
  fs::create_directories(run);
  const std::string map = writeMap("nginx", run + "/redirects.conf");
  std::string http, server;
  // nginx accepts map and its hash settings only in the http block, while the remaining lines
  // belong in the server block. The include line is replaced so that it names the map in the
  // scratch folder.
  for (const std::string& line : commentedLines(map)) {
    if (line.starts_with("include ")) http += "include " + run + "/redirects.conf;\n";
    else if (line.starts_with("map_hash_")) http += line + "\n";
    else server += line + "\n";
  }
  // Without this check, instructions that were not found would show up only later as a row of
  // missing redirects.
  ASSERT_NE(server.find("return 301"), std::string::npos) << map;
  const int port = freePort();
  // All paths nginx writes to are moved into the scratch folder. "daemon off" keeps it in the
  // foreground, so the pid from startProgram is the one to signal.
  std::ofstream(run + "/nginx.conf") << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\npid " << run
                                     << "/nginx.pid;\nerror_log " << run << "/error.log;\nevents {}\nhttp {\n"
                                     << "access_log off;\nclient_body_temp_path " << run << "/body;\nproxy_temp_path "
                                     << run << "/proxy;\nfastcgi_temp_path " << run << "/fastcgi;\nuwsgi_temp_path "
                                     << run << "/uwsgi;\nscgi_temp_path " << run << "/scgi;\n" << http
                                     << "server {\nlisten 127.0.0.1:" << port << ";\nroot " << public_ << ";\n"
                                     << server << "}\n}\n";
  // Tests the configuration first, so a syntax error in the generated rules is reported together
  // with the whole file and not as a server that never answers.
  ToolRun check = runProgram("/usr/sbin/nginx", {"-t", "-p", run, "-e", run + "/error.log", "-c", run + "/nginx.conf"},
                             RunOptions{run, {}});
  ASSERT_EQ(check.status, 0) << check.err << readFile(run + "/nginx.conf");
  pid_t pid = startProgram("/usr/sbin/nginx", {"-p", run, "-e", run + "/error.log", "-c", run + "/nginx.conf"},
                           RunOptions{run, {}}, "/dev/null", run + "/stderr");
  httplib::Client probe("127.0.0.1", port);
  // Waits for the server to accept connections: Get gives an empty result until then, and up to
  // 100 pauses of 50 ms allow about five seconds.
  for (int i = 0; i < 100 && !probe.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  expectRedirects(port, "nginx");
  ::kill(pid, SIGQUIT);
  EXPECT_GE(waitProgram(pid, 30), 0);
}

TEST_F(LinksSite, ApacheAnswersEveryOldAddress) {
  if (::access("/usr/sbin/apache2", X_OK) != 0)
    GTEST_SKIP() << "apache2 is not installed (scripts/install-deps installs it)";
  const std::string run = *dir_ / "apache";
  fs::create_directories(run);
  const std::string map = writeMap("apache", run + "/redirects.txt");
  std::string rules;
  // Takes each line by value because the map's path is replaced in it.
  for (std::string line : commentedLines(map)) {
    // Skips the 4 characters of "txt:" and replaces the 35 of the installed path with the scratch
    // copy, so the test does not depend on a file under /etc.
    if (size_t at = line.find("txt:/etc/apache2/forum2md-redirects.txt"); at != std::string::npos)
      line.replace(at + 4, 35, run + "/redirects.txt");
    rules += line + "\n";
  }
  // Proves that the path was really replaced; otherwise Apache would look for the map at its
  // installed place.
  ASSERT_NE(rules.find("RewriteMap forum2md \"txt:" + run), std::string::npos) << rules;
  const int port = freePort();
  const std::string modules = "/usr/lib/apache2/modules/";
  std::ofstream conf(run + "/httpd.conf");
  conf << "ServerRoot " << run << "\nDefaultRuntimeDir " << run << "\nPidFile " << run << "/httpd.pid\nMutex file:"
       << run << " default\nErrorLog " << run << "/error.log\nListen 127.0.0.1:" << port << "\n";
  // An MPM is needed to start at all; the others supply Require, DirectoryIndex, TypesConfig and
  // the rewrite rules used below.
  for (const char* m : {"mpm_event", "authz_core", "dir", "mime", "rewrite"})
    conf << "LoadModule " << m << "_module " << modules << "mod_" << m << ".so\n";
  // Started as root, Apache serves requests as this user, which can read the site only because the
  // scratch folder was opened to others.
  if (::geteuid() == 0) conf << "User nobody\nGroup nogroup\n";
  // The rules go outside the Directory block, since RewriteMap is allowed only at server level.
  conf << "ServerName 127.0.0.1\nTypesConfig /etc/mime.types\nDocumentRoot " << public_ << "\n<Directory " << public_
       << ">\nRequire all granted\n</Directory>\nDirectoryIndex index.html\n" << rules;
  // The stream must be closed before Apache starts, or part of the configuration could still be in
  // its buffer.
  conf.close();
  // -X runs a single process in the foreground, so the returned pid is the server itself.
  pid_t pid = startProgram("/usr/sbin/apache2", {"-X", "-f", run + "/httpd.conf"}, RunOptions{run, {}}, "/dev/null",
                           run + "/stderr");
  httplib::Client probe("127.0.0.1", port);
  bool up = false;
  for (int i = 0; i < 100 && !(up = static_cast<bool>(probe.Get("/"))); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(up) << readFile(run + "/stderr") << readFile(run + "/error.log");
  expectRedirects(port, "apache");
  ::kill(pid, SIGTERM);
  EXPECT_GE(waitProgram(pid, 30), 0);
}

}  // namespace

namespace {

// A folder without "content/" has no site path: a batch run says why its
// links stay, and -relink with -site-path rewrites them.
TEST(LinksTest, WithoutSitePathLinksStayUntilRelinked) {
  // Needs no Hugo: it uses a forum and folder of its own and looks at the Markdown files directly.
  Forum forum;
  TempDir dir;
  std::ofstream(dir / "list.txt") << forum.url("/thread-1-1-1.html") << "\n" << forum.url("/thread-2-1-1.html") << "\n";
  // "posts" lies directly in the scratch folder, so there is no "content" to derive a site path
  // from. That is reported as a message, and the run still ends with status 0.
  ToolRun r = runProgram(kBinary, {"-urls", "list.txt", "-dir", "posts", "-rate", "0"}, RunOptions{dir.path(), {}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(hasLine(r.err, "links not rewritten: posts has no folder \"content\" to take the site path from "
                             "(give -site-path)"))
      << r.err;
  EXPECT_NE(readFile(dir / "posts/thread-1-title.md").find("](thread-2-1-1.html)"), std::string::npos);

  // The given path takes the place of the derived one, so the post in posts/thread-2-title.md is
  // linked as /blog/thread-2-title/.
  ToolRun relink = runProgram(kBinary, {"-relink", "posts", "-site-path", "/blog"}, RunOptions{dir.path(), {}});
  ASSERT_EQ(relink.status, 0) << relink.err;
  // Each first post: the ten forms of the other one (thread 3 is not
  // written; no board without -meta; no replies without -replies).
  EXPECT_TRUE(hasLine(relink.err, "relinked: 20 links in 2 of 2 posts")) << relink.err;
  // Thread 3 exists on the forum but was not in the list, and only posts found in the folder can
  // be link targets.
  EXPECT_NE(readFile(dir / "posts/thread-1-title.md").find("](thread-3-1-1.html)"), std::string::npos);
  const std::string post = readFile(dir / "posts/thread-1-title.md");
  EXPECT_NE(post.find("[see 【教程】thread 2](/blog/thread-2-title/)"), std::string::npos) << post;
  EXPECT_NE(post.find("](forum-5-1.html)"), std::string::npos) << post;
  EXPECT_NE(post.find("](thread-99-1-1.html)"), std::string::npos) << post;
}

}  // namespace
