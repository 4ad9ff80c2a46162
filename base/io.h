// Whole-buffer reads and writes on file descriptors that go on after short
// transfers and after a signal interrupts the call (EINTR).
#ifndef QUILLFORM_BASE_IO_H_
#define QUILLFORM_BASE_IO_H_

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace quillform::base {

// Writes all of `data` to `fd`. 0 on success, else the errno of the failed
// write (EIO when a write took nothing).
inline int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Appends what is left of `fd` to `out`, up to its end. 0 on success, else
// the errno of the failed read (what was read before it stays in `out`).
inline int readAll(int fd, std::string& out) {
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace quillform::base

#endif  // QUILLFORM_BASE_IO_H_
