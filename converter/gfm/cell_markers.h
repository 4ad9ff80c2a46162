// The markers around each table cell's Markdown in the content the GFM cell
// rule hands up to its row and table: a NUL byte followed by "{" or "}",
// which no parsed text can hold (the HTML parser never lets a NUL through).
// Other rules that see a row's content (the faithful rules, writing a table
// that only lays out blocks) read them too.
#ifndef QUILLFORM_GFM_CELL_MARKERS_H_
#define QUILLFORM_GFM_CELL_MARKERS_H_

#include <string_view>

namespace quillform {

inline constexpr std::string_view kCellOpen("\0{", 2);
inline constexpr std::string_view kCellClose("\0}", 2);

}  // namespace quillform

#endif  // QUILLFORM_GFM_CELL_MARKERS_H_
