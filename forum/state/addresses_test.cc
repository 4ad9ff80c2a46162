/*
 * Checks which addresses count as one thread, how a list file is read, and how a list is cut into
 * shards. Most tests build an AddressList in memory, run selectThreads on it and compare the
 * positions or thread ids that come back. The file test goes through a temporary file instead, and
 * the last test pins shardOf to a known digest.
 */
#include "forum/state/addresses.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace forum2md {
namespace {

// The folder and a port other than the default tell threads apart. The scheme, the default port,
// the case of the host, the page number, the fragment and the style of the address do not.
TEST(AddressesTest, ThreadKeyIsTheForumAndTheId) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://f.example/bbs/thread-1-1-1.html", "http://f.example/old/thread-1-1-1.html", false},
      {"http://f.example/thread-1-1-1.html", "http://f.example/bbs/thread-1-1-1.html", false},
      {"http://f.example/bbs/forum.php?mod=viewthread&tid=1", "http://f.example/forum.php?mod=viewthread&tid=1",
       false},
      {"http://f.example:8080/thread-1-1-1.html", "http://f.example/thread-1-1-1.html", false},
      {"http://f.example:8080/thread-1-1-1.html", "http://f.example:8081/thread-1-1-1.html", false},
      {"http://f.example/bbs/thread-1-1-1.html", "https://F.example/bbs/forum.php?mod=viewthread&tid=1", true},
      {"http://f.example/bbs/thread-1-3-2.html#pid4", "http://f.example/bbs/viewthread.php?tid=1&page=2", true},
      {"http://f.example:80/thread-1-1-1.html", "https://f.example:443/forum.php?tid=1", true},
      {"http://f.example/forum.php?tid=1", "http://f.example?tid=1", true},
      {"http://f.example/bbs/x/../thread-1-1-1.html", "http://f.example/bbs/thread-1-1-1.html", true},
  };
  for (const auto& c : cases) EXPECT_EQ(threadKeyOf(c.a) == threadKeyOf(c.b), c.same) << c.a << " " << c.b;

  // A list of both forums keeps thread 1 of each.
  AddressList list;
  for (const auto& c : cases) {
    list.add(c.a);
    list.add(c.b);
  }
  // A count of 0 turns sharding off, so only repeats are dropped.
  std::vector<ListedThread> kept = selectThreads(list, 0, 0);
  // An ASSERT, since the lines below index the first two elements.
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept[0].position, 0u);
  EXPECT_EQ(kept[1].position, 1u);  // /old/ after /bbs/
}

TEST(AddressesTest, ListFileSkipsCommentsBlanksAndSpace) {
  char path[] = "/tmp/forum2md-list-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // Five lines that give two addresses: one with spaces and a carriage return around it, an empty
  // line, a comment, a comment behind a tab, and a last address without a newline. The tab line is
  // skipped because trimming comes before the test for "#".
  const std::string text = "  http://a/1  \r\n\n# comment\n\t#not a comment after space is still one\nhttp://a/2";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  dom::Result<AddressList> list = readAddressList(path);
  ::unlink(path);
  ASSERT_TRUE(list.ok()) << list.error;
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value.at(0), "http://a/1");
  EXPECT_EQ(list.value.at(1), "http://a/2");

  dom::Result<AddressList> missing = readAddressList("/nonexistent/list.txt");
  EXPECT_NE(missing.error.find("/nonexistent/list.txt"), std::string::npos) << missing.error;
}

TEST(AddressesTest, SelectionDropsRepeatsAndSplitsIntoShards) {
  AddressList list;
  // Four addresses of two threads: positions 0 and 1 are thread 1 in two styles, 2 and 3 are
  // thread 2 repeated word for word.
  const std::vector<std::string> urls = {
      "https://f.example/thread-1-1-1.html", "https://f.example/forum.php?mod=viewthread&tid=1",
      "https://f.example/thread-2-1-1.html", "https://f.example/thread-2-1-1.html",
  };
  for (const auto& u : urls) list.add(u);
  for (int i = 3; i < 200; ++i) list.add("https://f.example/thread-" + std::to_string(i) + "-1-1.html");

  std::vector<uint32_t> all;
  for (const ListedThread& t : selectThreads(list, 0, 0)) all.push_back(t.position);
  // Threads 3 to 199 are 197 more, and with threads 1 and 2 that makes 199.
  ASSERT_EQ(all.size(), 199u);
  EXPECT_EQ(all[0], 0u);  // the first address of a thread is kept
  EXPECT_EQ(all[1], 2u);

  // Four shards cover the selection once, each by its hash.
  std::vector<uint32_t> covered;
  for (uint64_t k = 0; k < 4; ++k) {
    std::vector<ListedThread> shard = selectThreads(list, k, 4);
    // An even split would be about 50 threads a shard, so 20 is a loose bound. The hash is fixed,
    // so the sizes do not vary from run to run.
    EXPECT_GT(shard.size(), 20u) << "shard " << k;
    for (const ListedThread& t : shard) {
      EXPECT_EQ(shardOf(threadKeyOf(list.at(t.position)), 4), k);
      EXPECT_EQ(t.key, ThreadKey::of(list.at(t.position)));  // handed out with its key
      covered.push_back(t.position);
    }
  }
  // Each shard is in list order but the four joined are not, hence the sort. Equality with `all`
  // also shows that no thread is in two shards, as a second copy would still be in `covered`.
  std::sort(covered.begin(), covered.end());
  EXPECT_EQ(covered, all);
}

TEST(AddressesTest, AThreadIsInOneShardWhicheverAddressTheListHolds) {
  // One list names the threads by their static pages, the other by query
  // and with the host in capitals: each shard takes the same threads.
  AddressList pages, queries;
  for (int i = 1; i <= 60; ++i) {
    pages.add("https://f.example/thread-" + std::to_string(i) + "-1-1.html");
    queries.add("https://F.EXAMPLE/forum.php?mod=viewthread&tid=" + std::to_string(i));
  }
  for (uint64_t k = 0; k < 3; ++k) {
    std::vector<std::string> a, b;
    // Thread ids are compared because the address texts differ. Both lists hold the ids in the
    // same order, so the vectors need no sorting.
    for (const ListedThread& t : selectThreads(pages, k, 3)) a.push_back(threadIdOf(pages.at(t.position)));
    for (const ListedThread& t : selectThreads(queries, k, 3)) b.push_back(threadIdOf(queries.at(t.position)));
    EXPECT_EQ(a, b) << "shard " << k;
  }
}

// The expected values come from a written-out digest, so reading its bytes in another order would
// fail here.
TEST(AddressesTest, ShardIsTheDigestsFirstBytes) {
  // 0xba7816bf8f01cfea: the first 8 bytes of SHA-256("abc"), modulo 7, 1000 and 1
  EXPECT_EQ(shardOf("abc", 1000), 0xba7816bf8f01cfeaull % 1000);
  EXPECT_EQ(shardOf("abc", 7), 0xba7816bf8f01cfeaull % 7);
  EXPECT_EQ(shardOf("abc", 1), 0u);
}

}  // namespace
}  // namespace forum2md
