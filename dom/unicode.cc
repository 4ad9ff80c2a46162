/*
 * Decodes, encodes, classifies and trims UTF-8 text. One strict decoder reports malformed bytes
 * with length 0; the two public decoders turn that into U+FFFD of length 1, so a loop that steps
 * by the length moves forward even over bad bytes. Trimming and the repair of invalid text run on
 * those decoders, while the validity check walks the bytes itself and has to accept exactly the
 * same sequences. Punctuation and digits come from utf8proc's categories, white space from a fixed
 * list. No state is kept between calls.
 */
#include "dom/unicode.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace quillform::dom {

namespace {

// Decodes one well-formed sequence at text[pos]; len 0 when the bytes there
// are not well-formed UTF-8 (overlong, surrogate, above U+10FFFF, stray or
// missing continuation byte).
Decoded decodeStrict(std::string_view text, size_t pos) {
  // Plain char may be signed, and then bytes from 0x80 up would be negative and miss every
  // lead-byte range below.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  unsigned char b0 = s[pos];
  if (b0 < 0x80) return {b0, 1};
  size_t len;
  char32_t cp;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacementChar, 0};
  }
  // pos < n holds, so the subtraction cannot wrap; the loop below relies on this check to stay
  // inside the text.
  if (n - pos < len) return {kReplacementChar, 0};
  for (size_t i = 1; i < len; ++i) {
    unsigned char b = s[pos + i];
    if ((b & 0xC0) != 0x80) return {kReplacementChar, 0};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // min catches overlong forms the lead byte lets through: E0 80 AF yields 0x2F, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {kReplacementChar, 0};
  }
  return {cp, len};
}

}  // namespace

Decoded decodeUtf8(std::string_view text, size_t pos) {
  Decoded d = decodeStrict(text, pos);
  if (d.len == 0) return {kReplacementChar, 1};
  return d;
}

Decoded decodeLastUtf8(std::string_view text) {
  size_t n = text.size();
  // A sequence is at most four bytes: look for its lead byte among the last
  // four and accept it only when it ends exactly at the end of the text.
  size_t start = n - 1;
  // The walk goes back over continuation bytes only, and start ends at n - 4 at the lowest.
  while (start > 0 && n - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  Decoded d = decodeStrict(text, start);
  // For C3 A9 A9 the lead is found at 0 but its sequence ends at 2, not 3, so the last byte alone
  // counts as malformed.
  if (d.len != 0 && start + d.len == n) return d;
  return {kReplacementChar, 1};
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool isPunctuation(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
      return true;
    default:
      return false;
  }
}

bool isDecimalDigit(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) ==
         UTF8PROC_CATEGORY_ND;
}

std::string_view trimLeftSpace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    Decoded d = decodeUtf8(text, pos);
    // A malformed byte decodes as U+FFFD, which is not white space, so trimming stops there and
    // keeps it.
    if (!isWhiteSpace(d.cp)) break;
    pos += d.len;
  }
  return text.substr(pos);
}

std::string_view trimRightSpace(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decodeLastUtf8(text);
    if (!isWhiteSpace(d.cp)) break;
    text.remove_suffix(d.len);
  }
  return text;
}

std::string_view trimSpace(std::string_view text) {
  return trimRightSpace(trimLeftSpace(text));
}

bool isBlank(std::string_view text) { return trimLeftSpace(text).empty(); }

bool isValidUtf8(std::string_view text) {
  // The well-formed sequences of the Unicode standard (its table 3-7), what
  // decodeStrict accepts, checked without decoding: runs of ASCII, most of
  // a page's markup, eight bytes at a time.
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto continuation = [s](size_t i) { return (s[i] & 0xC0) == 0x80; };
  size_t pos = 0;
  while (pos < n) {
    const unsigned char b0 = s[pos];
    if (b0 < 0x80) {
      uint64_t word;
      if (n - pos >= sizeof word) {
        // memcpy allows a load from any alignment. If one of the eight bytes is not ASCII, the
        // loop moves on by a single byte and tries again.
        std::memcpy(&word, s + pos, sizeof word);
        if ((word & kHighBits) == 0) {
          pos += sizeof word;
          continue;
        }
      }
      ++pos;
      continue;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (n - pos < 2 || !continuation(pos + 1)) return false;
      pos += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (n - pos < 3) return false;
      const unsigned char b1 = s[pos + 1];
      // These bounds do the work of min and the surrogate test in decodeStrict: E0 9F BF would be
      // 0x7FF, and ED A0 80 would be U+D800.
      const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong form
      const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;  // no surrogate
      if (b1 < low || b1 > high || !continuation(pos + 2)) return false;
      pos += 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (n - pos < 4) return false;
      const unsigned char b1 = s[pos + 1];
      // Likewise F0 8F BF BF would be 0xFFFF, and F4 90 80 80 would be 0x110000.
      const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;   // no overlong form
      const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
      if (b1 < low || b1 > high || !continuation(pos + 2) || !continuation(pos + 3)) return false;
      pos += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    Decoded d = decodeUtf8(text, i);
    // The length is needed too: a U+FFFD already in the text has length 3 and is copied. A bad
    // byte grows to three, so the output can outgrow the reserve.
    if (d.cp == kReplacementChar && d.len == 1) {
      appendUtf8(out, kReplacementChar);
    } else {
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

}  // namespace quillform::dom
