// The resume state (ResumeState, declared in forum/state/runlog.h): the
// last record of each thread over every run log in a directory, packed a
// few bytes a thread, and the file names the logs give.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forum/state/runlog.h"

namespace forum2md {
namespace {

// A record keeps only the index into this table, and find turns it back into text. Index 0 is for
// a status not listed here.
constexpr std::string_view kStatuses[] = {"", "claimed", "written", "skipped", "failed"};

// The search starts at 1, and an unknown or empty status gets 0, which find reports as "".
uint8_t statusCode(std::string_view status) {
  for (uint8_t i = 1; i < std::size(kStatuses); ++i)
    if (kStatuses[i] == status) return i;
  return 0;
}

// Seconds since 1970, or 0 for text that is too short or does not parse, which puts such a record
// before later dated ones. Fractions of a second are not read, so records of the same second tie
// and their order decides.
int64_t parseRfc3339(std::string_view t) {
  std::tm tm{};
  if (t.size() < 20) return 0;
  if (std::sscanf(std::string(t).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return 0;
  // std::tm counts years from 1900 and months from 0: 2026-01 becomes 126 and 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<int64_t>(::timegm(&tm));
}

}  // namespace

// Only appends: lookups work after finish has sorted the entries. The file name goes into one
// shared string, and the entry holds its offset and length.
void ResumeState::add(const LogRecord& record, uint32_t order) {
  Packed p{};
  p.key = ThreadKey::of(record.url).fingerprint;
  p.time = parseRfc3339(record.time);
  p.order = order;
  p.status = statusCode(record.status);
  // Taken before the append, while the size is still the offset where the name will begin.
  p.fileStart = static_cast<uint32_t>(files_.size());
  // The length field has 16 bits, so a longer name is cut to 65535 bytes.
  p.fileSize = static_cast<uint16_t>(std::min<size_t>(record.file.size(), 65535));
  files_.append(record.file, 0, p.fileSize);
  entries_.push_back(p);
}

void ResumeState::finish() {
  std::sort(entries_.begin(), entries_.end(), [](const Packed& a, const Packed& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.time != b.time) return a.time < b.time;
    return a.order < b.order;
  });
  // The last record of each thread stays, with the last name it was given.
  size_t kept = 0;
  // `named` is the thread's latest record with a file name, SIZE_MAX while there is none. A thread
  // "written" to a.md and later "failed" without a name keeps one entry: failed, with a.md.
  for (size_t i = 0, named = SIZE_MAX; i < entries_.size(); ++i) {
    if (i == 0 || entries_[i].key != entries_[i - 1].key) named = SIZE_MAX;
    if (entries_[i].fileSize > 0) named = i;
    if (i + 1 < entries_.size() && entries_[i + 1].key == entries_[i].key) continue;
    Packed last = entries_[i];
    if (named != SIZE_MAX) {
      last.fileStart = entries_[named].fileStart;
      last.fileSize = entries_[named].fileSize;
    }
    // `kept` never passes `i`, so packing in place overwrites no record that is still to be read.
    entries_[kept++] = last;
  }
  entries_.resize(kept);
  entries_.shrink_to_fit();
}

// The view points into files_, so it holds only while this state lives and no more records are
// added.
std::string_view ResumeState::fileOf(const Packed& p) const {
  return std::string_view(files_).substr(p.fileStart, p.fileSize);
}

// A thread in no log gives an empty Entry.
ResumeState::Entry ResumeState::find(ThreadKey thread) const {
  const uint64_t key = thread.fingerprint;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Packed& p, uint64_t k) { return p.key < k; });
  if (it == entries_.end() || it->key != key) return {};
  return {kStatuses[it->status], fileOf(*it)};
}

// The index of names is built on the first call, once even when several threads ask together. It
// refers to entries by position, so they must be final by then. Names are matched by fingerprint.
bool ResumeState::anyOtherNamed(ThreadKey thread, std::string_view name,
                                const std::function<bool(const Packed&)>& other) const {
  std::vector<std::pair<uint64_t, size_t>>& names = names_->sorted;
  std::call_once(names_->made, [&] {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].fileSize > 0) names.emplace_back(fingerprintOf(fileOf(entries_[i])), i);
    std::sort(names.begin(), names.end());
  });
  const uint64_t key = thread.fingerprint;
  const uint64_t fp = fingerprintOf(name);
  // Position 0 makes the smallest pair with this fingerprint, so the loop starts at the first
  // match and visits the whole run of them.
  for (auto it = std::lower_bound(names.begin(), names.end(), std::make_pair(fp, size_t{0}));
       it != names.end() && it->first == fp; ++it) {
    const Packed& p = entries_[it->second];
    if (p.key != key && other(p)) return true;
  }
  return false;
}

bool ResumeState::namedForAnother(ThreadKey thread, std::string_view name) const {
  return anyOtherNamed(thread, name, [](const Packed&) { return true; });
}

// "Later" compares the last records of both threads, even when the name came from an earlier one.
// Equal times fall back to the order in the logs: with orders 4 and 5, the second thread keeps the
// name. A thread without a record loses to any other that has the name.
bool ResumeState::namedLaterForAnother(ThreadKey thread, std::string_view name) const {
  auto mine = std::lower_bound(entries_.begin(), entries_.end(), thread.fingerprint,
                               [](const Packed& p, uint64_t k) { return p.key < k; });
  const bool found = mine != entries_.end() && mine->key == thread.fingerprint;
  return anyOtherNamed(thread, name, [&](const Packed& p) {
    return !found || p.time > mine->time || (p.time == mine->time && p.order > mine->order);
  });
}

dom::Result<ResumeState> ResumeState::load(const std::string& dir, const std::string& ownLog,
                                           const std::function<void(const LogRecord&)>& also) {
  using R = dom::Result<ResumeState>;
  ResumeState state;
  uint32_t order = 0;
  std::string error = forEachLogRecord(dir, ownLog, [&](const LogRecord& record) {
    // One counter runs over all the logs, so ties are also settled between records of different
    // files.
    state.add(record, order++);
    if (also) also(record);
  });
  // A failed read gives no state at all, though `also` may have seen some records by then.
  if (!error.empty()) return R::failure(error);
  state.finish();
  return R::success(std::move(state));
}

}  // namespace forum2md
