// ASCII case folding and trimming for names, labels and headers that are
// ASCII by definition; bytes outside A-Z (UTF-8 included) pass unchanged,
// whatever the locale.
#ifndef QUILLFORM_BASE_ASCII_H_
#define QUILLFORM_BASE_ASCII_H_

#include <string>
#include <string_view>

namespace quillform::base {

// `c` with A-Z lowered; every other byte as it is.
constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z lowered.
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// True when `a` and `b` are equal but for the case of ASCII letters.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// True when `text` starts with `prefix` but for the case of ASCII letters.
constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// ASCII character classes, whatever the locale.
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiAlnum(char c) { return isAsciiDigit(c) || isAsciiLetter(c); }

// The value of a hex digit (either case); -1 for any other byte.
constexpr int asciiHexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for the ASCII white space bytes: space, tab, line feed, vertical
// tab, form feed and carriage return.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` without the ASCII white space at either end.
constexpr std::string_view trimAscii(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace quillform::base

#endif  // QUILLFORM_BASE_ASCII_H_
