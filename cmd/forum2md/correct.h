// Building the post file: the YAML front matter, the line-by-line clean-up
// of the converted Markdown, the output name made from the thread title and
// the single write of the whole file.
#ifndef FORUM2MD_CMD_CORRECT_H_
#define FORUM2MD_CMD_CORRECT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <quillform/dom.h>

#include "cmd/forum2md/fetch.h"

namespace forum2md {

namespace dom = quillform::dom;

// Lines of this many bytes or more (a carriage return before the newline
// included, the newline not) are rejected by correctMarkdown.
constexpr size_t kMaxLineBytes = 131072;

// `value` as the inside of a YAML double-quoted scalar: backslash as "\\",
// double quote as "\"", newline as "\n", carriage return as "\r", every
// other control character (below 0x20, 0x7F and U+0080..U+009F) as "\xHH";
// everything else unchanged. Nothing is trimmed.
std::string yamlQuoted(std::string_view value);

// The front-matter block written before the Markdown: an empty first line,
// "---", the title (twice), author and cover image as quoted scalars, the
// fixed date, tags, categories and description, "---" and an empty line.
std::string frontMatter(const ThreadPage& page);

// The Markdown with forum leftovers removed, line by line: attachment-info
// lines ("**a.png** _(12 KB)_"), upload-time lines ("2021-7-6 16:49 上传")
// and lines starting with the placeholder image are dropped; a line starting
// with a relative attachment download link becomes an image with an
// absolute address. Every kept line ends with one "\n" (CRLF and a missing
// final newline are mended). Fails, naming the line, when a line reaches
// kMaxLineBytes.
[[nodiscard]] dom::Result<std::string> correctMarkdown(std::string_view markdown);

// "./" + the title's ASCII letters and digits, every other run of
// characters made one "-", outer dashes removed, lower-cased, + ".md".
// Fails with "outfile not found" when nothing is left of the title.
[[nodiscard]] dom::Result<std::string> outputName(std::string_view title);

// Writes `data` to `path` in one piece: created with mode 0755 (less the
// umask) when missing, else truncated and keeping its mode. The error text
// names the path and the system's reason; a failure to close counts only
// when the write succeeded. "" on success.
[[nodiscard]] std::string writeFile(const std::string& path, std::string_view data);

}  // namespace forum2md

#endif  // FORUM2MD_CMD_CORRECT_H_
