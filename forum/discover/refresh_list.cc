// The thread list of a refresh (declared in forum/discover/discover.h): a
// discovery that stops early, merged into the list kept in DIR.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "forum/output/files.h"
#include "forum/state/addresses.h"
#include "forum/discover/census.h"
#include "forum/discover/discover.h"
#include "forum/discover/refresh.h"

namespace forum2md {
namespace {

// `list` with the addresses of `found` whose threads it lacks added at its
// end, put in place whole.
std::string mergeLists(const std::string& list, const std::string& found) {
  // Both lists are read before anything is written, so an error in either leaves `list` as it was.
  dom::Result<AddressList> old = readAddressList(list);
  if (!old.ok()) return old.error;
  dom::Result<AddressList> more = readAddressList(found);
  if (!more.ok()) return more.error;
  // Threads are told apart by fingerprint, not by text, so two address forms of one thread count
  // as the same. The old lines are copied first and in order, which keeps their positions.
  std::unordered_set<uint64_t> known;
  std::string text;
  for (size_t i = 0; i < old.value.size(); ++i) {
    known.insert(ThreadKey::of(old.value.at(i)).fingerprint);
    text.append(old.value.at(i)).push_back('\n');
  }
  // insert() yields true only for a fingerprint not yet seen: a thread that `found` holds twice is
  // added once.
  for (size_t i = 0; i < more.value.size(); ++i)
    if (known.insert(ThreadKey::of(more.value.at(i)).fingerprint).second) text.append(more.value.at(i)).push_back('\n');
  dom::Result<TempFile> temp = writeTemp(folderOf(list), text, 0644);
  if (!temp.ok()) return "cannot write " + list + ": " + temp.error;
  return placeFile(temp.value, list);
}

}  // namespace

// Returns "" or the reason. The early returns, before discovery starts, leave `*count` untouched.
std::string refreshThreadList(const DiscoverOptions& discover, const std::string& dir, const std::string& logPath, const std::string& list,
                              DiscoverCount* count) {
  dom::Result<RefreshPlan> plan = RefreshPlan::load(dir, logPath);
  if (!plan.ok()) return plan.error;
  DiscoverOptions run = discover;
  run.census = dir + "/" + std::string(kCensusName);
  run.censusAppend = true;
  const RefreshPlan& made = plan.value;
  // The lambda holds `made` by reference, so `plan` must outlive discoverInto().
  run.stopAfter = [&made](const std::vector<ThreadLink>& threads) {
    std::vector<std::pair<ThreadKey, const RowCounts*>> rows;
    // The pointers go into `threads` and serve just for this call.
    for (const ThreadLink& t : threads) rows.emplace_back(ThreadKey::of(t.url), &t.row);
    return made.endsWalk(rows);
  };
  const std::string found = list + ".refresh.tmp";
  // O_TRUNC empties a file left behind by a run that was cut short.
  int fd = ::open(found.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot write " + found + ": " + std::strerror(errno);
  *count = discoverInto(run, fd);
  // A write error may show up only at close; an earlier fault is kept over it.
  if (::close(fd) != 0 && count->fault.empty()) count->fault = "cannot write " + found + ": " + std::strerror(errno);
  // After a fault nothing is merged, so a partial discovery does not reach the list.
  std::string error = count->fault.empty() ? mergeLists(list, found) : count->fault;
  ::unlink(found.c_str());
  return error;
}

}  // namespace forum2md
