// Discovery's reading of listing pages (index, board and archiver pages in
// both address forms) and of the forum's message page on arbitrary bytes.
// The first byte picks the kind of page; the rest is the page. Nothing
// crashes, and what is read can go into a thread list: every address is an
// http(s) address on one line, thread addresses are first pages, board
// addresses first pages of the board they name, pager counts bounded; a
// message is one line of bounded length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/page/message.h"
#include "forum/discover/archiver.h"
#include "forum/discover/census.h"
#include "forum/net/address.h"
#include "forum/discover/discover.h"
#include "fuzz/fuzz_util.h"

namespace {

bool listable(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using forum2md::ListingKind;
  static const struct {
    ListingKind kind;
    const char* url;
  } kPages[] = {
      {ListingKind::kIndex, "http://f.example.com/bbs/forum.php"},
      {ListingKind::kBoard, "http://f.example.com/bbs/forum-2-3.html"},
      {ListingKind::kArchiver, "http://f.example.com/bbs/archiver/?fid-2-page-3.html"},
      {ListingKind::kArchiver, "http://f.example.com/bbs/archiver/?fid-2.html&page=3"},
      {ListingKind::kArchiver, "http://f.example.com/bbs/archiver/fid-2.html?page=3"},
      {ListingKind::kArchiver, "http://f.example.com/bbs/archiver/"},
  };
  const auto& page = kPages[data[0] % 6];
  std::string_view html(reinterpret_cast<const char*>(data) + 1, size - 1);
  quillform::dom::Result<quillform::dom::NodeSet> doc = quillform::dom::parseHtml(html);
  if (!doc.ok()) return 0;
  forum2md::ListingPage read = forum2md::readListingPage(doc.value, page.url, page.kind);
  for (const forum2md::ThreadLink& t : read.threads) {
    fuzz::check(listable(t.url), "a thread address is an http(s) address without white space");
    fuzz::check(forum2md::threadFirstPage(t.url) == t.url, "a thread address is its first page");
    fuzz::check(!t.tid.empty(), "a thread has an id");
    fuzz::check(t.row.replies >= -1 && t.row.views >= -1, "a row's counts are counts or unknown");
    // What the census keeps of the row reads back as it was.
    forum2md::Census census;
    fuzz::check(census.addLine(forum2md::censusLine(forum2md::ThreadRecord{t.tid, t.url, "2", t.row})),
                "a census line reads");
    const forum2md::ThreadRecord* back = census.thread(forum2md::ThreadKey::of(t.url).fingerprint);
    fuzz::check(back != nullptr && back->row.replies == t.row.replies && back->row.views == t.row.views,
                "a row's counts read back");
  }
  fuzz::check(read.header.threads >= -1, "a header count is a count or unknown");
  for (const forum2md::BoardRow& b : read.boardRows)
    fuzz::check(b.threads >= -1 && b.posts >= -1, "a board row's counts are counts or unknown");
  for (const forum2md::BoardLink& b : read.boards) {
    fuzz::check(listable(b.url), "a board address is an http(s) address without white space");
    forum2md::BoardLink again = forum2md::boardFirstPage(b.url);
    if (page.kind != ListingKind::kArchiver) {
      fuzz::check(again.fid == b.fid && again.url == b.url, "a board address is its first page");
    } else {
      forum2md::ArchiverAddress a = forum2md::readArchiverAddress(b.url);
      fuzz::check(a.kind == forum2md::ArchiverAddress::Kind::kBoard && a.id == b.fid && a.page == 1 && a.first == b.url,
                  "an archiver board address is its first page");
    }
  }
  forum2md::ForumMessage message = forum2md::forumMessageOf(doc.value);
  fuzz::check(message.text.size() <= forum2md::kMaxMessageBytes, "a message is bounded");
  fuzz::check(message.text.find_first_of("\r\n\t") == std::string::npos, "a message is one line");
  fuzz::check(message.kind != forum2md::ForumMessage::Kind::kNone || message.text.empty(),
              "no text without a message");
  fuzz::check(read.pager.count >= 0 && read.pager.count <= 1000000, "a pager count is bounded");
  fuzz::check(read.pager.next.empty() || read.pager.next.find('\n') == std::string::npos,
              "a next page is one line");
  return 0;
}
