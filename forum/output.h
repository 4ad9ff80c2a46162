// Writing post files. Single runs write in place (writeFile); batch runs
// write a temporary file beside the post and move it into place, claiming
// names so that no two threads, in this process or another, ever write the
// same file.
#ifndef FORUM2MD_FORUM_OUTPUT_H_
#define FORUM2MD_FORUM_OUTPUT_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// Writes `data` to `path` in one piece: created with mode 0755 (less the
// umask) when missing, else truncated and keeping its mode. The error text
// names the path and the system's reason; a failure to close counts only
// when the write succeeded. "" on success.
[[nodiscard]] std::string writeFile(const std::string& path, std::string_view data);

// The base name (no ".md") of a post in a batch run. By title: the title's
// slug as a single run makes it, cut to kMaxBaseNameBytes; when that is
// empty, or `byId`, the thread id of the address ("thread-<id>"), else the
// first 12 hex digits of the address's SHA-256.
std::string postBaseName(std::string_view url, std::string_view title, bool byId);
constexpr size_t kMaxBaseNameBytes = 200;

// Creates `dir` and its missing parents. "" or the error naming the path.
[[nodiscard]] std::string makeDirectories(const std::string& dir);

// Writes `data` to a new temporary file in `dir`, created with `mode`
// less the umask and named for this process (".forum2md-<host>-<pid>-<n>.tmp"),
// so that another run can tell whether its owner still runs. Gives the
// file's path.
[[nodiscard]] dom::Result<std::string> writeTemp(const std::string& dir, std::string_view data,
                                                 mode_t mode = 0755);

// Claims the first free name of "<base>.md", "<base>-2.md", "<base>-3.md",
// ... in `dir` by creating it exclusively (an empty file), so that no other
// thread or process can take it too. Gives the name.
[[nodiscard]] dom::Result<std::string> claimName(const std::string& dir, const std::string& base);

// The same for a page bundle's folder: claims the first free folder name of
// "<base>", "<base>-2", ... in `dir` by creating it (mkdir is exclusive).
// Gives the folder's name.
[[nodiscard]] dom::Result<std::string> claimFolder(const std::string& dir, const std::string& base);

// Moves the temporary file onto `path`, which keeps the mode it has when it
// exists. "" or the error.
[[nodiscard]] std::string placeFile(const std::string& temp, const std::string& path);

// Removes the temporary files in `dir` whose run is over (made on this
// machine by a process that no longer exists). Gives how many went.
size_t removeStaleTemps(const std::string& dir);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_H_
