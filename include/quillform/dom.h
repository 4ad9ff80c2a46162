// quillform's document layer: HTML parsed with the HTML5 algorithm into a
// tree of DomNodes owned by its Document, NodeSet (an ordered set of nodes of
// one document with the query operations the converter is written against),
// compiled CSS selectors, HTML serialization, and the charset decoder that
// turns downloaded bytes into the UTF-8 text the parser reads. Calls that can
// fail return a Result.
//
// Ownership: a Document owns every node of its tree; a NodeSet shares
// ownership of its document, so nodes stay valid as long as any set of
// their document (or the Document itself) is alive.
//
// A tree is built in one go, nodes created in document order and appended
// as last children: by parseHtml, or inside this project by the internal
// tree builder (forum2md copies a page into a new document with it, leaving
// the site's furniture out). A built tree is never restructured; the only
// write is NodeSet::setAttr. Nothing here recurses over the tree, so
// documents of any depth can be parsed, queried, serialized and freed.
//
// Threads: nothing but NodeSet::setAttr writes to a document, so any number
// of threads may read one document (query, select, serialize) at the same
// time, as long as none calls setAttr on it meanwhile. Different documents
// share nothing. Selector::cached and the charset functions may be called
// from any thread.
#ifndef QUILLFORM_DOM_H_
#define QUILLFORM_DOM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillform::dom {

// ---- Results of calls that can fail

// A value returned together with an error text, for calls that can fail.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  std::string error;  // empty when the call succeeded

  bool ok() const { return error.empty(); }

  static Result success(T v) { return Result{std::move(v), {}}; }
  static Result failure(std::string message) { return Result{T{}, std::move(message)}; }
};

// ---- The document tree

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
  uint32_t id = 0;  // position in document order, 0 for the document node
  std::string data;
  std::vector<Attribute> attrs;
  DomNode* parent = nullptr;
  DomNode* firstChild = nullptr;
  DomNode* lastChild = nullptr;
  DomNode* prevSibling = nullptr;
  DomNode* nextSibling = nullptr;

  bool isElement() const { return kind == NodeKind::Element; }
  bool isElement(std::string_view tag) const {
    return kind == NodeKind::Element && data == tag;
  }
};

// Owns every node of one document. Freeing it frees all nodes without
// recursion. Its tree is built by parseHtml or the internal tree builder
// (see the top of this file) and cannot be restructured afterwards.
class Document {
 public:
  Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  DomNode* root() { return &blocks_.front()[0]; }
  const DomNode* root() const { return &blocks_.front()[0]; }
  size_t size() const { return size_; }
  // The node whose id is `id` (< size()).
  const DomNode* node(size_t id) const { return &blocks_[id / kBlockSize][id % kBlockSize]; }

 private:
  friend class DocumentBuilder;  // the tree builder (dom/builder.h)

  // A new node owned by this document, not yet linked into the tree; its id
  // is the number of nodes created before it.
  DomNode* newNode(NodeKind kind, std::string data);
  // Links `child` as the last child of `parent`.
  static void appendChild(DomNode* parent, DomNode* child);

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
  // empty set.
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

// ---- CSS selectors

// Compiled CSS selector groups: type or "*", "#id", ".class" (against the
// white-space separated class list), "[attr]", "[attr=\"value\"]" and the
// prefix, suffix and substring forms "[attr^=v]", "[attr$=v]", "[attr*=v]"
// (values also unquoted or single-quoted; the last three never match with
// an empty value), joined by the descendant and child (">") combinators,
// groups separated by ",". Matching follows the W3C Selectors standard. Tag
// names and attribute keys compare byte for byte.
//
// What a query costs: constructing a Selector compiles its text (reads it
// once, allocating a little per compound); matching a compiled Selector
// allocates nothing and takes no lock. The NodeSet calls that take the
// selector as text (select, matches, childrenMatching, ancestorsMatching,
// exclude) get the compiled form from Selector::cached: each thread keeps
// the last 32 distinct texts of up to 256 bytes it compiled, so a loop over
// a few fixed texts compiles each once per thread, and any other text is
// compiled on the call. No lock is taken and the cache never holds more than
// those 32 selectors per thread, however many texts pass through it. A
// caller that queries with many distinct texts ("#post_" + id for every
// post), or with one text on a hot path, compiles a Selector once, keeps it
// and passes it to the overloads that take a Selector.
class Selector {
 public:
  // Compiles `text`. An invalid selector compiles to one that matches
  // nothing (valid() is false); this never throws.
  explicit Selector(std::string_view text);
  ~Selector();
  Selector(Selector&&) noexcept;
  Selector& operator=(Selector&&) noexcept;

  bool valid() const;
  // True when `node` is an element matching one selector of the group.
  bool matches(const DomNode* node) const;

  // The compiled form of `text`, from a small cache of the texts the
  // calling thread compiled last (see "What a query costs" above). The
  // selector lives as long as the returned pointer, also after the cache
  // let go of it.
  static std::shared_ptr<const Selector> cached(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- Charset decoding

// Character-set detection and conversion of downloaded HTML pages, the way a
// browser decides how to read the bytes: a byte-order mark first, then the
// charset parameter of the Content-Type header, then a <meta charset> or
// <meta http-equiv="Content-Type" content="...; charset=..."> found within
// the first 1024 bytes. Labels are mapped to encodings as the WHATWG Encoding
// standard does (trimmed, case-insensitive; "gbk", "gb2312", "x-gbk" and the
// other GBK labels read as GB18030, "latin1" and "us-ascii" as windows-1252,
// and so on). Conversion to UTF-8 goes through glibc's iconv.
//
// Every call is a pure function of its arguments and may be used from several
// threads at once.
//
// The page as UTF-8 text for the HTML parser:
// - with an `overrideLabel` that is a known label, `body` converted from that
//   encoding (whatever the page declares);
// - else `body` unchanged when it is valid UTF-8;
// - else `body` converted from the encoding it declares (byte-order mark,
//   Content-Type charset, <meta> declaration, in that order);
// - else (no declaration, unknown label, encoding iconv lacks) `body`
//   unchanged.
std::string decodeToUtf8(std::string_view body, std::string_view contentType,
                         std::string_view overrideLabel = "");

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_H_
