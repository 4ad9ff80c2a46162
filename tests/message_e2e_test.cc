// A thread address answered by the forum's message page (its log-in wall,
// a redirect to its log-in page, a deleted thread), in a single run and in
// a batch run: the run fails naming why, and no post is written.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace forum2md::support;

// The build must define this macro as the path of the built program; without it the file does not
// compile.
const std::string kBinary = FORUM2MD_BINARY;

// A page of the current layout: the header with its quick log-in form, then
// `content`.
std::string page(const std::string& content) {
  // Every page carries the header's quick log-in form, the deleted-thread page included, so the
  // presence of a log-in form alone cannot decide that a log-in is required.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>提示信息 - 示例论坛</title></head><body>"
         "<div id=\"hd\"><form method=\"post\" id=\"lsform\" "
         "action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes\"><input name=\"username\">"
         "</form></div><div id=\"wp\" class=\"wp\">" +
         content + "</div></body></html>";
}

// Expected to end in the log-in error, not in a quote of its text. It differs from kDeleted in the
// empty `messagelogin` block beside the message.
const std::string kLoginWall = page(
    "<div id=\"messagetext\" class=\"alert_info\"><p>抱歉，本帖要求阅读权限高于 10 才能浏览</p></div>"
    "<div id=\"messagelogin\"></div>");
// No `messagetext` block here: what sets it apart from the header's form is the form named `login`
// with its password field.
const std::string kLoginPage = page(
    "<div class=\"bm\"><form method=\"post\" name=\"login\" "
    "action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes\"><input name=\"username\">"
    "<input type=\"password\" name=\"password\"></form></div>");
const std::string kDeleted =
    page("<div id=\"messagetext\" class=\"alert_error\"><p>抱歉，指定的主题不存在或已被删除或正在被审核</p></div>");

class MessageForum {
 public:
  MessageForum()
      : server_([](httplib::Server& s) {
          s.Get("/thread-1-1-1.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kLoginWall, "text/html; charset=utf-8");
          });
          // The redirect leads to the handler below. The query is not part of route matching, so
          // "/member.php" also answers "/member.php?mod=logging&action=login".
          s.Get("/thread-2-1-1.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/member.php?mod=logging&action=login");
          });
          s.Get("/member.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kLoginPage, "text/html; charset=utf-8");
          });
          s.Get("/thread-3-1-1.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kDeleted, "text/html; charset=utf-8");
          });
        }) {}
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  LoopbackServer server_;
};

// Holds no character that JSON must escape, so the same text can be looked for in stderr and in
// the batch run's JSON log.
const std::string kLogin = "login required: give -cookies FILE (a member's cookies.txt)";

TEST(MessagePageTest, ASingleRunFailsSayingWhy) {
  MessageForum forum;
  const struct {
    const char* path;
    std::string error;
  } cases[] = {
      {"/thread-1-1-1.html", kLogin},
      {"/thread-2-1-1.html", kLogin},
      {"/thread-3-1-1.html", "the forum says: 抱歉，指定的主题不存在或已被删除或正在被审核"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that the emptiness check below speaks of this case's run
    // alone.
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    ToolRun r = runProgram(kBinary, {"-url", forum.url(c.path), "-out", "post.md"}, options);
    EXPECT_EQ(r.status, 1) << c.path << ": " << r.err;
    // The newline pins the end of the message: nothing may follow the reason on its line.
    EXPECT_NE(r.err.find(c.error + "\n"), std::string::npos) << c.path << ": " << r.err;
    EXPECT_TRUE(entries(dir.path()).empty()) << c.path;
  }
}

TEST(MessagePageTest, ABatchRunRecordsEachThreadAsFailedSayingWhy) {
  MessageForum forum;
  TempDir dir;
  writeFile(dir / "list", forum.url("/thread-1-1-1.html") + "\n" + forum.url("/thread-2-1-1.html") + "\n" +
                              forum.url("/thread-3-1-1.html") + "\n");
  RunOptions options;
  options.cwd = dir.path();
  ToolRun r = runProgram(kBinary, {"-urls", "list", "-dir", "out", "-rate", "0", "-retries", "0"}, options);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = readFile(dir / "out/.forum2md-log.jsonl");
  size_t login = 0, deleted = 0;
  // Counts occurrences: `++at` steps past the start of the last match before the next search.
  // Threads 1 and 2 give the log-in text once each, thread 3 the deleted text once, hence 2 and 1.
  for (size_t at = 0; (at = log.find(kLogin, at)) != std::string::npos; ++at) ++login;
  for (size_t at = 0; (at = log.find("指定的主题不存在", at)) != std::string::npos; ++at) ++deleted;
  EXPECT_EQ(login, 2u) << log;
  EXPECT_EQ(deleted, 1u) << log;
  // The folder cannot be required to be empty as in a single run, since the log read above lies in
  // it; only posts are ruled out.
  for (const std::string& name : entries(dir / "out")) EXPECT_FALSE(name.ends_with(".md")) << name;
}

}  // namespace
