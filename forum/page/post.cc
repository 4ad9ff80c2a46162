/*
 * Builds the text of a post file: a YAML front-matter block and the cleaned Markdown.
 * frontMatter() writes either fixed placeholders or, given a meta, the values of the page; in both
 * cases text values pass through yamlQuoted() on their way into a field or list. correctMarkdown()
 * works separately: it splits the input into lines, checks their length and lets
 * appendCorrectedLine() drop, rewrite or copy each one.
 */
#include "forum/page/post.h"

#include <re2/re2.h>

#include <cstdio>
#include <vector>

#include "base/pattern.h"

namespace forum2md {
namespace {

constexpr std::string_view kPlaceholderImage = "![](static/image/common/none.gif)";
constexpr std::string_view kAttachmentLink = "[下载附件](forum.php?mod=attachment&aid=";
// Counted in UTF-8 bytes, not characters: four Chinese characters of 3 bytes plus three ASCII
// signs. It is the point where the base address is inserted, so it has to change together with the
// label in kAttachmentLink.
constexpr size_t kAttachmentLabelBytes = 15;  // "[下载附件]("

struct PostPatterns {
  quillform::base::Pattern attachmentInfoLine{R"(^\*\*[^\.]+\.\w+\*\* _\([^\)]+\)_$)"};
  quillform::base::Pattern uploadTimeLine{R"(^\d{4}-\d{1,2}-\d{1,2} \d{1,}:\d{1,} 上传$)"};
};

const PostPatterns& patterns() { return quillform::base::patterns<PostPatterns>(); }

void appendCorrectedLine(std::string_view line, std::string_view baseUrl, std::string& out) {
  if (RE2::PartialMatch(line, patterns().attachmentInfoLine)) return;
  if (RE2::PartialMatch(line, patterns().uploadTimeLine)) return;
  if (line.starts_with(kPlaceholderImage)) return;
  // The base address is joined as it is, with no slash added, so it has to end in one:
  // "[下载附件](forum.php..." becomes "![下载附件](", the base, then "forum.php...".
  if (line.starts_with(kAttachmentLink)) {
    out.push_back('!');
    out.append(line.substr(0, kAttachmentLabelBytes));
    out.append(baseUrl);
    out.append(line.substr(kAttachmentLabelBytes));
    out.push_back('\n');
    return;
  }
  out.append(line);
  out.push_back('\n');
}

}  // namespace

std::string yamlQuoted(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the test for c < 0x20 and
    // have ordinary UTF-8 text escaped.
    unsigned char c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    bool control = c < 0x20 || c == 0x7F;
    unsigned code = c;
    // These controls take two bytes in UTF-8 but one escape in YAML, which names the code point:
    // C2 85 becomes "\x85", and the extra ++i skips the second byte. Other pairs, such as the
    // no-break space C2 A0, are copied byte by byte.
    if (c == 0xC2 && i + 1 < value.size()) {
      unsigned char next = static_cast<unsigned char>(value[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
        control = true;
        code = next;
        ++i;
      }
    }
    if (control) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", code);
      out += esc;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

namespace {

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

namespace {

// The front matter with -meta: what the page shows, nothing in its place
// where it shows nothing.
std::string metaFrontMatter(const PostHeader& header, const PageMeta& meta) {
  std::string fm = "\n---\n";
  appendField(fm, "title", header.title);
  appendField(fm, "linkTitle", header.title);
  if (!header.author.empty()) appendField(fm, "author", header.author);
  if (!header.coverImg.empty()) appendField(fm, "coverImg", header.coverImg);
  if (!meta.date.empty()) appendField(fm, "date", meta.date);
  if (!meta.tags.empty()) appendList(fm, "tags", meta.tags);
  if (!meta.categories.empty()) appendList(fm, "categories", meta.categories);
  if (!meta.alias.empty()) appendList(fm, "aliases", {meta.alias});
  appendField(fm, "forumUrl", meta.forumUrl);
  // Zero replies is a real count and is written; only the negative default leaves the field out.
  if (meta.replies >= 0) fm += "replies: " + std::to_string(meta.replies) + "\n";
  if (!meta.lastmod.empty()) appendField(fm, "lastmod", meta.lastmod);
  fm += "---\n\n";
  return fm;
}

}  // namespace

std::string frontMatter(const PostHeader& header, const PageMeta* meta) {
  if (meta != nullptr) return metaFrontMatter(header, *meta);
  static const std::vector<std::string> kPlaceholder = {"TODO"};
  std::string fm = "\n---\n";
  appendField(fm, "title", header.title);
  appendField(fm, "linkTitle", header.title);
  appendField(fm, "author", header.author);
  appendField(fm, "coverImg", header.coverImg);
  fm += "date: 2021-07-06 16:49:08\n";
  appendList(fm, "tags", kPlaceholder);
  appendList(fm, "categories", kPlaceholder);
  fm += "description: >\n  TODO\n";
  fm += "---\n\n";
  return fm;
}

dom::Result<std::string> correctMarkdown(std::string_view markdown, std::string_view baseUrl) {
  std::string out;
  out.reserve(markdown.size() + 64);
  size_t start = 0;
  size_t lineNumber = 0;
  while (start < markdown.size()) {
    size_t nl = markdown.find('\n', start);
    size_t end = nl == std::string_view::npos ? markdown.size() : nl;
    ++lineNumber;
    // Measured before the carriage return is cut: 131071 bytes pass, 131072 fail, and the output
    // built so far is discarded.
    if (end - start >= kMaxLineBytes) {
      return dom::Result<std::string>::failure(
          "correct markdown: token too long: line " + std::to_string(lineNumber) + " has " +
          std::to_string(end - start) + " bytes, the limit is " + std::to_string(kMaxLineBytes - 1));
    }
    std::string_view line = markdown.substr(start, end - start);
    // Has to come before the patterns are tried, as a trailing carriage return would keep their
    // "$" from matching.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    appendCorrectedLine(line, baseUrl, out);
    // Without this exit npos + 1 would wrap to 0 and the loop would start over at the first line.
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return dom::Result<std::string>::success(std::move(out));
}

}  // namespace forum2md
