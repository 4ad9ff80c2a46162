#include "forum/page/pager.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "forum/net/address.h"

namespace forum2md {
namespace {


constexpr int kMaxCount = 1000000;

// The first run of ASCII digits in `text` as a number; 0 when there is none
// or it is above kMaxCount.
int firstNumber(std::string_view text) {
  size_t at = text.find_first_of("0123456789");
  if (at == std::string_view::npos) return 0;
  long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > kMaxCount) return 0;
  }
  return static_cast<int>(value);
}

// The largest number among the texts of the links of `pager`; 0 when none
// holds one.
int largestLinkNumber(const dom::NodeSet& pager) {
  static const dom::Selector kLinks("a");
  int largest = 0;
  pager.select(kLinks).forEach([&largest](int, const dom::NodeSet& link) {
    largest = std::max(largest, firstNumber(link.textContent()));
  });
  return largest;
}

// The `href` of `link` resolved against `pageUrl`, when that gives an HTTP
// address; else "".
std::string nextAddress(const dom::NodeSet& link, const std::string& pageUrl) {
  std::optional<std::string> href = link.attr("href");
  if (!href) return "";
  std::string resolved = resolveAddress(pageUrl, *href);
  return isHttpAddress(resolved) ? resolved : "";
}

// An address without its fragment: the page a request for it fetches.
std::string loopKey(const std::string& url) { return std::string(withoutFragment(url)); }

}  // namespace

Pager readPager(const dom::NodeSet& document, const std::string& pageUrl) {
  static const dom::Selector kNewerPager("div.pg"), kNewerNext("a.nxt"), kNewerCount("label span[title]"),
      kOlderPager("div.pages"), kOlderNext("a.next"), kOlderLast("a.last");
  Pager pager;
  if (dom::NodeSet pg = document.select(kNewerPager).at(0); !pg.empty()) {
    pager.next = nextAddress(pg.select(kNewerNext).at(0), pageUrl);
    dom::NodeSet label = pg.select(kNewerCount).at(0);
    pager.count = label.empty() ? 0 : firstNumber(label.attrOr("title", ""));
    if (pager.count == 0) pager.count = largestLinkNumber(pg);
    return pager;
  }
  if (dom::NodeSet pages = document.select(kOlderPager).at(0); !pages.empty()) {
    pager.next = nextAddress(pages.select(kOlderNext).at(0), pageUrl);
    dom::NodeSet last = pages.select(kOlderLast).at(0);
    pager.count = last.empty() ? 0 : firstNumber(last.textContent());
    if (pager.count == 0) pager.count = largestLinkNumber(pages);
  }
  return pager;
}

PageWalk::PageWalk(std::string firstUrl, int maxPages) : url_(std::move(firstUrl)), maxPages_(maxPages) {
  seen_.insert(loopKey(url_));
  // The user's address may be written differently from the links that lead
  // back to it.
  seen_.insert(loopKey(resolveAddress(url_, url_)));
}

PageWalk::Step PageWalk::advance(const Pager& pager) {
  if (pager.count > maxPages_) return Step::kTooMany;
  if (pager.next.empty()) return Step::kEnd;
  if (pager.count > 0 && page_ >= pager.count) return Step::kCounted;
  std::string key = loopKey(pager.next);
  if (seen_.contains(key)) return Step::kLoop;
  if (page_ >= maxPages_) return Step::kTooMany;
  seen_.insert(std::move(key));
  referer_ = std::move(url_);
  url_ = pager.next;
  ++page_;
  return Step::kNext;
}

}  // namespace forum2md
