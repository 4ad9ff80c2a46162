// Helpers of the list rules: markers, wrapper items, nesting widths and the
// indentation of an item's continuation lines.
#ifndef QUILLFORM_LIST_H_
#define QUILLFORM_LIST_H_

#include <string>
#include <string_view>

#include <quillform/converter.h>

namespace quillform {

// The marker an li is written with: "" for a wrapper item, BulletListMarker
// + " " in a ul, else its number zero-padded to the list's width and ". ".
std::string getListPrefix(const Options& options, const NodeSet& item);

// An li with a child ul or ol and no text outside its child lists.
bool isWrapperListItem(const NodeSet& item);

struct ListWidths {
  int own = 0;    // marker width of the first item of the item's own list
  int outer = 0;  // sum of those of the enclosing lists
};
ListWidths countListParents(const NodeSet& item);

// `text` with every line after the first indented by `spaces` spaces, up to
// the first line that starts like a list item.
std::string IndentMultiLineListItem(const Options& options, std::string_view text, int spaces);

// True when, after white space and digits, the line has the bullet's first
// character (or "." after a digit) followed by white space.
bool isListItem(const Options& options, std::string_view line);

}  // namespace quillform

#endif  // QUILLFORM_LIST_H_
