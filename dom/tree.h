// Steps over the parsed tree that the converter's rules take between
// elements, skipping text, comments and the document node.
#ifndef QUILLFORM_DOM_TREE_H_
#define QUILLFORM_DOM_TREE_H_

#include <quillform/dom.h>

namespace quillform::dom {

// The parent of `node` when it is an element; null for null, for the root
// and for children of the document.
inline DomNode* parentElement(const DomNode* node) {
  if (node == nullptr || node->parent == nullptr || !node->parent->isElement()) return nullptr;
  return node->parent;
}

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_TREE_H_
