// A batch run: every thread of an address list converted into a directory,
// several at once, politely (per-host pacing, retries), resumably (the run
// log) and safely next to other runs writing into the same directory (names
// claimed exclusively, files moved into place whole and synced; a second
// run on the same run log is refused).
#ifndef FORUM2MD_FORUM_RUN_BATCH_H_
#define FORUM2MD_FORUM_RUN_BATCH_H_

#include <cstdint>
#include <memory>
#include <string>

#include "forum/net/client.h"
#include "forum/page/thread.h"
#include "forum/discover/census.h"

namespace forum2md {

struct BatchOptions {
  std::string list;  // path of the address list, "-" for standard input
  std::string dir = ".";
  std::string logPath;  // -log FILE: the run log; "" for runLogName() in `dir`
  int jobs = 4;
  double rate = 2;
  int retries = 3;
  bool force = false;
  bool nameById = false;
  bool nameByTranslit = false;  // names from the transliterated title
  uint64_t shardIndex = 0;  // shard K of N as K-1 and N; count 0: no shards
  uint64_t shardCount = 0;
  ThreadOptions thread;
  RequestOptions request;
  ImageOptions images;  // with bundle, each post is "<name>/index.md"
  std::string sitePath;  // -site-path: of the link pass at the end; "" for the one DIR gives
  // The forum's counts read by discovery (-forum): each thread's record
  // carries its board row's reply count and last post time, a skipped one
  // those it was written with. Null for none.
  std::shared_ptr<const Census> census;
  // -refresh (with census): a written thread whose row changed is converted
  // again, under its name (forum/discover/refresh.h); one that answers 404 or
  // without a thread keeps its post and is logged as gone. The summary
  // says "N threads: C changed, A new, U unchanged, G gone, F failed".
  bool refresh = false;
};

// Failures in a row from one host after which the run stops: connection
// errors, time-outs, 403, 429 and 5xx after the retries. Other failures (a
// 404, a page without a thread) neither count nor break the row.
constexpr int kMaxFailuresInARow = 50;

// Runs the batch and gives the exit status: 0 when no thread failed, 1 when
// one did, a run-wide fault stopped the run (logged) or another run holds
// the run log, 130 or 143 after SIGINT or SIGTERM. Prints the failures and the closing summary on
// standard error. The run owns its options (their thread options get the
// run's image settings) and everything its workers read: after a stop
// signal, workers still busy when the grace period ends are left running
// and the process ends without destroying any of it.
int runBatch(BatchOptions options);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_RUN_BATCH_H_
