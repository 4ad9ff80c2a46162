// The address list of a batch run: the addresses in one block of text, so
// that a million of them cost little more than their bytes, and the
// selection that hands out each thread of the list once, with its key
// (forum/net/address.h), for the batch, the resume state and the names to go
// by. Also the digests a run names things by (SHA-256, shards).
#ifndef FORUM2MD_FORUM_STATE_ADDRESSES_H_
#define FORUM2MD_FORUM_STATE_ADDRESSES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

#include "forum/net/address.h"

namespace forum2md {

namespace dom = quillform::dom;

// Addresses in the order they were read.
class AddressList {
 public:
  void add(std::string_view address);
  size_t size() const { return ends_.size(); }
  std::string_view at(size_t i) const;

 private:
  std::string text_;
  std::vector<uint64_t> ends_;
};

// Reads `path` ("-" for standard input): one address a line, white space
// around it dropped, blank lines and lines starting with "#" skipped. Fails
// naming the file when it cannot be read.
[[nodiscard]] dom::Result<AddressList> readAddressList(const std::string& path);

// The shard (0 to count-1) of a thread key (threadKeyOf): the first 8
// bytes of its SHA-256 as a big-endian number, modulo `count`.
uint64_t shardOf(std::string_view key, uint64_t count);

// A thread of the list as the selection hands it out: where its address is
// in the list (AddressList::at) and its key.
struct ListedThread {
  uint32_t position = 0;
  ThreadKey key;
};

// Keeps the first address of each thread (by threadKeyOf) and, when `count`
// is not 0, of those only the ones whose thread key is in shard `index`, so
// that every process of a sharded run, reading the same list, takes each
// thread once, whichever of its addresses the list holds. The result lists
// the kept threads in list order. Each address's key is made here, once.
std::vector<ListedThread> selectThreads(const AddressList& list, uint64_t index, uint64_t count);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_ADDRESSES_H_
