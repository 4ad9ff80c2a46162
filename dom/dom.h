// The document layer: a parsed HTML5 document as a tree of DomNodes owned by
// its Document, and NodeSet, an ordered set of nodes of one document with the
// query operations the converter and the tool are written against.
//
// Trees are built once by parseHtml and never restructured afterwards; the
// only write is NodeSet::setAttr. Nothing here recurses over the tree, so
// documents of any depth can be parsed, queried, serialized and freed.
//
// Threads: a Document and its NodeSets may be read by several threads at once
// only while nobody calls setAttr on it; the lazily filled caches inside the
// nodes are written by const queries, so one document must not be queried by
// two threads at the same time.
#ifndef FORUM2MD_DOM_DOM_H_
#define FORUM2MD_DOM_DOM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dom/result.h"

namespace dom {

class Selector;

enum class NodeKind : uint8_t { Error, Text, Document, Element, Comment, Doctype };

struct Attribute {
  std::string ns;  // "", "xlink", "xml" or "xmlns"
  std::string key;
  std::string value;
};

// One node of a parsed document. `data` is the lower-case tag name of an
// element, the text of a text node, the comment text or the doctype name.
// Links are null where there is no such node. Nodes are owned by their
// Document and live exactly as long as it does.
struct DomNode {
  NodeKind kind = NodeKind::Error;
  // Caches of facts derived from the (never restructured) tree, filled on
  // first use. Only the document layer and the converter's sibling walks use
  // them; they never change what the tree says. They sit between the other
  // fields where padding would be.
  mutable uint8_t blankCache = 0;         // 0 unknown, 1 blank, 2 has text
  mutable uint8_t siblingCacheFlags = 0;  // bit 0: prev, bit 1: next filled
  uint32_t id = 0;  // position in document order, 0 for the document node
  std::string data;
  std::vector<Attribute> attrs;
  DomNode* parent = nullptr;
  DomNode* firstChild = nullptr;
  DomNode* lastChild = nullptr;
  DomNode* prevSibling = nullptr;
  DomNode* nextSibling = nullptr;
  mutable int32_t elementIndexCache = -1;  // preceding element siblings
  mutable int32_t textIndexCache = -1;     // preceding element siblings with text
  mutable const DomNode* prevTextCache = nullptr;
  mutable const DomNode* nextTextCache = nullptr;

  bool isElement() const { return kind == NodeKind::Element; }
  bool isElement(std::string_view tag) const {
    return kind == NodeKind::Element && data == tag;
  }
};

// Owns every node of one parsed document. Freeing it frees all nodes without
// recursion.
class Document {
 public:
  Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  DomNode* root() { return &blocks_.front()[0]; }
  const DomNode* root() const { return &blocks_.front()[0]; }
  size_t size() const { return size_; }

  // A new node owned by this document, not yet linked into the tree; its id
  // is the number of nodes created before it.
  DomNode* newNode(NodeKind kind, std::string data);
  // Links `child` as the last child of `parent`.
  static void appendChild(DomNode* parent, DomNode* child);

 private:
  // Nodes live in blocks of kBlockSize, so their addresses never change; the
  // first node is the root.
  static constexpr size_t kBlockSize = 64;
  std::vector<std::unique_ptr<DomNode[]>> blocks_;
  size_t size_ = 0;
};

// An ordered set of nodes of one parsed document, without duplicates.
// Operations return a new set and leave this one as it was; only setAttr
// writes into the document. A set keeps its document alive.
class NodeSet {
 public:
  NodeSet() = default;
  NodeSet(std::shared_ptr<Document> doc, std::vector<DomNode*> nodes);
  // The set holding one node of `doc` (empty when `node` is null).
  NodeSet(std::shared_ptr<Document> doc, DomNode* node);

  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  // The first node, or null for an empty set.
  DomNode* first() const { return nodes_.empty() ? nullptr : nodes_.front(); }
  const std::vector<DomNode*>& nodes() const& { return nodes_; }
  // On a temporary set the nodes are moved out, so that
  // `for (DomNode* n : set.select("a").nodes())` never reads a freed vector.
  std::vector<DomNode*> nodes() && { return std::move(nodes_); }
  const std::shared_ptr<Document>& document() const { return doc_; }

  // Element descendants of each node (the node itself excluded) matching the
  // selector group, in document order, without duplicates. An invalid
  // selector selects nothing.
  NodeSet select(std::string_view selector) const;
  NodeSet select(const Selector& selector) const;

  // The set of the i-th node; -1 is the last. Out of range: empty.
  NodeSet at(int i) const;

  // The data of every text node in the subtrees of the nodes (a text node's
  // own data included), concatenated in document order. Nothing is trimmed.
  std::string textContent() const;

  // Value of the first attribute named `key` on the first node; an empty
  // value is present. Empty set or no such attribute: nullopt.
  std::optional<std::string> attr(std::string_view key) const;
  // That value when present (even empty), else `fallback`.
  std::string attrOr(std::string_view key, std::string_view fallback) const;
  // On every node, overwrites the first attribute named `key`, else appends
  // one without namespace.
  void setAttr(std::string_view key, std::string_view value) const;

  // True when at least one node is an element matching the selector. False
  // for an empty set and for an invalid selector.
  bool matches(std::string_view selector) const;
  bool matches(const Selector& selector) const;

  // The parent of each node where it is an element (never the document).
  NodeSet parent() const;
  // The element children of each node, in order.
  NodeSet children() const;
  NodeSet childrenMatching(std::string_view selector) const;
  // All child nodes of each node (elements, text, comments...), in order.
  NodeSet contents() const;
  // The element ancestors of each node, nearest first, matching the selector.
  NodeSet ancestorsMatching(std::string_view selector) const;
  NodeSet ancestorsMatching(const Selector& selector) const;
  // The preceding element siblings of each node, nearest first.
  NodeSet previousElementSiblings() const;
  // The number of preceding element siblings of the first node; -1 for an
  // empty set. Amortised O(1) when asked for the siblings in order.
  int elementIndex() const;

  // The nodes that do not match the selector; non-element nodes stay.
  NodeSet exclude(std::string_view selector) const;
  // The nodes that are also in `other`.
  NodeSet keepIn(const NodeSet& other) const;
  // The nodes for which pred(position, single-node set) holds.
  NodeSet keepWhere(const std::function<bool(int, const NodeSet&)>& pred) const;

  // Calls fn(position from 0, single-node set) for each node in order.
  void forEach(const std::function<void(int, const NodeSet&)>& fn) const;
  // The same, stopping after a call that returns false.
  void forEachUntil(const std::function<bool(int, const NodeSet&)>& fn) const;

  // HTML serialization of all children of the first node; "" for an empty
  // set.
  [[nodiscard]] Result<std::string> innerHtml() const;
  // HTML serialization of the first node itself (outer HTML); "" for an
  // empty set.
  [[nodiscard]] Result<std::string> renderHtml() const;

 private:
  std::shared_ptr<Document> doc_;
  std::vector<DomNode*> nodes_;
};

// Parses bytes with the HTML5 parsing algorithm (no charset conversion) into
// a set holding the document node. When the page has a doctype, a doctype
// node is the document's first child.
[[nodiscard]] Result<NodeSet> parseHtml(std::string_view html);

// Decodes HTML character references (named, with or without ";" where HTML
// allows it, decimal and hexadecimal).
std::string unescapeEntities(std::string_view text);

// Text of the subtree of `node` (its own data for a text node), appended to
// `out`, in document order. Comments and doctypes add nothing.
void appendText(const DomNode* node, std::string& out);

// True when the text of the subtree of `node` is empty or only Unicode white
// space. Cached in the node.
bool isBlankSubtree(const DomNode* node);

}  // namespace dom

#endif  // FORUM2MD_DOM_DOM_H_
