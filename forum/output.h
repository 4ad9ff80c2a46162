// Writing post files. Single runs write in place (writeFile); batch runs
// write a temporary file beside the post and move it into place, claiming
// names so that no two threads, in this process or another, ever write the
// same file.
#ifndef FORUM2MD_FORUM_OUTPUT_H_
#define FORUM2MD_FORUM_OUTPUT_H_

#include <string>
#include <string_view>

#include "dom/result.h"

namespace forum2md {

// Writes all of `data` to `fd`, going on after interrupted and short
// writes. "" on success, else the system's reason.
[[nodiscard]] std::string writeAll(int fd, std::string_view data);

// Writes `data` to `path` in one piece: created with mode 0755 (less the
// umask) when missing, else truncated and keeping its mode. The error text
// names the path and the system's reason; a failure to close counts only
// when the write succeeded. "" on success.
[[nodiscard]] std::string writeFile(const std::string& path, std::string_view data);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_H_
