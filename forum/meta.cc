/*
 * Pulls a post's date, board, labels and old address out of a parsed thread page and writes them
 * as YAML front matter. extractMeta runs a reader per field over the same document, and
 * metaFrontMatter joins the result with the post's header, putting fixed placeholders where date,
 * tags or categories came back empty. Link text is trimmed and stripped of repeats on the way in;
 * values are quoted on the way out. A date goes from the page's text through findPostTime, which
 * rejects unreal times, to rfc3339, which attaches the caller's offset without shifting the clock.
 */
#include "forum/meta.h"

#include <curl/curl.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/curl_url.h"
#include "base/pattern.h"
#include "forum/post.h"

namespace forum2md {
namespace {

struct MetaPatterns {
  // The groups are year, month, day, hour, minute and an optional second, in the order
  // findPostTime reads them. \x{A0} is listed by itself because \s in RE2 covers ASCII white space
  // only.
  quillform::base::Pattern postTime{
      R"((\d{4})-(\d{1,2})-(\d{1,2})(?:\s|\x{A0})+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)"};
  // A breadcrumb link to a board: the static form "forum-12-1.html" or the
  // dynamic "forum.php?mod=forumdisplay&fid=12".
  quillform::base::Pattern boardLink{
      R"((?:^|/)forum-\d+-\d+\.html(?:$|[?#])|[?&]mod=forumdisplay(?:$|[&#]))"};
};

const MetaPatterns& patterns() { return quillform::base::patterns<MetaPatterns>(); }

using quillform::base::CurlUrl;
using quillform::base::urlPart;

// Length of the white space (ASCII, U+00A0, U+3000) at the start of `s`.
size_t leadingSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
    } else if (s.substr(i).starts_with("\xC2\xA0")) {
      // The no-break space is two bytes in UTF-8 and the ideographic space below is three; each is
      // skipped whole, so no half character stays behind.
      i += 2;
    } else if (s.substr(i).starts_with("\xE3\x80\x80")) {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

// Mirrors leadingSpace from the back. Whole byte sequences are compared, so a character that
// merely ends in \xA0 or \x80 is not cut.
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

std::string trimmed(std::string_view s) {
  // The front goes first so that text of white space alone is empty before the back is measured;
  // counting both on the full text would remove the same bytes twice.
  s.remove_prefix(leadingSpace(s));
  s.remove_suffix(trailingSpace(s));
  return std::string(s);
}

// A type label is shown in brackets: "[经验分享]" or "【求助】".
std::string withoutBrackets(std::string label) {
  const std::pair<std::string_view, std::string_view> pairs[] = {{"[", "]"}, {"【", "】"}};
  for (const auto& [open, close] : pairs) {
    // The size check keeps the substr length from wrapping below zero. One pair is taken off:
    // "[[a]]" gives "[a]", and "[]" gives an empty label that addUnique then drops.
    if (label.size() >= open.size() + close.size() && label.starts_with(open) &&
        label.ends_with(close)) {
      return trimmed(std::string_view(label).substr(open.size(),
                                                    label.size() - open.size() - close.size()));
    }
  }
  return label;
}

void addUnique(std::vector<std::string>& list, std::string value) {
  if (value.empty()) return;
  if (std::find(list.begin(), list.end(), value) != list.end()) return;
  list.push_back(std::move(value));
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1..12, since it indexes the table as m - 1; findPostTime checks the month before it
// calls this.
int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

std::string postDate(const dom::NodeSet& document, int offsetMinutes) {
  // The post tables are those the body is taken from; the first is the
  // first post's.
  dom::NodeSet firstPost = document.select("#postlist div table").at(0);
  dom::NodeSet stamp =
      firstPost.select("em").keepWhere([](int, const dom::NodeSet& em) {
        return em.attrOr("id", "").starts_with("authorposton");
      }).at(0);
  if (stamp.empty()) return "";
  std::string text;
  if (std::optional<std::string> title = stamp.select("span").at(0).attr("title"))
    text = *title;
  // An empty title counts as none, so the stamp's own text is searched instead. A non-empty title
  // without a time is final and leaves the date empty.
  if (text.empty()) text = stamp.textContent();
  std::optional<LocalTime> time = findPostTime(text);
  return time ? rfc3339(*time, offsetMinutes) : "";
}

std::string boardName(const dom::NodeSet& document) {
  std::string board;
  // Each match overwrites the one before, so of the links "Parent" and "Child" the innermost
  // board, "Child", remains.
  document.select("#pt a").forEach([&board](int, const dom::NodeSet& link) {
    if (RE2::PartialMatch(link.attrOr("href", ""), patterns().boardLink))
      board = trimmed(link.textContent());
  });
  return board;
}

// The links of the title's heading that come before the title itself.
std::vector<std::string> typeLabels(const dom::NodeSet& document) {
  std::vector<std::string> labels;
  dom::NodeSet subject = document.select("#thread_subject").at(0);
  dom::NodeSet heading = subject.ancestorsMatching("h1").at(0);
  if (heading.empty()) return labels;
  const dom::DomNode* title = subject.first();
  dom::NodeSet around = subject.ancestorsMatching("a");
  heading.select("a").forEach([&](int, const dom::NodeSet& link) {
    // Node ids stand for document order: a link that starts after the title is skipped. A link
    // wrapped round the title starts before it, so the second test looks for it among the title's
    // ancestors.
    if (link.first()->id >= title->id || !link.keepIn(around).empty()) return;
    addUnique(labels, withoutBrackets(trimmed(link.textContent())));
  });
  return labels;
}

void appendField(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(": \"").append(yamlQuoted(value)).append("\"\n");
}

void appendList(std::string& out, std::string_view key, const std::vector<std::string>& values) {
  out.append(key).append(": [");
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append("\"").append(yamlQuoted(values[i])).append("\"");
  }
  out.append("]\n");
}

}  // namespace

dom::Result<int> parseUtcOffset(std::string_view text) {
  auto digit = [&text](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The length is tested first, so the indexing stays inside `text`, and the numbers below are
  // read only once the shape holds.
  bool shaped = text.size() == 6 && (text[0] == '+' || text[0] == '-') && digit(1) &&
                digit(2) && text[3] == ':' && digit(4) && digit(5);
  int hours = shaped ? (text[1] - '0') * 10 + (text[2] - '0') : 0;
  int minutes = shaped ? (text[4] - '0') * 10 + (text[5] - '0') : 0;
  if (!shaped || hours > 23 || minutes > 59) {
    return dom::Result<int>::failure("time zone \"" + std::string(text) +
                                     "\" is not +HH:MM or -HH:MM");
  }
  int offset = hours * 60 + minutes;
  // The sign covers hours and minutes together: "-03:30" is -(3 * 60 + 30) = -210.
  return dom::Result<int>::success(text[0] == '-' ? -offset : offset);
}

std::optional<LocalTime> findPostTime(std::string_view text) {
  LocalTime t;
  // Captured as text because its group is optional: when it does not match, RE2 gives an empty
  // string, which it could not parse into an int.
  std::string second;
  if (!RE2::PartialMatch(text, patterns().postTime, &t.year, &t.month, &t.day, &t.hour, &t.minute,
                         &second)) {
    return std::nullopt;
  }
  if (!second.empty()) t.second = std::stoi(second);
  // The month is checked before daysInMonth uses it as an index. Only the first match is judged,
  // so "2019-2-30 10:00" gives nullopt even if a real time follows.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month))
    return std::nullopt;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

std::string rfc3339(const LocalTime& t, int offsetMinutes) {
  // The sign is printed by itself, so the division works on the magnitude: -210 gives '-', 210 /
  // 60 = 3 and 210 % 60 = 30, hence "-03:30".
  int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

std::string addressPath(const std::string& url) {
  CurlUrl parsed(curl_url());
  // With no flags set, libcurl refuses an address without a scheme, which is how a relative one
  // ends up as "".
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return "";
  std::optional<std::string> path = urlPart(parsed.get(), CURLUPART_PATH);
  if (!path) return "";
  std::optional<std::string> query = urlPart(parsed.get(), CURLUPART_QUERY);
  if (query && !query->empty()) path->append("?").append(*query);
  return *path;
}

PageMeta extractMeta(const dom::NodeSet& document, const std::string& threadUrl,
                     int offsetMinutes) {
  PageMeta meta;
  meta.date = postDate(document, offsetMinutes);
  addUnique(meta.categories, boardName(document));
  // This assignment has to come before the `.ptg` links are added, or it would overwrite them.
  // addUnique then drops a tag equal to the type label.
  meta.tags = typeLabels(document);
  document.select(".ptg a").forEach([&meta](int, const dom::NodeSet& link) {
    addUnique(meta.tags, trimmed(link.textContent()));
  });
  meta.alias = addressPath(threadUrl);
  meta.forumUrl = threadUrl;
  return meta;
}

std::string metaFrontMatter(const PostHeader& header, const PageMeta& meta) {
  static const std::vector<std::string> kPlaceholder = {"TODO"};
  std::string fm = "\n---\n";
  appendField(fm, "title", header.title);
  appendField(fm, "linkTitle", header.title);
  appendField(fm, "author", header.author);
  appendField(fm, "coverImg", header.coverImg);
  if (meta.date.empty()) {
    fm += "date: 2021-07-06 16:49:08\n";
  } else {
    appendField(fm, "date", meta.date);
  }
  appendList(fm, "tags", meta.tags.empty() ? kPlaceholder : meta.tags);
  appendList(fm, "categories", meta.categories.empty() ? kPlaceholder : meta.categories);
  fm += "description: >\n  TODO\n";
  if (!meta.alias.empty()) appendList(fm, "aliases", {meta.alias});
  appendField(fm, "forumUrl", meta.forumUrl);
  // Zero is a real count and is written; the default of -1 leaves the line out.
  if (meta.replies >= 0) fm += "replies: " + std::to_string(meta.replies) + "\n";
  if (!meta.lastmod.empty()) appendField(fm, "lastmod", meta.lastmod);
  fm += "---\n\n";
  return fm;
}

}  // namespace forum2md
