// Forum addresses: the one place an address is parsed (with curl's URL
// parser), resolved against a page, taken apart, told what it points at
// (a thread, a board, an archiver page, an attachment, a link to a post)
// and given the key under which two addresses are one thread.
//
// Everything here is pure and safe from any thread.
#ifndef FORUM2MD_FORUM_NET_ADDRESS_H_
#define FORUM2MD_FORUM_NET_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forum2md {

// --- Parsing and resolving -------------------------------------------------

// Whether `url` starts with "http://" or "https://", in any case.
bool isHttpAddress(std::string_view url);

// `ref` (trimmed) resolved against the absolute address `base`; `ref` as it
// came when either cannot be parsed. Spaces and other bytes an address
// should not hold are percent-encoded, as a browser does.
std::string resolveAddress(const std::string& base, std::string_view ref);

// The host of an absolute address, lower-cased ("" when it has none).
std::string hostOf(const std::string& url);

// "scheme://host:port" of an absolute address, lower-cased, the scheme's
// default port written out; "" when the URL parser cannot read it.
std::string originOf(const std::string& url);

// The path of an absolute address with its query when it has one
// ("/thread-123-1-1.html", "/forum.php?mod=viewthread&tid=123"), as written
// in the address (nothing decoded); "" when `url` is not an absolute
// address.
std::string addressPath(const std::string& url);

// `url` without its fragment: the page a request for it fetches.
std::string_view withoutFragment(std::string_view url);

// An address (absolute or relative) taken apart at its first "#" and the
// "?" before it, as written: views into the address, which must outlive
// them.
struct AddressParts {
  std::string_view head;      // everything before the query
  std::string_view query;     // without its "?"
  bool hasQuery = false;      // tells an empty query from none
  std::string_view fragment;  // with its "#"; "" when none

  // The last segment of the head's path ("" for a head ending in "/").
  std::string_view lastSegment() const { return head.substr(head.rfind('/') + 1); }
  // The head without its last path segment, ending in "/" ("" when the
  // head has no "/").
  std::string_view folder() const { return head.substr(0, head.rfind('/') + 1); }
};
AddressParts splitAddress(std::string_view url);

// The non-empty "name=value" pieces of a query, in order.
std::vector<std::string_view> queryPieces(std::string_view query);

// The name of a query piece: what comes before its first "=".
std::string_view pieceName(std::string_view piece);

// The value of the first parameter `name` of `query` ("" for a piece
// without "="); nullopt when absent. Nothing is decoded.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name);

// --- What an address points at ----------------------------------------------

enum class AddressKind {
  kOther,           // none of the forms below
  kThread,          // thread-<tid>-<page>-<n>.html,
                    // forum.php?mod=viewthread&tid=<tid>[&page=<page>],
                    // viewthread.php?tid=<tid>[&page=<page>]
  kFindPost,        // forum.php?mod=redirect&goto=findpost&ptid=<tid>&pid=<pid>,
                    // redirect.php?goto=findpost&ptid=<tid>&pid=<pid>
  kBoard,           // forum-<fid>-<page>.html, forum.php?mod=forumdisplay&fid=<fid>,
                    // forumdisplay.php?fid=<fid> (with &page=<page>)
  kArchiverThread,  // archiver ?tid-<tid>[-page-<page>].html, or the
                    // rewritten archiver/tid-<tid>[-page-<page>].html
  kArchiverBoard,   // archiver ?fid-<fid>[-page-<page>].html, or
                    // archiver/fid-<fid>[-page-<page>].html
  kAttachment,      // forum.php?mod=attachment&aid=<aid>, attachment.php?aid=<aid>
};

// What an address points at, with the ids it names.
struct AddressForm {
  AddressKind kind = AddressKind::kOther;
  std::string tid;  // a thread's id (kThread, kFindPost, kArchiverThread)
  std::string fid;  // a board's id (kBoard, kArchiverBoard)
  std::string pid;  // a post's id (kFindPost)
  std::string aid;  // an attachment's id, as written (kAttachment)
  int page = 0;     // the page the address names; 0 when it names none

  friend bool operator==(const AddressForm&, const AddressForm&) = default;
};

// Classifies `url`, absolute or relative, by its last path segment and its
// query (the host plays no part). Ids are digits (up to 18; an attachment's
// id is any non-empty value); the query parameters may come in any order,
// and "&amp;" between them, as page source and post markup write it,
// counts as "&". The page forms are read in the folder they sit in
// ("/bbs/thread-1-1-1.html"); the archiver's query forms need a path
// through an "archiver" folder or none at all ("?tid-5.html", as a link on
// an archiver page is written), its path forms the folder "archiver/".
// A page number past a million is 0.
AddressForm classifyAddress(std::string_view url);

// --- The thread key -----------------------------------------------------------

// The thread id of an address: the <id> of a last path segment
// "thread-<id>-<page>-<n>.html" of an absolute address or of a query
// parameter "tid=<id>" (the last one); "" when it has neither.
std::string threadIdOf(std::string_view address);

// The key under which two addresses are one thread, when the address has a
// thread id: the forum (the lower-cased host, its port unless the scheme's
// default, the path up to the page's or the script's name) and the id, so
// that "http://f.example/bbs/thread-7-1-1.html" and
// "https://f.example/bbs/forum.php?mod=viewthread&tid=7" are one thread, and
// thread 7 of "/bbs/" and of "/old/", or of another port, are two. Without
// an id, the address itself.
std::string threadKeyOf(std::string_view address);

// The same key, always found by threadIdOf and the URL parser: the
// definition threadKeyOf's short path is checked against.
std::string referenceThreadKeyOf(std::string_view address);

// FNV-1a of `text`: a short stand-in for a thread key or a name, where a
// rare collision costs nothing worse than a repeat kept or a name passed
// over.
uint64_t fingerprintOf(std::string_view text);

// A thread as a run tells threads apart: the fingerprint of its thread key.
// The address list hands each thread's key out once; the batch, the resume
// state and the names claimed go by it.
struct ThreadKey {
  uint64_t fingerprint = 0;

  // The key of the thread of `address` (through threadKeyOf).
  static ThreadKey of(std::string_view address) { return {fingerprintOf(threadKeyOf(address))}; }

  friend bool operator==(ThreadKey, ThreadKey) = default;
  friend auto operator<=>(ThreadKey, ThreadKey) = default;
};

// The address of a thread's first page: the rewritten form's
// -<page>-<boardpage> made -1-1, and the query parameters that pick a page
// or carry the board's listing state (page=, extra=) dropped, as is any
// fragment. Other addresses come back as they are.
std::string threadFirstPage(std::string_view url);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_NET_ADDRESS_H_
