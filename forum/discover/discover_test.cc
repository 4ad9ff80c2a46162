/*
 * Checks the address forms and the page reading of discovery without a network. Addresses are
 * compared as plain strings; listing pages are short HTML literals that go through parse() and
 * then readListingPage, together with the address they pretend to come from. That address matters
 * as much as the markup, because relative links are resolved against it and it settles which hosts
 * belong to the site.
 */
#include "forum/discover/discover.h"

#include <gtest/gtest.h>

namespace forum2md {
namespace {

// Runs each address through both functions, since they answer separately: an archiver address such
// as ?fid-3.html is kArchiver and still gives an empty fid, because boardFirstPage knows the three
// kBoard forms only. A viewthread address that carries fid=12 is no board either, and neither is a
// forumdisplay address whose fid is empty.
TEST(DiscoverAddressTest, BoardFirstPageAndKind) {
  const struct {
    const char* in;
    const char* fid;
    // Page number and filters are dropped here: forum-12-7.html becomes forum-12-1.html, and a
    // query address keeps just mod and fid. Empty when fid is empty.
    const char* url;
    ListingKind kind;
  } cases[] = {
      {"https://f.example.com/forum-12-7.html", "12", "https://f.example.com/forum-12-1.html", ListingKind::kBoard},
      {"https://f.example.com/forum.php?mod=forumdisplay&fid=12&filter=typeid&typeid=3&page=2", "12",
       "https://f.example.com/forum.php?mod=forumdisplay&fid=12", ListingKind::kBoard},
      {"https://f.example.com/old/forumdisplay.php?page=2&fid=12", "12",
       "https://f.example.com/old/forumdisplay.php?fid=12", ListingKind::kBoard},
      {"https://f.example.com/forum.php?mod=viewthread&fid=12&tid=5", "", "", ListingKind::kIndex},
      {"https://f.example.com/forum.php?mod=forumdisplay&fid=", "", "", ListingKind::kIndex},
      {"https://f.example.com/forum.php", "", "", ListingKind::kIndex},
      {"https://f.example.com/", "", "", ListingKind::kIndex},
      {"https://f.example.com/bbs/archiver/", "", "", ListingKind::kArchiver},
      {"https://f.example.com/archiver/?fid-3.html", "", "", ListingKind::kArchiver},
      {"https://archiver.example.com/forum.php", "", "", ListingKind::kIndex},
  };
  for (const auto& c : cases) {
    BoardLink board = boardFirstPage(c.in);
    EXPECT_EQ(board.fid, c.fid) << c.in;
    EXPECT_EQ(board.url, c.url) << c.in;
    EXPECT_EQ(listingKindOf(c.in), c.kind) << c.in;
  }
}

// Covers a base without and with the trailing "/": both must end up with a single slash before the
// file name, and a path such as /bbs must be kept.
TEST(DiscoverAddressTest, ThreadAddress) {
  EXPECT_EQ(threadAddress("http://f.example.com", 7, false), "http://f.example.com/thread-7-1-1.html");
  EXPECT_EQ(threadAddress("http://f.example.com/bbs/", 7, true),
            "http://f.example.com/bbs/forum.php?mod=viewthread&tid=7");
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros need a function returning void. A
// failed parse therefore marks the test as failed and the caller goes on with whatever value the
// result holds.
dom::NodeSet parse(const std::string& html) {
  dom::Result<dom::NodeSet> doc = dom::parseHtml(html);
  EXPECT_TRUE(doc.ok()) << doc.error;
  return doc.value;
}

// Rows as boards show them when a thread was moved or its title link is
// missing, and rows that are no threads.
TEST(DiscoverPageTest, BoardRowsWithoutUsableTitleLinks) {
  // The row's id decides the thread, not its link: row 5 links to tid=9 and is still thread 5. Row
  // 6 comes twice and the first one counts, so the usable link of the second is not taken. The id
  // ending in x7 is no number, which drops that row although its link is good.
  dom::NodeSet doc = parse(
      "<table>"
      "<tbody id=\"normalthread_5\"><tr><th><a href=\"forum.php?mod=redirect&amp;tid=9&amp;goto=lastpost\" "
      "class=\"s xst\">Moved</a></th></tr></tbody>"
      "<tbody id=\"normalthread_6\"><tr><th>Title without a link</th></tr></tbody>"
      "<tbody id=\"normalthread_6\"><tr><th><a href=\"thread-6-1-1.html\" class=\"s xst\">Twice</a></th></tr></tbody>"
      "<tbody id=\"stickthread_x7\"><tr><th><a href=\"thread-7-1-1.html\" class=\"s xst\">Odd id</a></th></tr></tbody>"
      "<tbody id=\"normalthread_8\"><tr><th><a href=\"javascript:;\" class=\"s xst\">Script</a></th></tr></tbody>"
      "</table>"
      "<div id=\"subforum_2\"><a href=\"forum-2-1.html\">Itself</a><a href=\"http://x.example.org/forum-3-1.html\">"
      "Elsewhere</a><a href=\"forum.php?mod=forumdisplay&amp;fid=4\">Child</a></div>");
  // The page is board 2, so the sub-board link to forum-2-1.html points back to the board itself
  // and is left out, as is the one on another host. Only fid 4 remains.
  ListingPage page = readListingPage(doc, "http://f.example.com/forum-2-2.html", ListingKind::kBoard);
  std::vector<std::string> threads;
  for (const ThreadLink& t : page.threads) threads.push_back(t.tid + " " + t.url);
  EXPECT_EQ(threads, (std::vector<std::string>{"5 http://f.example.com/forum.php?mod=viewthread&tid=5",
                                               "6 http://f.example.com/forum.php?mod=viewthread&tid=6",
                                               "8 http://f.example.com/forum.php?mod=viewthread&tid=8"}));
  // ASSERT stops the test here on a wrong size, as the next line reads the first element.
  ASSERT_EQ(page.boards.size(), 1u);
  EXPECT_EQ(page.boards[0].url, "http://f.example.com/forum.php?mod=forumdisplay&fid=4");
  EXPECT_TRUE(page.pager.next.empty());
}

// The forum's other scheme and www. name are the forum; another host is
// not, for boards as for a row's title link.
TEST(DiscoverPageTest, BoardsAndRowsStayOnTheSite) {
  dom::NodeSet index = parse(
      "<a href=\"https://www.f.example.com/forum-2-1.html\">A</a><a href=\"https://f.example.com/forum-3-1.html\">B"
      "</a><a href=\"http://x.example.org/forum-4-1.html\">C</a><a href=\"http://f.example.com:8080/forum-5-1.html\">"
      "D</a>");
  ListingPage page = readListingPage(index, "http://f.example.com/forum.php", ListingKind::kIndex);
  std::vector<std::string> boards;
  for (const BoardLink& b : page.boards) boards.push_back(b.url);
  EXPECT_EQ(boards, (std::vector<std::string>{"https://www.f.example.com/forum-2-1.html",
                                              "https://f.example.com/forum-3-1.html"}));
  EXPECT_TRUE(page.list);

  // Unlike a foreign board, a row whose link leaves the site is not dropped: thread 5 gets an
  // address built from its id on the page's host, while thread 6 keeps its own link.
  dom::NodeSet board = parse(
      "<table><tbody id=\"normalthread_5\"><tr><th><a href=\"http://x.example.org/thread-5-1-1.html\" "
      "class=\"s xst\">Away</a></th></tr></tbody><tbody id=\"normalthread_6\"><tr><th><a "
      "href=\"https://www.f.example.com/thread-6-1-1.html\" class=\"s xst\">Here</a></th></tr></tbody></table>");
  page = readListingPage(board, "http://f.example.com/forum-2-1.html", ListingKind::kBoard);
  std::vector<std::string> threads;
  for (const ThreadLink& t : page.threads) threads.push_back(t.url);
  EXPECT_EQ(threads, (std::vector<std::string>{"http://f.example.com/forum.php?mod=viewthread&tid=5",
                                               "https://www.f.example.com/thread-6-1-1.html"}));
}

// Whether a page is the list its kind promises.
TEST(DiscoverPageTest, PagesThatAreNoList) {
  // The same notice is tried under each kind and must never pass as a list. An empty thread table
  // or an empty archiver content element does pass, so a board without threads is told apart from
  // an error page. A pager or a sub-board alone is enough too.
  const struct {
    const char* html;
    ListingKind kind;
    const char* url;
    bool list;
  } cases[] = {
      {"<p>Upgrading</p>", ListingKind::kIndex, "http://f.test/forum.php", false},
      {"<p>Upgrading</p>", ListingKind::kBoard, "http://f.test/forum-2-1.html", false},
      {"<div id=\"threadlist\"><table></table></div>", ListingKind::kBoard, "http://f.test/forum-2-1.html", true},
      {"<div class=\"pg\"><a class=\"nxt\" href=\"forum-2-2.html\">Next</a></div>", ListingKind::kBoard,
       "http://f.test/forum-2-1.html", true},
      {"<div id=\"subforum_2\"><a href=\"forum-3-1.html\">Sub</a></div>", ListingKind::kBoard,
       "http://f.test/forum-2-1.html", true},
      {"<p>Upgrading</p>", ListingKind::kArchiver, "http://f.test/archiver/", false},
      {"<div id=\"content\"><a href=\"?fid-2.html\">B</a></div>", ListingKind::kArchiver, "http://f.test/archiver/",
       true},
      {"<p>Upgrading</p>", ListingKind::kArchiver, "http://f.test/archiver/?fid-2.html", false},
      {"<div id=\"content\"></div>", ListingKind::kArchiver, "http://f.test/archiver/?fid-2.html", true},
  };
  // The kind is handed over from the table and not derived from the address; the message prints
  // both address and markup to identify a failing row.
  for (const auto& c : cases)
    EXPECT_EQ(readListingPage(parse(c.html), c.url, c.kind).list, c.list) << c.url << " " << c.html;
}

}  // namespace
}  // namespace forum2md
