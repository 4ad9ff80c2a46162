// The census file: what discovery read of the forum's own counts, kept
// beside the thread list as DIR/.forum2md-boards.jsonl, one JSON object a
// line, appended as the pages are read:
//
//   {"board":"2","url":"…/forum-2-1.html","name":"…","forum_threads":61,
//    "index_threads":61,"index_posts":300}
//   {"board":"2","capped":true}          (a list cut short)
//   {"board":"2","readable":false}       (pages closed to the run's user)
//   {"thread":"102","url":"…/thread-102-1-1.html","fid":"2","replies":4,
//    "views":211,"last_post":"2024-3-1 20:00","title":"…","sticky":false}
//
// A count the page did not show is left out, as are "capped" unless true
// and "readable" unless false. A board or a thread may have several lines
// (the index row and the board's header, a later -refresh): the counts of
// a later line win, a field it leaves out keeps its earlier value. Lines that do not parse (torn by a killed run) are passed over.
// The thread list itself (.forum2md-threads.txt) stays one address a line.
//
// A CensusWriter is used by one thread; the reader is pure.
#ifndef FORUM2MD_FORUM_DISCOVER_CENSUS_H_
#define FORUM2MD_FORUM_DISCOVER_CENSUS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <quillform/dom.h>

#include "forum/discover/rows.h"

namespace forum2md {

namespace dom = quillform::dom;

// The census file's name in a directory.
constexpr std::string_view kCensusName = ".forum2md-boards.jsonl";

// One board. Discovery fills what the pages show; whoever finds a board's
// list cut short (a page cap) or closed to guests sets `capped` or clears
// `readable`.
struct BoardRecord {
  std::string fid;
  std::string url;
  std::string name;
  long forumThreads = -1;  // the board header's count
  long indexThreads = -1;  // the index row's counts
  long indexPosts = -1;
  bool capped = false;     // the board's list ends before its last thread
  bool readable = true;    // the board's pages can be read (as the run's user)
};

// One thread row, as first met on a board of this discovery.
struct ThreadRecord {
  std::string tid;
  std::string url;  // the address written to the thread list
  std::string fid;  // the board it was found on; "" when none
  RowCounts row;
};

// The census line of a record, with its newline.
std::string censusLine(const BoardRecord& board);
std::string censusLine(const ThreadRecord& thread);

// Appends census lines to a file, each line written whole at once.
class CensusWriter {
 public:
  CensusWriter() = default;
  CensusWriter(const CensusWriter&) = delete;
  CensusWriter& operator=(const CensusWriter&) = delete;
  ~CensusWriter();

  // Opens `path` for appending (emptied first with `truncate`); "" or the
  // reason. Without a call to open, add() writes nothing.
  [[nodiscard]] std::string open(const std::string& path, bool truncate);
  // Writes `lines` (whole lines) and flushes; "" or the reason.
  [[nodiscard]] std::string add(const std::string& lines);
  bool isOpen() const { return file_ != nullptr; }

 private:
  FILE* file_ = nullptr;
  std::string path_;
};

// What a census file says, merged line by line.
struct Census {
  std::vector<BoardRecord> boards;  // in the order first met
  // By thread key fingerprint (ThreadKey, forum/net/address.h).
  std::unordered_map<uint64_t, ThreadRecord> threads;

  // Takes one line; false when it is no census line.
  bool addLine(std::string_view line);
  // The board of `fid`; null when none.
  const BoardRecord* board(const std::string& fid) const;
  const ThreadRecord* thread(uint64_t key) const;

 private:
  std::unordered_map<std::string, size_t> boardIndex_;
};

// Reads the census at `path`; a missing file is an empty census. Fails
// when the file cannot be read to its end.
[[nodiscard]] dom::Result<Census> readCensus(const std::string& path);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_CENSUS_H_
