/*
 * Gives each host a queue of start times. acquire reserves the next slot under the mutex, sleeps
 * without it so that other callers can go on, then looks again for a pause; slowDown moves the
 * pause and the next slot and lengthens the interval for later reservations.
 */
#include "forum/pacer.h"

#include <algorithm>
#include <thread>

namespace forum2md {
namespace {

// Sleeps until `when`, in short steps so that `cancel` is seen within a
// tenth of a second. False when cancelled.
bool sleepUntil(std::chrono::steady_clock::time_point when, const std::atomic<bool>* cancel) {
  constexpr auto kStep = std::chrono::milliseconds(100);
  while (true) {
    if (cancel != nullptr && cancel->load()) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= when) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(when - now, kStep));
  }
}

std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

HostPacer::HostPacer(double rate) : interval_(rate > 0 ? 1.0 / rate : 0) {}

// The caller must hold mutex_. References into a std::map stay valid when other hosts are added.
HostPacer::Host& HostPacer::hostLocked(const std::string& host) {
  auto [it, added] = hosts_.try_emplace(host);
  if (added) it->second.interval = interval_;
  return it->second;
}

bool HostPacer::acquire(const std::string& host, const std::atomic<bool>* cancel) {
  while (true) {
    Clock::time_point start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Host& h = hostLocked(host);
      if (h.interval == 0 && h.paused <= Clock::now()) return true;
      start = std::max({Clock::now(), h.next, h.paused});
      // Reserving before the sleep spaces out simultaneous callers: at 2 requests a second, three
      // of them start at 0, 0.5 and 1 s.
      h.next = start + seconds(h.interval);
    }
    if (!sleepUntil(start, cancel)) return false;
    // A pause that began while this caller waited for its turn holds it too.
    std::lock_guard<std::mutex> lock(mutex_);
    if (hostLocked(host).paused <= Clock::now()) return true;
  }
}

void HostPacer::slowDown(const std::string& host, double wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  Host& h = hostLocked(host);
  // A shorter wait does not cut a running pause, and a negative one counts as 0.
  h.paused = std::max(h.paused, Clock::now() + seconds(std::max(wait, 0.0)));
  h.interval = h.interval > 0 ? h.interval * 2 : 1.0;
  h.next = std::max(h.next, h.paused);
}

double HostPacer::rateOf(const std::string& host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looks up without hostLocked, so asking about an unknown host adds no entry.
  auto it = hosts_.find(host);
  double interval = it == hosts_.end() ? interval_ : it->second.interval;
  return interval > 0 ? 1.0 / interval : 0;
}

}  // namespace forum2md
