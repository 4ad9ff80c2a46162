#include "forum/discover/archiver.h"

#include <string>
#include <unordered_set>

#include "base/pattern.h"
#include "forum/net/address.h"
#include "forum/net/site.h"

namespace forum2md {
namespace {

struct ArchiverPatterns {
  // A board or thread, with the older form's page number.
  quillform::base::Pattern board{R"(^fid-(\d{1,18})(?:-page-(\d{1,7}))?\.html$)"};
  quillform::base::Pattern thread{R"(^tid-(\d{1,18})(?:-page-(\d{1,7}))?\.html$)"};
  quillform::base::Pattern number{R"(^\d{1,7}$)"};
};

const ArchiverPatterns& patterns() { return quillform::base::patterns<ArchiverPatterns>(); }

constexpr int kMaxPage = 1000000;

// The part of `head` before "archiver/" (or a final "archiver"), ending in
// "/"; "" when its path goes through no folder so named.
std::string_view rootOf(std::string_view head) {
  size_t at = head.find("/archiver/");
  if (at == std::string_view::npos) {
    if (!head.ends_with("/archiver")) return "";
    at = head.size() - 9;
  }
  // Only in the path, not in the host.
  const size_t scheme = head.find("://");
  if (scheme == std::string_view::npos || at < head.find('/', scheme + 3)) return "";
  return head.substr(0, at + 1);
}

// The page a "page=<n>" piece of `query` names; 0 when none (or past a
// million).
int pageParameter(std::string_view query) {
  std::optional<std::string_view> value = queryValue(query, "page");
  if (!value || !RE2::FullMatch(*value, patterns().number)) return 0;
  const int n = std::stoi(std::string(*value));
  return n <= kMaxPage ? n : 0;
}

// Reads `name` ("fid-2.html", "tid-4-page-2.html") into `out`.
bool readName(std::string_view name, ArchiverAddress& out) {
  std::string id, page;
  if (RE2::FullMatch(name, patterns().board, &id, &page)) {
    out.kind = ArchiverAddress::Kind::kBoard;
  } else if (RE2::FullMatch(name, patterns().thread, &id, &page)) {
    out.kind = ArchiverAddress::Kind::kThread;
  } else {
    return false;
  }
  out.id = std::move(id);
  out.page = page.empty() ? 1 : std::stoi(page);
  return true;
}

// An http(s) address that can go on a line of a list.
bool listable(const std::string& url) {
  if (!isHttpAddress(url)) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

ArchiverAddress readArchiverAddress(std::string_view url) {
  const AddressParts u = splitAddress(url);
  ArchiverAddress out;
  const std::string_view root = rootOf(u.head);
  if (root.empty()) return out;
  out.root = std::string(root);
  out.kind = ArchiverAddress::Kind::kIndex;
  const std::string_view last = u.lastSegment();
  if (u.folder().size() == root.size() + 9 && readName(last, out)) {
    // The path form: archiver/fid-2.html?page=3.
    if (int page = pageParameter(u.query); page > 0) out.page = page;
    if (out.kind == ArchiverAddress::Kind::kBoard) out.first = std::string(u.folder()) + "fid-" + out.id + ".html";
    return out;
  }
  if (!u.hasQuery) return out;
  // The query form: ?fid-2.html&page=3, older ?fid-2-page-3.html.
  const size_t amp = u.query.find('&');
  const std::string_view name = u.query.substr(0, amp);
  if (!readName(name, out)) {
    out.kind = ArchiverAddress::Kind::kIndex;
    return out;
  }
  if (amp != std::string_view::npos) {
    if (int page = pageParameter(u.query.substr(amp + 1)); page > 0) out.page = page;
  }
  if (out.kind == ArchiverAddress::Kind::kBoard) out.first = std::string(u.head) + "?fid-" + out.id + ".html";
  return out;
}

std::string archiverBoardAddress(std::string_view root, std::string_view fid) {
  std::string out(root);
  if (out.empty() || out.back() != '/') out += '/';
  return out + "archiver/?fid-" + std::string(fid) + ".html";
}

ArchiverLinks readArchiverLinks(const dom::NodeSet& document, const std::string& pageUrl) {
  static const dom::Selector kLinks("a[href]");
  ArchiverLinks links;
  const ArchiverAddress self = readArchiverAddress(pageUrl);
  const bool board = self.kind == ArchiverAddress::Kind::kBoard;
  std::unordered_set<std::string> boards, threads;
  document.select(kLinks).forEach([&](int, const dom::NodeSet& a) {
    const std::string url = resolveAddress(pageUrl, a.attrOr("href", ""));
    if (!listable(url) || !sameSite(url, pageUrl)) return;
    ArchiverAddress link = readArchiverAddress(url);
    // Below the same archiver: its root's path, on the same site.
    if (link.root != self.root && addressPath(link.root) != addressPath(self.root)) return;
    if (link.kind == ArchiverAddress::Kind::kThread) {
      if (!threads.insert(link.id).second) return;
      links.threads.emplace_back(link.id, link.root + "thread-" + link.id + "-1-1.html");
    } else if (link.kind == ArchiverAddress::Kind::kBoard) {
      if (board && link.id == self.id) {
        if (link.page > links.count) links.count = link.page;
        if (link.page == self.page + 1 && links.next.empty()) links.next = std::string(withoutFragment(url));
      } else if (boards.insert(link.id).second) {
        links.boards.emplace_back(link.id, link.first);
      }
    }
  });
  return links;
}

}  // namespace forum2md
