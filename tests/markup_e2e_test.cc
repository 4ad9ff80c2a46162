// The forum's own markup (-markup) through the built forum2md against a
// forum on 127.0.0.1: attachment lists of the first post and of replies
// kept in a bundle, a poll thread in a batch run, what a post loses told as
// warnings (single and batch runs), and a post built into a site by Hugo.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace forum2md::support;

const std::string kBinary = FORUM2MD_BINARY;
const std::string kSourceDir = FORUM2MD_SOURCE_DIR;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return runProgram(kBinary, args, options);
}

// ---- Pages in the forum's shapes

// One file of an attachment list: its name as the link text, a size line,
// a description.
std::string fileEntry(const std::string& aid, const std::string& name) {
  return "<ignore_js_op><dl class=\"tattl\"><dt><img src=\"static/image/filetype/zip.gif\" border=\"0\" class=\"vm\" "
         "alt=\"\" /></dt><dd><p class=\"attnm\"><a href=\"forum.php?mod=attachment&amp;aid=" + aid +
         "\" id=\"aid" + aid + "\" target=\"_blank\">" + name + "</a></p><p>12 Bytes, 下载次数: 0</p>"
         "<p class=\"xg2\">about " + name + "</p></dd></dl></ignore_js_op>\n";
}

// One picture of an attachment list: a lazily loaded image with its full
// size in `zoomfile`, a link to the attachment, its size line.
std::string pictureEntry(const std::string& aid, const std::string& name) {
  return "<ignore_js_op><dl class=\"tattl attm\"><dt></dt><dd><p class=\"mbn\"><a href=\"forum.php?mod=attachment&amp;aid=" +
         aid + "\" target=\"_blank\"><strong>" + name + "</strong></a> <em class=\"xg1\">(68 Bytes, 下载次数: 0)</em></p>"
         "<div class=\"mbn savephotop\"><img id=\"aimg_" + aid + "\" aid=\"" + aid +
         "\" src=\"static/image/common/none.gif\" zoomfile=\"data/attachment/forum/" + name +
         "\" file=\"data/attachment/forum/" + name + "\" class=\"zoom\" alt=\"" + name + "\" /></div></dd></dl>"
         "</ignore_js_op>\n";
}

// Post `floor` (pid 700 + floor) with its body and its attachment list
// (`attachments`: entries, "" for none).
std::string post(int floor, const std::string& body, const std::string& attachments = "") {
  const std::string pid = std::to_string(700 + floor);
  const std::string list = attachments.empty() ? "" : "<div class=\"pattl\">\n" + attachments + "</div>\n";
  return "<div id=\"post_" + pid + "\"><table id=\"pid" + pid + "\" class=\"plhin\" cellspacing=\"0\" cellpadding=\"0\">"
         "<tr><td class=\"pls\" rowspan=\"2\"><div class=\"pls favatar\"><div class=\"pi\"><div class=\"authi\">"
         "<a href=\"space-uid-" + std::to_string(floor) + ".html\" class=\"xw1\">user" + std::to_string(floor) +
         "</a></div></div></div></td>\n<td class=\"plc\"><div class=\"pi\"><strong><a href=\"forum.php?mod=redirect&amp;"
         "goto=findpost&amp;ptid=7&amp;pid=" + pid + "\" id=\"postnum" + pid + "\">" + std::to_string(floor) +
         "#</a></strong><div class=\"pti\"><div class=\"authi\"><em id=\"authorposton" + pid + "\">发表于 2024-3-5 12:0" +
         std::to_string(floor) + "</em></div></div></div>\n<div class=\"pct\"><div class=\"pcb\"><div class=\"t_fsz\">"
         "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td class=\"t_f\" id=\"postmessage_" + pid + "\">\r\n" + body +
         "</td></tr></table>\n" + list + "</div></div></div></td></tr></table></div>\n";
}

std::string page(const std::string& title, const std::string& posts) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /><title>" + title + "</title></head>\n"
         "<body><div id=\"pt\"><span id=\"thread_subject\">" + title + "</span></div>\n"
         "<div id=\"postlist\" class=\"pl bm\">\n" + posts + "</div></body></html>\n";
}

// A one-pixel PNG.
std::string png() {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

// A thread on one page whose first post and two replies each have an
// attachment list: files a.zip, b.pdf, c.txt and pictures p1.png, p3.png.
// Each file answers with its name in Content-Disposition, each picture (and
// its attachment link) with a PNG. Gives the thread's address.
std::string attachmentThread(TableServer& forum, const std::string& firstBody = "The first post.") {
  const std::string posts = post(1, firstBody, fileEntry("QQ", "a.zip") + pictureEntry("UDE", "p1.png")) +
                            post(2, "A reply with a document.", fileEntry("Qg", "b.pdf")) +
                            post(3, "A reply with notes.", fileEntry("Qw", "c.txt") + pictureEntry("UDM", "p3.png"));
  forum.answer("/thread-7-1-1.html", "text/html; charset=utf-8", page("Attached files", posts));
  for (const auto& [aid, name] : std::map<std::string, std::string>{{"QQ", "a.zip"}, {"Qg", "b.pdf"}, {"Qw", "c.txt"}}) {
    forum.answer("/forum.php?mod=attachment&aid=" + aid,
                 TableServer::Answer{"application/octet-stream", "file " + name, "attachment; filename=\"" + name + "\""});
  }
  for (const auto& [aid, name] : std::map<std::string, std::string>{{"UDE", "p1.png"}, {"UDM", "p3.png"}}) {
    forum.answer("/forum.php?mod=attachment&aid=" + aid, "image/png", png());
    forum.answer("/data/attachment/forum/" + name, "image/png", png());
  }
  return forum.url("/thread-7-1-1.html");
}

// The local links (not http) of the Markdown links and images of `text`.
std::vector<std::string> localLinks(const std::string& text) {
  static const RE2 kLink(R"re(\]\(([^)\s]+)\))re");
  std::vector<std::string> links;
  re2::StringPiece rest(text);
  for (std::string link; RE2::FindAndConsume(&rest, kLink, &link);)
    if (!link.starts_with("http")) links.push_back(link);
  return links;
}

// The part of a post from its line starting with `from` to the next reply's
// thematic break ("" when there is no such line).
std::string section(const std::string& post, const std::string& from) {
  const size_t at = post.find(from);
  if (at == std::string::npos) return "";
  const size_t end = post.find("\n* * *\n", at);
  return post.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every file and picture of the attachment lists is in the bundle and
// linked from the post that lists it: the first post's and each reply's.
TEST(MarkupBatchTest, AttachmentListsOfEveryPostInTheBundle) {
  TableServer forum;
  const std::string thread = attachmentThread(forum);
  // With -clean the furniture goes from each body; the lists beside them stay.
  for (bool clean : {false, true}) {
    TempDir dir;
    writeFile(dir / "list", thread + "\n");
    std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0", "-bundle", "-attachments",
                                     "-markup", "-replies"};
    if (clean) args.push_back("-clean");
    ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.status, 0) << clean << r.err;
    const std::string bundle = dir / "out/attached-files";
    const std::string post = readFile(bundle + "/index.md");
    const std::string first = post.substr(0, post.find("\n* * *\n"));
    const struct {
      std::string section;  // the post's Markdown
      std::vector<std::string> files;  // the names its local links end in
      int pictures;
    } posts[] = {
        {first, {"/a.zip"}, 1},
        {section(post, "**user2**"), {"/b.pdf"}, 0},
        {section(post, "**user3**"), {"/c.txt"}, 1},
    };
    for (const auto& p : posts) {
      ASSERT_FALSE(p.section.empty()) << post;
      const std::vector<std::string> links = localLinks(p.section);
      int pictures = 0;
      for (const std::string& link : links) {
        EXPECT_TRUE(fs::is_regular_file(bundle + "/" + link)) << link << " in\n" << post;
        pictures += link.ends_with(".png");
      }
      for (const std::string& file : p.files) {
        bool linked = false;
        for (const std::string& link : links) linked = linked || link.ends_with(file);
        EXPECT_TRUE(linked) << file << " in\n" << p.section;
      }
      EXPECT_EQ(pictures, p.pictures) << p.section;
    }
    EXPECT_TRUE(contains(post, "The first post.")) << post;
    for (const char* target : {"/forum.php?mod=attachment&aid=QQ", "/forum.php?mod=attachment&aid=Qg",
                               "/forum.php?mod=attachment&aid=Qw", "/data/attachment/forum/p1.png",
                               "/data/attachment/forum/p3.png"})
      EXPECT_EQ(forum.requests(target), clean ? 2 : 1) << target;
    const std::string log = readFile(dir / "out/.forum2md-log.jsonl");
    EXPECT_FALSE(contains(log, "\"warnings\"")) << log;
    EXPECT_FALSE(contains(r.err, "warnings")) << r.err;
  }
}

// A poll thread is a thread in a batch run, with or without -markup; with
// it the post also holds the poll's options and votes.
TEST(MarkupBatchTest, PollThreadIsWrittenWithItsOptions) {
  TableServer forum;
  forum.answer("/thread-9-1-1.html", "text/html; charset=utf-8",
               readFile(kSourceDir + "/tests/fixtures/markup/poll-thread.html"));
  for (bool markup : {false, true}) {
    TempDir dir;
    writeFile(dir / "list", forum.url("/thread-9-1-1.html") + "\n");
    std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0"};
    if (markup) args.push_back("-markup");
    ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(readFile(dir / "out/.forum2md-log.jsonl"), "\"status\":\"written\""));
    std::vector<std::string> md;
    for (const std::string& name : entries(dir / "out"))
      if (name.ends_with(".md")) md.push_back(name);
    ASSERT_EQ(md.size(), 1u);
    const PostFile written = readPost(readFile(dir / ("out/" + md[0])));
    ASSERT_EQ(written.shape, "");
    EXPECT_TRUE(contains(written.body, "大家投个票吧。")) << written.body;
    EXPECT_EQ(contains(written.body, "面条 — 3 (50.00%)"), markup) << written.body;
    EXPECT_EQ(contains(written.body, "不吃 — 1 (16.67%)"), markup) << written.body;
  }
}

// What a post loses is a warning: hidden content, a post that comes out
// empty, a picture behind the log-in wall (which keeps its address). A
// single run logs each; a batch run puts them on the record and counts
// them. Without -markup the run is as before.
TEST(MarkupWarningsTest, WhatAPostLosesIsSaid) {
  TableServer forum;
  const std::string login = "<!DOCTYPE html><html><body><div id=\"messagetext\"><p>请先登录</p></div></body></html>";
  forum.answer("/data/attachment/forum/locked.png", "text/html; charset=utf-8", login);
  const std::string posts =
      post(1, "Look:<img aid=\"9\" src=\"static/image/common/none.gif\" zoomfile=\"data/attachment/forum/locked.png\" />"
              "<div class=\"locked\">本帖隐藏的内容需要回复才可以浏览</div>") +
      post(2, "<script type=\"text/javascript\">document.write('<b>hi</b>');</script>");
  forum.answer("/thread-8-1-1.html", "text/html; charset=utf-8", page("Lost things", posts));
  const std::string thread = forum.url("/thread-8-1-1.html");
  const std::string picture = forum.url("/data/attachment/forum/locked.png");
  const std::vector<std::string> markupLines = {
      "attachment needs login: " + picture,
      "hidden content: the account cannot see it",
      "empty post: the page shows content that was not converted",
  };
  {
    TempDir dir;
    ToolRun r = runTool({"-url", thread, "-out", "t.md", "-replies", "-images", "pics", "-markup"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logMessages(r.err), markupLines) << r.err;
    const std::string written = readFile(dir / "t.md");
    EXPECT_TRUE(contains(written, "](" + picture + ")")) << written;
    EXPECT_TRUE(contains(written, "*本帖隐藏的内容需要回复才可以浏览*")) << written;
  }
  {
    TempDir dir;
    ToolRun r = runTool({"-url", thread, "-out", "t.md", "-replies", "-images", "pics"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logMessages(r.err),
              std::vector<std::string>{"image not kept: " + picture + ": not an image (Content-Type: text/html; charset=utf-8)"})
        << r.err;
  }
  {
    TempDir dir;
    writeFile(dir / "list", thread + "\n");
    ToolRun r = runTool({"-urls", "list", "-dir", "out", "-rate", "0", "-replies", "-bundle", "-markup"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = readFile(dir / "out/.forum2md-log.jsonl");
    for (const std::string& line : markupLines) EXPECT_TRUE(contains(log, "\"" + line + "\"")) << line << "\n" << log;
    EXPECT_TRUE(contains(r.err, ", 3 warnings (see the log)")) << r.err;
  }
}

bool hugoInstalled() { return ::access("/usr/bin/hugo", X_OK) == 0; }

// A -markup bundle with replies builds: the code block is a `pre` with its
// text, the table a `table`, every attachment a link to a file of the site.
TEST(MarkupHugoTest, CodeTableAndAttachmentsBuild) {
  if (!hugoInstalled()) GTEST_SKIP() << "hugo is not installed (scripts/install-deps installs it)";
  TableServer forum;
  const std::string code =
      "<div class=\"blockcode\"><div id=\"code_ab1\"><ol><li>#include &lt;iostream&gt;<br />"
      "<li>int main() {<br /><li>&nbsp;&nbsp;std::cout &lt;&lt; \"hi\";<br /><li>}</ol></div>"
      "<em onclick=\"copycode($('code_ab1'));\">复制代码</em></div>";
  const std::string table =
      "<table class=\"t_table\" cellspacing=\"0\" width=\"98%\"><tr><td>型号</td><td>价格</td></tr>"
      "<tr><td>A100</td><td>1999</td></tr></table>";
  const std::string thread = attachmentThread(forum, "Code:" + code + "Prices:" + table);
  TempDir dir;
  const std::string site = dir / "site";
  fs::create_directories(site + "/layouts/_default");
  std::ofstream(site + "/config.toml") << "baseURL = \"http://site.example.org/\"\n"
                                          "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"robotsTXT\", \"404\"]\n";
  std::ofstream(site + "/layouts/_default/single.html") << "{{ .Content }}";
  std::ofstream(site + "/layouts/_default/list.html") << "{{ .Title }}";
  writeFile(dir / "list", thread + "\n");
  ToolRun r = runTool({"-urls", "list", "-dir", site + "/content/posts", "-rate", "0", "-markup", "-bundle",
                       "-replies", "-attachments"},
                      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  RunOptions hugoOptions;
  hugoOptions.cwd = dir.path();
  hugoOptions.env = {"HUGO_CACHEDIR=" + dir.path() + "/hugo-cache"};
  ToolRun hugo = runProgram("/usr/bin/hugo", {"--source", site, "--quiet"}, hugoOptions);
  ASSERT_EQ(hugo.status, 0) << hugo.out << hugo.err;
  const std::string html = readFile(site + "/public/posts/attached-files/index.html");
  EXPECT_TRUE(RE2::PartialMatch(html, R"re(<pre[^>]*><code>#include &lt;iostream&gt;\nint main\(\) {\n  )re"
                                      R"re(std::cout &lt;&lt; &#34;hi&#34;;\n}\n</code></pre>)re"))
      << html;
  EXPECT_FALSE(contains(html, "复制代码")) << html;
  EXPECT_TRUE(contains(html, "<table>")) << html;
  EXPECT_TRUE(contains(html, "<td>A100</td>")) << html;
  for (const char* name : {"a.zip", "b.pdf", "c.txt"}) {
    const RE2 link("<a href=\"([^\"]+/" + RE2::QuoteMeta(name) + ")\"");
    std::string target;
    ASSERT_TRUE(RE2::PartialMatch(html, link, &target)) << name << "\n" << html;
    EXPECT_FALSE(target.starts_with("http")) << target;
    EXPECT_TRUE(fs::is_regular_file(site + "/public/posts/attached-files/" + target)) << target;
  }
  static const RE2 image(R"re(<img src="([^"]+\.png)")re");
  re2::StringPiece rest(html);
  int pictures = 0;
  for (std::string src; RE2::FindAndConsume(&rest, image, &src); ++pictures) {
    EXPECT_FALSE(src.starts_with("http")) << src;
    EXPECT_TRUE(fs::is_regular_file(site + "/public/posts/attached-files/" + src)) << src;
  }
  EXPECT_EQ(pictures, 2) << html;
}

}  // namespace
