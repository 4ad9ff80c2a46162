// The faithful rule set: Markdown that renders to what a reader of the page
// saw. Not registered by NewConverter; a caller opts in on top of the
// CommonMark rules with
//
//     converter->AddRules(quillform::faithfulRules());
//
// and, for pipe tables, adds the GFM rules after it (the GFM table rules then
// take the table elements; registered before, they would be overridden and
// every cell would become a paragraph).
//
// What changes against the CommonMark rules:
//  - text is escaped so that no character of it is read as markup ("<", "&",
//    "[", "~", a lone "#", a line of "=" or "~"), white space between inline
//    elements and no-break spaces are kept, runs of white space collapse as a
//    browser collapses them;
//  - emphasis, code spans and links add no spaces of their own; emphasis
//    inside a word uses "*", and an emphasis its neighbours would not let a
//    reader see as such is written as plain text;
//  - code is the element's text (markup inside is decoration), "br" inside a
//    "pre" is a line break, and a "pre" writes all of its text; links inside
//    inline code are kept (a code element that is one link becomes a link
//    whose text is code, links among code text are written between code
//    spans), links inside "pre" keep only their text;
//  - a "!" right before a link is escaped, so that the link is no image;
//  - a link whose only content is a heading is written as the heading with
//    the link inside it;
//  - every line of a list item is indented by its marker's width, so nested
//    lists and blocks after them stay in their item;
//  - a "br" between two runs of text is a hard line break ("\" at the line's
//    end), elsewhere a plain line break;
//  - definition lists, tables (without the GFM rules, or tables that only
//    lay out blocks: cells holding headings, lists or code blocks, or every
//    row one cell) and the sectioning elements of HTML are blocks, so their
//    words never run together;
//  - link and image addresses are written in a form every CommonMark reader
//    accepts (spaces and brackets percent-encoded).
//
// The rules keep no state and may be shared by any number of converters and
// threads.
#ifndef QUILLFORM_FAITHFUL_H_
#define QUILLFORM_FAITHFUL_H_

#include <vector>

#include <quillform/converter.h>

namespace quillform {

// Every faithful rule, to be registered after the CommonMark rules.
const std::vector<Rule>& faithfulRules();

}  // namespace quillform

#endif  // QUILLFORM_FAITHFUL_H_
