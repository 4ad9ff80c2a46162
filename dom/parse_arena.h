// ParseArena: the memory of one run of the HTML5 parser. parseHtml gives it
// to the parser through the parser's allocator hooks; the benchmarks time the
// parser alone with it.
#ifndef QUILLFORM_DOM_PARSE_ARENA_H_
#define QUILLFORM_DOM_PARSE_ARENA_H_

#include <gumbo.h>
#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <vector>

namespace quillform::dom {

// Every allocation of one parse comes from large chunks of memory taken from
// the system and given back together when the parse is over; the parser's
// own frees do nothing. The parser's tree is read once, copied into a
// Document and then dropped whole, so its many small blocks need neither a
// general-purpose allocator nor a walk over the tree to release them (a
// walk that would recurse once per level of nesting).
class ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  ~ParseArena() {
    for (const Chunk& c : chunks_) munmap(c.base, c.size);
  }

  // Options for the parser that allocate from this arena.
  GumboOptions options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::allocateHook;
    options.deallocator = &ParseArena::releaseHook;
    options.userdata = this;
    return options;
  }

  // `size` bytes aligned for any type. Throws std::bad_alloc when the system
  // has no memory left.
  void* allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > static_cast<size_t>(end_ - next_)) {
      if (size > kChunkSize / 4) return newChunk(size);  // large blocks get their own
      next_ = newChunk(kChunkSize);
      end_ = next_ + kChunkSize;
    }
    char* out = next_;
    next_ += size;
    return out;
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
  static void releaseHook(void*, void*) {}

  // A fresh chunk of at least `size` bytes, mapped with its pages already
  // present: one call into the kernel instead of a page fault per page.
  char* newChunk(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    chunks_.push_back({static_cast<char*>(p), size});
    return static_cast<char*>(p);
  }

  std::vector<Chunk> chunks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_PARSE_ARENA_H_
