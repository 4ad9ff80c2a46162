/*
 * Checks the UTF-8 helpers against tables of literal byte strings and, for the validity check,
 * against the decoder over millions of generated texts. The decoder's own table comes first, since
 * the generated comparison and the encoder's round trip take its answers as the reference.
 * Character classes are tested at the edges of their ranges, and trimming with multi-byte spaces
 * and malformed bytes.
 */
#include "dom/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillform::dom {
namespace {

TEST(UnicodeTest, DecodeUtf8) {
  const struct {
    const char* text;
    char32_t cp;
    size_t len;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", kReplacementChar, 1},               // stray continuation
      {"\xC0\xAF", kReplacementChar, 1},           // overlong
      {"\xE0\x80\xAF", kReplacementChar, 1},       // overlong
      {"\xED\xA0\x80", kReplacementChar, 1},       // surrogate
      {"\xF4\x90\x80\x80", kReplacementChar, 1},   // above U+10FFFF
      {"\xE2\x82", kReplacementChar, 1},           // truncated
      {"\xE2(", kReplacementChar, 1},              // bad continuation
      {"\xFF", kReplacementChar, 1},
      {"\xEF\xBF\xBD", kReplacementChar, 3},       // a real U+FFFD
  };
  for (const auto& c : cases) {
    Decoded d = decodeUtf8(c.text, 0);
    EXPECT_EQ(d.cp, c.cp) << c.text;
    EXPECT_EQ(d.len, c.len) << c.text;
    // Each row is a single character or starts with a bad sequence, so the expected validity
    // follows from the row: a length above 1 or an ASCII first byte means well-formed.
    EXPECT_EQ(isValidUtf8(c.text), c.len > 1 || static_cast<unsigned char>(c.text[0]) < 0x80)
        << c.text;
  }
}

// isValidUtf8 agrees with decoding one character at a time on every lead
// byte followed by the boundary values of each continuation range, wherever
// the sequence falls against the eight-byte ASCII steps and the end.
TEST(UnicodeTest, IsValidUtf8MatchesTheDecoder) {
  auto decodesCleanly = [](std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      const Decoded d = decodeUtf8(text, i);
      if (d.cp == kReplacementChar && d.len == 1) return false;
      i += d.len;
    }
    return true;
  };
  // The values sit in pairs around each limit: 7F/80 and BF/C0 bound continuation bytes, 8F/90
  // divides what may follow F0 and F4, and 9F/A0 what may follow E0 and ED.
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0; lead < 256; ++lead) {
    for (unsigned char b1 : tails) {
      for (unsigned char b2 : tails) {
        for (unsigned char b3 : tails) {
          // The initializer list keeps all four bytes, including a 0x00 that would end a C string.
          const std::string seq = {static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                                   static_cast<char>(b3)};
          // With 3 bytes before, the first eight-byte load takes in the sequence; with 8, one full
          // step ends right at it; with 13, a full step and five single ones lead up to it.
          for (size_t before : {size_t{0}, size_t{3}, size_t{8}, size_t{13}}) {
            for (size_t keep = 1; keep <= seq.size(); ++keep) {
              // A shortened sequence ends the text, which tests truncation. The whole one is
              // followed by nine ASCII bytes, enough for another eight-byte step.
              const std::string text = std::string(before, 'a') + seq.substr(0, keep) +
                                       (keep == seq.size() ? "bcdefghij" : "");
              // ASSERT ends the test at the first mismatch, where EXPECT could print one for each
              // of some five million texts.
              ASSERT_EQ(isValidUtf8(text), decodesCleanly(text))
                  << "lead " << lead << " then " << int(b1) << " " << int(b2) << " " << int(b3) << ", "
                  << before << " bytes before, " << keep << " kept";
            }
          }
        }
      }
    }
  }
}

TEST(UnicodeTest, DecodeLastUtf8) {
  const struct {
    const char* text;
    char32_t cp;
    size_t len;
  } cases[] = {
      {"ab", 'b', 1},
      {"a\xC3\xA9", 0xE9, 2},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"a\xE2\x82", kReplacementChar, 1},
      {"\x80\x80\x80\x80\x80", kReplacementChar, 1},
      {"\xC3\xA9\xA9", kReplacementChar, 1},
      {"\xE2\x80\xAF", 0x202F, 3},
  };
  // In the row of five 0x80 bytes the search gives up after four without meeting a lead byte, so
  // only the last byte is reported.
  for (const auto& c : cases) {
    Decoded d = decodeLastUtf8(c.text);
    EXPECT_EQ(d.cp, c.cp) << c.text;
    EXPECT_EQ(d.len, c.len) << c.text;
  }
}

TEST(UnicodeTest, AppendUtf8RoundTrips) {
  // The values lie on both sides of each change in length, such as 0x7FF with two bytes and 0x800
  // with three, plus both ends of the code space.
  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    appendUtf8(s, cp);
    Decoded d = decodeUtf8(s, 0);
    EXPECT_EQ(d.cp, cp) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(d.len, s.size()) << std::hex << static_cast<uint32_t>(cp);
  }
  std::string s;
  // Neither value can be encoded, so each one comes out as the three bytes of U+FFFD.
  appendUtf8(s, 0xD800);
  appendUtf8(s, 0x110000);
  EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UnicodeTest, CharacterClasses) {
  for (char32_t cp : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u,
                      0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
    EXPECT_TRUE(isWhiteSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
  // U+200B directly follows the range U+2000 to U+200A. U+FFFD has to be refused as well, or
  // trimming would eat malformed bytes.
  for (char32_t cp : {0x00u, 0x1Cu, 0x200Bu, 0x180Eu, 0xFEFFu, 0x61u, 0xFFFDu}) {
    EXPECT_FALSE(isWhiteSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
  for (char c : std::string("!\"#%&'()*,-./:;?@[\\]_{}")) {
    EXPECT_TRUE(isPunctuation(static_cast<unsigned char>(c))) << c;
  }
  // The signs here are symbols (category S) in Unicode, not punctuation, though C's ispunct
  // accepts them in ASCII.
  for (char c : std::string("$+<=>^`|~ aZ09")) {
    EXPECT_FALSE(isPunctuation(static_cast<unsigned char>(c))) << c;
  }
  for (char32_t cp = 0x80; cp <= 0xFF; ++cp) {
    bool want = cp == 0xA1 || cp == 0xA7 || cp == 0xAB || cp == 0xB6 || cp == 0xB7 ||
                cp == 0xBB || cp == 0xBF;
    EXPECT_EQ(isPunctuation(cp), want) << std::hex << static_cast<uint32_t>(cp);
  }
  EXPECT_TRUE(isPunctuation(0x3002));   // ideographic full stop
  EXPECT_TRUE(isPunctuation(0x2014));   // em dash
  EXPECT_FALSE(isPunctuation(0x110000));
  EXPECT_TRUE(isDecimalDigit('7'));
  EXPECT_TRUE(isDecimalDigit(0x0663));  // arabic-indic three
  EXPECT_TRUE(isDecimalDigit(0xFF10));  // fullwidth zero
  EXPECT_FALSE(isDecimalDigit(0x00B2));  // superscript two is No
  EXPECT_FALSE(isDecimalDigit('a'));
}

TEST(UnicodeTest, Trimming) {
  const struct {
    const char* text;
    const char* both;
    const char* left;
    const char* right;
  } cases[] = {
      {"", "", "", ""},
      {" \t\n", "", "", ""},
      {" a b ", "a b", "a b ", " a b"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x83", "x", "x\xE2\x80\x83", "\xC2\xA0\xE3\x80\x80x"},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B stays
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},
      {"a \xA0", "a \xA0", "a \xA0", "a \xA0"},  // a lone byte 0xA0 is no space
  };
  // In the last row the right trim meets the lone 0xA0 first, decodes it as U+FFFD and stops, so
  // the space before it stays.
  for (const auto& c : cases) {
    EXPECT_EQ(trimSpace(c.text), c.both) << c.text;
    EXPECT_EQ(trimLeftSpace(c.text), c.left) << c.text;
    EXPECT_EQ(trimRightSpace(c.text), c.right) << c.text;
    EXPECT_EQ(isBlank(c.text), std::string(c.both).empty()) << c.text;
  }
}

}  // namespace
}  // namespace quillform::dom
