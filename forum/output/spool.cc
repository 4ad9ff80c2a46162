/*
 * Keeps growing text in a file without a name and reads it back from the start. The descriptor is
 * the only handle on that file, so whichever spool holds it owns the text, and closing it frees
 * the data. append moves the file offset and size_, while copyTo reads at positions of its own, so
 * more can be appended after a copy.
 */
#include "forum/output/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/io.h"

namespace forum2md {
namespace {

// The most copyTo holds at a time.
constexpr size_t kPiece = 1 << 20;

// A file in `dir` made under a temporary name and unnamed at once, where
// the file system makes no unnamed files; -1 with errno set.
int namedThenUnlinked(const std::string& dir) {
  std::string path = dir + "/.forum2md-spool-XXXXXX.tmp";
  // The 4 is the length of ".tmp", the suffix that mkostemps leaves alone behind the X's it fills
  // in.
  const int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  return fd;
}

}  // namespace

dom::Result<Spool> Spool::open(const std::string& dir) {
  using R = dom::Result<Spool>;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd = namedThenUnlinked(dir);
  if (fd < 0) return R::failure("cannot make a temporary file in " + dir + ": " + std::strerror(errno));
  Spool spool;
  spool.fd_ = fd;
  spool.dir_ = dir;
  return R::success(std::move(spool));
}

Spool& Spool::operator=(Spool&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The -1 left in `other` keeps its destructor from closing the descriptor taken over here.
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    dir_ = std::move(other.dir_);
  }
  return *this;
}

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Spool::append(std::string_view text) {
  if (text.empty()) return "";
  if (fd_ < 0) return "append to a closed spool";
  if (int err = quillform::base::writeAll(fd_, text))
    return "cannot write a temporary file in " + dir_ + ": " + std::strerror(err);
  size_ += text.size();
  return "";
}

std::string Spool::copyTo(int fd) const {
  if (size_ == 0) return "";
  std::vector<char> piece(std::min<uint64_t>(kPiece, size_));
  for (uint64_t at = 0; at < size_;) {
    const ssize_t n = ::pread(fd_, piece.data(), std::min<uint64_t>(piece.size(), size_ - at), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes before size_ is reached means the file is shorter than what was appended;
    // without EIO the loop would never end.
    if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
    if (int err = quillform::base::writeAll(fd, std::string_view(piece.data(), static_cast<size_t>(n))))
      return std::strerror(err);
    at += static_cast<uint64_t>(n);
  }
  return "";
}

}  // namespace forum2md
