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
//    "pre" is a line break, and a "pre" writes all of its text;
//  - a "br" between two runs of text is a hard line break ("\" at the line's
//    end), elsewhere a plain line break;
//  - definition lists, tables (without the GFM rules) and the sectioning
//    elements of HTML are blocks, so their words never run together;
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
