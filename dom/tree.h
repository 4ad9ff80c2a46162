// Steps over the parsed tree that the converter's rules take: from an
// element to its parent element, and through the text of a subtree from
// either end. None of them recurses.
#ifndef QUILLFORM_DOM_TREE_H_
#define QUILLFORM_DOM_TREE_H_

#include <quillform/dom.h>

namespace quillform::dom {

// Text of the subtree of `node` (its own data for a text node), appended to
// `out`, in document order. Comments and doctypes add nothing.
void appendText(const DomNode* node, std::string& out);

// True when the text of the subtree of `node` is empty or only Unicode white
// space.
bool isBlankSubtree(const DomNode* node);

// The parent of `node` when it is an element; null for null, for the root
// and for children of the document.
inline DomNode* parentElement(const DomNode* node) {
  if (node == nullptr || node->parent == nullptr || !node->parent->isElement()) return nullptr;
  return node->parent;
}

// Calls `fn` with each text node of the subtree of `node` that holds text,
// in document order, or from the last one backwards when `fromEnd`, until
// `fn` returns false.
template <class Fn>
void forEachTextFromEdge(const DomNode* node, bool fromEnd, Fn fn) {
  const DomNode* n = node;
  while (n != nullptr) {
    if (n->kind == NodeKind::Text && !n->data.empty() && !fn(n)) return;
    const DomNode* down = fromEnd ? n->lastChild : n->firstChild;
    if (down != nullptr) {
      n = down;
      continue;
    }
    while (n != node && (fromEnd ? n->prevSibling : n->nextSibling) == nullptr) n = n->parent;
    if (n == node) return;
    n = fromEnd ? n->prevSibling : n->nextSibling;
  }
}

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_TREE_H_
