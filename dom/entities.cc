// unescapeEntities: HTML character reference decoding in text content.
#include <algorithm>
#include <string>
#include <string_view>

#include <quillform/dom.h>

#include "base/ascii.h"
#include "dom/entity_table.h"
#include "dom/unicode.h"

namespace quillform::dom {

namespace {

using base::asciiHexValue;
using base::isAsciiAlnum;

const EntityEntry* findEntity(std::string_view name) {
  const EntityEntry* end = kEntityTable + kEntityTableSize;
  const EntityEntry* it = std::lower_bound(
      kEntityTable, end, name,
      [](const EntityEntry& e, std::string_view n) { return e.name < n; });
  return (it != end && it->name == name) ? it : nullptr;
}

// Code points 0x80..0x9F as windows-1252 reads them; zero where that code
// page leaves the byte undefined (the code point then stays as it is).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t numericReferenceValue(char32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kReplacementChar;
  }
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
    return kWindows1252[value - 0x80];
  }
  return value;
}

// Decodes a numeric reference at text[pos] == '&', text[pos + 1] == '#'.
// Returns the bytes consumed, or 0 when no digits follow.
size_t decodeNumeric(std::string_view text, size_t pos, std::string& out) {
  size_t i = pos + 2;
  bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  size_t digitsStart = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = hex ? asciiHexValue(text[i])
                    : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) break;
    // Saturate above the Unicode range; the value is replaced anyway.
    value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
  }
  if (i == digitsStart) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  appendUtf8(out, numericReferenceValue(value));
  return i - pos;
}

// Decodes a named reference at text[pos] == '&': the name followed by ";"
// when the table has it, else the longest name allowed without ";".
// Returns the bytes consumed, or 0 when no name matches.
size_t decodeNamed(std::string_view text, size_t pos, std::string& out) {
  size_t start = pos + 1;
  size_t end = start;
  while (end < text.size() && end - start < kMaxEntityNameLength && isAsciiAlnum(text[end])) {
    ++end;
  }
  if (end == start) return 0;
  if (end < text.size() && text[end] == ';') {
    if (const EntityEntry* e = findEntity(text.substr(start, end + 1 - start))) {
      out += e->value;
      return end + 1 - pos;
    }
  }
  for (size_t len = end - start; len > 0; --len) {
    if (const EntityEntry* e = findEntity(text.substr(start, len))) {
      out += e->value;
      return len + 1;
    }
  }
  return 0;
}

}  // namespace

std::string unescapeEntities(std::string_view text) {
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, amp));
  size_t pos = amp;
  while (pos < text.size()) {
    if (text[pos] != '&') {
      size_t next = text.find('&', pos);
      if (next == std::string_view::npos) next = text.size();
      out.append(text.substr(pos, next - pos));
      pos = next;
      continue;
    }
    size_t used = (pos + 1 < text.size() && text[pos + 1] == '#')
                      ? decodeNumeric(text, pos, out)
                      : decodeNamed(text, pos, out);
    if (used == 0) {
      out.push_back('&');
      used = 1;
    }
    pos += used;
  }
  return out;
}

}  // namespace quillform::dom
