// A post's text that is too long to hold in memory while it is being made
// (the replies of a long thread): appended piece by piece to a file that
// has no name, in the folder the post goes to, and copied out behind the
// post's first part when the post is written. Having no name, the file is
// gone when the spool is, or when the process ends however it ends: a
// failed thread or a killed run leaves nothing behind.
#ifndef FORUM2MD_FORUM_OUTPUT_SPOOL_H_
#define FORUM2MD_FORUM_OUTPUT_SPOOL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

class Spool {
 public:
  // An empty spool in `dir`. The error names the folder and the system's
  // reason.
  [[nodiscard]] static dom::Result<Spool> open(const std::string& dir);

  Spool() = default;
  Spool(Spool&& other) noexcept { *this = std::move(other); }
  Spool& operator=(Spool&& other) noexcept;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  // Adds `text` at the end. "" or the error.
  [[nodiscard]] std::string append(std::string_view text);
  // The bytes appended so far.
  uint64_t size() const { return size_; }
  // Writes the whole text to `fd` at its offset, a piece at a time. "" or
  // the system's reason.
  [[nodiscard]] std::string copyTo(int fd) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string dir_;  // named in errors
};

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_SPOOL_H_
