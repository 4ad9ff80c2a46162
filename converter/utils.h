// Node text and spacing helpers shared by the rules. None keeps state, logs
// or fails. White space is Unicode White_Space unless a function says
// otherwise.
#ifndef QUILLFORM_UTILS_H_
#define QUILLFORM_UTILS_H_

#include <string>
#include <string_view>

#include <quillform/converter.h>

namespace re2 {
class RE2;
}

namespace quillform {

// "[\\n]{2,}", a run of two or more newlines, as compiled for the calling
// thread (converter/patterns.h): read by the block-quote rule and the
// code-span rule.
const re2::RE2& newlineRunPattern();

// The node name rules are looked up by: an element's tag name, a doctype's
// name, "#text", "#comment", "#document", "#error"; "" for null.
std::string_view getName(const DomNode* node);

// The text of the subtree of `node`, itself included, in document order.
std::string CollectText(const DomNode* node);

// One of "a", "strong", "b", "i", "em", "del", "s", "strike", "code".
bool isTrimmedElement(std::string_view name);

struct NodeText {
  std::string text;
  bool found = false;
};
// The text of the nearest sibling at or before `node` that is a "br" ("\n")
// or holds non-blank text (trimmed for trimmed elements). Not found: "".
NodeText getPrevNodeText(const DomNode* node);
// The same through next siblings; a trimmed element gives " ".
NodeText getNextNodeText(const DomNode* node);

// `markdown` with a space in front when the previous sibling text does not
// end in white space, and one behind when the next sibling text starts with
// neither white space nor punctuation.
std::string AddSpaceIfNessesary(const NodeSet& node, std::string markdown);

// One of the 31 inline element names (byte for byte, lower case).
bool IsInlineElement(std::string_view name);

// How many element siblings before the first node hold non-blank text.
int IndexWithText(const NodeSet& node);

// Each line without its leading white-space bytes, unless they reach a width
// of 4 (tab = 4) or precede "-"; blank lines unchanged.
std::string TrimpLeadingSpaces(std::string_view text);

// `text` trimmed, each line break made a Markdown hard break ("\\\n"), runs
// of blank lines shrunk to one line holding a backslash.
std::string EscapeMultiLine(std::string_view text);

// Inner HTML of the first node with character references decoded; "" for an
// empty set or when serialization fails.
std::string getHTML(const NodeSet& node);

}  // namespace quillform

#endif  // QUILLFORM_UTILS_H_
