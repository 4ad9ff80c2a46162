// Writing files. Single runs write a post in place (writeFile); batch
// runs write a temporary file beside the post and move it into place,
// claim names exclusively so that no two threads, in this process or
// another, ever write the same file, and sync file and folder so that a
// name in place always holds a whole file. Temporary files of live runs
// are told from leftovers by their locks; FileLock lets runs in one
// directory take turns. Which name a post gets is names.h's.
#ifndef FORUM2MD_FORUM_OUTPUT_FILES_H_
#define FORUM2MD_FORUM_OUTPUT_FILES_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include <quillform/dom.h>

#include "forum/output/spool.h"

namespace forum2md {

namespace dom = quillform::dom;

// Writes `data` to `path` in one piece: created with mode 0755 (less the
// umask) when missing, else truncated and keeping its mode. The error text
// names the path and the system's reason; a failure to close counts only
// when the write succeeded. "" on success.
// With `rest`, its text follows `data`.
[[nodiscard]] std::string writeFile(const std::string& path, std::string_view data, const Spool* rest = nullptr);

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

// The same with `rest` (when not null) written after `data`, before the sync.
[[nodiscard]] dom::Result<TempFile> writeTemp(const std::string& dir, std::string_view data, const Spool* rest,
                                              mode_t mode = 0755);

// Whether `path` is a regular file (following links).
bool fileExists(const std::string& path);

// Whether `path` is a folder (following links).
bool folderExists(const std::string& path);

// Whether anything has the name `path`: a file, a folder, a link (even one
// to nothing).
bool pathExists(const std::string& path);

// Syncs the directory `dir` (the names in it) to the disk. "" or the error.
[[nodiscard]] std::string syncDirectory(const std::string& dir);

// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);

// Claims `name` in `dir` by creating it exclusively (the folder for a page
// bundle, else the post itself: `temp` linked under the name, so that the
// file never exists empty), then syncs `dir` unless `syncFolder` is false
// and the claim is a file (the caller syncs it later). Gives "" when
// claimed, "exists" when the name is taken, else the error.
[[nodiscard]] std::string claimExclusively(const std::string& dir, const std::string& name, bool folder,
                                           TempFile* temp, bool syncFolder = true);
constexpr std::string_view kNameTaken = "exists";

// Moves the temporary file onto `path`, which keeps the mode it has when it
// exists, and syncs the folder unless `syncFolder` is false (the caller
// syncs it later). "" or the error.
[[nodiscard]] std::string placeFile(TempFile& temp, const std::string& path, bool syncFolder = true);

// Removes the temporary files in `dir` that no live run holds (see
// TempFile). Gives how many went.
size_t removeStaleTemps(const std::string& dir);

// An exclusive lock on a file (created when missing), waited for and held
// while the object lives; the kernel gives it up when the process dies.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // "" when the lock is held, else why not.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_FILES_H_
