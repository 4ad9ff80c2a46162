// Unicode helpers over UTF-8 text shared by the converter and the tool:
// decoding, the White_Space property, punctuation (general category P),
// decimal digits (Nd), and trimming of white space.
#ifndef QUILLFORM_DOM_UNICODE_H_
#define QUILLFORM_DOM_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quillform::dom {

constexpr char32_t kReplacementChar = 0xFFFD;

// The code point starting at text[pos] and its length in bytes. An invalid or
// truncated sequence decodes as U+FFFD of length 1. pos must be < size.
struct Decoded {
  char32_t cp;
  size_t len;
};
Decoded decodeUtf8(std::string_view text, size_t pos);
// The last code point of non-empty `text`: a malformed final sequence decodes
// as U+FFFD.
Decoded decodeLastUtf8(std::string_view text);
// Appends the UTF-8 encoding of `cp`.
void appendUtf8(std::string& out, char32_t cp);

// Unicode White_Space: tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isWhiteSpace(char32_t cp);
// General category P (Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool isPunctuation(char32_t cp);
// General category Nd.
bool isDecimalDigit(char32_t cp);

// `text` without the white space at both ends / at the start / at the end.
// The views point into `text`.
std::string_view trimSpace(std::string_view text);
std::string_view trimLeftSpace(std::string_view text);
std::string_view trimRightSpace(std::string_view text);
// True when `text` is empty or only white space.
bool isBlank(std::string_view text);

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// `text` with every byte that does not start a well-formed sequence replaced
// by U+FFFD; valid text comes back as it is.
std::string toValidUtf8(std::string_view text);

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_UNICODE_H_
