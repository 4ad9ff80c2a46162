/*
 * Checks HTML parsing, selectors, node sets and blank-subtree detection by comparing results with
 * literal expectations. The usual path is HTML text into parseOrDie, a query on the resulting
 * NodeSet, then dump, dumpNode or names to flatten the nodes into a string that one comparison can
 * cover. Many tests loop over a local table of cases and stream the input or selector into the
 * assertion, so a failure names its row. Each set shares ownership of its document, which is why
 * sets derived from temporary parse results stay usable. The last test replaces string dumps with
 * counts and sizes, because its tree is 100,000 levels deep.
 */
#include <quillform/dom.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "dom/tree.h"

namespace quillform::dom {
namespace {

// Uses EXPECT rather than ASSERT because ASSERT macros return without a value and so do not
// compile in a function returning NodeSet. A parse error is therefore recorded as a failure, but
// the caller still goes on with whatever r.value holds.
NodeSet parseOrDie(std::string_view html) {
  Result<NodeSet> r = parseHtml(html);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value;
}

// Compact tree dump: elements as tag[attr=value]{children}, text in quotes,
// comments as <!--text-->, the doctype as !name.
void dumpNode(const DomNode* node, std::string& out) {
  // Text, comment and doctype nodes are written whole and return. Elements write their name and
  // attributes and go on to the children. The document node falls into the default case and adds
  // no name, so a full dump starts directly with a brace, as in "{html{head body}}".
  switch (node->kind) {
    case NodeKind::Text:
      out += "\"" + node->data + "\"";
      return;
    case NodeKind::Comment:
      out += "<!--" + node->data + "-->";
      return;
    case NodeKind::Doctype:
      out += "!" + node->data;
      return;
    case NodeKind::Element:
      out += node->data;
      for (const Attribute& a : node->attrs) {
        // The namespace prefix appears only when there is one, so xlink:href=z dumps as
        // [xlink:href=z]. Values are not escaped; expected strings must contain them literally.
        out += "[" + (a.ns.empty() ? "" : a.ns + ":") + a.key + "=" + a.value + "]";
      }
      break;
    default:
      break;
  }
  // A childless node gets no braces at all, so an empty body dumps as "body" and not "body{}".
  if (node->firstChild == nullptr) return;
  out += "{";
  for (const DomNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    // Keep a childless element's name apart from the next sibling's.
    const DomNode* prev = c->prevSibling;
    // A space is needed only where two bare names would run together, as in "head body" or "!html
    // html". An element with attributes already ends in "]" and one with children in "}", so
    // neither needs it.
    bool afterName = prev != nullptr && (prev->kind == NodeKind::Doctype ||
                                         (prev->isElement() && prev->firstChild == nullptr &&
                                          prev->attrs.empty()));
    if (afterName && c->isElement()) out += " ";
    dumpNode(c, out);
  }
  out += "}";
}

// Nodes are joined without a separator, so two items read "li{...}li{...}".
std::string dump(const NodeSet& set) {
  std::string out;
  for (const DomNode* n : set.nodes()) dumpNode(n, out);
  return out;
}

// One word per node in set order, which makes order and duplicates visible. A comment shows up as
// its own text: <!--c--> is listed as "c".
std::string names(const NodeSet& set) {
  std::string out;
  for (const DomNode* n : set.nodes()) {
    if (!out.empty()) out += " ";
    out += n->kind == NodeKind::Text ? "#text" : n->data;
  }
  return out;
}

TEST(ParseHtmlTest, BuildsTree) {
  const struct {
    const char* html;
    const char* want;  // dump of the document node
  } cases[] = {
      {"<!DOCTYPE html><p>a", "{!html html{head body{p{\"a\"}}}}"},
      {"<UL><LI>a<Li>b</ul>", "{html{head body{ul{li{\"a\"}li{\"b\"}}}}}"},
      {"<Foo-Bar X=1>q</foo-bar>", "{html{head body{foo-bar[x=1]{\"q\"}}}}"},
      {"<p>a&amp;b&nbsp;<!--c-->d", "{html{head body{p{\"a&b\xC2\xA0\"<!--c-->\"d\"}}}}"},
      {"<svg><a xlink:href=z /></svg>",
       "{html{head body{svg{a[xlink:href=z]}}}}"},
      {"<template><b>t</b></template>", "{html{head{template{b{\"t\"}}}body}}"},
      {"", "{html{head body}}"},
  };
  for (const auto& c : cases) {
    NodeSet doc = parseOrDie(c.html);
    // Stops the test before first() could return null and be dereferenced on the next line.
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc.first()->kind, NodeKind::Document) << c.html;
    EXPECT_EQ(dump(doc), c.want) << c.html;
  }
}

// A browser with scripting on reads a noscript element's content as text.
TEST(ParseHtmlTest, NoscriptHoldsItsSourceAsText) {
  const struct {
    const char* html;
    const char* want;  // dump of the body
  } cases[] = {
      {"<p>x</p><noscript><a href=\"/ads\">ads</a> &amp; more</noscript><p>y",
       "body{p{\"x\"}noscript{\"<a href=\"/ads\">ads</a> &amp; more\"}p{\"y\"}}"},
      {"x<noscript></noscript>y", "body{\"x\"noscript\"y\"}"},
      {"x<NOSCRIPT class=n>a\r\nb\rc</NoScript >", "body{\"x\"noscript[class=n]{\"a\nb\nc\"}}"},
      {"x<noscript><b>never closed", "body{\"x\"noscript{\"<b>never closed\"}}"},
      // Where the parser closes the element, the text ends too: nothing is
      // lost or read twice.
      {"<div>x<noscript><p>a</div>after", "body{div{\"x\"noscript{\"<p>a\"}}\"after\"}"},
      // At the very start of a document the parser leaves the head at the
      // first markup a head cannot hold; that markup stays in the body.
      {"<noscript><a href=/ads>ads</a></noscript><p>y", "body{a[href=/ads]{\"ads\"}p{\"y\"}}"},
  };
  for (const auto& c : cases) {
    // The temporary document set is gone after this statement, but body holds the document too, so
    // its nodes remain valid.
    NodeSet body = parseOrDie(c.html).select("body");
    std::string got;
    ASSERT_FALSE(body.empty()) << c.html;
    dumpNode(body.first(), got);
    EXPECT_EQ(got, c.want) << c.html;
  }
  // NUL and broken bytes become U+FFFD as in any other text.
  std::string nul = std::string("x<noscript>a") + '\0' + "\xFF</noscript>";
  NodeSet noscript = parseOrDie(nul).select("noscript");
  // Seven bytes are expected: "a", then the three-byte U+FFFD once for the NUL and once for the
  // 0xFF.
  EXPECT_EQ(noscript.textContent(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Ids are handed out at creation, so this checks that the parser's numbering agrees with a
// pre-order walk. Here the document is 0, the doctype 1, html 2, head 3, body 4, div 5, and the
// final text "d" 12.
TEST(ParseHtmlTest, IdsFollowDocumentOrder) {
  NodeSet doc = parseOrDie("<!DOCTYPE html><div><p>a</p><p>b<i>c</i></p></div>d");
  const DomNode* root = doc.first();
  EXPECT_EQ(root->id, 0u);
  uint32_t expected = 0;
  // Pre-order walk over the links.
  for (const DomNode* n = root; n != nullptr;) {
    EXPECT_EQ(n->id, expected++) << n->data;
    // Go down first. Without a child, climb until some node has a next sibling, then step to it;
    // climbing past the root leaves n null, which ends the loop.
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != nullptr && n->nextSibling == nullptr) n = n->parent;
    if (n != nullptr) n = n->nextSibling;
  }
  // After the walk, expected is the number of nodes reached, 13 here. Equality with size() shows
  // that no created node was left unlinked.
  EXPECT_EQ(expected, doc.document()->size());
}

// A small page in the layout of a discuz-style forum thread.
constexpr const char* kThreadPage = R"(<!DOCTYPE html>
<html><head><title>T</title></head><body>
<h1><span id="thread_subject">Hello &amp; welcome</span></h1>
<div id="postlist">
 <div id="post_1"><table><tr>
  <td class="pls" rowspan="2"><div class="pls favatar"><div class="pi"><div class="authi"><a href="space-1.html" class="xw1">alice</a></div></div></div></td>
  <td class="plc"><div class="pcb"><div class="t_fsz"><table><tr><td class="t_f" id="postmessage_1">Body one<img src="a.png" zoomfile="big.png"><a href="x.html">x</a><code>c</code><ul><li>l1</li><li>l2</li></ul></td></tr></table></div></div></td>
 </tr></table></div>
 <div id="post_2"><table><tr>
  <td class="pls"><div class="pls"><div class="pi"><div class="authi"><a href="space-2.html">bob</a></div></div></div></td>
  <td class="plc"><div class="pcb"><div class="t_fsz"><table><tr><td class="t_f">Body two<a name="anchor">n</a></td></tr></table></div></div></td>
 </tr></table></div>
</div>
<table><tr><td class="t_f">outside the post list</td></tr></table>
</body></html>)";

// GoogleTest constructs a new fixture object for each TEST_F, so every test parses the page again
// and starts with unfilled node caches.
class ThreadPageTest : public ::testing::Test {
 protected:
  NodeSet doc_ = parseOrDie(kThreadPage);
};

TEST_F(ThreadPageTest, SelectorsOfTheTool) {
  const struct {
    const char* selector;
    size_t count;
    // Null means that only the count is checked. The text column also pins the order: "Body
    // onexcl1l2Body twon" is the first post's text, link, code and two list items, followed by the
    // second post's text and its link "n".
    const char* text;  // textContent of the result
  } cases[] = {
      {"#postlist div table", 4, nullptr},
      {"td.pls .pls .pi .authi a", 2, "alicebob"},
      {"#thread_subject", 1, "Hello & welcome"},
      {"tr .plc .pcb .t_fsz table .t_f", 2, "Body onexcl1l2Body twon"},
      {"img", 1, ""},
      {"a[href]", 3, "alicexbob"},
      {"li", 2, "l1l2"},
      {"code", 1, "c"},
      {"td.t_f", 3, nullptr},
      {"#postlist > div > table", 2, nullptr},
      {"div > table td.t_f", 2, nullptr},
      {"body > div td.t_f", 2, nullptr},
      {"td[class=t_f]", 3, nullptr},
      {"a[href='x.html'], a[name=\"anchor\"]", 2, "xn"},
      {"[zoomfile]", 1, nullptr},
      {"*", doc_.select("*").size(), nullptr},
      {"div.pls.favatar", 1, nullptr},
      {"  li  ,  code  ", 3, "cl1l2"},  // document order, not group order
      {"h1>span", 1, "Hello & welcome"},
  };
  for (const auto& c : cases) {
    NodeSet got = doc_.select(c.selector);
    EXPECT_EQ(got.size(), c.count) << c.selector;
    if (c.text != nullptr) {
      EXPECT_EQ(got.textContent(), c.text) << c.selector;
    }
  }
}

TEST_F(ThreadPageTest, InvalidSelectorsSelectNothing) {
  // Covers empty input, dangling combinators and commas, pseudo-classes and pseudo-elements, the
  // "+" and "~" combinators, the "|=" operator, and unfinished or empty parts of attribute, id and
  // class selectors.
  const char* cases[] = {
      "",        " ",        "div >",     "> div",    "div,",   ",div",
      "a:hover", "li:first-child", "a + b", "a ~ b",   "[href",  "[=x]",
      "a[href|=x]", "#",     ".",         "div..x",   "a[href='x]", "::before",
      "div >> p", "a[href=]",
  };
  for (const char* c : cases) {
    EXPECT_TRUE(doc_.select(c).empty()) << "'" << c << "'";
    // The li set has two nodes, so a false result comes from the selector and not from an empty
    // set.
    EXPECT_FALSE(doc_.select("li").matches(c)) << "'" << c << "'";
  }
}

TEST_F(ThreadPageTest, SelectResultsAreUniqueAndInDocumentOrder) {
  // Nested starting points find the same descendants more than once.
  NodeSet roots = doc_.select("div");
  // The first post's inner table lies below #postlist, #post_1, .pcb and .t_fsz, all of them in
  // roots, yet it may appear only once.
  NodeSet tables = roots.select("table");
  EXPECT_EQ(tables.size(), doc_.select("#postlist table").size());
  for (size_t i = 1; i < tables.size(); ++i) {
    // Strictly rising ids prove document order and the absence of duplicates in one comparison.
    EXPECT_LT(tables.nodes()[i - 1]->id, tables.nodes()[i]->id);
  }
  // The starting node itself is never part of the result.
  NodeSet postlist = doc_.select("#postlist");
  EXPECT_TRUE(postlist.select("#postlist").empty());
  EXPECT_EQ(postlist.select("div").at(0).attr("id"), "post_1");
}

TEST_F(ThreadPageTest, AncestorsAndParents) {
  NodeSet link = doc_.select("td.t_f a").at(0);
  // From the inside out these are .t_fsz, .pcb, #post_1 and #postlist.
  EXPECT_EQ(names(link.ancestorsMatching("div")), "div div div div");
  EXPECT_EQ(link.ancestorsMatching("#postlist").size(), 1u);
  EXPECT_EQ(link.ancestorsMatching("td.pls").size(), 0u);
  EXPECT_EQ(names(link.parent()), "td");
  // Siblings share a parent: it appears once.
  EXPECT_EQ(names(doc_.select("li").parent()), "ul");
  // Both items sit in td.t_f, which is nested in td.plc. The two cells are shared by the items, so
  // the result has two entries and not four.
  EXPECT_EQ(names(doc_.select("li").ancestorsMatching("td")), "td td");
  // The document node is never a parent.
  NodeSet html = doc_.children();
  // The doctype is also a child of the document node, but children() returns elements only.
  EXPECT_EQ(names(html), "html");
  EXPECT_TRUE(html.parent().empty());
  EXPECT_TRUE(doc_.parent().empty());
}

TEST(NodeSetTest, AtCountsFromEitherEnd) {
  NodeSet items = parseOrDie("<ul><li>a<li>b<li>c</ul>").select("li");
  const struct {
    int i;
    const char* want;
  } cases[] = {
      {0, "a"}, {2, "c"}, {-1, "c"}, {-3, "a"}, {3, ""}, {-4, ""}, {1000, ""}, {-1000, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(items.at(c.i).textContent(), c.want) << "at(" << c.i << ")";
    // An empty expected text stands for an index out of range, where the set itself must be empty.
    // With three items, -3 is still the first one and -4 is outside.
    EXPECT_EQ(items.at(c.i).size(), *c.want ? 1u : 0u) << "at(" << c.i << ")";
  }
  EXPECT_TRUE(NodeSet().at(0).empty());
  EXPECT_TRUE(NodeSet().at(-1).empty());
}

TEST(NodeSetTest, EmptySetEdges) {
  NodeSet empty;
  EXPECT_TRUE(empty.select("p").empty());
  EXPECT_EQ(empty.textContent(), "");
  EXPECT_EQ(empty.attr("x"), std::nullopt);
  EXPECT_EQ(empty.attrOr("x", "fb"), "fb");
  EXPECT_FALSE(empty.matches("*"));
  EXPECT_TRUE(empty.parent().empty());
  EXPECT_TRUE(empty.children().empty());
  EXPECT_TRUE(empty.contents().empty());
  EXPECT_TRUE(empty.ancestorsMatching("*").empty());
  EXPECT_TRUE(empty.previousElementSiblings().empty());
  EXPECT_EQ(empty.elementIndex(), -1);
  EXPECT_TRUE(empty.exclude("p").empty());
  EXPECT_TRUE(empty.keepIn(empty).empty());
  EXPECT_EQ(empty.innerHtml().value, "");
  EXPECT_EQ(empty.renderHtml().value, "");
  empty.setAttr("a", "b");  // nothing to write to
  int calls = 0;
  empty.forEach([&](int, const NodeSet&) { ++calls; });
  EXPECT_EQ(calls, 0);
  // The cast selects the single-node constructor; a null node must give an empty set, not a set
  // holding null.
  EXPECT_EQ(NodeSet(nullptr, static_cast<DomNode*>(nullptr)).size(), 0u);
}

TEST(NodeSetTest, Attributes) {
  NodeSet doc = parseOrDie("<a href=\"\" title=t TITLE=u data-x='1'>x</a>");
  NodeSet a = doc.select("a");
  const struct {
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"href", ""},          // present but empty
      {"title", "t"},        // the parser drops the repeated attribute
      {"data-x", "1"},
      {"missing", std::nullopt},
      {"HREF", std::nullopt},  // keys compare byte for byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.attr(c.key), c.want) << c.key;
    // value_or replaces only a missing attribute, so href, which is present but empty, must yield
    // "" and not "fb".
    EXPECT_EQ(a.attrOr(c.key, "fb"), c.want.value_or("fb")) << c.key;
  }
  // An existing attribute keeps its place and only its value changes, while a new one goes to the
  // end. The dump below depends on that order.
  a.setAttr("href", "new");
  a.setAttr("data-index", "3");
  EXPECT_EQ(dump(a), "a[href=new][title=t][data-x=1][data-index=3]{\"x\"}");
  // Every node of the set is written.
  NodeSet items = parseOrDie("<ol><li>a<li>b</ol>").select("li");
  items.setAttr("p", "v");
  EXPECT_EQ(dump(items), "li[p=v]{\"a\"}li[p=v]{\"b\"}");
}

TEST(NodeSetTest, ChildrenContentsAndSiblings) {
  NodeSet doc = parseOrDie("<div>t1<p>a</p><!--c--><b>b</b>t2<i>i</i></div><div><s>s</s></div>");
  NodeSet divs = doc.select("div");
  EXPECT_EQ(names(divs.children()), "p b i s");
  EXPECT_EQ(names(divs.at(0).contents()), "#text p c b #text i");
  EXPECT_EQ(names(divs.childrenMatching("b, i")), "b i");
  EXPECT_TRUE(divs.childrenMatching("div >").empty());
  NodeSet i = divs.select("i");
  EXPECT_EQ(names(i.previousElementSiblings()), "b p");
  // The set is b, then i. The first contributes p, the second b and p; the repeated p is dropped.
  EXPECT_EQ(names(divs.select("i, b").previousElementSiblings()), "p b");
  // Text nodes have siblings too, and never match a selector.
  NodeSet text = divs.at(0).contents().at(-2);
  // Counting from the end of "#text p c b #text i", -2 is the second text node.
  EXPECT_EQ(text.textContent(), "t2");
  EXPECT_EQ(names(text.previousElementSiblings()), "b p");
  EXPECT_FALSE(text.matches("*"));
  EXPECT_TRUE(text.children().empty());
  EXPECT_EQ(names(text.parent()), "div");
}

TEST(NodeSetTest, FiltersAndIteration) {
  NodeSet doc = parseOrDie("<p class=x>a</p>text<p>b</p><div class=x>c</div>");
  NodeSet all = doc.select("body").contents();
  EXPECT_EQ(names(all), "p #text p div");
  // Text nodes never match, so exclude keeps them.
  EXPECT_EQ(names(all.exclude(".x")), "#text p");
  // An invalid selector matches nothing, so exclude removes nothing.
  EXPECT_EQ(names(all.exclude("!!")), "p #text p div");
  EXPECT_EQ(names(all.keepIn(doc.select("p"))), "p p");
  EXPECT_TRUE(all.keepIn(NodeSet()).empty());
  // Position 0 drops the first p although it matches, and the text node at position 1 fails
  // matches(), which leaves the second p and the div.
  EXPECT_EQ(names(all.keepWhere([](int pos, const NodeSet& n) {
              return pos > 0 && n.matches("p, div");
            })),
            "p div");
  EXPECT_TRUE(all.matches(".x"));
  EXPECT_FALSE(all.matches("span"));

  std::vector<std::string> seen;
  all.forEach([&](int pos, const NodeSet& n) {
    EXPECT_EQ(n.size(), 1u);
    seen.push_back(std::to_string(pos) + n.textContent());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"0a", "1text", "2b", "3c"}));
  seen.clear();
  // The call at position 1 returns false but has already recorded its node, so two entries are
  // expected and positions 2 and 3 are not visited.
  all.forEachUntil([&](int pos, const NodeSet& n) {
    seen.push_back(std::to_string(pos) + n.textContent());
    return pos < 1;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"0a", "1text"}));
}

TEST(NodeSetTest, TextContentKeepsEverythingButComments) {
  NodeSet doc = parseOrDie("<div> a\n<b> b </b><!--no--><script>s</script>&lt;c&gt;</div><p>d</p>");
  // Script source counts as text, character references arrive decoded, and white space stays
  // untouched.
  EXPECT_EQ(doc.select("div").textContent(), " a\n b s<c>");
  EXPECT_EQ(doc.select("div, p").textContent(), " a\n b s<c>d");
  EXPECT_EQ(doc.select("div").contents().at(0).textContent(), " a\n");
}

TEST(NodeSetTest, ElementIndex) {
  NodeSet doc = parseOrDie("<ol>x<li>a</li> <li>b</li><!--c--><li>c</li>y</ol>");
  NodeSet contents = doc.select("ol").contents();
  // Positions: "x" li " " li comment li "y"
  const int want[] = {0, 0, 1, 1, 2, 2, 3};
  // Guards the want[i] accesses below, which would run past the array if the parser produced more
  // nodes.
  ASSERT_EQ(contents.size(), std::size(want));
  // Asked last-to-first and again first-to-last.
  for (int i = static_cast<int>(contents.size()) - 1; i >= 0; --i) {
    EXPECT_EQ(contents.at(i).elementIndex(), want[i]) << "position " << i;
  }
  // Parsed anew because the first pass may have filled the index caches in doc's nodes. Fresh
  // nodes make the forward pass compute its own values.
  NodeSet again = parseOrDie("<ol>x<li>a</li> <li>b</li><!--c--><li>c</li>y</ol>").select("ol").contents();
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again.at(static_cast<int>(i)).elementIndex(), want[i]) << "position " << i;
  }
  // The document node has no siblings and gives 0, unlike the empty set, which gives -1.
  EXPECT_EQ(doc.elementIndex(), 0);
}

TEST(BlankSubtreeTest, Cases) {
  const struct {
    const char* html;
    bool blank;
  } cases[] = {
      {"<div></div>", true},
      {"<div> \n\t</div>", true},
      {"<div>&nbsp;\u3000\u2003</div>", true},
      {"<div><p> </p><!--text--><br></div>", true},
      {"<div><p> </p><b>x</b></div>", false},
      {"<div><p><i><s> .</s></i></p></div>", false},
      {"<div>\u200B</div>", false},  // zero width space is not White_Space
      {"<div>\xff</div>", false},
  };
  for (const auto& c : cases) {
    NodeSet div = parseOrDie(c.html).select("div");
    EXPECT_EQ(isBlankSubtree(div.first()), c.blank) << c.html;
  }
  // Asking about a part first and the whole later uses and keeps the caches.
  NodeSet doc = parseOrDie("<div><p> </p><p>x</p></div>");
  NodeSet ps = doc.select("p");
  // This caches "blank" for the first p only. The div asked about next must still find the "x" in
  // its second p, and that p must then report its own text.
  EXPECT_TRUE(isBlankSubtree(ps.at(0).first()));
  EXPECT_FALSE(isBlankSubtree(doc.select("div").first()));
  EXPECT_FALSE(isBlankSubtree(ps.at(1).first()));
  // A null node counts as blank.
  EXPECT_TRUE(isBlankSubtree(nullptr));
}

// A function that called itself once per level would need 100,000 nested stack frames here. That
// is also why the recursive dumpNode is not used in this test.
TEST(DeepDocumentTest, HundredThousandLevels) {
  constexpr int kDepth = 100000;
  std::string html;
  html.reserve(kDepth * 20);
  for (int i = 0; i < kDepth; ++i) html += "<span class=s>";
  html += "deep<br>";
  for (int i = 0; i < kDepth; ++i) html += "</span>";
  {
    // The inner scope ends the life of every set sharing this document, so freeing the deep tree
    // is part of the test.
    NodeSet doc = parseOrDie(html);
    NodeSet spans = doc.select("span.s");
    ASSERT_EQ(spans.size(), static_cast<size_t>(kDepth));
    EXPECT_EQ(doc.select("body span span > br").size(), 1u);
    // The last span in document order is the innermost one, so all 99,999 others are its
    // ancestors.
    EXPECT_EQ(spans.at(-1).ancestorsMatching("span").size(), static_cast<size_t>(kDepth - 1));
    EXPECT_EQ(doc.textContent(), "deep");
    EXPECT_FALSE(isBlankSubtree(doc.first()));
    Result<std::string> html_out = doc.select("body").innerHtml();
    ASSERT_TRUE(html_out.ok());
    // The serializer quotes attribute values and writes br as "<br/>". Each level takes 23 bytes
    // and the innermost content 9, which makes 2,300,009 bytes.
    EXPECT_EQ(html_out.value.size(), kDepth * (std::string_view("<span class=\"s\"></span>").size()) +
                                          std::string_view("deep<br/>").size());
    EXPECT_TRUE(doc.renderHtml().ok());
  }  // the document is freed here
}

}  // namespace
}  // namespace quillform::dom
