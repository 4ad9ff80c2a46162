#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "forum/page/body.h"
#include "forum/page/markup.h"
#include "tests/support/run.h"

namespace forum2md {
namespace {

// A post's files are listed once per kind and name, in the order first
// met: an attachment that is also one of the pictures keeps its own entry.
TEST(SavedFilesTest, OncePerKindAndName) {
  const SavedImage picture{"https://f/a.png", "ab/a.png"};
  const SavedImage samePictureElsewhere{"https://f/copy.png", "ab/a.png"};
  const SavedImage attachedPicture{"https://f/forum.php?mod=attachment&aid=1", "ab/a.png", true};
  const SavedImage sameAttachmentAgain{"https://f/forum.php?mod=attachment&aid=2", "ab/a.png", true};
  const SavedImage file{"https://f/forum.php?mod=attachment&aid=3", "cd/c/notes.zip", true};
  const struct {
    const char* name;
    std::vector<SavedImage> added;
    std::vector<std::string> want;  // the urls listed
  } cases[] = {
      {"a picture and its attachment", {picture, attachedPicture}, {picture.url, attachedPicture.url}},
      {"the attachment first", {attachedPicture, picture}, {attachedPicture.url, picture.url}},
      {"repeats of each kind", {picture, samePictureElsewhere, attachedPicture, sameAttachmentAgain, file, file},
       {picture.url, attachedPicture.url, file.url}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SavedFiles files;
    files.add(c.added);
    std::vector<std::string> got;
    for (const SavedImage& saved : files.list()) got.push_back(saved.url);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

dom::NodeSet parse(const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return doc.value;
}

// A post's pictures and attachments as a thread's pages bring them, through
// a pretend host: "slow" addresses answer when the asker's deadline has
// passed, "stop" ones as a fetch the run's stop ended, others with a
// picture.
class PostDownloadsTest : public ::testing::Test {
 protected:
  PostDownloadsTest() {
    settings_.keep = true;
    settings_.cache = &images_;
    settings_.attachments = &attachments_;
    options_.images = &settings_;
  }
  ImageFetch fetch() {
    return [this](const std::string& url, const std::string&, ImageClock::time_point deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        asked_.push_back(url);
      }
      ImageResponse response{200, "image/png", std::string("\x89PNG\r\n\x1A\n", 8) + url, ""};
      if (url.find("slow") != std::string::npos && deadline != ImageClock::time_point::max()) {
        std::this_thread::sleep_until(deadline);
        response = ImageResponse{0, "", "", "GET " + url + ": timed out"};
        response.late = true;
      } else if (url.find("stop") != std::string::npos) {
        response = ImageResponse{0, "", "", "GET " + url + ": interrupted"};
        response.interrupted = true;
      }
      return response;
    };
  }
  // Converts `pages` (one body each) as one post's; gives its warnings.
  std::vector<std::string> convert(const std::vector<std::string>& pages, bool* interrupted = nullptr) {
    std::unique_ptr<quillform::Converter> converter = newBodyConverter(options_);
    PostDownloads post(options_, kPage + "1");
    for (size_t i = 0; i < pages.size(); ++i) {
      PageBodies page(options_, *converter, post, kPage + std::to_string(i + 1));
      EXPECT_TRUE(page.markdown(parse(pages[i])).ok());
    }
    SavedFiles files;
    std::vector<std::string> warnings;
    post.addTo(files, warnings);
    if (interrupted != nullptr) *interrupted = post.interrupted();
    return warnings;
  }

  const std::string kPage = "https://forum.example.com/forum.php?mod=viewthread&tid=1&page=";
  support::TempDir dir_;
  ImageStore store_{dir_.path()};
  ImageCache images_{store_, fetch()};
  ImageCache attachments_{store_, fetch()};
  PostImageOptions settings_;
  BodyOptions options_;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

std::string picture(const std::string& name) { return "<img src=\"https://img.example.com/" + name + ".png\">"; }
std::string attachment(const std::string& aid) {
  return "<a href=\"forum.php?mod=attachment&amp;aid=" + aid + "\">" + aid + ".zip</a>";
}

// The limits count the post's addresses over all its pages (a repeat on a
// later page is one), and say so in one line each.
TEST_F(PostDownloadsTest, CountsAreThePostsOverAllItsPages) {
  settings_.maxImages = 2;
  settings_.maxAttachments = 1;
  EXPECT_EQ(convert({picture("a") + attachment("x"), picture("a") + picture("b") + attachment("y"),
                     picture("c") + attachment("x") + attachment("z")}),
            (std::vector<std::string>{"1 image past -max-images 2 (left at their remote addresses)",
                                      "2 attachments past -max-attachments 1 (left at their forum addresses)"}));
  EXPECT_EQ(std::multiset<std::string>(asked_.begin(), asked_.end()),
            (std::multiset<std::string>{"https://img.example.com/a.png", "https://img.example.com/b.png",
                                        "https://forum.example.com/forum.php?mod=attachment&aid=x"}));
}

// One deadline for the post, from its start: once a slow picture of page
// 1 has used it up, page 2 fetches neither pictures nor attachments.
TEST_F(PostDownloadsTest, OneDeadlineForAllPages) {
  settings_.deadlineSeconds = 1;
  EXPECT_EQ(convert({picture("slow"), picture("b") + attachment("x") + attachment("y")}),
            (std::vector<std::string>{
                "2 images not downloaded within 1 s (left at their remote addresses)",
                "2 attachments not downloaded within 1 s (left at their forum addresses)"}));
  EXPECT_EQ(asked_, std::vector<std::string>{"https://img.example.com/slow.png"});
}

// A download the run's stop ended marks the post: it lacks what a later run
// would have. A picture that cannot be had does not.
TEST_F(PostDownloadsTest, StoppedDownloadsMarkThePost) {
  const struct {
    std::string page2;
    bool interrupted;
  } cases[] = {
      {picture("b"), false},
      {picture("stop"), true},
      {attachment("stop"), true},
  };
  for (const auto& c : cases) {
    bool interrupted = false;
    convert({picture("a"), c.page2}, &interrupted);
    EXPECT_EQ(interrupted, c.interrupted) << c.page2;
  }
}

// A post's box as the page has it: the body's table in div.t_fsz, and
// beside it `beside` (an attachment list, say).
std::string postBox(const std::string& body, const std::string& beside = "") {
  return "<div class=pcb><div class=t_fsz><table><tr><td class=t_f>" + body + "</td></tr></table>" + beside +
         "</div></div>";
}

const std::string kAttachmentList =
    "<div class=pattl><ignore_js_op><dl class=tattl><dd><p class=attnm>"
    "<a href=\"forum.php?mod=attachment&amp;aid=QQ\">a.zip</a></p><p>12 Bytes, 下载次数: 0</p></dd></dl>"
    "</ignore_js_op></div>";

// With markup, a body's Markdown is followed by the parts beside it, and
// what the page's posts hold that their Markdown cannot say is a warning of
// the page, each once; without it a body is converted alone, as always.
TEST(PageBodiesTest, MarkupAddsThePartsBesideTheBodyAndTheFindings) {
  const struct {
    const char* name;
    std::vector<std::string> posts;  // boxes of the page, in order
    bool markup;
    std::vector<std::string> markdown;  // of each post
    std::vector<std::string> warnings;
  } cases[] = {
      {"attachment list, no markup", {postBox("Body text", kAttachmentList)}, false, {"Body text"}, {}},
      {"attachment list",
       {postBox("Body text", kAttachmentList)},
       true,
       {"Body text\n\n[a.zip](forum.php?mod=attachment&aid=QQ) (12 Bytes)"},
       {}},
      {"hidden content in two posts",
       {postBox("<div class=locked>本帖隐藏的内容需要回复才可以浏览</div>"), postBox("x<div class=locked>需要登录</div>")},
       true,
       {"*本帖隐藏的内容需要回复才可以浏览*", "x\n\n*需要登录*"},
       {std::string(kHiddenContentWarning)}},
      {"a script-only post", {postBox("<script>var a = 1;</script>")}, true, {""}, {std::string(kEmptyPostWarning)}},
      {"a script-only post, no markup", {postBox("<script>var a = 1;</script>")}, false, {""}, {}},
      {"an empty post", {postBox("")}, true, {""}, {}},
  };
  for (const auto& c : cases) {
    std::string html;
    for (const std::string& box : c.posts) html += box;
    dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
    ASSERT_TRUE(doc.ok()) << c.name;
    BodyOptions options;
    options.markup = c.markup;
    const std::unique_ptr<quillform::Converter> converter = newBodyConverter(options);
    PageBodies bodies(options, *converter, "https://forum.example.com/thread-1-1-1.html");
    std::vector<std::string> got;
    doc.value.select(dom::Selector("td.t_f")).forEach([&](int, const dom::NodeSet& body) {
      dom::Result<std::string> markdown = bodies.markdown(body);
      ASSERT_TRUE(markdown.ok()) << c.name;
      while (markdown.value.ends_with("\n")) markdown.value.pop_back();
      got.push_back(markdown.value);
    });
    EXPECT_EQ(got, c.markdown) << c.name;
    SavedFiles files;
    std::vector<std::string> warnings;
    bodies.addTo(files, warnings);
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

}  // namespace
}  // namespace forum2md
