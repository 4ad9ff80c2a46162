/*
 * Gathers a thread page's metadata: the first post's date, the board's name and id, the tags, and
 * the thread's address. extractMeta runs the steps, each reading the same document on its own; a
 * part that is not found stays empty and does not stop the others. Dates go from text to a checked
 * LocalTime in findPostTime and then to a string in rfc3339, with an offset in minutes of the kind
 * parseUtcOffset returns.
 */
#include "forum/page/meta.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_set>

#include "base/pattern.h"
#include "forum/net/address.h"

namespace forum2md {
namespace {

struct MetaPatterns {
  // Not anchored, so words around the time do no harm. U+00A0 is listed by itself because RE2's \s
  // covers only ASCII white space. The seconds may be missing, as in "2024-3-5 08:07".
  quillform::base::Pattern postTime{
      R"((\d{4})-(\d{1,2})-(\d{1,2})(?:\s|\x{A0})+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)"};
  // A breadcrumb link to a board: the static form "forum-12-1.html" or the
  // dynamic "forum.php?mod=forumdisplay&fid=12".
  quillform::base::Pattern boardLink{
      R"((?:^|/)forum-\d+-\d+\.html(?:$|[?#])|[?&]mod=forumdisplay(?:$|[&#]))"};
};

const MetaPatterns& patterns() { return quillform::base::patterns<MetaPatterns>(); }

// Length of the white space (ASCII, U+00A0, U+3000) at the start of `s`.
size_t leadingSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
    } else if (s.substr(i).starts_with("\xC2\xA0")) {
      // Steps over whole encoded characters, 2 bytes for U+00A0 and 3 for U+3000, so the count
      // never ends inside one.
      i += 2;
    } else if (s.substr(i).starts_with("\xE3\x80\x80")) {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

// Compares whole byte sequences from the end. A last byte of A0 alone proves nothing: "à" is C3 A0
// and must stay whole.
size_t trailingSpace(std::string_view s) {
  size_t n = 0;
  while (n < s.size()) {
    std::string_view rest = s.substr(0, s.size() - n);
    unsigned char c = static_cast<unsigned char>(rest.back());
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++n;
    } else if (rest.ends_with("\xC2\xA0")) {
      n += 2;
    } else if (rest.ends_with("\xE3\x80\x80")) {
      n += 3;
    } else {
      break;
    }
  }
  return n;
}

// The front goes first. Text that is all white space is then already empty when the end is
// measured, so nothing is removed twice.
std::string trimmed(std::string_view s) {
  s.remove_prefix(leadingSpace(s));
  s.remove_suffix(trailingSpace(s));
  return std::string(s);
}

// A type label is shown in brackets: "[经验分享]" or "【求助】".
std::string withoutBrackets(std::string label) {
  const std::pair<std::string_view, std::string_view> pairs[] = {{"[", "]"}, {"【", "】"}};
  for (const auto& [open, close] : pairs) {
    // The size test keeps the length computed below from wrapping. One pair is removed at most:
    // "[[a]]" gives "[a]", and "[]" gives "", which UniqueList drops.
    if (label.size() >= open.size() + close.size() && label.starts_with(open) &&
        label.ends_with(close)) {
      return trimmed(std::string_view(label).substr(open.size(),
                                                    label.size() - open.size() - close.size()));
    }
  }
  return label;
}

// Appends to a list, leaving out empty values and repeats, in constant
// time per value.
class UniqueList {
 public:
  // Values already in the list count as seen. The list is held by reference and must outlive this
  // object; values put into it by other means later are not noticed.
  explicit UniqueList(std::vector<std::string>& list) : list_(list) {
    for (const std::string& value : list_) seen_.insert(value);
  }
  void add(std::string value) {
    // insert copies the value, so it is still whole for the move below.
    if (value.empty() || !seen_.insert(value).second) return;
    list_.push_back(std::move(value));
  }

 private:
  std::vector<std::string>& list_;
  std::unordered_set<std::string> seen_;
};

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; findPostTime tests the month first.
int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Gives "" when there is no stamp or no valid time in it. The span's title is preferred, and the
// visible text is read only when the title is missing or empty.
std::string postDate(const dom::NodeSet& document, int offsetMinutes) {
  // The post tables are those the body is taken from; the first is the
  // first post's.
  static const dom::Selector kPostTables("#postlist div table"), kEm("em"), kSpan("span");
  dom::NodeSet firstPost = document.select(kPostTables).at(0);
  dom::NodeSet stamp =
      firstPost.select(kEm).keepWhere([](int, const dom::NodeSet& em) {
        return em.attrOr("id", "").starts_with("authorposton");
      }).at(0);
  if (stamp.empty()) return "";
  std::string text;
  if (std::optional<std::string> title = stamp.select(kSpan).at(0).attr("title"))
    text = *title;
  if (text.empty()) text = stamp.textContent();
  std::optional<LocalTime> time = findPostTime(text);
  return time ? rfc3339(*time, offsetMinutes) : "";
}

// The name and the id of the board of the breadcrumb's last board link.
std::pair<std::string, std::string> boardOf(const dom::NodeSet& document) {
  std::pair<std::string, std::string> board;
  static const dom::Selector kBreadcrumbLinks("#pt a");
  document.select(kBreadcrumbLinks).forEach([&board](int, const dom::NodeSet& link) {
    const std::string href = link.attrOr("href", "");
    // Each match overwrites the one before, which is how the last board link wins; other links
    // leave the result alone.
    if (RE2::PartialMatch(href, patterns().boardLink))
      board = {trimmed(link.textContent()), classifyAddress(href).fid};
  });
  return board;
}

// Adds the links of the title's heading that come before the title itself.
void addTypeLabels(const dom::NodeSet& document, UniqueList& labels) {
  static const dom::Selector kSubject("#thread_subject"), kH1("h1"), kA("a");
  dom::NodeSet subject = document.select(kSubject).at(0);
  dom::NodeSet heading = subject.ancestorsMatching(kH1).at(0);
  // Also covers a page without #thread_subject, so `title` below is not null.
  if (heading.empty()) return;
  const dom::DomNode* title = subject.first();
  dom::NodeSet around = subject.ancestorsMatching(kA);
  heading.select(kA).forEach([&](int, const dom::NodeSet& link) {
    // Node ids serve as document order here. A link wrapped around the title starts before it and
    // would pass the first test, so `around` rules it out.
    if (link.first()->id >= title->id || !link.keepIn(around).empty()) return;
    labels.add(withoutBrackets(trimmed(link.textContent())));
  });
}

}  // namespace

// "+05:30" gives 330 and "-03:30" gives -210: the sign applies to the sum, not to the hours alone.
dom::Result<int> parseUtcOffset(std::string_view text) {
  auto digit = [&text](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The length is tested first, so the indexing after it stays in range.
  bool shaped = text.size() == 6 && (text[0] == '+' || text[0] == '-') && digit(1) &&
                digit(2) && text[3] == ':' && digit(4) && digit(5);
  int hours = shaped ? (text[1] - '0') * 10 + (text[2] - '0') : 0;
  int minutes = shaped ? (text[4] - '0') * 10 + (text[5] - '0') : 0;
  if (!shaped || hours > 23 || minutes > 59) {
    return dom::Result<int>::failure("time zone \"" + std::string(text) +
                                     "\" is not +HH:MM or -HH:MM");
  }
  int offset = hours * 60 + minutes;
  return dom::Result<int>::success(text[0] == '-' ? -offset : offset);
}

std::optional<LocalTime> findPostTime(std::string_view text) {
  LocalTime t;
  // Caught as text because an unmatched group is empty and would not parse as a number.
  std::string second;
  if (!RE2::PartialMatch(text, patterns().postTime, &t.year, &t.month, &t.day, &t.hour, &t.minute,
                         &second)) {
    return std::nullopt;
  }
  if (!second.empty()) t.second = std::stoi(second);
  // Refuses days the month lacks: 2023-02-29 fails, 2024-02-29 passes.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month))
    return std::nullopt;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

std::string rfc3339(const LocalTime& t, int offsetMinutes) {
  // Works on the absolute value, since / and % of a negative offset would give negative parts. The
  // clock time is not shifted, only labelled: -210 is written "-03:30".
  int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

PageMeta extractMeta(const dom::NodeSet& document, const std::string& threadUrl,
                     int offsetMinutes) {
  PageMeta meta;
  meta.date = postDate(document, offsetMinutes);
  if (auto [board, id] = boardOf(document); !board.empty()) {
    meta.categories.push_back(std::move(board));
    meta.boardId = std::move(id);
  }
  // Writes straight into meta.tags. Type labels go in first, so they lead the list, and a tag link
  // that repeats one is dropped.
  UniqueList tags(meta.tags);
  addTypeLabels(document, tags);
  static const dom::Selector kTagLinks(".ptg a");
  document.select(kTagLinks).forEach([&tags](int, const dom::NodeSet& link) {
    tags.add(trimmed(link.textContent()));
  });
  meta.alias = addressPath(threadUrl);
  meta.forumUrl = threadUrl;
  return meta;
}

}  // namespace forum2md
