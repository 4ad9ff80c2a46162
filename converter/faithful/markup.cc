// Escaping of text, code spans and link parts for the faithful rules.
#include "converter/faithful/markup.h"

#include <string>

namespace quillform::faithful {
namespace {

// Builds Markdown fragments from plain strings, each function scanning its input and returning a
// new string, with no state shared between calls. escapeText relies on the character tests and
// orderedMarkerAt to choose where backslashes go, while linkDestination uses appendPercent for
// bytes that must not appear raw. Escaping is not idempotent: a second pass would escape the
// backslashes added by the first.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that are markup wherever they stand.
bool alwaysEscaped(char c) {
  switch (c) {
    case '\\': case '*': case '_': case '`': case '[': case ']': case '<': case '~': case '|':
      return true;
    default:
      return false;
  }
}

// Markers that open a block when they start a line.
bool lineStartMarker(char c) { return c == '-' || c == '+' || c == '=' || c == '>' || c == '#'; }

// The position of the "." or ")" that ends a run of 1 to 9 digits starting
// at `start` and comes before a space or the end: an ordered list marker;
// npos when there is none.
size_t orderedMarkerAt(std::string_view text, size_t start) {
  size_t i = start;
  while (i < text.size() && isDigit(text[i])) ++i;
  // Digits that reach the end of the text have no delimiter after them, so "12" gives npos, as
  // does "12345678901. a" with its eleven digits.
  if (i == start || i - start > 9 || i >= text.size()) return std::string_view::npos;
  if (text[i] != '.' && text[i] != ')') return std::string_view::npos;
  // In "1.5 e" a digit follows the dot, so nothing is escaped; "1. c" gives index 1.
  return i + 1 == text.size() || text[i + 1] == ' ' ? i : std::string_view::npos;
}

void appendPercent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  // Found once on the unescaped text, so it compares directly with the input index in the loop;
  // npos never matches.
  const size_t ordered = orderedMarkerAt(text, start);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    bool escape = alwaysEscaped(c);
    if (i == start && lineStartMarker(c)) escape = true;
    if (i == ordered) escape = true;
    if (c == '&' && i + 1 < text.size() && (isAlnum(text[i + 1]) || text[i + 1] == '#')) escape = true;
    // At the end of a heading, a "#" after a space would be read as its closing sequence and
    // vanish.
    if (c == '#' && i > 0 && text[i - 1] == ' ') escape = true;
    if (escape) out += '\\';
    out += c;
  }
  return out;
}

std::string codeSpan(std::string_view code) {
  if (code.empty()) return "";
  size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  // For "a``b" the longest inner run is 2, so the delimiter is three backticks.
  const std::string delimiter(longest + 1, '`');
  const bool allSpaces = code.find_first_not_of(' ') == std::string_view::npos;
  // CommonMark strips one space from both ends unless the code is all spaces, so the padding is
  // what gets removed.
  const bool pad = code.front() == '`' || code.back() == '`' ||
                   (!allSpaces && code.front() == ' ' && code.back() == ' ');
  std::string out = delimiter;
  if (pad) out += ' ';
  out += code;
  if (pad) out += ' ';
  out += delimiter;
  return out;
}

std::string linkDestination(std::string_view url) {
  if (url.empty()) return "<>";
  std::string out;
  out.reserve(url.size() + 8);
  for (char ch : url) {
    // Unsigned, so UTF-8 bytes from 0x80 up don't compare as below 0x20 and pass through
    // unchanged.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') {
      appendPercent(out, c);
    } else if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string linkTitle(std::string_view title) {
  std::string out = "\"";
  for (char c : title) {
    if (c == '\n' || c == '\r') {
      out += ' ';
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string collapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inSpace = false;
  for (char c : text) {
    if (isAsciiSpace(c)) {
      // Runs at the ends also leave one space; nothing is trimmed.
      if (!inSpace) out += ' ';
      inSpace = true;
      continue;
    }
    inSpace = false;
    out += c;
  }
  return out;
}

}  // namespace quillform::faithful
