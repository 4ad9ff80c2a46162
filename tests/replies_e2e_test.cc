// Whole threads (-replies) through the built forum2md against a forum on
// 127.0.0.1: pages of the newer layout linked by both address forms, an
// older-layout thread in GBK, pagers that loop or miscount, pages that fail
// once or for good, a run killed between pages, and a bundle built by Hugo.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;
namespace fs = std::filesystem;

const std::string kBinary = FORUM2MD_BINARY;
// The macro must be a string literal, since it is joined to the path by literal concatenation.
const std::string kFixtures = FORUM2MD_SOURCE_DIR "/tests/fixtures/replies/";

// ---- Pages of the newer layout

// The floor as the forum shows it: words for the first ones, then a number.
std::string floorHtml(int floor) {
  // The words are indexed by floor - 1, so floors must start at 1: floor 4 gives 地板, and floor 5
  // falls through to `<em>5</em><sup>#</sup>`.
  static const char* const kWords[] = {"楼主", "沙发", "板凳", "地板"};
  if (floor <= 4) return kWords[floor - 1];
  return "<em>" + std::to_string(floor) + "</em><sup>#</sup>";
}

// Post `floor` of thread `tid`: by user<floor>, at 2021-03-05 10:<floor>,
// its body `body` (a default one when empty). Even floors show their time
// in a span's title, odd ones as text.
std::string newerPost(int tid, int floor, std::string body = "") {
  // Ids follow from the floor alone, whatever the thread: floor 11 is post 5011 by uid 111. A test
  // body that quotes a reply has to use the same sum, and a floor served on two pages has the same
  // post id on both.
  const std::string pid = std::to_string(5000 + floor);
  const std::string uid = std::to_string(100 + floor);
  // Room for two digits and the terminating NUL, so floors must stay below 100, and below 60 to be
  // a real minute. Floor 7 becomes "07".
  char minute[3];
  std::snprintf(minute, sizeof minute, "%02d", floor);
  // The even form carries seconds and the odd form has none, so floor 24 is posted at 10:24:17.
  // The Hugo test relies on those 17 seconds in its lastmod, while the headings show just hours
  // and minutes.
  const std::string time = floor % 2 == 0
                               ? "发表于 <span title=\"2021-3-5 10:" + std::string(minute) + ":17\">3&nbsp;天前</span>"
                               : "发表于 2021-3-5 10:" + std::string(minute);
  // The floor's number is in both lines of the default text, so a misplaced reply can be told by
  // its body. The two lines around the break are expected as two Markdown paragraphs.
  if (body.empty()) body = "Reply number " + std::to_string(floor) + ".<br />\r\n第 " + std::to_string(floor) + " 楼";
  // A hidden post: the notice in place of the message.
  const std::string message = body.starts_with("<div class=\"locked\">")
                                  ? body
                                  : "<div class=\"t_fsz\"><table cellspacing=\"0\" cellpadding=\"0\"><tr>"
                                    "<td class=\"t_f\" id=\"postmessage_" + pid + "\">\r\n" + body + "</td></tr></table></div>";
  // The avatar, the author filter link and the signature sit in the post's table but outside the
  // message cell, so a reader that takes too much of the post shows it in the output; the
  // signature text is checked for by name.
  return "<div id=\"post_" + pid + "\" class=\"viewthread_table\">"
         "<table id=\"pid" + pid + "\" class=\"plhin\" summary=\"pid" + pid + "\" cellspacing=\"0\" cellpadding=\"0\">"
         "<tr><td class=\"pls\" rowspan=\"2\"><div id=\"favatar" + pid + "\" class=\"pls favatar\">"
         "<div class=\"pi\"><div class=\"authi\"><a href=\"space-uid-" + uid + ".html\" target=\"_blank\" class=\"xw1\">user" +
         std::to_string(floor) + "</a></div></div>"
         "<div class=\"avatar\"><a href=\"space-uid-" + uid + ".html\" class=\"avtm\"><img src=\"uc_server/avatar.php?uid=" +
         uid + "&amp;size=middle\" /></a></div></div></td>\n"
         "<td class=\"plc\"><div class=\"pi\"><strong><a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;ptid=" +
         std::to_string(tid) + "&amp;pid=" + pid + "\" id=\"postnum" + pid +
         "\" onclick=\"setCopy(this.href, '帖子地址复制成功');return false;\">" + floorHtml(floor) + "</a></strong>"
         "<div class=\"pti\"><div class=\"authi\"><img class=\"authicn vm\" src=\"static/image/common/online_member.gif\" />"
         "<em id=\"authorposton" + pid + "\">" + time + "</em><span class=\"pipe\">|</span>"
         "<a href=\"forum.php?mod=viewthread&amp;tid=" + std::to_string(tid) + "&amp;page=1&amp;authorid=" + uid +
         "\" rel=\"nofollow\">只看该作者</a></div></div></div>\n"
         "<div class=\"pct\"><div class=\"pcb\">" + message + "<div id=\"post_rate_div_" + pid + "\"></div></div></div></td></tr>"
         "<tr><td class=\"plc plm\"><div class=\"sign\">sig of user" + std::to_string(floor) + "</div></td></tr>"
         "</table></div>\n";
}

// The pager of page `page` of `count`, its next link `next` ("" for none).
std::string newerPager(int page, int count, const std::string& next) {
  // Nothing checks `count` or `next` against the pages really served. The tests on pagers depend
  // on that freedom: a pager may claim 2 pages and still link on to a third.
  std::string html = "<div class=\"pg\">";
  for (int p = 1; p <= count; ++p)
    html += p == page ? "<strong>" + std::to_string(p) + "</strong>"
                      : "<a href=\"forum.php?mod=viewthread&amp;tid=1&amp;page=" + std::to_string(p) + "\">" +
                            std::to_string(p) + "</a>";
  // The page count is given twice, in the span's title and in its text, in addition to the
  // numbered links above.
  html += "<label><input type=\"text\" name=\"custompage\" class=\"px\" size=\"2\" value=\"" + std::to_string(page) +
          "\" /><span title=\"共 " + std::to_string(count) + " 页\"> / " + std::to_string(count) + " 页</span></label>";
  // The link is inserted as given, so the caller picks its form: absolute, relative query or
  // rewritten path.
  if (!next.empty()) html += "<a href=\"" + next + "\" class=\"nxt\">下一页</a>";
  return html + "</div>";
}

// A thread page of the newer layout holding `posts`, with `pager` above and
// below the list.
std::string newerPage(const std::string& posts, const std::string& pager) {
  // The pager is written twice, so a next link also occurs twice and must still lead to one fetch.
  // The list ends with a hidden, empty `post_new` block that has the class of a post but is not
  // one. The subject "Whole thread" is where the batch tests' name whole-thread.md comes from.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /><title>Whole thread - 测试版 - 示例论坛</title></head>\n"
         "<body id=\"nv_forum\" class=\"pg_viewthread\"><div id=\"wp\" class=\"wp\">"
         "<div id=\"pt\" class=\"bm cl\"><div class=\"z\"><a href=\"./\">示例论坛</a> <em>&rsaquo;</em> "
         "<a href=\"forum-2-1.html\">测试版</a></div></div>\n"
         "<div id=\"pgt\" class=\"pgs mbm cl\">" + pager + "</div>\n"
         "<div id=\"postlist\" class=\"pl bm\"><table cellspacing=\"0\" cellpadding=\"0\"><tr><td class=\"pls ptn pbn\"></td>"
         "<td class=\"plc ptm pbn vwthd\"><h1 class=\"ts\"><span id=\"thread_subject\">Whole thread</span></h1></td></tr>"
         "</table>\n" + posts + "<div id=\"postlistreply\" class=\"pl\"><div id=\"post_new\" class=\"viewthread_table\" "
         "style=\"display: none\"></div></div></div>\n"
         "<div class=\"pgs mtm mbm cl\">" + pager + "</div></div></body></html>\n";
}

// Posts `from` to `to` of thread `tid`, with the given bodies by floor.
std::string newerPosts(int tid, int from, int to, const std::map<int, std::string>& bodies = {}) {
  std::string html;
  // Both ends are included. A floor without an entry passes "", which makes newerPost use its
  // default text.
  for (int f = from; f <= to; ++f) html += newerPost(tid, f, bodies.count(f) ? bodies.at(f) : "");
  return html;
}

// ---- The forum

// Serves pages by path and query ("/forum.php?mod=viewthread&tid=1&page=2",
// "/thread-1-3-1.html"), answering a fault first where one is set, and
// records the headers of every request.
class Forum {
 public:
  // The server calls routes() while it is being constructed and starts answering right after, so
  // the mutex and the maps must exist by then. They do, because `server_` is the last member
  // declared.
  Forum() : server_([this](httplib::Server& s) { routes(s); }) {}

  std::string url(const std::string& target) const { return server_.url(target); }
  void page(const std::string& target, std::string html, std::string type = "text/html; charset=utf-8") {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[target] = {std::move(html), std::move(type)};
  }
  // The page served at `target` from its second request on; "" answers 404.
  void later(const std::string& target, std::string html) {
    std::lock_guard<std::mutex> lock(mutex_);
    later_[target] = std::move(html);
  }
  // "500-once", "404", "hang-once" (no answer for 10 s the first time),
  // "moved:<target>" (a 301 to there).
  void fault(const std::string& target, const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[target] = kind;
  }
  struct Request {
    std::string target;
    std::string referer;
    std::string userAgent;
  };
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int count(const std::string& target) {
    int n = 0;
    for (const Request& r : requests()) n += r.target == target;
    return n;
  }

 private:
  void routes(httplib::Server& s) {
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string target = req.path;
      if (!req.params.empty()) {
        // The query as sent: cpp-httplib keeps only the parsed parameters.
        for (const char* key : {"mod", "tid", "page", "extra", "aid"}) {
          if (!req.has_param(key)) continue;
          target += (target.find('?') == std::string::npos ? "?" : "&") + std::string(key) + "=" + req.get_param_value(key);
        }
      }
      std::string fault;
      std::pair<std::string, std::string> page;
      int seen = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({target, req.get_header_value("Referer"), req.get_header_value("User-Agent")});
        for (const Request& r : requests_) seen += r.target == target;
        if (faults_.count(target)) fault = faults_[target];
        if (pages_.count(target)) page = pages_[target];
        if (seen > 1 && later_.count(target)) page.first = later_[target];
      }
      if (fault == "500-once" && seen == 1) return void(res.status = 500);
      if (fault == "404") return void(res.status = 404);
      if (fault.starts_with("moved:")) {
        res.status = 301;
        return res.set_header("Location", fault.substr(6));
      }
      if (fault == "hang-once" && seen == 1) std::this_thread::sleep_for(std::chrono::seconds(10));
      if (page.first.empty()) return void(res.status = 404);
      res.set_content(page.first, page.second);
    });
  }

  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  std::map<std::string, std::string> faults_;
  std::map<std::string, std::string> later_;
  std::vector<Request> requests_;
  LoopbackServer server_;  // last: stops before the state it reads goes
};

// Relative paths in `args`, such as "-out post.md", are resolved in `cwd`, normally the test's
// temporary directory.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return runProgram(kBinary, args, options);
}

// The reply heading lines of a post, in order.
std::vector<std::string> headings(const std::string& post) {
  std::vector<std::string> lines;
  static const RE2 heading(R"re((?m)^(#### [^\n]*)$)re");
  re2::StringPiece rest(post);
  for (std::string line; RE2::FindAndConsume(&rest, heading, &line);) lines.push_back(line);
  return lines;
}

// The heading of reply floor `floor` of the generated pages.
std::string headingOf(int floor) {
  static const char* const kWords[] = {"楼主", "沙发", "板凳", "地板"};
  char line[128];
  std::snprintf(line, sizeof line, "#### **user%d** · 2021-03-05 10:%02d · ", floor, floor);
  return line + (floor <= 4 ? std::string(kWords[floor - 1]) : std::to_string(floor) + "#") + " {#pid" +
         std::to_string(5000 + floor) + "}";
}

std::vector<std::string> headingsOf(int from, int to) {
  std::vector<std::string> lines;
  for (int f = from; f <= to; ++f) lines.push_back(headingOf(f));
  return lines;
}

// A three-page thread (posts 1-10, 11-20, 21-24); page 1 links on with the
// absolute query form, page 2 with the rewritten one; page 2 also answers
// at the query form. Gives page 1's address.
std::string threePages(Forum& forum, const std::map<int, std::string>& bodies = {}) {
  // The absolute form needs the server's port, so the link is built from the running forum. Page
  // 2's link is relative instead and has to be resolved against /forum.php to reach
  // /thread-1-3-1.html.
  const std::string page2 = forum.url("/forum.php?mod=viewthread&tid=1&page=2");
  forum.page("/forum.php?mod=viewthread&tid=1", newerPage(newerPosts(1, 1, 10, bodies), newerPager(1, 3, page2)));
  const std::string two = newerPage(newerPosts(1, 11, 20, bodies), newerPager(2, 3, "thread-1-3-1.html"));
  forum.page("/forum.php?mod=viewthread&tid=1&page=2", two);
  forum.page("/thread-1-3-1.html", newerPage(newerPosts(1, 21, 24, bodies), newerPager(3, 3, "")));
  return forum.url("/forum.php?mod=viewthread&tid=1");
}

TEST(RepliesTest, NewerLayoutThreePages) {
  Forum forum;
  const std::map<int, std::string> bodies = {
      {12, "<div class=\"quote\"><blockquote><font size=\"2\"><a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;"
           "pid=5011&amp;ptid=1\" target=\"_blank\"><font color=\"#999999\">user11 发表于 2021-3-5 10:11</font></a>"
           "</font><br />\r\nReply number 11.</blockquote></div><br />\r\nAgreed, *really*."},
      {21, "<div class=\"locked\">作者被禁止或删除 内容自动屏蔽</div>"},
  };
  const std::string first = threePages(forum, bodies);
  TempDir dir;
  ToolRun plain = runTool({"-url", first, "-out", "plain.md"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  ToolRun r = runTool({"-url", first, "-out", "post.md", "-replies", "-user-agent", "whole-thread-test"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"plain.md", "post.md"}));

  const std::string post = readFile(dir / "post.md");
  const std::string without = readFile(dir / "plain.md");
  ASSERT_TRUE(post.starts_with(without)) << post;
  EXPECT_EQ(headings(post), headingsOf(2, 24));
  // A reply in full, a quote, a hidden reply: its line only.
  EXPECT_NE(post.find(without + "\n* * *\n\n" + headingOf(2) + "\n\nReply number 2.\n\n第 2 楼\n\n* * *\n\n"),
            std::string::npos)
      << post;
  // The quote's source line keeps its link to the quoted reply, for the
  // link pass.
  EXPECT_NE(post.find(headingOf(12) +
                      "\n\n> [user11 发表于 2021-3-5 10:11](forum.php?mod=redirect&goto=findpost&pid=5011&ptid=1)"
                      "\n>\n> Reply number 11.\n\nAgreed, \\*really\\*.\n"),
            std::string::npos)
      << post;
  EXPECT_NE(post.find(headingOf(21) + "\n\n* * *\n\n" + headingOf(22) + "\n"), std::string::npos) << post;
  EXPECT_EQ(post.find("sig of"), std::string::npos);

  // Every page once, through the client, the page before as Referer.
  std::vector<Forum::Request> requests = forum.requests();
  ASSERT_EQ(requests.size(), 4u);  // the plain run, then three pages
  EXPECT_EQ(requests[1].target, "/forum.php?mod=viewthread&tid=1");
  EXPECT_EQ(requests[1].referer, "");
  EXPECT_EQ(requests[2].target, "/forum.php?mod=viewthread&tid=1&page=2");
  EXPECT_EQ(requests[2].referer, first);
  EXPECT_EQ(requests[3].target, "/thread-1-3-1.html");
  EXPECT_EQ(requests[3].referer, forum.url("/forum.php?mod=viewthread&tid=1&page=2"));
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].userAgent, "whole-thread-test");
}

TEST(RepliesTest, OlderLayoutInGbk) {
  Forum forum;
  for (int p : {1, 2})
    forum.page("/viewthread.php?tid=4721&page=" + std::to_string(p),
               readFile(kFixtures + "older-gbk-" + std::to_string(p) + ".html"), "text/html");
  forum.page("/viewthread.php?tid=4721", readFile(kFixtures + "older-gbk-1.html"), "text/html");
  TempDir dir;
  ToolRun r = runTool({"-url", forum.url("/viewthread.php?tid=4721"), "-out", "post.md", "-replies", "-layout", "auto",
                       "-clean"},
                      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string post = readFile(dir / "post.md");
  EXPECT_EQ(headings(post), (std::vector<std::string>{
                                "#### **刨花** · 2009-05-12 22:03 · 2楼 {#pid61019}",
                                "#### **木匠阿强** · 2009-05-12 22:10 · 3楼 {#pid61023}",
                                "#### **路人甲** · 2009-05-13 08:00 · 4楼 {#pid61100}",
                                "#### **刨花** · 2009-05-14 19:45 · 5楼 {#pid61188}",
                            }))
      << post;
  EXPECT_NE(post.find("台面用的什么木料？"), std::string::npos) << post;
  EXPECT_NE(post.find("> 台面用的什么木料？"), std::string::npos) << post;
  EXPECT_NE(post.find("收藏了，周末也做一张。"), std::string::npos) << post;
  EXPECT_EQ(post.find("本帖最后由"), std::string::npos) << "-clean applies to replies";
  EXPECT_EQ(forum.count("/viewthread.php?tid=4721&page=2"), 1);
}

// Three ways a walk over pages could go wrong. In the first case page 3 leads to an address
// already visited, so the walk stops after 3 requests. In the second the stated count of 2 wins
// over a next link to page 3, so floors 7 and 8 are missing. In the third page 2 holds floors 1 to
// 6 again, and floors 2 and 3 must still be written once.
TEST(RepliesTest, PagersThatLoopMiscountOrRepeat) {
  const struct {
    const char* name;
    // The pages: the posts each holds and its pager.
    std::vector<std::pair<std::pair<int, int>, std::string>> pages;
    int lastFloor;  // replies 2..lastFloor are written
    int requests;   // pages fetched
  } cases[] = {
      {"page 3 links back to page 1",
       {{{1, 3}, newerPager(1, 3, "thread-1-2-1.html")},
        {{4, 6}, newerPager(2, 3, "thread-1-3-1.html")},
        {{7, 8}, newerPager(3, 3, "forum.php?mod=viewthread&tid=1")}},
       8, 3},
      {"the count says 2, the next links go on",
       {{{1, 3}, newerPager(1, 2, "thread-1-2-1.html")},
        {{4, 6}, newerPager(2, 2, "thread-1-3-1.html")},
        {{7, 8}, newerPager(3, 3, "")}},
       6, 2},
      {"the first post repeated on page 2",
       {{{1, 3}, newerPager(1, 2, "thread-1-2-1.html")}, {{1, 6}, newerPager(2, 2, "")}}, 6, 2},
  };
  for (const auto& c : cases) {
    Forum forum;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const auto& [floors, pager] = c.pages[i];
      const std::string html = newerPage(newerPosts(1, floors.first, floors.second), pager);
      // Page 1 gets the query address the run starts from, later ones the rewritten form: i == 1
      // is served at /thread-1-2-1.html. The looping case links back to exactly that query
      // address.
      forum.page(i == 0 ? "/forum.php?mod=viewthread&tid=1" : "/thread-1-" + std::to_string(i + 1) + "-1.html", html);
    }
    TempDir dir;
    ToolRun r = runTool({"-url", forum.url("/forum.php?mod=viewthread&tid=1"), "-out", "post.md", "-replies"},
                        dir.path());
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(headings(readFile(dir / "post.md")), headingsOf(2, c.lastFloor)) << c.name;
    // Counts all requests, so a page fetched again or a page past the end makes the test fail even
    // when the output is right.
    EXPECT_EQ(static_cast<int>(forum.requests().size()), c.requests) << c.name;
  }
}

// A thread is written whole or not at all. The three cases are a page that cannot be fetched, a
// page that arrives with status 200 but holds no posts, and a thread of 3 pages under a limit of
// 2.
TEST(RepliesTest, FailedPagesFailTheThread) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string fault;  // on page 2
    std::string html2;  // page 2's content, "" for the usual
    std::string error;  // the run's message
  } cases[] = {
      {"404", {}, "404", "", "fetch markdown error, err= page 2: status code error:404"},
      {"login wall", {}, "", "<html><body><div class=\"alert_error\">请先登录</div></body></html>",
       "page 2: no posts"},
      {"too many pages", {"-max-pages", "2"}, "", "", "thread has more than 2 pages"},
  };
  for (const auto& c : cases) {
    Forum forum;
    const std::string first = threePages(forum);
    if (!c.fault.empty()) forum.fault("/forum.php?mod=viewthread&tid=1&page=2", c.fault);
    // Replaces the page that threePages registered for this address. The fault stays empty in this
    // case, so the new content is served normally.
    if (!c.html2.empty()) forum.page("/forum.php?mod=viewthread&tid=1&page=2", c.html2);
    TempDir dir;
    std::vector<std::string> args = {"-url", first, "-out", "post.md", "-replies"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun r = runTool(args, dir.path());
    EXPECT_EQ(r.status, 1) << c.name;
    // logMessage gives the text just when stderr is a single log line, so extra output fails the
    // comparison as well.
    EXPECT_EQ(logMessage(r.err), c.error) << c.name;
    // Page 1 was fetched successfully before the failure, yet neither its posts nor a temporary
    // file may be left behind.
    EXPECT_TRUE(entries(dir.path()).empty()) << c.name;
  }
}

// The run log's lines for `url`.
std::vector<std::string> logLines(const std::string& log, const std::string& url) {
  // The address is searched for with its quotes, as a complete JSON string. Without them the line
  // of ...tid=1 would also be found for ...tid=1&page=2.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    // A last line without a newline is still looked at, and `end + 1` then passes the log's size
    // and ends the loop.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.find("\"" + url + "\"") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

TEST(RepliesBatchTest, RetriedAndFailedPages) {
  Forum forum;
  const std::string first = threePages(forum);
  // Thread 2: one page, then a 404 on its second.
  forum.page("/forum.php?mod=viewthread&tid=2",
             newerPage(newerPosts(2, 1, 3), newerPager(1, 2, "forum.php?mod=viewthread&tid=2&page=2")));
  // The two faults differ in what the tool may do about them: a 404 is final and is asked for
  // once, while the 500 is followed by a second try that succeeds. Both counts are checked below.
  forum.fault("/forum.php?mod=viewthread&tid=2&page=2", "404");
  forum.fault("/forum.php?mod=viewthread&tid=1&page=2", "500-once");
  TempDir dir;
  writeFile(dir / "list", first + "\n" + forum.url("/forum.php?mod=viewthread&tid=2") + "\n");
  ToolRun r = runTool({"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1", "-replies"}, dir.path());
  // One failed thread makes the whole run exit with 1, although the other thread is written.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(forum.count("/forum.php?mod=viewthread&tid=1&page=2"), 2);
  EXPECT_EQ(forum.count("/forum.php?mod=viewthread&tid=2&page=2"), 1);
  std::vector<std::string> md;
  for (const std::string& n : entries(dir / "out"))
    if (n.ends_with(".md")) md.push_back(n);
  // Both threads have the same subject and so no different name to go by. The headings 2 to 24
  // show that the file is thread 1, since thread 2 has three posts on its first page.
  ASSERT_EQ(md, std::vector<std::string>{"whole-thread.md"});
  EXPECT_EQ(headings(readFile(dir / "out/whole-thread.md")), headingsOf(2, 24));

  const std::string log = readFile(dir / "out/.forum2md-log.jsonl");
  std::vector<std::string> failed = logLines(log, forum.url("/forum.php?mod=viewthread&tid=2"));
  ASSERT_FALSE(failed.empty()) << log;
  // The last line for the address is taken as its outcome, so earlier lines about the same thread
  // do not matter.
  EXPECT_NE(failed.back().find("\"status\":\"failed\""), std::string::npos) << failed.back();
  EXPECT_NE(failed.back().find("page 2: status code error:404"), std::string::npos) << failed.back();
}

// A thread whose forum moved to /bbs/: its pictures, attachments and next
// pages lead from where the redirect went, not from the address asked for.
TEST(RepliesTest, AfterARedirectRelativeAddressesLeadFromTheNewPlace) {
  Forum forum;
  const std::map<int, std::string> bodies = {
      {1, "<img src=\"data/first.png\" /> <a href=\"forum.php?mod=attachment&amp;aid=MTI\">a.zip</a>"},
      {12, "<img src=\"data/reply.png\" />"},
  };
  forum.page("/bbs/thread-1-1-1.html", newerPage(newerPosts(1, 1, 10, bodies), newerPager(1, 2, "thread-1-2-1.html")));
  forum.page("/bbs/thread-1-2-1.html", newerPage(newerPosts(1, 11, 14, bodies), newerPager(2, 2, "")));
  forum.fault("/thread-1-1-1.html", "moved:/bbs/thread-1-1-1.html");
  TempDir dir;
  ToolRun r = runTool({"-url", forum.url("/thread-1-1-1.html"), "-out", "post.md", "-replies", "-images", "pictures",
                       "-attachments"},
                      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(headings(readFile(dir / "post.md")), headingsOf(2, 14));
  for (const char* target : {"/bbs/thread-1-2-1.html", "/bbs/data/first.png", "/bbs/data/reply.png",
                             "/bbs/forum.php?mod=attachment&aid=MTI"})
    EXPECT_EQ(forum.count(target), 1) << target;
  for (const char* target : {"/thread-1-2-1.html", "/data/first.png", "/data/reply.png",
                             "/forum.php?mod=attachment&aid=MTI"})
    EXPECT_EQ(forum.count(target), 0) << target;
}

// A reply's dead picture is a warning on the thread's record, in a bundle
// run as in an image run; the post is written with the picture's remote link.
TEST(RepliesBatchTest, DeadPictureInAReplyIsAWarning) {
  for (const std::vector<std::string>& keep : {std::vector<std::string>{"-bundle"}, {"-images", "pictures"}}) {
    Forum forum;
    const std::string first = threePages(forum, {{12, "A picture: <img src=\"data/attachment/forum/gone.png\" />"}});
    TempDir dir;
    writeFile(dir / "list", first + "\n");
    std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1", "-replies"};
    args.insert(args.end(), keep.begin(), keep.end());
    ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.status, 0) << keep[0] << ": " << r.err;
    const std::string log = readFile(dir / "out/.forum2md-log.jsonl");
    std::vector<std::string> lines = logLines(log, first);
    ASSERT_FALSE(lines.empty()) << log;
    EXPECT_NE(lines.back().find("\"status\":\"written\""), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("gone.png: status code error:404"), std::string::npos) << keep[0] << ": " << lines.back();
  }
}

// A reply's attachment that is also one of its pictures is logged under
// the link's address as the first post's is: a forced rerun fetches
// neither again.
TEST(RepliesBatchTest, AttachedPictureOfAReplyIsNotFetchedAgain) {
  Forum forum;
  const std::string first = threePages(
      forum, {{12, "<img src=\"data/attachment/forum/pic.png\" />"
                   "<a href=\"forum.php?mod=attachment&amp;aid=Pw\">pic.png</a>"}});
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "one picture";
  forum.page("/data/attachment/forum/pic.png", png, "image/png");
  forum.page("/forum.php?mod=attachment&aid=Pw", png, "image/png");
  TempDir dir;
  writeFile(dir / "list", first + "\n");
  std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1",
                                   "-replies", "-images", "pictures", "-attachments"};
  for (bool force : {false, true}) {
    if (force) args.push_back("-force");
    ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(forum.count("/data/attachment/forum/pic.png"), 1);
  EXPECT_EQ(forum.count("/forum.php?mod=attachment&aid=Pw"), 1);
}

TEST(RepliesBatchTest, KilledBetweenPagesThenRerun) {
  Forum forum;
  const std::string first = threePages(forum);
  forum.fault("/forum.php?mod=viewthread&tid=1&page=2", "hang-once");
  TempDir dir;
  writeFile(dir / "list", first + "\n");
  const std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0", "-replies"};
  RunOptions options;
  options.cwd = dir.path();
  pid_t pid = startProgram(kBinary, args, options, "/dev/null", dir / "err1");
  // Killed while page 2 is asked for.
  for (int i = 0; i < 200 && forum.count("/forum.php?mod=viewthread&tid=1&page=2") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(forum.count("/forum.php?mod=viewthread&tid=1&page=2"), 1);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(waitProgram(pid, 30), 128 + SIGKILL);
  // Page 1's replies were written to a file with no name: nothing is left.
  EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{".forum2md-log.jsonl"});

  ToolRun again = runTool(args, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  std::vector<std::string> md;
  for (const std::string& n : entries(dir / "out"))
    if (n.ends_with(".md")) md.push_back(n);
  ASSERT_EQ(md, std::vector<std::string>{"whole-thread.md"});
  EXPECT_EQ(headings(readFile(dir / "out/whole-thread.md")), headingsOf(2, 24));
  EXPECT_EQ(forum.count("/forum.php?mod=viewthread&tid=1"), 2) << "the rerun starts from page 1";
}

// The Markdown files of `dir`.
std::vector<std::string> postFiles(const fs::path& dir) {
  std::vector<std::string> md;
  for (const std::string& n : entries(dir))
    if (n.ends_with(".md")) md.push_back(n);
  return md;
}

// A disk that takes no more while a thread's replies are being written
// stops the run, naming the folder; the thread is not logged at all, and
// the run after it writes the thread whole. (The shell's file size limit
// stands in for a full disk; the signal it sends is ignored, so writes
// past it fail as on a full disk.)
TEST(RepliesBatchTest, ADiskThatTakesNoMoreStopsTheRun) {
  Forum forum;
  std::map<int, std::string> bodies;
  for (int floor = 2; floor <= 24; ++floor) bodies[floor] = std::string(8000, 'a' + floor % 26);
  const std::string first = threePages(forum, bodies);
  TempDir dir;
  writeFile(dir / "list", first + "\n");
  const std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1", "-replies"};
  std::vector<std::string> limited = {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", kBinary};
  limited.insert(limited.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = dir.path();
  ToolRun full = runProgram("/bin/sh", limited, options);
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.err.find("cannot write a temporary file in out: File too large"), std::string::npos) << full.err;
  EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{".forum2md-log.jsonl"});
  EXPECT_TRUE(logLines(readFile(dir / "out/.forum2md-log.jsonl"), first).empty());

  ToolRun again = runTool(args, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(postFiles(dir / "out"), std::vector<std::string>{"whole-thread.md"});
  EXPECT_EQ(headings(readFile(dir / "out/whole-thread.md")), headingsOf(2, 24));
}

// A list line naming a later page of a thread: the thread is read from its
// first page, the line's address kept in the log, and a rerun skips it.
TEST(RepliesBatchTest, ListLineNamingALaterPage) {
  for (const char* later : {"/thread-9-2-1.html", "/forum.php?mod=viewthread&tid=9&page=2"}) {
    for (bool replies : {false, true}) {
      const std::string name = std::string(later) + (replies ? " -replies" : "");
      Forum forum;
      const std::string one = newerPage(newerPosts(9, 1, 10), newerPager(1, 2, "thread-9-2-1.html"));
      const std::string two = newerPage(newerPosts(9, 11, 14), newerPager(2, 2, ""));
      forum.page("/thread-9-1-1.html", one);
      forum.page("/forum.php?mod=viewthread&tid=9", one);
      forum.page("/thread-9-2-1.html", two);
      forum.page("/forum.php?mod=viewthread&tid=9&page=2", two);
      TempDir dir;
      writeFile(dir / "list", forum.url(later) + "\n" + forum.url("/thread-9-1-1.html") + "\n");
      std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1"};
      if (replies) args.push_back("-replies");
      ToolRun r = runTool(args, dir.path());
      ASSERT_EQ(r.status, 0) << name << ": " << r.err;
      ASSERT_EQ(postFiles(dir / "out"), std::vector<std::string>{"whole-thread.md"}) << name;
      const std::string post = readFile(dir / "out/whole-thread.md");
      EXPECT_NE(post.find("author: \"user1\""), std::string::npos) << name << ": " << post;
      EXPECT_NE(post.find("Reply number 1."), std::string::npos) << name << ": " << post;
      EXPECT_EQ(headings(post), replies ? headingsOf(2, 14) : std::vector<std::string>{}) << name;
      EXPECT_EQ(forum.count(later), replies && std::string(later) == "/thread-9-2-1.html" ? 1 : 0) << name;

      ToolRun again = runTool(args, dir.path());
      ASSERT_EQ(again.status, 0) << name << ": " << again.err;
      std::vector<std::string> lines = logLines(readFile(dir / "out/.forum2md-log.jsonl"), forum.url(later));
      ASSERT_FALSE(lines.empty()) << name;
      EXPECT_NE(lines.back().find("\"status\":\"skipped\""), std::string::npos) << name << ": " << lines.back();
    }
  }
}

// A pager whose next link leads into another thread: the walk ends there,
// with a warning on the record (and on standard error in a single run).
TEST(RepliesTest, NextLinkIntoAnotherThreadEndsTheWalk) {
  Forum forum;
  forum.page("/thread-7-1-1.html", newerPage(newerPosts(7, 1, 10), newerPager(1, 2, "thread-8-1-1.html")));
  forum.page("/thread-8-1-1.html", newerPage(newerPosts(8, 1, 3, {{2, "Thread eight."}}), newerPager(1, 1, "")));
  TempDir dir;
  writeFile(dir / "list", forum.url("/thread-7-1-1.html") + "\n");
  ToolRun r = runTool({"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1", "-replies"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string post = readFile(dir / "out/whole-thread.md");
  EXPECT_EQ(headings(post), headingsOf(2, 10));
  EXPECT_EQ(post.find("Thread eight."), std::string::npos);
  EXPECT_EQ(forum.count("/thread-8-1-1.html"), 0);
  std::vector<std::string> lines = logLines(readFile(dir / "out/.forum2md-log.jsonl"), forum.url("/thread-7-1-1.html"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"warnings\":[\"page 2: the next link leads to another thread (" +
                              forum.url("/thread-8-1-1.html") + "), the replies end at page 1\"]"),
            std::string::npos)
      << lines.back();

  ToolRun single = runTool({"-url", forum.url("/thread-7-1-1.html"), "-out", "post.md", "-replies"}, dir.path());
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(readFile(dir / "post.md"), post);
  EXPECT_NE(single.err.find("page 2: the next link leads to another thread"), std::string::npos) << single.err;
  EXPECT_EQ(single.err.find("image not kept"), std::string::npos) << single.err;
}

// A post deleted between two page reads moves the first post of the next
// page onto the page read before: the walk reads that page again and
// writes the reply. A gap that stays is a warning; one the page before
// shows just as it did is the forum's own numbering; a page before that
// cannot be read again fails the thread, as any page does.
TEST(RepliesBatchTest, PostDeletedBetweenPageReads) {
  const std::string page1 = "/forum.php?mod=viewthread&tid=1";
  const std::string all = newerPosts(1, 1, 10), moved = newerPosts(1, 1, 4) + newerPosts(1, 6, 11);
  std::vector<std::string> withoutEleven = headingsOf(2, 10);
  for (const std::string& h : headingsOf(12, 21)) withoutEleven.push_back(h);
  const struct {
    const char* name;
    std::optional<std::string> later;  // page 1's posts from its second read on
    std::vector<std::string> want;
    std::string warning;  // in the record; "" for none
  } cases[] = {
      {"deleted between the reads", moved, headingsOf(2, 21), ""},
      {"a hole of the forum's own", std::nullopt, withoutEleven, ""},
      {"the page before changed, floor 11 still missing", newerPosts(1, 1, 4) + newerPosts(1, 6, 10), withoutEleven,
       "page 2: floor 11 not found, nor on page 1 read again"},
  };
  for (const auto& c : cases) {
    Forum forum;
    forum.page(page1, newerPage(all, newerPager(1, 2, "thread-1-2-1.html")));
    if (c.later) forum.later(page1, newerPage(*c.later, newerPager(1, 2, "thread-1-2-1.html")));
    forum.page("/thread-1-2-1.html", newerPage(newerPosts(1, 12, 21), newerPager(2, 2, "")));
    TempDir dir;
    writeFile(dir / "list", forum.url(page1) + "\n");
    ToolRun r = runTool({"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1", "-replies"}, dir.path());
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(headings(readFile(dir / "out/whole-thread.md")), c.want) << c.name;
    EXPECT_EQ(forum.count(page1), 2) << c.name;
    std::vector<std::string> lines = logLines(readFile(dir / "out/.forum2md-log.jsonl"), forum.url(page1));
    ASSERT_FALSE(lines.empty()) << c.name;
    if (c.warning.empty())
      EXPECT_EQ(lines.back().find("\"warnings\""), std::string::npos) << c.name << ": " << lines.back();
    else
      EXPECT_NE(lines.back().find("\"warnings\":[\"" + c.warning + "\"]"), std::string::npos)
          << c.name << ": " << lines.back();
  }
}

TEST(RepliesBatchTest, PageBeforeGoneWhenReadAgain) {
  Forum forum;
  const std::string page1 = "/forum.php?mod=viewthread&tid=1";
  forum.page(page1, newerPage(newerPosts(1, 1, 10), newerPager(1, 2, "thread-1-2-1.html")));
  forum.later(page1, "");
  forum.page("/thread-1-2-1.html", newerPage(newerPosts(1, 12, 21), newerPager(2, 2, "")));
  TempDir dir;
  writeFile(dir / "list", forum.url(page1) + "\n");
  ToolRun r = runTool({"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1", "-replies"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(postFiles(dir / "out").empty());
  std::vector<std::string> lines = logLines(readFile(dir / "out/.forum2md-log.jsonl"), forum.url(page1));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"status\":\"failed\""), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("page 1 read again: status code error:404"), std::string::npos) << lines.back();
}

bool hugoInstalled() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (::access((std::string(dir) + "/hugo").c_str(), X_OK) == 0) return true;
  return false;
}

TEST(RepliesHugoTest, BundleWithRepliesBuilds) {
  if (!hugoInstalled()) GTEST_SKIP() << "hugo is not installed (scripts/install-deps installs it)";
  Forum forum;
  // The attachment and the picture are in replies on page 3, not in the first post, so the run
  // must collect files from later pages too. Their links are relative to the forum.
  const std::string first = threePages(
      forum, {{22, "The notes: <a href=\"forum.php?mod=attachment&amp;aid=Mw\">notes.zip</a>"},
              {23, "With a picture:<br /><img src=\"data/attachment/forum/pic.png\" alt=\"pic\" />"}});
  // The lengths are given because the content holds NUL bytes: 4 + 18 = 22 bytes in all.
  forum.page("/forum.php?mod=attachment&aid=Mw", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
             "application/zip");
  // A one-pixel PNG.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  forum.page("/data/attachment/forum/pic.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng),
             "image/png");
  TempDir dir;
  const std::string site = dir / "site";
  fs::create_directories(site + "/layouts/_default");
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before Hugo reads it.
  std::ofstream(site + "/config.toml") << "baseURL = \"http://site.example.org/\"\n"
                                          "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"robotsTXT\", \"404\"]\n";
  // The layout prints the front matter values as Hugo parsed them, so the test can check that Hugo
  // understands them and not merely that they were written.
  std::ofstream(site + "/layouts/_default/single.html")
      << "lastmod={{ .Lastmod.UTC.Format \"2006-01-02T15:04:05\" }}\nreplies={{ .Params.replies }}\n{{ .Content }}";
  std::ofstream(site + "/layouts/_default/list.html") << "{{ .Title }}";
  writeFile(dir / "list", first + "\n");
  // The output goes straight into the site's content directory, and with -bundle the post becomes
  // whole-thread/index.md in a directory of its own.
  ToolRun r = runTool({"-urls", "list", "-dir", site + "/content/posts", "-rate", "0", "-replies", "-meta", "-bundle",
                       "-attachments"},
                      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string post = readFile(site + "/content/posts/whole-thread/index.md");
  EXPECT_NE(post.find("replies: 23\n"), std::string::npos) << post;
  // The time of the last reply, floor 24, including the seconds that even floors carry.
  EXPECT_NE(post.find("lastmod: \"2021-03-05T10:24:17+08:00\"\n"), std::string::npos) << post;

  RunOptions hugoOptions;
  hugoOptions.cwd = dir.path();
  // Keeps Hugo's cache inside the temporary directory, so it is removed with the rest.
  hugoOptions.env = {"HUGO_CACHEDIR=" + dir.path() + "/hugo-cache"};
  ToolRun hugo = runProgram("/usr/bin/hugo", {"--source", site, "--quiet"}, hugoOptions);
  ASSERT_EQ(hugo.status, 0) << hugo.out << hugo.err;
  const std::string html = readFile(site + "/public/posts/whole-thread/index.html");
  // The same moment in UTC: 10:24:17 at +08:00 is 02:24:17.
  EXPECT_NE(html.find("lastmod=2021-03-05T02:24:17\nreplies=23\n"), std::string::npos) << html;
  // The reply's picture is a file of the built site.
  static const RE2 image(R"re(<img src="([^"]+\.png)")re");
  std::string link;
  ASSERT_TRUE(RE2::PartialMatch(html, image, &link)) << html;
  // A link starting with http would still point at the forum instead of the copy in the bundle.
  EXPECT_FALSE(link.starts_with("http")) << link;
  EXPECT_TRUE(fs::is_regular_file(site + "/public/posts/whole-thread/" + link)) << link;
  // So is the reply's attachment, under the name its link gave.
  static const RE2 attachment(R"re(<a href="([^"]+/notes\.zip)")re");
  // The pattern asks for a directory before notes.zip, and `link` is reused for the match.
  ASSERT_TRUE(RE2::PartialMatch(html, attachment, &link)) << html;
  EXPECT_FALSE(link.starts_with("http")) << link;
  EXPECT_TRUE(fs::is_regular_file(site + "/public/posts/whole-thread/" + link)) << link;
}

}  // namespace
