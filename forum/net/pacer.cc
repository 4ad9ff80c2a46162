#include "forum/net/pacer.h"

#include <algorithm>
#include <thread>

namespace forum2md {
namespace {

using Clock = HostPacer::Clock;

// Sleeps until `when`, in short steps so that `cancel` is seen within a
// tenth of a second. False when cancelled.
bool sleepUntil(Clock::time_point when, const std::atomic<bool>* cancel) {
  constexpr auto kStep = std::chrono::milliseconds(100);
  while (true) {
    if (cancel != nullptr && cancel->load()) return false;
    auto now = Clock::now();
    if (now >= when) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(when - now, kStep));
  }
}

// `s` seconds as a clock duration; at most about 30 years, so that any
// rate or wait a host asks for stays inside the clock's range.
Clock::duration seconds(double s) {
  s = std::clamp(s, 0.0, 1e9);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Intervals are doubled and halved; this much apart they are the same.
bool atMost(double a, double b) { return a <= b * (1 + 1e-9); }

}  // namespace

HostPacer::HostPacer(const Options& settings)
    : interval_(settings.rate > 0 ? 1.0 / settings.rate : 0),
      slowStart_(interval_ > 0 ? interval_ : 1.0),
      floor_(slowStart_ / std::clamp(settings.floorShare, 1e-6, 1.0)),
      climbAfter_(std::max(settings.climbAfter, 1)) {}

HostPacer::Host& HostPacer::hostLocked(const std::string& host) {
  auto [it, added] = hosts_.try_emplace(host);
  if (added) it->second.interval = interval_;
  return it->second;
}

bool HostPacer::acquire(const std::string& host, const std::atomic<bool>* cancel,
                        Clock::time_point deadline) {
  while (true) {
    Clock::time_point start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Host& h = hostLocked(host);
      const auto now = Clock::now();
      if (h.interval == 0 && h.paused <= now) return now < deadline;
      start = std::max({now, h.next, h.paused});
      if (start >= deadline) return false;
      h.next = start + seconds(h.interval);
    }
    if (!sleepUntil(start, cancel)) return false;
    // A pause that began while this caller waited for its turn holds it too.
    std::lock_guard<std::mutex> lock(mutex_);
    if (hostLocked(host).paused <= Clock::now()) return true;
  }
}

void HostPacer::slowDown(const std::string& host, double wait, Clock::time_point sentAt) {
  std::lock_guard<std::mutex> lock(mutex_);
  Host& h = hostLocked(host);
  const auto now = Clock::now();
  h.paused = std::max(h.paused, now + seconds(wait));
  h.next = std::max(h.next, h.paused);
  h.answers = 0;
  if (sentAt < h.changed) return;  // sent at the old rate: already slowed for
  h.interval = h.interval > 0 ? std::min(h.interval * 2, floor_) : slowStart_;
  h.changed = now;
}

void HostPacer::answered(const std::string& host, Clock::time_point sentAt) {
  std::lock_guard<std::mutex> lock(mutex_);
  Host& h = hostLocked(host);
  if (h.interval == interval_ || sentAt < h.changed) return;
  if (++h.answers < climbAfter_) return;
  h.interval = atMost(h.interval, slowStart_) ? interval_ : std::max(h.interval / 2, slowStart_);
  h.changed = Clock::now();
  h.answers = 0;
}

double HostPacer::rateOf(const std::string& host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = hosts_.find(host);
  double interval = it == hosts_.end() ? interval_ : it->second.interval;
  return interval > 0 ? 1.0 / interval : 0;
}

}  // namespace forum2md
