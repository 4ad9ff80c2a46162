// Request pacing per host, shared by every job of a run: requests to one
// host start at least 1/R seconds apart, whoever sends them. A host that
// answered "429 Too Many Requests" is paused for the wait it asked for and
// gets half its rate from then on. Safe from any number of threads.
#ifndef FORUM2MD_FORUM_PACER_H_
#define FORUM2MD_FORUM_PACER_H_

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace forum2md {

class HostPacer {
 public:
  // `rate` requests per second to each host; 0 (or less) for no limit.
  explicit HostPacer(double rate);

  // Blocks until a request to `host` may start, and counts it as started.
  // Gives up and returns false as soon as `cancel` (when given) is set.
  bool acquire(const std::string& host, const std::atomic<bool>* cancel = nullptr);

  // After a 429 from `host`: no request to it starts within `seconds` from
  // now, and its rate becomes half of what it was (one a second when it had
  // no limit).
  void slowDown(const std::string& host, double seconds);

  // The current rate for `host` in requests per second; 0 for no limit.
  double rateOf(const std::string& host) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Host {
    double interval = 0;        // seconds between two starts; 0: no limit
    Clock::time_point next{};   // earliest start of the next request
    Clock::time_point paused{};  // no start before this
  };
  Host& hostLocked(const std::string& host);

  const double interval_;
  mutable std::mutex mutex_;
  std::map<std::string, Host> hosts_;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PACER_H_
