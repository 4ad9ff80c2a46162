#include "cmd/forum2md/command.h"

#include <unistd.h>

#include <string>

#include "base/io.h"
#include "converter/log.h"
#include "forum/net/cookies.h"
#include "forum/run/migrate.h"
#include "forum/links/relink.h"
#include "forum/discover/report.h"

namespace forum2md {
namespace {

// The exit status when the cookie file (if any) cannot be used: 1 (logged)
// when it cannot be read, 2 (a usage error, with the usage) when it holds no
// cookie; -1 when it can be used.
int checkCookieFile(const CommandOptions& options) {
  if (options.cookies.empty()) return -1;
  dom::Result<bool> has = hasCookieLine(options.cookies);
  if (!has.ok()) {
    quillform::logLine(has.error);
    return 1;
  }
  if (has.value) return -1;
  (void)quillform::base::writeAll(STDERR_FILENO, "flag -cookies: " + options.cookies + " holds no cookie: it must be " +
                                                     std::string(kCookieFormat) + "\n" + usageText(options.program));
  return 2;
}

}  // namespace

int runCommand(const CommandOptions& options) {
  const RunKind run = options.run();
  if (run == RunKind::kNone) {
    (void)quillform::base::writeAll(STDOUT_FILENO, "url not found, usage: -url xxx.md -out xxx.md\n");
    return 255;
  }
  if (int status = checkCookieFile(options); status >= 0) return status;
  switch (run) {
    case RunKind::kDiscover:
      return runDiscover(options.discoverOptions());
    case RunKind::kSingle:
      return runSingle(options.singleOptions());
    case RunKind::kRelink:
      return runRelink(options.relink, options.sitePath);
    case RunKind::kRedirects:
      return runRedirects(options.redirectOptions());
    case RunKind::kReport:
      return runReport(options.report, options.replies);
    case RunKind::kForum:
      return runForum(options.discoverOptions(), options.batchOptions(), options.rediscover);
    default:
      return runBatch(options.batchOptions());
  }
}

}  // namespace forum2md
