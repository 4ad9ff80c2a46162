#include "forum/links/relink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "converter/log.h"
#include "forum/net/address.h"
#include "forum/output/files.h"
#include "forum/state/logtext.h"

namespace forum2md {
namespace {

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether text[i] is a backslash that escapes the character after it (an
// ASCII punctuation character; before anything else it is a backslash of
// its own).
bool escapes(std::string_view text, size_t i) {
  return text[i] == '\\' && i + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[i + 1]));
}

// The text of a link destination with its backslash escapes undone.
std::string unescaped(std::string_view dest) {
  std::string out;
  for (size_t i = 0; i < dest.size(); ++i) {
    if (escapes(dest, i)) ++i;
    out += dest[i];
  }
  return out;
}

// The reply's address when the post `thread` holds it, else the post's.
std::string replyAddress(const SiteIndex& site, const SiteIndex::Thread* thread, std::string_view pid) {
  const SiteIndex::Thread* holder = isDigits(pid) ? site.threadOfReply(pid) : nullptr;
  if (holder != nullptr && (thread == nullptr || holder == thread)) return holder->address + "#pid" + std::string(pid);
  return thread != nullptr ? thread->address : "";
}

// Where the destination of an inline link starting at `at` (just after
// "](") ends, and whether it is written in "<...>"; npos when it is not a
// destination.
size_t destinationEnd(std::string_view text, size_t at, bool* angled) {
  *angled = at < text.size() && text[at] == '<';
  if (*angled) {
    for (size_t i = at + 1; i < text.size(); ++i) {
      if (escapes(text, i)) ++i;
      else if (text[i] == '>') return i + 1;
      // Brackets too end it: the autolinks this pass rewrites become links
      // in brackets, and must not make a destination of one left open.
      else if (text[i] == '\n' || text[i] == '<' || text[i] == '[' || text[i] == ']') return std::string_view::npos;
    }
    return std::string_view::npos;
  }
  int depth = 0;
  size_t i = at;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (escapes(text, i)) {
      ++i;
    } else if (c <= ' ') {
      break;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    }
  }
  return i;
}

// The length of the run of `c` at `at`.
size_t runLength(std::string_view text, size_t at, char c) {
  size_t n = 0;
  while (at + n < text.size() && text[at + n] == c) ++n;
  return n;
}

// Whether `address` (between "<" and ">") is an autolink this pass
// rewrites: no white space, controls, "<", brackets, backslashes or
// backticks. The inline link it becomes holds brackets, so that an
// autolink (or a "<...>" destination) that a later "<" left unclosed never
// becomes one on a second pass, and no backtick that could close a code
// span.
bool plainAutolink(std::string_view address) {
  for (char ch : address) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == 0x7f || std::string_view("<[]\\`").find(ch) != std::string_view::npos) return false;
  }
  return true;
}

// An autolink's address as the text of an inline link: "*" and "_"
// escaped, so that it reads as it did.
std::string linkText(std::string_view address) {
  std::string out;
  for (char c : address) {
    if (c == '*' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// The rewriting of one post, line by line: front matter and fenced code
// blocks are copied, code spans inside lines too.
class Rewriter {
 public:
  Rewriter(std::string_view postUrl, const SiteIndex& site) : postUrl_(postUrl), site_(site) {}

  std::string run(std::string_view text) {
    size_t i = frontMatterEnd(text);
    out_.assign(text.substr(0, i));
    std::string fence;
    while (i < text.size()) {
      size_t end = text.find('\n', i);
      end = end == std::string_view::npos ? text.size() : end + 1;
      std::string_view line = text.substr(i, end - i);
      if (std::string f = fenceOf(line); !f.empty() && (fence.empty() || (f[0] == fence[0] && f.size() >= fence.size()))) {
        fence = fence.empty() ? f : "";
        out_ += line;
      } else if (!fence.empty()) {
        out_ += line;
      } else {
        rewriteLine(line);
      }
      i = end;
    }
    return std::move(out_);
  }
  size_t changed() const { return changed_; }

 private:
  // The end of a leading "---" front matter block; 0 when there is none.
  static size_t frontMatterEnd(std::string_view text) {
    if (!text.starts_with("---\n")) return 0;
    size_t close = text.find("\n---\n", 3);
    return close == std::string_view::npos ? 0 : close + 5;
  }

  // The opening of a fenced code block line ("```", "~~~~"), up to three
  // spaces in; "" for other lines.
  static std::string fenceOf(std::string_view line) {
    size_t spaces = 0;
    while (spaces < 3 && spaces < line.size() && line[spaces] == ' ') ++spaces;
    if (spaces >= line.size() || (line[spaces] != '`' && line[spaces] != '~')) return "";
    size_t n = runLength(line, spaces, line[spaces]);
    return n >= 3 ? std::string(n, line[spaces]) : "";
  }

  void rewriteLine(std::string_view line) {
    size_t copied = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\') {
        ++i;
      } else if (c == '`') {
        // A code span: up to the next run of as many backticks.
        size_t n = runLength(line, i, '`');
        size_t close = line.find(std::string(n, '`'), i + n);
        while (close != std::string_view::npos && runLength(line, close, '`') != n)
          close = line.find(std::string(n, '`'), close + runLength(line, close, '`'));
        i = close == std::string_view::npos ? i + n - 1 : close + n - 1;
      } else if (c == ']' && i + 1 < line.size() && line[i + 1] == '(') {
        bool angled = false;
        const size_t start = i + 2;
        const size_t end = destinationEnd(line, start, &angled);
        if (end == std::string_view::npos || end == start) continue;
        std::string_view dest = angled ? line.substr(start + 1, end - start - 2) : line.substr(start, end - start);
        if (replace(line, copied, start, end, dest, angled)) copied = end;
        i = end - 1;
      } else if (c == '<' && (line.substr(i + 1).starts_with("http://") || line.substr(i + 1).starts_with("https://"))) {
        size_t close = line.find('>', i);
        if (close == std::string_view::npos || !plainAutolink(line.substr(i + 1, close - i - 1))) continue;
        // An autolink's text is its address: it becomes an inline link.
        std::string_view dest = line.substr(i + 1, close - i - 1);
        if (std::optional<std::string> target = newLinkTarget(dest, postUrl_, site_)) {
          out_ += line.substr(copied, i - copied);
          out_ += "[" + linkText(dest) + "](" + *target + ")";
          copied = close + 1;
          ++changed_;
        }
        i = close;
      }
    }
    out_ += line.substr(copied);
  }

  // Copies the line up to the destination at [start, end) and its new
  // address, when it has one.
  bool replace(std::string_view line, size_t copied, size_t start, size_t end, std::string_view dest, bool angled) {
    std::optional<std::string> target = newLinkTarget(unescaped(dest), postUrl_, site_);
    if (!target) return false;
    out_ += line.substr(copied, start - copied);
    out_ += angled ? "<" + *target + ">" : *target;
    (void)end;
    ++changed_;
    return true;
  }

  std::string_view postUrl_;
  const SiteIndex& site_;
  std::string out_;
  size_t changed_ = 0;
};

// Which version of a file is at a path: its inode, size and change time.
struct FileVersion {
  ino_t inode = 0;
  off_t size = -1;
  struct timespec changed {};
  bool operator==(const FileVersion& o) const {
    return inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileVersion versionOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_size, st.st_ctim};
}

[[nodiscard]] dom::Result<std::string> readPost(const std::string& path) {
  using R = dom::Result<std::string>;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return R::failure("cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  int err = quillform::base::readAll(fd, text);
  ::close(fd);
  if (err != 0) return R::failure("cannot read " + path + ": " + std::strerror(err));
  return R::success(std::move(text));
}

}  // namespace

std::optional<std::string> newLinkTarget(std::string_view link, std::string_view postUrl, const SiteIndex& site) {
  std::string_view trimmed = link;
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  std::string absolute;
  if (isHttpAddress(trimmed)) {
    absolute = std::string(trimmed);
  } else {
    if (!isHttpAddress(postUrl)) return std::nullopt;
    absolute = resolveAddress(std::string(postUrl), trimmed);
  }
  const std::string forum = forumOf(absolute);
  if (forum.empty()) return std::nullopt;
  const AddressForm form = classifyAddress(absolute);
  switch (form.kind) {
    case AddressKind::kThread:
    case AddressKind::kArchiverThread: {
      const SiteIndex::Thread* thread = site.thread(forum, form.tid);
      if (thread == nullptr) return std::nullopt;
      std::string_view fragment = splitAddress(absolute).fragment;
      if (fragment.starts_with("#pid")) return replyAddress(site, thread, fragment.substr(4));
      return thread->address;
    }
    case AddressKind::kFindPost: {
      const SiteIndex::Thread* thread = form.tid.empty() ? nullptr : site.thread(forum, form.tid);
      if (thread == nullptr && !form.tid.empty()) return std::nullopt;
      std::string address = replyAddress(site, thread, form.pid);
      if (address.empty()) return std::nullopt;
      return address;
    }
    case AddressKind::kBoard:
    case AddressKind::kArchiverBoard: {
      const SiteIndex::Board* board = site.board(forum, form.fid);
      if (board == nullptr) return std::nullopt;
      return board->address;
    }
    default:
      return std::nullopt;
  }
}

std::string rewriteLinks(std::string_view markdown, std::string_view postUrl, const SiteIndex& site,
                         size_t* changed) {
  Rewriter rewriter(postUrl, site);
  std::string out = rewriter.run(markdown);
  if (changed != nullptr) *changed = rewriter.changed();
  return out;
}

dom::Result<RelinkCount> relinkPosts(const std::string& dir, SiteIndex& site) {
  using R = dom::Result<RelinkCount>;
  RelinkCount count;
  // First every post's reply anchors, so that a link finds a reply in any
  // post.
  for (const SiteIndex::Thread& thread : site.threads()) {
    dom::Result<std::string> text = readPost(dir + "/" + thread.file);
    if (!text.ok()) return R::failure(text.error);
    site.addAnchors(thread.file, text.value);
  }
  for (const SiteIndex::Thread& thread : site.threads()) {
    const std::string path = dir + "/" + thread.file;
    const FileVersion before = versionOf(path);
    dom::Result<std::string> text = readPost(path);
    if (!text.ok()) return R::failure(text.error);
    ++count.posts;
    size_t changed = 0;
    std::string rewritten = rewriteLinks(text.value, thread.url, site, &changed);
    if (rewritten == text.value) continue;
    dom::Result<TempFile> temp = writeTemp(folderOf(path), rewritten);
    if (!temp.ok()) return R::failure(temp.error);
    // A run beside this one wrote the post again meanwhile: its own pass
    // sees to its links.
    if (!(versionOf(path) == before)) continue;
    if (std::string e = placeFile(temp.value, path); !e.empty()) return R::failure(e);
    ++count.rewritten;
    count.links += changed;
  }
  return R::success(count);
}

dom::Result<std::string> sitePathFor(const std::string& dir, const std::string& sitePath) {
  if (!sitePath.empty()) return dom::Result<std::string>::success(normalSitePath(sitePath));
  return defaultSitePath(dir);
}

int runRelink(const std::string& dir, const std::string& sitePath) {
  dom::Result<std::string> path = sitePathFor(dir, sitePath);
  if (!path.ok()) {
    logPrintable("links not rewritten: " + path.error);
    return 1;
  }
  dom::Result<SiteIndex> site = SiteIndex::load(dir, path.value);
  if (!site.ok()) {
    logPrintable(site.error);
    return 1;
  }
  dom::Result<RelinkCount> count = relinkPosts(dir, site.value);
  if (!count.ok()) {
    logPrintable(count.error);
    return 1;
  }
  quillform::logLine("relinked: " + std::to_string(count.value.links) + " links in " +
                     std::to_string(count.value.rewritten) + " of " + std::to_string(count.value.posts) + " posts");
  return 0;
}

dom::Result<std::string> relinkAfterBatch(const std::string& dir, const std::string& sitePath,
                                          const std::string& ownLog) {
  using R = dom::Result<std::string>;
  dom::Result<std::string> path = sitePathFor(dir, sitePath);
  dom::Result<SiteIndex> site = SiteIndex::load(dir, path.ok() ? path.value : "/", ownLog);
  if (!site.ok()) return R::failure(site.error);
  if (path.ok()) {
    dom::Result<RelinkCount> count = relinkPosts(dir, site.value);
    return count.ok() ? R::success("") : R::failure(count.error);
  }
  // Without a site path: a word only when some link would have changed.
  for (const SiteIndex::Thread& thread : site.value.threads()) {
    dom::Result<std::string> text = readPost(dir + "/" + thread.file);
    size_t changed = 0;
    if (text.ok()) (void)rewriteLinks(text.value, thread.url, site.value, &changed);
    if (changed > 0) return R::success("links not rewritten: " + path.error);
  }
  return R::success("");
}

}  // namespace forum2md
