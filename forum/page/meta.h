// What a thread page says about its post beyond the body: when the first
// post was written, on which board, under which labels and at which address.
// These fill the front matter written with -meta; without them the post
// keeps the fixed placeholder values.
#ifndef FORUM2MD_FORUM_PAGE_META_H_
#define FORUM2MD_FORUM_PAGE_META_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// The zone most forums of this layout show their times in.
constexpr int kDefaultUtcOffsetMinutes = 8 * 60;

// "+HH:MM" or "-HH:MM" (hours 00..23, minutes 00..59) as minutes east of
// UTC: "+08:00" is 480, "-03:30" is -210. Anything else fails, naming the
// text.
[[nodiscard]] dom::Result<int> parseUtcOffset(std::string_view text);

// A wall-clock time as the page shows it, without a zone.
struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// The first "YYYY-M-D H:MM" or "YYYY-M-D H:MM:SS" in `text` (one or more
// spaces, or no-break spaces, between date and time), when it is a real
// date and time; nullopt otherwise ("昨天 20:39", "2019-2-30 10:00").
std::optional<LocalTime> findPostTime(std::string_view text);

// `time` at `offsetMinutes` east of UTC as RFC 3339:
// "2019-02-20T22:50:00+08:00"; offset 0 is written "+00:00".
std::string rfc3339(const LocalTime& time, int offsetMinutes);

// What -meta adds to a post. An empty field means the page did not say.
struct PageMeta {
  std::string date;                     // RFC 3339
  std::vector<std::string> categories;  // the board's name
  std::string boardId;                  // the board's id, from its breadcrumb link
  std::vector<std::string> tags;        // type label, then the thread's tags
  std::string alias;                    // path and query of the old address
  std::string forumUrl;                 // the old address itself
  int replies = -1;                     // -replies: the number written; -1 without
  std::string lastmod;                  // -replies: the last reply's time, RFC 3339
};

// Reads the page's meta from a parsed thread page (the set holding the
// document node) fetched from `threadUrl`:
// - date: the `em` of the first post table ("#postlist div table") whose
//   id starts with "authorposton": the `title` of its `span` when present,
//   else its own text; at `offsetMinutes`.
// - categories: the text of the last breadcrumb (#pt) link to a board
//   ("forum-<fid>-<page>.html" or "mod=forumdisplay"); boardId: its fid.
// - tags: the links of the title's h1 before #thread_subject (the type
//   label, its brackets removed), then the links of `.ptg`; trimmed, empty
//   ones and repeats left out.
// Missing elements leave their field empty; nothing here fails.
PageMeta extractMeta(const dom::NodeSet& document, const std::string& threadUrl,
                     int offsetMinutes);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_META_H_
