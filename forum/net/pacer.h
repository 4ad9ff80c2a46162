// Request pacing per host, shared by every job of a run: requests to one
// host start at least 1/R seconds apart, whoever sends them.
//
// A host that answers "429 Too Many Requests" is paused for the wait it
// asked for, and its rate is halved, at most once for all the requests that
// were under way at one rate: four jobs answered 429 together halve it once,
// not four times. The rate never drops below a floor (a quarter of the
// starting rate by default), and a few answers in a row at a lowered rate
// double it again, step by step, back to R. Safe from any number of threads.
#ifndef FORUM2MD_FORUM_NET_PACER_H_
#define FORUM2MD_FORUM_NET_PACER_H_

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace forum2md {

class HostPacer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    double rate = 0;  // requests per second to each host; 0 (or less) for no limit
    // The lowest rate a host is slowed to, as a share of its starting rate:
    // `rate`, or one request a second for a host without a limit.
    double floorShare = 0.25;
    // Answers in a row at a lowered rate after which it doubles.
    int climbAfter = 3;
  };

  // `rate` requests per second to each host; 0 (or less) for no limit.
  explicit HostPacer(double rate) : HostPacer(Options{rate}) {}
  explicit HostPacer(const Options& settings);

  // Blocks until a request to `host` may start, and counts it as started.
  // Gives up, taking no turn, and returns false as soon as `cancel` (when
  // given) is set or when the request could not start before `deadline`.
  bool acquire(const std::string& host, const std::atomic<bool>* cancel = nullptr,
               Clock::time_point deadline = Clock::time_point::max());

  // After a 429 from `host` to a request started at `sentAt`: no request to
  // it starts within `seconds` from now, and its rate is halved (one a
  // second when it had no limit, never below the floor) unless it was
  // changed after `sentAt`, when the answer is about the old rate.
  void slowDown(const std::string& host, double seconds, Clock::time_point sentAt);

  // After an answer that took the request (not 429, not 5xx) from `host`
  // to a request started at `sentAt`. The settings' climbAfter of them in a row, all started at the
  // current lowered rate, double it (a host without a limit gets none again
  // once back at one a second).
  void answered(const std::string& host, Clock::time_point sentAt);

  // The current rate for `host` in requests per second; 0 for no limit.
  double rateOf(const std::string& host) const;

 private:
  struct Host {
    double interval = 0;          // seconds between two starts; 0: no limit
    Clock::time_point next{};     // earliest start of the next request
    Clock::time_point paused{};   // no start before this
    Clock::time_point changed{};  // when the interval was last changed
    int answers = 0;              // answered in a row since then
  };
  Host& hostLocked(const std::string& host);

  const double interval_;  // the starting interval; 0: no limit
  const double slowStart_;  // the first interval after a 429
  const double floor_;      // the longest interval
  const int climbAfter_;
  mutable std::mutex mutex_;
  std::map<std::string, Host> hosts_;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_NET_PACER_H_
