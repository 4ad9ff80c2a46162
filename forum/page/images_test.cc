/*
 * Checks how picture addresses are found, how formats are told apart, and how pictures are saved,
 * cached and linked, with a pretend host in place of the network. In the download tests a parsed
 * body goes to PostImages, which asks ImageCache, which calls the FakeHost function and saves into
 * an ImageStore in a temporary folder. The results are read back as `src` values, files on disk,
 * request counts and warnings. These objects hold references or pointers to one another, so a test
 * makes the store and host first, then the cache, the settings and the post; destruction in
 * reverse order keeps each reference valid.
 */
#include "forum/page/images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "forum/output/files.h"
#include "tests/support/run.h"

namespace forum2md {
namespace {

namespace fs = std::filesystem;
using support::readFile;
using support::TempDir;
using namespace std::literals;

// Relative addresses in the tests resolve against this page, so its folder matters: "a.jpg"
// becomes ".../bbs/a.jpg", "/up/a.jpg" drops "bbs", and "//host/a.jpg" takes only the "https:".
const std::string kPage = "https://forum.example.com/bbs/thread-5-1-1.html";

// Smallest byte strings each format is recognised by.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png pixels";
// The space after \xE0 also ends the escape. A hex escape takes in every hex digit that follows,
// so a letter from a to f in its place would become part of the number.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg pixels";
const std::string kGif = "GIF89a gif pixels";
// The `s` suffix keeps the zero bytes of the length field. Built from a plain literal, the string
// would end after \x10 and the "WEBP" mark would be lost.
const std::string kWebp = "RIFF\x10\0\0\0WEBPVP8 "s;
// "BM" alone is too weak a mark, as ordinary text can start with it. Here 2 + 12 bytes lead up to
// offset 14, where a bitmap has the size of its second header: 0x28, that is 40.
const std::string kBmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(12, '\0');
// The XML declaration comes before the `<svg` tag, so a check of the first tag alone would not see
// that this is SVG.
const std::string kSvg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

// Every regular file below `dir`, relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& dir) {
  // Throws when `dir` does not exist, so an empty result means that the folder is there and holds
  // no files.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  // Directory iteration has no set order; without the sort, comparisons with a fixed list would
  // depend on the file system.
  std::sort(out.begin(), out.end());
  return out;
}

dom::NodeSet parse(const std::string& html) {
  // A parse error marks the test as failed but does not stop it, since ASSERT_TRUE cannot be used
  // in a function that returns a value.
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return doc.value;
}

// A pretend image host: answers from a table by address and counts the
// requests to each. An address marked slow answers only once the caller's
// deadline has passed (when it has one), as the client then does.
class FakeHost {
 public:
  // A second call for the same address replaces the first answer. The table is written without the
  // lock, so it must not be changed while fetches are running.
  void add(const std::string& url, ImageResponse response) { responses_[url] = std::move(response); }
  void add(const std::string& url, std::string contentType, std::string body) {
    add(url, ImageResponse{200, std::move(contentType), std::move(body), ""});
  }
  void slow(const std::string& url) { slow_.insert(url); }
  ImageFetch fetch() {
    // The returned function holds `this`, so the host must outlive each cache that was given the
    // function.
    return [this](const std::string& url, const std::string& referer, ImageClock::time_point deadline) {
      {
        // The request is counted before its outcome is known, so failed and late fetches count
        // too. The lock ends with this block; held through the sleep below, it would make other
        // threads wait for one slow address.
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_[url];
        referers_[url] = referer;
      }
      // Without a deadline a slow address falls through to the table and answers at once. That
      // lets a test make the same address fail as late for a post and then succeed for a direct
      // get().
      if (slow_.count(url) && deadline != ImageClock::time_point::max()) {
        std::this_thread::sleep_until(deadline);
        ImageResponse late{0, "", "", "GET " + url + ": timed out"};
        late.late = true;
        return late;
      }
      // find() leaves the table as it is, so several threads can look up at once without the lock.
      // operator[] would insert missing addresses and turn them into empty responses.
      auto it = responses_.find(url);
      if (it == responses_.end()) return ImageResponse{0, "", "", "status code error:404"};
      return it->second;
    };
  }
  int requests(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An address that was not asked for gives 0, because operator[] inserts a zero count. It
    // changes the map, hence the lock here too.
    return requests_[url];
  }
  std::string referer(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    return referers_[url];
  }

 private:
  std::map<std::string, ImageResponse> responses_;
  std::set<std::string> slow_;
  // Guards the two maps below, which fetches write to. The answers and the slow addresses above
  // are only read by fetches.
  std::mutex mutex_;
  std::map<std::string, int> requests_;
  std::map<std::string, std::string> referers_;
};

TEST(ImageAddressTest, RealAddressOfLazyImages) {
  // Besides the order of the attributes, the rows pin the edges of "empty" and "placeholder". A
  // `zoomfile` of one space counts as empty, so the third row goes on to `data-src`.
  // "none.gif.png" and "nonegif" are real names and beat `data-src`, since only a file called
  // exactly "none.gif" is a placeholder. Spaces around an address are trimmed, while those inside
  // it and non-ASCII bytes are percent-encoded.
  const struct { const char* img; const char* want; } cases[] = {
      {"<img src=\"static/image/common/none.gif\" zoomfile=\"data/attachment/a.jpg\" file=\"f.jpg\">",
       "https://forum.example.com/bbs/data/attachment/a.jpg"},
      {"<img src=\"https://forum.example.com/bbs/static/image/common/none.gif?v=2\" zoomfile=\"\" "
       "file=\"https://img.forum.example.com/f.jpg\">",
       "https://img.forum.example.com/f.jpg"},
      {"<img zoomfile=\" \" file=\"\" data-src=\"/up/ds.png\" data-original=\"do.png\">",
       "https://forum.example.com/up/ds.png"},
      {"<img src=\"\" data-original=\"//cdn.example.net/do.png\">", "https://cdn.example.net/do.png"},
      {"<img src=\" static/image/smiley/default/smile.gif \">",
       "https://forum.example.com/bbs/static/image/smiley/default/smile.gif"},
      // The full-size picture wins over any src, a theme's placeholder too.
      {"<img src=\"static/picture/none.gif\" zoomfile=\"data/attachment/forum/z.jpg\">",
       "https://forum.example.com/bbs/data/attachment/forum/z.jpg"},
      {"<img src=\"data/attachment/forum/thumb.jpg\" file=\"data/attachment/forum/full.jpg\">",
       "https://forum.example.com/bbs/data/attachment/forum/full.jpg"},
      // Lazy loaders' placeholders: any none.gif, a data: image.
      {"<img src=\"template/blue/img/none.gif\" data-original=\"lazy.jpg\">",
       "https://forum.example.com/bbs/lazy.jpg"},
      {"<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"lazy.png\">",
       "https://forum.example.com/bbs/lazy.png"},
      {"<img src=\"my/static/image/common/none.gif.png\" data-src=\"z.png\">",
       "https://forum.example.com/bbs/my/static/image/common/none.gif.png"},
      {"<img src=\"pic/nonegif\" data-src=\"z.png\">", "https://forum.example.com/bbs/pic/nonegif"},
      {"<img src=\"up/二月 图.png\">",
       "https://forum.example.com/bbs/up/%e4%ba%8c%e6%9c%88%20%e5%9b%be.png"},
      {"<img src=\"static/image/common/none.gif\">", ""},
      {"<img alt=\"nothing\">", ""},
  };
  for (const auto& c : cases) {
    dom::NodeSet img = parse(c.img).select("img");
    EXPECT_EQ(realImageAddress(img, kPage), c.want) << c.img;
  }
}

TEST(ImageTypeTest, ExtensionFromContentTypeElseBytes) {
  // The Content-Type is matched without regard to case and without its parameters, so "IMAGE/JPEG;
  // charset=binary" still names a JPEG. Types that name none of the kept formats, such as
  // "application/octet-stream" or an empty one, leave the choice to the bytes.
  const struct { const char* type; std::string bytes; const char* want; } cases[] = {
      {"image/png", kPng, ".png"},
      {"IMAGE/JPEG; charset=binary", kJpeg, ".jpg"},
      {"image/pjpeg", kJpeg, ".jpg"},
      {"application/octet-stream", kGif, ".gif"},
      {"", kWebp, ".webp"},
      {"image/x-ms-bmp", kBmp, ".bmp"},
      {"text/plain", kBmp, ".bmp"},
      // The type names the file when both are pictures.
      {"image/gif", kPng, ".gif"},
      // Unknown picture types go by their bytes.
      {"image/x-icon", kPng, ".png"},
  };
  for (const auto& c : cases) {
    dom::Result<std::string> ext = imageExtension(c.type, c.bytes);
    EXPECT_TRUE(ext.ok()) << c.type << ": " << ext.error;
    EXPECT_EQ(ext.value, c.want) << c.type;
  }
  // A picture type does not help when the bytes are something else: "image/png" over SVG or HTML
  // is still refused. The reason quotes the Content-Type as it was received, parameters included,
  // or "none" when it is empty.
  const struct { const char* type; std::string bytes; const char* error; } refused[] = {
      {"image/svg+xml", kSvg, "SVG images are not kept"},
      {"image/png", kSvg, "SVG images are not kept"},
      {"text/xml", "  <svg viewBox=\"0 0 1 1\"/>", "SVG images are not kept"},
      {"image/png", "<html><body>hot-link protection</body></html>",
       "not an image (Content-Type: image/png)"},
      {"text/html; charset=utf-8", "<html></html>", "not an image (Content-Type: text/html; charset=utf-8)"},
      {"", "BM is not a bitmap header at all", "not an image (Content-Type: none)"},
      {"image/jpeg", "", "not an image (Content-Type: image/jpeg)"},
  };
  for (const auto& c : refused) {
    dom::Result<std::string> ext = imageExtension(c.type, c.bytes);
    EXPECT_EQ(ext.error, c.error) << c.type << " " << c.bytes;
  }
}

TEST(ImageStoreTest, ContentAddressedAndSavedOnce) {
  // The name is the first 16 hex digits of the SHA-256 of the bytes, in a folder named by the
  // first two. A fixed value is used here because the other tests compute their expected names
  // with contentName itself and would not notice a change of scheme, which would orphan pictures
  // already saved.
  EXPECT_EQ(contentName("abc", ".png"), "ba/ba7816bf8f01cfea.png");

  TempDir dir;
  // Neither "nested" nor "images" exists yet, so the first save has to create both.
  ImageStore store(dir.path() + "/nested/images");
  dom::Result<std::string> first = store.save(kPng, ".png");
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(first.value, contentName(kPng, ".png"));
  EXPECT_TRUE(store.has(first.value));
  EXPECT_EQ(readFile(store.pathOf(first.value)), kPng);
  // 0644 without the bits of 0022 is still 0644: others may read the picture but not write to it.
  struct stat st{};
  ASSERT_EQ(::stat(store.pathOf(first.value).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u);

  // The second save of the same bytes finds the file and writes nothing.
  ASSERT_EQ(::chmod(store.pathOf(first.value).c_str(), 0444), 0);
  dom::Result<std::string> second = store.save(kPng, ".png");
  EXPECT_EQ(second.value, first.value) << second.error;
  // The full listing also shows that neither save left a temporary file beside the picture.
  EXPECT_EQ(filesBelow(dir.path()), std::vector<std::string>{"nested/images/" + first.value});

  // Folders cannot be made under /proc, not even by root, so this save fails whoever runs the
  // test. The error must name the path, to tell the user which folder is at fault.
  ImageStore blocked("/proc/forum2md-no-such-place");
  EXPECT_NE(blocked.save(kPng, ".png").error.find("/proc/forum2md-no-such-place"), std::string::npos);
}

TEST(ImageStoreTest, TemporaryFilesOfARunThatIsOverAreRemoved) {
  TempDir dir;
  ImageStore store(dir.path());
  dom::Result<std::string> saved = store.save(kPng, ".png");
  ASSERT_TRUE(saved.ok()) << saved.error;
  // The first two characters of a store name are its subfolder, so both temporary files lie where
  // a real save would have put them.
  const std::string folder = dir.path() + "/" + saved.value.substr(0, 2);

  // What a killed run leaves beside the picture it was writing, and what a
  // run still going has there.
  dom::Result<TempFile> mine = writeTemp(folder, "x", 0644);
  ASSERT_TRUE(mine.ok()) << mine.error;
  const std::string theirs = folder + "/.forum2md-1-0-0.tmp";
  support::writeFile(theirs, "x");

  // Exactly one file counts as stale. `mine` belongs to this living process and has to stay, or
  // one run could delete a file that another is about to move into place.
  EXPECT_EQ(store.removeStaleTemps(), 1u);
  EXPECT_EQ(::access(theirs.c_str(), F_OK), -1);
  EXPECT_EQ(::access(mine.value.path().c_str(), F_OK), 0);
  EXPECT_TRUE(store.has(saved.value));
}

TEST(ImageCacheTest, EachAddressFetchedOncePerRun) {
  TempDir dir;
  ImageStore store(dir.path());
  FakeHost host;
  host.add("http://h/a.png", "image/png", kPng);
  ImageCache cache(store, host.fetch());

  std::vector<std::thread> jobs;
  std::atomic<int> saved{0};
  // Eight threads ask for two addresses each: 16 calls, but one request per address. The missing
  // address shows that a failure is shared and remembered just as a success is.
  for (int i = 0; i < 8; ++i) {
    jobs.emplace_back([&] {
      if (cache.get("http://h/a.png", "http://h/t.html").name == contentName(kPng, ".png")) ++saved;
      EXPECT_EQ(cache.get("http://h/missing.png", "").error, "status code error:404");
    });
  }
  // The threads use the cache, host and counter by reference, so they must end before the counts
  // are read and before those locals go away.
  for (auto& j : jobs) j.join();
  EXPECT_EQ(saved, 8);
  EXPECT_EQ(host.requests("http://h/a.png"), 1);
  EXPECT_EQ(host.requests("http://h/missing.png"), 1);
  // Only the Referer of the caller that fetched reaches the host. All threads send the same one,
  // so it does not matter which came first.
  EXPECT_EQ(host.referer("http://h/a.png"), "http://h/t.html");

  // A later run that is told what was saved fetches nothing, unless the
  // file has gone since.
  FakeHost later;
  // This host knows no addresses, so a good outcome can come only from what was remembered.
  ImageCache rerun(store, later.fetch());
  rerun.remember("http://h/a.png", contentName(kPng, ".png"));
  // The name has the right form, but the store holds no such file. The entry is dropped and the
  // get() below goes to the host, which answers 404.
  rerun.remember("http://h/gone.png", "ab/ab00000000000000.png");
  EXPECT_EQ(rerun.get("http://h/a.png", "").name, contentName(kPng, ".png"));
  EXPECT_EQ(rerun.get("http://h/gone.png", "").error, "status code error:404");
  EXPECT_EQ(later.requests("http://h/a.png"), 0);
  EXPECT_EQ(later.requests("http://h/gone.png"), 1);
}

TEST(ImageCacheTest, WhatIsNotKept) {
  TempDir dir;
  ImageStore store(dir.path());
  FakeHost host;
  host.add("http://h/page.png", "text/html", "<html>login first</html>");
  // The body is 18 bytes over the limit, the length of kPng. The pretend host hands it over whole,
  // so this tests the size check made when keeping a response, not the one made while reading.
  host.add("http://h/huge.png", "image/png", kPng + std::string(kMaxImageBytes, 'x'));
  host.add("http://h/slow.png", ImageResponse{0, "", "", "GET http://h/slow.png: timed out"});
  host.add("http://h/logo.svg", "image/svg+xml", kSvg);
  ImageCache cache(store, host.fetch());
  // `notImage` is set only when a response came and was judged by its content. An oversized body
  // or a failed fetch leaves it false, and these are reported for attachment links too, where a
  // non-picture is passed over in silence.
  const struct { const char* url; const char* error; bool notImage; } cases[] = {
      {"http://h/page.png", "not an image (Content-Type: text/html)", true},
      {"http://h/huge.png", "image larger than 50 MB", false},
      {"http://h/slow.png", "GET http://h/slow.png: timed out", false},
      {"http://h/logo.svg", "SVG images are not kept", true},
  };
  for (const auto& c : cases) {
    ImageOutcome got = cache.get(c.url, "");
    EXPECT_EQ(got.error, c.error) << c.url;
    EXPECT_EQ(got.notImage, c.notImage) << c.url;
  }
  // Refused responses must not leave partial or temporary files either.
  EXPECT_TRUE(filesBelow(dir.path()).empty());
}

// A post body with every kind of image the forum shows.
const char kBody[] =
    "<div class=\"t_f\">"
    "<img id=\"lazy\" src=\"static/image/common/none.gif\" zoomfile=\"data/attachment/a.png\">"
    "<img id=\"again\" src=\"static/image/common/none.gif\" file=\"https://forum.example.com/bbs/data/attachment/a.png\">"
    "<img id=\"remote\" src=\"https://img.forum.example.com/pic/b.jpg\">"
    "<img id=\"missing\" src=\"static/image/common/none.gif\" zoomfile=\"https://img.forum.example.com/gone.png\">"
    "<img id=\"page\" src=\"https://forum.example.com/bbs/notimage.png\">"
    "<img id=\"inline\" src=\"data:image/png;base64,iVBORw0KGgo=\">"
    "<img id=\"none\" src=\"static/image/common/none.gif\">"
    "</div>";

// Reads the document that rewriteBody was given: a NodeSet refers to the nodes of the document, so
// changes made through a const reference show up here. The ids serve as keys and must differ
// within a body, or later images would hide earlier ones.
std::map<std::string, std::string> sources(const dom::NodeSet& doc) {
  std::map<std::string, std::string> out;
  doc.select("img").forEach([&out](int, const dom::NodeSet& img) {
    out[img.attrOr("id", "")] = img.attrOr("src", "");
  });
  return out;
}

TEST(PostImagesTest, KeepOnlyResolvesAndSwapsHost) {
  PostImageOptions settings;
  settings.keep = true;
  settings.oldHost = "img.forum.example.com";
  settings.newHost = "img.blog.example.com";
  // PostImages keeps a reference to `settings`, not a copy, so the settings must live at least as
  // long as the post.
  PostImages post(settings, kPage);
  dom::NodeSet doc = parse(kBody);
  post.rewriteBody(doc);
  // Only "remote" and "missing" contain the old host; "forum.example.com" without "img." does not
  // match it. "inline" and "none" have a placeholder as `src` and no other address, so they stay
  // as they were.
  EXPECT_EQ(sources(doc), (std::map<std::string, std::string>{
                              {"lazy", "https://forum.example.com/bbs/data/attachment/a.png"},
                              {"again", "https://forum.example.com/bbs/data/attachment/a.png"},
                              {"remote", "https://img.blog.example.com/pic/b.jpg"},
                              {"missing", "https://img.blog.example.com/gone.png"},
                              {"page", "https://forum.example.com/bbs/notimage.png"},
                              {"inline", "data:image/png;base64,iVBORw0KGgo="},
                              {"none", "static/image/common/none.gif"},
                          }));
  EXPECT_EQ(post.cover("https://img.forum.example.com/pic/b.jpg"), "https://img.blog.example.com/pic/b.jpg");
  EXPECT_EQ(post.cover("data/attachment/c.png"), "https://forum.example.com/bbs/data/attachment/c.png");
  EXPECT_EQ(post.cover(""), "");
  EXPECT_TRUE(post.saved().empty());
  EXPECT_TRUE(post.warnings().empty());
}

TEST(PostImagesTest, DownloadsLinkLocalCopiesAndReportTheRest) {
  TempDir dir;
  ImageStore store(dir.path() + "/img");
  FakeHost host;
  host.add("https://forum.example.com/bbs/data/attachment/a.png", "image/png", kPng);
  host.add("https://img.forum.example.com/pic/b.jpg", "image/jpeg", kJpeg);
  host.add("https://forum.example.com/bbs/notimage.png", "text/html", "<html></html>");
  ImageCache cache(store, host.fetch());
  PostImageOptions settings;
  settings.keep = true;
  settings.oldHost = "img.forum.example.com";
  settings.newHost = "img.blog.example.com";
  settings.cache = &cache;
  // The prefix is put before the store name as plain text; it is not checked against the folder
  // the store really uses.
  settings.linkPrefix = "../img/";

  PostImages post(settings, kPage);
  dom::NodeSet doc = parse(kBody);
  post.rewriteBody(doc);
  const std::string a = contentName(kPng, ".png");
  const std::string b = contentName(kJpeg, ".jpg");
  // "lazy" and "again" name one picture, by a relative `zoomfile` and by an absolute `file`, and
  // meet only once both are resolved. "missing" stays remote and so gets the new host, while the
  // download itself was tried at the old one.
  EXPECT_EQ(sources(doc), (std::map<std::string, std::string>{
                              {"lazy", "../img/" + a},
                              {"again", "../img/" + a},
                              {"remote", "../img/" + b},
                              {"missing", "https://img.blog.example.com/gone.png"},
                              {"page", "https://forum.example.com/bbs/notimage.png"},
                              {"inline", "data:image/png;base64,iVBORw0KGgo="},
                              {"none", "static/image/common/none.gif"},
                          }));
  // The cover is fetched from its address on the forum, before any swap.
  EXPECT_EQ(post.cover("https://img.forum.example.com/pic/b.jpg"), "../img/" + b);
  // One request although both the body and the cover use the picture: the cover finds the outcome
  // the body left in the cache.
  EXPECT_EQ(host.requests("https://img.forum.example.com/pic/b.jpg"), 1);
  EXPECT_EQ(host.requests("https://forum.example.com/bbs/data/attachment/a.png"), 1);
  EXPECT_EQ(host.referer("https://img.forum.example.com/pic/b.jpg"), kPage);

  // Three body images and the cover have local links, but each name is listed once, in the order
  // first saved. ASSERT stops the test here, as indexing a shorter list below would be undefined.
  ASSERT_EQ(post.saved().size(), 2u);
  EXPECT_EQ(post.saved()[0].name, a);
  EXPECT_EQ(post.saved()[1].name, b);
  // Warnings give the address that was asked for, before the host swap, so "gone.png" appears
  // under the old host although the body now shows the new one.
  EXPECT_EQ(post.warnings(), (std::vector<std::string>{
                                 "https://img.forum.example.com/gone.png: status code error:404",
                                 "https://forum.example.com/bbs/notimage.png: not an image (Content-Type: text/html)",
                             }));
  EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"img/" + a, "img/" + b}));
}

// With loginWall (-markup), a picture that the forum's log-in page answers
// keeps its address and is warned as an attachment that needs a log-in,
// also in the attachment lines of the Markdown, which otherwise stay
// silent; without it the warnings are as they were.
TEST(PostImagesTest, LogInPageForAPicture) {
  const std::string wall = "https://forum.example.com/bbs/data/attachment/forum/members.png";
  const std::string line = "https://forum.example.com/bbs/forum.php?mod=attachment&aid=Ng";
  for (bool loginWall : {false, true}) {
    // Store, host and cache are made anew in each round, so that no outcome of the first is
    // remembered in the second.
    TempDir dir;
    ImageStore store(dir.path() + "/img");
    FakeHost host;
    host.add(wall, "text/html; charset=utf-8", "<!DOCTYPE html><html><body>请先登录</body></html>");
    // With no Content-Type, the page is known only by its body, and the blank lines and spaces
    // before `<html>` must be skipped to see it.
    host.add(line, "", "\n\n  <html><body>no permission</body></html>");
    ImageCache cache(store, host.fetch());
    PostImageOptions settings;
    settings.keep = true;
    settings.cache = &cache;
    settings.loginWall = loginWall;
    PostImages post(settings, kPage);
    dom::NodeSet doc = parse("<img id=wall zoomfile=\"data/attachment/forum/members.png\">");
    post.rewriteBody(doc);
    EXPECT_EQ(doc.select(dom::Selector("#wall")).attrOr("src", ""), wall);
    const std::string markdown = "![下载附件](" + line + ")\n";
    EXPECT_EQ(post.rewriteAttachments(markdown), markdown);
    // Without `loginWall` only the body image is warned about. The attachment line says nothing,
    // since an attachment that is no picture is normal there.
    const std::vector<std::string> want =
        loginWall ? std::vector<std::string>{"attachment needs login: " + wall, "attachment needs login: " + line}
                  : std::vector<std::string>{wall + ": not an image (Content-Type: text/html; charset=utf-8)"};
    EXPECT_EQ(post.warnings(), want) << loginWall;
  }
}

// A post downloads its first maxImages addresses (repeats are one), until
// its deadline; the others keep their remote address, and one warning each
// says how many. A fetch the deadline ended is not remembered for the run.
TEST(PostImagesTest, LimitsOfOnePost) {
  TempDir dir;
  ImageStore store(dir.path());
  FakeHost host;
  std::string body = "<div>";
  for (int i = 1; i <= 5; ++i) {
    const std::string url = "https://img.example.com/" + std::to_string(i) + ".png";
    // The added digit gives each picture its own bytes and so its own store name. With equal bytes
    // the five addresses would share one file, and the count of saved pictures could not tell them
    // apart.
    host.add(url, "image/png", kPng + std::to_string(i));
    body += "<img id=\"" + std::to_string(i) + "\" src=\"" + url + "\">";
  }
  body += "<img id=\"repeat\" src=\"https://img.example.com/1.png\"></div>";
  ImageCache cache(store, host.fetch());
  PostImageOptions settings;
  settings.keep = true;
  settings.cache = &cache;
  settings.maxImages = 3;

  PostImages post(settings, kPage);
  dom::NodeSet doc = parse(body);
  post.rewriteBody(doc);
  std::map<std::string, std::string> src = sources(doc);
  for (const char* id : {"1", "2", "3", "repeat"}) EXPECT_FALSE(src[id].starts_with("https://")) << id;
  EXPECT_EQ(src["4"], "https://img.example.com/4.png");
  EXPECT_EQ(src["5"], "https://img.example.com/5.png");
  // The limit is used up by now, but this address was among the first three and keeps its fate.
  // "6.png" below is new and therefore past the limit.
  EXPECT_EQ(post.cover("https://img.example.com/1.png"), src["1"]);
  EXPECT_EQ(post.cover("https://img.example.com/6.png"), "https://img.example.com/6.png");
  EXPECT_EQ(host.requests("https://img.example.com/4.png"), 0);
  EXPECT_EQ(post.saved().size(), 3u);
  // The first 3 counts the addresses 4, 5 and 6, the last of them from the cover; the second is
  // the limit. The repeat of "1.png" adds to neither.
  EXPECT_EQ(post.warnings(),
            std::vector<std::string>{"3 images past -max-images 3 (left at their remote addresses)"});

  // The deadline passes during the second download: it and the rest stay
  // remote, and the next post fetches them again.
  settings.maxImages = 500;
  // The deadline is counted from the making of `slow` below, not from this line. The time limit is
  // real, so this part of the test takes about a second.
  settings.deadlineSeconds = 1;
  host.slow("https://img.example.com/5.png");
  std::string late = "<div><img id=\"a\" src=\"https://img.example.com/4.png\">"
                     "<img id=\"b\" src=\"https://img.example.com/5.png\">"
                     "<img id=\"c\" src=\"https://img.example.com/6.png\"></div>";
  PostImages slow(settings, kPage);
  dom::NodeSet lateDoc = parse(late);
  // "4.png" was past the limit of the first post and so is not in the cache; it is fetched now and
  // answers at once. "5.png" sleeps up to the deadline, and "6.png" then comes too late to be
  // asked for at all.
  slow.rewriteBody(lateDoc);
  src = sources(lateDoc);
  EXPECT_FALSE(src["a"].starts_with("https://"));
  EXPECT_EQ(src["b"], "https://img.example.com/5.png");
  EXPECT_EQ(src["c"], "https://img.example.com/6.png");
  EXPECT_EQ(host.requests("https://img.example.com/6.png"), 0);
  // Both the fetch that was cut off and the one that was not started count as late, under one line
  // and without a warning for each address.
  EXPECT_EQ(slow.warnings(),
            std::vector<std::string>{"2 images not downloaded within 1 s (left at their remote addresses)"});
  // This call has no deadline, so the slow host answers from its table. The second request shows
  // that the late outcome was forgotten; had it been kept, one slow post would cost later posts
  // the picture.
  EXPECT_TRUE(cache.get("https://img.example.com/5.png", "").ok());
  EXPECT_EQ(host.requests("https://img.example.com/5.png"), 2);
}

TEST(PostImagesTest, AttachmentLinksThatArePictures) {
  TempDir dir;
  ImageStore store(dir.path());
  FakeHost host;
  const std::string base = "https://forum.example.com/forum.php?mod=attachment&aid=";
  host.add(base + "MQ%3D%3D", "image/gif", kGif);
  host.add(base + "Mg%3D%3D", "application/zip", "PK\x03\x04 zip");
  ImageCache cache(store, host.fetch());
  PostImageOptions settings;
  settings.keep = true;
  settings.cache = &cache;
  settings.linkPrefix = "/images/";
  PostImages post(settings, kPage);
  const std::string gif = contentName(kGif, ".gif");
  const std::string markdown =
      "text\n"
      "![下载附件](" + base + "MQ%3D%3D) photo.gif\n"
      "![下载附件](" + base + "Mg%3D%3D) config.zip\n"
      "![下载附件](" + base + "Mw%3D%3D) gone.png\n"
      "see ![下载附件](" + base + "MQ%3D%3D) in a sentence\n"
      "![下载附件](" + base + "MQ%3D%3D)";
  // Only the address inside the parentheses changes; the label and the file name after it stay.
  // The "see" line is left alone although its picture is already saved, because the image is not
  // at the start of the line. The last line has no newline and must not gain one.
  EXPECT_EQ(post.rewriteAttachments(markdown),
            "text\n"
            "![下载附件](/images/" + gif + ") photo.gif\n"
            "![下载附件](" + base + "Mg%3D%3D) config.zip\n"
            "![下载附件](" + base + "Mw%3D%3D) gone.png\n"
            "see ![下载附件](" + base + "MQ%3D%3D) in a sentence\n"
            "![下载附件](/images/" + gif + ")");
  // A file that is not a picture is what attachments usually are: no
  // warning for it, only for the one that could not be had.
  EXPECT_EQ(post.warnings(), std::vector<std::string>{base + "Mw%3D%3D: status code error:404"});
  EXPECT_EQ(host.requests(base + "MQ%3D%3D"), 1);

  // Without a cache nothing can be downloaded, so the text comes back byte for byte.
  PostImageOptions keepOnly;
  keepOnly.keep = true;
  EXPECT_EQ(PostImages(keepOnly, kPage).rewriteAttachments(markdown), markdown);
}

TEST(PostImagesTest, BundleLinksAndFiles) {
  TempDir dir;
  ImageStore store(dir.path() + "/.store");
  FakeHost host;
  host.add("https://forum.example.com/bbs/data/attachment/a.png", "image/png", kPng);
  ImageCache cache(store, host.fetch());
  PostImageOptions settings;
  settings.keep = true;
  settings.cache = &cache;
  settings.bundle = true;
  PostImages post(settings, kPage);
  dom::NodeSet doc = parse(kBody);
  post.rewriteBody(doc);
  const std::string a = contentName(kPng, ".png");
  // Drops the two-digit folder and its slash, three characters, because a bundle holds its
  // pictures flat beside the post.
  const std::string file = a.substr(3);
  EXPECT_EQ(sources(doc)["lazy"], "./" + file);

  // Two folders take the same picture, as when two posts show it. An empty string means success,
  // and placing it again must succeed too, so that a post can be written a second time.
  for (const char* name : {"/one", "/two"}) {
    std::string folder = dir.path() + name;
    fs::create_directory(folder);
    EXPECT_EQ(placeBundleImages(store, post.saved(), folder), "");
    EXPECT_EQ(placeBundleImages(store, post.saved(), folder), "") << "placed again";
    EXPECT_EQ(readFile(folder + "/" + file), kPng);
  }
  // The store's own file and one link in each folder make 3. Copies would leave the count at 1,
  // and placing a picture again must not add to it.
  EXPECT_EQ(fs::hard_link_count(store.pathOf(a)), 3u);
  // The post's folder is not created on demand; the error names the file that could not be placed.
  EXPECT_NE(placeBundleImages(store, post.saved(), dir.path() + "/absent").find(dir.path() + "/absent/" + file),
            std::string::npos);
}

TEST(ImagePrefixTest, RelativePathFromPostFolder) {
  TempDir dir;
  const std::string d = dir.path();
  fs::create_directories(d + "/site/content/posts");
  fs::create_symlink(d + "/site", d + "/link");
  // From "site/content/posts" two steps up reach "site", hence "../../static/img/". The same
  // folder gives an empty prefix, not "./", and any other result ends in a slash so that a store
  // name can follow directly. Symbolic links, "." and ".." are resolved before comparing. The
  // image folders are not created here, so the function must also work for a path that does not
  // exist yet.
  const struct { std::string post, images, want; } cases[] = {
      {d + "/site/content/posts", d + "/site/static/img", "../../static/img/"},
      {d + "/site/content/posts", d + "/site/content/posts", ""},
      {d + "/site/content/posts/", d + "/site/content/posts/images", "images/"},
      {d + "/link/content/posts", d + "/site/static/img", "../../static/img/"},
      {d + "/site/./content/../content/posts", d + "/site/img", "../../img/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relativeImagePrefix(c.post, c.images), c.want) << c.post << " " << c.images;
}

}  // namespace
}  // namespace forum2md
