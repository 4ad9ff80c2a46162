// The line a terminal shows while a discovery works: boards done / known,
// pages and threads, redrawn at most ten times a second. Not thread-safe:
// one discovery owns it.
#ifndef FORUM2MD_FORUM_DISCOVER_DISCOVERPROGRESS_H_
#define FORUM2MD_FORUM_DISCOVER_DISCOVERPROGRESS_H_

#include <chrono>
#include <cstddef>

namespace forum2md {

class DiscoverProgress {
 public:
  // Draws on standard error only when `interactive` (a terminal).
  explicit DiscoverProgress(bool interactive) : interactive_(interactive) {}

  // Redraws the line, unless drawn less than 100 ms ago and not `force`.
  void draw(size_t boards, size_t boardsKnown, size_t pages, size_t threads, bool force = false);
  // Removes the line, so that a log line starts at the left.
  void clear();

 private:
  const bool interactive_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_DISCOVERPROGRESS_H_
