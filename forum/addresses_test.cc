/*
 * Checks how addresses are read from a list, reduced to a thread id and a thread key, and divided
 * among shards. The key ties the cases together: two addresses with equal keys count as one
 * thread, so the same key decides which repeats are dropped and which shard takes a thread. Most
 * cases compare keys or positions with each other and do not spell out a key's text, so the key's
 * form may change as long as equality holds. The SHA-256 cases are the exception and pin exact
 * values, since shard numbers are derived from that digest.
 */
#include "forum/addresses.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace forum2md {
namespace {

TEST(AddressesTest, ThreadIdAndKey) {
  // The rows expecting "" mark the limits of a match: "xtid" is not the parameter "tid", "12a" is
  // not all digits, "thread-12-1.html" is one number short, and a "tid=4" after "#" belongs to the
  // fragment, not to the query.
  const struct {
    const char* url;
    const char* id;
  } cases[] = {
      {"https://bbs.example.org/thread-123-1-1.html", "123"},
      {"https://bbs.example.org/sub/thread-9-20-3.html?x=1", "9"},
      {"https://bbs.example.org/forum.php?mod=viewthread&tid=123", "123"},
      {"https://bbs.example.org/forum.php?tid=77&extra=page%3D1", "77"},
      {"https://bbs.example.org/forum.php?mod=viewthread&xtid=5", ""},
      {"https://bbs.example.org/thread-12a-1-1.html", ""},
      {"https://bbs.example.org/thread-12-1.html", ""},
      {"https://bbs.example.org/post.html#tid=4", ""},
      {"not an address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(threadIdOf(c.url), c.id) << c.url;

  // Both address forms of one thread on one host are the same thread.
  EXPECT_EQ(threadKeyOf("https://bbs.example.org/thread-123-1-1.html"),
            threadKeyOf("https://BBS.example.org/forum.php?mod=viewthread&tid=123"));
  // The ids are equal here, so only the host can tell the two keys apart.
  EXPECT_NE(threadKeyOf("https://bbs.example.org/thread-123-1-1.html"),
            threadKeyOf("https://other.example.org/thread-123-1-1.html"));
  // Neither address has a thread id, so each whole address is its own key and the two pages stay
  // distinct.
  EXPECT_NE(threadKeyOf("https://bbs.example.org/a.html"), threadKeyOf("https://bbs.example.org/b.html"));
}

// Two forums on one host, under other paths or ports, are two forums; the
// forms of one thread in one forum, either scheme and the default port
// written out, are one thread.
TEST(AddressesTest, ThreadKeyIsTheForumAndTheId) {
  // A forum is told by its host, port and folder, not by the last path segment: "/forum.php?tid=1"
  // and a bare "?tid=1" on the host agree, while "/bbs/" and "/old/" differ. "x/.." is resolved
  // before the folders are compared, so "/bbs/x/../" counts as "/bbs/".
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
  // Each row adds two addresses, so row 0 fills positions 0 and 1. Every address here has thread
  // id 1, so an address can only be kept for its forum.
  for (const auto& c : cases) {
    list.add(c.a);
    list.add(c.b);
  }
  std::vector<ListedThread> kept = selectThreads(list, 0, 0);
  // Stops the test before kept[0] and kept[1] are read from a shorter result.
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept[0].position, 0u);
  EXPECT_EQ(kept[1].position, 1u);  // /old/ after /bbs/
}

// threadKeyOf takes a short path for plain addresses; on every address it
// must give what the patterns and the URL parser give.
TEST(AddressesTest, ThreadKeyAgreesWithItsDefinition) {
  // The rows go through what a short path could treat differently from a full parser: repeated or
  // empty "tid" values, "?" and "#" in odd places, unusual schemes, hosts written as numbers,
  // ports at and past their range, user names, escapes and dot segments.
  const char* cases[] = {
      "http://127.0.0.1:8080/missing/thread-7-1-1.html",
      "https://BBS.Example.org/forum.php?mod=viewthread&tid=123#pid9",
      "https://bbs.example.org/forum.php?tid=1&tid=2",
      "https://bbs.example.org/forum.php?tid=1&tid=x",
      "https://bbs.example.org/forum.php?tid=&tid=3&",
      "https://bbs.example.org/thread-1-2-3.html?tid=9",
      "https://bbs.example.org/thread-1-2-3.html#x?y",
      "https://bbs.example.org/a?b/thread-1-2-3.html",
      "https://bbs.example.org/thread--2-3.html",
      "https://bbs.example.org/thread-1-2-.html",
      "http://b/thread-01-2-3.html",
      "HTTP://Host.example/thread-4-1-1.html",
      "ftp://files.example/thread-4-1-1.html",
      "x+y.z://h/thread-4-1-1.html",
      "1x://h/thread-4-1-1.html",
      "http:/h/thread-4-1-1.html",
      "http:///thread-4-1-1.html",
      "forum.php?mod=viewthread&tid=5",
      "?tid=5",
      "http://0x7f.1/thread-4-1-1.html",
      "http://2130706433/thread-4-1-1.html",
      "http://010.0.0.1/thread-4-1-1.html",
      "http://1.2.3/thread-4-1-1.html",
      "http://1.2.3.4.5/thread-4-1-1.html",
      "http://256.1.1.1/thread-4-1-1.html",
      "http://163.com/thread-4-1-1.html",
      "http://a..b/thread-4-1-1.html",
      "http://a.b./thread-4-1-1.html",
      "http://-a.b/thread-4-1-1.html",
      "http://a.b:0/thread-4-1-1.html",
      "http://a.b:/thread-4-1-1.html",
      "http://a.b:65536/thread-4-1-1.html",
      "http://a.b:080/thread-4-1-1.html",
      "http://user:pw@a.b/thread-4-1-1.html",
      "http://[::1]:8080/thread-4-1-1.html",
      "http://a_b.example/thread-4-1-1.html",
      "http://xn--fiqs8s.example/thread-4-1-1.html",
      "http://\xe4\xb8\xad.example/thread-4-1-1.html",
      "http://a.b/\xe4\xb8\xad/thread-4-1-1.html",
      "http://a.b/x y/thread-4-1-1.html",
      "http://a.b/thread-4-1-1.html?\n",
      "http://a.b/%zz/thread-4-1-1.html",
      "http://a.b/\"<>{}|\\^`/thread-4-1-1.html",
      "http://a.b/x/./y/thread-4-1-1.html",
      "http://a.b/x/../thread-4-1-1.html",
      "http://a.b/x/..?tid=4",
      "http://a.b/x/.?tid=4",
      "http://a.b/x/.y/..z/thread-4-1-1.html",
      "http://a.b/x/%2e%2e/thread-4-1-1.html",
      "http://a.b//x//thread-4-1-1.html",
      "http://a.b?tid=4",
      "http://a.b#?tid=4",
      "http://a.b:80/thread-4-1-1.html",
      "https://a.b:443/thread-4-1-1.html",
      "https://a.b:80/thread-4-1-1.html",
      "http://a.b:443/x/forum.php?tid=4",
      "HTTPS://a.b:443/thread-4-1-1.html",
      "ftp://a.b:21/thread-4-1-1.html",
      "",
  };
  // Only agreement is tested, so a new row needs no expected key worked out by hand.
  for (const char* c : cases) EXPECT_EQ(threadKeyOf(c), referenceThreadKeyOf(c)) << c;
}

TEST(AddressesTest, ListFileSkipsCommentsBlanksAndSpace) {
  // mkstemp writes the generated name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/forum2md-list-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // One string holds a "\r\n" ending, an empty line, a comment at the line's start, one after a
  // tab, and a last line with no newline, which must still be read.
  const std::string text = "  http://a/1  \r\n\n# comment\n\t#not a comment after space is still one\nhttp://a/2";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  dom::Result<AddressList> list = readAddressList(path);
  ::unlink(path);
  // The file is already unlinked at this point, so a failure here leaves nothing behind in /tmp.
  ASSERT_TRUE(list.ok()) << list.error;
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value.at(0), "http://a/1");
  EXPECT_EQ(list.value.at(1), "http://a/2");

  dom::Result<AddressList> missing = readAddressList("/nonexistent/list.txt");
  EXPECT_NE(missing.error.find("/nonexistent/list.txt"), std::string::npos) << missing.error;
}

TEST(AddressesTest, SelectionDropsRepeatsAndSplitsIntoShards) {
  AddressList list;
  const std::vector<std::string> urls = {
      "https://f.example/thread-1-1-1.html", "https://f.example/forum.php?mod=viewthread&tid=1",
      "https://f.example/thread-2-1-1.html", "https://f.example/thread-2-1-1.html",
  };
  for (const auto& u : urls) list.add(u);
  for (int i = 3; i < 200; ++i) list.add("https://f.example/thread-" + std::to_string(i) + "-1-1.html");

  std::vector<uint32_t> all;
  for (const ListedThread& t : selectThreads(list, 0, 0)) all.push_back(t.position);
  // The first four addresses name only threads 1 and 2, and the loop adds 3 to 199, which is 197
  // more: 199 threads in all.
  ASSERT_EQ(all.size(), 199u);
  EXPECT_EQ(all[0], 0u);  // the first address of a thread is kept
  // Position 1 is thread 1 again in its query form, so the second thread kept is the one at
  // position 2.
  EXPECT_EQ(all[1], 2u);

  // Four shards cover the selection once, each by its hash.
  std::vector<uint32_t> covered;
  for (uint64_t k = 0; k < 4; ++k) {
    std::vector<ListedThread> shard = selectThreads(list, k, 4);
    // An even split would be about 50 threads a shard. The bound is loose, and with fixed
    // addresses and a fixed hash the sizes are the same on every run.
    EXPECT_GT(shard.size(), 20u) << "shard " << k;
    for (const ListedThread& t : shard) {
      EXPECT_EQ(shardOf(threadKeyOf(list.at(t.position)), 4), k);
      EXPECT_EQ(t.key, ThreadKey::of(list.at(t.position)));  // handed out with its key
      covered.push_back(t.position);
    }
  }
  // The positions were gathered shard by shard, while `all` is in list order. Sorting keeps
  // duplicates, so the comparison fails both for a thread taken by two shards and for one taken by
  // none.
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
    // Ids are compared because the address texts differ between the lists. Both lists name the
    // threads in the same order, so the two vectors can be compared without sorting.
    for (const ListedThread& t : selectThreads(pages, k, 3)) a.push_back(threadIdOf(pages.at(t.position)));
    for (const ListedThread& t : selectThreads(queries, k, 3)) b.push_back(threadIdOf(queries.at(t.position)));
    EXPECT_EQ(a, b) << "shard " << k;
  }
}

TEST(AddressesTest, Sha256) {
  // 64 hex digits are the whole 32-byte digest; the next check asks for 12 and must get its first
  // 6 bytes.
  EXPECT_EQ(hexDigestOf("abc", 64), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexDigestOf("abc", 12), "ba7816bf8f01");
  // 0xba7816bf8f01cfea modulo 7, 1000 and 1
  EXPECT_EQ(shardOf("abc", 1000), 0xba7816bf8f01cfeaull % 1000);
  // The constant is the first 16 hex digits of the digest above, read with the leading byte as the
  // most significant. Another byte order would move threads to other shards.
  EXPECT_EQ(shardOf("abc", 7), 0xba7816bf8f01cfeaull % 7);
  EXPECT_EQ(shardOf("abc", 1), 0u);
}

}  // namespace
}  // namespace forum2md
