#include <quillform/dom.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer runtime (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillform::dom {
namespace {

// The element with id "t" in `html`.
NodeSet target(const NodeSet& doc) { return doc.select("#t"); }

TEST(SelectorTest, MatchesElement) {
  const struct {
    const char* html;
    const char* selector;
    bool want;
  } cases[] = {
      // Type, universal, id, class.
      {"<p id=t>", "p", true},
      {"<p id=t>", "P", false},  // tag names compare byte for byte
      {"<p id=t>", "*", true},
      {"<p id=t>", "#t", true},
      {"<p id=t>", "p#t.x", false},
      {"<p id=t class='a  b\tc'>", ".b", true},
      {"<p id=t class='a  b\tc'>", ".a.c", true},
      {"<p id=t class='ab'>", ".a", false},
      {"<p id=t class=''>", ".a", false},
      {"<p id=t class='A'>", ".a", false},
      // Attributes.
      {"<a id=t href>", "a[href]", true},
      {"<a id=t href=''>", "[href='']", true},
      {"<a id=t>", "a[href]", false},
      {"<a id=t href=u.html>", "a[href=\"u.html\"]", true},
      {"<a id=t href=u.html>", "a[href='u.html']", true},
      {"<a id=t href=u>", "a[ href = u ]", true},
      {"<a id=t href=u.html>", "a[href=u]", false},
      {"<a id=t data-x=1>", "[data-x='1'][id=t]", true},
      // Prefix, suffix and substring forms; an empty value matches nothing.
      {"<div id=t>", "[id^=t]", true},
      {"<div id=t class=postmessage_12>", "div[class^=postmessage_]", true},
      {"<div id=t class=postmessage>", "[class^=post][id^=\"\"]", false},
      {"<img id=t src='a/b.GIF'>", "img[src$='.GIF']", true},
      {"<img id=t src='a/b.GIF'>", "img[src$=\".gif\"]", false},
      {"<img id=t src='a/b.gif'>", "img[src$=b]", false},
      {"<a id=t href='forum.php?mod=attachment&aid=1'>", "a[href*=\"mod=attachment\"]", true},
      {"<a id=t href='forum.php?mod=attachment&aid=1'>", "a[href *= 'forum.php?mod=attachment&aid=1']", true},
      {"<a id=t href='x'>", "a[href*='xy']", false},
      {"<a id=t href=''>", "a[href^=''], a[href$=''], a[href*='']", false},
      {"<a id=t>", "a[href^=a], a[href*=a]", false},
      {"<a id=t href=ab>", "a[href^=b], a[href$=a]", false},
      // Combinators, with backtracking over ancestors.
      {"<div><p><b id=t>", "div b", true},
      {"<div><p><b id=t>", "div > b", false},
      {"<div><p><b id=t>", "div > p > b", true},
      {"<div><p><b id=t>", "div>p>b", true},
      {"<x-a><x-b><x-b><x-c id=t>", "x-a > x-b x-c", true},
      {"<x-a><x-b><x-b><x-c id=t>", "x-a > x-b > x-c", false},
      {"<div class=a><div><div class=b><div><p id=t>", ".a > div .b p", true},
      {"<div class=a><div><div class=b><div><p id=t>", ".a > .b p", false},
      {"<div class=b><div class=a><div><p id=t>", ".a .b p", false},
      {"<p id=t>", "html body p", true},
      {"<p id=t>", "body > p", true},
      {"<p id=t>", "html > p", false},
      // Groups.
      {"<p id=t>", "a, p", true},
      {"<p id=t>", "a,b", false},
  };
  for (const auto& c : cases) {
    Result<NodeSet> doc = parseHtml(c.html);
    ASSERT_TRUE(doc.ok());
    NodeSet t = target(doc.value);
    ASSERT_EQ(t.size(), 1u) << c.html;
    Selector sel(c.selector);
    EXPECT_TRUE(sel.valid()) << c.selector;
    EXPECT_EQ(sel.matches(t.first()), c.want) << c.selector << " on " << c.html;
    EXPECT_EQ(t.matches(c.selector), c.want) << c.selector << " on " << c.html;
  }
}

TEST(SelectorTest, InvalidSelectorsNeverMatch) {
  const char* cases[] = {
      "", "   ", ",", "p,", ",p", "p >", "> p", "p > > b", "p + b", "p ~ b",
      "p:first-child", ":not(a)", "p::before", "#", ".", "..a", ".1a", "[", "[a",
      "[a=]", "[a='x]", "[a^x]", "[a^]", "[a^=]", "[a*=.x]", "[a $= x",
      "[a ^= x]x", "[a|=x]", "[a~=x]", "[a!=x]", "[1]", "p[a]b", "p/b", "p)",
  };
  Result<NodeSet> doc = parseHtml("<p class=a a=x id=t>");
  ASSERT_TRUE(doc.ok());
  const DomNode* t = target(doc.value).first();
  for (const char* c : cases) {
    Selector sel(c);
    EXPECT_FALSE(sel.valid()) << "'" << c << "'";
    EXPECT_FALSE(sel.matches(t)) << "'" << c << "'";
  }
}

TEST(SelectorTest, NonElementsNeverMatch) {
  Result<NodeSet> doc = parseHtml("<!DOCTYPE html><p>text<!--c--></p>");
  ASSERT_TRUE(doc.ok());
  Selector any("*");
  EXPECT_FALSE(any.matches(doc.value.first()));  // the document node
  EXPECT_FALSE(any.matches(nullptr));
  NodeSet contents = doc.value.select("p").contents();
  for (const DomNode* n : contents.nodes()) {
    EXPECT_FALSE(any.matches(n)) << n->data;
  }
  EXPECT_FALSE(any.matches(doc.value.contents().first()));  // the doctype
}

TEST(SelectorTest, CachedKeepsRecentTextsOfEachThread) {
  Result<NodeSet> doc = parseHtml("<div><p id=t>x</p></div>");
  ASSERT_TRUE(doc.ok());
  const DomNode* p = target(doc.value).first();

  std::shared_ptr<const Selector> a = Selector::cached("div p");
  EXPECT_EQ(a, Selector::cached(std::string("div ") + "p"));
  EXPECT_NE(a, Selector::cached("div  p"));
  EXPECT_FALSE(Selector::cached("p >")->valid());

  // Enough other texts push "div p" out of the cache; the selector held
  // stays whole, and the text compiles again.
  for (int i = 0; i < 100; ++i) Selector::cached("p.c" + std::to_string(i));
  EXPECT_TRUE(a->matches(p));
  std::shared_ptr<const Selector> again = Selector::cached("div p");
  EXPECT_NE(a, again);
  EXPECT_TRUE(again->matches(p));

  // Long texts are compiled on every call and never kept.
  std::string longText = "div" + std::string(300, ' ') + "p";
  EXPECT_NE(Selector::cached(longText), Selector::cached(longText));
  EXPECT_TRUE(Selector::cached(longText)->matches(p));

  // Each thread has its own cache: threads asking at once get working
  // selectors and never another thread's.
  std::vector<std::shared_ptr<const Selector>> seen(8);
  std::vector<char> matched(seen.size());  // not vector<bool>: threads write neighbouring elements
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) Selector::cached("#x" + std::to_string(k));
      seen[i] = Selector::cached("div > p");
      matched[i] = seen[i] == Selector::cached("div > p") && doc.value.select("div > p").first() == p;
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(matched[i]) << i;
    EXPECT_TRUE(seen[i]->matches(p)) << i;
    if (i > 0) {
      EXPECT_NE(seen[i], seen[0]) << i;
    }
  }
}

// Bytes the process holds: live heap bytes under AddressSanitizer (whose
// quarantine keeps freed memory resident), else the resident set.
size_t memoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

TEST(SelectorTest, DistinctTextsLeaveMemoryAsItWas) {
  std::string html;
  for (int i = 0; i < 20; ++i) {
    html += "<div class=post id=post_" + std::to_string(i) + "><p>text <a href=#>link</a></p></div>";
  }
  Result<NodeSet> doc = parseHtml(html);
  ASSERT_TRUE(doc.ok());
  NodeSet body = doc.value.select("body");
  NodeSet links = doc.value.select("a");

  // Each query with a fresh text, as a caller building selectors from data
  // does, in turn through every call that takes text. Each finds one node.
  auto query = [&](int i) -> size_t {
    std::string post = "#post_" + std::to_string(i % 20);
    std::string none = ", .c" + std::to_string(i);  // matches nothing
    switch (i % 5) {
      case 0: return doc.value.select(post + none).size();
      case 1: return links.ancestorsMatching(post + none).size();
      case 2: return links.matches("a" + none) ? 1 : 0;
      case 3: return links.exclude(":not-a-selector" + none).size() == 20 ? 1 : 0;
      default: return body.childrenMatching(post + none).size();
    }
  };
  size_t found = 0;
  for (int i = 0; i < 1000; ++i) found += query(i);  // the allocator settles
  size_t before = memoryInUse();
  for (int i = 1000; i < 101000; ++i) found += query(i);
  size_t after = memoryInUse();

  EXPECT_LT(after, before + 4 * 1024 * 1024) << "before " << before << ", after " << after;
  EXPECT_EQ(found, 101000u);  // every query still found its node
}

}  // namespace
}  // namespace quillform::dom
