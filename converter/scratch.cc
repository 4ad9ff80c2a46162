// Each question is answered by a walk that stops at the first node whose
// answer is already kept, then keeps the answer for every node it passed
// (path compression), so asking for every node of a sibling list or a tree
// costs linear time in total. Without a scratch the same walks run to the
// end and keep nothing. Nothing here recurses.
#include "converter/scratch.h"

#include "dom/unicode.h"
#include "dom/tree.h"

namespace quillform {
namespace {

thread_local Scratch* currentScratch = nullptr;

using Facts = Scratch::Facts;

// True when `node` is named "br" as the rules name nodes: an element, or a
// doctype, of that name.
bool isNamedBr(const DomNode* node) {
  return (node->kind == dom::NodeKind::Element || node->kind == dom::NodeKind::Doctype) && node->data == "br";
}

// True when `node` ends a sibling search: a "br" or a node with text.
bool stopsSiblingSearch(const DomNode* node) { return isNamedBr(node) || !isBlankNode(node); }

}  // namespace

Scratch::Scratch(const dom::Document* doc) : doc_(doc), facts_(doc != nullptr ? doc->size() : 0) {}

Scratch* Scratch::of(const DomNode* node) {
  Scratch* s = currentScratch;
  return s != nullptr && s->holds(node) ? s : nullptr;
}

bool Scratch::holds(const DomNode* node) const {
  return node != nullptr && node->id < facts_.size() && doc_->node(node->id) == node;
}

bool Scratch::isRoot(const DomNode* node) const {
  for (const DomNode* root : roots_)
    if (root == node) return true;
  return false;
}

bool isConversionRoot(const DomNode* node) {
  Scratch* s = Scratch::of(node);
  return s != nullptr && s->isRoot(node);
}

ScratchScope::ScratchScope(Scratch& scratch) : previous_(currentScratch) { currentScratch = &scratch; }

ScratchScope::~ScratchScope() { currentScratch = previous_; }

bool isBlankNode(const DomNode* node) {
  Scratch* s = Scratch::of(node);
  if (s == nullptr) return dom::isBlankSubtree(node);
  // Post-order walk over the nodes whose answer is not kept yet; a child
  // with text settles its parent at once.
  auto blank = [s](const DomNode* n) -> uint8_t& { return s->facts(n).blank; };
  const DomNode* cur = node;
  while (true) {
    if (blank(cur) == 0) {
      const bool container = cur->kind == dom::NodeKind::Element || cur->kind == dom::NodeKind::Document;
      if (cur->kind == dom::NodeKind::Text) {
        blank(cur) = dom::isBlank(cur->data) ? 1 : 2;
      } else if (container && cur->firstChild != nullptr) {
        cur = cur->firstChild;
        continue;
      } else {
        blank(cur) = 1;
      }
    }
    if (cur == node) return blank(cur) == 1;
    if (blank(cur) == 2) {
      blank(cur->parent) = 2;
      cur = cur->parent;
    } else if (cur->nextSibling != nullptr) {
      cur = cur->nextSibling;
    } else {
      blank(cur->parent) = 1;
      cur = cur->parent;
    }
  }
}

const DomNode* nearestTextSibling(const DomNode* start, bool forward) {
  Scratch* s = Scratch::of(start);
  const uint8_t bit = forward ? Facts::kNextText : Facts::kPrevText;
  auto kept = [forward](Facts& f) -> const DomNode*& { return forward ? f.nextText : f.prevText; };
  std::vector<const DomNode*> path;
  const DomNode* found = nullptr;
  for (const DomNode* n = start; n != nullptr; n = forward ? n->nextSibling : n->prevSibling) {
    if (s != nullptr && (s->facts(n).known & bit)) {
      found = kept(s->facts(n));
      break;
    }
    if (stopsSiblingSearch(n)) {
      found = n;
      break;
    }
    if (s != nullptr) path.push_back(n);
  }
  if (s != nullptr) {
    if (found != nullptr) path.push_back(found);  // a stopping node finds itself
    for (const DomNode* n : path) {
      Facts& f = s->facts(n);
      f.known |= bit;
      kept(f) = found;
    }
  }
  return found;
}

namespace {

// How many siblings before `node` `counts` holds for. Walks back to the
// nearest sibling whose count is kept in `field` (bit `known`), or to the
// first child, then counts forward, keeping the count of every sibling on
// the way.
template <class Counts>
int countBefore(const DomNode* node, Facts::Known known, int32_t Facts::*field, Counts counts) {
  Scratch* s = Scratch::of(node);
  auto isKept = [s, known](const DomNode* n) { return s != nullptr && (s->facts(n).known & known); };
  const DomNode* anchor = node->prevSibling;
  while (anchor != nullptr && !isKept(anchor)) anchor = anchor->prevSibling;
  int32_t index = 0;
  const DomNode* n;
  if (anchor != nullptr) {
    index = s->facts(anchor).*field + (counts(anchor) ? 1 : 0);
    n = anchor->nextSibling;
  } else {
    n = node->parent != nullptr ? node->parent->firstChild : node;
  }
  for (;; n = n->nextSibling) {
    if (s != nullptr) {
      Facts& f = s->facts(n);
      f.known |= known;
      f.*field = index;
    }
    if (n == node) return index;
    if (counts(n)) ++index;
  }
}

}  // namespace

int elementIndex(const DomNode* node) {
  return countBefore(node, Facts::kElementIndex, &Facts::elementIndex,
                     [](const DomNode* n) { return n->isElement(); });
}

int textIndex(const DomNode* node) {
  return countBefore(node, Facts::kTextIndex, &Facts::textIndex,
                     [](const DomNode* n) { return n->isElement() && !isBlankNode(n); });
}

}  // namespace quillform
