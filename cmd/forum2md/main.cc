// forum2md: turns forum thread pages into Markdown post files, one thread
// per run (-url) or a whole list of them (-urls); finds a forum's threads
// (-discover) and migrates a whole forum (-forum).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/io.h"
#include "converter/log.h"
#include "forum/batch.h"
#include "forum/discover.h"
#include "forum/flags.h"
#include "forum/logtext.h"
#include "forum/single.h"

namespace {

// "" when the cookie file (if any) can be read, else the error.
std::string checkCookieFile(const std::string& path) {
  // No cookie file is a valid setting. Otherwise one byte is read as well, because opening a
  // directory for reading succeeds and only the read fails. An empty file passes, since read then
  // returns 0.
  if (path.empty()) return "";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char byte = 0;
  if (fd < 0 || ::read(fd, &byte, 1) < 0) {
    // The message is built before the close, which could overwrite errno.
    std::string error = "cannot read the cookie file " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return error;
  }
  ::close(fd);
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace forum2md;
  logOnlyPrintable();
  Flags flags = parseFlags(std::vector<std::string>(argv, argv + argc));
  // A negative status means the run goes on; zero or more means parsing has already settled the
  // outcome, with the text to print.
  if (flags.exitStatus >= 0) {
    (void)quillform::base::writeAll(STDERR_FILENO, flags.stderrText);
    return flags.exitStatus;
  }
  if (!flags.batch() && flags.discover.empty() && flags.url.empty()) {
    (void)quillform::base::writeAll(STDOUT_FILENO, "url not found, usage: -url xxx.md -out xxx.md\n");
    return 255;
  }
  if (std::string error = checkCookieFile(flags.cookies); !error.empty()) {
    quillform::logLine(error);
    return 1;
  }
  DiscoverRun discover;
  // A -forum address becomes the sole start and takes the place of any -discover list.
  discover.starts = flags.forum.empty() ? flags.discover : std::vector<std::string>{flags.forum};
  discover.out = flags.discoverOut;
  // Capped before narrowing to int: 5000000000 becomes 1073741824, where a bare cast could yield
  // an unrelated number.
  discover.maxPages = static_cast<int>(std::min<long>(flags.maxPages, 1 << 30));
  discover.tidFirst = flags.tidFirst;
  discover.tidLast = flags.tidLast;
  discover.tidQuery = flags.tidForm == "query";
  discover.client.request = flags.requestOptions();
  discover.client.retries = static_cast<int>(flags.retries);
  discover.client.rate = flags.rate;
  // Discovery is tested first, so -discover wins when -url or a batch flag is given too.
  if (!flags.discover.empty()) return runDiscover(discover);
  if (!flags.batch()) {
    SingleRun run;
    run.url = flags.url;
    run.out = flags.out;
    run.thread = flags.threadOptions();
    run.request = flags.requestOptions();
    run.images = flags.imageFlags();
    return runSingle(run);
  }
  BatchRun run;
  run.list = flags.urls;
  run.dir = flags.dir;
  run.jobs = static_cast<int>(flags.jobs);
  run.rate = flags.rate;
  run.retries = static_cast<int>(flags.retries);
  run.force = flags.force;
  run.nameById = flags.name == "id";
  run.nameByTranslit = flags.name == "translit";
  run.shardIndex = static_cast<uint64_t>(flags.shardIndex);
  run.shardCount = static_cast<uint64_t>(flags.shardCount);
  run.logPath = flags.log;
  run.thread = flags.threadOptions();
  run.request = flags.requestOptions();
  run.images = flags.imageFlags();
  // A whole-forum run needs both halves: the discovery settings to find threads and the batch
  // settings to convert them.
  if (!flags.forum.empty()) return runForum(discover, run, flags.rediscover);
  return runBatch(run);
}
