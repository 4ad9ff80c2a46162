// Document ownership, tree walks and the NodeSet queries.
#include <quillform/dom.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "dom/unicode.h"
#include "dom/tree.h"

namespace quillform::dom {

// The document node is made first, so it has id 0, and blocks_ is not empty once a Document
// exists.
Document::Document() { newNode(NodeKind::Document, ""); }

// Nodes live in blocks of fixed size. When blocks_ grows only the pointers to the blocks move, so
// a DomNode* stays good for as long as the document keeps its blocks.
DomNode* Document::newNode(NodeKind kind, std::string data) {
  // True at 0, kBlockSize, 2 * kBlockSize and so on, when the last block is full or there is none
  // yet.
  if (size_ % kBlockSize == 0) blocks_.push_back(std::make_unique<DomNode[]>(kBlockSize));
  DomNode& node = blocks_.back()[size_ % kBlockSize];
  node.kind = kind;
  node.data = std::move(data);
  node.id = static_cast<uint32_t>(size_++);
  return &node;
}

// Takes constant time. `child` must not be linked anywhere yet: its old parent and siblings would
// go on pointing at it.
void Document::appendChild(DomNode* parent, DomNode* child) {
  child->parent = parent;
  child->prevSibling = parent->lastChild;
  child->nextSibling = nullptr;
  if (parent->lastChild != nullptr) {
    parent->lastChild->nextSibling = child;
  } else {
    parent->firstChild = child;
  }
  parent->lastChild = child;
}

namespace {

// The node after `node` in document order within the subtree of `root`, or
// null at its end. With skipChildren, the subtree of `node` is passed over.
const DomNode* nextInSubtree(const DomNode* node, const DomNode* root,
                             bool skipChildren = false) {
  // Walks by links instead of recursion, so a very deep tree cannot exhaust the stack.
  if (!skipChildren && node->firstChild != nullptr) return node->firstChild;
  // Climbs until some ancestor has a next sibling. Stopping at `root` keeps the walk from running
  // on into the siblings of `root` itself.
  while (node != root) {
    if (node->nextSibling != nullptr) return node->nextSibling;
    node = node->parent;
  }
  return nullptr;
}

// Collects nodes into a list without duplicates, keeping the first
// occurrence. Small results are checked by scanning; larger ones switch to a
// bitmap indexed by node id.
class UniqueCollector {
 public:
  explicit UniqueCollector(const Document* doc) : doc_(doc) {}

  void add(DomNode* node) {
    // An empty bitmap means that the collector is still in its scanning phase.
    if (bits_.empty()) {
      if (nodes_.size() < kScanLimit) {
        if (std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end()) {
          return;
        }
        nodes_.push_back(node);
        return;
      }
      // One bit per id, rounded up: 100 nodes give 100 / 64 + 1 = 2 words. The ids index this
      // directly, so added nodes must belong to `doc_`.
      bits_.assign(doc_->size() / 64 + 1, 0);
      // The nodes collected so far must be marked as well, or a repeat of one of them would be
      // added again.
      for (const DomNode* n : nodes_) mark(n->id);
    }
    if (marked(node->id)) return;
    mark(node->id);
    nodes_.push_back(node);
  }

  // Moves the list out, so this is the last call on a collector.
  std::vector<DomNode*> take() { return std::move(nodes_); }

 private:
  static constexpr size_t kScanLimit = 32;
  // Id 70, for example, is bit 6 of word 1. The one is 64 bits wide because the shift goes up to
  // 63.
  void mark(uint32_t id) { bits_[id / 64] |= uint64_t{1} << (id % 64); }
  bool marked(uint32_t id) const {
    return (bits_[id / 64] >> (id % 64)) & 1;
  }

  const Document* doc_;
  std::vector<DomNode*> nodes_;
  std::vector<uint64_t> bits_;
};

}  // namespace

void appendText(const DomNode* node, std::string& out) {
  if (node == nullptr) return;
  for (const DomNode* n = node; n != nullptr; n = nextInSubtree(n, node)) {
    if (n->kind == NodeKind::Text) out += n->data;
  }
}

// Stops at the first text that is not blank. A null node and a subtree without text both count as
// blank.
bool isBlankSubtree(const DomNode* node) {
  for (const DomNode* n = node; n != nullptr; n = nextInSubtree(n, node)) {
    if (n->kind == NodeKind::Text && !isBlank(n->data)) return false;
  }
  return true;
}

// Takes the list as given, duplicates included; queries that could meet a node twice filter with
// UniqueCollector first.
NodeSet::NodeSet(std::shared_ptr<Document> doc, std::vector<DomNode*> nodes)
    : doc_(std::move(doc)), nodes_(std::move(nodes)) {}

NodeSet::NodeSet(std::shared_ptr<Document> doc, DomNode* node)
    : doc_(std::move(doc)) {
  if (node != nullptr) nodes_.push_back(node);
}

NodeSet NodeSet::select(std::string_view selector) const {
  // The temporary shared pointer lives until the end of this statement, so the selector outlasts
  // the call.
  return select(*Selector::cached(selector));
}

// Looks at descendants, not at the nodes of the set themselves. If one node of the set lies inside
// another, its matches are met twice, which the collector filters out. Results come root by root,
// so they follow document order only if the roots do.
NodeSet NodeSet::select(const Selector& selector) const {
  if (nodes_.empty() || !selector.valid()) return NodeSet(doc_, {});
  UniqueCollector out(doc_.get());
  for (DomNode* root : nodes_) {
    for (const DomNode* n = nextInSubtree(root, root); n != nullptr;
         n = nextInSubtree(n, root)) {
      if (selector.matches(n)) out.add(const_cast<DomNode*>(n));
    }
  }
  return NodeSet(doc_, out.take());
}

// Negative positions count from the end: in a set of 3, -1 gives index 2, while -4 gives -1 and so
// an empty set.
NodeSet NodeSet::at(int i) const {
  long n = static_cast<long>(nodes_.size());
  long index = i < 0 ? n + i : i;
  if (index < 0 || index >= n) return NodeSet(doc_, {});
  return NodeSet(doc_, nodes_[static_cast<size_t>(index)]);
}

// Texts are joined without a separator. If the set holds a node and also one of its ancestors, the
// inner text appears twice.
std::string NodeSet::textContent() const {
  std::string out;
  for (const DomNode* n : nodes_) appendText(n, out);
  return out;
}

// Reads the first node only. nullopt means no such attribute, which differs from one with an empty
// value.
std::optional<std::string> NodeSet::attr(std::string_view key) const {
  if (nodes_.empty()) return std::nullopt;
  for (const Attribute& a : nodes_.front()->attrs) {
    if (a.key == key) return a.value;
  }
  return std::nullopt;
}

std::string NodeSet::attrOr(std::string_view key,
                            std::string_view fallback) const {
  std::optional<std::string> value = attr(key);
  return value ? std::move(*value) : std::string(fallback);
}

// Const because the set stays the same; the nodes do change, and other sets over this document see
// it.
void NodeSet::setAttr(std::string_view key, std::string_view value) const {
  for (DomNode* n : nodes_) {
    auto it = std::find_if(n->attrs.begin(), n->attrs.end(),
                           [&](const Attribute& a) { return a.key == key; });
    if (it != n->attrs.end()) {
      it->value = std::string(value);
    } else {
      n->attrs.push_back({"", std::string(key), std::string(value)});
    }
  }
}

bool NodeSet::matches(std::string_view selector) const {
  return matches(*Selector::cached(selector));
}

bool NodeSet::matches(const Selector& selector) const {
  return std::any_of(nodes_.begin(), nodes_.end(),
                     [&](const DomNode* n) { return selector.matches(n); });
}

// Siblings share a parent, hence the collector. A parent that is not an element, such as the
// document node, is left out.
NodeSet NodeSet::parent() const {
  UniqueCollector out(doc_.get());
  for (DomNode* n : nodes_) {
    if (n->parent != nullptr && n->parent->isElement()) out.add(n->parent);
  }
  return NodeSet(doc_, out.take());
}

// Every node has one parent, so the children of distinct nodes are distinct.
NodeSet NodeSet::children() const {
  std::vector<DomNode*> out;
  for (DomNode* n : nodes_) {
    for (DomNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->isElement()) out.push_back(c);
    }
  }
  return NodeSet(doc_, std::move(out));
}

NodeSet NodeSet::childrenMatching(std::string_view selector) const {
  // Held in a local so that the selector stays alive through the loops below, which use it by
  // reference.
  const std::shared_ptr<const Selector> compiled = Selector::cached(selector);
  const Selector& sel = *compiled;
  std::vector<DomNode*> out;
  for (DomNode* n : nodes_) {
    for (DomNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
      if (sel.matches(c)) out.push_back(c);
    }
  }
  return NodeSet(doc_, std::move(out));
}

// Takes text and other kinds of child too, where children() keeps elements only.
NodeSet NodeSet::contents() const {
  std::vector<DomNode*> out;
  for (DomNode* n : nodes_) {
    for (DomNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
      out.push_back(c);
    }
  }
  return NodeSet(doc_, std::move(out));
}

NodeSet NodeSet::ancestorsMatching(std::string_view selector) const {
  return ancestorsMatching(*Selector::cached(selector));
}

// For each node the nearest ancestor comes first. Nodes of the set may share ancestors, so repeats
// are dropped.
NodeSet NodeSet::ancestorsMatching(const Selector& selector) const {
  UniqueCollector out(doc_.get());
  for (DomNode* n : nodes_) {
    for (DomNode* a = n->parent; a != nullptr && a->isElement(); a = a->parent) {
      if (selector.matches(a)) out.add(a);
    }
  }
  return NodeSet(doc_, out.take());
}

NodeSet NodeSet::previousElementSiblings() const {
  UniqueCollector out(doc_.get());
  for (DomNode* n : nodes_) {
    // Walks backwards, so the nearest sibling comes first, the reverse of document order.
    for (DomNode* s = n->prevSibling; s != nullptr; s = s->prevSibling) {
      if (s->isElement()) out.add(s);
    }
  }
  return NodeSet(doc_, out.take());
}

// Counts the elements before the first node, so a first child gives 0; -1 marks an empty set.
int NodeSet::elementIndex() const {
  if (nodes_.empty()) return -1;
  int index = 0;
  for (const DomNode* s = nodes_.front()->prevSibling; s != nullptr; s = s->prevSibling) {
    if (s->isElement()) ++index;
  }
  return index;
}

NodeSet NodeSet::exclude(std::string_view selector) const {
  const std::shared_ptr<const Selector> compiled = Selector::cached(selector);
  const Selector& sel = *compiled;
  std::vector<DomNode*> out;
  for (DomNode* n : nodes_) {
    if (!sel.matches(n)) out.push_back(n);
  }
  return NodeSet(doc_, std::move(out));
}

NodeSet NodeSet::keepIn(const NodeSet& other) const {
  // Sorted by address just to make the lookup below a binary search; the result keeps the order of
  // this set.
  std::vector<const DomNode*> sorted(other.nodes_.begin(), other.nodes_.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<DomNode*> out;
  for (DomNode* n : nodes_) {
    if (std::binary_search(sorted.begin(), sorted.end(), n)) out.push_back(n);
  }
  return NodeSet(doc_, std::move(out));
}

// The index passed to `pred` is the position in this set, not in the result. The one-node set
// shares ownership of the document, so the callback may keep it.
NodeSet NodeSet::keepWhere(
    const std::function<bool(int, const NodeSet&)>& pred) const {
  std::vector<DomNode*> out;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (pred(static_cast<int>(i), NodeSet(doc_, nodes_[i]))) {
      out.push_back(nodes_[i]);
    }
  }
  return NodeSet(doc_, std::move(out));
}

void NodeSet::forEach(
    const std::function<void(int, const NodeSet&)>& fn) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    fn(static_cast<int>(i), NodeSet(doc_, nodes_[i]));
  }
}

void NodeSet::forEachUntil(
    const std::function<bool(int, const NodeSet&)>& fn) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // The node for which `fn` returns false has been visited; those after it are not.
    if (!fn(static_cast<int>(i), NodeSet(doc_, nodes_[i]))) return;
  }
}

}  // namespace quillform::dom
