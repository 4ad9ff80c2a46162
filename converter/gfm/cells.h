// The cell rule of the GFM tables, registered by gfmTableRules().
#ifndef QUILLFORM_GFM_CELLS_H_
#define QUILLFORM_GFM_CELLS_H_

#include <optional>
#include <string>
#include <string_view>

#include <quillform/converter.h>

namespace quillform {

// A "th" or "td" that is a cell of a table row: its content, marked for the
// table rule to pick up. A cell outside a table row (in a template, say),
// or one whose table is not converted (the conversion was given its row,
// section or table), writes its content unchanged.
std::optional<std::string> ruleTableCell(std::string_view content, const NodeSet& node,
                                         const Options& options);

}  // namespace quillform

#endif  // QUILLFORM_GFM_CELLS_H_
