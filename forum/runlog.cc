/*
 * Keeps the run log, one JSON object per line, and reads it back to tell what became of an
 * address. RunLog appends records under a mutex as toJsonLine text. ResumeState::load parses the
 * logs of a directory with parseJsonLine and packs each record into a fingerprint and a few
 * numbers; finish() must then sort them before find() can search. compactRunLog rewrites one log
 * with just the last line of each address. Both readings pass over lines that do not parse, so a
 * torn line does not stop them.
 */
#include "forum/runlog.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/io.h"
#include "dom/unicode.h"

namespace forum2md {
namespace {

// The index of a text is the code kept in Packed::status. Codes live in memory only, the log holds
// the words, so the order may change, but "" must stay first as the answer for an unknown status.
constexpr std::string_view kStatuses[] = {"", "claimed", "written", "skipped", "failed"};

uint8_t statusCode(std::string_view status) {
  for (uint8_t i = 1; i < std::size(kStatuses); ++i)
    if (kStatuses[i] == status) return i;
  return 0;
}

// Hashes byte by byte, with the product wrapping at 64 bits. The value stands in for the address
// in ResumeState and compactRunLog and is never written to a log, so old logs do not depend on how
// it is computed.
uint64_t fingerprint(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 if invalid.
size_t utf8Length(std::string_view s) {
  // The first byte is read without a bounds check, so `s` must not be empty; `cont` checks the
  // bounds for the later ones.
  auto b = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms; 80 to BF are continuation
  // bytes and cannot start a sequence.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // Below 90 the four bytes would be an overlong form of a code point under U+10000.
    if (c == 0xF0 && b(1) < 0x90) return 0;
    // Above 8F the code point would lie past U+10FFFF, the end of Unicode.
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// A reader of one JSON text; every parse function leaves `pos` after what
// it read and returns false on malformed input.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
  }
  bool eat(char c) {
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    skipSpace();
    return pos_ == s_.size();
  }
  // Gives '\0' at the end of the text without moving past anything but white space, so callers can
  // choose a branch before they read.
  char peek() {
    skipSpace();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }

  // Appends to `out` without clearing it, so a caller that reuses a string has to empty it first.
  // On failure `out` may hold the part read so far.
  bool string(std::string& out) {
    if (!eat('"')) return false;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return true;
      // Raw control characters are refused, as JSON demands; oneLineJson relies on this when it
      // turns line breaks and tabs into spaces.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) return false;
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          // A high surrogate followed by another escape must form a pair with it. For D83D and
          // DE00 this gives 10000 + (3D << 10) + 200 = 1F600, all in hex.
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without a partner has no UTF-8 form, so it becomes the replacement
            // character instead of failing the line.
            cp = 0xFFFD;
          }
          quillform::dom::appendUtf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool number(long& out) {
    skipSpace();
    size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    // The scan is loose and only finds where the number may end; strtod then decides. "1-2" is
    // taken whole, strtod stops at the '-', and the value is refused.
    while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.' || s_[pos_] == 'e' ||
                                s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-'))
      ++pos_;
    if (pos_ == start) return false;
    std::string text(s_.substr(start, pos_ - start));
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') return false;
    // Values beyond 1e15 either way become 0, which keeps the cast within what a 64-bit long can
    // hold. Fractions are cut off: 2.9 gives 2.
    out = v > 1e15 ? 0 : v < -1e15 ? 0 : static_cast<long>(v);
    return true;
  }

  // Any value, given back as the JSON text it was.
  bool raw(std::string& out) {
    skipSpace();
    size_t start = pos_;
    if (!skipValue(0)) return false;
    out = std::string(s_.substr(start, pos_ - start));
    return true;
  }

 private:
  // Reads exactly four hex digits, in either case, each shifting the earlier ones up by four bits:
  // "00e9" gives 0xE9.
  bool hex4(uint32_t& out) {
    if (pos_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= c - '0';
      else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
      else return false;
    }
    return true;
  }

  bool skipValue(int depth) {
    // Bounds the recursion, so that a deeply nested line is refused instead of using up the stack.
    if (depth > 64) return false;
    char c = peek();
    if (c == '"') {
      std::string ignored;
      return string(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      // peek has already skipped the white space, so this steps over the opening bracket itself.
      ++pos_;
      if (eat(close)) return true;
      do {
        if (close == '}') {
          std::string key;
          if (!string(key) || !eat(':')) return false;
        }
        if (!skipValue(depth + 1)) return false;
      } while (eat(','));
      return eat(close);
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
      }
    }
    // What is left can only be a number; any other text fails there.
    long ignored = 0;
    return number(ignored);
  }

  // A view, not a copy: the text must outlive the reader.
  std::string_view s_;
  // Never passes s_.size(), which the substr calls depend on, since they throw for a start beyond
  // the end.
  size_t pos_ = 0;
};

// unique_ptr does not call its deleter for a null pointer, so there is no check here or in
// DirClose.
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Calls `line` for each line of the file (without its newline).
template <class F>
bool forEachLine(const std::string& path, F line) {
  // False means only that the file could not be opened; errno then tells why, and compactRunLog
  // puts it in its message.
  std::unique_ptr<FILE, FileClose> in(std::fopen(path.c_str(), "rb"));
  if (!in) return false;
  // A read error ends the lines early: what was read still counts.
  (void)quillform::base::forEachLine(in.get(), line);
  return true;
}

int64_t parseRfc3339(std::string_view t) {
  std::tm tm{};
  // "2024-01-02T03:04:05Z" has 20 characters. Text that is shorter or does not fit the pattern
  // gives 0, which sorts before the later times in ResumeState::finish.
  if (t.size() < 20) return 0;
  if (std::sscanf(std::string(t).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return 0;
  // tm counts years from 1900 and months from 0; timegm then reads the fields as UTC, whatever the
  // local time zone.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<int64_t>(::timegm(&tm));
}

// A raw JSON value kept from a read line, made fit for one line of valid
// UTF-8: white space between tokens becomes a space (inside strings there
// is none: the reader refuses raw control characters there), and bytes that
// are not UTF-8 become U+FFFD.
std::string oneLineJson(std::string_view raw) {
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x80) {
      out.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : static_cast<char>(c));
      ++i;
      continue;
    }
    size_t n = utf8Length(raw.substr(i));
    if (n == 0) {
      // Only one byte is skipped, so a valid sequence right after the bad byte is still kept.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

// Gives a JSON string with its quotes that is always valid UTF-8 and free of raw line breaks,
// whatever bytes come in. The log's rule of one record per line rests on this.
std::string jsonQuoted(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = utf8Length(text.substr(i));
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string toJsonLine(const LogRecord& r) {
  std::string line = "{\"url\":" + jsonQuoted(r.url);
  line += ",\"status\":" + jsonQuoted(r.status);
  line += ",\"file\":" + jsonQuoted(r.file);
  line += ",\"title\":" + jsonQuoted(r.title);
  line += ",\"error\":" + jsonQuoted(r.error);
  line += ",\"attempts\":" + std::to_string(r.attempts);
  line += ",\"http_status\":" + std::to_string(r.httpStatus);
  line += ",\"time\":" + jsonQuoted(r.time);
  // Values of `extra` are JSON text already, as JsonReader::raw gave them, so they are not quoted
  // again; a plain word put there would break the line.
  for (const auto& [name, value] : r.extra) line += "," + jsonQuoted(name) + ":" + oneLineJson(value);
  line += "}\n";
  return line;
}

// Needs a single object with a string "url" and nothing after it. Fields it does not know, and
// text fields whose value is not a string, go to `extra` as raw JSON, so that toJsonLine can write
// them back.
dom::Result<LogRecord> parseJsonLine(std::string_view line) {
  using R = dom::Result<LogRecord>;
  JsonReader in(line);
  LogRecord r;
  bool hasUrl = false;
  if (!in.eat('{')) return R::failure("not a JSON object");
  if (!in.eat('}')) {
    do {
      std::string key;
      if (!in.string(key) || !in.eat(':')) return R::failure("malformed field");
      std::string* text = key == "url" ? &r.url : key == "status" ? &r.status : key == "file" ? &r.file
                        : key == "title" ? &r.title : key == "error" ? &r.error : key == "time" ? &r.time
                        : nullptr;
      bool ok = true;
      if (text != nullptr && in.peek() == '"') {
        // JsonReader::string appends, so without this a repeated key would join both values; as it
        // is, the last one counts.
        text->clear();
        ok = in.string(*text);
        hasUrl = hasUrl || key == "url";
      } else if ((key == "attempts" || key == "http_status") && in.peek() != '"') {
        long v = 0;
        ok = in.number(v);
        if (key == "attempts") r.attempts = static_cast<int>(v);
        else r.httpStatus = v;
      } else {
        std::string value;
        ok = in.raw(value);
        r.extra.emplace_back(key, value);
      }
      if (!ok) return R::failure("malformed value of " + key);
    } while (in.eat(','));
    if (!in.eat('}')) return R::failure("unterminated object");
  }
  if (!in.atEnd()) return R::failure("text after the object");
  if (!hasUrl) return R::failure("no url");
  return R::success(std::move(r));
}

dom::Result<std::vector<std::map<std::string, std::string>>> parseJsonObjects(std::string_view json) {
  using Objects = std::vector<std::map<std::string, std::string>>;
  using R = dom::Result<Objects>;
  JsonReader in(json);
  Objects objects;
  if (!in.eat('[')) return R::failure("not a JSON array");
  if (!in.eat(']')) {
    do {
      if (!in.eat('{')) return R::failure("not an array of objects");
      std::map<std::string, std::string>& object = objects.emplace_back();
      // In a do-while, continue goes to the condition, so the comma after an empty object is still
      // eaten.
      if (in.eat('}')) continue;
      do {
        std::string key;
        std::string value;
        if (!in.string(key) || !in.eat(':')) return R::failure("malformed field");
        const bool text = in.peek() == '"';
        // Values that are not strings are read to check them and move past them, but only strings
        // enter the map.
        if (!(text ? in.string(value) : in.raw(value))) return R::failure("malformed value of " + key);
        if (text) object[key] = std::move(value);
      } while (in.eat(','));
      if (!in.eat('}')) return R::failure("unterminated object");
    } while (in.eat(','));
    if (!in.eat(']')) return R::failure("unterminated array");
  }
  if (!in.atEnd()) return R::failure("text after the array");
  return R::success(std::move(objects));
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
  // A shard count of 0 means a run without shards. The index counts from 0 and the name from 1:
  // index 0 of 4 gives "forum2md-log-1-of-4.jsonl". ResumeState::load finds logs by the common
  // start and ending, so both must stay in step with it.
  if (shardCount == 0) return "forum2md-log.jsonl";
  return "forum2md-log-" + std::to_string(shardIndex + 1) + "-of-" + std::to_string(shardCount) + ".jsonl";
}

// Entries stay unsorted until finish(). The file names share one long string, and an entry holds
// only its offset and length there, which spares a string object per record.
void ResumeState::add(const LogRecord& record, uint32_t order) {
  Packed p{};
  p.key = fingerprint(record.url);
  p.time = parseRfc3339(record.time);
  p.order = order;
  p.status = statusCode(record.status);
  p.fileStart = static_cast<uint32_t>(files_.size());
  // The length is kept in 16 bits, so a longer name is cut to 65535 bytes; the append below uses
  // the same cut length.
  p.fileSize = static_cast<uint16_t>(std::min<size_t>(record.file.size(), 65535));
  files_.append(record.file, 0, p.fileSize);
  entries_.push_back(p);
}

// Sorts by key, then time, then reading order, so the newest record is the last of its group. With
// times 5, 9 and 9 for one address, the later read of the two nines stays.
void ResumeState::finish() {
  std::sort(entries_.begin(), entries_.end(), [](const Packed& a, const Packed& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.time != b.time) return a.time < b.time;
    return a.order < b.order;
  });
  // The last record of each address stays.
  std::vector<Packed> last;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (i + 1 == entries_.size() || entries_[i + 1].key != entries_[i].key) last.push_back(entries_[i]);
  entries_.swap(last);
  entries_.shrink_to_fit();
}

ResumeState::Entry ResumeState::find(std::string_view url) const {
  uint64_t key = fingerprint(url);
  // The binary search depends on the order by key and on the single entry per key that finish()
  // leaves.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Packed& p, uint64_t k) { return p.key < k; });
  if (it == entries_.end() || it->key != key) return {};
  return {kStatuses[it->status], std::string_view(files_).substr(it->fileStart, it->fileSize)};
}

dom::Result<ResumeState> ResumeState::load(const std::string& dir) {
  using R = dom::Result<ResumeState>;
  std::unique_ptr<DIR, DirClose> d(::opendir(dir.c_str()));
  if (!d) return R::failure("cannot list " + dir + ": " + std::strerror(errno));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    if (name.starts_with("forum2md-log") && name.ends_with(".jsonl")) names.emplace_back(name);
  }
  // readdir gives names in no fixed order; sorting them makes `order`, and so the choice between
  // records of the same second, repeatable.
  std::sort(names.begin(), names.end());
  ResumeState state;
  uint32_t order = 0;
  for (const std::string& name : names) {
    forEachLine(dir + "/" + name, [&](const std::string& line) {
      dom::Result<LogRecord> r = parseJsonLine(line);
      if (r.ok()) state.add(r.value, order++);
    });
  }
  state.finish();
  return R::success(std::move(state));
}

RunLog::~RunLog() { close(); }

std::string RunLog::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot open the run log " + path + ": " + std::strerror(errno);
  // From here the stream owns the descriptor, and fclose closes both.
  file_ = ::fdopen(fd, "a");
  if (file_ == nullptr) {
    ::close(fd);
    return "cannot open the run log " + path + ": " + std::strerror(errno);
  }
  // A line torn by a killed run is ended, so that the next record starts a
  // line of its own.
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    // Starts as a newline, so if the last byte cannot be read, nothing is added. The read needs a
    // descriptor of its own because `fd` is open for writing only.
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

// The caller must hold mutex_; locking it here again would deadlock, as std::mutex is not
// recursive.
std::string RunLog::writeLocked(const LogRecord& record, bool flushNow) {
  if (file_ == nullptr) return "the run log is not open";
  std::string line = toJsonLine(record);
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || (flushNow && std::fflush(file_) != 0))
    return "cannot write the run log " + path_ + ": " + std::strerror(errno);
  return "";
}

// Flushes each record to the system before returning, so it outlasts a kill of the process. A time
// set by the caller is kept.
std::string RunLog::append(LogRecord record) {
  if (record.time.empty()) record.time = rfc3339(std::time(nullptr));
  std::lock_guard<std::mutex> lock(mutex_);
  return writeLocked(record, true);
}

// The record may stay in the stdio buffer until it fills or a later append(), flush() or close()
// empties it. Success here therefore does not mean that the line has reached the file.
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

// May be called more than once, as the destructor does after an explicit close: the null pointer
// marks the log as closed, and writes then return an error.
void RunLog::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// No RunLog should have the file open meanwhile: after the rename its descriptor would still point
// to the replaced file, and its new lines would be lost with it.
std::string compactRunLog(const std::string& path) {
  // First pass: the line number of each address's last line.
  std::vector<std::pair<uint64_t, uint32_t>> last;
  uint32_t number = 0;
  if (!forEachLine(path, [&](const std::string& line) {
        dom::Result<LogRecord> r = parseJsonLine(line);
        if (r.ok()) last.emplace_back(fingerprint(r.value.url), number);
        // Counts the lines that do not parse too, because the second pass numbers every line
        // without parsing.
        ++number;
      }))
    return "cannot read the run log " + path + ": " + std::strerror(errno);
  std::stable_sort(last.begin(), last.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint32_t> keep;
  for (size_t i = 0; i < last.size(); ++i)
    if (i + 1 == last.size() || last[i + 1].first != last[i].first) keep.push_back(last[i].second);
  // Swapping with an empty vector frees the memory before the second pass; clear() would keep it.
  std::vector<std::pair<uint64_t, uint32_t>>().swap(last);
  // Back in file order, so the second pass needs only the one cursor `next`.
  std::sort(keep.begin(), keep.end());

  // Second pass: those lines into a new file, renamed over the old one.
  const std::string temp = path + ".new";
  std::unique_ptr<FILE, FileClose> out(std::fopen(temp.c_str(), "wb"));
  if (!out) return "cannot write " + temp + ": " + std::strerror(errno);
  size_t next = 0;
  number = 0;
  bool ok = true;
  forEachLine(path, [&](const std::string& line) {
    if (next < keep.size() && keep[next] == number) {
      ok = ok && std::fwrite(line.data(), 1, line.size(), out.get()) == line.size() &&
           std::fputc('\n', out.get()) != EOF;
      ++next;
    }
    ++number;
  });
  // The data is synced before the rename, so that after a crash the log's name does not lead to a
  // file whose contents never reached the disk.
  ok = ok && std::fflush(out.get()) == 0 && ::fsync(::fileno(out.get())) == 0;
  out.reset();
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    // The message is built before unlink, which could change errno.
    std::string error = "cannot rewrite the run log " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return error;
  }
  return "";
}

}  // namespace forum2md
