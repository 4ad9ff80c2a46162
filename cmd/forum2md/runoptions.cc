// The options of each kind of run (declared in cmd/forum2md/flags.h), built
// from the command line's values: the request, thread and image options
// every run shares, and the whole options of the single run, the batch run,
// the discovery and the redirect map.
#include <algorithm>
#include <string>
#include <vector>

#include "cmd/forum2md/flags.h"
#include "forum/page/images.h"
#include "forum/page/layout.h"
#include "forum/page/meta.h"

namespace forum2md {

// A -timeout given on the command line wins even if it equals the default. Without it, a batch run
// or one with discover set gets 120 seconds, and other runs keep the value in the timeout field.
long CommandOptions::timeoutSeconds() const {
  if (given.count("timeout") || (!batch() && discover.empty())) return timeout;
  return 120;
}

RequestOptions CommandOptions::requestOptions() const {
  RequestOptions r;
  r.userAgent = userAgent;
  r.cookieFile = cookies;
  r.timeoutSeconds = timeoutSeconds();
  // Megabytes to bytes: 8 gives 8 << 20 = 8388608. The cast comes first, so the shift is done in
  // size_t.
  r.maxBodyBytes = static_cast<size_t>(maxPageMb) << 20;
  return r;
}

ThreadOptions CommandOptions::threadOptions() const {
  ThreadOptions t;
  t.baseUrl = baseUrl;
  t.oldImageHost = oldImageHost;
  t.newImageHost = newImageHost;
  t.gfm = gfm;
  t.faithful = faithful;
  t.markup = markup;
  t.requireBody = batch();
  // A layout name that parseLayout does not know falls back to the default layout instead of
  // stopping the run.
  t.layout.layout = parseLayout(layout).value_or(Layout::kDefault);
  t.layout.titleSelector = titleSelector;
  t.layout.authorSelector = authorSelector;
  t.layout.bodySelector = bodySelector;
  t.layout.clean = clean;
  t.layout.markup = markup;
  t.meta = meta;
  t.utcOffsetMinutes = parseUtcOffset(timezone).value;
  t.replies = replies;
  t.maxPages = static_cast<int>(maxPages);
  return t;
}

ImageOptions CommandOptions::imageOptions() const {
  ImageOptions f;
  f.keep = keepImages;
  f.dir = images;
  // Kept apart from the prefix itself, so that an -image-url given as empty can be told from one
  // not given.
  f.prefixGiven = given.count("image-url") > 0;
  f.prefix = imageUrl;
  f.bundle = bundle;
  f.maxImages = static_cast<size_t>(maxImages);
  // Follows the effective timeout, so the 120 seconds of a batch run lengthen this deadline too.
  f.deadlineSeconds = kImageDeadlineTimeouts * timeoutSeconds();
  f.attachments = attachments;
  f.loginWall = markup;
  f.maxAttachmentBytes = static_cast<size_t>(maxAttachmentMb) << 20;
  f.maxAttachments = static_cast<size_t>(maxAttachments);
  return f;
}

// The order of the tests is the precedence: with both relink and url set the run is kRelink, and
// url counts only when all the others are empty.
RunKind CommandOptions::run() const {
  if (!relink.empty()) return RunKind::kRelink;
  if (!redirects.empty()) return RunKind::kRedirects;
  if (!report.empty()) return RunKind::kReport;
  if (!discover.empty()) return RunKind::kDiscover;
  if (!forum.empty()) return RunKind::kForum;
  if (!urls.empty()) return RunKind::kBatch;
  return url.empty() ? RunKind::kNone : RunKind::kSingle;
}

SingleOptions CommandOptions::singleOptions() const {
  SingleOptions s;
  s.url = url;
  s.out = out;
  s.thread = threadOptions();
  s.request = requestOptions();
  s.images = imageOptions();
  return s;
}

BatchOptions CommandOptions::batchOptions() const {
  BatchOptions b;
  b.list = urls;
  b.dir = dir;
  b.jobs = static_cast<int>(jobs);
  b.rate = rate;
  b.retries = static_cast<int>(retries);
  b.force = force;
  // Any other name leaves this and the next flag false.
  b.nameById = name == "id";
  b.nameByTranslit = name == "translit";
  b.shardIndex = static_cast<uint64_t>(shardIndex);
  b.shardCount = static_cast<uint64_t>(shardCount);
  b.logPath = log;
  b.thread = threadOptions();
  b.request = requestOptions();
  b.images = imageOptions();
  b.sitePath = sitePath;
  b.refresh = refresh;
  return b;
}

RedirectOptions CommandOptions::redirectOptions() const {
  RedirectOptions r;
  r.format = redirects;
  r.dir = dir;
  r.sitePath = sitePath;
  r.out = discoverOut;
  return r;
}

DiscoverOptions CommandOptions::discoverOptions() const {
  DiscoverOptions d;
  // A forum address replaces the discover list as the only start.
  d.starts = forum.empty() ? discover : std::vector<std::string>{forum};
  d.out = discoverOut;
  // The limit is applied while the value is still a long: anything above 1 << 30 (1073741824)
  // becomes that number, which fits an int, instead of being cut by the cast.
  d.maxPages = static_cast<int>(std::min<long>(maxPages, 1 << 30));
  d.tidFirst = tidFirst;
  d.tidLast = tidLast;
  d.tidQuery = tidForm == "query";
  // Without -sweep on the command line the field keeps the default of DiscoverOptions, so there
  // are three outcomes: always, never and that default.
  if (given.count("sweep")) d.sweep = sweep ? DiscoverOptions::Sweep::kAlways : DiscoverOptions::Sweep::kNever;
  d.client.request = requestOptions();
  d.client.retries = static_cast<int>(retries);
  d.client.rate = rate;
  return d;
}

}  // namespace forum2md
