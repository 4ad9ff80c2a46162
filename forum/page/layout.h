// Where a thread's fields sit on its page: the title, the first post's author
// and body, and the cover image, looked up in the parsed page by CSS
// selectors.
//
// The default lookup is the one for the current version of the forum's page
// layout. With the auto layout, each field that the default lookup leaves
// empty is looked up again in the other known versions of the layout, in this
// order, the first that finds something winning:
//
//   layout        title                      author                                  body
//   current       #thread_subject (all)      #postlist div table td.pls .pls .pi     #postlist div table
//                                            .authi a                                tr .plc .pcb .t_fsz table .t_f
//                                                                                    (see below)
//   older         (as current)               td.pls > div.pi > div.authi > a         (as current)
//   no author     (as current)               td.plc .pi .authi a                     (as current)
//   column
//   classic       div.mainbox.viewthread h1  td.postauthor cite a                    div[id^=postmessage_]
//   mobile        .view_tit                  .authi a[href*=uid]                     div.message
//
// The current layout's body is the first post's: the first match of its
// selector, as long as that lies in the first post (the first
// `#postlist div[id^=post_]` whose id is "post_" and digits). When it does
// not, or nothing matched, the first post's body is looked for in the shapes
// of the forum's special threads: `div.pcb > div.pcbs > table td.t_f` (a
// poll, reward, activity, debate or trade thread), then
// `div.pcb > div[id^=postmessage_].t_f` (the free part of a paid post).
// When the first post holds neither, the first match stays.
//
// A selector of the user's replaces the built-in lookup of its field in every
// layout: the first match in the whole document, with no fallback.
//
// Titles and authors found by an older layout or by the user's selector have
// their white space trimmed and each run of it made one space; the current
// layout's are as the page has them. With clean on, elements the page hides
// (see isHiddenElement) add nothing to the title, the author or the body.
//
// The cover is taken from the images of the chosen body: the first non-empty
// `zoomfile`; when the body is the mobile template's, failing that the first
// non-empty `data-src`.
#ifndef FORUM2MD_FORUM_PAGE_LAYOUT_H_
#define FORUM2MD_FORUM_PAGE_LAYOUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

enum class Layout {
  kDefault,  // the current layout only
  kAuto,     // the current layout, then the older versions for empty fields
};

// How a page's fields are found. Empty selectors mean the built-in lookup.
struct LayoutOptions {
  Layout layout = Layout::kDefault;
  std::string titleSelector;
  std::string authorSelector;
  std::string bodySelector;
  bool clean = false;  // remove the forum's furniture and hidden elements
  // With clean, leave the forum's markup to the -markup rules (see
  // withoutFurniture).
  bool markup = false;
};

// The fields of one thread page. The current layout's texts are untrimmed,
// as the page has them.
struct ThreadFields {
  std::string title;
  std::string author;
  // The first post's body element as a one-node set; empty when no body
  // element was found. With clean on, the node lives in a copy of the page
  // without the furniture.
  dom::NodeSet body;
  // The cover image's address as the page has it (no host swapped); may be
  // empty.
  std::string coverImg;
};

// The fields of the parsed page `document` (the set holding the document
// node). Missing elements give empty fields, never an error. The user's
// selectors must be valid (see selectorError).
ThreadFields findThread(const dom::NodeSet& document, const LayoutOptions& options);

// The layout named `name` ("default" or "auto"); nullopt for other names.
std::optional<Layout> parseLayout(std::string_view name);

// "" when `text` is a selector that this tool can match; else why it is not.
std::string selectorError(std::string_view text);

// The forum's furniture removed from the body by clean: notices and tips that
// the forum puts around a post's attachments and text, and blocks of plugins.
// Listed in layout.cc with what each one is.
const std::vector<std::string_view>& furnitureSelectors();

// `body` (one element) without the furniture inside it: the node of the same
// place in a copy of its document, in which every furniture element and
// every hidden element (isHiddenElement) below the body is left out with its
// subtree, except the post's own attachments and pictures inside them (the
// forum hides the hover tips that hold attachment links):
// attachment links (`mod=attachment`, older `attachment.php?aid=`) are kept
// where the furniture was, each in a paragraph of its own, and images with
// an `aid`, `zoomfile`, `file`, `data-src` or `data-original` attribute or
// a source under `data/attachment/` are kept there as they are. Other images inside
// furniture (log-in buttons, icons) go. Everything outside the body is
// copied unchanged. An empty set stays empty.
//
// With `markup` the forum's own markup is left to the markup rules
// (forum/page/markup.h): the hidden-content notice (`.locked`) and a picture's
// tip (`.aimg_tip`, which the rules read the picture's description from and
// then drop, its download link too) are copied as other elements are.
dom::NodeSet withoutFurniture(const dom::NodeSet& body, bool markup = false);

// Whether the page hides the element from its readers: an inline style
// with `display: none` or `visibility: hidden`, or the class `jammer` (the
// forum's anti-copy filler) or `display_none` (a theme's hidden label).
// False for anything but an element.
bool isHiddenElement(const dom::DomNode* node);

// The text of the nodes' subtrees in document order, without the text of
// hidden elements. Comments add nothing.
std::string visibleText(const dom::NodeSet& nodes);

// `text` with the white space at both ends removed and every run of white
// space inside made one space.
std::string collapseWhiteSpace(std::string_view text);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_LAYOUT_H_
