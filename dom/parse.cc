// parseHtml: runs the HTML5 parser and copies its tree into a Document.
#include <gumbo.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quillform/dom.h>

#include "base/ascii.h"
#include "dom/builder.h"
#include "dom/parse_arena.h"
#include "dom/parse_memory.h"
#include "dom/unicode.h"

namespace quillform::dom {

namespace {

// `text` with ASCII letters lowered, as the tokenizer builds a tag name from
// the source bytes: NUL and bytes that are not valid UTF-8 become U+FFFD.
std::string tagNameFromSource(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Decoded d = decodeUtf8(text, i);
    if (d.cp == 0 || d.cp == kReplacementChar) {
      appendUtf8(out, kReplacementChar);
    } else if (d.len == 1) {
      out.push_back(base::asciiLower(text[i]));
    } else {
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

// Text and attribute values pass through toValidUtf8: the parser decodes an
// overlong numeric character reference (&#x1F60fff...0;) into a stray byte
// instead of U+FFFD.

// The lower-case tag name of an element; for tags the parser does not know,
// the name as written in the page.
std::string tagName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    return gumbo_normalized_tagname(element.tag);
  }
  GumboStringPiece piece = element.original_tag;
  // The extraction below is only defined for text of the form "<...>".
  if (piece.data == nullptr || piece.length < 2 || piece.data[0] != '<' ||
      piece.data[piece.length - 1] != '>') {
    return "";
  }
  gumbo_tag_from_original_text(&piece);
  return tagNameFromSource(std::string_view(piece.data, piece.length));
}

const char* namespaceName(GumboAttributeNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return "xlink";
    case GUMBO_ATTR_NAMESPACE_XML:
      return "xml";
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return "xmlns";
    default:
      return "";
  }
}

const GumboVector* childrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

// A new, unlinked node of `doc` for one parser node (not the document).
DomNode* copyNode(DocumentBuilder& doc, const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& element = node->v.element;
      DomNode* out = doc.newNode(NodeKind::Element, tagName(element));
      out->attrs.reserve(element.attributes.length);
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* a =
            static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out->attrs.push_back(
            {namespaceName(a->attr_namespace), a->name, toValidUtf8(a->value)});
      }
      return out;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      return doc.newNode(NodeKind::Text, toValidUtf8(node->v.text.text));
    case GUMBO_NODE_COMMENT:
      return doc.newNode(NodeKind::Comment, toValidUtf8(node->v.text.text));
    default:
      return doc.newNode(NodeKind::Error, "");
  }
}

// The text a browser with scripting on gives a `noscript` element: its source
// between the start tag and the point where the parser closed it, unparsed,
// with line ends and NUL read as its tokenizer reads them. nullopt when the
// element's source span is unknown. The parser builds element children for
// `noscript` (it parses as a browser with scripting off); those are dropped
// for this one text. A `noscript` opened where the head is still being built
// is closed by the first markup that does not belong in a head, so at the very
// start of a document such markup still ends up in the body.
std::optional<std::string> noscriptText(const GumboNode* node, std::string_view html) {
  if (node->type != GUMBO_NODE_ELEMENT) return std::nullopt;
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_NOSCRIPT || element.tag_namespace != GUMBO_NAMESPACE_HTML) {
    return std::nullopt;
  }
  const char* source = html.data();
  const char* startTag = element.original_tag.data;
  if (startTag == nullptr || startTag < source || startTag > source + html.size()) {
    return std::nullopt;
  }
  size_t begin = static_cast<size_t>(startTag - source) + element.original_tag.length;
  size_t end = element.end_pos.offset;
  if (begin > end || end > html.size()) return std::nullopt;
  std::string_view raw = html.substr(begin, end - begin);
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (raw[i] == '\0') {
      appendUtf8(text, kReplacementChar);
    } else {
      text.push_back(raw[i]);
    }
  }
  return toValidUtf8(text);
}

// Set once this thread's arena is destroyed, which happens before the
// thread's other objects with static or thread storage made earlier are
// (a KeepParseMemory among them). Trivially destructible, so it can be read
// until the thread is gone.
thread_local bool arenaGone = false;

struct ThreadArena {
  ParseArena arena;
  ~ThreadArena() { arenaGone = true; }
};

// The parser's memory on this thread: given back when the thread ends, and
// after each parse unless a KeepParseMemory lives. Not to be called once
// arenaGone is set.
ParseArena& threadArena() {
  thread_local ThreadArena arena;
  return arena.arena;
}

// The KeepParseMemory instances alive on this thread that keep memory.
thread_local int keepers = 0;

constexpr size_t kKeptBytes = size_t{64} << 20;

// Frees the parser's tree when the parse is over, however it ends.
struct ArenaReset {
  ParseArena& arena;
  ~ArenaReset() { arena.reset(keepers > 0 ? kKeptBytes : 0); }
};

}  // namespace

KeepParseMemory::KeepParseMemory(bool keep) : keep_(keep) {
  if (keep_) ++keepers;
}

KeepParseMemory::~KeepParseMemory() {
  if (keep_ && --keepers == 0 && !arenaGone) threadArena().reset(0);
}

Result<NodeSet> parseHtml(std::string_view html) {
  // The parser's tree lives in the thread's arena until this returns (in
  // an arena of its own when the thread's is gone: a parse from an object
  // destroyed as the thread ends).
  std::optional<ParseArena> own;
  ParseArena& arena = arenaGone ? own.emplace() : threadArena();
  const ArenaReset reset{arena};
  GumboOptions options = arena.options();
  // Error records copy the stack of open elements, which costs quadratic
  // memory on deeply nested pages; nothing here reads them.
  options.max_errors = 0;
  const char* data = html.data() != nullptr ? html.data() : "";
  const std::string_view source(data, html.size());
  const GumboOutput* output = gumbo_parse_with_options(&options, data, html.size());
  if (output == nullptr || output->document == nullptr) {
    return Result<NodeSet>::failure("parse html: the HTML parser gave no document");
  }

  auto doc = std::make_shared<Document>();
  DocumentBuilder builder(*doc);
  const GumboNode* gumboRoot = output->document;
  const GumboDocument& gdoc = gumboRoot->v.document;
  if (gdoc.has_doctype) {
    DocumentBuilder::appendChild(
        doc->root(),
        builder.newNode(NodeKind::Doctype, gdoc.name != nullptr ? gdoc.name : ""));
  }

  // Pre-order walk with an explicit stack, so nodes are created (and
  // numbered) in document order and no depth of nesting can overflow the
  // call stack. Children are pushed last-first so that the first is taken
  // next.
  struct Pending {
    const GumboNode* node;
    DomNode* parent;
  };
  std::vector<Pending> stack;
  auto pushChildren = [&stack](const GumboNode* node, DomNode* parent) {
    const GumboVector* children = childrenOf(node);
    if (children == nullptr) return;
    for (unsigned i = children->length; i > 0; --i) {
      stack.push_back({static_cast<const GumboNode*>(children->data[i - 1]), parent});
    }
  };
  pushChildren(gumboRoot, doc->root());
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    DomNode* node = copyNode(builder, p.node);
    DocumentBuilder::appendChild(p.parent, node);
    if (std::optional<std::string> text = noscriptText(p.node, source)) {
      if (!text->empty()) {
        DocumentBuilder::appendChild(node, builder.newNode(NodeKind::Text, std::move(*text)));
      }
      continue;
    }
    pushChildren(p.node, node);
  }

  DomNode* root = doc->root();
  return Result<NodeSet>::success(NodeSet(std::move(doc), root));
}

}  // namespace quillform::dom
