#include "forum/page/layout.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <utility>

#include <quillform/dom.h>

#include "base/ascii.h"
#include "dom/builder.h"
#include "dom/unicode.h"

namespace forum2md {
namespace {

using dom::DomNode;
using dom::NodeSet;
using dom::Selector;

// One version of the page layout: where its title, author and body are.
// Selectors are searched in the whole document, first match first; an empty
// one means "as the current layout", which was tried already.
struct Variant {
  std::string_view title;
  std::string_view author;
  std::string_view body;
  bool dataSrcCover = false;  // lazy-loaded images: data-src may give the cover
};

// The versions tried after the current one, in order.
constexpr Variant kOlderVariants[] = {
    // Older pages: no div.pls inside the author column.
    {"", "td.pls > div.pi > div.authi > a", ""},
    // Themes without an author column: the author sits above the post.
    {"", "td.plc .pi .authi a", ""},
    // The classic layout of the forum software's earlier generation.
    {"div.mainbox.viewthread h1", "td.postauthor cite a", "div[id^=postmessage_]"},
    // The mobile ("touch") template.
    {".view_tit", ".authi a[href*=uid]", "div.message", true},
};

// Furniture removed by clean, kept here and nowhere else.
const std::vector<std::string_view> kFurniture = {
    // The guest notices in place of attachments ("log in to download") and
    // of hidden content ("reply to see it").
    ".attach_nopermission",
    ".locked",
    // The hover tips of attachments: file name and size, download count,
    // upload time, the download and "save to album" links (.t_attach on the
    // classic layout).
    ".tip",
    ".aimg_tip",
    ".t_attach",
    // The same facts written beside an attachment in its wrapper:
    // "(513.51 KB, downloads: 12)", the upload time, "save to album".
    "ignore_js_op em",
    "ignore_js_op .xg1",
    // The forum's icons beside attachments: file types, the tip opener.
    "img[src*=\"/filetype/\"]",
    "img[src*=attachicons]",
    "img[src*=attachimg]",
    // "Last edited by ... at ...".
    "i.pstatus",
    // Blocks of the forum's plugins placed in the post.
    "[class*=plugin]",
    // Log-in and sign-up links with their buttons: the guest notice's
    // social log-in ("connect.php?mod=login"), the forum's own log-in
    // ("member.php?mod=logging&action=login") and sign-up pages.
    "a[href*=\"mod=login\"]",
    "a[href*=\"mod=logging\"]",
    "a[href*=\"mod=register\"]",
    "a[href*=\"action=login\"]",
};

// Links that only run the forum's scripts (an address starting with
// "javascript:", in any case) are no links: their text stays in the post
// (images as inside furniture), except when it is one of these buttons'
// texts, when it goes as well.
constexpr std::string_view kScriptButtonTexts[] = {
    "下载附件", "下载", "点击下载", "保存到相册", "设为封面", "download", "Download", "save to album",
};

// What a furniture element keeps of itself: the post's attachment links
// (the current layout's and the older "attachment.php?aid=") and its own
// pictures: images the forum stored for the post, named by an attachment id
// or a full-size address, served from the attachment folder, or loaded
// lazily (the mobile template's gallery sits in script-only links).
constexpr std::string_view kAttachmentLink = "a[href*=\"mod=attachment\"], a[href*=\"attachment.php?aid=\"]";
constexpr std::string_view kPostImage =
    "img[aid], img[zoomfile], img[file], img[src*=\"data/attachment/\"], img[data-src], img[data-original]";

bool isBlank(std::string_view text) { return dom::trimSpace(text).empty(); }

bool isScriptLink(const DomNode* node) {
  if (!node->isElement() || node->data != "a") return false;
  for (const dom::Attribute& a : node->attrs) {
    if (a.key != "href") continue;
    return quillform::base::startsWithNoCase(dom::trimSpace(a.value), "javascript:");
  }
  return false;
}

bool hasClassToken(const DomNode* node, std::string_view token) {
  for (const dom::Attribute& a : node->attrs) {
    if (a.key != "class") continue;
    std::string_view list = a.value;
    while (!list.empty()) {
      size_t start = list.find_first_not_of(" \t\n\f\r");
      if (start == std::string_view::npos) break;
      list.remove_prefix(start);
      size_t end = std::min(list.find_first_of(" \t\n\f\r"), list.size());
      if (list.substr(0, end) == token) return true;
      list.remove_prefix(end);
    }
  }
  return false;
}

// Whether an inline style declares `property: value` (white space and case
// ignored, "!important" allowed).
bool styleDeclares(std::string_view style, std::string_view property, std::string_view value) {
  std::string compact;
  for (char c : style)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') compact.push_back(quillform::base::asciiLower(c));
  const std::string want = std::string(property) + ":" + std::string(value);
  for (size_t at = compact.find(want); at != std::string::npos; at = compact.find(want, at + 1)) {
    const size_t end = at + want.size();
    if ((at == 0 || compact[at - 1] == ';') && (end == compact.size() || compact[end] == ';' || compact[end] == '!'))
      return true;
  }
  return false;
}

}  // namespace

bool isHiddenElement(const DomNode* node) {
  if (node == nullptr || !node->isElement()) return false;
  if (hasClassToken(node, "jammer") || hasClassToken(node, "display_none")) return true;
  for (const dom::Attribute& a : node->attrs) {
    if (a.key == "style" &&
        (styleDeclares(a.value, "display", "none") || styleDeclares(a.value, "visibility", "hidden")))
      return true;
  }
  return false;
}

namespace {

// Appends the text of `root`'s subtree without the hidden elements' text.
void appendVisibleText(const DomNode* root, std::string& out) {
  std::vector<const DomNode*> stack{root};
  while (!stack.empty()) {
    const DomNode* node = stack.back();
    stack.pop_back();
    if (node->kind == dom::NodeKind::Text) {
      out += node->data;
      continue;
    }
    if (isHiddenElement(node)) continue;
    for (const DomNode* c = node->lastChild; c != nullptr; c = c->prevSibling) stack.push_back(c);
  }
}

}  // namespace

std::string visibleText(const NodeSet& nodes) {
  std::string out;
  nodes.forEach([&](int, const NodeSet& one) { appendVisibleText(one.first(), out); });
  return out;
}

std::string collapseWhiteSpace(std::string_view text) {
  text = dom::trimSpace(text);
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (size_t i = 0; i < text.size();) {
    dom::Decoded d = dom::decodeUtf8(text, i);
    if (dom::isWhiteSpace(d.cp)) {
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.append(text.substr(i, d.len));
      inRun = false;
    }
    i += d.len;
  }
  return out;
}

namespace {

// The node after `node` in document order within the subtree of `root`,
// into `node`'s own children when `descend`; null past the subtree's end.
DomNode* nextBelow(DomNode* node, const DomNode* root, bool descend) {
  if (descend && node->firstChild != nullptr) return node->firstChild;
  while (node != root && node->nextSibling == nullptr) node = node->parent;
  return node == root ? nullptr : node->nextSibling;
}

// The first node strictly below `root`, in document order, that `accept`
// takes; null when none does. The walk stops there.
template <class Accept>
DomNode* firstBelow(DomNode* root, const Accept& accept) {
  if (root == nullptr) return nullptr;
  for (DomNode* n = nextBelow(root, root, true); n != nullptr; n = nextBelow(n, root, true))
    if (accept(n)) return n;
  return nullptr;
}

// The same, over the subtrees of the post lists below `root` (elements
// with the id "postlist") only: what the current layout's selectors can
// match lies there, and the page's header, side bars and footer are not
// searched. The first post list's subtree holds every later match of its
// own and comes before any other post list's, so the first match found is
// the first in document order.
template <class Accept>
DomNode* firstInPostList(DomNode* root, const Accept& accept) {
  static const Selector kPostList("#postlist");
  if (root == nullptr) return nullptr;
  for (DomNode* n = nextBelow(root, root, true); n != nullptr;) {
    if (!kPostList.matches(n)) {
      n = nextBelow(n, root, true);
      continue;
    }
    if (DomNode* found = firstBelow(n, accept)) return found;
    n = nextBelow(n, root, false);
  }
  return nullptr;
}

// Whether a strict ancestor of `node` matches `selector`.
bool hasAncestor(const DomNode* node, const Selector& selector) {
  for (const DomNode* p = node->parent; p != nullptr; p = p->parent)
    if (selector.matches(p)) return true;
  return false;
}

NodeSet one(const NodeSet& within, DomNode* node) { return NodeSet(within.document(), node); }

// The first node below the nodes of `scope` (in document order) that
// `accept` takes, as a one-node set; empty when none does.
template <class Accept>
NodeSet firstAccepted(const NodeSet& scope, const Accept& accept) {
  for (DomNode* root : scope.nodes())
    if (DomNode* found = firstBelow(root, accept)) return one(scope, found);
  return one(scope, nullptr);
}

// The first element below the nodes of `scope` matching `selector`, as
// `scope.select(selector).at(0)` gives it, without looking further.
NodeSet firstMatch(const NodeSet& scope, const Selector& selector) {
  return firstAccepted(scope, [&selector](const DomNode* n) { return selector.matches(n); });
}

NodeSet firstMatch(const NodeSet& document, std::string_view selector) {
  return firstMatch(document, *Selector::cached(selector));
}

// The cover from the images of `body`: the first non-empty value of `attr`.
std::string firstImageAttr(const NodeSet& body, std::string_view attr) {
  static const Selector kImages("img");
  const NodeSet image = firstAccepted(body, [attr](const DomNode* n) {
    if (!kImages.matches(n)) return false;
    for (const dom::Attribute& a : n->attrs)
      if (a.key == attr) return !a.value.empty();
    return false;
  });
  return image.attrOr(attr, "");
}

// A field's text: with clean on, without the hidden elements.
std::string fieldText(const NodeSet& nodes, bool clean) {
  return clean ? visibleText(nodes) : nodes.textContent();
}

// The element of the page's first post: the first `#postlist div` whose id
// is "post_" and digits; empty when there is none.
NodeSet firstPost(const NodeSet& document) {
  static const Selector kPosts("#postlist div[id^=post_]");
  return one(document, firstInPostList(document.first(), [](const DomNode* n) {
               if (!kPosts.matches(n)) return false;
               std::string_view digits;
               for (const dom::Attribute& a : n->attrs) {
                 if (a.key != "id") continue;
                 digits = std::string_view(a.value).substr(5);
                 break;
               }
               return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
             }));
}

bool isInside(const DomNode* node, const DomNode* ancestor) {
  for (const DomNode* p = node; p != nullptr; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// The first post's body when `found` (the first match of the current
// layout's selector) is not in the first post: the body of a special thread,
// then the free part of a paid post; `found` when the first post holds
// neither.
NodeSet firstPostBody(const NodeSet& document, NodeSet found) {
  const NodeSet post = firstPost(document);
  if (post.empty() || (!found.empty() && isInside(found.first(), post.first()))) return found;
  static const Selector kSpecial("div.pcb > div.pcbs > table td.t_f"),
      kPaid("div.pcb > div[id^=postmessage_].t_f");
  for (const Selector* shape : {&kSpecial, &kPaid}) {
    NodeSet body = firstMatch(post, *shape);
    if (!body.empty()) return body;
  }
  return found;
}

// The fields as the current layout has them.
ThreadFields currentLayout(const NodeSet& document, bool clean) {
  ThreadFields fields;
  static const Selector kTables("#postlist div table"), kAuthor("td.pls .pls .pi .authi a"),
      kTitle("#thread_subject"), kBody("tr .plc .pcb .t_fsz table .t_f");
  // The first match of each field's selector below one of the post
  // list's tables (kTables): found below the post list, and the walk
  // stops there.
  auto inTables = [](const Selector& field) {
    return [&field](const DomNode* n) { return field.matches(n) && hasAncestor(n, kTables); };
  };
  DomNode* page = document.first();
  fields.author = fieldText(one(document, firstInPostList(page, inTables(kAuthor))), clean);
  fields.title = fieldText(document.select(kTitle), clean);
  fields.body = firstPostBody(document, one(document, firstInPostList(page, inTables(kBody))));
  return fields;
}

// Fills each field still blank from the older layouts; `dataSrcCover` is
// set when the body came from a layout with lazy-loaded images. Titles and
// authors found there have their white space tidied.
void fillFromOlderLayouts(const NodeSet& document, bool clean, ThreadFields& fields, bool& dataSrcCover) {
  // The selectors of kOlderVariants, compiled once: title, author, body.
  static const std::vector<std::array<Selector, 3>> compiled = [] {
    std::vector<std::array<Selector, 3>> out;
    for (const Variant& v : kOlderVariants)
      out.push_back({Selector(v.title), Selector(v.author), Selector(v.body)});
    return out;
  }();
  for (size_t i = 0; i < std::size(kOlderVariants); ++i) {
    const Variant& v = kOlderVariants[i];
    if (!v.title.empty() && isBlank(fields.title))
      fields.title = collapseWhiteSpace(fieldText(firstMatch(document, compiled[i][0]), clean));
    if (!v.author.empty() && isBlank(fields.author))
      fields.author = collapseWhiteSpace(fieldText(firstMatch(document, compiled[i][1]), clean));
    if (!v.body.empty() && fields.body.empty()) {
      fields.body = firstMatch(document, compiled[i][2]);
      dataSrcCover = v.dataSrcCover && !fields.body.empty();
    }
  }
}

// The clean copy of a document: walks the source tree in document order with
// an explicit stack (pages may be arbitrarily deep) and copies every node
// but the furniture below the body.
class FurnitureFreeCopy {
 public:
  FurnitureFreeCopy(const DomNode* body, bool markup) : body_(body), markup_(markup) {}

  // The copy of the body node in the new document.
  NodeSet run(const dom::Document& source) {
    auto doc = std::make_shared<dom::Document>();
    pushChildren(source.root(), doc->root(), false, false);
    while (!stack_.empty()) {
      Item item = stack_.back();
      stack_.pop_back();
      visit(*doc, item);
    }
    return NodeSet(doc, copiedBody_);
  }

 private:
  struct Item {
    const DomNode* node;
    DomNode* parent;  // where its copy goes
    bool inBody;      // below the body node
    bool dropping;    // inside furniture: only attachment links and images are copied
    bool keepText = false;  // inside a script link (while dropping): its text is copied too
  };

  void pushChildren(const DomNode* node, DomNode* parent, bool inBody, bool dropping, bool keepText = false) {
    for (const DomNode* c = node->lastChild; c != nullptr; c = c->prevSibling)
      stack_.push_back(Item{c, parent, inBody, dropping, keepText});
  }

  static bool isScriptButton(const DomNode* node) {
    std::string text;
    appendVisibleText(node, text);
    text = collapseWhiteSpace(text);
    for (std::string_view button : kScriptButtonTexts)
      if (text == button) return true;
    return false;
  }

  static DomNode* copyNode(dom::Document& doc, const DomNode* node, DomNode* parent) {
    DomNode* copy = dom::DocumentBuilder(doc).newNode(node->kind, node->data);
    copy->attrs = node->attrs;
    dom::DocumentBuilder::appendChild(parent, copy);
    return copy;
  }

  static bool isFurniture(const DomNode* node) {
    static const Selector furniture = [] {
      std::string group;
      for (std::string_view s : kFurniture) {
        if (!group.empty()) group += ", ";
        group += s;
      }
      return Selector(group);
    }();
    return furniture.matches(node);
  }

  static bool isAttachmentLink(const DomNode* node) {
    static const Selector link(kAttachmentLink);
    return link.matches(node);
  }

  // A picture of the post itself, which furniture around it keeps.
  static bool isPostImage(const DomNode* node) {
    static const Selector image(kPostImage);
    return image.matches(node) && !isFurniture(node);
  }

  void visit(dom::Document& doc, const Item& item) {
    const DomNode* node = item.node;
    if (item.dropping) {
      if (isPostImage(node) || (item.keepText && node->kind == dom::NodeKind::Text)) {
        copyNode(doc, node, item.parent);
        return;
      }
      if (!isAttachmentLink(node)) {
        pushChildren(node, item.parent, true, true, item.keepText && !isScriptButton(node));
        return;
      }
      DomNode* paragraph = dom::DocumentBuilder(doc).newNode(dom::NodeKind::Element, "p");
      dom::DocumentBuilder::appendChild(item.parent, paragraph);
      pushChildren(node, copyNode(doc, node, paragraph), true, false);
      return;
    }
    if (item.inBody && markup_ && node->isElement()) {
      static const Selector kPictureTip(".aimg_tip"), kHiddenNotice(".locked");
      // The tip is hidden, and its rule drops it after reading the
      // picture's description; the notice is shown.
      if (kPictureTip.matches(node) || (kHiddenNotice.matches(node) && !isHiddenElement(node))) {
        pushChildren(node, copyNode(doc, node, item.parent), true, false);
        return;
      }
    }
    // Hidden elements go as furniture does: the forum hides its hover tips
    // (which hold the attachment links) the way it hides filler.
    if (item.inBody && node->isElement() && (isFurniture(node) || isHiddenElement(node))) {
      pushChildren(node, item.parent, true, true);
      return;
    }
    if (item.inBody && isScriptLink(node)) {
      pushChildren(node, item.parent, true, true, !isScriptButton(node));
      return;
    }
    DomNode* copy = copyNode(doc, node, item.parent);
    if (node == body_) copiedBody_ = copy;
    pushChildren(node, copy, item.inBody || node == body_, false);
  }

  const DomNode* body_;
  bool markup_;
  DomNode* copiedBody_ = nullptr;
  std::vector<Item> stack_;
};

}  // namespace

std::optional<Layout> parseLayout(std::string_view name) {
  if (name == "default") return Layout::kDefault;
  if (name == "auto") return Layout::kAuto;
  return std::nullopt;
}

std::string selectorError(std::string_view text) {
  if (Selector(text).valid()) return "";
  if (isBlank(text)) return "empty selector";
  return "not a selector this tool understands (see the README for the forms it knows)";
}

const std::vector<std::string_view>& furnitureSelectors() { return kFurniture; }

ThreadFields findThread(const NodeSet& document, const LayoutOptions& options) {
  ThreadFields fields = currentLayout(document, options.clean);
  bool dataSrcCover = false;
  if (options.layout == Layout::kAuto) fillFromOlderLayouts(document, options.clean, fields, dataSrcCover);

  if (!options.titleSelector.empty())
    fields.title = collapseWhiteSpace(fieldText(firstMatch(document, options.titleSelector), options.clean));
  if (!options.authorSelector.empty())
    fields.author = collapseWhiteSpace(fieldText(firstMatch(document, options.authorSelector), options.clean));
  if (!options.bodySelector.empty()) {
    fields.body = firstMatch(document, options.bodySelector);
    dataSrcCover = false;
  }

  fields.coverImg = firstImageAttr(fields.body, "zoomfile");
  if (fields.coverImg.empty() && dataSrcCover) fields.coverImg = firstImageAttr(fields.body, "data-src");
  if (options.clean) fields.body = withoutFurniture(fields.body, options.markup);
  return fields;
}

NodeSet withoutFurniture(const NodeSet& body, bool markup) {
  if (body.empty() || body.document() == nullptr) return body;
  return FurnitureFreeCopy(body.first(), markup).run(*body.document());
}

}  // namespace forum2md
