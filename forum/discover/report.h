// The report of a forum's migration: for each board, the forum's own
// counts (forum/discover/census.h) against what was found and written (the
// thread list and the run logs), and the threads whose post is missing or
// holds another number of replies than its board row shows. Printed as a
// table at the end of -discover and -forum and by -report DIR, and written
// as DIR/.forum2md-report.json for scripts:
//
//   {"boards": [{"fid", "name", "url", "forum_threads", "found", "written",
//     "failed", "forum_replies", "replies_written", "capped", "readable"}],
//    "threads": [{"tid", "url", "fid", "forum_replies", "replies_written",
//     "status"}]}
//
// counts as integers, null where unknown. A difference is a warning: the
// forum counts posts held for moderation, which guests never see.
#ifndef FORUM2MD_FORUM_DISCOVER_REPORT_H_
#define FORUM2MD_FORUM_DISCOVER_REPORT_H_

#include <string>
#include <vector>

#include <quillform/dom.h>

namespace forum2md {

namespace dom = quillform::dom;

// The report file's name in a directory.
constexpr std::string_view kReportName = ".forum2md-report.json";

// One board's line; -1 is unknown.
struct ReportBoard {
  std::string fid;  // "" for the threads of no known board
  std::string name;
  std::string url;
  long forumThreads = -1;  // the board header's count, else the index row's
  long found = 0;
  long written = 0;  // posts there (a thread gone from the forum keeps its post)
  long failed = 0;
  long forumReplies = -1;    // with replies: the sum of the rows' reply counts
  long repliesWritten = -1;  // with replies: the sum of the posts' replies
  bool capped = false;
  bool readable = true;
};

// A thread worth a look: not written, gone, or (with replies) holding
// another number of replies than its row shows.
struct ReportThread {
  std::string tid;
  std::string url;
  std::string fid;
  long forumReplies = -1;
  long repliesWritten = -1;
  std::string status;  // "written", "failed", "gone" or "missing" (never tried, or cut short)
};

struct Report {
  bool replies = false;  // the reply columns are filled
  std::vector<ReportBoard> boards;
  std::vector<ReportThread> threads;
};

// The report of the threads of the list at `listPath`, from the run logs
// and the census in `dir`, without any request. `replies` fills the reply
// columns (also when a log holds reply counts). Fails when the list or a
// log cannot be read.
[[nodiscard]] dom::Result<Report> buildReport(const std::string& listPath, const std::string& dir, bool replies);

// The report as a table, one line a board, then the threads worth a look.
std::string reportTable(const Report& report);
// The report as JSON text (the form above), with a newline.
std::string reportJson(const Report& report);

// Builds the report, writes its JSON to DIR/.forum2md-report.json and logs
// its table; "" or the reason.
[[nodiscard]] std::string writeReport(const std::string& listPath, const std::string& dir, bool replies);

// -report DIR: the report of DIR's thread list (.forum2md-threads.txt, else
// .forum2md-threads.partial.txt); status 0, or 1 when it cannot be made.
int runReport(const std::string& dir, bool replies);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_DISCOVER_REPORT_H_
