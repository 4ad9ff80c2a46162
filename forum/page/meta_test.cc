/*
 * Tests the zone and time helpers, the date, board and tags read from a thread page, and the path
 * taken from an address. For the meta tests, page() wraps HTML fragments in a fixed skeleton,
 * parse() turns it into a node set and extractMeta() reads that, so a case spells out just the
 * fragments it is about.
 */
#include "forum/page/meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forum/net/address.h"

namespace forum2md {
namespace {

// A failed parse is recorded with EXPECT_TRUE because the ASSERT macros need a function returning
// void; the caller goes on with the value the result holds.
dom::NodeSet parse(const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return doc.value;
}

// The angle brackets make item borders visible, so an untrimmed name fails the comparison, and a
// list holding one empty string gives "<>" where an empty list gives no text.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "<" + item + ">";
  return out;
}

const char kThreadUrl[] = "https://forum.example.com/thread-123-1-1.html";

// A page of this layout with the parts the meta is read from.
std::string page(const std::string& breadcrumb, const std::string& heading,
                 const std::string& stamp, const std::string& tags = "") {
  // The first post has a nested table in its body, and a second post follows with a readable time
  // of its own. A lookup that strays past the first post would return the 2023 date where a case
  // expects none.
  return "<html><body><div id=\"pt\" class=\"bm cl\"><div class=\"z\">" + breadcrumb +
         "</div></div><div id=\"ct\"><div class=\"ts\"><h1 class=\"ts\">" + heading +
         "</h1></div><div id=\"postlist\"><div id=\"post_7\"><table><tr><td class=\"plc\">"
         "<div class=\"pi\"><div class=\"authi\">" + stamp + "</div></div>"
         "<div class=\"pcb\"><div class=\"t_fsz\"><table><tr><td class=\"t_f\">body</td></tr>"
         "</table></div>" + tags + "</div></td></tr></table></div>"
         "<div id=\"post_8\"><table><tr><td class=\"plc\"><div class=\"authi\">"
         "<em id=\"authorposton8\">发表于 2023-1-1 09:00</em></div></td></tr></table></div>"
         "</div></div></body></html>";
}

const char kSubject[] = "<span id=\"thread_subject\">Title</span>";
const char kStamp[] = "<em id=\"authorposton7\">发表于 2019-2-20 22:50</em>";

TEST(UtcOffsetTest, ParsesSignedHoursAndMinutes) {
  // The sign covers the minutes too: "-03:30" is -(3 * 60 + 30) = -210.
  const struct { const char* text; int want; } good[] = {
      {"+08:00", 480}, {"-03:30", -210}, {"+00:00", 0}, {"-00:00", 0}, {"+23:59", 1439},
  };
  for (const auto& c : good) {
    dom::Result<int> got = parseUtcOffset(c.text);
    EXPECT_TRUE(got.ok()) << c.text << ": " << got.error;
    EXPECT_EQ(got.value, c.want) << c.text;
  }
  // Near misses such as a one-digit hour, hour 24, minute 60 and a trailing space: the whole text
  // has to match, not just its start.
  for (const char* bad : {"", "08:00", "+8:00", "+0800", "+24:00", "+08:60", "+08:00 ", "UTC", "Z"}) {
    dom::Result<int> got = parseUtcOffset(bad);
    EXPECT_FALSE(got.ok()) << '"' << bad << '"';
    EXPECT_NE(got.error.find(bad), std::string::npos) << got.error;
  }
}

TEST(PostTimeTest, FindsRealTimesOnly) {
  // The no-break spaces are written as their UTF-8 bytes C2 A0, and the literal is split after
  // them because the hex escape would otherwise swallow the digits that follow.
  const struct { const char* text; const char* want; } cases[] = {
      {"发表于 2019-2-20 22:50", "2019-02-20T22:50:00+08:00"},
      {"2020-2-26 20:39:24", "2020-02-26T20:39:24+08:00"},
      {"发表于\xC2\xA0" "2021-12-31\xC2\xA0" "0:05", "2021-12-31T00:05:00+08:00"},
      {"2020-2-29 23:59:59", "2020-02-29T23:59:59+08:00"},
      {"2019-2-29 10:00", ""},  // not a leap year
      {"2019-2-30 10:00", ""},
      {"2019-13-1 10:00", ""},
      {"2019-1-1 24:00", ""},
      {"2019-1-1 10:60", ""},
      {"2019-1-1 10:00:60", ""},
      {"发表于 昨天 20:39", ""},
      {"2019-1-1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::optional<LocalTime> t = findPostTime(c.text);
    EXPECT_EQ(t ? rfc3339(*t, 480) : "", c.want) << c.text;
  }
  // The sign must not leak into the minutes: -210 is 3 hours and 30 minutes behind one minus.
  EXPECT_EQ(rfc3339(LocalTime{1999, 1, 2, 3, 4, 5}, -210), "1999-01-02T03:04:05-03:30");
  EXPECT_EQ(rfc3339(LocalTime{1999, 1, 2, 3, 4, 5}, 0), "1999-01-02T03:04:05+00:00");
}

TEST(ExtractMetaTest, DateOfTheFirstPost) {
  // Where the span has a full time in its title, its text is a relative one that gives no date, so
  // reading the text first would fail. The last case has a valid time under another id, which must
  // not be picked up either.
  const struct { const char* name; std::string stamp; const char* want; } cases[] = {
      {"text after the label", kStamp, "2019-02-20T22:50:00+08:00"},
      {"span title over its text",
       "<em id=\"authorposton7\">发表于 <span title=\"2020-2-26 20:39:24\">5&nbsp;天前</span></em>",
       "2020-02-26T20:39:24+08:00"},
      {"span without title", "<em id=\"authorposton7\">发表于 <span>2018-5-4 3:02</span></em>",
       "2018-05-04T03:02:00+08:00"},
      {"a relative time only", "<em id=\"authorposton7\">发表于 <span title=\"\">昨天 10:00</span></em>",
       ""},
      // The reply's time is not the post's.
      {"no stamp in the first post", "<em id=\"other7\">2010-1-1 10:00</em>", ""},
  };
  for (const auto& c : cases) {
    PageMeta meta = extractMeta(parse(page("", kSubject, c.stamp)), kThreadUrl, 480);
    EXPECT_EQ(meta.date, c.want) << c.name;
  }
  // The offset is attached, not applied: the clock time stays 22:50 and only the suffix changes,
  // -300 minutes being -05:00.
  PageMeta west = extractMeta(parse(page("", kSubject, kStamp)), kThreadUrl, -300);
  EXPECT_EQ(west.date, "2019-02-20T22:50:00-05:00");
  EXPECT_EQ(extractMeta(parse("<p>no thread</p>"), kThreadUrl, 480).date, "");
}

TEST(ExtractMetaTest, BoardFromTheBreadcrumb) {
  // With two board links the later one wins, so the sub-board is expected and not its parent. The
  // look-alikes add characters before the name, after the extension and after the query value; a
  // plain substring search would accept them.
  const struct { const char* name; const char* breadcrumb; const char* want; } cases[] = {
      {"static board link",
       "<a href=\"./\">Home</a> <em>&rsaquo;</em> <a href=\"forum.php\">Forum</a> <em>&rsaquo;</em> "
       "<a href=\"forum-12-1.html\"> 嵌入式 </a> <em>&rsaquo;</em> "
       "<a href=\"thread-123-1-1.html\">Title</a>",
       "<嵌入式>"},
      {"dynamic links, a group and a sub-board",
       "<a href=\"forum.php\">Forum</a><a href=\"forum.php?gid=1\">Group</a>"
       "<a href=\"forum.php?mod=forumdisplay&amp;fid=2\">Parent</a>"
       "<a href=\"https://forum.example.com/forum.php?mod=forumdisplay&amp;fid=9&amp;page=2\">Child</a>"
       "<a href=\"forum.php?mod=viewthread&amp;tid=123\">Title</a>",
       "<Child>"},
      {"no board link", "<a href=\"forum.php\">Forum</a><a href=\"thread-123-1-1.html\">Title</a>", ""},
      {"look-alikes are not boards",
       "<a href=\"myforum-1-1.html\">A</a><a href=\"forum-1-1.html.bak\">B</a>"
       "<a href=\"forum.php?mod=forumdisplayx\">C</a>",
       ""},
  };
  for (const auto& c : cases) {
    PageMeta meta = extractMeta(parse(page(c.breadcrumb, kSubject, kStamp)), kThreadUrl, 480);
    EXPECT_EQ(joined(meta.categories), c.want) << c.name;
  }
}

TEST(ExtractMetaTest, TagsFromTypeLabelAndThreadTags) {
  // Holds a padded name, a link without text, and a last tag that equals the type label used in
  // the first case below.
  const char kTags[] =
      "<div class=\"ptg mbm mtn\"><a title=\"linux\" href=\"misc.php?mod=tag&amp;id=1\">linux</a>, "
      "<a href=\"misc.php?mod=tag&amp;id=2\"> 树莓派 </a>, <a href=\"#\"></a>"
      "<a href=\"misc.php?mod=tag&amp;id=3\">经验分享</a></div>";
  // In the first case the label comes first and the equal tag at the end is dropped as a repeat.
  // Without a label the same tag keeps its place at the end.
  const struct { const char* name; std::string heading; std::string tags; const char* want; } cases[] = {
      {"type label and tags",
       "<a href=\"forum.php?mod=forumdisplay&amp;fid=12&amp;filter=typeid&amp;typeid=3\">[经验分享]</a>" +
           std::string(kSubject),
       kTags, "<经验分享><linux><树莓派>"},
      {"full-width brackets", "<a href=\"#\">【求助】</a>" + std::string(kSubject), "", "<求助>"},
      {"links after the title are not labels",
       std::string(kSubject) + "<span class=\"xg1\"><a href=\"#\">[复制链接]</a></span>", "", ""},
      {"no heading links, tags only", kSubject, kTags, "<linux><树莓派><经验分享>"},
      {"neither", kSubject, "", ""},
  };
  for (const auto& c : cases) {
    PageMeta meta = extractMeta(parse(page("", c.heading, kStamp, c.tags)), kThreadUrl, 480);
    EXPECT_EQ(joined(meta.tags), c.want) << c.name;
  }
}

TEST(AddressPathTest, PathWithQuery) {
  // The host, port and fragment go, while the query stays as written, with "%3D" not decoded. An
  // address without a path gives "/", and one that is not absolute gives no path.
  const struct { const char* url; const char* want; } cases[] = {
      {"https://forum.example.com/thread-123-1-1.html", "/thread-123-1-1.html"},
      {"https://forum.example.com/forum.php?mod=viewthread&tid=123",
       "/forum.php?mod=viewthread&tid=123"},
      {"http://127.0.0.1:8080/bbs/thread-9-2-1.html#pid77", "/bbs/thread-9-2-1.html"},
      {"https://forum.example.com/forum.php?mod=viewthread&tid=5&extra=page%3D1",
       "/forum.php?mod=viewthread&tid=5&extra=page%3D1"},
      {"https://forum.example.com", "/"},
      {"thread-123-1-1.html", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(addressPath(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace forum2md
