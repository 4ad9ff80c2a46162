/*
 * Pins down how forum addresses are recognised, split, resolved, rewritten and turned into thread
 * keys. Larger subjects are table-driven: a loop feeds each row's address to one function and
 * compares the result with the row, or, for thread keys, with a second implementation. Smaller
 * helpers get single checks that each show one rule. The tests share no state and run in any
 * order. The checks are EXPECTs that do not stop the test, and the loops print the row's address,
 * so one run reports every failing row.
 */
#include "forum/net/address.h"

#include <gtest/gtest.h>

#include <string>

namespace forum2md {
namespace {

using K = AddressKind;

// Rows are filled by position, so a new field has to go into the struct and into each row at the
// same place. An id the address does not carry is written "", not left out.
TEST(AddressTest, Classifies) {
  const struct {
    // Addresses may come straight from HTML, so "&amp;tid=12" reads like "&tid=12". Directly after
    // the "?" there is no "&" to restore: "?amp;tid=12" names no tid, and that row ends as kOther.
    const char* url;
    AddressKind kind;
    // Taken from the path, from tid, or from ptid in a findpost link. It must be digits of a
    // bounded length: "12x" and a nineteen-digit number both make the whole address kOther instead
    // of a thread with a damaged id.
    const char* tid;
    const char* fid;
    // A findpost link needs pid but not ptid: with pid=345 alone it is still kFindPost with an
    // empty tid, while ptid=12 alone is kOther. A "#pid5" fragment on a thread address does not
    // fill this field.
    const char* pid;
    // Compared as written in the address, with "%3D%3D" left escaped.
    const char* aid;
    // 0 when the address names no page or an unusable one. In "thread-12-3-4.html" the page is the
    // 3, not the last number. A "page%3D2" inside extra does not count; the separate page=3 does.
    int page;
  } cases[] = {
      // Threads, rewritten and by script, absolute and relative.
      {"https://f.example/thread-12-3-4.html", K::kThread, "12", "", "", "", 3},
      {"https://f.example/bbs/thread-12-1-1.html?x=1#pid5", K::kThread, "12", "", "", "", 1},
      {"thread-12-2-1.html", K::kThread, "12", "", "", "", 2},
      {"/bbs/thread-7-1-2.html", K::kThread, "7", "", "", "", 1},
      {"https://f.example/forum.php?mod=viewthread&tid=12", K::kThread, "12", "", "", "", 0},
      {"forum.php?mod=viewthread&tid=12&extra=page%3D2&page=3", K::kThread, "12", "", "", "", 3},
      {"forum.php?tid=12&mod=viewthread", K::kThread, "12", "", "", "", 0},
      {"forum.php?mod=viewthread&amp;tid=12&amp;page=2", K::kThread, "12", "", "", "", 2},
      {"https://f.example/old/viewthread.php?tid=9&page=2", K::kThread, "9", "", "", "", 2},
      {"viewthread.php?tid=9", K::kThread, "9", "", "", "", 0},
      {"thread-12-2000000-1.html", K::kThread, "12", "", "", "", 0},  // no such page number
      // Links to one post.
      {"https://f.example/forum.php?mod=redirect&goto=findpost&ptid=12&pid=345", K::kFindPost, "12", "", "345", "",
       0},
      {"forum.php?mod=redirect&amp;goto=findpost&amp;pid=345&amp;ptid=12", K::kFindPost, "12", "", "345", "", 0},
      {"redirect.php?goto=findpost&pid=345&ptid=12", K::kFindPost, "12", "", "345", "", 0},
      {"redirect.php?goto=findpost&pid=345", K::kFindPost, "", "", "345", "", 0},
      // The archiver.
      {"https://f.example/archiver/?tid-12.html", K::kArchiverThread, "12", "", "", "", 0},
      {"https://f.example/bbs/archiver/?tid-12-page-2.html", K::kArchiverThread, "12", "", "", "", 2},
      {"?tid-12.html", K::kArchiverThread, "12", "", "", "", 0},
      {"https://f.example/archiver/tid-12.html", K::kArchiverThread, "12", "", "", "", 0},
      {"archiver/tid-12-page-3.html", K::kArchiverThread, "12", "", "", "", 3},
      {"https://f.example/archiver/?fid-2.html", K::kArchiverBoard, "", "2", "", "", 0},
      {"?fid-2-page-4.html", K::kArchiverBoard, "", "2", "", "", 4},
      {"https://f.example/archiver/fid-2.html", K::kArchiverBoard, "", "2", "", "", 0},
      // Boards.
      {"https://f.example/forum-2-1.html", K::kBoard, "", "2", "", "", 1},
      {"forum-2-5.html#top", K::kBoard, "", "2", "", "", 5},
      {"https://f.example/forum.php?mod=forumdisplay&fid=2&page=3", K::kBoard, "", "2", "", "", 3},
      {"forum.php?mod=forumdisplay&amp;fid=2", K::kBoard, "", "2", "", "", 0},
      {"forumdisplay.php?fid=2", K::kBoard, "", "2", "", "", 0},
      // Attachments.
      {"https://f.example/forum.php?mod=attachment&aid=MTIzfDQ1Ng%3D%3D", K::kAttachment, "", "", "", "MTIzfDQ1Ng%3D%3D",
       0},
      {"forum.php?mod=attachment&amp;aid=MTIz&amp;nothumb=yes", K::kAttachment, "", "", "", "MTIz", 0},
      {"attachment.php?aid=5", K::kAttachment, "", "", "", "5", 0},
      // Not any of them.
      {"https://f.example/", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?mod=viewthread", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?mod=viewthread&tid=", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?mod=viewthread&tid=12x", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?mod=viewthread&tid=1234567890123456789", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?mod=redirect&tid=12&goto=lastpost", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?mod=redirect&goto=findpost&ptid=12", K::kOther, "", "", "", "", 0},
      {"https://f.example/home.php?mod=space&uid=3", K::kOther, "", "", "", "", 0},
      {"https://f.example/post.html#tid=4", K::kOther, "", "", "", "", 0},
      {"https://f.example/thread-12-1.html", K::kOther, "", "", "", "", 0},
      {"https://f.example/thread-x-1-1.html", K::kOther, "", "", "", "", 0},
      {"https://f.example/mythread-12-1-1.html", K::kOther, "", "", "", "", 0},
      {"https://f.example/thread-12-1-1.html/", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?mod=attachment&aid=", K::kOther, "", "", "", "", 0},
      {"https://f.example/other/?tid-12.html", K::kOther, "", "", "", "", 0},     // not the archiver
      {"https://archiver.example/?tid-12.html", K::kOther, "", "", "", "", 0},    // a host, not a folder
      {"https://f.example/bbs/tid-12.html", K::kOther, "", "", "", "", 0},
      {"https://f.example/forum.php?amp;tid=12&mod=viewthread", K::kOther, "", "", "", "", 0},
      {"", K::kOther, "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    // Set by member name, so the order of AddressForm's own members does not matter to the table.
    AddressForm want;
    want.kind = c.kind;
    want.tid = c.tid;
    want.fid = c.fid;
    want.pid = c.pid;
    want.aid = c.aid;
    want.page = c.page;
    const AddressForm got = classifyAddress(c.url);
    // Checked by itself because the message of the whole comparison below prints the ids and the
    // page but not the kind.
    EXPECT_EQ(got.kind, want.kind) << c.url;
    EXPECT_EQ(got, want) << c.url << ": tid " << got.tid << " fid " << got.fid << " pid " << got.pid << " aid "
                         << got.aid << " page " << got.page;
  }
}

TEST(AddressTest, PartsAndQueries) {
  // One address with the awkward cases together: an empty pair between "&&", fid given twice, and
  // a "?" after the "#", which belongs to the fragment and starts no query.
  const AddressParts p = splitAddress("https://f.example/bbs/forum.php?mod=x&fid=2&&fid=3#a?b");
  EXPECT_EQ(p.head, "https://f.example/bbs/forum.php");
  EXPECT_EQ(p.query, "mod=x&fid=2&&fid=3");
  EXPECT_TRUE(p.hasQuery);
  // The fragment keeps its "#", whereas the query above comes without its "?".
  EXPECT_EQ(p.fragment, "#a?b");
  EXPECT_EQ(p.lastSegment(), "forum.php");
  // The folder keeps its final slash, so folder and last segment joined give the head again.
  EXPECT_EQ(p.folder(), "https://f.example/bbs/");
  EXPECT_EQ(queryValue(p.query, "fid"), "2");  // the first one
  // A name without "=" is present with an empty value; the next check has an absent name, which
  // gives nullopt. Callers can tell the two apart.
  EXPECT_EQ(queryValue("a&b=1", "a"), "");
  EXPECT_EQ(queryValue("a=1", "b"), std::nullopt);
  EXPECT_FALSE(splitAddress("https://f.example/").hasQuery);
  // A bare "?" counts as a query even with nothing after it, so hasQuery says more than an empty
  // query string could.
  EXPECT_TRUE(splitAddress("https://f.example/?").hasQuery);
  // The cut is at the first "#", so "#b#c" goes as a whole.
  EXPECT_EQ(withoutFragment("https://f.example/a#b#c"), "https://f.example/a");
}

TEST(AddressTest, ResolvesHostsAndOrigins) {
  // The link replaces the base's last segment, thread-1-1-1.html. Outer spaces are trimmed, and an
  // inner space becomes %20 in the path but + in the query.
  EXPECT_EQ(resolveAddress("https://f.example/bbs/thread-1-1-1.html", " my pic.png?a=b c "),
            "https://f.example/bbs/my%20pic.png?a=b+c");
  EXPECT_EQ(resolveAddress("https://f.example/bbs/", "../x.png"), "https://f.example/x.png");
  // Without an absolute base there is nothing to resolve against, and the link comes back
  // unchanged.
  EXPECT_EQ(resolveAddress("not absolute", "x.png"), "x.png");
  // Host names are lowercased and lose their port, so differently written addresses of one host
  // give the same string.
  EXPECT_EQ(hostOf("https://BBS.Example:8080/x"), "bbs.example");
  EXPECT_EQ(hostOf("x.png"), "");
  // An origin always spells out the port, here the https default 443, so an address with the
  // default port written out can match one without it.
  EXPECT_EQ(originOf("HTTPS://BBS.Example/x"), "https://bbs.example:443");
  EXPECT_EQ(originOf("http://bbs.example:8080/x"), "http://bbs.example:8080");
  // A path alone has no scheme or host and therefore no origin.
  EXPECT_EQ(originOf("/x"), "");
  EXPECT_TRUE(isHttpAddress("HTTPS://f.example/"));
  EXPECT_FALSE(isHttpAddress("ftp://f.example/"));
}

TEST(ThreadKeyTest, ThreadIdAndKey) {
  const struct {
    const char* url;
    // "" stands for no thread id. The parameter name must match in full, so xtid=5 gives none, and
    // a tid behind the "#" is not read either.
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
  // The host is part of the key: thread 123 on two hosts is two threads.
  EXPECT_NE(threadKeyOf("https://bbs.example.org/thread-123-1-1.html"),
            threadKeyOf("https://other.example.org/thread-123-1-1.html"));
  // Pages without a thread id must still get distinct keys, or unrelated pages would count as one
  // thread.
  EXPECT_NE(threadKeyOf("https://bbs.example.org/a.html"), threadKeyOf("https://bbs.example.org/b.html"));
}

// Two forums on one host, under other paths or ports, are two forums; the
// forms of one thread in one forum, either scheme and the default port
// written out, are one thread.
// threadKeyOf takes a short path for plain addresses; on every address it
// must give what the patterns and the URL parser give.
TEST(ThreadKeyTest, ThreadKeyAgreesWithItsDefinition) {
  // Rows hold only addresses, with no expected keys, so a new edge case is one more string. They
  // gather inputs on which a shortcut could part from a full parser: repeated or empty tids, odd
  // schemes, hosts such as 2130706433 that are another spelling of an IPv4 address, ports 0, 080
  // and 65536, user names, IPv6, non-ASCII bytes, and dot segments, plain or as %2e%2e.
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
  // This proves agreement only; which addresses must share a key and which must not is fixed by
  // the checks of the test before.
  for (const char* c : cases) EXPECT_EQ(threadKeyOf(c), referenceThreadKeyOf(c)) << c;
}

TEST(AddressTest, ThreadFirstPage) {
  const struct {
    const char* in;
    // In the path form both numbers become 1, so 42-3-7 turns into 42-1-1, and the fragment goes.
    // In the query form page and extra are removed, while other parameters such as highlight stay
    // in their order.
    const char* want;
  } cases[] = {
      {"https://f.example.com/thread-42-3-7.html", "https://f.example.com/thread-42-1-1.html"},
      {"https://f.example.com/bbs/thread-42-1-2.html#pid9", "https://f.example.com/bbs/thread-42-1-1.html"},
      {"https://f.example.com/forum.php?mod=viewthread&tid=42&extra=page%3D3&page=2",
       "https://f.example.com/forum.php?mod=viewthread&tid=42"},
      {"https://f.example.com/viewthread.php?extra=page%3D1&tid=42&highlight=x",
       "https://f.example.com/viewthread.php?tid=42&highlight=x"},
      // Not a thread: as it came.
      {"https://f.example.com/forum.php?mod=forumdisplay&fid=2&page=3",
       "https://f.example.com/forum.php?mod=forumdisplay&fid=2&page=3"},
      {"https://f.example.com/thread-x-1-1.html", "https://f.example.com/thread-x-1-1.html"},
  };
  // For rows that are not threads, in and want are equal: a board's page=3 must survive, since
  // only thread addresses are rewritten.
  for (const auto& c : cases) EXPECT_EQ(threadFirstPage(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace forum2md
