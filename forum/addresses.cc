#include "forum/addresses.h"

#include <openssl/evp.h>
#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/io.h"
#include "base/pattern.h"
#include "forum/client.h"

namespace forum2md {
namespace {

struct AddressPatterns {
  quillform::base::Pattern threadPage{
      R"(^[a-zA-Z][a-zA-Z0-9+.-]*://[^/?#]*(?:/[^?#]*)?/thread-(\d+)-\d+-\d+\.html(?:[?#].*)?$)"};
  quillform::base::Pattern tid{R"(^[^?#]*\?(?:[^#]*&)?tid=(\d+)(?:[&#].*)?$)"};
};

const AddressPatterns& patterns() { return quillform::base::patterns<AddressPatterns>(); }

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

uint64_t fingerprintOf(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void AddressList::add(std::string_view address) {
  text_.append(address);
  ends_.push_back(text_.size());
}

std::string_view AddressList::at(size_t i) const {
  uint64_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

dom::Result<AddressList> readAddressList(const std::string& path) {
  using R = dom::Result<AddressList>;
  std::unique_ptr<FILE, FileClose> owned;
  FILE* in = stdin;
  if (path != "-") {
    owned.reset(std::fopen(path.c_str(), "rb"));
    if (!owned) return R::failure("cannot read the address list " + path + ": " + std::strerror(errno));
    in = owned.get();
  }
  AddressList list;
  const bool read = quillform::base::forEachLine(in, [&list](std::string_view line) {
    line = quillform::base::trimAscii(line);
    if (!line.empty() && line.front() != '#') list.add(line);
  });
  if (!read) return R::failure("cannot read the address list " + path + ": " + std::strerror(errno));
  return R::success(std::move(list));
}

std::string threadIdOf(std::string_view address) {
  std::string id;
  if (RE2::FullMatch(address, patterns().threadPage, &id)) return id;
  if (RE2::FullMatch(address, patterns().tid, &id)) return id;
  return "";
}

std::string referenceThreadKeyOf(std::string_view address) {
  std::string id = threadIdOf(address);
  if (id.empty()) return std::string(address);
  return hostOf(std::string(address)) + "\n" + id;
}

namespace {

// The short path of threadKeyOf for the addresses of nearly every list:
// printable ASCII, http or https, a host of letters, digits, dots and
// hyphens. It gives what the patterns and the URL parser give, without
// either (a resume reads the key of every logged address, a million or
// more); anything it is not sure of is left to them.

using quillform::base::isAsciiDigit;
using quillform::base::isAsciiLetter;

// One digit or more, and nothing else.
bool isNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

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

// The lower-cased host of `address` when it is a plain one; "" else.
std::string plainHostOf(std::string_view address) {
  size_t start = address.starts_with("http://") ? 7 : address.starts_with("https://") ? 8 : 0;
  if (start == 0) return "";
  const size_t end = firstOf(address, start, [](char c) { return c == '/' || c == '?' || c == '#'; });
  std::string_view host = address.substr(start, end - start);
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.size() > 5 || !isNumber(port) || port[0] == '0' || numberOf(port) > 65535) return "";
    host = host.substr(0, colon);
  }
  return isPlainHost(host) ? quillform::base::asciiLower(host) : "";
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
  std::string host = plainHostOf(address);
  if (host.empty()) host = hostOf(std::string(address));
  host += '\n';
  host += id;
  return host;
}

std::array<unsigned char, 32> sha256Of(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

std::string hexDigestOf(std::string_view text, size_t digits) {
  static const char kHex[] = "0123456789abcdef";
  std::array<unsigned char, 32> d = sha256Of(text);
  std::string out;
  for (unsigned char b : d) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  out.resize(std::min(digits, out.size()));
  return out;
}

uint64_t shardOf(std::string_view address, uint64_t count) {
  std::array<unsigned char, 32> d = sha256Of(address);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | d[i];
  return v % count;
}

std::vector<uint32_t> selectAddresses(const AddressList& list, uint64_t index, uint64_t count) {
  // Sorting (fingerprint, position) finds each thread's first address
  // without keeping the keys themselves.
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  keys.reserve(list.size());
  for (uint32_t i = 0; i < list.size(); ++i) keys.emplace_back(fingerprintOf(threadKeyOf(list.at(i))), i);
  std::sort(keys.begin(), keys.end());
  std::vector<uint32_t> kept;
  kept.reserve(keys.size());
  // Repeats go before the shards are cut, so that two addresses of one
  // thread never land in two shards.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0 && keys[i].first == keys[i - 1].first) continue;
    if (count != 0 && shardOf(threadKeyOf(list.at(keys[i].second)), count) != index) continue;
    kept.push_back(keys[i].second);
  }
  std::vector<std::pair<uint64_t, uint32_t>>().swap(keys);
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace forum2md
