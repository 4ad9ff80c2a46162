/*
 * Joins three sources, the thread list, the census and the run logs, into one account of what a
 * migration found and wrote. Threads are matched across them by address fingerprint. The logs are
 * first folded into one state a thread; then each selected thread of the list is counted under its
 * board and kept by itself if something about it needs a look. The result is rendered from the
 * same Report as a table and as JSON, so the two agree. Unknown counts are -1 throughout and
 * become "-" or null only when rendered.
 */
#include "forum/discover/report.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "forum/net/address.h"
#include "forum/output/files.h"
#include "forum/state/addresses.h"
#include "forum/discover/census.h"
#include "forum/discover/discover.h"
#include "forum/state/logtext.h"
#include "forum/state/runlog.h"

namespace forum2md {
namespace {

using Json = nlohmann::ordered_json;

// What the logs say of one thread.
struct Logged {
  std::string status;        // of the last record that is no mere claim
  long repliesWritten = -1;  // of the last written record
  bool gone = false;
};

// Folds the records into one state a thread, relying on their coming in log order, since a later
// one may override an earlier one. `replies` is turned on when a record other than a claim holds a
// reply count, and is not turned off here.
std::unordered_map<uint64_t, Logged> loggedThreads(const std::string& dir, std::string& error, bool& replies) {
  std::unordered_map<uint64_t, Logged> logged;
  error = forEachLogRecord(dir, "", [&](const LogRecord& r) {
    Logged& l = logged[ThreadKey::of(r.url).fingerprint];
    // A claim sets the status only where there is none yet, so a thread written before and claimed
    // again still counts as written.
    if (r.status == "claimed") {
      if (l.status.empty()) l.status = "claimed";
      return;
    }
    if (r.repliesWritten >= 0) replies = true;
    // A skip without a count keeps the number from the earlier written record; a written record
    // without one resets it to -1.
    if (r.status == "written" || (r.status == "skipped" && r.repliesWritten >= 0))
      l.repliesWritten = r.repliesWritten;
    // A skip means the post is already there, so it reads as written. After "failed" it therefore
    // turns the status to "written" and clears `gone` below.
    if (r.status == "skipped" && l.status == "written") return;
    l.status = r.status == "skipped" ? "written" : r.status;
    // Set anew by each record that gets here, so a thread that is written after it was gone is no
    // longer gone.
    l.gone = r.status == "failed" && r.gone;
  });
  return logged;
}

// The status a thread has in the report.
std::string statusOf(const Logged* l) {
  // A claim with no outcome after it means the run was cut short, hence the same answer as for a
  // thread no log knows.
  if (l == nullptr || l->status.empty() || l->status == "claimed") return "missing";
  if (l->gone) return "gone";
  return l->status;
}

// Adds a known count to a sum that starts as unknown. From -1, the counts 4, -1 and 3 give 4, 4
// and 7; if none is known the sum stays -1 and not a misleading 0.
void addCount(long& sum, long count) {
  if (count < 0) return;
  sum = sum < 0 ? count : sum + count;
}

Json countOrNull(long n) { return n < 0 ? Json(nullptr) : Json(n); }

std::string shown(long n) { return n < 0 ? "-" : std::to_string(n); }

// A text as long as `width` or longer is neither cut nor followed by a space, so it runs into the
// next column.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

dom::Result<Report> buildReport(const std::string& listPath, const std::string& dir, bool replies) {
  using R = dom::Result<Report>;
  dom::Result<AddressList> list = readAddressList(listPath);
  if (!list.ok()) return R::failure(list.error);
  dom::Result<Census> census = readCensus(dir + "/" + std::string(kCensusName));
  if (!census.ok()) return R::failure(census.error);
  std::string error;
  Report report;
  report.replies = replies;
  // `report.replies` goes in by reference: the logs can turn the reply columns on though the
  // caller did not ask for them. It must be settled before the loop below reads it.
  std::unordered_map<uint64_t, Logged> logged = loggedThreads(dir, error, report.replies);
  if (!error.empty()) return R::failure(error);

  std::unordered_map<std::string, size_t> boardAt;
  // Finds or adds the board of `fid`. The map holds positions, not pointers, because `boards` may
  // move when it grows; for the same reason a returned reference is good only until the next call.
  auto boardOf = [&](const std::string& fid) -> ReportBoard& {
    auto [it, fresh] = boardAt.emplace(fid, report.boards.size());
    if (fresh) {
      ReportBoard& b = report.boards.emplace_back();
      b.fid = fid;
      if (const BoardRecord* known = census.value.board(fid)) {
        b.name = known->name;
        b.url = known->url;
        // The count from the board's own page is preferred; the index's stands in when that is
        // unknown.
        b.forumThreads = known->forumThreads >= 0 ? known->forumThreads : known->indexThreads;
        b.capped = known->capped;
        b.readable = known->readable;
      }
    }
    return report.boards[it->second];
  };
  // Entering the census boards first puts them in census order and brings in boards with no listed
  // thread.
  for (const BoardRecord& b : census.value.boards) boardOf(b.fid);

  for (const ListedThread& listed : selectThreads(list.value, 0, 0)) {
    const std::string url(list.value.at(listed.position));
    const ThreadRecord* row = census.value.thread(listed.key.fingerprint);
    auto it = logged.find(listed.key.fingerprint);
    const Logged* l = it == logged.end() ? nullptr : &it->second;
    // A thread without a census row gets its tid from the address, an empty fid and unknown forum
    // replies, so it is counted under the "" board.
    ReportThread t{row ? row->tid : threadIdOf(url), url, row ? row->fid : "", row ? row->row.replies : -1,
                   l ? l->repliesWritten : -1, statusOf(l)};
    ReportBoard& b = boardOf(t.fid);
    ++b.found;
    // statusOf() tells "gone" apart from "failed", so a deleted thread is counted here and not as
    // a failure.
    if (t.status == "written" || t.status == "gone") ++b.written;
    if (t.status == "failed") ++b.failed;
    if (report.replies) {
      // The forum's sum takes in missing and failed threads too, while the written sum does not;
      // the gap between them thus includes posts still to be made.
      addCount(b.forumReplies, t.forumReplies);
      if (t.status == "written" || t.status == "gone") addCount(b.repliesWritten, t.repliesWritten);
    }
    // An unknown written count also differs: 5 on the forum against -1 lists the thread, shown as
    // "5 replies on the forum, - written". An unknown forum count gives nothing to compare.
    const bool differs = report.replies && t.status == "written" && t.forumReplies >= 0 &&
                         t.forumReplies != t.repliesWritten;
    // The move empties `t`, so it has to come after the last use of its fields.
    if (t.status != "written" || differs) report.threads.push_back(std::move(t));
  }
  if (!report.replies) {
    // Rows may hold reply counts even when the reply columns are off; clearing them makes the JSON
    // say null.
    for (ReportThread& t : report.threads) t.forumReplies = t.repliesWritten = -1;
  }
  // A board of the census without threads and without a count says nothing.
  std::erase_if(report.boards, [](const ReportBoard& b) { return b.found == 0 && b.forumThreads < 0; });
  return R::success(std::move(report));
}

std::string reportTable(const Report& report) {
  // The spacing is set by hand to the widths used below, 10 for the board and 8 for each count;
  // change both together.
  std::string text = "board     forum   found   written failed  ";
  if (report.replies) text += "replies written ";
  text += "name\n";
  for (const ReportBoard& b : report.boards) {
    std::string line = padded(b.fid.empty() ? "?" : b.fid, 10) + padded(shown(b.forumThreads), 8) +
                       padded(shown(b.found), 8) + padded(shown(b.written), 8) + padded(shown(b.failed), 8);
    if (report.replies) line += padded(shown(b.forumReplies), 8) + padded(shown(b.repliesWritten), 8);
    line += b.name;
    if (b.capped) line += " (list capped)";
    if (!b.readable) line += " (not readable as a guest)";
    text += line + "\n";
  }
  for (const ReportThread& t : report.threads) {
    std::string line = "thread " + (t.tid.empty() ? "?" : t.tid) + " (board " + (t.fid.empty() ? "?" : t.fid) + "): ";
    if (t.status == "written") {
      // Means something only when the written count is known, which is checked before it is
      // printed. With 12 on the forum, 10 written shows "(-2)" and 13 written "(+1)".
      const long d = t.repliesWritten - t.forumReplies;
      line += std::to_string(t.forumReplies) + " replies on the forum, " + shown(t.repliesWritten) + " written";
      if (t.repliesWritten >= 0) line += " (" + std::string(d > 0 ? "+" : "") + std::to_string(d) + ")";
    } else {
      line += t.status;
    }
    text += line + ": " + t.url + "\n";
  }
  return text;
}

std::string reportJson(const Report& report) {
  Json boards = Json::array(), threads = Json::array();
  for (const ReportBoard& b : report.boards) {
    boards.push_back({{"fid", b.fid.empty() ? Json(nullptr) : Json(b.fid)},
                      {"name", b.name},
                      {"url", b.url.empty() ? Json(nullptr) : Json(b.url)},
                      {"forum_threads", countOrNull(b.forumThreads)},
                      {"found", b.found},
                      {"written", b.written},
                      {"failed", b.failed},
                      {"forum_replies", countOrNull(b.forumReplies)},
                      {"replies_written", countOrNull(b.repliesWritten)},
                      {"capped", b.capped},
                      {"readable", b.readable}});
  }
  for (const ReportThread& t : report.threads) {
    threads.push_back({{"tid", t.tid.empty() ? Json(nullptr) : Json(t.tid)},
                       {"url", t.url},
                       {"fid", t.fid.empty() ? Json(nullptr) : Json(t.fid)},
                       {"forum_replies", countOrNull(t.forumReplies)},
                       {"replies_written", countOrNull(t.repliesWritten)},
                       {"status", t.status}});
  }
  Json all = {{"boards", std::move(boards)}, {"threads", std::move(threads)}};
  // With `replace`, bytes that are not valid UTF-8 become the replacement character; the default
  // handler would throw on them.
  return all.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The table is logged only once the JSON is in place, so a failure returns its reason with no
// table printed.
std::string writeReport(const std::string& listPath, const std::string& dir, bool replies) {
  dom::Result<Report> report = buildReport(listPath, dir, replies);
  if (!report.ok()) return "no report: " + report.error;
  const std::string path = dir + "/" + std::string(kReportName);
  dom::Result<TempFile> temp = writeTemp(dir, reportJson(report.value), 0644);
  if (!temp.ok()) return "cannot write " + path + ": " + temp.error;
  if (std::string e = placeFile(temp.value, path); !e.empty()) return "cannot write " + path + ": " + e;
  std::string table = reportTable(report.value);
  // Needs the newline that reportTable() puts after every line: without a last one, `end` would be
  // npos, `end + 1` would wrap to 0 and the loop would start over.
  for (size_t start = 0; start < table.size();) {
    size_t end = table.find('\n', start);
    logPrintable(std::string_view(table).substr(start, end - start));
    start = end + 1;
  }
  return "";
}

int runReport(const std::string& dir, bool replies) {
  std::string list = dir + "/" + std::string(kThreadListName);
  // The partial list is used only when the full one is absent. With neither there, the full name
  // stays and buildReport() tries that.
  if (!fileExists(list) && fileExists(dir + "/.forum2md-threads.partial.txt"))
    list = dir + "/.forum2md-threads.partial.txt";
  if (std::string e = writeReport(list, dir, replies); !e.empty()) {
    logPrintable(e);
    return 1;
  }
  return 0;
}

}  // namespace forum2md
