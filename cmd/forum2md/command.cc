#include "cmd/forum2md/command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/io.h"
#include "converter/log.h"
#include "forum/run/report.h"

namespace forum2md {
namespace {

// "" when the cookie file (if any) can be read, else the error.
std::string checkCookieFile(const std::string& path) {
  if (path.empty()) return "";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char byte = 0;
  if (fd < 0 || ::read(fd, &byte, 1) < 0) {
    std::string error = "cannot read the cookie file " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return error;
  }
  ::close(fd);
  return "";
}

}  // namespace

int runCommand(const CommandOptions& options) {
  const RunKind run = options.run();
  if (run == RunKind::kNone) {
    (void)quillform::base::writeAll(STDOUT_FILENO, "url not found, usage: -url xxx.md -out xxx.md\n");
    return 255;
  }
  if (std::string error = checkCookieFile(options.cookies); !error.empty()) {
    quillform::logLine(error);
    return 1;
  }
  switch (run) {
    case RunKind::kDiscover:
      return runDiscover(options.discoverOptions());
    case RunKind::kSingle:
      return runSingle(options.singleOptions());
    case RunKind::kReport:
      return runReport(options.report, options.replies);
    case RunKind::kForum:
      return runForum(options.discoverOptions(), options.batchOptions(), options.rediscover);
    default:
      return runBatch(options.batchOptions());
  }
}

}  // namespace forum2md
