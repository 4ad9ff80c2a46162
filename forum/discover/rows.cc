/*
 * Turns the text and markup of listing pages into counts, times and names. Each reader selects
 * cells with fixed selectors, then passes their text through shownCount() for numbers or
 * squeezed() for words. An element that is missing yields empty text, which becomes -1 or "", so
 * the readers need no error path. The selectors and patterns are built once and shared by later
 * calls.
 */
#include "forum/discover/rows.h"

#include <re2/re2.h>

#include "base/pattern.h"
#include "forum/page/meta.h"

namespace forum2md {
namespace {

struct RowPatterns {
  // Separated digits must come in groups of three: "1,024" and "1024" match, "12,34" does not.
  quillform::base::Pattern count{R"(^\s*(\d{1,3}(?:[,\s]\d{3})+|\d{1,15})\s*$)"};
  quillform::base::Pattern headerThreads{R"((?:主题|Threads)\s*[:：]\s*(\d[\d,]{0,18}))"};
};

const RowPatterns& patterns() { return quillform::base::patterns<RowPatterns>(); }

// `text` trimmed, each run of white space (no-break spaces too) made one space.
std::string squeezed(std::string_view text) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A no-break space is the two bytes C2 A0 in UTF-8, so both must be checked and the second one
    // skipped.
    const bool nbsp = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || nbsp) {
      if (nbsp) ++i;
      // The space is only noted here and written before the next character, which drops it at the
      // end; the test of `out` drops it at the start.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

long shownCount(std::string_view text) {
  std::string digits;
  if (!RE2::FullMatch(text, patterns().count, &digits)) return -1;
  long n = 0;
  for (char c : digits)
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
  return n;
}

// Every month counts as 31 days, so order is right but differences are not true durations:
// February 29 and March 1 come out 3 days apart.
int64_t shownTimeOrder(std::string_view text) {
  std::optional<LocalTime> t = findPostTime(text);
  if (!t) return -1;
  const int64_t days = (int64_t{t->year} * 12 + t->month) * 31 + t->day;
  return ((days * 24 + t->hour) * 60 + t->minute) * 60 + t->second;
}

RowCounts readThreadRow(const dom::NodeSet& row) {
  static const dom::Selector kReplies("td.num a.xi2"), kViews("td.num em"), kBy("td.by"), kEm("em"),
      kTitled("span[title]"), kNewerTitle("a.s.xst"), kOlderTitle("span[id^=thread_] a");
  RowCounts counts;
  counts.sticky = row.attrOr("id", "").starts_with("stickthread_");
  counts.replies = shownCount(row.select(kReplies).at(0).textContent());
  counts.views = shownCount(row.select(kViews).at(0).textContent());
  // The first td.by can be the author's cell with the thread's own date; the last one holds the
  // last post.
  dom::NodeSet by = row.select(kBy);
  if (!by.empty()) {
    dom::NodeSet em = by.at(-1).select(kEm).at(0);
    dom::NodeSet titled = em.select(kTitled).at(0);
    // A recent time is shown in relative words, with the full time in the span's title, so the
    // title wins.
    counts.lastPost = squeezed(titled.empty() ? em.textContent() : titled.attrOr("title", ""));
  }
  dom::NodeSet title = row.select(kNewerTitle).at(0);
  if (title.empty()) title = row.select(kOlderTitle).at(0);
  counts.title = squeezed(title.textContent());
  return counts;
}

std::vector<BoardRow> readBoardRows(const dom::NodeSet& document) {
  static const dom::Selector kRows("table.fl_tb tr"), kLink("h2 a[href]"), kThreads("td.fl_i span.xi2"),
      kPosts("td.fl_i span.xg1"), kTitled("span[title]");
  std::vector<BoardRow> rows;
  document.select(kRows).forEach([&](int, const dom::NodeSet& tr) {
    dom::NodeSet link = tr.select(kLink).at(0);
    if (link.empty()) return;
    BoardRow row;
    row.link = link.attrOr("href", "");
    row.name = squeezed(link.textContent());
    row.threads = shownCount(tr.select(kThreads).at(0).textContent());
    dom::NodeSet posts = tr.select(kPosts).at(0);
    dom::NodeSet titled = posts.select(kTitled).at(0);
    std::string text = titled.empty() ? posts.textContent() : titled.attrOr("title", "");
    // The text reads " / 9", so what follows the slash is the count. A title is the bare number
    // and is left whole.
    if (size_t slash = text.find('/'); slash != std::string::npos && titled.empty()) text.erase(0, slash + 1);
    row.posts = shownCount(text);
    rows.push_back(std::move(row));
  });
  return rows;
}

BoardHeader readBoardHeader(const dom::NodeSet& document) {
  static const dom::Selector kHeaders("div.bm_h"), kName("h1 a");
  BoardHeader header;
  document.select(kHeaders).forEach([&](int, const dom::NodeSet& h) {
    // forEach goes through all headers, so this keeps the first count found.
    if (header.threads >= 0) return;
    std::string digits;
    if (!RE2::PartialMatch(h.textContent(), patterns().headerThreads, &digits)) return;
    // The header pattern takes commas anywhere; without them shownCount() sees plain digits.
    std::erase(digits, ',');
    header.threads = shownCount(digits);
    header.name = squeezed(h.select(kName).at(0).textContent());
  });
  // Without a count no header was accepted above, yet one may still carry the board's name.
  if (header.name.empty()) header.name = squeezed(document.select(kHeaders).select(kName).at(0).textContent());
  return header;
}

}  // namespace forum2md
