/*
 * Reads a list of thread addresses and picks the threads one process is to handle. The addresses
 * lie end to end in one string, and selectThreads reads them back by position, keys each one,
 * drops repeats by sorting fingerprints and returns the rest in list order. Shards depend on the
 * key alone, so processes reading the same list agree on them without exchanging anything.
 */
#include "forum/state/addresses.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/io.h"
#include "forum/output/digest.h"

namespace forum2md {
namespace {

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

void AddressList::add(std::string_view address) {
  text_.append(address);
  ends_.push_back(text_.size());
}

// An address begins where the one before it ends: after adding "ab" and "cde", ends_ is {2, 5} and
// at(1) is the 3 bytes from offset 2. The view points into text_, so a later add() may invalidate
// it.
std::string_view AddressList::at(size_t i) const {
  uint64_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

dom::Result<AddressList> readAddressList(const std::string& path) {
  using R = dom::Result<AddressList>;
  // Holds only a file opened here; for "-" it stays empty, so standard input is not closed.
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

// `count` must not be 0, as it is the divisor; selectThreads tests for 0 before calling.
uint64_t shardOf(std::string_view address, uint64_t count) {
  std::array<unsigned char, 32> d = sha256Of(address);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | d[i];
  return v % count;
}

std::vector<ListedThread> selectThreads(const AddressList& list, uint64_t index, uint64_t count) {
  // Sorting (fingerprint, position) finds each thread's first address
  // without keeping the keys themselves; the shard is taken from the key
  // while it is at hand.
  struct Keyed {
    uint64_t fingerprint;
    uint32_t position;
    bool inShard;
    // Ties go by position, so the first entry of each run of equal fingerprints is the thread's
    // earliest address.
    bool operator<(const Keyed& o) const {
      return fingerprint != o.fingerprint ? fingerprint < o.fingerprint : position < o.position;
    }
  };
  std::vector<Keyed> keys;
  keys.reserve(list.size());
  for (uint32_t i = 0; i < list.size(); ++i) {
    const std::string key = threadKeyOf(list.at(i));
    keys.push_back({fingerprintOf(key), i, count == 0 || shardOf(key, count) == index});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<ListedThread> kept;
  kept.reserve(keys.size());
  // Repeats go before the shards are cut, so that two addresses of one
  // thread never land in two shards.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0 && keys[i].fingerprint == keys[i - 1].fingerprint) continue;
    if (keys[i].inShard) kept.push_back({keys[i].position, ThreadKey{keys[i].fingerprint}});
  }
  // Swapping with an empty vector releases the memory before the second sort; clear() would keep
  // the capacity.
  std::vector<Keyed>().swap(keys);
  std::sort(kept.begin(), kept.end(),
            [](const ListedThread& a, const ListedThread& b) { return a.position < b.position; });
  return kept;
}

}  // namespace forum2md
