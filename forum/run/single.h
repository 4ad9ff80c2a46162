// A single run: one thread page to one file, with the messages and exit
// statuses forum2md has always had for it. No retries, no run log; the file
// is written in place.
#ifndef FORUM2MD_FORUM_RUN_SINGLE_H_
#define FORUM2MD_FORUM_RUN_SINGLE_H_

#include <string>

#include "forum/net/client.h"
#include "forum/page/thread.h"

namespace forum2md {

struct SingleOptions {
  std::string url;
  std::string out;  // "" to name the file after the title, in the working directory
  ThreadOptions thread;
  RequestOptions request;
  ImageOptions images;
};

// Converts and writes the thread. Returns 0 on success; on a failure it
// logs one line and ends the process with status 1. Each image that could
// not be kept is logged as one line ("image not kept: <address>: <error>")
// and the post is written all the same; so is each warning of the
// attachments and, with -markup, of what a post holds (forum/page/markup.h),
// as it stands. The run owns its options: their
// thread options get the run's image settings.
int runSingle(SingleOptions options);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_RUN_SINGLE_H_
