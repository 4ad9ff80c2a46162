#include "forum/net/address.h"

#include <curl/curl.h>
#include <re2/re2.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/curl_url.h"
#include "base/pattern.h"

namespace forum2md {
namespace {

using quillform::base::CurlUrl;
using quillform::base::urlPart;

struct AddressPatterns {
  // threadIdOf's two forms.
  quillform::base::Pattern threadPage{
      R"(^[a-zA-Z][a-zA-Z0-9+.-]*://[^/?#]*(?:/[^?#]*)?/thread-(\d+)-\d+-\d+\.html(?:[?#].*)?$)"};
  quillform::base::Pattern tid{R"(^[^?#]*\?(?:[^#]*&)?tid=(\d+)(?:[&#].*)?$)"};
  // The last path segment of a rewritten thread or board page.
  quillform::base::Pattern threadSegment{R"(^thread-(\d+)-(\d+)-\d+\.html$)"};
  quillform::base::Pattern boardSegment{R"(^forum-(\d+)-(\d+)\.html$)"};
  // The archiver's pages: a query, or a path segment once rewritten.
  quillform::base::Pattern archiverThread{R"(^tid-(\d{1,18})(?:-page-(\d+))?\.html$)"};
  quillform::base::Pattern archiverBoard{R"(^fid-(\d{1,18})(?:-page-(\d+))?\.html$)"};
};

const AddressPatterns& patterns() { return quillform::base::patterns<AddressPatterns>(); }

// `url` read by curl's URL parser; null when it cannot be read.
CurlUrl parsed(const std::string& url) {
  CurlUrl address(curl_url());
  if (!address || curl_url_set(address.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
  return address;
}

}  // namespace

bool isHttpAddress(std::string_view url) {
  using quillform::base::startsWithNoCase;
  return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

std::string resolveAddress(const std::string& base, std::string_view ref) {
  std::string wanted(quillform::base::trimAscii(ref));
  CurlUrl url = parsed(base);
  if (!url) return wanted;
  if (curl_url_set(url.get(), CURLUPART_URL, wanted.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK)
    return wanted;
  return urlPart(url.get(), CURLUPART_URL).value_or(wanted);
}

std::string hostOf(const std::string& url) {
  CurlUrl address = parsed(url);
  if (!address) return "";
  return quillform::base::asciiLower(urlPart(address.get(), CURLUPART_HOST).value_or(""));
}

std::string originOf(const std::string& url) {
  CurlUrl address = parsed(url);
  if (!address) return "";
  std::optional<std::string> scheme = urlPart(address.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = urlPart(address.get(), CURLUPART_HOST);
  std::optional<std::string> port = urlPart(address.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host) return "";
  return quillform::base::asciiLower(*scheme + "://" + *host + ":" + port.value_or(""));
}

std::string addressPath(const std::string& url) {
  CurlUrl address = parsed(url);
  if (!address) return "";
  std::optional<std::string> path = urlPart(address.get(), CURLUPART_PATH);
  if (!path) return "";
  std::optional<std::string> query = urlPart(address.get(), CURLUPART_QUERY);
  if (query && !query->empty()) path->append("?").append(*query);
  return *path;
}

std::string_view withoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

AddressParts splitAddress(std::string_view url) {
  AddressParts parts;
  if (size_t hash = url.find('#'); hash != std::string_view::npos) {
    parts.fragment = url.substr(hash);
    url = url.substr(0, hash);
  }
  if (size_t q = url.find('?'); q != std::string_view::npos) {
    parts.query = url.substr(q + 1);
    parts.hasQuery = true;
    url = url.substr(0, q);
  }
  parts.head = url;
  return parts;
}

std::vector<std::string_view> queryPieces(std::string_view query) {
  std::vector<std::string_view> pieces;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) pieces.push_back(piece);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pieces;
}

std::string_view pieceName(std::string_view piece) { return piece.substr(0, piece.find('=')); }

namespace {

// The value of the first parameter `name`, as queryValue; with
// `entities`, a piece after "&amp;" counts as one after "&".
std::optional<std::string_view> parameter(std::string_view query, std::string_view name, bool entities) {
  bool first = true;
  for (std::string_view piece : queryPieces(query)) {
    if (entities && !first && piece.starts_with("amp;")) piece.remove_prefix(4);
    first = false;
    if (pieceName(piece) != name) continue;
    size_t eq = piece.find('=');
    return eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
  return parameter(query, name, false);
}

namespace {

using quillform::base::isAsciiDigit;

// One digit or more, and nothing else.
bool isNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// A query's id: 1 to 18 digits.
bool isQueryId(std::string_view text) { return text.size() <= 18 && isNumber(text); }

// The page number `digits` stand for; 0 past a million or when they are
// no number.
int pageNumberOf(std::string_view digits) {
  if (!isNumber(digits) || digits.size() > 7) return 0;
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n <= 1000000 ? n : 0;
}

// The path of `head`: after "scheme://host" when it has them.
std::string_view pathOf(std::string_view head) {
  const size_t scheme = head.find("://");
  if (scheme == std::string_view::npos) return head;
  const size_t slash = head.find('/', scheme + 3);
  return slash == std::string_view::npos ? std::string_view() : head.substr(slash);
}

// Whether a segment of the path of `head` is "archiver".
bool throughArchiver(std::string_view head) {
  std::string_view path = pathOf(head);
  while (!path.empty()) {
    const size_t slash = path.find('/');
    if (path.substr(0, slash) == "archiver") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// The archiver's forms in `text` (a query or a path segment).
std::optional<AddressForm> archiverForm(std::string_view text) {
  std::string id, page;
  AddressForm form;
  if (RE2::FullMatch(text, patterns().archiverThread, &id, &page)) {
    form.kind = AddressKind::kArchiverThread;
    form.tid = std::move(id);
  } else if (RE2::FullMatch(text, patterns().archiverBoard, &id, &page)) {
    form.kind = AddressKind::kArchiverBoard;
    form.fid = std::move(id);
  } else {
    return std::nullopt;
  }
  form.page = pageNumberOf(page);
  return form;
}

// The rewritten pages, told by the last path segment alone.
std::optional<AddressForm> pathForm(const AddressParts& parts) {
  const std::string_view last = parts.lastSegment();
  std::string id, page;
  AddressForm form;
  if (RE2::FullMatch(last, patterns().threadSegment, &id, &page)) {
    form.kind = AddressKind::kThread;
    form.tid = std::move(id);
  } else if (RE2::FullMatch(last, patterns().boardSegment, &id, &page)) {
    form.kind = AddressKind::kBoard;
    form.fid = std::move(id);
  } else if (parts.folder().ends_with("archiver/") && throughArchiver(parts.folder())) {
    return archiverForm(last);
  } else {
    return std::nullopt;
  }
  form.page = pageNumberOf(page);
  return form;
}

// The script pages, told by the script's name and its parameters.
AddressForm queryForm(const AddressParts& parts) {
  const std::string_view script = parts.lastSegment();
  auto param = [&parts](std::string_view name) { return parameter(parts.query, name, true); };
  auto is = [&param](std::string_view name, std::string_view value) { return param(name) == value; };
  auto id = [&param](std::string_view name) {
    std::optional<std::string_view> v = param(name);
    return v && isQueryId(*v) ? std::string(*v) : std::string();
  };
  const bool forum = script == "forum.php";
  AddressForm form;
  if ((forum && is("mod", "viewthread")) || script == "viewthread.php") {
    form.tid = id("tid");
    if (!form.tid.empty()) form.kind = AddressKind::kThread;
  } else if ((forum && is("mod", "forumdisplay")) || script == "forumdisplay.php") {
    form.fid = id("fid");
    if (!form.fid.empty()) form.kind = AddressKind::kBoard;
  } else if (((forum && is("mod", "redirect")) || script == "redirect.php") && is("goto", "findpost")) {
    form.pid = id("pid");
    form.tid = id("ptid");
    if (!form.pid.empty()) form.kind = AddressKind::kFindPost;
  } else if ((forum && is("mod", "attachment")) || script == "attachment.php") {
    form.aid = std::string(param("aid").value_or(""));
    if (!form.aid.empty()) form.kind = AddressKind::kAttachment;
  }
  if (form.kind == AddressKind::kOther) return {};
  if (form.kind == AddressKind::kThread || form.kind == AddressKind::kBoard)
    form.page = pageNumberOf(param("page").value_or(""));
  return form;
}

}  // namespace

AddressForm classifyAddress(std::string_view url) {
  const AddressParts parts = splitAddress(url);
  if (std::optional<AddressForm> form = pathForm(parts)) return *form;
  if (!parts.hasQuery) return {};
  if (parts.head.empty() || throughArchiver(parts.head)) {
    if (std::optional<AddressForm> form = archiverForm(parts.query)) return *form;
  }
  return queryForm(parts);
}

uint64_t fingerprintOf(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string threadIdOf(std::string_view address) {
  std::string id;
  if (RE2::FullMatch(address, patterns().threadPage, &id)) return id;
  if (RE2::FullMatch(address, patterns().tid, &id)) return id;
  return "";
}

namespace {

// The forum part of a thread key, by the URL parser: the lower-cased host,
// ":" and the port when it is not the scheme's default, and the path up to
// its last "/"; "" when the parser cannot read `url`.
std::string forumOf(const std::string& url) {
  CurlUrl address = parsed(url);
  if (!address) return "";
  std::string forum = quillform::base::asciiLower(urlPart(address.get(), CURLUPART_HOST).value_or(""));
  if (std::optional<std::string> port = urlPart(address.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT))
    forum += ":" + *port;
  const std::string path = urlPart(address.get(), CURLUPART_PATH).value_or("");
  forum.append(path, 0, path.rfind('/') + 1);
  return forum;
}

}  // namespace

std::string referenceThreadKeyOf(std::string_view address) {
  std::string id = threadIdOf(address);
  if (id.empty()) return std::string(address);
  return forumOf(std::string(address)) + "\n" + id;
}

namespace {

// The short path of threadKeyOf for the addresses of nearly every list:
// printable ASCII, http or https, a host of letters, digits, dots and
// hyphens, a path without dot segments. It gives what the patterns and the URL parser give, without
// either (a resume reads the key of every logged address, a million or
// more); anything it is not sure of is left to them.

using quillform::base::isAsciiLetter;

// Where the first byte `stop` holds for is in `text` from `from`; its size
// when there is none. (find_first_of calls memchr for every byte.)
template <class Stop>
size_t firstOf(std::string_view text, size_t from, Stop stop) {
  for (size_t at = from; at < text.size(); ++at)
    if (stop(text[at])) return at;
  return text.size();
}

// The number `digits` (at most 9 of them) stand for.
int numberOf(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// [a-zA-Z][a-zA-Z0-9+.-]*
bool isSchemeName(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return quillform::base::isAsciiAlnum(c) || c == '+' || c == '.' || c == '-'; });
}

// The <id> of a path ending in "/thread-<id>-<page>-<n>.html".
std::string_view pageIdOf(std::string_view path) {
  constexpr std::string_view kSuffix = ".html";
  if (!path.ends_with(kSuffix)) return {};
  path.remove_suffix(kSuffix.size());
  for (int number = 0; number < 2; ++number) {  // <n>, then <page>
    size_t end = path.size();
    while (end > 0 && isAsciiDigit(path[end - 1])) --end;
    if (end == path.size() || end == 0 || path[end - 1] != '-') return {};
    path = path.substr(0, end - 1);
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view last = path.substr(slash + 1);
  constexpr std::string_view kPrefix = "thread-";
  if (!last.starts_with(kPrefix)) return {};
  const std::string_view id = last.substr(kPrefix.size());
  return isNumber(id) ? id : std::string_view{};
}

// The value of the last "tid=<digits>" parameter of a query.
std::string_view queryIdOf(std::string_view query) {
  std::string_view found;
  for (size_t at = 0; at <= query.size();) {
    size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view param = query.substr(at, end - at);
    if (param.starts_with("tid=") && isNumber(param.substr(4)))
      found = param.substr(4);
    at = end + 1;
  }
  return found;
}

// An IPv4 number written the plain way: 0 to 255, no leading zero.
bool isPlainOctet(std::string_view label) {
  if (label.size() > 3 || !isNumber(label)) return false;
  return (label.size() == 1 || label[0] != '0') && numberOf(label) <= 255;
}

// Whether the URL parser gives `host` back unchanged but for case: a name
// (some label starts with a letter or a hyphen), or an IPv4 address as
// four plain numbers. Other all-numeric forms (hex, octal, fewer parts)
// are rewritten by the parser, and are left to it.
bool isPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host)
    if (!(quillform::base::isAsciiAlnum(c) || c == '.' || c == '-')) return false;
  bool name = false, quad = true;
  int labels = 0;
  for (size_t at = 0;; at = host.find('.', at) + 1) {
    const std::string_view label = host.substr(at, std::min(host.find('.', at), host.size()) - at);
    if (label.empty()) return false;
    name = name || !isAsciiDigit(label[0]);
    quad = quad && isPlainOctet(label);
    ++labels;
    if (at + label.size() == host.size()) break;
  }
  return name || (quad && labels == 4);
}

// Whether a segment of `path` is "." or "..", which the URL parser takes
// out.
bool hasDotSegment(std::string_view path) {
  for (size_t at = path.find("/."); at != std::string_view::npos; at = path.find("/.", at + 1)) {
    const std::string_view rest = path.substr(at + 2);
    if (rest.empty() || rest[0] == '/' || (rest[0] == '.' && (rest.size() == 1 || rest[1] == '/'))) return true;
  }
  return false;
}

// forumOf for a plain address (http or https, a plain host and port, a
// path without dot segments); "" else.
std::string plainForumOf(std::string_view address) {
  const bool https = address.starts_with("https://");
  const size_t start = address.starts_with("http://") ? 7 : https ? 8 : 0;
  if (start == 0) return "";
  const size_t end = firstOf(address, start, [](char c) { return c == '/' || c == '?' || c == '#'; });
  std::string_view host = address.substr(start, end - start), port;
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    if (port.size() > 5 || !isNumber(port) || port[0] == '0' || numberOf(port) > 65535) return "";
    host = host.substr(0, colon);
  }
  if (!isPlainHost(host)) return "";
  const size_t pathEnd = firstOf(address, end, [](char c) { return c == '?' || c == '#'; });
  const std::string_view path = address.substr(end, pathEnd - end);
  if (hasDotSegment(path)) return "";
  std::string forum = quillform::base::asciiLower(host);
  if (!port.empty() && port != (https ? "443" : "80")) forum.append(":").append(port);
  if (path.empty()) return forum + "/";
  forum.append(path.substr(0, path.rfind('/') + 1));
  return forum;
}

}  // namespace

std::string threadKeyOf(std::string_view address) {
  const bool printable = std::all_of(address.begin(), address.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (!printable) return referenceThreadKeyOf(address);
  // The id: the path's own ("thread-..." after a scheme), else the query's.
  const size_t pathEnd = firstOf(address, 0, [](char c) { return c == '?' || c == '#'; });
  std::string_view id;
  const size_t colon = address.find(':');
  if (colon < pathEnd && isSchemeName(address.substr(0, colon)) && address.substr(colon + 1).starts_with("//"))
    id = pageIdOf(address.substr(colon + 3, pathEnd - colon - 3));
  if (id.empty() && pathEnd < address.size() && address[pathEnd] == '?') {
    const size_t queryEnd = std::min(address.find('#', pathEnd), address.size());
    id = queryIdOf(address.substr(pathEnd + 1, queryEnd - pathEnd - 1));
  }
  if (id.empty()) return std::string(address);
  std::string key = plainForumOf(address);
  if (key.empty()) key = forumOf(std::string(address));
  key += '\n';
  key += id;
  return key;
}

std::string threadFirstPage(std::string_view url) {
  const AddressParts u = splitAddress(url);
  std::string tid;
  if (RE2::FullMatch(u.lastSegment(), patterns().threadSegment, &tid)) {
    std::string out = std::string(u.folder()) + "thread-" + tid + "-1-1.html";
    if (u.hasQuery) out += "?" + std::string(u.query);
    return out;
  }
  if (!queryValue(u.query, "tid")) return std::string(url);
  std::string query;
  for (std::string_view piece : queryPieces(u.query)) {
    const std::string_view name = pieceName(piece);
    if (name == "page" || name == "extra") continue;
    if (!query.empty()) query += '&';
    query += piece;
  }
  return std::string(u.head) + "?" + query;
}

}  // namespace forum2md
