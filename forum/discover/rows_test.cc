/*
 * Checks the listing readers on small pieces of HTML, then two users of what they read: the
 * census, which merges repeated lines, and the refresh plan, which compares board rows with log
 * records. No test needs a network or a file, since pages, census lines and log records are all
 * built in memory. The last test feeds a single plan in log order and then queries it, so its
 * expectations depend on the records added at its top.
 */
#include "forum/discover/rows.h"

#include <gtest/gtest.h>

#include "forum/discover/census.h"
#include "forum/discover/refresh.h"
#include "forum/state/runlog.h"

namespace forum2md {
namespace {

dom::NodeSet parsed(const std::string& html) { return dom::parseHtml(html).value; }

TEST(RowsTest, ThreadRowCounts) {
  // The first row has two td.by cells with different dates, which shows that the last one is read,
  // and a title broken over two lines, which must come out with one space.
  const struct {
    const char* row;
    long replies, views;
    const char* lastPost;
    const char* title;
    bool sticky;
  } cases[] = {
      {R"(<tbody id="normalthread_5"><tr><th><a class="s xst" href="x">  Two
           words </a></th><td class="by"><em><span>2024-2-1</span></em></td><td class="num"><a class="xi2">12</a><em>1,024</em></td>
           <td class="by"><cite>ana</cite><em><a>2024-3-1 20:00</a></em></td></tr></tbody>)",
       12, 1024, "2024-3-1 20:00", "Two words", false},
      // A recent time shown as "3 天前" keeps the whole time in its title.
      {R"(<tbody id="stickthread_6"><tr><td class="num"><a class="xi2">0</a><em>7</em></td><td class="by"><em>x</em></td>
           <td class="by"><em><a><span title="2024-3-1 20:00">3&nbsp;天前</span></a></em></td></tr></tbody>)",
       0, 7, "2024-3-1 20:00", "", true},
      // Moved threads and odd cells: unknown, never a wrong number.
      {R"(<tbody id="normalthread_7"><tr><td class="num"><a class="xi2">-</a><em>1.2万</em></td></tr></tbody>)",
       -1, -1, "", "", false},
  };
  for (const auto& c : cases) {
    // The table around the row is needed: an HTML parser drops a tbody that stands outside one.
    dom::NodeSet row = parsed(std::string("<table>") + c.row + "</table>").select("tbody").at(0);
    RowCounts r = readThreadRow(row);
    EXPECT_EQ(r.replies, c.replies) << c.row;
    EXPECT_EQ(r.views, c.views) << c.row;
    EXPECT_EQ(r.lastPost, c.lastPost) << c.row;
    EXPECT_EQ(r.title, c.title) << c.row;
    EXPECT_EQ(r.sticky, c.sticky) << c.row;
  }
}

TEST(RowsTest, BoardHeaderAndIndexRows) {
  // The first header has no thread count and must be passed over. In the second, the 3 stands
  // after another label and must not be taken for the count. The last table row has no link, so it
  // yields no board.
  dom::NodeSet page = parsed(
      R"(<div class="bm_h"><h2>Sub-boards</h2></div><div class="bm_h cl"><span class="y">今日: <strong class="xi1">3</strong>)"
      R"(<span class="pipe">|</span>主题: <strong class="xi1">1,061</strong></span><h1><a href="forum-2-1.html">Electronics</a></h1></div>)"
      R"(<table class="fl_tb"><tr><td><h2><a href="forum-5-1.html">Repair help</a></h2></td>)"
      R"(<td class="fl_i"><span class="xi2">2</span><span class="xg1"> / 9</span></td></tr>)"
      R"(<tr><td><h2><a href="forum-6-1.html">Big</a></h2></td><td class="fl_i"><span class="xi2">40</span>)"
      R"(<span class="xg1"> / <span title="56789">5万</span></span></td></tr><tr><td>no link</td></tr></table>)");
  BoardHeader header = readBoardHeader(page);
  EXPECT_EQ(header.threads, 1061);
  EXPECT_EQ(header.name, "Electronics");
  std::vector<BoardRow> rows = readBoardRows(page);
  // ASSERT and not EXPECT, because the lines below index into `rows` and must not run if it is
  // shorter.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].link, "forum-5-1.html");
  EXPECT_EQ(rows[0].name, "Repair help");
  EXPECT_EQ(rows[0].threads, 2);
  // From " / 9", cut after the slash.
  EXPECT_EQ(rows[0].posts, 9);
  // From the span's title; its visible text, "5万", would have given -1.
  EXPECT_EQ(rows[1].posts, 56789);
  EXPECT_EQ(readBoardHeader(parsed("<div class=\"bm_h\">nothing</div>")).threads, -1);
}

// Later census lines win field by field; torn lines are passed over.
TEST(RowsTest, CensusLinesMerge) {
  Census census;
  ThreadRecord t{"9", "http://f/thread-9-1-1.html", "2", RowCounts{3, 40, "2024-3-1 20:00", "T", false}};
  // Here the thread count of the board's own page is unknown (-1) and the index's is 61.
  EXPECT_TRUE(census.addLine(censusLine(BoardRecord{"2", "http://f/forum-2-1.html", "B", -1, 61, 300, false, true})));
  // Empty texts and -1 mean "not known" and must leave the earlier values alone; this line adds
  // only that the board is capped and not readable.
  EXPECT_TRUE(census.addLine(censusLine(BoardRecord{"2", "", "", -1, -1, -1, true, false})));
  // The board's first page read again (a refresh) undoes neither.
  EXPECT_TRUE(census.addLine(censusLine(BoardRecord{"2", "http://f/forum-2-1.html", "", 62, -1, -1, false, true})));
  EXPECT_TRUE(census.addLine(censusLine(t)));
  // The replies and the last post are new, while views of -1 must leave the 40 from the first
  // line.
  t.row = RowCounts{4, -1, "2024-3-2 08:00", "", false};
  EXPECT_TRUE(census.addLine(censusLine(t)));
  // A line cut off in the middle is refused and adds no thread, so the count at the end is still
  // 1.
  EXPECT_FALSE(census.addLine(R"({"thread":"10","url":"http://f/thr)"));
  const BoardRecord* b = census.board("2");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "B");
  EXPECT_EQ(b->forumThreads, 62);
  EXPECT_EQ(b->indexThreads, 61);
  EXPECT_TRUE(b->capped);
  EXPECT_FALSE(b->readable);
  // Looked up by another form of the address: both forms must give the same fingerprint.
  const ThreadRecord* back = census.thread(ThreadKey::of("http://f/forum.php?mod=viewthread&tid=9").fingerprint);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->row.replies, 4);
  EXPECT_EQ(back->row.views, 40);
  EXPECT_EQ(back->row.lastPost, "2024-3-2 08:00");
  EXPECT_EQ(census.threads.size(), 1u);
}

TEST(RowsTest, RefreshStatesAndTheWalkStop) {
  RefreshPlan plan;
  // Sets only the fields that the plan's states rest on; the rest of the record keeps its
  // defaults.
  auto record = [](const char* url, const char* status, long replies, const char* last, bool gone = false) {
    LogRecord r;
    r.url = url;
    r.status = status;
    r.replies = replies;
    r.lastPost = last;
    r.gone = gone;
    return r;
  };
  plan.add(record("http://f/thread-1-1-1.html", "written", 2, "2024-3-1 10:00"));
  // The newest last post in this plan, so 12:00 on March 1 is the limit that endsWalk() compares
  // with.
  plan.add(record("http://f/thread-2-1-1.html", "written", 5, "2024-3-1 12:00"));
  plan.add(record("http://f/thread-2-1-1.html", "skipped", -1, ""));  // an earlier version's: keeps the counts
  // A failure without a written record before it leaves the thread new, as checked below.
  plan.add(record("http://f/thread-3-1-1.html", "failed", -1, ""));
  plan.add(record("http://f/thread-4-1-1.html", "written", 1, "2024-3-1 09:00"));
  // The thread was written and then found deleted. The row logged here is the one that decides
  // whether it is tried again.
  plan.add(record("http://f/thread-4-1-1.html", "failed", 1, "2024-3-1 09:00", true));
  const auto key = [](int tid) { return ThreadKey::of("http://f/thread-" + std::to_string(tid) + "-1-1.html"); };
  // The fields are replies, views, last post, title and sticky. The views differ freely, as they
  // play no part in the state.
  const RowCounts same1{2, 9, "2024-3-1 10:00", "", false}, more1{3, 9, "2024-3-3 10:00", "", false}, same2{5, 1, "2024-3-1 12:00", "", false},
      gone4{1, 1, "2024-3-1 09:00", "", false}, newer{0, 0, "2024-3-5 10:00", "", false};
  using S = RefreshPlan::State;
  EXPECT_EQ(plan.stateOf(key(1), &same1), S::kUnchanged);
  EXPECT_EQ(plan.stateOf(key(1), &more1), S::kChanged);
  // Holds only if the skip without counts left the 5 replies and the 12:00 of the written record
  // in place.
  EXPECT_EQ(plan.stateOf(key(2), &same2), S::kUnchanged);
  EXPECT_EQ(plan.stateOf(key(3), &same1), S::kNew);
  EXPECT_EQ(plan.stateOf(key(4), &gone4), S::kGone);
  // A gone thread whose row now shows other values is worth another try, so it is changed and no
  // longer gone.
  EXPECT_EQ(plan.stateOf(key(4), &more1), S::kChanged);
  // With no row there is nothing to compare, and a written thread stays unchanged.
  EXPECT_EQ(plan.stateOf(key(1), nullptr), S::kUnchanged);

  // Changed and new rows at the top, as a reply puts them, end the walk
  // when the page goes on to an unchanged one.
  EXPECT_TRUE(plan.endsWalk({{key(1), &more1}, {key(3), &newer}, {key(2), &same2}, {key(4), &gone4}}));
  // The last row decides: an unchanged one higher up does not stop the walk when the page ends on
  // a changed one.
  EXPECT_FALSE(plan.endsWalk({{key(2), &same2}, {key(1), &more1}}));
  // The same for a page that ends on a new thread, even though its row is older than the limit.
  EXPECT_FALSE(plan.endsWalk({{key(2), &same2}, {key(3), &same1}}));
  RowCounts stickyNew = newer, unchangedButNewer = newer;
  stickyNew.sticky = true;
  // Thread 9 is in no log and would count as new, but as a sticky it is set aside and thread 2
  // decides.
  EXPECT_TRUE(plan.endsWalk({{key(2), &same2}, {key(9), &stickyNew}}));
  // With the sticky set aside no row is left, and that ends the walk too.
  EXPECT_TRUE(plan.endsWalk({{key(9), &stickyNew}}));
  // A row newer than anything the logs saw, though its counts agree.
  RefreshPlan late;
  LogRecord r = record("http://f/thread-5-1-1.html", "written", 0, "2024-3-5 10:00");
  late.add(r);
  // The log's own time, 10:00 on March 5, is the limit in this plan; the row equals it and is not
  // newer, so the walk ends.
  EXPECT_TRUE(late.endsWalk({{key(5), &unchangedButNewer}}));
  // The other plan has no record of thread 5, and the row is also later than its limit of March 1,
  // so the walk goes on.
  EXPECT_FALSE(plan.endsWalk({{key(5), &unchangedButNewer}}));
  // The values go in as total, changed, added, unchanged, gone and failed, while the text names
  // them in the same order after the total: 1 + 2 + 5 + 1 + 1 = 10.
  EXPECT_EQ(refreshSummary({10, 1, 2, 5, 1, 1}), "10 threads: 1 changed, 2 new, 5 unchanged, 1 gone, 1 failed");
}

}  // namespace
}  // namespace forum2md
