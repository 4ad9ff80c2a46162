#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <quillform/dom.h>

#include "forum/page/body.h"
#include "forum/page/markup.h"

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
