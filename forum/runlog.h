// The run log of a batch run: one JSON object a line, one line per thread
// outcome, appended and flushed as each thread ends. It is also the resume
// state: a later run reads every run log in the directory to learn which
// threads are done and under which file names.
//
//   {"url":"…","status":"written","file":"a.md","title":"…","error":"",
//    "attempts":1,"http_status":200,"time":"2026-01-02T03:04:05Z"}
#ifndef FORUM2MD_FORUM_RUNLOG_H_
#define FORUM2MD_FORUM_RUNLOG_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// One line of a run log.
struct LogRecord {
  std::string url;
  std::string status;  // "claimed", "written", "skipped" or "failed"
  std::string file;    // relative to the directory; "" when none
  std::string title;
  std::string error;
  int attempts = 0;
  long httpStatus = 0;  // 0 when no response came
  std::string time;     // RFC 3339, UTC; filled by RunLog::append when empty
  // More fields, written after the ones above: names and JSON values as
  // they are to appear (a warnings array, a count of saved images, ...).
  std::vector<std::pair<std::string, std::string>> extra;
};

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8
// become U+FFFD.
std::string jsonQuoted(std::string_view text);

// The record as one JSON line, with its newline.
std::string toJsonLine(const LogRecord& record);

// Reads one line of a run log; fails on anything that is not one complete
// JSON object with a "url" text (a line torn by a killed run, say). Fields
// other than the standard ones are kept in `extra` as raw JSON.
[[nodiscard]] dom::Result<LogRecord> parseJsonLine(std::string_view line);

// The objects of a JSON array of flat objects (a raw `extra` value such as
// [{"url":"…","file":"…"}]), each as its text fields; fields of other types
// are left out. Fails on anything else.
[[nodiscard]] dom::Result<std::vector<std::map<std::string, std::string>>> parseJsonObjects(
    std::string_view json);

// "2026-01-02T03:04:05Z" for `when`.
std::string rfc3339(int64_t when);

// The run log's file name in a directory: "forum2md-log.jsonl", or
// "forum2md-log-K-of-N.jsonl" for shard K of N (count 0: no shards).
std::string runLogName(uint64_t shardIndex, uint64_t shardCount);

// What the run logs of a directory say about each address: the last record
// (by time, later lines winning ties). Kept compact: a few bytes per
// address besides its file name.
class ResumeState {
 public:
  struct Entry {
    std::string_view status;  // "" when the address is in no log
    std::string_view file;
  };

  // Reads every "forum2md-log*.jsonl" in `dir`; unreadable lines are
  // skipped. Fails only when the directory cannot be listed.
  [[nodiscard]] static dom::Result<ResumeState> load(const std::string& dir);

  Entry find(std::string_view url) const;
  size_t size() const { return entries_.size(); }

  void add(const LogRecord& record, uint32_t order);
  void finish();  // sorts what add() gathered

 private:
  struct Packed {
    uint64_t key;
    int64_t time;
    uint32_t order;
    uint32_t fileStart;
    uint16_t fileSize;
    uint8_t status;
  };
  std::vector<Packed> entries_;
  std::string files_;
};

// The run log being written: appends are whole lines, flushed at once, and
// safe from any number of threads.
class RunLog {
 public:
  RunLog() = default;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog();

  // Opens `path` for appending, creating it when missing.
  [[nodiscard]] std::string open(const std::string& path);
  // Writes and flushes one record; "" or the system's reason.
  [[nodiscard]] std::string append(LogRecord record);
  // Writes without flushing (many "skipped" records); flush() ends it.
  [[nodiscard]] std::string appendBuffered(LogRecord record);
  [[nodiscard]] std::string flush();
  void close();
  const std::string& path() const { return path_; }

 private:
  std::string writeLocked(const LogRecord& record, bool flushNow);
  std::mutex mutex_;
  FILE* file_ = nullptr;
  std::string path_;
};

// Rewrites the log at `path` with only the last line of each address, in
// the order of those lines, through a temporary file and a rename. Lines
// that do not parse are dropped.
[[nodiscard]] std::string compactRunLog(const std::string& path);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_RUNLOG_H_
