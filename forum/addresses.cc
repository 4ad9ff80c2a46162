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

std::string threadKeyOf(std::string_view address) {
  std::string id = threadIdOf(address);
  if (id.empty()) return std::string(address);
  return hostOf(std::string(address)) + "\n" + id;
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
