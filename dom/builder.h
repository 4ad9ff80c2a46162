// Building the tree of a Document: nodes are created in document order and
// linked as last children. parseHtml builds its trees this way; forum2md's
// layout step (forum/page/layout.cc) copies a page into a new document with it,
// leaving the site's furniture out; tests use it for trees the parser never
// gives (a node kind it never makes, a depth it would not reach).
#ifndef QUILLFORM_DOM_BUILDER_H_
#define QUILLFORM_DOM_BUILDER_H_

#include <string>
#include <utility>

#include <quillform/dom.h>

namespace quillform::dom {

class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& doc) : doc_(doc) {}

  // A new node of the document, not yet linked; its id is the number of
  // nodes created before it.
  DomNode* newNode(NodeKind kind, std::string data) { return doc_.newNode(kind, std::move(data)); }
  // Links `child` as the last child of `parent`.
  static void appendChild(DomNode* parent, DomNode* child) { Document::appendChild(parent, child); }

 private:
  Document& doc_;
};

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_BUILDER_H_
