// The census file's reader on arbitrary bytes, line by line, and the
// report's table and JSON of what it read. Nothing crashes; every board and
// thread read has its counts unknown (-1) or whole, and a record written
// again reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/discover/census.h"
#include "forum/discover/report.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  forum2md::Census census;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    census.addLine(text.substr(start, end - start));
    start = end + 1;
  }
  forum2md::Report report;
  report.replies = size % 2 == 0;
  for (const forum2md::BoardRecord& b : census.boards) {
    fuzz::check(b.forumThreads >= -1 && b.indexThreads >= -1 && b.indexPosts >= -1, "board counts");
    forum2md::Census again;
    fuzz::check(again.addLine(forum2md::censusLine(b)), "a board line reads back");
    const forum2md::BoardRecord* back = again.board(b.fid);
    fuzz::check(back != nullptr && back->forumThreads == b.forumThreads && back->capped == b.capped &&
                    back->readable == b.readable,
                "a board reads back the same");
    report.boards.push_back({b.fid, b.name, b.url, b.forumThreads, 0, 0, 0, -1, -1, b.capped, b.readable});
  }
  for (const auto& [key, t] : census.threads) {
    fuzz::check(t.row.replies >= -1 && t.row.views >= -1, "thread counts");
    report.threads.push_back({t.tid, t.url, t.fid, t.row.replies, -1, "missing"});
  }
  (void)forum2md::reportTable(report);
  fuzz::check(!forum2md::reportJson(report).empty(), "the report is JSON text");
  return 0;
}
