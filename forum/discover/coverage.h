// How much of a forum a discovery has seen, for the two ways it goes past
// a board list the forum cuts short (its page cap, or a pager that loops):
// the rows one board's walk has met, which tell a repeated page, and the
// thread ids met in each forum, for the sweep over the ids not met.
//
// Not thread-safe: one discovery owns its objects.
#ifndef FORUM2MD_FORUM_DISCOVER_COVERAGE_H_
#define FORUM2MD_FORUM_DISCOVER_COVERAGE_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace forum2md {

// The thread rows met on the pages of one board walk.
class BoardRows {
 public:
  // Takes the thread ids of the next page read. True when the page has rows
  // and every one was met on an earlier page of this walk: the forum
  // answered a page past its cap with an earlier page, or the pager went
  // round. Either way the walk has nothing more to find by going on.
  bool repeats(const std::vector<std::string>& tids);

  // How many distinct rows were met.
  size_t size() const { return met_.size(); }
  bool contains(const std::string& tid) const { return met_.contains(tid); }

 private:
  std::unordered_set<std::string> met_;
};

// The thread ids met, per forum (the forum part of the thread key: host,
// port, path up to the page's name), with an address of each forum to make
// the sweep's addresses like.
class IdSweep {
 public:
  // Records the thread address `url` (a first page); addresses without a
  // numeric id are passed over.
  void met(const std::string& url);

  // Whether `url`'s thread id is met in its forum.
  bool isMet(const std::string& url) const;

  // The forums met, in the order first met, as their example addresses.
  std::vector<std::string> forums() const;

  // For the forum of `example`: every id from 1 to the highest met that was
  // not met, as an address of the form `example` has
  // (thread-<tid>-1-1.html, viewthread.php?tid=<tid> or
  // forum.php?mod=viewthread&tid=<tid>, in its folder), given to `emit` in
  // order. Gives the number of addresses and sets `highest`.
  size_t sweep(const std::string& example, long& highest,
               const std::function<void(const std::string&)>& emit) const;

 private:
  struct Forum {
    std::string example;
    std::unordered_set<long> ids;
    long highest = 0;
    size_t order = 0;
  };
  std::map<std::string, Forum> forums_;  // by the thread key's forum part
};

// `n` with its digits in groups of three, a space between them: 20135
// gives "20 135".
std::string groupedNumber(size_t n);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_COVERAGE_H_
