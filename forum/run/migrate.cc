/*
 * Runs a whole-forum migration: settles which thread list to use, hands it to the batch and writes
 * the report afterwards. runForum notes its start time before it takes the lock, and fileSince
 * uses that time to tell a list made by a process of the same start from one left by an earlier
 * run. A new discovery goes through discoverToFile, which puts the list in place by a rename. The
 * discovery's status is held back and returned only when the batch itself ends with 0.
 */
#include "forum/run/migrate.h"

#include <sys/stat.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "converter/log.h"
#include "forum/output/files.h"
#include "forum/discover/census.h"
#include "forum/discover/report.h"

namespace forum2md {

namespace {

// Wall-clock time, because it is compared with the modification times of files.
struct timespec now() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Whether `path` is a file last changed at or after `since`.
bool fileSince(const std::string& path, const struct timespec& since, bool* exists = nullptr) {
  struct stat st{};
  const bool there = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Set before the early return, so the caller learns that an older file is there even when the
  // answer is false.
  if (exists != nullptr) *exists = there;
  if (!there) return false;
  const struct timespec& m = st.st_mtim;
  return m.tv_sec > since.tv_sec || (m.tv_sec == since.tv_sec && m.tv_nsec >= since.tv_nsec);
}

// Discovers into `temp`, synced, then moves it to `done` (all pages read)
// or `partial`. Gives the path of the list and the count.
std::pair<std::string, DiscoverCount> discoverToFile(const DiscoverOptions& run, const std::string& temp,
                                                     const std::string& done, const std::string& partial) {
  DiscoverCount count;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    count.fault = "cannot write " + temp + ": " + std::strerror(errno);
    return {"", count};
  }
  count = discoverInto(run, fd);
  if ((::fsync(fd) != 0 || ::close(fd) != 0) && count.fault.empty())
    count.fault = "cannot write " + temp + ": " + std::strerror(errno);
  if (!count.fault.empty()) return {"", count};
  // One failed page is enough to send the list to `partial`, which leaves an earlier complete list
  // at `done` untouched.
  const std::string& path = count.failed == 0 ? done : partial;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    count.fault = "cannot move " + temp + " to " + path + ": " + std::strerror(errno);
    return {"", count};
  }
  // A complete list makes the partial one of an earlier run out of date.
  if (count.failed == 0) ::unlink(partial.c_str());
  return {path, count};
}

}  // namespace

int runForum(const DiscoverOptions& discover, BatchOptions batch, bool rediscover) {
  if (std::string e = badStart(discover); !e.empty()) {
    quillform::logLine(e);
    return 2;
  }
  if (std::string e = makeDirectories(batch.dir); !e.empty()) {
    quillform::logLine(e);
    return 1;
  }
  // Taken before the wait for the lock: a list that another process finishes during the wait is
  // then newer than this and is taken as it is.
  const struct timespec started = now();
  const std::string done = batch.dir + "/" + std::string(kThreadListName);
  const std::string partial = batch.dir + "/.forum2md-threads.partial.txt";
  const std::string censusPath = batch.dir + "/" + std::string(kCensusName);
  std::string list;
  int discoverStatus = 0;
  {
    // One process discovers; the others of the same start wait here and
    // take its list.
    FileLock lock(batch.dir + "/.forum2md-threads.lock");
    if (!lock.error().empty()) {
      quillform::logLine(lock.error());
      return 1;
    }
    bool exists = false;
    // fileSince has to come first, since it sets `exists` for the rest of the condition and for
    // the refresh branch.
    if (fileSince(done, started, &exists) || (exists && !rediscover && !batch.refresh)) {
      list = done;
    } else if (exists && batch.refresh) {
      DiscoverCount count;
      if (std::string e = refreshThreadList(discover, batch.dir, batch.logPath, done, &count); !e.empty()) {
        quillform::logLine(e);
        return 1;
      }
      discoverStatus = statusOf(count);
      quillform::logLine(summaryOf(count));
      list = done;
    } else if (fileSince(partial, started)) {
      list = partial;
      discoverStatus = 1;
    } else {
      DiscoverOptions counted = discover;
      counted.census = censusPath;
      auto [path, count] = discoverToFile(counted, done + ".tmp", done, partial);
      discoverStatus = statusOf(count);
      quillform::logLine(summaryOf(count));
      if (path.empty()) return 1;
      if (count.failed > 0) quillform::logLine("discovery incomplete; the next run discovers again");
      list = path;
    }
  }
  batch.list = list;
  // Copied now because `batch` is moved into runBatch before the report needs them.
  const std::string dir = batch.dir;
  const bool replies = batch.thread.replies;
  if (dom::Result<Census> census = readCensus(censusPath); census.ok())
    batch.census = std::make_shared<const Census>(std::move(census.value));
  const int status = runBatch(std::move(batch));
  // 130 and 143 are 128 plus SIGINT (2) and SIGTERM (15).
  if (status != 130 && status != 143) {
    if (std::string e = writeReport(list, dir, replies); !e.empty()) quillform::logLine(e);
  }
  return status == 0 ? discoverStatus : status;
}

}  // namespace forum2md
