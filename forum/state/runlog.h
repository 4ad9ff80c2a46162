// The run log of a batch run: one JSON object a line, one line per thread
// outcome, appended and flushed as each thread ends. It is also the resume
// state: a later run reads every run log in the directory to learn which
// threads are done and under which file names. Threads are told apart by
// their thread key (ThreadKey, forum/net/address.h): two addresses of one
// thread share their records.
//
//   {"url":"…","status":"written","file":"a.md","title":"…","error":"",
//    "attempts":1,"http_status":200,"time":"2026-01-02T03:04:05Z",
//    "images":[{"url":"…","file":"ab/ab12….png"}],"warnings":["…"]}
//
// The fields up to "time" are in every line. Then, only when known: the
// thread's board row as the post was made from it, "replies" (its reply
// count) and "last_post" (its last post's time as shown), and
// "replies_written" (the replies the post holds, with -replies); "gone"
// (true) on the failure of a thread the forum no longer has; "images" (the
// files the post links to locally, by their store names) and "warnings"
// when not empty. Fields this version does not know are kept as they are.
//
// This module alone reads and writes the format. Two JSON libraries, each
// where it pays:
// - Reading uses simdjson: a resume reads every line of every log, a
//   million lines for a large list, and simdjson's parser reads a line in
//   about an eighth of the time nlohmann-json takes to build a document of it
//   (bench/README.md, "Resume over a million-line run log").
// - Writing uses nlohmann-json (simdjson does not write JSON): its dump
//   escapes what must be escaped and turns bytes that are not UTF-8 into
//   U+FFFD, so that every line written is valid JSON of valid UTF-8. A run
//   writes one line a thread; the cost is a small part of the thread's.
// No JSON text is put together by hand.
#ifndef FORUM2MD_FORUM_STATE_RUNLOG_H_
#define FORUM2MD_FORUM_STATE_RUNLOG_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillform/dom.h>

#include "forum/net/address.h"
#include "forum/output/store.h"

namespace forum2md {

namespace dom = quillform::dom;

// One line of a run log.
struct LogRecord {
  std::string url;
  std::string status;  // "claimed", "written", "skipped" or "failed"
  std::string file;    // relative to the directory; "" when the thread has none yet
  std::string title;
  std::string error;
  int attempts = 0;
  long httpStatus = 0;  // 0 when no response came
  std::string time;     // RFC 3339, UTC; filled by RunLog::append when empty
  long replies = -1;         // the board row's reply count; -1 when unknown
  std::string lastPost;      // the board row's last post time; "" when unknown
  long repliesWritten = -1;  // replies in the post; -1 when not counted
  bool gone = false;         // a failure: the forum has the thread no more
  // More fields, written after the ones above: names and JSON values as
  // they are to appear (a warnings array, a count of saved images, ...).
  std::vector<std::pair<std::string, std::string>> extra;
};

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8
// become U+FFFD; control characters and DEL are escaped.
std::string jsonQuoted(std::string_view text);

// The record as one JSON line of valid UTF-8, with its newline.
std::string toJsonLine(const LogRecord& record);

// Longest run log line read, in bytes: no record comes near it (a
// thread's warnings and saved files take tens of KB at most).
constexpr size_t kMaxLogLineBytes = 1u << 20;

// Calls `line` with each line of `in` (without its newline) of at most
// `maxBytes` bytes, and `tooLong` (when set) with the number, from 1, of
// each longer one, which is passed over without being held whole: memory
// stays within `maxBytes` whatever the file holds. False when a read fails
// (errno says why); the lines before it have been passed.
[[nodiscard]] bool forEachLogLine(FILE* in, size_t maxBytes, const std::function<void(const std::string&)>& line,
                                  const std::function<void(uint64_t)>& tooLong = nullptr);

// Reads one line of a run log; fails on anything that is not one complete
// JSON object with a "url" text (a line torn by a killed run, say). Fields
// other than the standard ones are kept in `extra` as JSON text.
[[nodiscard]] dom::Result<LogRecord> parseJsonLine(std::string_view line);

// The objects of a JSON array of objects (an `extra` value such as
// [{"url":"…","file":"…"}]), each as its text fields; fields of other types
// are left out. Fails on anything else.
[[nodiscard]] dom::Result<std::vector<std::map<std::string, std::string>>> parseJsonObjects(
    std::string_view json);

// The fields a thread's record gets for what its post saved: "images", an
// array of {"url", "file"} (the store name), and "warnings", an array of
// texts; each only when not empty. Names and JSON values, for `extra`.
std::vector<std::pair<std::string, std::string>> imageLogFields(const std::vector<SavedImage>& images,
                                                                const std::vector<std::string>& warnings);

// The "board" field of a thread's record, {"fid", "name"}: the board its
// post's category page is named after. None when `id` or `name` is empty.
std::vector<std::pair<std::string, std::string>> boardLogField(const std::string& id, const std::string& name);

// The board of a record's "board" field as (fid, name); two empty texts
// when the record has none.
std::pair<std::string, std::string> loggedBoard(const LogRecord& record);

// The files the "images" field of `record` lists, in its order: the "url"
// and "file" texts of each object ("" when missing). None when the record
// has no such field or it is not an array of objects.
std::vector<SavedImage> loggedImages(const LogRecord& record);

// "2026-01-02T03:04:05Z" for `when`.
std::string rfc3339(int64_t when);

// The run log's file name in a directory: ".forum2md-log.jsonl", or
// ".forum2md-log-K-of-N.jsonl" for shard K of N (count 0: no shards). The
// leading dot keeps site generators from publishing it.
std::string runLogName(uint64_t shardIndex, uint64_t shardCount);

// Whether `name` is a run log's file name: "[.]forum2md-log*.jsonl" (the
// names without the dot are those of earlier versions, still read).
bool isRunLogName(std::string_view name);

// Calls `record` with each readable record of the run logs in `dir` (in
// name order) and then of `ownLog` when it is not one of them ("" for
// none); lines that do not parse are passed over, and lines past
// kMaxLogLineBytes with a warning. Fails when the directory cannot be
// listed or a log cannot be read to its end.
[[nodiscard]] std::string forEachLogRecord(const std::string& dir, const std::string& ownLog,
                                           const std::function<void(const LogRecord&)>& record);

// What the run logs say about each thread: the status of its last record
// (by time, later lines winning ties) and the file name of its last record
// that has one. Kept compact: a few bytes per thread besides its file name.
class ResumeState {
 public:
  struct Entry {
    std::string_view status;  // "" when the thread is in no log
    std::string_view file;
  };

  // Reads the logs as forEachLogRecord does, handing each record to `also`
  // as well when it is set.
  [[nodiscard]] static dom::Result<ResumeState> load(
      const std::string& dir, const std::string& ownLog = "",
      const std::function<void(const LogRecord&)>& also = nullptr);

  // The entry of the thread of `key`.
  Entry find(ThreadKey key) const;
  // Whether the logs give `name` to a thread other than the one of `key`.
  bool namedForAnother(ThreadKey key, std::string_view name) const;
  // Whether they give it to another thread whose last record is later than
  // the last of the thread of `key` (or ties with it, coming later in the
  // logs): that thread has the name now.
  bool namedLaterForAnother(ThreadKey key, std::string_view name) const;
  size_t size() const { return entries_.size(); }

  // Takes one record, under the key of its address.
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
  std::string_view fileOf(const Packed& p) const;
  // Calls `other` with each entry other than the one of `key` that has
  // `name`, until it gives true; whether one did.
  bool anyOtherNamed(ThreadKey key, std::string_view name, const std::function<bool(const Packed&)>& other) const;

  std::vector<Packed> entries_;
  std::string files_;
  // (fingerprint of a file name, index in entries_) of every entry with a
  // name, sorted; made on the first anyOtherNamed call.
  struct Names {
    std::once_flag made;
    std::vector<std::pair<uint64_t, size_t>> sorted;
  };
  std::unique_ptr<Names> names_ = std::make_unique<Names>();
};

// The run log being written: appends are whole lines, flushed at once, and
// safe from any number of threads. While it is open, the process holds an
// exclusive lock on the file, so that a second run on the same log is
// refused rather than losing records to the other's rewrite.
class RunLog {
 public:
  RunLog() = default;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog();

  // Opens and locks `path` for appending, creating it when missing. Fails
  // when another process holds it.
  [[nodiscard]] std::string open(const std::string& path);
  // Writes and flushes one record; "" or the system's reason.
  [[nodiscard]] std::string append(LogRecord record);
  // Writes without flushing (many "skipped" records); flush() ends it.
  [[nodiscard]] std::string appendBuffered(LogRecord record);
  // Writes one record and waits until it is on the disk (a claimed name,
  // before the post appears under it).
  [[nodiscard]] std::string appendSynced(LogRecord record);
  // Writes the records one after another, flushed once at the end, with
  // no other thread's record between them; "" or the system's reason.
  [[nodiscard]] std::string appendGroup(std::vector<LogRecord> records);
  [[nodiscard]] std::string flush();
  // Rewrites the log as compactRunLog does, still under the lock, then
  // closes it.
  [[nodiscard]] std::string compactAndClose();
  void close();
  const std::string& path() const { return path_; }

 private:
  std::string writeLocked(const LogRecord& record, bool flushNow);
  std::mutex mutex_;
  FILE* file_ = nullptr;
  std::string path_;
};

// Rewrites the log at `path` with only the last line of each thread, in
// the order of those lines, through a temporary file (locked, of a name
// no other process uses) renamed over it. A kept line without a file name
// gets the thread's last one. Lines that do not parse, and lines past
// kMaxLogLineBytes, are dropped.
[[nodiscard]] std::string compactRunLog(const std::string& path);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_RUNLOG_H_
