/*
 * Checks the repeat test of a board walk, the ids a sweep fills in and the grouping of digits, all
 * without fetching. In the first two tests the calls build on one object, so their order matters.
 */
#include "forum/discover/coverage.h"

#include <gtest/gtest.h>

namespace forum2md {
namespace {

TEST(BoardRowsTest, APageOfRowsAllMetBeforeRepeats) {
  BoardRows rows;
  EXPECT_FALSE(rows.repeats({"1", "2", "3"}));
  EXPECT_FALSE(rows.repeats({"1", "4"}));   // a pinned row beside new ones
  EXPECT_FALSE(rows.repeats({}));           // an empty page
  EXPECT_TRUE(rows.repeats({"3", "2", "1"}));  // page 1 again
  // Ids 1 to 4; the repeated page and the empty one added none.
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows.contains("4"));
  EXPECT_FALSE(rows.contains("5"));
}

TEST(IdSweepTest, TheIdsNotMetInTheFormTheForumUses) {
  IdSweep ids;
  // The first two addresses differ in form but share a forum, /old/ is a forum of its own, and
  // x.html has no id.
  for (const char* url : {"http://f.test/thread-2-1-1.html", "http://f.test/forum.php?mod=viewthread&tid=5",
                          "http://f.test/old/viewthread.php?tid=3", "http://f.test/x.html"})
    ids.met(url);
  EXPECT_EQ(ids.forums(),
            (std::vector<std::string>{"http://f.test/thread-2-1-1.html", "http://f.test/old/viewthread.php?tid=3"}));
  // Id 5 was met over http in the query form; neither scheme nor form sets it apart.
  EXPECT_TRUE(ids.isMet("https://f.test/thread-5-1-1.html"));
  EXPECT_FALSE(ids.isMet("http://f.test/thread-4-1-1.html"));
  std::vector<std::string> swept;
  long highest = 0;
  // Thread 9 only picks the forum and does not raise the highest id. With 2 and 5 met, the gaps up
  // to 5 are 1, 3 and 4.
  EXPECT_EQ(ids.sweep("http://f.test/thread-9-1-1.html", highest, [&](const std::string& u) { swept.push_back(u); }),
            3u);
  EXPECT_EQ(highest, 5);
  EXPECT_EQ(swept, (std::vector<std::string>{"http://f.test/thread-1-1-1.html", "http://f.test/thread-3-1-1.html",
                                             "http://f.test/thread-4-1-1.html"}));
  swept.clear();
  EXPECT_EQ(ids.sweep("http://f.test/old/viewthread.php?tid=1", highest, [&](const std::string& u) { swept.push_back(u); }),
            2u);
  EXPECT_EQ(swept, (std::vector<std::string>{"http://f.test/old/viewthread.php?tid=1",
                                             "http://f.test/old/viewthread.php?tid=2"}));
  // An unknown forum emits nothing and sets `highest` back to 0 from the 3 of the sweep before.
  EXPECT_EQ(ids.sweep("http://g.test/thread-1-1-1.html", highest, [](const std::string&) {}), 0u);
  EXPECT_EQ(highest, 0);
}

TEST(GroupedNumberTest, ThreeDigitGroups) {
  const struct {
    size_t n;
    const char* want;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1 000"}, {20135, "20 135"}, {1234567, "1 234 567"}};
  for (const auto& c : cases) EXPECT_EQ(groupedNumber(c.n), c.want) << c.n;
}

}  // namespace
}  // namespace forum2md
