// The whole migration of a forum (-forum): its discovery, then the batch
// run over the threads found, then the report of what was written against
// the forum's own counts.
#ifndef FORUM2MD_FORUM_RUN_MIGRATE_H_
#define FORUM2MD_FORUM_RUN_MIGRATE_H_

#include "forum/run/batch.h"
#include "forum/discover/discover.h"

namespace forum2md {

// A whole-forum run (-forum): discovery from `start` into
// DIR/.forum2md-threads.txt unless that file is there already (or
// `rediscover`), then the batch `batch` over it. Processes side by side on
// one directory (shards) take a lock for the discovery: the first discovers,
// the others wait and use its list. A discovery with failed pages keeps its
// list as .forum2md-threads.partial.txt, runs the batch over it and ends
// with status 1; the next run discovers again. The status is the batch's,
// or 1 when discovery failed and the batch did not end by a signal.
// With batch.refresh and the list there, the boards are read again instead
// (refreshThreadList) and the batch converts the threads that changed.
// After a batch not ended by a signal, the report (forum/discover/report.h) is
// logged and written to DIR.
int runForum(const DiscoverOptions& discover, BatchOptions batch, bool rediscover);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_RUN_MIGRATE_H_
