/*
 * Runs small hand-made pages through the parser and extractThread, and compares the title, author,
 * cover address and Markdown that come out. Pages are put together from a post-table helper and a
 * parse-and-extract helper, so a case spells out just its differences. No network or files are
 * involved, and the Markdown is compared before any cleaning.
 */
#include <gtest/gtest.h>

#include <string>

#include <quillform/dom.h>

#include "forum/page/thread.h"

namespace forum2md {
namespace {

// The same build settings that ThreadOptions takes as defaults, so the expected cover addresses
// follow the hosts extractThread swaps.
const std::string kOld = FORUM2MD_OLD_IMAGE_HOST;
const std::string kNew = FORUM2MD_NEW_IMAGE_HOST;

// A post table in the forum's layout with the given author and body.
std::string post(const std::string& author, const std::string& body) {
  // `body` goes in unescaped, so cases can pass markup; an empty one still leaves a body cell.
  return "<div><table><tr><td class=\"pls\"><div class=\"pls\"><div class=\"pi\"><div class=\"authi\">"
         "<a>" + author + "</a></div></div></div></td><td class=\"plc\"><div class=\"pcb\">"
         "<div class=\"t_fsz\"><table><tr><td class=\"t_f\">" + body +
         "</td></tr></table></div></div></td></tr></table></div>";
}

// EXPECT rather than ASSERT, which cannot be used in a function returning a value: after a parse
// error the extraction still runs.
ThreadPage extract(const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return extractThread(doc.value);
}

TEST(ExtractThreadTest, PicksTitleAuthorBodyAndCover) {
  const struct {
    const char* name;
    std::string html;
    ThreadPage want;  // markdown checked only when not empty
  } cases[] = {
      {"two titles joined, first author, first body",
       "<h1><span id=\"thread_subject\"> A &amp; </span></h1><p id=\"thread_subject\">B\n</p>"
       "<div id=\"postlist\">" + post(" 小明 ", "<p>first</p>") + post("second", "<p>reply</p>") + "</div>",
       {"first", " A & B\n", " 小明 ", ""}},
      {"no postlist", "<span id=\"thread_subject\">T</span>" + post("a", "<p>x</p>"), {"", "T", "", ""}},
      {"no title", "<div id=\"postlist\">" + post("a", "") + "</div>", {"", "", "a", ""}},
      {"first non-empty zoomfile, host replaced once",
       "<div id=\"postlist\">" +
           post("a", "<img src=x><img zoomfile=\"\"><img zoomfile=\"https://" + kOld + "/p/" + kOld +
                         ".png\"><img zoomfile=\"https://second\">") +
           "</div>",
       {"", "", "a", "https://" + kNew + "/p/" + kOld + ".png"}},
      {"zoomfile without the old host", "<div id=\"postlist\">" + post("a", "<img zoomfile=\"https://cdn/x.png\">") + "</div>",
       {"", "", "a", "https://cdn/x.png"}},
      {"images of later posts are not covers",
       "<div id=\"postlist\">" + post("a", "<p>x</p>") + post("b", "<img zoomfile=\"https://cdn/y.png\">") + "</div>",
       {"x", "", "a", ""}},
      {"noscript content is text, never a cover or a body line",
       "<div id=\"postlist\">" + post("a", "<noscript><img zoomfile=\"https://cdn/n.png\">n</noscript><p>x</p>") +
           "</div>",
       {"x", "", "a", ""}},
  };
  for (const auto& c : cases) {
    ThreadPage got = extract(c.html);
    // Texts are compared untrimmed: " A & " and "B\n" join to " A & B\n".
    EXPECT_EQ(got.title, c.want.title) << c.name;
    EXPECT_EQ(got.author, c.want.author) << c.name;
    EXPECT_EQ(got.coverImg, c.want.coverImg) << c.name;
    // An empty expectation means "not compared", so empty Markdown needs the separate test below.
    if (!c.want.markdown.empty()) {
      EXPECT_EQ(got.markdown, c.want.markdown) << c.name;
    }
  }
}

// Text outside a post, here "outside", must not end up in the Markdown.
TEST(ExtractThreadTest, NoPostBodyGivesEmptyMarkdown) {
  EXPECT_EQ(extract("<p id=\"thread_subject\">T</p><p>outside</p>").markdown, "");
}

}  // namespace
}  // namespace forum2md
