// HTML serialization of nodes (outer and inner HTML), following the HTML
// fragment serialization algorithm, without recursion.
#include <string>
#include <string_view>

#include <quillform/dom.h>

namespace quillform::dom {

namespace {

// The match is exact, so an upper-case name is not found. The start tag, the descent into children
// and the end tags all depend on this answer, so a name added here loses both its children and its
// end tag in the output.
bool isVoidElement(std::string_view tag) {
  static constexpr std::string_view kVoid[] = {
      "area", "base", "br", "col", "embed", "hr", "img", "input",
      "keygen", "link", "meta", "param", "source", "track", "wbr",
  };
  for (std::string_view v : kVoid) {
    if (tag == v) return true;
  }
  return false;
}

// Elements whose text children are written without escaping.
bool isRawTextParent(const DomNode* node) {
  static constexpr std::string_view kRaw[] = {
      "style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript",
  };
  if (node == nullptr || !node->isElement()) return false;
  for (std::string_view r : kRaw) {
    if (node->data == r) return true;
  }
  return false;
}

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"' && attribute) {
      out += "&quot;";
    } else if (c == '<' && !attribute) {
      out += "&lt;";
    } else if (c == '>' && !attribute) {
      out += "&gt;";
    } else if (c == kNoBreakSpace[0] && text.substr(i, 2) == kNoBreakSpace) {
      // U+00A0 is the two bytes C2 A0 in UTF-8. Both are compared because C2 also starts other
      // characters, such as C2 A9, which must stay as they are; the extra step then skips A0,
      // which would otherwise follow the entity as a stray byte.
      out += "&nbsp;";
      ++i;
    } else {
      out.push_back(c);
    }
  }
}

void appendAttributeName(std::string& out, const Attribute& a) {
  // The default namespace declaration has the same prefix and key, so the general path would write
  // xmlns:xmlns. A declaration such as xmlns:xlink has the key xlink and takes that path.
  if (a.ns == "xmlns" && a.key == "xmlns") {
    out += "xmlns";
    return;
  }
  if (!a.ns.empty()) {
    out += a.ns;
    out.push_back(':');
  }
  out += a.key;
}

void appendStartTag(std::string& out, const DomNode* node) {
  out.push_back('<');
  out += node->data;
  for (const Attribute& a : node->attrs) {
    out.push_back(' ');
    appendAttributeName(out, a);
    out += "=\"";
    appendEscaped(out, a.value, true);
    out.push_back('"');
  }
  if (isVoidElement(node->data)) {
    out += "/>";
    return;
  }
  out.push_back('>');
  // An HTML parser drops one newline directly after these start tags. When the text still begins
  // with one, another is written ahead of it: pre with two newlines and x is stored as one newline
  // and x, and comes out with two again.
  bool keepsLeadingNewline =
      node->data == "pre" || node->data == "listing" || node->data == "textarea";
  const DomNode* first = node->firstChild;
  if (keepsLeadingNewline && first != nullptr && first->kind == NodeKind::Text &&
      !first->data.empty() && first->data.front() == '\n') {
    out.push_back('\n');
  }
}

// Writes the part of `node` that comes before its children. False for a
// node kind that has no HTML form (error nodes).
bool appendOpening(std::string& out, const DomNode* node) {
  switch (node->kind) {
    case NodeKind::Document:
      return true;
    case NodeKind::Element:
      appendStartTag(out, node);
      return true;
    case NodeKind::Text:
      // The parent decides even when it is not part of the output, so a script's text node
      // rendered by itself is still unescaped.
      if (isRawTextParent(node->parent)) {
        out += node->data;
      } else {
        appendEscaped(out, node->data, false);
      }
      return true;
    case NodeKind::Comment:
      out += "<!--";
      out += node->data;
      out += "-->";
      return true;
    case NodeKind::Doctype:
      out += "<!DOCTYPE ";
      out += node->data;
      out.push_back('>');
      return true;
    case NodeKind::Error:
      return false;
  }
  return false;
}

bool hasSerializedChildren(const DomNode* node) {
  if (node->kind == NodeKind::Document) return true;
  return node->isElement() && !isVoidElement(node->data);
}

// Serializes the subtree of `root` (root included unless childrenOnly).
// Fails only on an error node, which has no HTML form.
Result<std::string> serialize(const DomNode* root, bool childrenOnly) {
  std::string out;
  auto failure = [] {
    return Result<std::string>::failure("render html: cannot serialize an error node");
  };
  const DomNode* node;
  if (childrenOnly) {
    // A text node, comment or void element has no inner HTML, which is an empty success and not a
    // failure.
    if (!hasSerializedChildren(root)) return Result<std::string>::success(std::move(out));
    node = root->firstChild;
  } else {
    node = root;
  }
  // Pre-order walk over the links; end tags are written while climbing back.
  while (node != nullptr) {
    if (!appendOpening(out, node)) return failure();
    if (hasSerializedChildren(node) && node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    while (true) {
      // The node is finished here: a leaf, an element without children, or a parent just climbed
      // to. For a p holding a, followed by b, the walk writes a, climbs to p, writes its end tag,
      // then moves on to b.
      if (node->isElement() && !isVoidElement(node->data)) {
        out += "</";
        out += node->data;
        out.push_back('>');
      }
      // This test comes before the sibling step so that the walk cannot run on into the siblings
      // of the root.
      if (node == root) return Result<std::string>::success(std::move(out));
      if (node->nextSibling != nullptr) {
        node = node->nextSibling;
        break;
      }
      node = node->parent;
      if (node == root) {
        if (!childrenOnly && node->isElement()) {
          out += "</";
          out += node->data;
          out.push_back('>');
        }
        return Result<std::string>::success(std::move(out));
      }
    }
  }
  // Reached only with childrenOnly and a root that has no children, when the loop never runs.
  return Result<std::string>::success(std::move(out));
}

}  // namespace

Result<std::string> NodeSet::innerHtml() const {
  if (nodes_.empty()) return Result<std::string>::success("");
  return serialize(nodes_.front(), true);
}

Result<std::string> NodeSet::renderHtml() const {
  if (nodes_.empty()) return Result<std::string>::success("");
  return serialize(nodes_.front(), false);
}

}  // namespace quillform::dom
