/*
 * Keeps one terminal line up to date by returning to its start, writing over it and erasing what a
 * longer earlier text left behind.
 */
#include "forum/discover/discoverprogress.h"

#include <unistd.h>

#include <string>

#include "base/io.h"

namespace forum2md {

void DiscoverProgress::draw(size_t boards, size_t boardsKnown, size_t pages, size_t threads, bool force) {
  if (!interactive_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  (void)quillform::base::writeAll(STDERR_FILENO, "\r" + std::to_string(boards) + "/" + std::to_string(boardsKnown) +
                                                     " boards, " + std::to_string(pages) + " pages, " +
                                                     std::to_string(threads) + " threads\x1b[K");
}

void DiscoverProgress::clear() {
  if (!interactive_ || !drawn_) return;
  (void)quillform::base::writeAll(STDERR_FILENO, "\r\x1b[K");
  // Lets the next draw through at once, even within 100 ms, so the line comes back after a log
  // line.
  drawn_ = false;
}

}  // namespace forum2md
