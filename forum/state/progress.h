// What a batch run tells on standard error while it works: a progress line
// redrawn at most ten times a second when standard error is a terminal
// (done / total, failed, threads per second, time left), one log line per
// failed thread and the closing summary, which says what was left undone. Safe from any number of threads.
#ifndef FORUM2MD_FORUM_STATE_PROGRESS_H_
#define FORUM2MD_FORUM_STATE_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace forum2md {

class Progress {
 public:
  // `total` threads to go through; the line is drawn only when
  // `interactive` (standard error is a terminal).
  Progress(size_t total, bool interactive);

  void skipped();
  // A thread written with `warnings` warnings (images or attachments not
  // kept, in its run log record).
  void written(size_t warnings = 0);
  // Logs "<url>: <error>" (made printable) and counts the failure.
  void failed(const std::string& url, const std::string& error);

  // Redraws the line when a tenth of a second has passed since the last.
  void tick();
  // Removes the line (before the summary).
  void finish();

  size_t writtenCount() const;
  size_t skippedCount() const;
  size_t failedCount() const;
  size_t warningCount() const;

  // The closing summary of a run of `total` threads logged to `logPath`:
  // "N threads: W written, S skipped (written before; -force converts them
  // again), F failed, K warnings (see the log) (log: PATH)"; the note after
  // the skipped and the warnings only when there are any.
  std::string summary(size_t total, const std::string& logPath) const;

  // The line as drawn: "120/1000 done, 2 failed, 3.5 threads/s, 4m10s left".
  static std::string line(size_t done, size_t total, size_t failed, double perSecond);

 private:
  void drawLocked(bool force);
  void clearLocked();

  using Clock = std::chrono::steady_clock;
  const size_t total_;
  const bool interactive_;
  const Clock::time_point start_ = Clock::now();
  mutable std::mutex mutex_;
  size_t written_ = 0;
  size_t skipped_ = 0;
  size_t failed_ = 0;
  size_t warnings_ = 0;
  size_t converted_ = 0;  // written or failed in this run: what the speed counts
  Clock::time_point lastDraw_{};
  bool drawn_ = false;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_PROGRESS_H_
