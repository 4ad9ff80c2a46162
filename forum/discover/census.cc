/*
 * Turns board and thread records into JSON lines, appends them to a file, and merges such a file
 * back into records. A writer must be opened before add has any effect; readCensus then feeds each
 * line to Census::addLine, which updates the record the line names. Negative counts are left out
 * on writing, and empty texts are ignored on reading, so a line that knows little never wipes out
 * what an earlier one said.
 */
#include "forum/discover/census.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/io.h"
#include "forum/net/address.h"

namespace forum2md {
namespace {

using Json = nlohmann::ordered_json;

// Indent -1 keeps the object on one line, as the format needs. The replace handler swaps invalid
// UTF-8 for U+FFFD, where the default handler would throw on such a title.
std::string dumpedLine(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void putCount(Json& object, const char* name, long count) {
  if (count >= 0) object[name] = count;
}

// A whole number of `object`'s field `name` when it has one in range.
void takeCount(const Json& object, const char* name, long& count) {
  auto it = object.find(name);
  // The type is tested first, since get on a string would throw. A negative number, or one of 2^53
  // or more, leaves `count` as it was.
  if (it != object.end() && it->is_number_integer() && it->get<int64_t>() >= 0 && it->get<int64_t>() < (1LL << 53))
    count = static_cast<long>(it->get<int64_t>());
}

// Empty text counts as no news: the line that marks a board capped carries an empty name, which
// must not clear the one already read.
void takeText(const Json& object, const char* name, std::string& text) {
  auto it = object.find(name);
  if (it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) text = it->get<std::string>();
}

void takeFlag(const Json& object, const char* name, bool& flag) {
  auto it = object.find(name);
  if (it != object.end() && it->is_boolean()) flag = it->get<bool>();
}

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string censusLine(const BoardRecord& b) {
  Json line = {{"board", b.fid}, {"url", b.url}, {"name", b.name}};
  putCount(line, "forum_threads", b.forumThreads);
  putCount(line, "index_threads", b.indexThreads);
  putCount(line, "index_posts", b.indexPosts);
  // Only the news: a line of a board's first page does not undo what a
  // later look found.
  if (b.capped) line["capped"] = true;
  if (!b.readable) line["readable"] = false;
  return dumpedLine(line);
}

std::string censusLine(const ThreadRecord& t) {
  Json line = {{"thread", t.tid}, {"url", t.url}, {"fid", t.fid}};
  putCount(line, "replies", t.row.replies);
  putCount(line, "views", t.row.views);
  if (!t.row.lastPost.empty()) line["last_post"] = t.row.lastPost;
  if (!t.row.title.empty()) line["title"] = t.row.title;
  // Written even when false, so a later line can take the mark off a thread; the two board flags
  // can only be switched one way.
  line["sticky"] = t.row.sticky;
  return dumpedLine(line);
}

CensusWriter::~CensusWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string CensusWriter::open(const std::string& path, bool truncate) {
  // O_APPEND puts every write at the end of the file, wherever the offset stands. With `truncate`
  // the size is 0 and the check below is skipped.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  // A line torn by a killed run is ended first.
  if (off_t size = ::lseek(fd, 0, SEEK_END); size > 0) {
    char last = '\n';
    // `fd` is write-only, so the last byte is read through a second descriptor. If that fails,
    // `last` stays a newline and nothing is added.
    int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd >= 0) {
      if (::pread(rfd, &last, 1, size - 1) != 1) last = '\n';
      ::close(rfd);
    }
    // Without this newline the first new line would be glued to the torn one and neither would
    // parse; with it only the torn one is lost.
    if (last != '\n' && ::write(fd, "\n", 1) != 1) {
      ::close(fd);
      return "cannot write " + path + ": " + std::strerror(errno);
    }
  }
  // On success the stream owns `fd`, and the destructor's fclose closes both. On failure `fd` is
  // still to be closed here.
  file_ = ::fdopen(fd, "a");
  if (file_ == nullptr) {
    ::close(fd);
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  path_ = path;
  return "";
}

std::string CensusWriter::add(const std::string& lines) {
  if (file_ == nullptr || lines.empty()) return "";
  // The flush hands each batch to the system at once, so a process killed later does not take it
  // along in its buffer.
  if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() || std::fflush(file_) != 0)
    return "cannot write " + path_ + ": " + std::strerror(errno);
  return "";
}

bool Census::addLine(std::string_view text) {
  // With exceptions off, text that does not parse gives a discarded value, which is no object and
  // so returns false below.
  Json line = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!line.is_object()) return false;
  if (auto fid = line.find("board"); fid != line.end() && fid->is_string()) {
    // boards.size() is the index a new board is about to get, so the emplace must come before the
    // vector grows. For a known fid the old index stays and `fresh` is false.
    auto [it, fresh] = boardIndex_.emplace(fid->get<std::string>(), boards.size());
    if (fresh) boards.emplace_back().fid = fid->get<std::string>();
    BoardRecord& b = boards[it->second];
    takeText(line, "url", b.url);
    takeText(line, "name", b.name);
    takeCount(line, "forum_threads", b.forumThreads);
    takeCount(line, "index_threads", b.indexThreads);
    takeCount(line, "index_posts", b.indexPosts);
    takeFlag(line, "capped", b.capped);
    takeFlag(line, "readable", b.readable);
    return true;
  }
  auto tid = line.find("thread");
  auto url = line.find("url");
  if (tid == line.end() || !tid->is_string() || url == line.end() || !url->is_string()) return false;
  // Keyed by the address rather than the bare tid, since two forums can use the same number.
  ThreadRecord& t = threads[ThreadKey::of(url->get<std::string>()).fingerprint];
  t.tid = tid->get<std::string>();
  // The address first met stays, while the counts below give way to later ones.
  if (t.url.empty()) t.url = url->get<std::string>();
  takeText(line, "fid", t.fid);
  takeCount(line, "replies", t.row.replies);
  takeCount(line, "views", t.row.views);
  takeText(line, "last_post", t.row.lastPost);
  takeText(line, "title", t.row.title);
  takeFlag(line, "sticky", t.row.sticky);
  return true;
}

const BoardRecord* Census::board(const std::string& fid) const {
  auto it = boardIndex_.find(fid);
  // The pointer leads into a vector: an addLine that adds a board may move the records and leave
  // it dangling.
  return it == boardIndex_.end() ? nullptr : &boards[it->second];
}

const ThreadRecord* Census::thread(uint64_t key) const {
  auto it = threads.find(key);
  return it == threads.end() ? nullptr : &it->second;
}

dom::Result<Census> readCensus(const std::string& path) {
  using R = dom::Result<Census>;
  Census census;
  std::unique_ptr<FILE, FileClose> in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    if (errno == ENOENT) return R::success(std::move(census));
    return R::failure("cannot read " + path + ": " + std::strerror(errno));
  }
  // The result of addLine is dropped on purpose, so a line it refuses does not end the reading;
  // only a failed read does.
  if (!quillform::base::forEachLine(in.get(), [&](const std::string& line) { census.addLine(line); }))
    return R::failure("cannot read " + path + ": " + std::strerror(errno));
  return R::success(std::move(census));
}

}  // namespace forum2md
