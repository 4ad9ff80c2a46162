// ParseArena: the memory of the HTML5 parser. parseHtml gives it to the
// parser through the parser's allocator hooks, one arena per thread reused
// from parse to parse; the benchmarks time the parser alone with it.
#ifndef QUILLFORM_DOM_PARSE_ARENA_H_
#define QUILLFORM_DOM_PARSE_ARENA_H_

#include <gumbo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUILLFORM_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUILLFORM_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QUILLFORM_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define QUILLFORM_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quillform::dom {

// Every allocation of a parse comes from large chunks of memory taken from
// the system; the parser's own frees do nothing but give back the latest
// block (release). The parser's tree is read
// once, copied into a Document and then dropped whole with reset(), so its
// many small blocks need neither a general-purpose allocator nor a walk over
// the tree to release them (a walk that would recurse once per level of
// nesting). reset() can keep chunks already mapped for the next parse,
// whose memory then needs no fresh pages from the kernel; the destructor
// gives everything back.
class ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  ~ParseArena() {
    for (const Chunk& c : chunks_) unmap(c);
    for (const Chunk& c : large_) unmap(c);
  }

  // Options for the parser that allocate from this arena.
  GumboOptions options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::allocateHook;
    options.deallocator = &ParseArena::releaseHook;
    options.userdata = this;
    return options;
  }

  // `size` bytes aligned for any type, not zeroed. Throws std::bad_alloc
  // when the system has no memory left.
  void* allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > static_cast<size_t>(end_ - next_)) {
      if (size > kChunkSize / 4) return newLarge(size);  // large blocks get their own
      next_ = nextChunk();
      end_ = next_ + kChunkSize;
    }
    char* out = next_;
    next_ += size;
    last_ = out;
    QUILLFORM_ARENA_UNPOISON(out, size);
    return out;
  }

  // Gives back `p` when it is the block allocate() handed out last (a
  // buffer the parser outgrew at once, a token it dropped): the next
  // allocation reuses its memory. Any other block stays taken until reset().
  void release(void* p) {
    if (p == nullptr || p != last_) return;
    QUILLFORM_ARENA_POISON(last_, static_cast<size_t>(next_ - last_));
    next_ = last_;
    last_ = nullptr;
  }

  // Ends the current parse: every block handed out so far is free again.
  // Up to `keepBytes` of the standard chunks stay mapped for the next
  // parse; blocks with a chunk of their own and the other chunks go back to
  // the system.
  void reset(size_t keepBytes) {
    for (const Chunk& c : large_) unmap(c);
    large_.clear();
    while (chunks_.size() > keepBytes / kChunkSize) {
      unmap(chunks_.back());
      chunks_.pop_back();
    }
    for (size_t i = 0; i < std::min(used_, chunks_.size()); ++i)
      QUILLFORM_ARENA_POISON(chunks_[i].base, chunks_[i].size);
    used_ = 0;
    next_ = end_ = last_ = nullptr;
  }

  // Bytes mapped from the system and held now.
  size_t mappedBytes() const {
    size_t total = chunks_.size() * kChunkSize;
    for (const Chunk& c : large_) total += c.size;
    return total;
  }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kChunkSize = size_t{1} << 20;

  struct Chunk {
    char* base;
    size_t size;
  };

  static void* allocateHook(void* self, size_t size) {
    return static_cast<ParseArena*>(self)->allocate(size);
  }
  static void releaseHook(void* self, void* p) { static_cast<ParseArena*>(self)->release(p); }

  // The next standard chunk of this parse: one kept from an earlier parse,
  // else a fresh one.
  char* nextChunk() {
    if (used_ < chunks_.size()) return chunks_[used_++].base;
    chunks_.push_back({map(kChunkSize), kChunkSize});
    ++used_;
    return chunks_.back().base;
  }

  char* newLarge(size_t size) {
    large_.push_back({map(size), size});
    return large_.back().base;
  }

  // Fresh memory with its pages already present: one call into the kernel
  // instead of a page fault per page.
  static char* map(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
  }

  static void unmap(const Chunk& c) {
    QUILLFORM_ARENA_UNPOISON(c.base, c.size);
    munmap(c.base, c.size);
  }

  std::vector<Chunk> chunks_;  // standard chunks, in the order they are used
  std::vector<Chunk> large_;   // blocks of this parse with a chunk of their own
  size_t used_ = 0;            // chunks_ handed out in this parse
  char* next_ = nullptr;
  char* end_ = nullptr;
  char* last_ = nullptr;  // the latest block of the current chunk, while it is taken
};

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_PARSE_ARENA_H_
