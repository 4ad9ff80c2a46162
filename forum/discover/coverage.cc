/*
 * Tells when a board walk has come round to rows it already met, and works out which thread ids a
 * discovery has not met. IdSweep::met files each id under its forum, and sweep later counts from 1
 * to that forum's highest id, making an address for each gap. Addresses should therefore be
 * recorded before the sweep, as a later one can fill a gap or raise the end.
 */
#include "forum/discover/coverage.h"

#include <algorithm>

#include "base/pattern.h"
#include "forum/net/address.h"

namespace forum2md {
namespace {

struct CoveragePatterns {
  quillform::base::Pattern rewritten{R"(^thread-\d+-\d+-\d+\.html$)"};
};

const CoveragePatterns& patterns() { return quillform::base::patterns<CoveragePatterns>(); }

// The forum part of a thread key ("" for an address without an id).
std::string forumKeyOf(const std::string& url) {
  const std::string key = threadKeyOf(url);
  // The id follows the last newline of the key; what stands before it names the forum.
  const size_t nl = key.rfind('\n');
  return nl == std::string::npos ? "" : key.substr(0, nl);
}

// The id of a thread address, when a number in range; 0 else.
long idOf(const std::string& url) {
  const std::string id = threadIdOf(url);
  // Fifteen digits fit a 64-bit long, so stol cannot overflow. The 0 given otherwise is refused by
  // met.
  if (id.empty() || id.size() > 15) return 0;
  return std::stol(id);
}

// The address of thread `tid` made like `example`.
std::string addressLike(const AddressParts& example, long tid) {
  const std::string id = std::to_string(tid);
  const std::string_view last = example.lastSegment();
  if (RE2::FullMatch(last, patterns().rewritten)) return std::string(example.folder()) + "thread-" + id + "-1-1.html";
  if (last == "viewthread.php") return std::string(example.folder()) + "viewthread.php?tid=" + id;
  return std::string(example.folder()) + "forum.php?mod=viewthread&tid=" + id;
}

}  // namespace

bool BoardRows::repeats(const std::vector<std::string>& tids) {
  // There is no early exit: every id must be inserted even once a new one is found, or later pages
  // would be judged against gaps. An empty page starts at false and so is no repeat.
  bool allMet = !tids.empty();
  for (const std::string& tid : tids)
    if (met_.insert(tid).second) allMet = false;
  return allMet;
}

void IdSweep::met(const std::string& url) {
  const long id = idOf(url);
  if (id <= 0) return;
  std::string key = forumKeyOf(url);
  auto [it, inserted] = forums_.try_emplace(std::move(key));
  Forum& forum = it->second;
  if (inserted) {
    forum.example = url;
    // Counts from 1, as the new entry is already in the map. The map itself is sorted by key, so
    // forums() needs this to restore the order of meeting.
    forum.order = forums_.size();
  }
  forum.ids.insert(id);
  forum.highest = std::max(forum.highest, id);
}

bool IdSweep::isMet(const std::string& url) const {
  auto it = forums_.find(forumKeyOf(url));
  return it != forums_.end() && it->second.ids.contains(idOf(url));
}

std::vector<std::string> IdSweep::forums() const {
  std::vector<const Forum*> all;
  for (const auto& [key, forum] : forums_) all.push_back(&forum);
  std::sort(all.begin(), all.end(), [](const Forum* a, const Forum* b) { return a->order < b->order; });
  std::vector<std::string> out;
  for (const Forum* f : all) out.push_back(f->example);
  return out;
}

size_t IdSweep::sweep(const std::string& example, long& highest,
                      const std::function<void(const std::string&)>& emit) const {
  highest = 0;
  auto it = forums_.find(forumKeyOf(example));
  if (it == forums_.end()) return 0;
  const Forum& forum = it->second;
  highest = forum.highest;
  // The form comes from the first address stored for the forum, not from the argument, which only
  // selects the forum.
  const AddressParts parts = splitAddress(forum.example);
  size_t n = 0;
  for (long id = 1; id <= forum.highest; ++id) {
    if (forum.ids.contains(id)) continue;
    emit(addressLike(parts, id));
    ++n;
  }
  return n;
}

std::string groupedNumber(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in where the digits left are a multiple of three: in 20135 at i = 2, with 135
    // to come. The test on i keeps 135000 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace forum2md
