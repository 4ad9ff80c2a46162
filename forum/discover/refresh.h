// A refresh (-refresh with -forum): which threads changed since their
// posts were written, told by comparing each thread's board row (the
// census, forum/discover/census.h) with the row its post was made from (the run
// logs' "replies" and "last_post").
//
//   new        no log has the thread written
//   changed    written, but its row's reply count or last post time is not
//              the one its post was made from (or the logs do not say)
//   unchanged  written from the row it still shows
//   gone       its last refresh found it deleted (404, no thread on the
//              page); its post stays, and it is tried again only when its
//              row changes
//
// A board lists its threads with the latest post first. Its walk stops
// after the first page whose last row (stickies aside) is unchanged and
// not newer than the newest last post the logs know: every row after it
// has an older last post still, so nothing new was posted there since the
// posts were made. A page without such rows (only stickies) stops it too.
//
// A plan is read once before the run and then only read: safe to share.
#ifndef FORUM2MD_FORUM_DISCOVER_REFRESH_H_
#define FORUM2MD_FORUM_DISCOVER_REFRESH_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <quillform/dom.h>

#include "forum/net/address.h"
#include "forum/discover/rows.h"

namespace forum2md {

namespace dom = quillform::dom;

struct LogRecord;

// What the run logs say each thread's post was made from.
class RefreshPlan {
 public:
  enum class State { kNew, kChanged, kUnchanged, kGone };

  // The plan of the run logs in `dir` (and `ownLog` when it is not one of
  // them; "" for none). Fails when a log cannot be read.
  [[nodiscard]] static dom::Result<RefreshPlan> load(const std::string& dir, const std::string& ownLog = "");

  // What a thread's post was made from, by its last written (or skipped,
  // or gone) records.
  struct Made {
    long replies = -1;
    std::string lastPost;
    long repliesWritten = -1;
    bool written = false;
    bool gone = false;
  };

  // Takes one run log record (load() calls it for each, in log order). A
  // skipped record's fields, when it has them, count as the written one's.
  void add(const LogRecord& record);
  // The thread's entry; null when no log has it written.
  const Made* madeFrom(ThreadKey key) const;

  // The state of the thread of `key` whose board row is `row` (null when
  // no row is known: then it is unchanged when written).
  State stateOf(ThreadKey key, const RowCounts* row) const;
  // Whether a board page with these rows (each thread's key and row, in
  // page order) ends a refresh's walk of its board.
  bool endsWalk(const std::vector<std::pair<ThreadKey, const RowCounts*>>& rows) const;

 private:
  std::unordered_map<uint64_t, Made> made_;
  int64_t newest_ = -1;  // the latest last post time the logs hold
};

// "N threads: C changed, A new, U unchanged, G gone, F failed".
struct RefreshCount {
  size_t total = 0, changed = 0, added = 0, unchanged = 0, gone = 0, failed = 0;
};
std::string refreshSummary(const RefreshCount& count);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_REFRESH_H_
