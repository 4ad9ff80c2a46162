// A board's walk over fuzzed pages: the bytes are up to eight pages split
// at "\n--page--\n"; the first byte picks a board page of the current
// layout or of the archiver. Each address the walk asks for gets the next
// page of the input in turn (the last one again past the end), as a forum
// that answers anything would. The walk reads each page as the board's,
// keeps its next link only on the forum's site, stops at a page of rows met
// before (the page cap) and at the pager's end. It ends within the page
// limit, never asks for one address twice, and all it lists is on the site.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "forum/net/address.h"
#include "forum/net/site.h"
#include "forum/page/pager.h"
#include "forum/discover/coverage.h"
#include "forum/discover/discover.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 200000) return 0;
  using forum2md::ListingKind;
  const bool archiver = data[0] % 2 == 1;
  const std::string first = archiver ? "http://f.example.com/bbs/archiver/?fid-2.html"
                                     : "http://f.example.com/bbs/forum-2-1.html";
  const ListingKind kind = archiver ? ListingKind::kArchiver : ListingKind::kBoard;
  std::vector<std::string_view> pages;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr std::string_view kSplit = "\n--page--\n";
  while (pages.size() < 7) {
    const size_t at = rest.find(kSplit);
    if (at == std::string_view::npos) break;
    pages.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSplit.size());
  }
  pages.push_back(rest);

  constexpr int kMaxPages = 20;
  forum2md::PageWalk walk(first, kMaxPages);
  forum2md::BoardRows rows;
  std::set<std::string> asked;
  for (int read = 0;; ++read) {
    fuzz::check(read < kMaxPages, "a walk ends within its page limit");
    fuzz::check(asked.insert(std::string(forum2md::withoutFragment(walk.url()))).second,
                "a walk never asks for one page twice");
    fuzz::check(forum2md::sameSite(walk.url(), first), "a walk stays on the forum's site");
    const std::string_view html = pages[std::min<size_t>(read, pages.size() - 1)];
    quillform::dom::Result<quillform::dom::NodeSet> doc = quillform::dom::parseHtml(html);
    if (!doc.ok()) return 0;
    forum2md::ListingPage page = forum2md::readListingPage(doc.value, walk.url(), kind);
    std::vector<std::string> tids;
    for (const forum2md::ThreadLink& t : page.threads) {
      fuzz::check(forum2md::sameSite(t.url, first), "a listed thread is on the forum's site");
      tids.push_back(t.tid);
    }
    if (rows.repeats(tids)) return 0;
    if (!page.pager.next.empty() && !forum2md::sameSite(page.pager.next, walk.url())) page.pager.next.clear();
    if (walk.advance(page.pager) != forum2md::PageWalk::Step::kNext) return 0;
  }
}
