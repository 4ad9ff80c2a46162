/*
 * Counts the outcomes of a batch run and keeps one status line on standard error up to date.
 * Worker threads report through skipped, written and failed, tick redraws at a limited rate, and
 * finish wipes the line before summary is printed. The counters and the drawing state share one
 * mutex. The public members that use them lock it, and the helpers ending in Locked expect it
 * held, as it cannot be locked twice by one thread.
 */
#include "forum/state/progress.h"

#include <unistd.h>

#include <cstdio>

#include "base/io.h"
#include "forum/state/logtext.h"

namespace forum2md {
namespace {

std::string duration(double seconds) {
  // Rounded before the unit is chosen, so 59.6 gives "1m00s" and not "60s". 250 gives "4m10s", and
  // 3725 gives "1h02m", without its seconds.
  long s = static_cast<long>(seconds + 0.5);
  char buf[64];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, s / 60 % 60);
  else if (s >= 60) std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%lds", s);
  return buf;
}

}  // namespace

Progress::Progress(size_t total, bool interactive) : total_(total), interactive_(interactive) {}

std::string Progress::line(size_t done, size_t total, size_t failed, double perSecond) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", perSecond);
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " done, " + std::to_string(failed) +
                     " failed, " + rate + " threads/s";
  // Without these checks a rate of zero would divide by zero, and `done` above `total` would wrap
  // round in the unsigned subtraction.
  if (perSecond > 0 && done < total) text += ", " + duration(static_cast<double>(total - done) / perSecond) + " left";
  return text;
}

void Progress::skipped() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++skipped_;
}

void Progress::written(size_t warnings) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++written_;
  warnings_ += warnings;
  ++converted_;
}

void Progress::failed(const std::string& url, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++failed_;
  ++converted_;
  // The status line goes first so that the message starts on an empty line. The lock is kept until
  // the redraw, so no other thread can draw in between.
  clearLocked();
  logPrintable(url + ": " + error);
  drawLocked(true);
}

void Progress::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  drawLocked(false);
}

// A tick after this can draw the line again, so ticks have to end first.
void Progress::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  clearLocked();
}

size_t Progress::writtenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}
size_t Progress::skippedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return skipped_;
}
size_t Progress::failedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

size_t Progress::warningCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return warnings_;
}

std::string Progress::summary(size_t total, const std::string& logPath) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = std::to_string(total) + " threads: " + std::to_string(written_) + " written, " +
                     std::to_string(skipped_) + " skipped";
  if (skipped_ > 0) text += " (written before; -force converts them again)";
  text += ", " + std::to_string(failed_) + " failed";
  if (warnings_ > 0) text += ", " + std::to_string(warnings_) + " warnings (see the log)";
  return text + " (log: " + logPath + ")";
}

void Progress::drawLocked(bool force) {
  if (!interactive_) return;
  auto now = Clock::now();
  if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  // Nothing is drawn in the first tenth of a second, so a very short run shows no line unless a
  // thread fails.
  if (!force && !drawn_ && now - start_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  double elapsed = std::chrono::duration<double>(now - start_).count();
  // The average over the whole run. Skipped threads count as done but not here, as they would make
  // the time left look too short.
  double perSecond = elapsed > 0 ? static_cast<double>(converted_) / elapsed : 0;
  (void)quillform::base::writeAll(STDERR_FILENO,
                 "\r\033[K" + line(written_ + skipped_ + failed_, total_, failed_, perSecond));
  drawn_ = true;
}

void Progress::clearLocked() {
  if (!drawn_) return;
  (void)quillform::base::writeAll(STDERR_FILENO, "\r\033[K");
  drawn_ = false;
}

}  // namespace forum2md
