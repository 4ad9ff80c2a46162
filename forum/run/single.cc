/*
 * Converts one thread page to one file, ending the process through fatal when a step fails. The
 * HTTP client and the image run are set up first, because convertThread works with both; warnings
 * are logged next, and the file is written last.
 */
#include "forum/run/single.h"

#include <curl/curl.h>

#include "converter/log.h"
#include "forum/page/attachments.h"
#include "forum/page/markup.h"
#include "forum/state/fatal.h"
#include "forum/output/files.h"
#include "forum/state/logtext.h"
#include "forum/state/names.h"

namespace forum2md {

int runSingle(SingleOptions options) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    fatal("fetch markdown error, err= cannot start the HTTP client");
  Client::Options settings;
  settings.request = options.request;
  Client client(settings);
  // Generated names are in the working directory.
  const std::string postDir = folderOf(options.out);
  ImageRun images(options.images, postDir, options.thread.oldImageHost, options.thread.newImageHost, client);
  // Has to precede convertThread, which gets the image settings only through these options.
  options.thread.images = images.settings();
  options.thread.spoolDir = postDir;
  ThreadResult thread = convertThread(options.url, options.thread, client);
  switch (thread.failure) {
    case ThreadFailure::kNone:
      break;
    case ThreadFailure::kFetch:
      fatal("fetch markdown error, err= " + thread.error);
    default:
      fatal(thread.error);
  }
  // A warning that none of the three checks knows is taken to be about an image and gets the
  // prefix.
  for (const std::string& warning : thread.warnings)
    logPrintable(isAttachmentWarning(warning) || isWalkWarning(warning) || isMarkupWarning(warning)
                     ? warning
                     : "image not kept: " + warning);
  std::string path = options.out;
  // The title is known only after the conversion, so the name cannot be chosen earlier.
  if (path.empty()) {
    dom::Result<std::string> name = outputName(thread.page.title);
    if (!name.ok()) fatal(name.error);
    path = name.value;
  }
  if (std::string error = writeFile(path, thread.post, &thread.rest); !error.empty()) fatal(error);
  return 0;
}

}  // namespace forum2md
