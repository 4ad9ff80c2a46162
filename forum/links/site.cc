/*
 * Maps threads, boards and replies of a forum to their addresses on the new site. SiteIndex::load
 * condenses the run logs to one record per thread and hands those whose post exists to addThread
 * and addBoard. Both reduce the address to its forum with forumOf and key the entry by a
 * fingerprint of forum and id, which thread and board build again to look it up. The maps hold
 * positions in the vectors, so growing a vector does not break them. Threads go in before
 * addAnchors, which finds them by file name.
 */
#include "forum/links/site.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <optional>

#include "forum/net/address.h"
#include "forum/output/files.h"
#include "forum/state/runlog.h"

namespace forum2md {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Combining marks count as kept so that an accent or vowel sign stored as its own code point stays
// with its letter. "%" is not decided here, because that depends on the two characters after it;
// hugoUrlize looks at those.
bool keptInTerm(UChar32 c) {
  switch (c) {
    case '.': case '/': case '\\': case '_': case '-': case '#': case '+': case '~': case '@':
      return true;
    default:
      return u_isalpha(c) || u_isdigit(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
  }
}

// U8_APPEND writes one to four bytes, or sets the error flag for a value that has no UTF-8 form,
// and then nothing is appended.
void appendUtf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, c, error);
  if (!error) out.append(buf, n);
}

}  // namespace

// White space is not written when met but only noted in hyphenDue, and the hyphen is put before
// the next kept character. So a run of spaces gives one hyphen and trailing space none. In "C++ &
// Go" both spaces set the flag, "&" is dropped, and "G" writes "-g": "c++-go".
std::string hugoUrlize(std::string_view term) {
  std::string out;
  bool hyphenDue = false, lastWasHyphen = false;
  int32_t i = 0;
  const int32_t size = static_cast<int32_t>(term.size());
  while (i < size) {
    // U8_NEXT moves i past the character, while the test for an escape needs the offset of the "%"
    // itself.
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(term.data(), i, size, c);
    if (c < 0) continue;  // not UTF-8: left out
    // A "%" stays only at the head of a hex escape: "x%20y" is unchanged, "50% off" becomes
    // "50-off".
    bool kept = keptInTerm(c) ||
                (c == '%' && start + 2 < size && isHex(term[start + 1]) && isHex(term[start + 2]));
    if (kept) {
      lastWasHyphen = c == '-';
      // A hyphen in the term itself settles the one that is due, so "a -b" gives "a-b".
      if (hyphenDue && !lastWasHyphen) out += '-';
      hyphenDue = false;
      appendUtf8(out, u_tolower(c));
    } else if (!out.empty() && !lastWasHyphen && u_isUWhiteSpace(c)) {
      hyphenDue = true;
    }
  }
  return out;
}

// Works byte by byte, so "教" becomes "%E6%95%99". "%" is not among the encoded characters: an
// escape already in the path passes through and is not encoded twice. "/" stays too, which lets
// callers pass a whole path.
std::string encodedPath(std::string_view path) {
  static constexpr std::string_view kEncoded = " \"#$'<>?\\^`{|}";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    // Where char is signed, a byte from 0x80 up would be negative and print as eight hex digits
    // instead of two.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c >= 0x7f || kEncoded.find(ch) != std::string_view::npos) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

dom::Result<std::string> defaultSitePath(std::string_view dir) {
  using R = dom::Result<std::string>;
  // The added slashes let "content" match as the first or last folder too.
  std::string path = "/" + std::string(dir) + "/";
  // The last "content" folder counts: "content/old/content/posts" gives "/posts/".
  size_t at = path.rfind("/content/");
  if (at == std::string::npos)
    return R::failure(std::string(dir) + " has no folder \"content\" to take the site path from (give -site-path)");
  // Skipping 8 of the 9 characters keeps the closing "/" as the start of the site path.
  return R::success(normalSitePath(path.substr(at + 8)));
}

// The result starts and ends with "/", and an empty path gives "/", so a file name can be joined
// straight on. A ".." segment is kept as it is.
std::string normalSitePath(std::string_view path) {
  std::string out;
  // Runs of "/" and "./" segments are one "/".
  for (size_t i = 0; i < path.size();) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(i, end - i);
    if (!segment.empty() && segment != ".") out += "/" + std::string(segment);
    i = end + 1;
  }
  return out + "/";
}

std::string postAddress(std::string_view sitePath, std::string_view file) {
  std::string_view name = file;
  // Tested before ".md", which would match as well and leave "a/index" instead of "a".
  if (name.ends_with("/index.md")) {
    name.remove_suffix(9);
  } else if (name.ends_with(".md")) {
    name.remove_suffix(3);
  }
  return encodedPath(std::string(sitePath) + std::string(name) + "/");
}

std::string categoryAddress(std::string_view board) {
  const std::string term = hugoUrlize(board);
  // A name with no kept character, such as "!!!", has no category page; addBoard then leaves the
  // board out.
  if (term.empty()) return "";
  return encodedPath("/categories/" + term + "/");
}

namespace {

// forumOf for the usual address, "http[s]://host[:port]/path" with a host
// of lower-case letters, digits, dots and hyphens and a path of printable
// ASCII without "%" or "\\" (what the URL parser would leave as it is);
// nullopt for any other, which the parser reads.
std::optional<std::string> plainForumOf(std::string_view url) {
  const bool https = url.starts_with("https://");
  if (!https && !url.starts_with("http://")) return std::nullopt;
  url.remove_prefix(https ? 8 : 7);
  size_t hostEnd = url.find_first_of("/?#");
  std::string_view host = url.substr(0, hostEnd);
  std::string_view port;
  if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
  }
  if (host.empty() || host.front() == '.' || host.front() == '-') return std::nullopt;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
  // Only the default of the address's own scheme goes: ":80" on an https address is a different
  // server and stays.
  if (port == (https ? "443" : "80")) port = {};
  std::string_view path = hostEnd == std::string_view::npos ? std::string_view() : url.substr(hostEnd);
  path = path.substr(0, path.find_first_of("?#"));
  for (char c : path)
    if (c <= ' ' || c >= 0x7f || c == '%' || c == '\\') return std::nullopt;
  if (path.find("/.") != std::string_view::npos) return std::nullopt;  // dot segments: the parser's
  // Without any "/" rfind gives npos, and npos + 1 wraps to 0, so the path becomes empty and "/"
  // is added below.
  path = path.substr(0, path.rfind('/') + 1);
  std::string forum(host);
  if (!port.empty()) forum += ":" + std::string(port);
  forum += path.empty() ? "/" : std::string(path);
  // Drops the 9 characters of "archiver/" and keeps the slash before it, so archive pages share
  // the forum of the normal ones.
  if (forum.ends_with("/archiver/")) forum.resize(forum.size() - 9);
  return forum;
}

}  // namespace

// The result is part of the index keys, so the quick reading and the parser's must spell a forum
// alike, or lookups would miss.
std::string forumOf(std::string_view url) {
  if (!isHttpAddress(url)) return "";
  if (std::optional<std::string> plain = plainForumOf(url)) return *plain;
  const std::string address(withoutFragment(url));
  std::string origin = originOf(address);
  size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return "";
  const bool https = origin.starts_with("https");
  origin.erase(0, scheme + 3);
  for (std::string_view port : {https ? ":443" : ":80"})
    if (origin.ends_with(port)) origin.resize(origin.size() - port.size());
  std::string path = addressPath(address);
  // The query is cut off before the last "/" is sought, since it may hold slashes of its own.
  path = path.substr(0, path.find('?'));
  path = path.substr(0, path.rfind('/') + 1);
  if (path.ends_with("/archiver/")) path.resize(path.size() - 9);
  return origin + (path.empty() ? "/" : path);
}

dom::Result<SiteIndex> SiteIndex::load(const std::string& dir, const std::string& sitePath,
                                       const std::string& ownLog) {
  using R = dom::Result<SiteIndex>;
  struct Written {
    std::string url, file, fid, board;
  };
  std::vector<Written> records;
  std::unordered_map<uint64_t, size_t> last;  // thread key -> its record
  std::string error = forEachLogRecord(dir, ownLog, [&](const LogRecord& record) {
    if (record.file.empty() || (record.status != "written" && record.status != "skipped" &&
                                record.status != "failed"))
      return;
    const uint64_t key = ThreadKey::of(record.url).fingerprint;
    auto [board, name] = loggedBoard(record);
    // A new thread's position is the current size, which the push_back below makes true.
    auto [it, added] = last.try_emplace(key, records.size());
    if (added) records.push_back({});
    Written& w = records[it->second];
    // A failed record keeps the name of a post written before; it writes
    // none itself.
    if (record.status == "failed" && w.file != record.file) return;
    // A later record replaces the address and file, but the board only when it names one, so a
    // board learned earlier is not lost.
    w.url = record.url;
    w.file = record.file;
    if (!board.empty()) w.fid = board, w.board = name;
  });
  if (!error.empty()) return R::failure(error);
  SiteIndex index;
  for (const Written& w : records) {
    // The file is empty when a thread has only failed records. Names containing ".." are refused,
    // as they could lead out of dir, and posts deleted since the run are passed over.
    if (w.file.empty() || w.file.find("..") != std::string::npos || !fileExists(dir + "/" + w.file)) continue;
    index.addThread(w.url, w.file, sitePath);
    if (!w.fid.empty()) index.addBoard(w.url, w.fid, w.board);
  }
  return R::success(std::move(index));
}

void SiteIndex::addThread(std::string_view url, std::string_view file, std::string_view sitePath) {
  AddressForm form = classifyAddress(url);
  std::string tid = form.tid.empty() ? threadIdOf(url) : form.tid;
  std::string forum = forumOf(url);
  if (tid.empty() || forum.empty()) return;
  // Taken before forum and tid are moved from below. thread has to join the same two parts with
  // the same space, or it finds nothing.
  const uint64_t key = fingerprintOf(forum + " " + tid);
  Thread thread{std::move(forum), std::move(tid), std::string(file), postAddress(sitePath, file), std::string(url)};
  auto [it, added] = threadAt_.try_emplace(key, threads_.size());
  if (!added) {
    // Replaced in place, so positions held in the maps stay right. The file map is emptied because
    // the file name may have changed; addAnchors fills it again.
    threads_[it->second] = std::move(thread);
    fileAt_.clear();
    return;
  }
  threads_.push_back(std::move(thread));
}

void SiteIndex::addBoard(std::string_view url, std::string_view fid, std::string_view name) {
  std::string forum = forumOf(url);
  if (forum.empty() || fid.empty()) return;
  const uint64_t key = fingerprintOf(forum + " " + std::string(fid));
  // The first usable name of a board wins, unlike addThread, where the last call does.
  if (boardAt_.count(key) > 0) return;
  std::string address = categoryAddress(name);
  if (address.empty()) return;
  boardAt_.emplace(key, boards_.size());
  boards_.push_back({std::move(forum), std::string(fid), std::string(name), std::move(address)});
}

// `forum` has to be spelled as forumOf gives it. The pointer leads into the vector, so it holds
// only until the next addThread.
const SiteIndex::Thread* SiteIndex::thread(std::string_view forum, std::string_view tid) const {
  auto it = threadAt_.find(fingerprintOf(std::string(forum) + " " + std::string(tid)));
  return it == threadAt_.end() ? nullptr : &threads_[it->second];
}

const SiteIndex::Board* SiteIndex::board(std::string_view forum, std::string_view fid) const {
  auto it = boardAt_.find(fingerprintOf(std::string(forum) + " " + std::string(fid)));
  return it == boardAt_.end() ? nullptr : &boards_[it->second];
}

// Replies are keyed by pid alone, without the forum.
const SiteIndex::Thread* SiteIndex::threadOfReply(std::string_view pid) const {
  auto it = replyAt_.find(fingerprintOf(pid));
  return it == replyAt_.end() ? nullptr : &threads_[it->second];
}

void SiteIndex::addAnchors(std::string_view file, std::string_view markdown) {
  if (fileAt_.empty())
    for (size_t i = 0; i < threads_.size(); ++i) fileAt_[threads_[i].file] = i;
  auto at = fileAt_.find(std::string(file));
  if (at == fileAt_.end()) return;
  static constexpr std::string_view kMark = "{#pid";
  for (size_t i = markdown.find(kMark); i != std::string_view::npos; i = markdown.find(kMark, i + 1)) {
    size_t start = i + kMark.size(), end = start;
    while (end < markdown.size() && markdown[end] >= '0' && markdown[end] <= '9') ++end;
    // Only a heading's last word: "{#pid<digits>}" ending its line.
    if (end == start || end >= markdown.size() || markdown[end] != '}') continue;
    // The end of the text counts as the end of a line.
    if (end + 1 < markdown.size() && markdown[end + 1] != '\n') continue;
    // emplace keeps the first entry, so a pid seen again stays with the thread it was first found
    // in.
    replyAt_.emplace(fingerprintOf(markdown.substr(start, end - start)), at->second);
  }
}

}  // namespace forum2md
