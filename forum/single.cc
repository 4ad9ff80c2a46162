/*
 * Fetches one thread, converts it and writes the post to a file. Every failure ends the process
 * through fatal(), so a return means that the file was written. The image settings are made first
 * because convertThread takes them in its options, and the output path is settled last because it
 * may depend on the title of the fetched page.
 */
#include "forum/single.h"

#include <curl/curl.h>

#include "converter/log.h"
#include "forum/attachments.h"
#include "forum/fatal.h"
#include "forum/files.h"
#include "forum/logtext.h"
#include "forum/names.h"

namespace forum2md {

int runSingle(const SingleRun& run) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    fatal("fetch markdown error, err= cannot start the HTTP client");
  Client::Settings settings;
  settings.request = run.request;
  Client client(settings);
  // Generated names are in the working directory.
  const std::string postDir = folderOf(run.out);
  ImageRun images(run.images, postDir, run.thread.oldImageHost, run.thread.newImageHost, client);
  ThreadOptions options = run.thread;
  options.images = images.settings();
  ThreadResult thread = convertThread(run.url, options, client);
  switch (thread.failure) {
    case ThreadFailure::kNone:
      break;
    case ThreadFailure::kFetch:
      fatal("fetch markdown error, err= " + thread.error);
    default:
      fatal(thread.error);
  }
  // Warnings do not stop the run: they are logged and the post is still written.
  for (const std::string& warning : thread.warnings)
    logPrintable(isAttachmentWarning(warning) ? warning : "image not kept: " + warning);
  std::string path = run.out;
  if (path.empty()) {
    dom::Result<std::string> name = outputName(thread.page.title);
    if (!name.ok()) fatal(name.error);
    path = name.value;
  }
  if (std::string error = writeFile(path, thread.post); !error.empty()) fatal(error);
  return 0;
}

}  // namespace forum2md
