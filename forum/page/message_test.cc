/*
 * Feeds small hand-written pages to forumMessageOf and compares the kind and the text that come
 * back. One test walks a table of pages: message boxes in several layouts, a password form, a bare
 * log-in page, and pages that must give kNone. The other test checks the limit on the text's
 * length. The two share only constant text, so they can run in either order.
 */
#include "forum/page/message.h"

#include <gtest/gtest.h>

#include <string>

namespace forum2md {
namespace {

using Kind = ForumMessage::Kind;

// The header a guest sees on every page of the current layout, with its
// quick log-in form.
const std::string kHeader =
    "<div id=\"toptb\" class=\"cl\"><div class=\"wp\"></div></div><div id=\"hd\"><div class=\"wp\"><div class=\"hdc cl\">"
    "<form method=\"post\" autocomplete=\"off\" id=\"lsform\" "
    "action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes&amp;infloat=yes&amp;lssubmit=yes\">"
    "<input type=\"text\" name=\"username\" id=\"ls_username\"><input type=\"password\" name=\"password\">"
    "<button type=\"submit\">Log in</button></form></div></div></div>";

// Puts `body` below the guest header, so a page built here always holds the quick log-in form. A
// kOther or kNone row that uses it therefore also proves that this form is passed over: were it
// counted, the "no permission" row would turn into kLogin. Rows that write out their own <html>
// have no such form.
std::string page(const std::string& body) {
  return "<html><head><meta charset=\"utf-8\"></head><body>" + kHeader + "<div id=\"wp\" class=\"wp\">" + body +
         "</div></body></html>";
}

// Each row settles one decision of the reader. In the first, the log-in address stands only inside
// script text, which is no form element, so the empty div#messagelogin alone makes it kLogin; in
// the second there is no such div and the form below the box decides. In the last, a thread list
// beside the message box wins, because content is looked for before any box.
TEST(ForumMessageTest, TellsMessagePagesFromReadablePages) {
  // The texts follow the order in which words are looked for. The paid board's first paragraph
  // becomes one line, and its "Pay" paragraph drops out for its javascript: link. The maintenance
  // box has no paragraph, so its own text nodes are read, and "x()" stays out because it lies
  // inside the script element. The password row takes the h2 of the block around the form.
  const struct {
    // Printed when a check fails, since the loop gives the same source line for every row.
    const char* name;
    std::string html;
    Kind kind;
    // Compared with a std::string, so the characters are compared and not the pointers. It is ""
    // for the kNone rows and for a log-in page without a message box.
    const char* text;
  } cases[] = {
      {"current layout, log-in wall with the log-in box filled in by script",
       page("<div id=\"ct\" class=\"wp cl w\"><div class=\"nfl\"><div class=\"f_c altw\">"
            "<div id=\"messagetext\" class=\"alert_info\">\n  <p>抱歉，您尚未登录，没有权限访问该版块</p>\n</div>"
            "<div id=\"messagelogin\"></div><script type=\"text/javascript\">ajaxget('member.php?mod=logging&action="
            "login&infloat=yes&frommessage', 'messagelogin');</script></div></div></div>"),
       Kind::kLogin, "抱歉，您尚未登录，没有权限访问该版块"},
      {"current layout, log-in wall with the form in the page",
       page("<div id=\"messagetext\" class=\"alert_info\"><p>Members only.</p></div>"
            "<div class=\"loginbox\"><form method=\"post\" name=\"login\" "
            "action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes\"><input name=\"username\">"
            "</form></div>"),
       Kind::kLogin, "Members only."},
      {"current layout, no permission: the back link and the script left out",
       page("<div id=\"messagetext\" class=\"alert_error\"><p>抱歉，您所在的用户组无法访问该版块</p>"
            "<script type=\"text/javascript\">if(history.length > (BROWSER.ie ? 0 : 1)) {}</script>"
            "<p class=\"alert_btnleft\"><a href=\"javascript:history.back()\">[ 点击这里返回上一页 ]</a></p></div>"),
       Kind::kOther, "抱歉，您所在的用户组无法访问该版块"},
      {"current layout, a paid board, words over lines",
       page("<div id=\"messagetext\" class=\"alert_info\"><p>This board charges\n\t 10 coins\n to enter.</p>"
            "<p><a href=\"javascript:;\" onclick=\"pay()\">Pay</a></p></div>"),
       Kind::kOther, "This board charges 10 coins to enter."},
      {"current layout, the words right in the box",
       page("<div id=\"messagetext\" class=\"alert_error\">  Site closed for maintenance <script>x()</script></div>"),
       Kind::kOther, "Site closed for maintenance"},
      {"a board's password form",
       page("<div id=\"ct\" class=\"wp cl\"><div class=\"mn\"><div class=\"bm\"><div class=\"bm_h\"><h2>This board "
            "needs a password</h2></div><div class=\"bm_c\"><form method=\"post\" "
            "action=\"forum.php?mod=forumdisplay&amp;fid=9&amp;action=pwverify\"><input type=\"password\" "
            "name=\"pw\"><button type=\"submit\">Submit</button></form></div></div></div></div>"),
       Kind::kOther, "This board needs a password"},
      {"mobile layout, log-in link",
       "<html><body><div class=\"jump_c\"><p>抱歉，您尚未登录，没有权限访问该版块</p><p><a "
       "href=\"member.php?mod=logging&amp;action=login\" class=\"grey\">登录</a></p></div></body></html>",
       Kind::kLogin, "抱歉，您尚未登录，没有权限访问该版块"},
      {"mobile layout, another message",
       "<html><body><div class=\"jump_c\"><p>指定的版块不存在</p><p><a class=\"grey\" "
       "href=\"javascript:history.back();\">返回上一页</a></p></div></body></html>",
       Kind::kOther, "指定的版块不存在"},
      {"mobile log-in page",
       "<html><body><div class=\"loginbox\"><form id=\"loginform\" method=\"post\" "
       "action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes&amp;mobile=2\"><input name=\"username\">"
       "</form></div></body></html>",
       Kind::kLogin, ""},
      {"older layout, log-in form",
       "<html><body><div id=\"header\"></div><div class=\"box message\"><h1>Forum notice</h1><p>You are not logged "
       "in.</p><form method=\"post\" name=\"login\" action=\"logging.php?action=login&amp;loginsubmit=true\">"
       "<input name=\"username\"></form></div></body></html>",
       Kind::kLogin, "You are not logged in."},
      {"older layout, another message",
       "<html><body><div class=\"box message\"><h1>Forum notice</h1><p>No such board.</p>"
       "<p><a href=\"javascript:history.back()\">[ Back ]</a></p></div></body></html>",
       Kind::kOther, "No such board."},
      // Readable pages and pages that say nothing.
      {"a board page with the quick log-in form in its header",
       page("<div id=\"threadlist\" class=\"tl bm bmw\"><table id=\"threadlisttableid\"><tbody id=\"normalthread_5\">"
            "<tr><th><a href=\"thread-5-1-1.html\" class=\"s xst\">T</a></th></tr></tbody></table></div>"),
       Kind::kNone, ""},
      {"an empty board with the quick log-in form",
       page("<div id=\"threadlist\" class=\"tl bm bmw\"><table id=\"threadlisttableid\"></table></div>"),
       Kind::kNone, ""},
      {"a thread page with the quick log-in form",
       page("<div id=\"postlist\"><div id=\"post_1\"><td class=\"t_f\" id=\"postmessage_1\">Hi</td></div></div>"),
       Kind::kNone, ""},
      {"an index: only the header's form", page("<div id=\"ct\"><div class=\"fl bm\">Boards</div></div>"),
       Kind::kNone, ""},
      {"a maintenance notice in no known shape", "<html><body><h1>Back soon</h1></body></html>", Kind::kNone, ""},
      {"a board page that also carries a message box",
       page("<div id=\"messagetext\" class=\"alert_info\"><p>Welcome</p></div><div id=\"threadlist\"></div>"),
       Kind::kNone, ""},
  };
  for (const auto& c : cases) {
    dom::Result<dom::NodeSet> doc = dom::parseHtml(c.html);
    // Ends the whole test when a page does not parse, as doc.value is read next; the EXPECT checks
    // below let the remaining rows run.
    ASSERT_TRUE(doc.ok()) << c.name;
    ForumMessage m = forumMessageOf(doc.value);
    EXPECT_EQ(m.kind, c.kind) << c.name;
    EXPECT_EQ(m.text, c.text) << c.name;
  }
}

// The text is 200 characters of 3 bytes, 600 bytes in all, against a limit of 300. Byte 300 starts
// a character, so the cut stays there and 100 whole characters are left.
TEST(ForumMessageTest, LongTextIsCutAtACharacter) {
  std::string words;
  for (int i = 0; i < 200; ++i) words += "版";  // 3 bytes each
  // Built without page(), so there is no header; the box alone makes this a message page.
  dom::Result<dom::NodeSet> doc = dom::parseHtml("<div id=\"messagetext\"><p>" + words + "</p></div>");
  ASSERT_TRUE(doc.ok());
  ForumMessage m = forumMessageOf(doc.value);
  // There is neither a log-in form nor a div#messagelogin, hence kOther.
  EXPECT_EQ(m.kind, Kind::kOther);
  // substr counts bytes, so this expected value ends on a whole character only while
  // kMaxMessageBytes is a multiple of 3.
  EXPECT_EQ(m.text, words.substr(0, kMaxMessageBytes));
}

}  // namespace
}  // namespace forum2md
