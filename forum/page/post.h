// Building the post file: the YAML front matter and the line-by-line
// clean-up of the converted Markdown. The post's name is names.h's.
#ifndef FORUM2MD_FORUM_PAGE_POST_H_
#define FORUM2MD_FORUM_PAGE_POST_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <quillform/dom.h>

#include "forum/page/meta.h"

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

// The fields of a post's front matter that every post has.
struct PostHeader {
  std::string title;
  std::string author;
  std::string coverImg;
};

// The front-matter block written before the Markdown: an empty first line,
// "---", the title (twice), author and cover image as quoted scalars, the
// fixed date, tags, categories and description, "---" and an empty line.
// With `meta` (-meta), the front matter holds what the page shows and no
// placeholder: title and linkTitle, then author, coverImg, date, tags and
// categories when the page gave them (every value a YAML double-quoted
// string), no description, `aliases` (when there is an alias), `forumUrl`,
// then `replies` (a number) and `lastmod` when the meta has them
// (-replies).
std::string frontMatter(const PostHeader& header, const PageMeta* meta = nullptr);

// The Markdown with forum leftovers removed, line by line: attachment-info
// lines ("**a.png** _(12 KB)_"), upload-time lines ("2021-7-6 16:49 上传")
// and lines starting with the placeholder image are dropped; a line starting
// with a relative attachment download link becomes an image with an
// absolute address (`baseUrl` put before the link). Every kept line ends with one "\n" (CRLF and a missing
// final newline are mended). Fails, naming the line, when a line reaches
// kMaxLineBytes.
[[nodiscard]] dom::Result<std::string> correctMarkdown(std::string_view markdown,
                                                     std::string_view baseUrl = FORUM2MD_BASE_URL);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_PAGE_POST_H_
