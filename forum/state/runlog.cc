#include "forum/state/runlog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "base/io.h"
#include "converter/log.h"
#include "dom/unicode.h"
#include "forum/state/addresses.h"
#include "forum/output/files.h"

namespace forum2md {
namespace {

using Json = nlohmann::ordered_json;

// DEL escaped: a log line shows no control character at all.
std::string withDelEscaped(std::string text) {
  for (size_t at = text.find('\x7F'); at != std::string::npos; at = text.find('\x7F', at))
    text.replace(at, 1, "\\u007f");
  return text;
}

// `value` as compact JSON of valid UTF-8 (bad bytes become U+FFFD).
std::string dumped(const Json& value) {
  return withDelEscaped(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A parsed value, or a discarded one when `text` is not one JSON value.
Json parsed(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

// Lines are read with simdjson: a resume reads every line of every log. A
// parser keeps its buffers from one line to the next; each reader has its
// own, and what it returns owns its text.
simdjson::dom::parser& lineParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

long wholeNumber(simdjson::dom::element value) {
  double v = 0;
  if (value.get_double().get(v) != simdjson::SUCCESS) return 0;
  return v > 1e15 || v < -1e15 ? 0 : static_cast<long>(v);
}

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Calls `line` for each line of the file (without its newline) as
// forEachLogLine does, and `tooLong` (when set) with the number of each line
// past kMaxLogLineBytes. False when the file cannot be opened or a read
// fails (errno says why); the lines before the failure have been passed.
bool forEachLine(const std::string& path, const std::function<void(const std::string&)>& line,
                 const std::function<void(uint64_t)>& tooLong = nullptr) {
  std::unique_ptr<FILE, FileClose> in(std::fopen(path.c_str(), "rb"));
  return in && forEachLogLine(in.get(), kMaxLogLineBytes, line, tooLong);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool forEachLogLine(FILE* in, size_t maxBytes, const std::function<void(const std::string&)>& line,
                    const std::function<void(uint64_t)>& tooLong) {
  std::string current;
  bool past = false;  // the current line is longer than maxBytes: not kept
  uint64_t number = 1;
  auto ended = [&] {
    if (!past) line(static_cast<const std::string&>(current));
    else if (tooLong) tooLong(number);
    current.clear();
    past = false;
    ++number;
  };
  char buf[65536];
  while (size_t n = std::fread(buf, 1, sizeof buf, in)) {
    std::string_view chunk(buf, n);
    for (;;) {
      const size_t nl = chunk.find('\n');
      const std::string_view part = chunk.substr(0, nl);
      if (!past && current.size() + part.size() > maxBytes) {
        past = true;
        std::string().swap(current);
      }
      if (!past) current.append(part);
      if (nl == std::string_view::npos) break;
      ended();
      chunk.remove_prefix(nl + 1);
    }
  }
  // The read's errno, whatever the last call of `line` does to it.
  const int readError = std::ferror(in) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (past || !current.empty()) ended();
  if (readError != 0) errno = readError;
  return readError == 0;
}

std::string jsonQuoted(std::string_view text) { return dumped(Json(std::string(text))); }

std::string toJsonLine(const LogRecord& r) {
  // The members are put in the object's list as they are, in order, without
  // a look-up each: a run writes one line a thread, a million for a large
  // list. An extra of a name above (read with a value of another type) is
  // written again after them, as it came.
  Json line = Json::object();
  Json::object_t& members = line.get_ref<Json::object_t&>();
  members.reserve(8 + r.extra.size());
  members.emplace_back("url", r.url);
  members.emplace_back("status", r.status);
  members.emplace_back("file", r.file);
  members.emplace_back("title", r.title);
  members.emplace_back("error", r.error);
  members.emplace_back("attempts", r.attempts);
  members.emplace_back("http_status", r.httpStatus);
  members.emplace_back("time", r.time);
  if (r.replies >= 0) members.emplace_back("replies", r.replies);
  if (!r.lastPost.empty()) members.emplace_back("last_post", r.lastPost);
  if (r.repliesWritten >= 0) members.emplace_back("replies_written", r.repliesWritten);
  if (r.gone) members.emplace_back("gone", true);
  for (const auto& [name, value] : r.extra) {
    Json v = parsed(value);
    // A value that is not JSON is kept as its text.
    members.emplace_back(name, v.is_discarded() ? Json(value) : std::move(v));
  }
  std::string text = dumped(line);
  text.push_back('\n');
  return text;
}

dom::Result<LogRecord> parseJsonLine(std::string_view line) {
  using R = dom::Result<LogRecord>;
  // A log edited by hand may start with a byte-order mark, hold bytes that
  // are not UTF-8 (read as U+FFFD) or integers beyond 64 bits (read as
  // numbers with a fraction): the rest of such a record still counts.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  // An empty view may have no data at all, which the parser would copy from.
  if (line.empty()) return R::failure("not a JSON object");
  simdjson::dom::object object;
  simdjson::error_code error = lineParser().parse(line.data(), line.size()).get_object().get(object);
  std::string repaired;
  if (error == simdjson::UTF8_ERROR) {
    repaired = quillform::dom::toValidUtf8(line);
    error = lineParser().parse(repaired).get_object().get(object);
  }
  if (error == simdjson::NUMBER_ERROR) {
    if (Json value = parsed(repaired.empty() ? line : repaired); !value.is_discarded()) {
      repaired = value.dump();
      error = lineParser().parse(repaired).get_object().get(object);
    }
  }
  if (error != simdjson::SUCCESS) return R::failure("not a JSON object");
  LogRecord r;
  bool hasUrl = false;
  for (auto [key, value] : object) {
    std::string* text = key == "url" ? &r.url : key == "status" ? &r.status : key == "file" ? &r.file
                      : key == "title" ? &r.title : key == "error" ? &r.error : key == "time" ? &r.time
                      : nullptr;
    std::string_view string;
    if (text != nullptr && value.get_string().get(string) == simdjson::SUCCESS) {
      *text = string;
      hasUrl = hasUrl || key == "url";
    } else if (key == "attempts" && value.is_number()) {
      r.attempts = static_cast<int>(std::clamp<long>(wholeNumber(value), -2147483647, 2147483647));
    } else if (key == "http_status" && value.is_number()) {
      r.httpStatus = wholeNumber(value);
    } else if ((key == "replies" || key == "replies_written") && value.is_number() && wholeNumber(value) >= 0) {
      (key == "replies" ? r.replies : r.repliesWritten) = wholeNumber(value);
    } else if (key == "last_post" && value.get_string().get(string) == simdjson::SUCCESS) {
      r.lastPost = string;
    } else if (bool flag = false; key == "gone" && value.get_bool().get(flag) == simdjson::SUCCESS) {
      r.gone = flag;
    } else {
      // A name given twice keeps its place and its last value.
      std::string json = withDelEscaped(simdjson::minify(value));
      auto same = std::find_if(r.extra.begin(), r.extra.end(),
                               [name = key](const auto& field) { return field.first == name; });
      if (same != r.extra.end()) same->second = std::move(json);
      else r.extra.emplace_back(key, std::move(json));
    }
  }
  if (!hasUrl) return R::failure("no url");
  return R::success(std::move(r));
}

dom::Result<std::vector<std::map<std::string, std::string>>> parseJsonObjects(std::string_view json) {
  using Objects = std::vector<std::map<std::string, std::string>>;
  using R = dom::Result<Objects>;
  thread_local simdjson::dom::parser parser;
  simdjson::dom::array array;
  if (parser.parse(json.data(), json.size()).get_array().get(array) != simdjson::SUCCESS)
    return R::failure("not a JSON array");
  Objects objects;
  for (simdjson::dom::element item : array) {
    simdjson::dom::object fields;
    if (item.get_object().get(fields) != simdjson::SUCCESS) return R::failure("not an array of objects");
    std::map<std::string, std::string>& object = objects.emplace_back();
    for (auto [key, value] : fields) {
      std::string_view text;
      if (value.get_string().get(text) == simdjson::SUCCESS) object[std::string(key)] = text;
    }
  }
  return R::success(std::move(objects));
}

std::vector<std::pair<std::string, std::string>> imageLogFields(const std::vector<SavedImage>& images,
                                                                const std::vector<std::string>& warnings) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (!images.empty()) {
    Json list = Json::array();
    for (const SavedImage& image : images) list.push_back(Json{{"url", image.url}, {"file", image.name}});
    fields.emplace_back("images", dumped(list));
  }
  if (!warnings.empty()) fields.emplace_back("warnings", dumped(Json(warnings)));
  return fields;
}

std::vector<std::pair<std::string, std::string>> boardLogField(const std::string& id, const std::string& name) {
  if (id.empty() || name.empty()) return {};
  return {{"board", dumped(Json{{"fid", id}, {"name", name}})}};
}

std::pair<std::string, std::string> loggedBoard(const LogRecord& record) {
  for (const auto& [key, value] : record.extra) {
    if (key != "board") continue;
    dom::Result<std::vector<std::map<std::string, std::string>>> objects = parseJsonObjects("[" + value + "]");
    if (!objects.ok() || objects.value.size() != 1) continue;
    return {objects.value[0]["fid"], objects.value[0]["name"]};
  }
  return {};
}

std::vector<SavedImage> loggedImages(const LogRecord& record) {
  std::vector<SavedImage> images;
  for (const auto& [key, value] : record.extra) {
    if (key != "images") continue;
    dom::Result<std::vector<std::map<std::string, std::string>>> objects = parseJsonObjects(value);
    if (!objects.ok()) continue;
    for (auto& object : objects.value) images.push_back(SavedImage{object["url"], object["file"]});
  }
  return images;
}

std::string rfc3339(int64_t when) {
  std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string runLogName(uint64_t shardIndex, uint64_t shardCount) {
  if (shardCount == 0) return ".forum2md-log.jsonl";
  return ".forum2md-log-" + std::to_string(shardIndex + 1) + "-of-" + std::to_string(shardCount) + ".jsonl";
}

bool isRunLogName(std::string_view name) {
  if (name.starts_with('.')) name.remove_prefix(1);
  return name.starts_with("forum2md-log") && name.ends_with(".jsonl");
}

std::string forEachLogRecord(const std::string& dir, const std::string& ownLog,
                             const std::function<void(const LogRecord&)>& record) {
  std::vector<std::string> paths;
  {
    std::unique_ptr<DIR, DirClose> d(::opendir(dir.c_str()));
    if (!d) return "cannot list " + dir + ": " + std::strerror(errno);
    while (dirent* e = ::readdir(d.get()))
      if (isRunLogName(e->d_name)) paths.push_back(dir + "/" + e->d_name);
  }
  std::sort(paths.begin(), paths.end());
  if (!ownLog.empty()) {
    struct stat own{};
    const bool ownThere = ::stat(ownLog.c_str(), &own) == 0;
    const bool listed = ownThere && std::any_of(paths.begin(), paths.end(), [&own](const std::string& p) {
      struct stat st{};
      return ::stat(p.c_str(), &st) == 0 && sameFile(st, own);
    });
    if (ownThere && !listed) paths.push_back(ownLog);
  }
  for (const std::string& path : paths) {
    // Only files: a device given as -log (or a folder of a log's name) is
    // not read.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool read = forEachLine(
        path,
        [&](const std::string& line) {
          dom::Result<LogRecord> r = parseJsonLine(line);
          if (r.ok()) record(r.value);
        },
        [&path](uint64_t number) {
          quillform::logLine("run log " + path + ": line " + std::to_string(number) +
                             " passed over (longer than 1 MiB)");
        });
    // A log only partly read would have done threads done again.
    if (!read && errno != ENOENT) return "cannot read the run log " + path + ": " + std::strerror(errno);
  }
  return "";
}

RunLog::~RunLog() { close(); }

std::string RunLog::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  int fd = -1;
  // The file locked must still be the one under the name: a run ending
  // renames a rewritten log over it.
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot open the run log " + path + ": " + std::strerror(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return "another forum2md run is writing the run log " + path +
             "; let it end, or give this run a log of its own (-shard K/N or -log FILE)";
    }
    struct stat opened{}, named{};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 || !sameFile(opened, named)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return "cannot open the run log " + path + ": it keeps being replaced";
  file_ = ::fdopen(fd, "a");
  if (file_ == nullptr) {
    ::close(fd);
    return "cannot open the run log " + path + ": " + std::strerror(errno);
  }
  // A line torn by a killed run is ended, so that the next record starts a
  // line of its own.
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char last = '\n';
    int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd >= 0) {
      if (::pread(rfd, &last, 1, size - 1) != 1) last = '\n';
      ::close(rfd);
    }
    if (last != '\n') std::fputc('\n', file_);
  }
  return "";
}

std::string RunLog::writeLocked(const LogRecord& record, bool flushNow) {
  if (file_ == nullptr) return "the run log is not open";
  std::string line = toJsonLine(record);
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || (flushNow && std::fflush(file_) != 0))
    return "cannot write the run log " + path_ + ": " + std::strerror(errno);
  return "";
}

std::string RunLog::append(LogRecord record) {
  if (record.time.empty()) record.time = rfc3339(std::time(nullptr));
  std::lock_guard<std::mutex> lock(mutex_);
  return writeLocked(record, true);
}

std::string RunLog::appendSynced(LogRecord record) {
  if (record.time.empty()) record.time = rfc3339(std::time(nullptr));
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::string e = writeLocked(record, true); !e.empty()) return e;
    fd = ::fileno(file_);
  }
  // Outside the lock: other threads' records need not wait for the disk.
  if (::fdatasync(fd) != 0 && errno != EINVAL)
    return "cannot write the run log " + path_ + ": " + std::strerror(errno);
  return "";
}

std::string RunLog::appendGroup(std::vector<LogRecord> records) {
  const std::string now = rfc3339(std::time(nullptr));
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].time.empty()) records[i].time = now;
    if (std::string e = writeLocked(records[i], i + 1 == records.size()); !e.empty()) return e;
  }
  return "";
}

std::string RunLog::appendBuffered(LogRecord record) {
  if (record.time.empty()) record.time = rfc3339(std::time(nullptr));
  std::lock_guard<std::mutex> lock(mutex_);
  return writeLocked(record, false);
}

std::string RunLog::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr && std::fflush(file_) != 0)
    return "cannot write the run log " + path_ + ": " + std::strerror(errno);
  return "";
}

std::string RunLog::compactAndClose() {
  std::string error = flush();
  // The lock is held until the rewritten file is in place (and is itself
  // locked by then). A log that is no file (a device) is left alone.
  struct stat st{};
  const bool isFile = file_ != nullptr && ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  if (error.empty() && isFile) error = compactRunLog(path_);
  close();
  return error;
}

void RunLog::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

std::string compactRunLog(const std::string& path) {
  // First pass: each thread's lines, as (thread, line number, has a name).
  struct Line {
    uint64_t key;
    uint32_t number;
    bool named;
  };
  std::vector<Line> lines;
  uint32_t number = 0;
  if (!forEachLine(path, [&](const std::string& line) {
        dom::Result<LogRecord> r = parseJsonLine(line);
        if (r.ok()) lines.push_back({ThreadKey::of(r.value.url).fingerprint, number, !r.value.file.empty()});
        ++number;
      }))
    return "cannot read the run log " + path + ": " + std::strerror(errno);
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.key < b.key; });
  // The last line of each thread, and the line of its last name when the
  // last line has none.
  std::vector<std::pair<uint32_t, uint32_t>> keep;
  constexpr uint32_t kNone = UINT32_MAX;
  for (size_t i = 0, named = SIZE_MAX; i < lines.size(); ++i) {
    if (i == 0 || lines[i].key != lines[i - 1].key) named = SIZE_MAX;
    if (lines[i].named) named = i;
    if (i + 1 < lines.size() && lines[i + 1].key == lines[i].key) continue;
    keep.emplace_back(lines[i].number, named == SIZE_MAX || named == i ? kNone : lines[named].number);
  }
  std::vector<Line>().swap(lines);
  std::sort(keep.begin(), keep.end());
  std::vector<uint32_t> nameLines;
  for (const auto& k : keep)
    if (k.second != kNone) nameLines.push_back(k.second);
  std::sort(nameLines.begin(), nameLines.end());

  // Second pass: those lines into a new file, renamed over the old one.
  dom::Result<TempFile> temp = createTemp(folderOf(path), 0644);
  if (!temp.ok()) return "cannot rewrite the run log " + path + ": " + temp.error;
  std::map<uint32_t, std::string> names;  // line number -> the name it gives
  std::string buffer;
  int err = 0;
  size_t next = 0;
  number = 0;
  const bool read = forEachLine(path, [&](const std::string& line) {
    if (std::binary_search(nameLines.begin(), nameLines.end(), number))
      names[number] = parseJsonLine(line).value.file;
    if (next < keep.size() && keep[next].first == number) {
      if (keep[next].second == kNone) {
        buffer.append(line).push_back('\n');
      } else {
        LogRecord r = parseJsonLine(line).value;
        r.file = names[keep[next].second];
        buffer += toJsonLine(r);
      }
      ++next;
    }
    ++number;
    if (buffer.size() >= (1u << 20) && err == 0) {
      err = quillform::base::writeAll(temp.value.fd(), buffer);
      buffer.clear();
    }
  });
  // A log read only in part is left as it is rather than cut short.
  if (!read) return "cannot read the run log " + path + ": " + std::strerror(errno);
  if (err == 0) err = quillform::base::writeAll(temp.value.fd(), buffer);
  if (err == 0 && ::fsync(temp.value.fd()) != 0) err = errno;
  if (err != 0) return "cannot rewrite the run log " + path + ": " + std::strerror(err);
  if (std::string e = placeFile(temp.value, path); !e.empty()) return "cannot rewrite the run log " + path + ": " + e;
  return "";
}

}  // namespace forum2md
