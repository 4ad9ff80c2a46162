/*
 * Checks link rewriting, the names and addresses derived for the new site, and the redirect maps,
 * using a small index built in memory, so no directory or run log is read. sampleSite fills that
 * index, threads first and anchors last, and the relink and redirect tests each build their own;
 * the SiteTest cases call the address functions directly. The table-driven tests put the input in
 * the failure message, so a new case is one more row that names itself when it fails.
 */
#include "forum/links/relink.h"

#include <gtest/gtest.h>

#include "forum/links/redirects.h"

namespace forum2md {
namespace {

// Threads 1 (with replies 11 and 12), 2 and 3 of the forum under /bbs/,
// board 7; thread 9 is not written.
SiteIndex sampleSite() {
  SiteIndex site;
  site.addThread("https://f.example/bbs/thread-1-1-1.html", "first.md", "/posts/");
  site.addThread("https://f.example/bbs/forum.php?mod=viewthread&tid=2", "second/index.md", "/posts/");
  // Plain http here, https for the others: forumOf leaves the scheme out, so all three threads
  // still belong to the one forum "f.example/bbs/".
  site.addThread("http://f.example/bbs/thread-3-1-1.html", "third.md", "/posts/");
  // The space and the non-ASCII letters make the address show both steps of its making: the space
  // becomes "-" and each UTF-8 byte a %XX escape.
  site.addBoard("https://f.example/bbs/forum-7-1.html", "7", "教程 区");
  // Has to follow the addThread call for first.md, because addAnchors ignores a file that no
  // thread names. The second heading has no text before its mark, and its pid must be found all
  // the same.
  site.addAnchors("first.md", "x\n\n#### **a** · 1楼 {#pid11}\n\n#### {#pid12}\n");
  return site;
}

// Pid 12 is among the anchors of first.md and pid 10 is not, so the first link gets "#pid12" and
// the second only the address of the post.
TEST(RelinkTest, LinkFormsToNewAddresses) {
  const SiteIndex site = sampleSite();
  // Relative links are resolved against this address, which puts "thread-1-1-1.html" under /bbs/,
  // while "/bbs/..." replaces the whole path.
  const std::string post = "https://f.example/bbs/thread-3-1-1.html";
  const struct {
    const char* link;
    const char* want;  // "" when the link stays
  } cases[] = {
      {"thread-1-1-1.html", "/posts/first/"},
      {"thread-1-3-2.html", "/posts/first/"},
      {"/bbs/thread-2-1-1.html", "/posts/second/"},
      {"https://f.example/bbs/thread-2-1-1.html", "/posts/second/"},
      {"http://F.EXAMPLE:80/bbs/thread-2-1-1.html", "/posts/second/"},
      {"forum.php?mod=viewthread&tid=1", "/posts/first/"},
      {"forum.php?mod=viewthread&amp;tid=1&amp;extra=page%3D1&amp;page=2", "/posts/first/"},
      {"forum.php?tid=1&page=3&mod=viewthread", "/posts/first/"},
      {"viewthread.php?tid=2", "/posts/second/"},
      {"forum.php?mod=redirect&goto=findpost&ptid=1&pid=12", "/posts/first/#pid12"},
      {"forum.php?mod=redirect&amp;goto=findpost&amp;ptid=1&amp;pid=10", "/posts/first/"},
      {"redirect.php?goto=findpost&pid=11&ptid=1", "/posts/first/#pid11"},
      {"thread-1-1-1.html#pid11", "/posts/first/#pid11"},
      {"thread-1-1-1.html#lastpost", "/posts/first/"},
      {"archiver/?tid-2.html", "/posts/second/"},
      {"https://f.example/bbs/archiver/tid-3-page-2.html", "/posts/third/"},
      {"forum-7-1.html", "/categories/%E6%95%99%E7%A8%8B-%E5%8C%BA/"},
      {"forum.php?mod=forumdisplay&fid=7&page=2", "/categories/%E6%95%99%E7%A8%8B-%E5%8C%BA/"},
      {"forumdisplay.php?fid=7", "/categories/%E6%95%99%E7%A8%8B-%E5%8C%BA/"},
      // These stay.
      {"thread-9-1-1.html", ""},
      {"forum-8-1.html", ""},
      {"https://other.example/bbs/thread-1-1-1.html", ""},
      {"https://f.example/old/thread-1-1-1.html", ""},
      {"forum.php?mod=attachment&aid=5", ""},
      {"/posts/first/", ""},
      {"#pid11", ""},
      {"mailto:a@f.example", ""},
  };
  for (const auto& c : cases) {
    // A nullopt becomes "", the table's mark for a link that stays.
    std::optional<std::string> got = newLinkTarget(c.link, post, site);
    EXPECT_EQ(got.value_or(""), c.want) << c.link;
  }
  // With an empty post address there is nothing to resolve the relative link against, although
  // thread 1 is in the index.
  EXPECT_FALSE(newLinkTarget("thread-1-1-1.html", "", site)) << "relative without a post address";
}

// The rows pair links that must change with the same text where it is no link: in a code span, a
// fence, the front matter or behind escaped brackets. A changed autolink turns into an inline link
// with the old address as its text, since "<...>" needs an absolute address and the new one is
// only a path.
TEST(RelinkTest, RewritesOnlyLinkDestinations) {
  const SiteIndex site = sampleSite();
  // The post is thread 3 itself, so the query-only destination "?x\" resolves to that thread and
  // becomes "/posts/third/".
  const std::string post = "https://f.example/bbs/thread-3-1-1.html";
  const struct {
    const char* markdown;
    const char* want;
  } cases[] = {
      {"see [【教程】a](thread-1-1-1.html \"t\") and [b](<thread-2-1-1.html>)\n",
       "see [【教程】a](/posts/first/ \"t\") and [b](</posts/second/>)\n"},
      {"<https://f.example/bbs/thread-1-1-1.html> [x](https://f.example/bbs/thread-9-1-1.html)\n",
       "[https://f.example/bbs/thread-1-1-1.html](/posts/first/) [x](https://f.example/bbs/thread-9-1-1.html)\n"},
      {"[![i](thread-2-1-1.png)](forum.php?mod=viewthread&tid=2)", "[![i](thread-2-1-1.png)](/posts/second/)"},
      {"`[a](thread-1-1-1.html)` [a](thread-1-1-1.html)", "`[a](thread-1-1-1.html)` [a](/posts/first/)"},
      {"```\n[a](thread-1-1-1.html)\n```\n[a](thread-1-1-1.html)\n", "```\n[a](thread-1-1-1.html)\n```\n[a](/posts/first/)\n"},
      {"---\nforumUrl: \"[a](thread-1-1-1.html)\"\n---\n[a](thread-1-1-1.html)\n",
       "---\nforumUrl: \"[a](thread-1-1-1.html)\"\n---\n[a](/posts/first/)\n"},
      {"\\[a\\](thread-1-1-1.html) [a](thread-1-1-1.html", "\\[a\\](thread-1-1-1.html) [a](/posts/first/"},
      {"[a](forum.php?mod=viewthread&tid=1\\&page=2)", "[a](/posts/first/)"},
      // An autolink left unclosed by a later "<" stays so after that one is
      // rewritten (fuzz/regressions/relink_fuzz-autolink-opened-by-a-rewrite.bin).
      {"<https://a.example/x<https://f.example/bbs/forum-7-1.html> b>",
       "<https://a.example/x[https://f.example/bbs/forum-7-1.html](/categories/%E6%95%99%E7%A8%8B-%E5%8C%BA/) b>"},
      {"<https://f.example/bbs/thread-1-1-1.html?a_b*c>", "[https://f.example/bbs/thread-1-1-1.html?a\\_b\\*c](/posts/first/)"},
      // Nor does a "<...>" destination that such a "<" left open
      // (fuzz/regressions/relink_fuzz-angled-destination-closed-by-a-rewrite.bin).
      {"[a](<x<https://f.example/bbs/forum-7-1.html> `<https://f.example/bbs/forum-7-1.html>` b>)",
       "[a](<x[https://f.example/bbs/forum-7-1.html](/categories/%E6%95%99%E7%A8%8B-%E5%8C%BA/) "
       "`<https://f.example/bbs/forum-7-1.html>` b>)"},
      {"<https://f.example/bbs/thread-1-1-1.html?a`b>", "<https://f.example/bbs/thread-1-1-1.html?a`b>"},
      // A quote's source line, plain and with markup: a quoted reply's
      // link lands on its heading, a quoted first post's on the post.
      {"> [user11 发表于 2021-3-5 10:11](https://f.example/bbs/forum.php?mod=redirect&goto=findpost&pid=12&ptid=1)\n>\n> a\n",
       "> [user11 发表于 2021-3-5 10:11](/posts/first/#pid12)\n>\n> a\n"},
      {"> [**小\\[红\\]** 2021-3-5 10:11](https://f.example/bbs/forum.php?mod=redirect&goto=findpost&pid=10&ptid=1)\n",
       "> [**小\\[红\\]** 2021-3-5 10:11](/posts/first/)\n"},
      // A backslash before the line's end is not an escape: the line ends
      // there (fuzz/regressions/relink_fuzz-backslash-before-newline.bin).
      {"[a](?x\\\n```\n[b](thread-1-1-1.html)\n", "[a](/posts/third/\n```\n[b](thread-1-1-1.html)\n"},
  };
  for (const auto& c : cases) {
    const std::string once = rewriteLinks(c.markdown, post, site);
    EXPECT_EQ(once, c.want) << c.markdown;
    // The output goes through again because it still shows old addresses, for instance as the text
    // of a former autolink, and these must not be taken for links.
    EXPECT_EQ(rewriteLinks(once, post, site), once) << "a second pass changes nothing: " << c.markdown;
  }
}

// In "a - b" the written hyphen takes the place of both spaces, giving "a-b" and not "a---b".
// "ΣΑΣ" ends in "σ", not the final form "ς", because letters are lowered one at a time without
// looking at their neighbours.
TEST(SiteTest, HugoNames) {
  const struct {
    const char* term;
    const char* want;
  } cases[] = {
      {"Foo Bar!", "foo-bar"},     {"教程 区", "教程-区"},       {"a - b", "a-b"},
      {"  lead", "lead"},          {"C++ & Go", "c++-go"},      {"it's (ok)", "its-ok"},
      {"Tab\tX", "tab-x"},         {"emoji😀x", "emojix"},      {"ΣΑΣ", "σασ"},
      {"Ünïcode  Ok", "ünïcode-ok"}, {"x%20y", "x%20y"},        {"-dash-", "-dash-"},
  };
  for (const auto& c : cases) EXPECT_EQ(hugoUrlize(c.term), c.want) << c.term;
  EXPECT_EQ(defaultSitePath("site/content/posts").value, "/posts/");
  // Nothing follows "content" here, so the posts sit at the root of the site.
  EXPECT_EQ(defaultSitePath("/a/content/").value, "/");
  EXPECT_FALSE(defaultSitePath("site/posts").ok());
  EXPECT_EQ(postAddress("/posts/", "a/index.md"), "/posts/a/");
}

// What is wanted is the host, a port that is not the scheme's default, and the path up to its last
// "/", less a closing "archiver/". Port 80 therefore goes from an http address but stays on an
// https one.
TEST(SiteTest, ForumOfAddresses) {
  // The plain addresses are read without the URL parser, the others with
  // it; both must agree.
  const struct {
    const char* url;
    // "" when the address is not an absolute http or https one.
    const char* want;
  } cases[] = {
      {"https://f.example/bbs/archiver/?tid-1.html", "f.example/bbs/"},
      {"https://F.example:443/bbs/archiver/?tid-1.html", "f.example/bbs/"},
      {"http://f.example:8080/thread-1-1-1.html", "f.example:8080/"},
      {"http://f.example:80/thread-1-1-1.html", "f.example/"},
      {"https://f.example:80/thread-1-1-1.html", "f.example:80/"},
      {"https://f.example", "f.example/"},
      {"https://f.example?x=/a/b", "f.example/"},
      {"https://f.example/a/./b/../c/x.html", "f.example/a/c/"},
      {"https://f.example/%61/x.html", "f.example/%61/"},
      {"https://user@f.example/x/y", "f.example/x/"},
      {"ftp://f.example/x", ""},
      {"/thread-1-1-1.html", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(forumOf(c.url), c.want) << c.url;
}

TEST(RedirectsTest, MapsHoldEveryThreadAndBoard) {
  const SiteIndex site = sampleSite();
  // The maps below are all built for this forum, so a wrong one ends the test here instead of
  // failing every check after it.
  const std::string forum = mainForum(site);
  ASSERT_EQ(forum, "f.example/bbs/");
  const std::string nginx = redirectMap(RedirectFormat::kNginx, site, forum);
  EXPECT_NE(nginx.find("    2 \"/posts/second/\";\n"), std::string::npos) << nginx;
  EXPECT_NE(nginx.find("#   map_hash_max_size 2048;\n#   map_hash_bucket_size 64;\n"), std::string::npos) << nginx;
  EXPECT_NE(nginx.find("#   if ($forum2md_target) { return 301 $forum2md_target; }"), std::string::npos);
  // The named group hands the thread's number to the map that has the line "2 "/posts/second/";"
  // checked above.
  EXPECT_NE(nginx.find("\"~^/bbs/thread-(?<id>\\d{1,18})-\\d+-\\d+\\.html\\?\" $id;"), std::string::npos) << nginx;
  const std::string apache = redirectMap(RedirectFormat::kApache, site, forum);
  // Threads and boards share one Apache map, so the keys carry a letter: "t1" for thread 1, "b7"
  // for board 7.
  EXPECT_NE(apache.find("\nt1 /posts/first/\n"), std::string::npos) << apache;
  EXPECT_NE(apache.find("\nb7 /categories/%E6%95%99%E7%A8%8B-%E5%8C%BA/\n"), std::string::npos) << apache;
  EXPECT_NE(apache.find("#   RewriteMap forum2md \"txt:"), std::string::npos);
  const std::string netlify = redirectMap(RedirectFormat::kNetlify, site, forum);
  // Netlify matches query parameters apart from the path, hence the separate columns; the "!"
  // makes the redirect apply even where a file exists at that path.
  EXPECT_NE(netlify.find("/bbs/forum.php  mod=viewthread tid=3  /posts/third/  301!\n"), std::string::npos) << netlify;
  EXPECT_NE(netlify.find("/bbs/forum-7-*  /categories/"), std::string::npos) << netlify;
}

}  // namespace
}  // namespace forum2md
