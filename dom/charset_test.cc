/*
 * Table-driven checks of the charset steps, from label lookup through header, <meta> and
 * byte-order mark detection to whole conversions with decodeToUtf8. Most tests loop over a local
 * array of cases and print the input or a case name with a failure, so that one bad row can be
 * told from the others. The last two tests feed invalid bytes to the converters and check that the
 * output has the right size or is valid UTF-8.
 */
#include <quillform/dom.h>

#include <gtest/gtest.h>

#include <string>

#include "dom/unicode.h"
#include "dom/charset.h"

namespace quillform::dom {
namespace {

// The rows cover folding of case, trimming at both ends and several labels that share one name. An
// empty `want` stands for an unknown label; "gb k" shows that white space is not removed from the
// middle.
TEST(CharsetTest, LabelsMapToCanonicalNames) {
  const struct {
    const char* label;
    const char* want;
  } cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"  Utf-8\t", "UTF-8"},
      {"gbk", "GBK"},
      {"GB2312", "GBK"},
      {"x-gbk", "GBK"},
      {"chinese", "GBK"},
      {"gb18030", "gb18030"},
      {"big5", "Big5"},
      {"big5-hkscs", "Big5"},
      {"shift_jis", "Shift_JIS"},
      {"sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"euc-jp", "EUC-JP"},
      {"euc-kr", "EUC-KR"},
      {"latin1", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-2", "ISO-8859-2"},
      {"koi8-r", "KOI8-R"},
      {"utf-16", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"x-user-defined", "x-user-defined"},
      {"", ""},
      {"utf-7", ""},
      {"hz-gb-2312", ""},  // the replacement encoding: kept as bytes
      {"gb k", ""},
  };
  // EXPECT, unlike ASSERT, lets the loop go on after a failure, so one run reports all the bad
  // rows.
  for (const auto& c : cases)
    EXPECT_EQ(encodingForLabel(c.label), c.want) << "label \"" << c.label << "\"";
}

// The results keep the case of the header, as in "GBK", because the value is not mapped here. The
// "notcharset" row needs the whole parameter name to be compared, and the "foo" row needs quoted
// text to be stepped over.
TEST(CharsetTest, CharsetParameterOfContentType) {
  const struct {
    const char* contentType;
    const char* want;
  } cases[] = {
      {"text/html; charset=gbk", "gbk"},
      {"text/html;charset=GBK", "GBK"},
      {"text/html; Charset = \"big5\" ", "big5"},
      {"text/html; q=1; charset=utf-8; x=y", "utf-8"},
      {"text/html; foo=\"a;charset=x\"; charset=sjis", "sjis"},
      {"text/html", ""},
      {"", ""},
      {"text/html; charset", ""},
      {"text/html; notcharset=gbk", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(charsetParameter(c.contentType), c.want) << "Content-Type \"" << c.contentType << "\"";
}

TEST(CharsetTest, MetaDeclarationWithinTheFirst1024Bytes) {
  // 1100 spaces push the tag behind the 1024 bytes that are scanned, so the padded row must find
  // nothing.
  const std::string pad(1100, ' ');
  const struct {
    std::string html;
    const char* want;
  } cases[] = {
      {"<meta charset=gbk>", "GBK"},
      {"<html><head><META CHARSET=\"Big5\"></head>", "Big5"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">", "Shift_JIS"},
      {"<meta content='text/html; charset=euc-kr' http-equiv='content-type'>", "EUC-KR"},
      // content without the pragma does not count
      {"<meta content=\"text/html; charset=gbk\">", ""},
      {"<!-- <meta charset=gbk> --><meta charset=big5>", "Big5"},
      {"<div title=\"<meta charset=gbk>\"></div>", ""},
      {"<meta name=x><meta charset=latin1>", "windows-1252"},
      {"<meta charset=utf-16le>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<meta charset=nonsense><meta charset=gbk>", "GBK"},
      {"<metal charset=gbk>", ""},
      {pad + "<meta charset=gbk>", ""},
      {"<meta charset=\"gbk", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(metaEncoding(c.html), c.want) << "page: " << c.html;
}

TEST(CharsetTest, DetectionOrderBomThenHeaderThenMeta) {
  // The same <meta> goes with several headers, so the result shows which source won: "gbk" in the
  // header beats it, "bogus" and a missing charset leave Big5.
  const std::string meta = "<meta charset=big5>";
  const struct {
    std::string body;
    const char* contentType;
    const char* want;
  } cases[] = {
      {"\xEF\xBB\xBF" + meta, "text/html; charset=gbk", "UTF-8"},
      {"\xFF\xFE<\0", "text/html; charset=gbk", "UTF-16LE"},
      {"\xFE\xFF\0<", "", "UTF-16BE"},
      {meta, "text/html; charset=gbk", "GBK"},
      {meta, "text/html; charset=bogus", "Big5"},
      {meta, "text/html", "Big5"},
      {"<p>", "text/html", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detectEncoding(c.body, c.contentType), c.want)
        << "body \"" << c.body << "\" with \"" << c.contentType << "\"";
}

TEST(CharsetTest, DecodesToUtf8) {
  const struct {
    const char* name;
    // A std::string, since a body may hold NUL bytes: the UTF-16LE row passes its length of 6,
    // where a bare literal would end at the first NUL.
    std::string body;
    const char* contentType;
    // "" means no override. "latin1" forces even valid UTF-8 to be read byte by byte, so C3 A9
    // comes out as the two characters "Ã©"; the unknown "nope" leaves the choice to the header.
    const char* overrideLabel;
    std::string want;
  } cases[] = {
      {"GBK from header", "<p>\xD6\xD0\xCE\xC4</p>", "text/html; charset=gbk", "", "<p>中文</p>"},
      {"GB2312 label reads GB18030 four-byte codes", "\xD6\xD0\x81\x30\x81\x30",
       "text/html; charset=gb2312", "", "中\u0080"},
      {"GBK from meta", "<meta charset=gbk><p>\xD6\xD0\xCE\xC4", "", "",
       "<meta charset=gbk><p>中文"},
      {"Big5", "\xA4\xA4\xA4\xE5", "text/html; charset=big5", "", "中文"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "text/html; charset=Shift_JIS", "", "日本"},
      {"EUC-KR", "\xC7\xD1\xB1\xB9", "text/html; charset=euc-kr", "", "한국"},
      {"windows-1252", "caf\xE9 \x80 \x81", "text/html; charset=iso-8859-1", "",
       "café € \u0081"},
      {"UTF-16LE with BOM", std::string("\xFF\xFEh\0i\0", 6), "", "", "hi"},
      {"valid UTF-8 untouched despite a declaration", "中文", "text/html; charset=gbk", "",
       "中文"},
      {"UTF-8 BOM kept when valid", "\xEF\xBB\xBFx", "", "", "\xEF\xBB\xBFx"},
      {"no declaration: bytes kept", "\xD6\xD0", "text/html", "", "\xD6\xD0"},
      {"unknown label: bytes kept", "\xD6\xD0", "text/html; charset=klingon", "", "\xD6\xD0"},
      {"invalid GBK becomes U+FFFD", "a\xFF" "b", "text/html; charset=gbk", "", "a\uFFFDb"},
      {"truncated sequence at the end", "a\xD6", "text/html; charset=gbk", "", "a\uFFFD"},
      {"declared UTF-8 but invalid", "a\xC3(b", "text/html; charset=utf-8", "", "a\uFFFD(b"},
      {"override wins over valid UTF-8", "caf\xC3\xA9", "", "latin1", "cafÃ©"},
      {"override wins over the header", "\xA4\xA4", "text/html; charset=gbk", "big5", "中"},
      {"unknown override falls back to detection", "\xD6\xD0", "text/html; charset=gbk",
       "nope", "中"},
      {"x-user-defined", "a\x80", "", "x-user-defined", "a\uF780"},
      {"empty body", "", "text/html; charset=gbk", "", ""},
  };
  // The case name is printed because the bodies are mostly unreadable as text.
  for (const auto& c : cases)
    EXPECT_EQ(decodeToUtf8(c.body, c.contentType, c.overrideLabel), c.want) << c.name;
}

TEST(CharsetTest, ConversionEndsOnLongInvalidInput) {
  std::string body(100000, '\xFF');
  body += "ok";
  std::string out;
  ASSERT_TRUE(convertToUtf8(body, "GBK", out));
  // 0xFF starts no character in this encoding, so each of the 100000 bytes becomes a three-byte
  // U+FFFD; with "ok" that makes 300002 bytes.
  EXPECT_EQ(out.size(), 100000 * 3 + 2);
  EXPECT_EQ(out.substr(out.size() - 2), "ok");
  // `out` still holds the long text from above, so the check below shows that a failed call
  // empties it.
  EXPECT_FALSE(convertToUtf8("x", "no-such-encoding", out));
  EXPECT_EQ(out, "");
}

// A page that starts with a UTF-8 byte-order mark is converted from UTF-8;
// bytes that are not UTF-8 (here an old five-byte form) must come out as
// U+FFFD, not as they were. Found by fuzzing
// (fuzz/regressions/charset_fuzz-utf8-bom-five-byte-form.bin).
TEST(CharsetTest, Utf8PageWithBomIsCleaned) {
  const std::string body = "\xef\xbb\xbf\xfa\x90\x90\x90\x90 ok";
  std::string out;
  ASSERT_TRUE(convertToUtf8(body, "UTF-8", out));
  EXPECT_TRUE(isValidUtf8(out)) << out;
  // The second way to the same conversion: the body is not valid UTF-8, so it is not returned as
  // it is, and its byte-order mark selects UTF-8 without any header.
  EXPECT_TRUE(isValidUtf8(decodeToUtf8(body, "")));
}

}  // namespace
}  // namespace quillform::dom
