/*
 * Decides what a refresh has to do, from the records of earlier runs. load replays the logs into
 * one entry per thread, stateOf compares a board row with that entry, and endsWalk uses both to
 * tell when the rest of a board can be left unread.
 */
#include "forum/discover/refresh.h"

#include <algorithm>

#include "forum/state/runlog.h"

namespace forum2md {

dom::Result<RefreshPlan> RefreshPlan::load(const std::string& dir, const std::string& ownLog) {
  using R = dom::Result<RefreshPlan>;
  RefreshPlan plan;
  // Later records overwrite earlier ones of the same thread, so the plan depends on the order in
  // which they arrive.
  std::string error = forEachLogRecord(dir, ownLog, [&plan](const LogRecord& r) { plan.add(r); });
  if (!error.empty()) return R::failure(error);
  return R::success(std::move(plan));
}

void RefreshPlan::add(const LogRecord& r) {
  const bool goneNow = r.status == "failed" && r.gone;
  const bool skipped = r.status == "skipped";
  if (r.status != "written" && !goneNow && !skipped) return;
  Made& m = made_[ThreadKey::of(r.url).fingerprint];
  m.written = true;
  // A skip keeps an earlier gone mark; a written record clears it.
  m.gone = goneNow || (skipped && m.gone);
  // A skipped record of an earlier version, without the fields, keeps the
  // written one's.
  if (skipped && r.replies < 0 && r.lastPost.empty() && r.repliesWritten < 0) return;
  m.replies = r.replies;
  m.lastPost = r.lastPost;
  // A gone thread keeps the count from when it was last written.
  if (!goneNow) m.repliesWritten = r.repliesWritten;
  newest_ = std::max(newest_, shownTimeOrder(r.lastPost));
}

const RefreshPlan::Made* RefreshPlan::madeFrom(ThreadKey key) const {
  auto it = made_.find(key.fingerprint);
  return it == made_.end() ? nullptr : &it->second;
}

RefreshPlan::State RefreshPlan::stateOf(ThreadKey key, const RowCounts* row) const {
  auto it = made_.find(key.fingerprint);
  if (it == made_.end() || !it->second.written) return State::kNew;
  const Made& m = it->second;
  // Without a row there is nothing to compare, so the thread counts as the same. A record with
  // neither a reply count nor a last post proves nothing and gives kChanged, even when the row is
  // just as empty.
  const bool same = row == nullptr || (row->replies == m.replies && row->lastPost == m.lastPost &&
                                       (m.replies >= 0 || !m.lastPost.empty()));
  if (!same) return State::kChanged;
  return m.gone ? State::kGone : State::kUnchanged;
}

bool RefreshPlan::endsWalk(const std::vector<std::pair<ThreadKey, const RowCounts*>>& rows) const {
  // The last row that is not pinned: the rows after it, on this page and
  // the next, have older last posts still.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const auto& [key, row] = *it;
    if (row->sticky) continue;
    const State s = stateOf(key, row);
    return (s == State::kUnchanged || s == State::kGone) && shownTimeOrder(row->lastPost) <= newest_;
  }
  return true;
}

std::string refreshSummary(const RefreshCount& c) {
  return std::to_string(c.total) + " threads: " + std::to_string(c.changed) + " changed, " +
         std::to_string(c.added) + " new, " + std::to_string(c.unchanged) + " unchanged, " +
         std::to_string(c.gone) + " gone, " + std::to_string(c.failed) + " failed";
}

}  // namespace forum2md
