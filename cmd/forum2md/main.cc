// forum2md: turns one forum thread page into a Markdown post file.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/forum2md/correct.h"
#include "cmd/forum2md/fatal.h"
#include "cmd/forum2md/fetch.h"
#include "cmd/forum2md/flags.h"

namespace {

void writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace forum2md;
  Flags flags = parseFlags(std::vector<std::string>(argv, argv + argc));
  if (flags.exitStatus >= 0) {
    writeAll(STDERR_FILENO, flags.stderrText);
    return flags.exitStatus;
  }
  if (flags.url.empty()) {
    writeAll(STDOUT_FILENO, "url not found, usage: -url xxx.md -out xxx.md\n");
    return 255;
  }

  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    fatal("fetch markdown error, err= cannot start the HTTP client");
  dom::Result<ThreadPage> page = fetchMarkdown(flags.url);
  if (!page.ok()) fatal("fetch markdown error, err= " + page.error);

  std::string output = frontMatter(page.value);
  dom::Result<std::string> markdown = correctMarkdown(page.value.markdown);
  if (!markdown.ok()) fatal(markdown.error);
  output += markdown.value;

  std::string path = flags.out;
  if (path.empty()) {
    dom::Result<std::string> name = outputName(page.value.title);
    if (!name.ok()) fatal(name.error);
    path = name.value;
  }
  if (std::string error = writeFile(path, output); !error.empty()) fatal(error);
  return 0;
}
