// The forum's archiver: a plain copy of its lists, with one page of links
// per board page. It comes in two address forms, as the forum's address
// rewriting is off or on:
//
//   form    board page          its page n             thread
//   query   archiver/?fid-2.html  ?fid-2.html&page=n     ?tid-4.html
//   path    archiver/fid-2.html   fid-2.html?page=n      tid-4.html
//
// and an older one, archiver/?fid-2-page-n.html. Each archiver address is
// read here; a board page's links to its other pages are read as a pager.
//
// Pure; safe from any thread.
#ifndef FORUM2MD_FORUM_DISCOVER_ARCHIVER_H_
#define FORUM2MD_FORUM_DISCOVER_ARCHIVER_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// An archiver address taken apart.
struct ArchiverAddress {
  enum class Kind { kNone, kIndex, kBoard, kThread };
  Kind kind = Kind::kNone;  // kNone: not an archiver address
  std::string id;           // the board's or thread's id (kBoard, kThread)
  int page = 1;             // the page it names, from 1 (kBoard, kThread)
  std::string root;         // the forum's root: the address up to "archiver/", ending in "/"
  std::string first;        // kBoard: the board's first page, in the address's own form
};

// Reads the absolute address `url` as an archiver address. An address
// whose path does not go through a folder named "archiver" is kNone; one
// that does but names no board or thread is kIndex.
ArchiverAddress readArchiverAddress(std::string_view url);

// The first page of board `fid` in the archiver below the forum root
// `root` (ending in "/"), in the query form, which needs no address
// rewriting.
std::string archiverBoardAddress(std::string_view root, std::string_view fid);

// What an archiver page links to.
struct ArchiverLinks {
  std::vector<std::pair<std::string, std::string>> boards;   // fid, first page; each once
  std::vector<std::pair<std::string, std::string>> threads;  // tid, thread-<tid>-1-1.html below the root; each once
  std::string next;  // a board page's next page; "" when none
  int count = 0;     // the highest page number of the board linked (a million at most)
};

// The links of the archiver page `document` fetched from `pageUrl`: those
// on the page's own site (forum/net/site.h) and below its archiver, in page
// order. A board page's links to its own pages are its pager, not boards.
ArchiverLinks readArchiverLinks(const dom::NodeSet& document, const std::string& pageUrl);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_ARCHIVER_H_
