// Pages shaped as real forums serve them (a guest's view with its log-in
// notice, a theme's lazy images, anti-copy filler, an older GBK page) through
// the built forum2md against a forum on 127.0.0.1: -clean, -layout auto,
// -attachments and -name translit, and the result built into a site by Hugo.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "forum/page/images.h"
#include "forum/state/runlog.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace forum2md::support;

const std::string kBinary = FORUM2MD_BINARY;
const std::string kSourceDir = FORUM2MD_SOURCE_DIR;

// An empty page is reported but does not stop the test, so a missing fixture shows up here by name
// ahead of the failures that follow from it.
std::string fixture(const std::string& name) {
  std::string page = readFile(kSourceDir + "/tests/fixtures/pages/" + name);
  EXPECT_FALSE(page.empty()) << name;
  return page;
}

// Every regular file below `dir`, relative to it, sorted; hidden ones too.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> out;
  // Iterating over a directory that does not exist would throw; it counts as holding no files.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  // Directory iteration has no defined order, so sorting is what makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The opening bytes of a JPEG file, then `tag`. Different tags give different contents, and the
// same tag gives identical bytes, which matters where files are named by content.
std::string jpeg(const std::string& tag) { return "\xFF\xD8\xFF\xE0" + tag; }

// The guest's view of a thread (UTF-8, current layout) and an older GBK
// thread (classic layout), with everything they link to.
const std::string kGuest = "/thread-1001-1-1.html";
// The query is part of the key in the server's table. The attachment links below share one path
// and differ only in their queries, so each must be asked for exactly as written.
const std::string kClassic = "/viewthread.php?tid=5120";
const std::string kShutterLink = "/forum.php?mod=attachment&aid=NTAxfGE3YjJjM2Q0fDE2MTQ5MTIzMjB8MHwxMDAx&nothumb=yes";
const std::string kZipLink = "/forum.php?mod=attachment&aid=NTAyfGI4YzNkNGU1fDE2MTQ5MTIzMjB8MHwxMDAx";
const std::string kSheetLink = "/forum.php?mod=attachment&aid=NTAzfGM5ZDRlNWY2fDE2MTQ5MTIzMjB8MHwxMDAx";
const std::string kMembersLink = "/forum.php?mod=attachment&aid=NTA0fGQwZTVmNmE3fDE2MTQ5MTIzMjB8MHwxMDAx";
const std::string kCircuitLink = "/attachment.php?aid=7302&k=1c2d&t=1288699000";
const std::string kRadioLink = "/attachment.php?aid=7301&k=9a8b&t=1288699000&nothumb=yes";
const std::string kZip = "PK\x03\x04 repair manual";
const std::string kSheet = "PK\x03\x04 speed table";
const std::string kCircuit = "R1 = 47k, C3 = 0.01uF\n";

// Each answer is a content type, a body and a Content-Disposition value, empty where none is
// wanted. Tests call this first and may replace single answers afterwards, as SizeLimitAndUsage
// does.
void serveForum(TableServer& forum) {
  forum.answer(kGuest, {"text/html; charset=utf-8", fixture("guest.html"), ""});
  // The type names no charset, unlike the guest page's, so the header does not tell the program
  // that this page is GBK.
  forum.answer(kClassic, {"text/html", fixture("classic-gbk.html"), ""});
  forum.answer("/data/attachment/forum/202103/05/101200shutter.jpg", {"image/jpeg", jpeg("shutter"), ""});
  // The same bytes as the picture just above under a second address, so both have the same content
  // name.
  forum.answer(kShutterLink, {"image/jpeg", jpeg("shutter"), "attachment; filename=\"shutter.jpg\""});
  forum.answer("/data/attachment/forum/202103/06/090100sample.jpg", {"image/jpeg", jpeg("sample"), ""});
  forum.answer("/data/attachment/forum/202103/06/090200street.jpg", {"image/jpeg", jpeg("street"), ""});
  forum.answer(kZipLink, {"application/octet-stream", kZip, "attachment; filename=\"repair-manual.zip\""});
  // The forum's own form: the name's raw bytes, in the page's charset.
  forum.answer(kSheetLink, {"application/octet-stream", kSheet, "attachment; filename=\"快门速度表.xlsx\""});
  // An HTML page where a file was asked for: the forum's refusal to a guest. The tests expect a
  // log-in report and a link left pointing at the forum.
  forum.answer(kMembersLink, {"text/html; charset=utf-8",
                              "<!DOCTYPE html><html><body><div id=\"messagetext\"><p>抱歉，只有特定用户可以下载本站附件"
                              "</p><a href=\"member.php?mod=logging&amp;action=login\">登录</a></div></body></html>",
                              ""});
  forum.answer("/attachments/month_1011/20101102_radio.jpg", {"image/jpeg", jpeg("radio"), ""});
  forum.answer(kRadioLink, {"image/jpeg", jpeg("radio"), ""});
  forum.answer(kCircuitLink, {"application/octet-stream", kCircuit,
                              "attachment; filename=\"\xb5\xe7\xc2\xb7\xcd\xbc.txt\""});  // 电路图.txt in GBK
}

// Relative arguments such as "post.md", "list" and "out" resolve against `dir`, which keeps each
// test's files in its own directory.
RunOptions inDir(const std::string& dir) {
  RunOptions options;
  options.cwd = dir;
  options.seconds = 120;
  return options;
}

// Cases come in pairs over one page. Without -clean the guest post must still hold "q8Zr1" and
// "qq_login", which proves that the page has them and gives meaning to their absence with -clean.
// The author shows the same: "作者：林小木" as served, "林小木" once tidied.
TEST(CleanPagesTest, GuestNoticeHiddenTextAndFallbackFields) {
  TableServer forum;
  serveForum(forum);
  TempDir dir;
  const struct {
    const char* name;
    std::string page;
    std::vector<std::string> flags;
    const char* title;
    const char* author;
    std::vector<std::string> kept;
    std::vector<std::string> dropped;
  } cases[] = {
      {"guest view, clean",
       kGuest,
       {"-clean"},
       "旁轴相机快门维修记录",
       "林小木",
       {"快门在 1/500 以上就不走了。", "拆开顶盖以后发现是快门帘的绳子松了。", "[repair-manual.zip](", "[原厂图纸.pdf]("},
       {"qq_login", "connect.php", "登录", "注册", "q8Zr1", "7tLp0", "本帖来自", "zip.gif"}},
      {"guest view as it was", kGuest, {}, "旁轴相机快门维修记录", "作者：林小木", {"q8Zr1", "qq_login"}, {}},
      {"classic GBK page, auto and clean",
       kClassic,
       {"-layout", "auto", "-clean"},
       "电子管收音机修复笔记",
       "老周",
       {"换了滤波电容以后终于出声了。", "[电路图.txt](", "[**radio.jpg**]("},
       {"老牌社区", "attachimg", "编辑"}},
      {"classic GBK page, auto", kClassic, {"-layout", "auto"}, "电子管收音机修复笔记", "老周", {"老牌社区"}, {}},
      {"selector flags are tidied too",
       kClassic,
       {"-title-selector", "div.mainbox h1", "-author-selector", "cite a", "-body-selector", "#postmessage_73001"},
       "电子管收音机修复笔记",
       "老周",
       {},
       {}},
  };
  // All cases write the same post.md in one directory, each run replacing the post of the one
  // before.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-url", forum.url(c.page), "-out", "post.md", "-base-url", forum.url("/")};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ToolRun run = runProgram(kBinary, args, inDir(dir.path()));
    // Has to stop the test: after a failed run, post.md could still be the previous case's, and
    // the checks below would judge the wrong post.
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    PostFile post = readPost(readFile(dir / "post.md"));
    ASSERT_EQ(post.shape, "") << c.name;
    EXPECT_EQ(post.fields["title"], c.title) << c.name;
    EXPECT_EQ(post.fields["author"], c.author) << c.name;
    // Looked for in the body alone; the title and author are compared whole, above.
    for (const std::string& s : c.kept) EXPECT_TRUE(contains(post.body, s)) << c.name << ": " << s << "\n" << post.body;
    for (const std::string& s : c.dropped)
      EXPECT_FALSE(contains(post.body, s)) << c.name << ": " << s << "\n" << post.body;
  }
}

TEST(LazyImagesTest, FullSizePictureBehindAnyPlaceholder) {
  TableServer forum;
  serveForum(forum);
  TempDir dir;
  ToolRun run = runProgram(kBinary,
                           {"-url", forum.url(kGuest), "-out", "post.md", "-base-url", forum.url("/"), "-keep-images"},
                           inDir(dir.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string post = readFile(dir / "post.md");
  // Each picture must point at its full-size address on the forum. The shutter picture is expected
  // by its plain path, not by its attachment link.
  for (const std::string& s : {"![](" + forum.url("/data/attachment/forum/202103/06/090100sample.jpg") + ")",
                               "![](" + forum.url("/data/attachment/forum/202103/06/090200street.jpg") + ")",
                               "![](" + forum.url("/data/attachment/forum/202103/05/101200shutter.jpg") + ")"})
    EXPECT_TRUE(contains(post, s)) << s << "\n" << post;
  // Traces of the placeholders that stand in a lazy image's `src`; one of them left in the post
  // means that a picture was taken from the wrong attribute.
  for (const char* s : {"none.gif", "data:image"}) EXPECT_FALSE(contains(post, s)) << s << "\n" << post;
}

// Each test gets its own forum and directory, so request counts start at zero. Within a test they
// add up over all its runs, which the test of repeated runs relies on.
class AttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveForum(forum_);
    // The temporary stream closes at the end of the statement, so the list is on disk before any
    // run reads it.
    std::ofstream(dir_ / "list") << forum_.url(kGuest) << "\n" << forum_.url(kClassic) << "\n";
  }

  // Runs the batch over both threads with the common flags, then `more`. Retries are off, so a
  // request count above one cannot come from a retry.
  ToolRun run(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"-urls", "list", "-dir", "out", "-rate", "0", "-retries", "0",
                                     "-base-url", forum_.url("/"), "-layout", "auto", "-clean"};
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(kBinary, args, inDir(dir_.path()));
  }

  std::string logText() { return readFile(dir_ / "out/.forum2md-log.jsonl"); }

  TableServer forum_;
  TempDir dir_;
};

TEST_F(AttachmentsTest, SavedOnceUnderTheirNamesLogInWallsReported) {
  ToolRun first = run({"-images", "out/files", "-attachments"});
  ASSERT_EQ(first.status, 0) << first.err;
  // An attachment is saved under its own name in a folder named by its content, whereas a picture
  // is one file named by its content with the extension added. Two attachments of the same name
  // but different contents therefore do not collide.
  const std::string zip = forum2md::contentName(kZip, "") + "/repair-manual.zip";
  const std::string sheet = forum2md::contentName(kSheet, "") + "/快门速度表.xlsx";
  const std::string circuit = forum2md::contentName(kCircuit, "") + "/电路图.txt";
  const std::vector<std::string> files = filesBelow(dir_ / "out/files");
  for (const std::string& name : {zip, sheet, circuit, forum2md::contentName(jpeg("shutter"), ".jpg"),
                                  forum2md::contentName(jpeg("radio"), ".jpg")})
    EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
  // The saved file must hold the served bytes unchanged, and under a UTF-8 name although the
  // server sent the name in GBK.
  EXPECT_EQ(readFile(dir_ / "out/files/" + circuit), kCircuit);

  // The posts are told apart by a word from the guest thread's title, so the test does not depend
  // on how the files are named.
  std::string guestPost, classicPost;
  for (const std::string& name : entries(dir_ / "out")) {
    if (!name.ends_with(".md")) continue;
    std::string text = readFile(dir_ / "out/" + name);
    (contains(text, "旁轴") ? guestPost : classicPost) = text;
  }
  // The link's text keeps the readable name while its target is percent-encoded UTF-8: 快 is the
  // bytes E5 BF AB, so "%E5%BF%AB". Targets start at "files/" because the posts lie in "out" and
  // the store in "out/files". The members-only file was not saved and keeps its forum address.
  for (const std::string& s : {"[repair-manual.zip](files/" + zip + ")",
                               "[快门速度表.xlsx](files/" + forum2md::contentName(kSheet, "") +
                                   "/%E5%BF%AB%E9%97%A8%E9%80%9F%E5%BA%A6%E8%A1%A8.xlsx)",
                               "[原厂图纸.pdf](" + forum_.url(kMembersLink) + ")"})
    EXPECT_TRUE(contains(guestPost, s)) << s << "\n" << guestPost;
  // The name was sent in GBK, where 电 is B5 E7; the target must have its UTF-8 bytes, "%E7%94%B5".
  // Escaping the raw header bytes would give a different link.
  EXPECT_TRUE(contains(classicPost, "[电路图.txt](files/" + forum2md::contentName(kCircuit, "") +
                                        "/%E7%94%B5%E8%B7%AF%E5%9B%BE.txt)"))
      << classicPost;

  // Fetched once, with the thread as Referer; the log-in wall is reported.
  for (const std::string& link : {kZipLink, kSheetLink, kCircuitLink, kMembersLink})
    EXPECT_EQ(forum_.requests(link), 1) << link;
  // Compared with the thread's full address, not just the forum's.
  EXPECT_EQ(forum_.referer(kZipLink), forum_.url(kGuest));
  const std::string log = logText();
  // The quotes are part of the search, so the warning must be a whole JSON string with nothing
  // before or after it.
  EXPECT_TRUE(contains(log, "\"attachment needs login: " + forum_.url(kMembersLink) + "\"")) << log;
  EXPECT_TRUE(contains(log, "\"file\":\"" + zip + "\"")) << log;

  // Forced again: the same posts, nothing saved fetched again.
  ToolRun again = run({"-images", "out/files", "-attachments", "-force"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Counts cover both runs, so a total of 1 means that the forced run sent no request for these
  // links.
  for (const std::string& link : {kZipLink, kSheetLink, kCircuitLink, kShutterLink})
    EXPECT_EQ(forum_.requests(link), 1) << link;
  // One request in each run: nothing was saved the first time, so there is nothing to reuse and
  // the link is tried again.
  EXPECT_EQ(forum_.requests(kMembersLink), 2);
  for (const std::string& name : entries(dir_ / "out")) {
    if (!name.ends_with(".md")) continue;
    std::string text = readFile(dir_ / "out/" + name);
    // Byte for byte the same: reusing saved files must give the same links as fetching them did.
    EXPECT_EQ(text, contains(text, "旁轴") ? guestPost : classicPost) << name;
  }
}

TEST_F(AttachmentsTest, SizeLimitAndUsage) {
  // Replaces the answer given in SetUp. The body is 1,100,018 bytes, above 1 MB whether that is
  // taken as 1,000,000 or as 1,048,576 bytes.
  forum_.answer(kZipLink, {"application/zip", kZip + std::string(1100000, 'z'), "attachment; filename=\"big.zip\""});
  ToolRun single = runProgram(kBinary,
                              {"-url", forum_.url(kGuest), "-out", "post.md", "-images", "files", "-attachments",
                               "-max-attachment-mb", "1", "-base-url", forum_.url("/")},
                              inDir(dir_.path()));
  // An attachment that is too large or behind a log-in is a warning, not a failure: the post is
  // still written and the status stays 0.
  ASSERT_EQ(single.status, 0) << single.err;
  const std::vector<std::string> messages = logMessages(single.err);
  for (const std::string& want : {"attachment not kept: " + forum_.url(kZipLink) + ": attachment larger than 1 MB",
                                  "attachment needs login: " + forum_.url(kMembersLink)})
    EXPECT_NE(std::find(messages.begin(), messages.end(), want), messages.end()) << want << "\n" << single.err;
  // The link goes back to the forum's address, and its text is the name on the page, not the
  // "big.zip" of the response header.
  EXPECT_TRUE(contains(readFile(dir_ / "post.md"), "[repair-manual.zip](" + forum_.url(kZipLink) + ")"));

  // Neither -images nor -bundle is given, so attachments would have no place to go; this is a
  // usage error, status 2.
  ToolRun usage = runProgram(kBinary, {"-url", forum_.url(kGuest), "-attachments"}, inDir(dir_.path()));
  EXPECT_EQ(usage.status, 2);
  // Only the first line is compared; whatever follows it on stderr is left open.
  EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), "flag -attachments needs -images or -bundle");
}

// A small thread page of the current layout with `title`.
std::string threadPage(const std::string& title) {
  // `title` goes into the markup unescaped, so it must not hold "<" or "&". The meta tag is what
  // declares UTF-8, as the test serves the page as plain "text/html".
  return "<html><head><meta charset=\"utf-8\"></head><body><div id=\"postlist\"><table><tr><td><h1 class=\"ts\">"
         "<span id=\"thread_subject\">" + title + "</span></h1></td></tr></table>"
         "<div id=\"post_1\"><table class=\"plhin\"><tr><td class=\"pls\"></td><td class=\"plc\"><div class=\"pcb\">"
         "<div class=\"t_fsz\"><table><tr><td class=\"t_f\">text</td></tr></table></div></div></td></tr></table>"
         "</div></div></body></html>";
}

// The first two titles are equal, so the second name takes "-2". Kana and Hangul are romanized,
// while Han characters are read as Chinese even in a Japanese title: 修理 gives "xiu-li". "！？" has
// no letter to use and falls back to the thread's id.
TEST(TranslitNamesTest, TitlesInOtherScriptsGiveReadableNames) {
  TableServer forum;
  const struct {
    const char* title;
    const char* file;
  } cases[] = {
      {"上海币安难友维权", "shang-hai-bi-an-nan-you-wei-quan.md"},
      {"上海币安难友维权", "shang-hai-bi-an-nan-you-wei-quan-2.md"},
      {"Ремонт старого фотоаппарата", "remont-starogo-fotoapparata.md"},
      {"カメラの修理", "kamerano-xiu-li.md"},
      {"카메라 수리", "kamela-suli.md"},
      {"كامېرا رېمونتى", "kamera-remonti.md"},
      {"！？", "thread-7.md"},
  };
  TempDir dir;
  std::ofstream list(dir / "list");
  int id = 1;
  // Ids follow the table's order from 1, so the last case is thread 7 and must yield
  // "thread-7.md"; a case added before it changes that name.
  for (const auto& c : cases) {
    const std::string target = "/thread-" + std::to_string(id++) + "-1-1.html";
    forum.answer(target, {"text/html", threadPage(c.title), ""});
    list << forum.url(target) << "\n";
  }
  // Closed by hand because the stream lives until the end of the test: the list must be flushed
  // before the program reads it.
  list.close();
  ToolRun run = runProgram(kBinary, {"-urls", "list", "-dir", "out", "-rate", "0", "-jobs", "1", "-name", "translit"},
                           inDir(dir.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  // Names are only looked up, not matched to threads, so the test does not tell which of the two
  // equal titles got the suffix.
  const std::vector<std::string> files = entries(dir / "out");
  for (const auto& c : cases)
    EXPECT_NE(std::find(files.begin(), files.end(), c.file), files.end()) << c.title << " -> " << c.file;
}

bool hugoInstalled() { return ::access("/usr/bin/hugo", X_OK) == 0; }

// Percent-escapes of a link decoded.
std::string unescaped(const std::string& link) {
  // A '%' with two characters after it becomes one byte, so "%E5%BF%AB" turns into the three bytes
  // of 快. A '%' too near the end is copied as it is. The two characters must be hex digits, as
  // std::stoi throws if it finds no number.
  std::string out;
  for (size_t i = 0; i < link.size(); ++i) {
    if (link[i] == '%' && i + 2 < link.size()) {
      out.push_back(static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16)));
      // Together with the loop's own step this passes all three characters of the escape.
      i += 2;
    } else {
      out.push_back(link[i]);
    }
  }
  return out;
}

TEST(PagesHugoSiteTest, BundlesWithAttachmentsBuildIntoASite) {
  // Skipped, not failed, where the generator is absent, so the other tests still count on such a
  // machine.
  if (!hugoInstalled()) GTEST_SKIP() << "hugo is not installed (scripts/install-deps installs it)";
  TableServer forum;
  serveForum(forum);
  TempDir dir;
  const std::string site = dir / "site";
  fs::create_directories(site + "/layouts/_default");
  std::ofstream(site + "/config.toml") << "baseURL = \"http://site.example.org/\"\n"
                                          "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"robotsTXT\", \"404\"]\n";
  // The template puts title, author and cover into the HTML beside the content, so the searches
  // below cover the front matter as well as the body, and the cover's `src` is checked like any
  // other link.
  std::ofstream(site + "/layouts/_default/single.html")
      << "<h1>{{ .Title }}</h1><p class=\"author\">{{ .Params.author }}</p>"
         "<img class=\"cover\" src=\"{{ .Params.coverImg }}\">{{ .Content }}";
  std::ofstream(site + "/layouts/_default/list.html") << "{{ .Title }}";
  std::ofstream(dir / "list") << forum.url(kGuest) << "\n" << forum.url(kClassic) << "\n";

  // With -bundle each thread is a folder holding its post and files, which Hugo publishes
  // together; no -images folder is needed.
  ToolRun tool = runProgram(kBinary,
                            {"-urls", "list", "-dir", site + "/content/posts", "-rate", "0", "-base-url",
                             forum.url("/"), "-bundle", "-meta", "-attachments", "-clean", "-layout", "auto"},
                            inDir(dir.path()));
  ASSERT_EQ(tool.status, 0) << tool.err;
  RunOptions hugoOptions = inDir(dir.path());
  // Keeps Hugo's cache inside the temporary directory, so the test neither uses nor leaves one
  // elsewhere.
  hugoOptions.env = {"HUGO_CACHEDIR=" + dir.path() + "/hugo-cache"};
  ToolRun hugo = runProgram("/usr/bin/hugo", {"--source", site, "--quiet"}, hugoOptions);
  ASSERT_EQ(hugo.status, 0) << hugo.out << hugo.err;

  // The raw string needs the `re` delimiter, since the pattern itself contains `)"`, which would
  // end a plain one.
  static const RE2 link(R"re((?:src|href)="([^"]+)")re");
  int pages = 0, attachments = 0, images = 0, remote = 0;
  for (const std::string& folder : entries(site + "/public/posts")) {
    const std::string page = site + "/public/posts/" + folder;
    // Passes over plain files that lie beside the page folders, such as the section's own
    // index.html.
    if (!fs::is_directory(page)) continue;
    ++pages;
    const std::string html = readFile(page + "/index.html");
    for (const char* s : {"qq_login", "connect.php", "mod=logging", "mod=register", "q8Zr1", "7tLp0", "本帖来自",
                          "老牌社区", "作者："})
      EXPECT_FALSE(contains(html, s)) << folder << ": " << s << "\n" << html;
    // `rest` is a view into `html`, which must outlive it. Each FindAndConsume call cuts it off
    // after the match, so the loop visits every link once and ends when none is left.
    re2::StringPiece rest(html);
    for (std::string target; RE2::FindAndConsume(&rest, link, &target);) {
      if (target.empty()) continue;
      // Absolute links are only counted, not followed; what remains is taken as relative to the
      // page.
      if (target.starts_with("http://")) {
        ++remote;
        continue;
      }
      // Links are percent-encoded but the files on disk have plain names, so the target is decoded
      // before it is joined to the page's folder. lexically_normal then resolves "." and ".." in
      // the text of the path alone.
      const std::string file = (fs::path(page) / unescaped(target)).lexically_normal().string();
      EXPECT_TRUE(fs::is_regular_file(file)) << folder << ": " << target << " -> " << file;
      (contains(target, ".jpg") ? images : attachments) += 1;
    }
  }
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(attachments, 3) << "the zip, the sheet and the circuit";
  // Counts links, not files: a cover that also stands in the text counts twice, which is how the
  // four distinct pictures served can reach five.
  EXPECT_GE(images, 5);
  // Only the members-only attachment stays on the forum.
  EXPECT_EQ(remote, 1);

  // Nothing of the tool's own (run logs, temporary files, the image store)
  // is published.
  for (const std::string& file : filesBelow(site + "/public")) {
    const std::string name = fs::path(file).filename().string();
    // The whole path below "public" is searched, so a folder named after the tool is caught too;
    // the temporary directory's own path is not part of it.
    EXPECT_FALSE(contains(file, "forum2md")) << file;
    EXPECT_FALSE(name.ends_with(".jsonl") || name.ends_with(".tmp") || name.starts_with(".")) << file;
  }
}

}  // namespace
