// Markdown escaping of the text of one HTML text node.
#ifndef QUILLFORM_ESCAPE_H_
#define QUILLFORM_ESCAPE_H_

#include <string>
#include <string_view>

namespace quillform::escape {

// `text` with a backslash before the characters a Markdown reader would take
// as markup: backslashes before visible characters, heading, thematic-break,
// ordered, bullet and block-quote markers at line starts, and "*", "_", "`",
// "|" anywhere. Thread-safe; never fails.
std::string MarkdownCharacters(std::string_view text);

}  // namespace quillform::escape

#endif  // QUILLFORM_ESCAPE_H_
