/*
 * Checks how archiver addresses are taken apart and how the links of an archiver page are sorted,
 * from literal strings and without any fetching. The first test runs a table of addresses through
 * readArchiverAddress and compares every field, then builds one board address from a root and an
 * id. The second parses a small board page and expects readArchiverLinks to tell threads, pager
 * and other boards apart, judged against the address of the page.
 */
#include "forum/discover/archiver.h"

#include <gtest/gtest.h>

namespace forum2md {
namespace {

using Kind = ArchiverAddress::Kind;

TEST(ArchiverAddressTest, BothFormsAndTheOlderOne) {
  // `first` is filled for boards alone and keeps the form of the address given:
  // index.php?fid-2-page-4.html leads back to index.php?fid-2.html, not to the form
  // archiverBoardAddress makes.
  const struct {
    const char* url;
    Kind kind;
    const char* id;
    int page;
    const char* root;
    const char* first;
  } cases[] = {
      {"http://f.test/bbs/archiver/", Kind::kIndex, "", 1, "http://f.test/bbs/", ""},
      {"http://f.test/archiver", Kind::kIndex, "", 1, "http://f.test/", ""},
      {"http://f.test/archiver/?fid-2.html", Kind::kBoard, "2", 1, "http://f.test/", "http://f.test/archiver/?fid-2.html"},
      {"http://f.test/archiver/?fid-2.html&page=3", Kind::kBoard, "2", 3, "http://f.test/",
       "http://f.test/archiver/?fid-2.html"},
      {"http://f.test/archiver/index.php?fid-2-page-4.html", Kind::kBoard, "2", 4, "http://f.test/",
       "http://f.test/archiver/index.php?fid-2.html"},
      {"http://f.test/archiver/fid-2.html", Kind::kBoard, "2", 1, "http://f.test/", "http://f.test/archiver/fid-2.html"},
      {"http://f.test/archiver/fid-2.html?page=5", Kind::kBoard, "2", 5, "http://f.test/",
       "http://f.test/archiver/fid-2.html"},
      {"http://f.test/archiver/?tid-9.html", Kind::kThread, "9", 1, "http://f.test/", ""},
      {"http://f.test/archiver/tid-9.html?page=2", Kind::kThread, "9", 2, "http://f.test/", ""},
      // A page number past a million, or none at all, is page 1.
      {"http://f.test/archiver/?fid-2.html&page=99999999", Kind::kBoard, "2", 1, "http://f.test/",
       "http://f.test/archiver/?fid-2.html"},
      {"http://f.test/archiver/?fid-2.html&page=x", Kind::kBoard, "2", 1, "http://f.test/",
       "http://f.test/archiver/?fid-2.html"},
      // Not a board: an index of the archiver; not through the folder: none.
      {"http://f.test/archiver/?mod=x", Kind::kIndex, "", 1, "http://f.test/", ""},
      {"http://f.test/archiver/sub/fid-2.html", Kind::kIndex, "", 1, "http://f.test/", ""},
      {"http://archiver.f.test/fid-2.html", Kind::kNone, "", 1, "", ""},
      {"http://f.test/forum-2-1.html", Kind::kNone, "", 1, "", ""},
  };
  // EXPECT_EQ goes on after a mismatch, so one run shows each failing row, named by its address.
  for (const auto& c : cases) {
    ArchiverAddress a = readArchiverAddress(c.url);
    EXPECT_EQ(a.kind, c.kind) << c.url;
    EXPECT_EQ(a.id, c.id) << c.url;
    EXPECT_EQ(a.page, c.page) << c.url;
    EXPECT_EQ(a.root, c.root) << c.url;
    EXPECT_EQ(a.first, c.first) << c.url;
  }
  EXPECT_EQ(archiverBoardAddress("http://f.test/bbs/", "7"), "http://f.test/bbs/archiver/?fid-7.html");
}

TEST(ArchiverLinksTest, BoardPageLinksAndPager) {
  // The page stands for page 2 of board 2. Thread 4 is linked twice, thread 6 lies on another
  // host, and ../bbs2/ resolves to a different root on the same host.
  dom::Result<dom::NodeSet> doc = dom::parseHtml(
      "<div id=\"content\"><ul><li><a href=\"tid-4.html\">A</a></li><li><a href=\"tid-5-page-2.html\">B</a></li>"
      "<li><a href=\"tid-4.html\">A again</a></li><li><a href=\"http://other.test/archiver/tid-6.html\">away</a></li>"
      "<li><a href=\"https://www.f.test/archiver/tid-7.html\">www</a></li>"
      "<li><a href=\"../bbs2/archiver/tid-8.html\">other root</a></li></ul>"
      "<div class=\"page\"><a href=\"fid-2.html?page=1\">1</a><strong>2</strong><a href=\"fid-2.html?page=3\">3</a>"
      "<a href=\"fid-2.html?page=12\">12</a></div><a href=\"fid-3.html\">Next board</a></div>");
  ASSERT_TRUE(doc.ok());
  ArchiverLinks links = readArchiverLinks(doc.value, "http://f.test/archiver/fid-2.html?page=2");
  std::vector<std::string> threads;
  for (const auto& [tid, url] : links.threads) threads.push_back(tid + " " + url);
  // Threads come out as first-page forum addresses, each id once: tid-5-page-2 becomes
  // thread-5-1-1. The www link keeps its own scheme and host.
  EXPECT_EQ(threads, (std::vector<std::string>{"4 http://f.test/thread-4-1-1.html", "5 http://f.test/thread-5-1-1.html",
                                               "7 https://www.f.test/thread-7-1-1.html"}));
  // From page 2 the next is 3, while the count is the highest number linked, 12.
  EXPECT_EQ(links.next, "http://f.test/archiver/fid-2.html?page=3");
  EXPECT_EQ(links.count, 12);
  // Links to pages of board 2 belong to the pager, so fid-3 alone remains. ASSERT stops the test
  // before boards[0] is read from an empty list.
  ASSERT_EQ(links.boards.size(), 1u);
  EXPECT_EQ(links.boards[0].second, "http://f.test/archiver/fid-3.html");
}

}  // namespace
}  // namespace forum2md
