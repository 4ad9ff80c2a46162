/*
 * Tests the reading of a pager from HTML and the walk that follows its next links. pagerOf()
 * parses a fragment and hands it to readPager(), while most walk tests feed advance() hand-made
 * pagers, one for each page in turn. The order of those calls matters, since the walk remembers
 * its page number and the addresses it has seen. The last check joins both halves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quillform/dom.h>

#include "forum/page/pager.h"

namespace forum2md {
namespace {

const std::string kPage = "http://bbs.example.test/forum.php?mod=viewthread&tid=7&page=2";

Pager pagerOf(const std::string& html, const std::string& url = kPage) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return readPager(doc.value, url);
}

TEST(ReadPagerTest, FindsNextLinkAndCount) {
  const struct {
    const char* name;
    std::string html;
    // Empty also when the link exists but has no href, or when its href resolves to something
    // other than an HTTP address, as a script link does.
    std::string next;
    // The fallback looks at link texts only. On the newer last page the current page 2 is not a
    // link, so the count is 1, and the 40 in the older pager's em is passed over for 3. The
    // 20-digit title exceeds the limit and reads as 0, which triggers the fallback and gives 5.
    int count;
  } cases[] = {
      {"newer, absolute next, count from the label's title",
       "<div class=\"pg\"><a href=\"forum.php?mod=viewthread&amp;tid=7&amp;page=1\">1</a><strong>2</strong>"
       "<a href=\"http://bbs.example.test/forum.php?mod=viewthread&amp;tid=7&amp;page=3\">3</a>"
       "<label><input name=\"custompage\" value=\"2\"><span title=\"共 12 页\"> / 12 页</span></label>"
       "<a class=\"nxt\" href=\"http://bbs.example.test/forum.php?mod=viewthread&amp;tid=7&amp;page=3\">下一页</a></div>",
       "http://bbs.example.test/forum.php?mod=viewthread&tid=7&page=3", 12},
      {"newer, title in other words",
       "<div class=\"pg\"><label><span title=\"Total 4 pages\">/ 4</span></label>"
       "<a class=\"nxt\" href=\"thread-7-3-1.html\">Next</a></div>",
       "http://bbs.example.test/thread-7-3-1.html", 4},
      {"newer, no label: largest link number, \"... 26\" included",
       "<div class=\"pg\"><a href=\"?page=1\">1</a><strong>2</strong><a href=\"?page=3\">3</a>"
       "<a class=\"last\" href=\"?page=26\">... 26</a><a class=\"nxt\" href=\"?page=3\">next</a></div>",
       "http://bbs.example.test/forum.php?page=3", 26},
      {"newer, last page: count, no next",
       "<div class=\"pg\"><a class=\"prev\" href=\"?page=1\">prev</a><a href=\"?page=1\">1</a><strong>2</strong></div>",
       "", 1},
      {"first pager of the page wins",
       "<div class=\"pg\"><a class=\"nxt\" href=\"/a\">n</a></div><div class=\"pg\"><a class=\"nxt\" href=\"/b\">n</a></div>",
       "http://bbs.example.test/a", 0},
      {"older, relative next, count from a.last",
       "<div class=\"pages\"><a href=\"viewthread.php?tid=7&amp;page=1\">1</a><strong>2</strong>"
       "<a href=\"viewthread.php?tid=7&amp;page=3\">3</a><a class=\"last\" href=\"viewthread.php?tid=7&amp;page=26\">... 26</a>"
       "<a class=\"next\" href=\"viewthread.php?tid=7&amp;page=3\">&rsaquo;&rsaquo;</a></div>",
       "http://bbs.example.test/viewthread.php?tid=7&page=3", 26},
      {"older, no a.last: largest page link",
       "<div class=\"pages\"><em>&nbsp;40&nbsp;</em><a href=\"?page=1\">1</a><strong>2</strong><a href=\"?page=3\">3</a>"
       "<a class=\"next\" href=\"?page=3\">next</a></div>",
       "http://bbs.example.test/forum.php?page=3", 3},
      {"newer layout read before the older one",
       "<div class=\"pages\"><a class=\"next\" href=\"/old\">n</a></div><div class=\"pg\"><a class=\"nxt\" href=\"/new\">n</a></div>",
       "http://bbs.example.test/new", 0},
      {"no pager", "<div class=\"pgs\"><a class=\"nxt\" href=\"/x\">n</a></div>", "", 0},
      {"next without href, script link", "<div class=\"pg\"><a class=\"nxt\">n</a><a href=\"javascript:;\">9</a></div>", "", 9},
      {"script next", "<div class=\"pg\"><a class=\"nxt\" href=\"javascript:void(0)\">n</a></div>", "", 0},
      {"absurd count ignored",
       "<div class=\"pg\"><label><span title=\"99999999999999999999\">x</span></label><a href=\"?page=5\">5</a></div>", "", 5},
  };
  for (const auto& c : cases) {
    Pager got = pagerOf(c.html);
    EXPECT_EQ(got.next, c.next) << c.name;
    EXPECT_EQ(got.count, c.count) << c.name;
  }
}

TEST(PageWalkTest, FollowsNextLinksUntilTheLastPage) {
  PageWalk walk("http://h.test/thread-7-1-1.html", 10);
  EXPECT_EQ(walk.url(), "http://h.test/thread-7-1-1.html");
  EXPECT_EQ(walk.referer(), "");
  EXPECT_EQ(walk.page(), 1);
  EXPECT_EQ(walk.advance({"http://h.test/thread-7-2-1.html", 3}), PageWalk::Step::kNext);
  EXPECT_EQ(walk.url(), "http://h.test/thread-7-2-1.html");
  EXPECT_EQ(walk.referer(), "http://h.test/thread-7-1-1.html");
  EXPECT_EQ(walk.page(), 2);
  EXPECT_EQ(walk.advance({"http://h.test/forum.php?mod=viewthread&tid=7&page=3", 3}), PageWalk::Step::kNext);
  EXPECT_EQ(walk.page(), 3);
  // On page 3 of 3 the count would end the walk too, but advance() looks for a missing next link
  // first, so the step is kEnd and not kCounted.
  EXPECT_EQ(walk.advance({"", 3}), PageWalk::Step::kEnd);
  EXPECT_EQ(walk.page(), 3);
}

TEST(PageWalkTest, StopsAtLoopsCountsAndTheLimit) {
  using Step = PageWalk::Step;
  const std::string first = "http://h.test/t?tid=7";
  const struct {
    const char* name;
    int maxPages;
    // A count of 0 means unknown and switches the count checks off, leaving the loop and limit
    // checks to decide. With a limit of 2, page 2 may still be read; only its unseen next link
    // gives kTooMany. A count of 6 against a limit of 5 fails on page 1, before any move.
    std::vector<Pager> pagers;  // the pagers of pages 1, 2, ...
    Step last;                  // the step after the last pager; all before are kNext
  } cases[] = {
      {"back to page 1", 10, {{"http://h.test/t?tid=7&page=2", 3}, {"http://h.test/t?tid=7#top", 3}}, Step::kLoop},
      {"back to page 2", 10,
       {{"http://h.test/t?tid=7&page=2", 0}, {"http://h.test/t?tid=7&page=3", 0}, {"http://h.test/t?tid=7&page=2", 0}},
       Step::kLoop},
      {"next link past the page's own count", 10, {{"http://h.test/t?tid=7&page=2", 2}, {"http://h.test/t?tid=7&page=3", 2}},
       Step::kCounted},
      {"a count that grows is followed", 10,
       {{"http://h.test/t?tid=7&page=2", 2}, {"http://h.test/t?tid=7&page=3", 3}, {"", 3}}, Step::kEnd},
      {"next link from the last allowed page", 2,
       {{"http://h.test/t?tid=7&page=2", 0}, {"http://h.test/t?tid=7&page=3", 0}}, Step::kTooMany},
      {"exactly the allowed pages", 2, {{"http://h.test/t?tid=7&page=2", 2}, {"", 2}}, Step::kEnd},
      {"a count above the limit fails at once", 5, {{"http://h.test/t?tid=7&page=2", 6}}, Step::kTooMany},
  };
  for (const auto& c : cases) {
    PageWalk walk(first, c.maxPages);
    // Writing i + 1 < size() avoids subtracting from an unsigned size. A wrong step here aborts
    // the test, since the last step means nothing from another page.
    for (size_t i = 0; i + 1 < c.pagers.size(); ++i)
      ASSERT_EQ(walk.advance(c.pagers[i]), Step::kNext) << c.name << ", page " << i + 1;
    const int page = walk.page();
    EXPECT_EQ(walk.advance(c.pagers.back()), c.last) << c.name;
    EXPECT_EQ(walk.page(), page) << c.name << ": a last step moves nowhere";
  }

  // The user's address, written otherwise than the links back to it.
  PageWalk walk("http://h.test/x/../t?q=a", 10);
  ASSERT_EQ(walk.advance(pagerOf("<div class=\"pg\"><a class=\"nxt\" href=\"?q=c\">n</a></div>", walk.url())),
            Step::kNext);
  // The link resolves to the first page's address without "/x/..", which differs from the text the
  // walk was given. It is recognized because the constructor also stores the start address
  // resolved against itself; without that entry page 1 would be taken as new.
  EXPECT_EQ(walk.advance(pagerOf("<div class=\"pg\"><a class=\"nxt\" href=\"/t?q=a\">n</a></div>", walk.url())),
            Step::kLoop);
}

}  // namespace
}  // namespace forum2md
