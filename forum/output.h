// Writing post files. Single runs write in place (writeFile); batch runs
// write a temporary file beside the post and move it into place, claiming
// names so that no two threads, in this process or another, ever write the
// same file, and syncing file and folder so that a name in place always
// holds a whole post.
#ifndef FORUM2MD_FORUM_OUTPUT_H_
#define FORUM2MD_FORUM_OUTPUT_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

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

// A temporary file of a run, beside the file it is to become: named for
// no other process (".forum2md-<pid>-<n>-<random>.tmp") and locked
// (flock) from before it has a name until it is moved into place or the
// process ends, so that another run can tell a live one from a leftover.
// Removed when the object goes unless it was moved.
class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept { *this = std::move(other); }
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { discard(); }

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Removes the file (when it still has its name) and drops the lock.
  void discard();
  // Forgets the name once the file has been moved; the lock stays until
  // the object goes.
  void moved() { path_.clear(); }

 private:
  friend dom::Result<TempFile> createTemp(const std::string& dir, mode_t mode);
  std::string path_;
  int fd_ = -1;
};

// A new, empty, locked temporary file in `dir`, open for writing, created
// with `mode` less the umask.
[[nodiscard]] dom::Result<TempFile> createTemp(const std::string& dir, mode_t mode = 0755);

// createTemp, then `data` written and synced to the disk.
[[nodiscard]] dom::Result<TempFile> writeTemp(const std::string& dir, std::string_view data,
                                              mode_t mode = 0755);

// Whether `path` is a regular file (following links).
bool fileExists(const std::string& path);

// Syncs the directory `dir` (the names in it) to the disk. "" or the error.
[[nodiscard]] std::string syncDirectory(const std::string& dir);

// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);

// Claims `name` in `dir` by creating it exclusively (the folder for a page
// bundle, else the post itself: `temp` linked under the name, so that the
// file never exists empty). Gives "" when claimed, "exists" when the name
// is taken, else the error.
[[nodiscard]] std::string claimExclusively(const std::string& dir, const std::string& name, bool folder,
                                           TempFile* temp);
constexpr std::string_view kNameTaken = "exists";

// The n-th name tried for a post of base name `base`: "<base>.md",
// "<base>-2.md", ...; for a bundle the folder "<base>", "<base>-2", ...
std::string candidateName(const std::string& base, int n, bool folder);

// Moves the temporary file onto `path`, which keeps the mode it has when it
// exists, and syncs the folder. "" or the error.
[[nodiscard]] std::string placeFile(TempFile& temp, const std::string& path);

// Removes the temporary files in `dir` that no live run holds (see
// TempFile). Gives how many went.
size_t removeStaleTemps(const std::string& dir);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_H_
