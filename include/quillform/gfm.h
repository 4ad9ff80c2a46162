// GitHub Flavored Markdown rules: strikethrough, pipe tables and task list
// items. None of them is registered by NewConverter; a caller opts in with
//
//     converter->AddRules(quillform::gfmRules());
//
// or with one of the smaller lists. The rules keep no state and may be shared
// by any number of converters and threads.
#ifndef QUILLFORM_GFM_H_
#define QUILLFORM_GFM_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/converter.h>

namespace quillform {

// Every GFM rule below, strikethrough first, then tables, then task items.
const std::vector<Rule>& gfmRules();

// "del", "s", "strike" as ~~text~~.
const std::vector<Rule>& gfmStrikethroughRules();
// "table", "th", "td" as a pipe table.
const std::vector<Rule>& gfmTableRules();
// "input": the checkbox of a task list item as "[ ] " or "[x] ".
const std::vector<Rule>& gfmTaskListRules();

// Strikethrough: the trimmed content between "~~" and "~~", spaced from its
// neighbours by AddSpaceIfNessesary. Blank content writes nothing. Directly
// inside another del, s or strike the content is returned unchanged, so
// nested elements write one pair of tildes.
std::optional<std::string> ruleStrikethrough(std::string_view content, const NodeSet& node,
                                             const Options& options);

// A table as a GFM pipe table between blank lines: the first row (thead rows
// first, tfoot rows last) is the header, followed by the delimiter row with
// each column's alignment ("---", ":--", ":-:", "--:") taken from the first
// cell of the column with an `align` attribute or a `text-align` style.
// colspan adds empty cells, and short rows are padded to the widest. The
// caption and any other text outside the cells is written as a paragraph
// before the table.
//
// A cell holds inline content only: its Markdown is put on one line, block
// syntax flattened to text ("## Title" to "Title", a bullet to "• ", each
// line of a code block a code span; fences, rules and blank lines dropped),
// the lines joined with "<br>" and unescaped "|" escaped.
//
// A table inside a cell of another table is written as lines of text (its
// caption, then each row's non-empty cells separated by " · "), which the
// outer cell joins with "<br>". Only cells within the converted fragment
// count: converting the children of a cell (a post body laid out in a page's
// table), a table among them is a pipe table. A table without any cell
// writes its content as an element without a rule would.
std::optional<std::string> ruleTable(std::string_view content, const NodeSet& node,
                                     const Options& options);

// An `input type=checkbox` that is the first element child of an "li", with
// no text before it: "[x] " when it has a `checked` attribute, else "[ ] ".
// Every other input skips.
std::optional<std::string> ruleTaskListCheckbox(std::string_view content, const NodeSet& node,
                                                const Options& options);

}  // namespace quillform

#endif  // QUILLFORM_GFM_H_
