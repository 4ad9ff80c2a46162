/*
 * Checks how posts are picked out of forum HTML and turned into reply Markdown, using small pages
 * built as strings. The first tests call `findPosts`, `replyHeading` and `floorNumber` on their
 * own; the later ones feed whole pages to a `ReplyWriter`. The writer remembers post ids and the
 * highest floor between calls, so each case makes a fresh one and calls `addPage` before asking
 * for a gap or for the Markdown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quillform/dom.h>

#include "forum/page/replies.h"

namespace forum2md {
namespace {

// Uses EXPECT because a failing ASSERT returns without a value, which a function with a result
// cannot do. Callers read the bodies after `doc` is gone, so this relies on a `NodeSet` keeping
// its nodes alive.
std::vector<PagePost> postsOf(const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return findPosts(doc.value);
}

// A post of the newer layout with `inside` in its content column.
std::string newer(const std::string& pid, const std::string& inside) {
  // Both layouts' selectors match this markup, the div and the table in it. `findPosts` turns to
  // the tables only when no div gave a post, so the post is listed once.
  return "<div id=\"post_" + pid + "\"><table id=\"pid" + pid + "\"><tr><td class=\"pls\"><div class=\"pi\">"
         "<div class=\"authi\"><a>a" + pid + "</a></div></div></td><td class=\"plc\">" + inside +
         "</td></tr></table></div>";
}

TEST(FindPostsTest, FieldsOfEachLayout) {
  const struct {
    const char* name;
    std::string html;
    std::vector<std::string> want;  // per post: "id|author|time|floor|body text"
  } cases[] = {
      {"newer: span title, label dropped from text, words and numbered floors",
       "<div id=\"postlist\">" +
           newer("1", "<a id=\"postnum1\">沙发</a><em id=\"authorposton1\">发表于 <span title=\"2020-1-2 03:04:05\">"
                      "昨天&nbsp;03:04</span></em><td class=\"t_f\" id=\"postmessage_1\">one</td>") +
           newer("2", "<a id=\"postnum2\"><em>5</em><sup>#</sup></a><em id=\"authorposton2\">Posted on 2020-1-2 "
                      "13:04</em><table><tr><td class=\"t_f\">two</td></tr></table>") +
           newer("3", "<em id=\"authorposton3\">发表于 昨天&nbsp;20:39</em><div class=\"locked\">hidden</div>") +
           "<div id=\"post_new\"></div><div id=\"post_rate_div_3\"></div><div id=\"post_4x\"></div></div>",
       {"1|a1|2020-01-02 03:04|沙发|one", "2|a2|2020-01-02 13:04|5#|two", "3|a3|昨天 20:39||"}},
      {"older: cite author, date in the info line, not the author column's",
       "<table id=\"pid77\"><tr><td class=\"postauthor\"><div class=\"postinfo\"><a>x 2001-1-1 00:00</a></div>"
       "<cite><a>老王</a></cite></td><td class=\"postcontent\"><div class=\"postinfo\"><a id=\"postnum77\">3 楼</a> 发表于 2009-5-12 "
       "22:03</div><div id=\"postmessage_77\">body</div></td></tr></table><table id=\"pid78x\"></table>",
       {"77|老王|2009-05-12 22:03|3 楼|body"}},
      {"a div of posts outside #postlist is not read as one",
       "<div id=\"post_5\"><table id=\"pid5\"><tr><td class=\"postauthor\"><cite><a>b</a></cite></td></tr></table></div>",
       {"5|b|||"}},
      {"no posts", "<div id=\"postlist\"><div id=\"post_new\"></div></div>", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const PagePost& p : postsOf(c.html))
      got.push_back(p.id + "|" + p.author + "|" + p.time + "|" + p.floor + "|" + p.body.textContent());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// `when` stays empty in these posts, as the heading takes its time from the `time` string alone.
// The heading mark comes only with an id, so the last two cases give bare text or nothing.
TEST(ReplyHeadingTest, MissingFieldsLeaveOutTheirSeparator) {
  const struct {
    PagePost post;
    const char* want;
  } cases[] = {
      {{"1", "user_1", "2020-01-02 03:04", {}, "沙发", {}}, "#### **user\\_1** · 2020-01-02 03:04 · 沙发 {#pid1}"},
      {{"12", "", "2020-01-02 03:04", {}, "5#", {}}, "#### 2020-01-02 03:04 · 5# {#pid12}"},
      {{"1", "*x*", "", {}, "", {}}, "#### **\\*x\\*** {#pid1}"},
      {{"7", "", "", {}, "", {}}, "#### {#pid7}"},
      {{"", "a", "", {}, "", {}}, "**a**"},
      {{"", "", "", {}, "", {}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replyHeading(c.post), c.want) << c.want;
}

// Words must match whole; otherwise the first run of digits counts, wherever it stands.
// `2000000000#` passes a billion at its tenth digit and gives 0, just like a text without a
// number.
TEST(FloorNumberTest, WordsAndNumbers) {
  const struct {
    const char* floor;
    int want;
  } cases[] = {
      {"楼主", 1}, {"沙发", 2}, {"板凳", 3}, {"地板", 4}, {"5#", 5}, {"3楼", 3}, {"#12", 12},
      {"", 0},     {"顶楼", 0}, {"2000000000#", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(floorNumber(c.floor), c.want) << c.floor;
}

// A page of posts at the given floors (ids 100 + floor).
std::string floorsPage(const std::vector<int>& floors) {
  // Ids follow from floors, so a floor found on two pages is the same post met again. Floor 0
  // serves as an unknown floor, since `floorNumber` gives 0 for `0#`.
  std::string html = "<div id=\"postlist\">";
  for (int f : floors) {
    const std::string pid = std::to_string(100 + f);
    html += newer(pid, "<a id=\"postnum" + pid + "\">" + std::to_string(f) + "#</a>" +
                           "<td class=\"t_f\" id=\"postmessage_" + pid + "\">floor " + std::to_string(f) + "</td>");
  }
  return html + "</div>";
}

// After floors 1, 2, 3 the page 1, 2, 6 has 6 as its lowest floor above 3, so the gap is 4 to 5.
// After 1, 3, 6 the page 7, 9 goes on at 6 + 1: there is no gap, and the hole at 8 is not
// considered.
TEST(ReplyWriterTest, GapsBetweenPagesNotInsideThem) {
  const struct {
    const char* name;
    std::vector<int> before, page;
    int from, to;  // the gap; from 0 for none
  } cases[] = {
      {"next page goes on", {1, 2, 3}, {4, 5}, 0, 0},
      {"a post moved onto the page before", {1, 2, 3}, {5, 6}, 4, 4},
      {"holes inside a page are the forum's", {1, 3, 6}, {7, 9}, 0, 0},
      {"posts met before are passed over", {1, 2, 3}, {1, 2, 6}, 4, 5},
      {"a page without floors", {1, 2, 3}, {0, 0}, 0, 0},
      {"nothing after the page before", {1, 2, 3}, {2, 3}, 0, 0},
  };
  for (const auto& c : cases) {
    dom::Result<dom::NodeSet> before = dom::parseHtml(floorsPage(c.before));
    dom::Result<dom::NodeSet> page = dom::parseHtml(floorsPage(c.page));
    ASSERT_TRUE(before.ok() && page.ok());
    ReplyWriter writer(BodyOptions{});
    ASSERT_EQ(writer.addPage(before.value, "http://f.example/thread-1-1-1.html", 1), "") << c.name;
    const FloorRange gap = writer.gapBefore(page.value);
    EXPECT_EQ(gap.from, c.from) << c.name;
    EXPECT_EQ(gap.to, c.to) << c.name;
  }
}

// A reply's quote opens with its source line as a link to the quoted post
// (as the page writes it): with markup as **author** time, in either
// of the forum's shapes of that line (a bare link, or a link inside font
// tags); its attachment list follows it.
TEST(ReplyWriterTest, MarkupQuotesAndAttachmentLists) {
  const std::string quote =
      "<div class=\"quote\"><blockquote><a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;pid=1&amp;ptid=2\">"
      "小明 发表于 2024-3-5 12:01</a><br />\nquoted text</blockquote></div>"
      "<div class=\"quote\"><blockquote><font size=\"2\"><a href=\"forum.php?mod=redirect&amp;goto=findpost&amp;"
      "pid=3&amp;ptid=2\" target=\"_blank\"><font color=\"#999999\">小[红] 发表于 2024-3-5 12:03</font></a></font>"
      "<br />\nmore</blockquote></div>The answer.";
  const std::string address = "forum.php?mod=redirect&goto=findpost&pid=";
  const std::string list =
      "<div class=\"pattl\"><ignore_js_op><dl class=\"tattl\"><dd><p class=\"attnm\">"
      "<a href=\"forum.php?mod=attachment&amp;aid=Qg\">b.pdf</a></p></dd></dl></ignore_js_op></div>";
  // The reply under test has to be the second post, because the first post of page 1 is not
  // written. Its attachment list stands outside the `postmessage_2` cell, so it is not part of the
  // body element.
  const std::string page =
      "<div id=\"postlist\">" + newer("1", "<div class=\"pcb\"><div class=\"t_fsz\"><table><tr><td class=\"t_f\" "
                                            "id=\"postmessage_1\">First</td></tr></table></div></div>") +
      newer("2", "<div class=\"pcb\"><div class=\"t_fsz\"><table><tr><td class=\"t_f\" id=\"postmessage_2\">" +
                     quote + "</td></tr></table>" + list + "</div></div>") +
      "</div>";
  dom::Result<dom::NodeSet> doc = dom::parseHtml(page);
  ASSERT_TRUE(doc.ok());
  for (bool markup : {false, true}) {
    BodyOptions options;
    options.markup = markup;
    ReplyWriter writer(options);
    ASSERT_EQ(writer.addPage(doc.value, "https://forum.example.com/thread-2-1-1.html", 1), "");
    const std::string& md = writer.markdown();
    // The link stays relative in both forms, although `addPage` is given the page's address.
    // Markup escapes the brackets in the name, while the plain form copies the line as shown,
    // `发表于` included.
    const std::string sources =
        markup ? "> [**小明** 2024-3-5 12:01](" + address + "1&ptid=2)\n>\n> quoted text\n\n> [**小\\[红\\]** 2024-3-5 12:03](" +
                     address + "3&ptid=2)\n>\n> more\n\nThe answer."
               : "> [小明 发表于 2024-3-5 12:01](" + address + "1&ptid=2)\n>\n> quoted text\n\n> [小[红] 发表于 2024-3-5 12:03](" +
                     address + "3&ptid=2)\n>\n> more\n\nThe answer.";
    EXPECT_NE(md.find(sources), std::string::npos) << md;
    // The list's link must be present with markup and absent without it, so one comparison with
    // `markup` covers both passes.
    EXPECT_EQ(md.find("[b.pdf](forum.php?mod=attachment&aid=Qg)") != std::string::npos, markup) << md;
    EXPECT_NE(md.find("The answer."), std::string::npos) << md;
  }
}

}  // namespace
}  // namespace forum2md
