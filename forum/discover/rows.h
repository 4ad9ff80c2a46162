// The forum's own counts as its listing pages show them: a board row on
// the index (threads and posts), a board page's header (its thread count)
// and each thread row of a board page (replies, views, the last post's
// time, the title). Discovery reads them from the pages it fetches anyway,
// so that a run can be checked against the forum (forum/discover/report.h) and
// a later run can tell which threads changed (forum/discover/refresh.h).
//
// Every reader is pure and safe from any thread; a count the page does not
// show is -1, a text it does not show is "".
#ifndef FORUM2MD_FORUM_DISCOVER_ROWS_H_
#define FORUM2MD_FORUM_DISCOVER_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// What one thread row of a board page shows.
struct RowCounts {
  long replies = -1;     // td.num a.xi2
  long views = -1;       // td.num em
  std::string lastPost;  // the last td.by em: its span's title, else its text, trimmed
  std::string title;     // the row's title link, trimmed, runs of white space made one space
  bool sticky = false;   // a tbody[id^=stickthread_] row
};

// The counts of the thread row `row` (a tbody element).
RowCounts readThreadRow(const dom::NodeSet& row);

// A board as the index lists it: `table.fl_tb` rows with an `h2 a` link,
// `td.fl_i span.xi2` threads and `td.fl_i span.xg1` posts (a `span[title]`
// inside, when the count is shown shortened, gives the whole number).
struct BoardRow {
  std::string link;  // the h2 link's href, unresolved
  std::string name;
  long threads = -1;
  long posts = -1;
};

// The board rows of the parsed page `document`, in page order.
std::vector<BoardRow> readBoardRows(const dom::NodeSet& document);

// What a board page's header shows: "主题: <strong class="xi1">61</strong>"
// (or "Threads:") in the first div.bm_h that says so, and the board's name
// (its `h1 a`).
struct BoardHeader {
  long threads = -1;
  std::string name;
};
BoardHeader readBoardHeader(const dom::NodeSet& document);

// A count shown on a page: digits, with "," or white space between groups
// allowed; -1 for anything else (an empty cell, "-", "1.2万").
long shownCount(std::string_view text);

// A post time as rows show it ("2024-3-1 20:00", "2024-03-01 20:00:05") as
// a number that sorts as the times do (seconds from year 0 of a plain
// calendar, no zone); -1 when `text` is no such time ("3 天前").
int64_t shownTimeOrder(std::string_view text);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_ROWS_H_
