#include "forum/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace forum2md {

std::string writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return "nothing written";
    p += n;
    left -= static_cast<size_t>(n);
  }
  return "";
}

std::string writeFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return "open " + path + ": " + std::strerror(errno);
  if (std::string error = writeAll(fd, data); !error.empty()) {
    ::close(fd);
    return "write " + path + ": " + error;
  }
  if (::close(fd) != 0) return "close " + path + ": " + std::strerror(errno);
  return "";
}

}  // namespace forum2md
