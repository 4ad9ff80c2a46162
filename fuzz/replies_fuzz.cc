// A thread page of any content through the reply extraction of forum2md:
// its pager, its posts and the replies written from them, page after page.
// The first byte picks the options (clean, GFM, faithful, pictures given
// their real addresses through one post's downloads, the forum's markup
// rules) and whether the page counts as page 1 or a later one; the rest is
// the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <quillform/dom.h>

#include "forum/page/pager.h"
#include "forum/page/replies.h"
#include "fuzz/fuzz_util.h"

namespace dom = quillform::dom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view html(reinterpret_cast<const char*>(data) + 1, size - 1);
  dom::Result<dom::NodeSet> page = dom::parseHtml(html);
  if (!page.ok()) return 0;

  const std::string url = "http://bbs.example.test/forum.php?mod=viewthread&tid=1&page=2";
  forum2md::Pager pager = forum2md::readPager(page.value, url);
  fuzz::check(pager.count >= 0, "a page count is never negative");
  fuzz::check(pager.next.empty() || pager.next.rfind("http", 0) == 0, "a next page is an HTTP address");
  forum2md::PageWalk walk(url, 3);
  forum2md::PageWalk::Step step = walk.advance(pager);
  fuzz::check(step != forum2md::PageWalk::Step::kNext || walk.page() == 2, "a step moves one page");

  forum2md::BodyOptions options;
  options.gfm = flags & 2;
  options.faithful = flags & 4;
  options.markup = flags & 32;
  forum2md::PostImageOptions pictures;
  pictures.keep = true;
  if (flags & 16) options.images = &pictures;
  forum2md::PostDownloads post(options, url);
  forum2md::ReplyWriter writer(options, flags & 1, "UTF-8", (flags & 16) ? &post : nullptr);
  const int number = (flags & 8) ? 1 : 2;
  std::string error = writer.addPage(page.value, url, number);
  // The same page again writes nothing more: every post was met.
  const std::string once = writer.markdown();
  const int count = writer.count();
  if (error.empty()) error = writer.addPage(page.value, url, number + 1);
  fuzz::check(writer.count() == count && writer.markdown() == once, "a post is written once");
  fuzz::check(writer.markdown().find('\0') == std::string::npos, "no cell marker is left in the Markdown");
  for (const forum2md::PagePost& post : forum2md::findPosts(page.value)) {
    std::string heading = forum2md::replyHeading(post);
    fuzz::check(heading.find('\n') == std::string::npos, "the heading is one line");
  }
  return 0;
}
