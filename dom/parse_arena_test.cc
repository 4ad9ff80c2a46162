#include "dom/parse_arena.h"
#include "dom/parse_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include <quillform/dom.h>

namespace quillform::dom {
namespace {

TEST(ParseArenaTest, ResetKeepsChunksAndReturnsLargeBlocks) {
  ParseArena arena;
  for (int i = 0; i < 3000; ++i) std::memset(arena.allocate(1000), 'x', 1000);
  const size_t chunks = arena.mappedBytes();
  EXPECT_GE(chunks, size_t{3} << 20);
  std::memset(arena.allocate(size_t{1} << 20), 'y', size_t{1} << 20);
  EXPECT_EQ(arena.mappedBytes(), chunks + (size_t{1} << 20));

  arena.reset(chunks);
  EXPECT_EQ(arena.mappedBytes(), chunks);  // the large block went back
  // The same allocations again fit in the chunks kept.
  for (int i = 0; i < 3000; ++i) std::memset(arena.allocate(1000), 'z', 1000);
  EXPECT_EQ(arena.mappedBytes(), chunks);

  arena.reset(size_t{1} << 20);
  EXPECT_EQ(arena.mappedBytes(), size_t{1} << 20);
  arena.reset(0);
  EXPECT_EQ(arena.mappedBytes(), 0u);
}

// Only the latest block is given back; an earlier one, a block given back
// twice and null leave the arena as it was.
TEST(ParseArenaTest, ReleaseGivesBackTheLatestBlockOnly) {
  ParseArena arena;
  void* first = arena.allocate(100);
  void* second = arena.allocate(100);
  arena.release(first);
  arena.release(nullptr);
  void* third = arena.allocate(100);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  arena.release(third);
  arena.release(third);
  void* fourth = arena.allocate(40);
  EXPECT_EQ(fourth, third);
  EXPECT_NE(arena.allocate(40), third);  // the block given back is taken again
}

std::string rendered(const std::string& html) {
  Result<NodeSet> doc = parseHtml(html);
  if (!doc.ok()) return "error: " + doc.error;
  Result<std::string> out = doc.value.renderHtml();
  return out.ok() ? out.value : "error: " + out.error;
}

// Pages parsed one after another on one thread, on memory the earlier
// parses used, come out as each does on a thread of its own.
TEST(ParseArenaTest, ParsesOnOneThreadMatchFreshThreads) {
  const KeepParseMemory keep;
  std::string big = "<!DOCTYPE html><title>t</title><table>";
  for (int i = 0; i < 20000; ++i) big += "<tr><td class=c" + std::to_string(i) + ">cell &amp; <b>" + std::to_string(i);
  const std::string pages[] = {
      big,
      "<p>small <i>page</i><!--c-->",
      "<ul><li>a<li>b</ul><noscript><p>n</p></noscript>",
      big,
  };
  for (const std::string& page : pages) {
    std::string fresh;
    std::thread([&] { fresh = rendered(page); }).join();
    EXPECT_EQ(rendered(page), fresh) << page.substr(0, 60);
  }
}

// A keeper made before the thread's first parse ends after the thread's
// arena (objects of a thread go in the reverse order of their making): it
// must not touch the arena then, and parsing still works meanwhile.
TEST(ParseArenaTest, KeeperOutlivingTheThreadsArena) {
  struct ParseAtEnd {
    ~ParseAtEnd() { EXPECT_TRUE(parseHtml("<p>late").ok()); }
  };
  std::thread([] {
    thread_local ParseAtEnd late;
    thread_local KeepParseMemory keep;
    (void)&late;
    (void)&keep;
    EXPECT_TRUE(parseHtml("<p>x").ok());
  }).join();
}

}  // namespace
}  // namespace quillform::dom
