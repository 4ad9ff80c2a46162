// A post's Markdown of any content through the link pass of forum2md: the
// links to the threads, replies and boards of a small site are rewritten,
// nothing else changes, and a second pass changes nothing. The input also
// gives the post's reply anchors and, after its first line, a run log line
// read for a thread's board.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/links/relink.h"
#include "forum/state/runlog.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view logLine = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  std::string_view markdown = newline == std::string_view::npos ? input : input.substr(newline + 1);

  forum2md::SiteIndex site;
  site.addThread("https://f.example/bbs/thread-1-1-1.html", "a.md", "/posts/");
  site.addThread("https://f.example/bbs/forum.php?mod=viewthread&tid=2", "b/index.md", "/posts/");
  if (quillform::dom::Result<forum2md::LogRecord> record = forum2md::parseJsonLine(logLine); record.ok()) {
    auto [fid, name] = forum2md::loggedBoard(record.value);
    site.addThread(record.value.url, record.value.file, "/posts/");
    site.addBoard(record.value.url, fid, name);
  }
  site.addBoard("https://f.example/bbs/forum-7-1.html", "7", "Board 7");
  site.addAnchors("a.md", markdown);

  size_t changed = 0;
  const std::string once = forum2md::rewriteLinks(markdown, "https://f.example/bbs/thread-2-1-1.html", site, &changed);
  fuzz::check(changed > 0 || once == markdown, "nothing changes without a rewritten link");
  fuzz::check(forum2md::rewriteLinks(once, "https://f.example/bbs/thread-2-1-1.html", site) == once,
              "a second pass changes nothing");
  return 0;
}
