// Whole-buffer reads and writes on file descriptors that go on after short
// transfers and after a signal interrupts the call (EINTR), and a stream
// read line by line.
#ifndef QUILLFORM_BASE_IO_H_
#define QUILLFORM_BASE_IO_H_

#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Calls `line` with each line of `in` up to its end, without the newline;
// a last line without one is passed too unless it is empty. Lines may be
// of any length. False when a read failed (errno says why).
template <class LineFn>
bool forEachLine(FILE* in, LineFn line) {
  std::string current;
  char buf[65536];
  while (size_t n = std::fread(buf, 1, sizeof buf, in)) {
    std::string_view chunk(buf, n);
    for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
      current.append(chunk.substr(0, nl));
      line(static_cast<const std::string&>(current));
      current.clear();
    }
    current.append(chunk);
  }
  // The read's errno, whatever the last call of `line` does to it.
  const int readError = std::ferror(in) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (!current.empty()) line(static_cast<const std::string&>(current));
  if (readError != 0) errno = readError;
  return readError == 0;
}

}  // namespace quillform::base

#endif  // QUILLFORM_BASE_IO_H_
