// The address list of a batch run and what is derived from one address:
// its thread id, the key under which two addresses are the same thread
// (repeats, resume and shards all go by it) and its SHA-256. The list is kept in one block of text, so a
// million addresses cost little more than their bytes.
#ifndef FORUM2MD_FORUM_ADDRESSES_H_
#define FORUM2MD_FORUM_ADDRESSES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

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

// The thread id of an address: the <id> of a last path segment
// "thread-<id>-<page>-<n>.html" or of a query parameter "tid=<id>"; "" when
// it has neither.
std::string threadIdOf(std::string_view address);

// The key under which two addresses are one thread: the lower-cased host
// and the thread id when the address has one, else the address itself.
std::string threadKeyOf(std::string_view address);

// The same key, always found by threadIdOf and the URL parser: the
// definition threadKeyOf's short path is checked against.
std::string referenceThreadKeyOf(std::string_view address);

// FNV-1a of `text`: a short stand-in for a thread key or a name, where a
// rare collision costs nothing worse than a repeat kept or a name passed
// over.
uint64_t fingerprintOf(std::string_view text);

// SHA-256 of `text`'s bytes (an address, a picture).
std::array<unsigned char, 32> sha256Of(std::string_view text);

// The first `digits` lower-case hex digits (64 at most) of `text`'s SHA-256.
std::string hexDigestOf(std::string_view text, size_t digits);

// The shard (0 to count-1) of a thread key (threadKeyOf): the first 8
// bytes of its SHA-256 as a big-endian number, modulo `count`.
uint64_t shardOf(std::string_view key, uint64_t count);

// Keeps the first address of each thread (by threadKeyOf) and, when `count`
// is not 0, of those only the ones whose thread key is in shard `index`, so
// that every process of a sharded run, reading the same list, takes each
// thread once, whichever of its addresses the list holds. The result lists
// the kept positions in list order.
std::vector<uint32_t> selectAddresses(const AddressList& list, uint64_t index, uint64_t count);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_ADDRESSES_H_
