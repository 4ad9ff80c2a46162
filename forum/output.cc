/*
 * Puts post files on disk, either straight at their final path or by way of a temporary file. For
 * the second way, postBaseName gives a base, claimName or claimFolder reserves a free name by
 * creating it, writeTemp puts the text in a file of its own, and placeFile renames that onto the
 * target. Temporary names carry the machine name and process id, which removeStaleTemps reads back
 * to tell leftovers from the files of running processes.
 */
#include "forum/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/io.h"
#include "forum/addresses.h"
#include "forum/post.h"

namespace forum2md {

std::string writeFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return "open " + path + ": " + std::strerror(errno);
  if (int err = quillform::base::writeAll(fd, data)) {
    ::close(fd);
    return "write " + path + ": " + std::strerror(err);
  }
  if (::close(fd) != 0) return "close " + path + ": " + std::strerror(errno);
  return "";
}

}  // namespace forum2md

namespace forum2md {
namespace {

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Worked out once, on first use. A '/' would break the path the name goes into, and '-' separates
// the fields of a temporary name.
const std::string& machineName() {
  static const std::string name = [] {
    char buf[256] = {0};
    // The last byte is held back, so the zeroed buffer stays terminated even when a long name is
    // cut.
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::string("host");
    std::string n = buf;
    for (char& c : n)
      if (c == '/' || c == '-') c = '_';
    return n;
  }();
  return name;
}

constexpr std::string_view kTempPrefix = ".forum2md-";
constexpr std::string_view kTempSuffix = ".tmp";

// Whether the temporary file `name` belongs to a run that is over.
bool isStaleTemp(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  // The fields are split from the right: "host-123-4" has its last dash at 8 and the one before at
  // 4, giving machine "host" and process id "123".
  size_t counter = name.rfind('-');
  if (counter == std::string_view::npos) return false;
  size_t pid = name.rfind('-', counter - 1);
  if (pid == std::string_view::npos || counter == 0) return false;
  if (name.substr(0, pid) != machineName()) return false;  // another machine's run: not ours to judge
  std::string digits(name.substr(pid + 1, counter - pid - 1));
  // Nine digits at most fit a 32-bit pid_t, and stol cannot throw on them.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
    return false;
  pid_t owner = static_cast<pid_t>(std::stol(digits));
  if (owner == ::getpid()) return false;
  // Signal 0 delivers nothing and only tests for the process. EPERM means it exists under another
  // user, so only ESRCH counts as gone.
  return ::kill(owner, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string postBaseName(std::string_view url, std::string_view title, bool byId) {
  if (!byId) {
    dom::Result<std::string> name = outputName(title);
    if (name.ok()) {
      // "./abc.md" has 8 bytes, and 8 - 2 - 3 leaves the 3 of "abc".
      std::string slug = name.value.substr(2, name.value.size() - 2 - 3);  // "./" and ".md"
      if (slug.size() > kMaxBaseNameBytes) slug.resize(kMaxBaseNameBytes);
      while (!slug.empty() && slug.back() == '-') slug.pop_back();
      if (!slug.empty()) return slug;
    }
  }
  std::string id = threadIdOf(url);
  // "thread-" takes 7 bytes, so an id may have up to 193; a longer one falls through to the
  // digest.
  if (!id.empty() && id.size() <= kMaxBaseNameBytes - 7) return "thread-" + id;
  return hexDigestOf(url, 12);
}

std::string makeDirectories(const std::string& dir) {
  std::string path;
  size_t at = 0;
  while (at <= dir.size()) {
    size_t slash = dir.find('/', at);
    if (slash == std::string::npos) slash = dir.size();
    path = dir.substr(0, slash);
    at = slash + 1;
    // A leading '/' gives an empty first path, which mkdir would reject.
    if (path.empty() || path == "." || path == "..") continue;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return "mkdir " + path + ": " + std::strerror(errno);
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result is checked
  // here.
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return "stat " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "mkdir " + dir + ": " + std::strerror(ENOTDIR);
  return "";
}

dom::Result<std::string> writeTemp(const std::string& dir, std::string_view data, mode_t mode) {
  using R = dom::Result<std::string>;
  static std::atomic<uint64_t> counter{0};
  std::string path;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    path = dir + "/" + std::string(kTempPrefix) + machineName() + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + std::string(kTempSuffix);
    // O_EXCL makes a name that is already there fail with EEXIST, and the next try takes a new
    // counter value.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return R::failure("open " + path + ": " + std::strerror(errno));
  }
  if (fd < 0) return R::failure("open " + path + ": " + std::strerror(EEXIST));
  int err = quillform::base::writeAll(fd, data);
  // A close error is kept only when the write went well, so the first cause is the one reported.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return R::failure("write " + path + ": " + std::strerror(err));
  }
  return R::success(std::move(path));
}

dom::Result<std::string> claimName(const std::string& dir, const std::string& base) {
  using R = dom::Result<std::string>;
  // Creating the file is the claim: with "a.md" and "a-2.md" taken, the third try leaves an empty
  // "a-3.md" behind as the reservation.
  for (int n = 1;; ++n) {
    std::string name = n == 1 ? base + ".md" : base + "-" + std::to_string(n) + ".md";
    const std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd >= 0) {
      ::close(fd);
      return R::success(std::move(name));
    }
    if (errno != EEXIST || n >= 1000000) return R::failure("open " + path + ": " + std::strerror(errno));
  }
}

dom::Result<std::string> claimFolder(const std::string& dir, const std::string& base) {
  using R = dom::Result<std::string>;
  for (int n = 1;; ++n) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    const std::string path = dir + "/" + name;
    // mkdir tests and creates in one step, so of two callers after the same name only one
    // succeeds.
    if (::mkdir(path.c_str(), 0755) == 0) return R::success(std::move(name));
    if (errno != EEXIST || n >= 1000000) return R::failure("mkdir " + path + ": " + std::strerror(errno));
  }
}

std::string placeFile(const std::string& temp, const std::string& path) {
  struct stat st{};
  // The rename brings the temporary file's mode along, so the mode of the file being replaced is
  // copied over first.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(temp.c_str(), st.st_mode & 07777);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // The text is built before unlink, which could overwrite errno.
    std::string error = "rename " + temp + " to " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return error;
  }
  return "";
}

size_t removeStaleTemps(const std::string& dir) {
  std::unique_ptr<DIR, DirClose> d(::opendir(dir.c_str()));
  if (!d) return 0;
  // Names are gathered first, so that the folder is not changed while readdir is still walking it.
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d.get()))
    if (isStaleTemp(e->d_name)) stale.emplace_back(e->d_name);
  size_t removed = 0;
  for (const std::string& name : stale)
    if (::unlink((dir + "/" + name).c_str()) == 0) ++removed;
  return removed;
}

}  // namespace forum2md
