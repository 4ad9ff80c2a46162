// Keeping images, dates, boards and old addresses, through the built
// forum2md: every request goes to a proxy on 127.0.0.1 (http_proxy), which
// answers for the forum's and the image host's addresses from a table, so
// the pages can hold the addresses real pages hold. The last test builds the
// posts into a site with Hugo and checks what the site shows.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "forum/page/images.h"
#include "forum/state/runlog.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace forum2md::support;

const std::string kBinary = FORUM2MD_BINARY;
// What the summary says after the number of threads skipped.
const std::string kSkipNote = " (written before; -force converts them again)";
const std::string kSourceDir = FORUM2MD_SOURCE_DIR;

// Every regular file below `dir`, relative to it, sorted; hidden ones too.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> out;
  // A directory that does not exist counts as empty, since the recursive iterator would throw on
  // it. The -keep-images case relies on this: it expects 0 files below an image directory that its
  // run never makes.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  // Directory iteration has no fixed order, so the list is sorted. A caller comparing a whole list
  // must sort its expected names too.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `program` with `args` in `cwd`, with `env` added to the
// environment; Hugo and batch runs with images get two minutes.
ToolRun runAt(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env = {}) {
  RunOptions options;
  options.cwd = cwd;
  options.env = env;
  options.seconds = 120;
  return runProgram(program, args, options);
}

// Pictures as small as their formats allow; the tool only looks at their
// first bytes.
std::string picture(const std::string& format, const std::string& tag) {
  // The tag makes the bytes of two pictures of one format differ, so each gets its own content
  // name, while equal format and tag give the same file.
  if (format == "jpg") return "\xFF\xD8\xFF\xE0" + tag;
  if (format == "png") return std::string("\x89PNG\r\n\x1A\n", 8) + tag;
  if (format == "gif") return "GIF89a" + tag;
  // The explicit length is needed because the size field holds NUL bytes: a plain literal would
  // end after the 5 bytes "RIFF\x10". The 16 are 4 for RIFF, 4 for the size, 4 for WEBP and 4 for
  // "VP8 " with its space.
  if (format == "webp") return std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + tag;
  return tag;
}

// A thread page of this layout, small: breadcrumb, title with a type
// label, the first post with its time and `body`, and a reply.
std::string threadPage(const std::string& title, const std::string& body,
                       const std::string& time = "2020-2-26 20:39:24") {
  // The tests read several front matter fields back from this markup: the label [闲聊] becomes the
  // tag without its brackets, the middle breadcrumb link 灌水区 becomes the category, and the
  // unpadded month in 2020-2-26 comes out as 02. The reply carries a picture of its own, which
  // must not show up among the post's files.
  return "<html><head><meta charset=\"utf-8\"></head><body>"
         "<div id=\"pt\"><a href=\"forum.php\">论坛</a> <a href=\"forum-7-1.html\">灌水区</a> "
         "<a href=\"thread-1-1-1.html\">" + title + "</a></div>"
         "<div id=\"postlist\"><table><tr><td><h1 class=\"ts\"><a href=\"#\">[闲聊]</a>"
         "<span id=\"thread_subject\">" + title + "</span></h1></td></tr></table>"
         "<div id=\"post_1\"><table class=\"plhin\"><tr>"
         "<td class=\"pls\"><div class=\"pls\"><div class=\"pi\"><div class=\"authi\">"
         "<a href=\"space-uid-1.html\">author</a></div></div></div></td>"
         "<td class=\"plc\"><div class=\"pi\"><div class=\"authi\"><em id=\"authorposton1\">发表于 " + time +
         "</em></div></div><div class=\"pcb\"><div class=\"t_fsz\"><table><tr>"
         "<td class=\"t_f\" id=\"postmessage_1\">" + body + "</td></tr></table></div></div></td>"
         "</tr></table></div>"
         "<div id=\"post_2\"><table class=\"plhin\"><tr><td class=\"pls\"></td>"
         "<td class=\"plc\"><div class=\"pcb\"><div class=\"t_fsz\"><table><tr><td class=\"t_f\">"
         "<img src=\"static/image/common/none.gif\" zoomfile=\"data/reply.png\">reply</td></tr></table>"
         "</div></div></td></tr></table></div></div></body></html>";
}

// The trailing slash matters: page and image paths are appended to this directly, and it is also
// the value passed to -base-url.
const std::string kForum = "http://bbs.example.org/";
const std::string kFixtureUrl = kForum + "thread-8841-1-1.html";

// The fixture page and everything it links to, as the forum would serve it.
void serveFixture(TableServer& proxy) {
  // Seven picture and attachment addresses are answered below besides the page itself. The page
  // also links to img.example.org/forum/201801/removed.jpg, which is left out of the table on
  // purpose of the tests: the proxy's 404 for it is the one warning they expect.
  proxy.answer(kFixtureUrl, "text/html; charset=utf-8", readFile(kSourceDir + "/tests/golden/full-thread.html"));
  const std::string scope = picture("jpg", "scope");
  // The same bytes are served at this address and at the attachment address after it, so a run
  // makes two requests but stores one file.
  proxy.answer(kForum + "data/attachment/forum/201902/20/224501kq7rzzr5r7ipq1ip.jpg", "image/jpeg", scope);
  proxy.answer(kForum + "forum.php?mod=attachment&aid=OTkxMXw1YjE4ZTc2MnwxNTUwNjc0NjAwfDB8ODg0MQ%3D%3D&nothumb=yes",
               "image/jpeg", scope);
  proxy.answer(kForum + "static/image/smiley/default/lol.gif", "image/gif", picture("gif", "lol"));
  proxy.answer("http://img.example.org/forum/201902/timing.png", "image/png", picture("png", "timing"));
  // The content type says nothing about a picture here, yet the tests expect this one to be stored
  // as .webp, so the format has to come from the first bytes.
  proxy.answer("http://img.example.org/forum/201902/board.webp", "application/octet-stream",
               picture("webp", "board"));
  proxy.answer(kForum + "forum.php?mod=attachment&aid=OTkxMnxjMGZmZWUxMnwxNTUwNjc0NjAwfDB8ODg0MQ%3D%3D",
               "image/png", picture("png", "circuit"));
  // An attachment that is no picture: it is requested like the others, but it must not be stored
  // and must not cause a warning.
  proxy.answer(kForum + "forum.php?mod=attachment&aid=OTkxM3xkZWFkYmVlZnwxNTUwNjc0NjAwfDB8ODg0MQ%3D%3D",
               "application/zip", "PK\x03\x04 project");
}

const std::vector<std::string> kFixtureFlags = {
    "-meta", "-timezone", "+08:00", "-base-url", kForum, "-old-image-host", "img.example.org",
    "-new-image-host", "img.blog.example.net"};

// Takes its first list by value, so the caller's list stays as it was and calls can be nested. It
// appends any strings, and is also used to add a file name to an expected list.
std::vector<std::string> withFlags(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The store names of the fixture's five distinct pictures.
std::vector<std::string> fixtureImageNames() {
  using forum2md::contentName;
  // The names come from the program's own contentName, so a change of naming scheme does not break
  // these lists. The scope picture appears once although it has two addresses, and the result is
  // sorted to match filesBelow.
  std::vector<std::string> names = {
      contentName(picture("jpg", "scope"), ".jpg"),   contentName(picture("gif", "lol"), ".gif"),
      contentName(picture("png", "timing"), ".png"),  contentName(picture("webp", "board"), ".webp"),
      contentName(picture("png", "circuit"), ".png"),
  };
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeepImagesTest, FixturePageWithEveryOption) {
  TableServer proxy;
  serveFixture(proxy);
  TempDir dir;
  // Only the folder for the post is made beforehand; the image folder site/img is left for the run
  // to create.
  fs::create_directories(dir / "site/posts");
  ToolRun run = runAt(
      kBinary,
      withFlags({"-url", kFixtureUrl, "-out", dir / "site/posts/lpuart.md", "-images", dir / "site/img"},
                kFixtureFlags),
      dir.path(), proxy.proxyEnv());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // The whole list is compared, not just searched, so a second warning, for example about the zip
  // attachment, would fail the test.
  EXPECT_EQ(logMessages(run.err),
            std::vector<std::string>{
                "image not kept: http://img.example.org/forum/201801/removed.jpg: status code error:404"});
  EXPECT_EQ(readFile(dir / "site/posts/lpuart.md"), readFile(kSourceDir + "/tests/golden/full-thread.md"));
  std::vector<std::string> want;
  for (const std::string& name : fixtureImageNames()) want.push_back("img/" + name);
  // No further sort is needed: every name in want starts with "img/", which sorts before
  // "posts/lpuart.md".
  EXPECT_EQ(filesBelow(dir / "site"), withFlags(want, {"posts/lpuart.md"}));
  // One picture at two addresses is stored once but fetched from each; the
  // page's address goes with every image request.
  EXPECT_EQ(proxy.requests(kForum + "data/attachment/forum/201902/20/224501kq7rzzr5r7ipq1ip.jpg"), 1);
  EXPECT_EQ(proxy.referer("http://img.example.org/forum/201902/timing.png"), kFixtureUrl);
  // Replies' images are not the post's.
  EXPECT_EQ(proxy.requests(kForum + "data/attachment/forum/201902/21/081200reply.png"), 0);
}

TEST(KeepImagesTest, LinkPrefixAndKeepOnly) {
  TableServer proxy;
  serveFixture(proxy);
  TempDir dir;
  const std::string scope = forum2md::contentName(picture("jpg", "scope"), ".jpg");
  // Each case converts the same page to posts/p.md and differs only in how images are kept. With
  // the default prefix the link is the path from the post's folder to the image folder, hence
  // "../static/images/"; -image-url replaces that path, and -keep-images leaves the forum's
  // address.
  const struct {
    const char* name;
    std::vector<std::string> flags;
    std::string cover;  // the coverImg line
    bool downloads;
  } cases[] = {
      {"default prefix", {"-images", dir / "static/images"}, "coverImg: \"../static/images/" + scope + "\"", true},
      {"-image-url", {"-images", dir / "static/images", "-image-url", "/images"},
       "coverImg: \"/images/" + scope + "\"", true},
      {"-keep-images", {"-keep-images"},
       "coverImg: \"http://bbs.example.org/data/attachment/forum/201902/20/224501kq7rzzr5r7ipq1ip.jpg\"", false},
  };
  for (const auto& c : cases) {
    // Pictures left by an earlier case would be counted again below: the -keep-images case would
    // find 5 files instead of 0.
    fs::remove_all(dir / "static");
    fs::create_directories(dir / "posts");
    // One proxy serves all the cases and its counter keeps growing, so each case checks the
    // difference from this value.
    const int before = proxy.totalRequests();
    ToolRun run = runAt(
        kBinary, withFlags(withFlags({"-url", kFixtureUrl, "-out", "posts/p.md"}, c.flags), kFixtureFlags),
        dir.path(), proxy.proxyEnv());
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::string post = readFile(dir / "posts/p.md");
    EXPECT_NE(post.find(c.cover + "\n"), std::string::npos) << c.name << "\n" << post;
    // Images that stay remote get the new host; none is dropped.
    EXPECT_NE(post.find("(http://img.blog.example.net/forum/201801/removed.jpg)"), std::string::npos)
        << c.name << "\n" << post;
    // none.gif is the placeholder in src while the real address sits in another attribute; finding
    // it in the post would mean that the placeholder was taken for the picture.
    EXPECT_EQ(post.find("none.gif"), std::string::npos) << c.name;
    // The 9 requests are the page, the seven addresses in the proxy's table and removed.jpg, which
    // is asked for although it gives 404. Without downloads only the page is fetched.
    EXPECT_EQ(proxy.totalRequests() - before, c.downloads ? 9 : 1) << c.name;
    // Of the eight addresses asked for, removed.jpg and the zip file are not stored and the two
    // scope addresses share a file, which leaves 5.
    EXPECT_EQ(filesBelow(dir / "static/images").size(), c.downloads ? 5u : 0u) << c.name;
  }
}

TEST(KeepImagesTest, UsageErrors) {
  TempDir dir;
  // No file named "list" exists in the directory, so the cases with -urls also show that the flags
  // are checked before the list is opened.
  const struct { std::vector<std::string> args; const char* message; } cases[] = {
      {{"-urls", "list", "-bundle", "-images", "img"}, "flag -bundle cannot be used with -images"},
      {{"-url", "http://127.0.0.1:1/", "-bundle"}, "flag -bundle is for batch runs (with -urls)"},
      {{"-url", "http://127.0.0.1:1/", "-image-url", "/img"}, "flag -image-url needs -images"},
      {{"-urls", "list", "-bundle", "-image-url", "/img"}, "flag -image-url cannot be used with -bundle"},
      {{"-url", "http://127.0.0.1:1/", "-images="}, "invalid value \"\" for flag -images: empty directory"},
      {{"-url", "http://127.0.0.1:1/", "-timezone", "8"},
       "invalid value \"8\" for flag -timezone: not +HH:MM or -HH:MM"},
      {{"-url", "http://127.0.0.1:1/", "-meta=maybe"}, "invalid value \"maybe\" for flag -meta: not a boolean"},
  };
  for (const auto& c : cases) {
    ToolRun run = runAt(kBinary, c.args, dir.path());
    EXPECT_EQ(run.status, 2) << c.message;
    // Only the first line has to equal the message, so more text may follow it. If there is no
    // line break, find gives npos and the whole output is compared.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
    EXPECT_EQ(filesBelow(dir.path()).size(), 0u) << c.message;
  }
}

// Two posts sharing a picture, and every way an image can fail.
class BatchImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The four images name their real address in four different attributes: zoomfile, file,
    // data-original and data-src. The first one works, the second is answered with HTML, the third
    // is not in the proxy's table and gives 404, and the fourth is too large. The attachment link
    // at the end leads to a picture and must become an image.
    const std::string body1 =
        "<p>first</p>"
        "<img src=\"static/image/common/none.gif\" zoomfile=\"data/attachment/shared.png\">"
        "<img src=\"static/image/common/none.gif\" file=\"http://img.example.org/notimage.png\">"
        "<img data-original=\"http://img.example.org/gone.png\">"
        "<img src=\"static/image/common/none.gif\" data-src=\"http://img.example.org/huge.png\">"
        "<p><a href=\"forum.php?mod=attachment&amp;aid=QQ%3D%3D\">下载附件</a> photo.gif</p>";
    // The shared picture is written here as a full address in src, but in the first post as a
    // relative zoomfile. Both must resolve to the same address for it to be requested once.
    const std::string body2 =
        "<p>second</p><img src=\"http://bbs.example.org/data/attachment/shared.png\">"
        "<img src=\"static/image/common/none.gif\" zoomfile=\"data/attachment/own.jpg\">";
    proxy_.answer(kForum + "thread-1-1-1.html", "text/html", threadPage("First post", body1));
    proxy_.answer(kForum + "forum.php?mod=viewthread&tid=2", "text/html", threadPage("Second post", body2));
    proxy_.answer(kForum + "data/attachment/shared.png", "image/png", picture("png", "shared"));
    proxy_.answer(kForum + "data/attachment/own.jpg", "image/jpeg", picture("jpg", "own"));
    proxy_.answer("http://img.example.org/notimage.png", "text/html", "<html>hot-link protection</html>");
    // picture puts its 8-byte signature in front of kMaxImageBytes bytes, so the answer is just 8
    // bytes over the limit.
    proxy_.answer("http://img.example.org/huge.png", "image/png",
                  picture("png", std::string(forum2md::kMaxImageBytes, 'x')));
    proxy_.answer(kForum + "forum.php?mod=attachment&aid=QQ%3D%3D", "image/gif", picture("gif", "photo"));
    // The stream is a temporary that is destroyed at the end of this statement, so the list is
    // flushed and closed before a test starts the program.
    std::ofstream(dir_ / "list") << kForum << "thread-1-1-1.html\n" << kForum << "forum.php?mod=viewthread&tid=2\n";
  }

  ToolRun run(const std::vector<std::string>& more) {
    // "list" and "out" are relative to the scratch directory the program runs in, so image paths
    // in a test's extra flags have to start with "out/" to land beside the posts.
    return runAt(kBinary,
                      withFlags({"-urls", "list", "-dir", "out", "-rate", "0", "-retries", "0",
                                 "-base-url", kForum, "-old-image-host", "img.example.org",
                                 "-new-image-host", "img.blog.example.net"},
                                more),
                      dir_.path(), proxy_.proxyEnv());
  }

  // The last run log record of `url`.
  forum2md::LogRecord lastRecord(const std::string& url) {
    // Later records replace earlier ones, so after several runs the newest record of the address
    // is returned. With no record at all the result is a default-constructed one. Every line of
    // the log has to parse, not just those of this address.
    forum2md::LogRecord last;
    std::istringstream in(readFile(dir_ / "out/.forum2md-log.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
      quillform::dom::Result<forum2md::LogRecord> r = forum2md::parseJsonLine(line);
      EXPECT_TRUE(r.ok()) << line;
      if (r.value.url == url) last = r.value;
    }
    return last;
  }
  // Values are compared as raw JSON text, such as a whole array in one string. A missing key gives
  // "", just like an empty value.
  static std::string extra(const forum2md::LogRecord& r, const std::string& key) {
    for (const auto& [name, value] : r.extra)
      if (name == key) return value;
    return "";
  }

  // GoogleTest builds a new fixture object for each test, so request counts, the output directory
  // and the run log all start empty, and the counts in a test cover only its own runs.
  TableServer proxy_;
  TempDir dir_;
  const std::string shared_ = forum2md::contentName(picture("png", "shared"), ".png");
  const std::string own_ = forum2md::contentName(picture("jpg", "own"), ".jpg");
  const std::string photo_ = forum2md::contentName(picture("gif", "photo"), ".gif");
};

TEST_F(BatchImagesTest, SavedOnceFailuresKeptRemoteAndLogged) {
  ToolRun first = run({"-images", "out/images"});
  EXPECT_EQ(first.status, 0) << first.err;
  // The hidden run log is part of the list, because filesBelow does not leave out dot files. The
  // store names depend on the pictures' content, so the list is sorted afterwards instead of being
  // written in order.
  std::vector<std::string> want = {".forum2md-log.jsonl", "first-post.md", "images/" + photo_,
                                   "images/" + own_, "images/" + shared_, "second-post.md"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(filesBelow(dir_ / "out"), want) << first.err;
  const std::string post1 = readFile(dir_ / "out/first-post.md");
  for (const std::string& want : std::vector<std::string>{
           "coverImg: \"images/" + shared_ + "\"", "![](images/" + shared_ + ")",
        "![](http://img.blog.example.net/notimage.png)", "![](http://img.blog.example.net/gone.png)",
        "![](http://img.blog.example.net/huge.png)", "![下载附件](images/" + photo_ + ") photo.gif"})
    EXPECT_NE(post1.find(want), std::string::npos) << want << "\n" << post1;
  const std::string post2 = readFile(dir_ / "out/second-post.md");
  EXPECT_NE(post2.find("![](images/" + shared_ + ")![](images/" + own_ + ")"), std::string::npos) << post2;
  for (const char* url : {"data/attachment/shared.png", "data/attachment/own.jpg"})
    EXPECT_EQ(proxy_.requests(kForum + url), 1) << url;
  EXPECT_EQ(proxy_.requests("http://img.example.org/gone.png"), 1) << "404 is not tried again";

  forum2md::LogRecord r1 = lastRecord(kForum + "thread-1-1-1.html");
  EXPECT_EQ(r1.status, "written");
  // The warnings stand in page order and give the addresses as the page has them, with the old
  // host img.example.org, while the links in the post already have the new host.
  EXPECT_EQ(extra(r1, "warnings"),
            "[\"http://img.example.org/notimage.png: not an image (Content-Type: text/html)\","
            "\"http://img.example.org/gone.png: status code error:404\","
            "\"http://img.example.org/huge.png: image larger than 50 MB\"]");
  // The file names in the log are store names without the "images/" prefix that the links in the
  // post carry.
  EXPECT_EQ(extra(r1, "images"), "[{\"url\":\"http://bbs.example.org/data/attachment/shared.png\",\"file\":\"" +
                                     shared_ + "\"},{\"url\":\"" + kForum +
                                     "forum.php?mod=attachment&aid=QQ%3D%3D\",\"file\":\"" + photo_ + "\"}]");

  // Forced again: the posts come out the same and no saved image is
  // fetched again; the failed ones are tried again.
  ToolRun again = run({"-images", "out/images", "-force"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(readFile(dir_ / "out/first-post.md"), post1);
  EXPECT_EQ(readFile(dir_ / "out/second-post.md"), post2);
  for (const char* url : {"data/attachment/shared.png", "data/attachment/own.jpg",
                          "forum.php?mod=attachment&aid=QQ%3D%3D"})
    EXPECT_EQ(proxy_.requests(kForum + url), 1) << url;
  // The count covers both runs: one request from the first and one from the forced run, since a
  // failed image has no saved file to reuse.
  EXPECT_EQ(proxy_.requests("http://img.example.org/gone.png"), 2);
}

TEST_F(BatchImagesTest, BundlesWithMeta) {
  ToolRun first = run({"-bundle", "-meta"});
  EXPECT_EQ(first.status, 0) << first.err;
  // In a bundle the pictures lie directly beside index.md, under their store names without the
  // first three characters; this is why substr(3) is used here and in the links below. The shared
  // picture is therefore expected in both folders.
  const std::vector<std::string> files = filesBelow(dir_ / "out");
  for (const std::string& want : std::vector<std::string>{
           "first-post/index.md", "first-post/" + shared_.substr(3), "first-post/" + photo_.substr(3),
        "second-post/index.md", "second-post/" + shared_.substr(3), "second-post/" + own_.substr(3)})
    EXPECT_NE(std::find(files.begin(), files.end(), want), files.end()) << want;
  const std::string post1 = readFile(dir_ / "out/first-post/index.md");
  for (const std::string& want : std::vector<std::string>{
           "coverImg: \"./" + shared_.substr(3) + "\"\n", "date: \"2020-02-26T20:39:24+08:00\"\n",
        "tags: [\"闲聊\"]\n", "categories: [\"灌水区\"]\n", "aliases: [\"/thread-1-1-1.html\"]\n",
        "forumUrl: \"http://bbs.example.org/thread-1-1-1.html\"\n", "![](./" + shared_.substr(3) + ")"})
    EXPECT_NE(post1.find(want), std::string::npos) << want << "\n" << post1;
  // The alias is the path of the thread's address with its query string, because for such
  // addresses the query alone tells threads apart.
  EXPECT_NE(readFile(dir_ / "out/second-post/index.md").find("aliases: [\"/forum.php?mod=viewthread&tid=2\"]\n"),
            std::string::npos);
  EXPECT_EQ(lastRecord(kForum + "thread-1-1-1.html").file, "first-post/index.md");

  // A rerun finds both bundles and skips them.
  const int before = proxy_.totalRequests();
  ToolRun again = run({"-bundle", "-meta"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("2 threads: 0 written, 2 skipped" + kSkipNote + ", 0 failed"), std::string::npos) << again.err;
  // Not even the thread pages are requested, so the skip has to be decided before any fetch.
  EXPECT_EQ(proxy_.totalRequests(), before);
  EXPECT_EQ(filesBelow(dir_ / "out"), files);
}

// A bundle folder replaced by a symbolic link out of the directory: the
// rerun writes nothing through it, neither the post nor its pictures.
TEST_F(BatchImagesTest, NothingWrittenThroughABundleFolderLinkedOutOfTheDirectory) {
  ToolRun first = run({"-bundle"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The link's target is a real, writable folder beside "out", so a write that followed the link
  // would succeed and leave a file in it. That makes the empty listing at the end a meaningful
  // check.
  fs::remove_all(dir_ / "out/first-post");
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out/first-post");

  ToolRun again = run({"-bundle"});
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("out/first-post: a symbolic link out of out"), std::string::npos) << again.err;
  EXPECT_EQ(filesBelow(dir_ / "elsewhere"), std::vector<std::string>{});
}

// A real consumer: the posts of a -bundle -meta run built into a site by
// Hugo, with a layout that shows each page as JSON.
bool hugoInstalled() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (::access((std::string(dir) + "/hugo").c_str(), X_OK) == 0) return true;
  return false;
}

TEST(HugoSiteTest, BundlesBuildIntoASite) {
  if (!hugoInstalled()) GTEST_SKIP() << "hugo is not installed (scripts/install-deps installs it)";
  TableServer proxy;
  serveFixture(proxy);
  // Quotes and colons in the title would break front matter that is not quoted properly, and the
  // time has no seconds: 23:59 must come out as 23:59:00 in the built page.
  proxy.answer(kForum + "forum.php?mod=viewthread&tid=9", "text/html",
               threadPage("Second \"quoted\" post: a: b", "<p>text</p><img src=\"data/attachment/own.jpg\">",
                          "2021-12-31 23:59"));
  proxy.answer(kForum + "data/attachment/own.jpg", "image/jpeg", picture("jpg", "own"));
  TempDir dir;
  const std::string site = dir / "site";
  fs::create_directories(site + "/layouts/_default");
  // Home and section pages stay enabled, which is why a list layout is written below as well as
  // the one for single pages.
  std::ofstream(site + "/config.toml") << "baseURL = \"http://site.example.org/\"\n"
                                          "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"robotsTXT\", \"404\"]\n";
  // Each page becomes a JSON array with one object, the form parseJsonObjects reads. That parser
  // gives a map of strings, so the list of categories is joined into a single string with "|".
  std::ofstream(site + "/layouts/_default/single.html")
      << "[{{ dict \"title\" .Title \"date\" (.Date.Format \"2006-01-02T15:04:05-07:00\") "
         "\"categories\" (delimit .Params.categories \"|\") \"cover\" .Params.coverImg "
         "\"page\" .RelPermalink \"content\" .Content | jsonify }}]";
  std::ofstream(site + "/layouts/_default/list.html") << "{{ .Title }}";
  std::ofstream(dir / "list") << kFixtureUrl << "\n" << kForum << "forum.php?mod=viewthread&tid=9\n";

  // The posts go to content/posts, so Hugo publishes each bundle as /posts/<folder>/, which is
  // where the loop below looks for it.
  ToolRun tool = runAt(kBinary,
                            withFlags({"-urls", "list", "-dir", site + "/content/posts", "-rate", "0",
                                       "-bundle"},
                                      kFixtureFlags),
                            dir.path(), proxy.proxyEnv());
  ASSERT_EQ(tool.status, 0) << tool.err;

  // The cache is kept inside the scratch directory, so the build leaves nothing in the user's own
  // Hugo cache.
  ToolRun hugo = runAt("/usr/bin/hugo", {"--source", site, "--quiet"}, dir.path(),
                            {"HUGO_CACHEDIR=" + dir.path() + "/hugo-cache"});
  ASSERT_EQ(hugo.status, 0) << hugo.out << hugo.err;

  const struct {
    const char* folder;
    const char* title;
    const char* date;
    const char* categories;
    int local;   // image links to files of the site, the cover's included
    int remote;  // links kept remote: an image that could not be had, an attachment that is no image
  } pages[] = {
      {"stm32", "STM32 低功耗串口唤醒的几个坑", "2019-02-20T22:50:00+08:00", "单片机", 7, 2},
      {"second-quoted-post-a-b", "Second \"quoted\" post: a: b", "2021-12-31T23:59:00+08:00", "灌水区", 1, 0},
  };
  static const RE2 source(R"re(src="([^"]+)")re");
  for (const auto& p : pages) {
    const std::string html = readFile(site + "/public/posts/" + p.folder + "/index.html");
    quillform::dom::Result<std::vector<std::map<std::string, std::string>>> json = forum2md::parseJsonObjects(html);
    // This must stop the test: the next line takes element 0, which does not exist when parsing
    // failed or the array is empty.
    ASSERT_TRUE(json.ok() && json.value.size() == 1) << p.folder << ": " << json.error << "\n" << html;
    std::map<std::string, std::string>& page = json.value[0];
    EXPECT_EQ(page["title"], p.title);
    EXPECT_EQ(page["date"], p.date);
    EXPECT_EQ(page["categories"], p.categories);
    // Every image link, the cover's too, is a file of the built site.
    std::vector<std::string> links = {page["cover"]};
    // The piece is only a view into page["content"], and FindAndConsume moves its start past each
    // match until none is left. The string must stay unchanged while the loop runs.
    re2::StringPiece content(page["content"]);
    for (std::string link; RE2::FindAndConsume(&content, source, &link);) links.push_back(link);
    int local = 0, remote = 0;
    for (const std::string& link : links) {
      if (link.empty()) continue;  // no cover
      if (link.starts_with("http://")) {
        ++remote;
        continue;
      }
      ++local;
      // Links are relative to the page's own address: "./x.jpg" on /posts/stm32/ gives
      // public/posts/stm32/x.jpg once the "./" is normalized away. A link starting with "/" would
      // replace the whole path here, so this works only for relative links.
      const std::string file = (fs::path(site + "/public" + page["page"]) / link).lexically_normal().string();
      EXPECT_TRUE(fs::is_regular_file(file)) << p.folder << ": " << link << " -> " << file;
    }
    // For the fixture the 7 are the cover and the six addresses that gave a picture; the two scope
    // links count separately although they lead to one file.
    EXPECT_EQ(local, p.local) << p.folder << "\n" << page["content"];
    EXPECT_EQ(remote, p.remote) << p.folder << "\n" << page["content"];
  }
}

}  // namespace
