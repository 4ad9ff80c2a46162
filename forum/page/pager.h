// The pager of a forum page (a thread page or a board page) and the walk
// over a paged list that follows it.
//
// Two pager layouts are read:
//
//   layout   pager       next link   page count
//   newer    div.pg      a.nxt       the number in `label span[title]` (the
//                                    title's words are the forum's; only the
//                                    number counts), else the largest number
//                                    among the pager's links
//   older    div.pages   a.next      the number of `a.last`, else the largest
//                                    number among the pager's links
//
// The newer layout is looked for first. A page often shows the same pager
// above and below its list; the first one in the page is read.
#ifndef FORUM2MD_FORUM_PAGE_PAGER_H_
#define FORUM2MD_FORUM_PAGE_PAGER_H_

#include <string>
#include <string_view>
#include <unordered_set>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// What a page's pager says.
struct Pager {
  std::string next;  // the next page's address, resolved; "" when there is none
  int count = 0;     // the number of pages the pager shows; 0 when it shows none
};

// The pager of the parsed page `document` (the set holding the document
// node), fetched from the absolute address `pageUrl`: the next link's `href`
// is resolved against it. A page without a pager, or a next link without an
// `href`, gives an empty next. Counts above a million read as 0.
Pager readPager(const dom::NodeSet& document, const std::string& pageUrl);

// A walk over the pages of a paged list, one page at a time: fetch url(),
// read its pager, advance() with it, and go on while that says kNext.
//
// The walk ends when a page has no next link; when the next link leads to
// an address already fetched (a loop; addresses compare without their
// fragment, after the resolution readPager does); and when the page's own
// pager says it is the last (its page number is at least the count shown),
// whatever its next link says. It fails when the list has more than
// `maxPages` pages: a next link from page `maxPages`, or a pager showing a
// higher count.
class PageWalk {
 public:
  enum class Step {
    kNext,     // url() is now the next page
    kEnd,      // no next link
    kLoop,     // the next link leads to a page fetched already
    kCounted,  // a next link past the last page the pager counts
    kTooMany,  // more than maxPages pages
  };

  // A walk starting at the absolute address `firstUrl`; `maxPages` >= 1.
  PageWalk(std::string firstUrl, int maxPages);

  // The address of the page to fetch now: `firstUrl` as given, then the
  // pagers' next links.
  const std::string& url() const { return url_; }
  // The address of the page before it ("" on the first page): the Referer
  // of its request.
  const std::string& referer() const { return referer_; }
  // The number of the page to fetch now, from 1.
  int page() const { return page_; }

  // Takes the pager of the page just fetched and moves to the next page
  // when there is one (kNext); any other step leaves the walk where it is.
  Step advance(const Pager& pager);

 private:
  std::string url_;
  std::string referer_;
  int page_ = 1;
  int maxPages_;
  std::unordered_set<std::string> seen_;  // fetched addresses, as loopKey has them
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_PAGER_H_
