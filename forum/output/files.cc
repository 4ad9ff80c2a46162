#include "forum/output/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/io.h"

namespace forum2md {

namespace {

// Writes `data`, then `rest` when there is one, to `fd`. "" or the
// system's reason.
std::string writeParts(int fd, std::string_view data, const Spool* rest) {
  if (int err = quillform::base::writeAll(fd, data)) return std::strerror(err);
  return rest != nullptr ? rest->copyTo(fd) : "";
}

}  // namespace

std::string writeFile(const std::string& path, std::string_view data, const Spool* rest) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return "open " + path + ": " + std::strerror(errno);
  if (std::string error = writeParts(fd, data, rest); !error.empty()) {
    ::close(fd);
    return "write " + path + ": " + error;
  }
  if (::close(fd) != 0) return "close " + path + ": " + std::strerror(errno);
  return "";
}

namespace {

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

constexpr std::string_view kTempPrefix = ".forum2md-";
constexpr std::string_view kTempSuffix = ".tmp";

bool isTempName(std::string_view name) {
  return name.size() > kTempPrefix.size() + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
         name.ends_with(kTempSuffix);
}

// A temporary name no other process picks: the process id (which two
// containers may share), a counter and random bits.
std::string tempName() {
  static std::atomic<uint64_t> counter{0};
  static const std::string token = [] {
    std::random_device random;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%08x%08x", random(), random());
    return std::string(hex);
  }();
  return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + token +
         std::string(kTempSuffix);
}

// An unnamed file in `dir`, locked before it is given a name (so that no
// other run ever sees it unlocked); -1 where the file system has no
// unnamed files.
int lockedUnnamedFile(const std::string& dir, mode_t mode) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Gives the unnamed file `fd` the name `path`; false with errno set.
bool nameUnnamedFile(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

void TempFile::discard() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

dom::Result<TempFile> createTemp(const std::string& dir, mode_t mode) {
  using R = dom::Result<TempFile>;
  TempFile temp;
  int unnamed = lockedUnnamedFile(dir, mode);
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path = dir + "/" + tempName();
    if (unnamed >= 0) {
      if (nameUnnamedFile(unnamed, path)) {
        temp.fd_ = unnamed;
        temp.path_ = path;
        return R::success(std::move(temp));
      }
      if (errno == EEXIST) continue;
      // No /proc to name it through: the file is made with a name below.
      ::close(unnamed);
      unnamed = -1;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return R::failure("open " + path + ": " + std::strerror(errno));
    temp.fd_ = fd;
    temp.path_ = path;
    // Another run could judge the file stale in the instant before the
    // lock; it then fails to move into place, and the thread fails.
    ::flock(fd, LOCK_EX);
    return R::success(std::move(temp));
  }
  if (unnamed >= 0) ::close(unnamed);
  return R::failure("open " + dir + "/" + std::string(kTempPrefix) + "*: " + std::strerror(EEXIST));
}

dom::Result<TempFile> writeTemp(const std::string& dir, std::string_view data, mode_t mode) {
  return writeTemp(dir, data, nullptr, mode);
}

dom::Result<TempFile> writeTemp(const std::string& dir, std::string_view data, const Spool* rest, mode_t mode) {
  using R = dom::Result<TempFile>;
  dom::Result<TempFile> temp = createTemp(dir, mode);
  if (!temp.ok()) return temp;
  std::string error = writeParts(temp.value.fd(), data, rest);
  if (error.empty() && ::fsync(temp.value.fd()) != 0) error = std::strerror(errno);
  if (!error.empty()) return R::failure("write " + temp.value.path() + ": " + error);
  return temp;
}

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "open " + dir + ": " + std::strerror(errno);
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  const int err = errno;
  ::close(fd);
  return ok ? "" : "fsync " + dir + ": " + std::strerror(err);
}

std::string makeDirectories(const std::string& dir) {
  std::string path;
  size_t at = 0;
  while (at <= dir.size()) {
    size_t slash = dir.find('/', at);
    if (slash == std::string::npos) slash = dir.size();
    path = dir.substr(0, slash);
    at = slash + 1;
    if (path.empty() || path == "." || path == "..") continue;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return "mkdir " + path + ": " + std::strerror(errno);
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return "stat " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "mkdir " + dir + ": " + std::strerror(ENOTDIR);
  return "";
}

std::string claimExclusively(const std::string& dir, const std::string& name, bool folder, TempFile* temp,
                             bool syncFolder) {
  const std::string path = dir + "/" + name;
  if (folder) {
    if (::mkdir(path.c_str(), 0755) == 0) return syncDirectory(dir);
    return errno == EEXIST ? std::string(kNameTaken) : "mkdir " + path + ": " + std::strerror(errno);
  }
  // A hard link fails when the name exists, and puts the whole post there
  // at once when it does not.
  if (::link(temp->path().c_str(), path.c_str()) != 0)
    return errno == EEXIST ? std::string(kNameTaken) : "link " + path + ": " + std::strerror(errno);
  ::unlink(temp->path().c_str());
  temp->moved();
  return syncFolder ? syncDirectory(dir) : "";
}

std::string placeFile(TempFile& temp, const std::string& path, bool syncFolder) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(temp.fd(), st.st_mode & 07777);
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    std::string error = "rename " + temp.path() + " to " + path + ": " + std::strerror(errno);
    temp.discard();
    return error;
  }
  temp.moved();
  return syncFolder ? syncDirectory(folderOf(path)) : "";
}

size_t removeStaleTemps(const std::string& dir) {
  std::unique_ptr<DIR, DirClose> d(::opendir(dir.c_str()));
  if (!d) return 0;
  std::vector<std::string> temps;
  while (dirent* e = ::readdir(d.get()))
    if (isTempName(e->d_name)) temps.emplace_back(e->d_name);
  size_t removed = 0;
  for (const std::string& name : temps) {
    const std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A live run holds its temporary files locked; a file this process
    // can lock belongs to no live run.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

FileLock::FileLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error_ = "cannot lock " + path + ": " + std::strerror(errno);
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace forum2md
