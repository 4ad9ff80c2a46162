/*
 * Decides whether a file contains a line that reads as a cookie, stopping at the first match.
 * hasCookieLine reads the file in blocks, joins up lines that span two blocks and passes each to
 * isCookieLine, which splits it on tabs and checks the fields. A failed open or read is an error,
 * while a file with no match is a success holding false.
 */
#include "forum/net/cookies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/ascii.h"

namespace forum2md {
namespace {

bool isFlag(std::string_view field) {
  return quillform::base::equalsNoCase(field, "TRUE") || quillform::base::equalsNoCase(field, "FALSE");
}

// One leading minus is allowed, so "-1" passes but "-" alone does not. Digits are checked one by
// one without converting them, so a long number cannot overflow.
bool isWholeNumber(std::string_view field) {
  if (field.starts_with('-')) field.remove_prefix(1);
  if (field.empty()) return false;
  for (char c : field)
    if (c < '0' || c > '9') return false;
  return true;
}

// Empty fields are kept, so n tabs give n + 1 fields and positions stay fixed. The views point
// into the caller's text.
std::vector<std::string_view> tabFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
    fields.push_back(line.substr(0, tab));
  fields.push_back(line);
  return fields;
}

}  // namespace

bool isCookieLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (quillform::base::startsWithNoCase(line, "Set-Cookie:")) {
    std::string_view pair = quillform::base::trimAscii(line.substr(11));
    const size_t eq = pair.find('=');
    return eq != std::string_view::npos && eq > 0;
  }
  if (line.starts_with("#HttpOnly_")) {
    line.remove_prefix(10);
  } else if (line.starts_with('#')) {
    return false;
  }
  const std::vector<std::string_view> f = tabFields(line);
  if (f.size() != 6 && f.size() != 7) return false;
  return !quillform::base::trimAscii(f[0]).empty() && isFlag(f[1]) && !f[2].empty() && isFlag(f[3]) &&
         isWholeNumber(f[4]) && !f[5].empty();
}

dom::Result<bool> hasCookieLine(const std::string& path) {
  const auto cannot = [&path](int error) {
    return dom::Result<bool>::failure("cannot read the cookie file " + path + ": " + std::strerror(error));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot(errno);
  std::string line;
  char buf[65536];
  size_t scanned = 0;
  bool found = false;
  while (!found && scanned < kMaxCookieScanBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the error from read is saved first.
      const int error = errno;
      ::close(fd);
      return cannot(error);
    }
    if (n == 0) break;
    scanned += static_cast<size_t>(n);
    std::string_view chunk(buf, static_cast<size_t>(n));
    for (size_t nl; !found && (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
      line.append(chunk.substr(0, nl));
      found = isCookieLine(line);
      line.clear();
    }
    // The unfinished line is kept here until the next block completes it.
    line.append(chunk);
  }
  ::close(fd);
  // A last line without a newline has not been tested by the loop.
  return dom::Result<bool>::success(found || isCookieLine(line));
}

}  // namespace forum2md
