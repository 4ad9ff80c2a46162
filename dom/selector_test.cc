#include <quillform/dom.h>

#include <gtest/gtest.h>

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
      "[a=]", "[a='x]", "[a^=x]", "[a|=x]", "[1]", "p[a]b", "p/b", "p)",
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

TEST(SelectorTest, CachedCompilesOncePerText) {
  const Selector& a = Selector::cached("div p");
  const Selector& b = Selector::cached(std::string("div ") + "p");
  EXPECT_EQ(&a, &b);
  EXPECT_NE(&a, &Selector::cached("div  p"));
  EXPECT_FALSE(Selector::cached("p >").valid());
  // Many threads asking at once get the same object.
  std::vector<const Selector*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &Selector::cached("td.pls a"); });
  }
  for (std::thread& t : threads) t.join();
  for (const Selector* s : seen) EXPECT_EQ(s, seen.front());
}

}  // namespace
}  // namespace quillform::dom
