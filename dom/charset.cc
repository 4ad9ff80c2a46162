/*
 * Turns the bytes of a downloaded page into UTF-8. decodeToUtf8 takes a known override label
 * first, then returns bytes that are valid UTF-8 as they are, and after that asks detectEncoding,
 * which tries the byte-order mark, the header's charset and the <meta> prescan in that order.
 * Labels pass through encodingForLabel, so the later steps compare canonical names. convertToUtf8
 * then picks one of three decoders: plain arithmetic for x-user-defined, toValidUtf8 for UTF-8 and
 * iconv for the rest. When no encoding is found, or iconv cannot open it, the caller gets the
 * bytes back unchanged.
 */
#include <quillform/dom.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "dom/unicode.h"
#include "dom/charset.h"

namespace quillform::dom {
namespace {

// metaEncoding cuts the body to this many bytes before it scans, so an attribute that runs across
// the limit counts as unfinished and is dropped.
constexpr size_t kPrescanLimit = 1024;
// U+FFFD, three bytes long: a rejected input byte that becomes this grows the text by two bytes.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The two names may differ: `name` is what callers receive and compare, `iconv` picks the decoder.
// GBK, for one, is reported as "GBK" but read as GB18030.
struct Encoding {
  const char* name;   // canonical WHATWG name
  const char* iconv;  // glibc iconv name; null: decoded here
};

// Canonical encodings and the labels that name them.
struct LabelGroup {
  // labelTable hands out pointers to this member, so the groups must live as long as the program
  // does.
  Encoding encoding;
  // Must be lower case: encodingForLabel lower-cases its key before the lookup, so a label with a
  // capital letter here would not be found.
  std::initializer_list<const char*> labels;
};

// The canonical names "UTF-8", "UTF-16BE", "UTF-16LE", "x-user-defined" and "windows-1252" are
// also compared as literals further down; a change of spelling here has to be made there too.
const LabelGroup kLabelGroups[] = {
    {{"UTF-8", "UTF-8"},
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {{"IBM866", "IBM866"}, {"866", "cp866", "csibm866", "ibm866"}},
    {{"ISO-8859-2", "ISO-8859-2"},
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
      "iso_8859-2:1987", "l2", "latin2"}},
    {{"ISO-8859-3", "ISO-8859-3"},
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
      "iso_8859-3:1988", "l3", "latin3"}},
    {{"ISO-8859-4", "ISO-8859-4"},
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
      "iso_8859-4:1988", "l4", "latin4"}},
    {{"ISO-8859-5", "ISO-8859-5"},
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
      "iso_8859-5", "iso_8859-5:1988"}},
    {{"ISO-8859-6", "ISO-8859-6"},
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
      "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
      "iso_8859-6", "iso_8859-6:1987"}},
    {{"ISO-8859-7", "ISO-8859-7"},
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
      "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {{"ISO-8859-8", "ISO-8859-8"},
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
      "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {{"ISO-8859-8-I", "ISO-8859-8"}, {"csiso88598i", "iso-8859-8-i", "logical"}},
    {{"ISO-8859-10", "ISO-8859-10"},
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {{"ISO-8859-13", "ISO-8859-13"}, {"iso-8859-13", "iso8859-13", "iso885913"}},
    {{"ISO-8859-14", "ISO-8859-14"}, {"iso-8859-14", "iso8859-14", "iso885914"}},
    {{"ISO-8859-15", "ISO-8859-15"},
     {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {{"ISO-8859-16", "ISO-8859-16"}, {"iso-8859-16"}},
    {{"KOI8-R", "KOI8-R"}, {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {{"KOI8-U", "KOI8-RU"}, {"koi8-ru", "koi8-u"}},
    {{"macintosh", "MACINTOSH"}, {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {{"windows-874", "CP874"},
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {{"windows-1250", "CP1250"}, {"cp1250", "windows-1250", "x-cp1250"}},
    {{"windows-1251", "CP1251"}, {"cp1251", "windows-1251", "x-cp1251"}},
    {{"windows-1252", "CP1252"},
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
      "us-ascii", "windows-1252", "x-cp1252"}},
    {{"windows-1253", "CP1253"}, {"cp1253", "windows-1253", "x-cp1253"}},
    {{"windows-1254", "CP1254"},
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {{"windows-1255", "CP1255"}, {"cp1255", "windows-1255", "x-cp1255"}},
    {{"windows-1256", "CP1256"}, {"cp1256", "windows-1256", "x-cp1256"}},
    {{"windows-1257", "CP1257"}, {"cp1257", "windows-1257", "x-cp1257"}},
    {{"windows-1258", "CP1258"}, {"cp1258", "windows-1258", "x-cp1258"}},
    {{"x-mac-cyrillic", "MAC-CYRILLIC"}, {"x-mac-cyrillic", "x-mac-ukrainian"}},
    // GBK is read with the GB18030 decoder, as browsers do.
    {{"GBK", "GB18030"},
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
      "iso-ir-58", "x-gbk"}},
    {{"gb18030", "GB18030"}, {"gb18030"}},
    {{"Big5", "BIG5-HKSCS"}, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {{"EUC-JP", "EUC-JP"}, {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {{"ISO-2022-JP", "ISO-2022-JP"}, {"csiso2022jp", "iso-2022-jp"}},
    {{"Shift_JIS", "CP932"},
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
      "x-sjis"}},
    {{"EUC-KR", "CP949"},
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
    {{"UTF-16BE", "UTF-16BE"}, {"unicodefffe", "utf-16be"}},
    {{"UTF-16LE", "UTF-16LE"},
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {{"x-user-defined", nullptr}, {"x-user-defined"}},
};

using LabelTable = std::unordered_map<std::string_view, const Encoding*>;

// Built on the first call and shared afterwards; initialisation of a local static is thread-safe.
// Keys view the string literals of kLabelGroups and values point into it, so nothing is copied.
const LabelTable& labelTable() {
  static const LabelTable table = [] {
    LabelTable t;
    // emplace does not overwrite, so a label listed in two groups would belong to the first one.
    for (const LabelGroup& g : kLabelGroups)
      for (const char* label : g.labels) t.emplace(label, &g.encoding);
    return t;
  }();
  return table;
}

// Takes a canonical name, not a label, and compares case too: "GBK" is found, "gbk" is not.
const Encoding* findEncoding(std::string_view canonicalName) {
  for (const LabelGroup& g : kLabelGroups)
    if (canonicalName == g.encoding.name) return &g.encoding;
  return nullptr;
}

// Unlike std::isspace this leaves out the vertical tab and does not depend on the locale.
bool isAsciiSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The charset named in a meta content value ("text/html; charset=gbk"), as
// the HTML standard extracts it; "" when there is none.
std::string charsetFromMetaContent(std::string_view content) {
  size_t pos = 0;
  while (true) {
    size_t found = std::string_view::npos;
    // "charset" has 7 characters; the bound stops the search where fewer than that remain.
    for (size_t i = pos; i + 7 <= content.size(); ++i) {
      if (base::startsWithNoCase(content.substr(i), "charset")) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) return "";
    pos = found + 7;
    while (pos < content.size() && isAsciiSpace(content[pos])) ++pos;
    // The word without "=" is no declaration, so the search goes on behind it: in "charset
    // charset=gbk" the first word fails at the second "c", the second word is then found there,
    // and the result is "gbk".
    if (pos >= content.size() || content[pos] != '=') continue;
    ++pos;
    while (pos < content.size() && isAsciiSpace(content[pos])) ++pos;
    if (pos >= content.size()) return "";
    char q = content[pos];
    if (q == '"' || q == '\'') {
      size_t end = content.find(q, pos + 1);
      // An opening quote without its partner gives no charset at all, not the rest of the text.
      if (end == std::string_view::npos) return "";
      return std::string(content.substr(pos + 1, end - pos - 1));
    }
    size_t end = pos;
    while (end < content.size() && !isAsciiSpace(content[end]) && content[end] != ';') ++end;
    return std::string(content.substr(pos, end - pos));
  }
}

// nextAttribute clears and refills one of these per call, so a caller that needs a name later must
// copy it. Both strings arrive lower-cased.
struct PrescanAttr {
  std::string name;
  std::string value;
};

// Reads one attribute of a tag during the prescan, starting at `pos`. False
// at the end of the tag or of the bytes.
bool nextAttribute(std::string_view s, size_t& pos, PrescanAttr& attr) {
  // On a true return `pos` is left behind the closing quote or on the character that ended the
  // attribute. A ">" is therefore not consumed: the next call sees it and returns false, still
  // standing on it.
  attr.name.clear();
  attr.value.clear();
  while (pos < s.size() && (isAsciiSpace(s[pos]) || s[pos] == '/')) ++pos;
  if (pos >= s.size() || s[pos] == '>') return false;
  bool sawEquals = false;
  while (!sawEquals) {
    // Bytes that run out inside an attribute make it not count, even if its name was complete.
    if (pos >= s.size()) return false;
    char c = s[pos];
    // An "=" before any name character is part of the name: "=a=b" reads as name "=a" with value
    // "b".
    if (c == '=' && !attr.name.empty()) {
      sawEquals = true;
    } else if (isAsciiSpace(c)) {
      break;
    } else if (c == '/' || c == '>') {
      return true;
    } else {
      attr.name.push_back(base::asciiLower(c));
    }
    ++pos;
  }
  // White space ended the name, but "=" may still follow, as in "charset = gbk". If something else
  // follows, the attribute has an empty value and `pos` already stands at the next one.
  if (!sawEquals) {
    while (pos < s.size() && isAsciiSpace(s[pos])) ++pos;
    if (pos >= s.size()) return false;
    if (s[pos] != '=') return true;
    ++pos;
  }
  while (pos < s.size() && isAsciiSpace(s[pos])) ++pos;
  if (pos >= s.size()) return false;
  if (s[pos] == '"' || s[pos] == '\'') {
    char q = s[pos++];
    while (true) {
      if (pos >= s.size()) return false;
      if (s[pos] == q) {
        ++pos;
        return true;
      }
      attr.value.push_back(base::asciiLower(s[pos++]));
    }
  }
  // "charset=>" is an attribute with an empty value, not the end of the tag; the ">" stays for the
  // next call.
  if (s[pos] == '>') return true;
  while (true) {
    if (pos >= s.size()) return false;
    if (isAsciiSpace(s[pos]) || s[pos] == '>') return true;
    attr.value.push_back(base::asciiLower(s[pos++]));
  }
}

// The encoding a <meta> element starting at `pos` (just after "<meta")
// declares; "" when it declares none usable.
std::string metaElementEncoding(std::string_view s, size_t& pos) {
  // The first attribute of a name wins; repeats are skipped before they can change the result.
  std::vector<std::string> seen;
  bool gotPragma = false;
  int needPragma = -1;  // -1 unknown, 0 no, 1 yes
  std::string charset;
  bool charsetSet = false;
  PrescanAttr attr;
  while (nextAttribute(s, pos, attr)) {
    bool dup = false;
    for (const std::string& n : seen) dup = dup || n == attr.name;
    if (dup) continue;
    seen.push_back(attr.name);
    if (attr.name == "http-equiv") {
      if (attr.value == "content-type") gotPragma = true;
    } else if (attr.name == "content") {
      std::string label = charsetFromMetaContent(attr.value);
      // A charset attribute beats content in either order: seen earlier it sets charsetSet and
      // blocks this branch, seen later it overwrites what was stored here.
      if (!charsetSet && !label.empty()) {
        // May store "" for an unknown label. charsetSet still becomes true, and the empty result
        // lets metaEncoding go on to the next <meta>.
        charset = encodingForLabel(label);
        charsetSet = true;
        needPragma = 1;
      }
    } else if (attr.name == "charset") {
      charset = encodingForLabel(attr.value);
      charsetSet = true;
      needPragma = 0;
    }
  }
  if (needPragma == -1) return "";
  // Checked after the loop because http-equiv may stand before or after content.
  if (needPragma == 1 && !gotPragma) return "";
  // The prescan has just read this declaration as single ASCII bytes, so the page cannot really be
  // UTF-16.
  if (charset == "UTF-16BE" || charset == "UTF-16LE") return "UTF-8";
  if (charset == "x-user-defined") return "windows-1252";
  return charset;
}

// x-user-defined: ASCII as is, bytes 0x80..0xFF to U+F780..U+F7FF.
std::string decodeUserDefined(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  // The bytes must be unsigned: where char is signed, 0x80 would be negative, pass the test below
  // and be copied raw. As it is, 0xFF gives 0xF780 + 0x7F = U+F7FF.
  for (unsigned char c : body) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      appendUtf8(out, 0xF780 + (c - 0x80));
    }
  }
  return out;
}

// Deleter for the unique_ptr in iconvToUtf8, so that the descriptor is closed on each way out. It
// must not be given the failure value of iconv_open, which is -1 and not null.
struct IconvClose {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

// Trims and lower-cases a copy, then looks it up. White space inside a label is kept, so "gb k"
// stays unknown.
std::string encodingForLabel(std::string_view label) {
  size_t b = 0, e = label.size();
  while (b < e && isAsciiSpace(label[b])) ++b;
  while (e > b && isAsciiSpace(label[e - 1])) --e;
  std::string key;
  for (size_t i = b; i < e; ++i) key.push_back(base::asciiLower(label[i]));
  auto it = labelTable().find(key);
  return it == labelTable().end() ? std::string() : std::string(it->second->name);
}

// Goes through the parameters from left to right and returns the first one named charset. At the
// top of the loop `pos` stands on a ";" or is npos, which ends it; the media type before the first
// ";" is skipped.
std::string charsetParameter(std::string_view contentType) {
  size_t pos = contentType.find(';');
  while (pos != std::string_view::npos && pos < contentType.size()) {
    ++pos;  // past ';'
    while (pos < contentType.size() && isAsciiSpace(contentType[pos])) ++pos;
    size_t nameStart = pos;
    while (pos < contentType.size() && contentType[pos] != '=' && contentType[pos] != ';') ++pos;
    std::string_view name = contentType.substr(nameStart, pos - nameStart);
    while (!name.empty() && isAsciiSpace(name.back())) name.remove_suffix(1);
    // The last parameter has no "=", so it has no value and nothing follows it.
    if (pos >= contentType.size()) return "";
    if (contentType[pos] == ';') continue;
    ++pos;  // past '='
    while (pos < contentType.size() && isAsciiSpace(contentType[pos])) ++pos;
    std::string value;
    if (pos < contentType.size() && contentType[pos] == '"') {
      ++pos;
      while (pos < contentType.size() && contentType[pos] != '"') {
        // A backslash takes the next character literally, so an escaped quote does not end the
        // value. The length test keeps a backslash at the very end from stepping past the text.
        if (contentType[pos] == '\\' && pos + 1 < contentType.size()) ++pos;
        value.push_back(contentType[pos++]);
      }
      // The search for the next ";" starts behind the quoted text, so a ";" inside the quotes
      // starts no parameter: foo="a;charset=x"; charset=sjis gives "sjis".
      pos = contentType.find(';', pos);
    } else {
      size_t end = contentType.find(';', pos);
      std::string_view raw = contentType.substr(pos, end == std::string_view::npos ? end : end - pos);
      while (!raw.empty() && isAsciiSpace(raw.back())) raw.remove_suffix(1);
      value = std::string(raw);
      pos = end;
    }
    if (base::equalsNoCase(name, "charset")) return value;
  }
  return "";
}

// A small scanner without a tree. Each turn of the loop moves `pos` forward, and the order of the
// tests matters: comments, then <meta>, then other tags, then the remaining markup that starts
// with "<".
std::string metaEncoding(std::string_view body) {
  std::string_view s = body.substr(0, std::min(body.size(), kPrescanLimit));
  size_t pos = 0;
  while (pos < s.size()) {
    if (s.compare(pos, 4, "<!--") == 0) {
      // Starting at pos + 2 lets the opening dashes serve as closing ones, so "<!-->" is a
      // complete comment.
      size_t end = s.find("-->", pos + 2);
      if (end == std::string_view::npos) return "";
      pos = end + 3;
      continue;
    }
    // The character after "<meta" must be white space or a slash, or "<metal charset=gbk>" would
    // count.
    if (base::startsWithNoCase(s.substr(pos), "<meta") && pos + 5 < s.size() &&
        (isAsciiSpace(s[pos + 5]) || s[pos + 5] == '/')) {
      pos += 5;
      std::string found = metaElementEncoding(s, pos);
      if (!found.empty()) return found;
      continue;
    }
    if (s[pos] == '<' && pos + 1 < s.size() &&
        (isAsciiAlpha(s[pos + 1]) ||
         (s[pos + 1] == '/' && pos + 2 < s.size() && isAsciiAlpha(s[pos + 2])))) {
      while (pos < s.size() && !isAsciiSpace(s[pos]) && s[pos] != '>') ++pos;
      // The attributes are read only to be thrown away: that steps over quoted values, so a
      // "<meta" or ">" inside one is not taken for markup.
      PrescanAttr attr;
      while (nextAttribute(s, pos, attr)) {
      }
      if (pos < s.size()) ++pos;
      continue;
    }
    // Must come after the comment test: here the first ">" ends the construct, which would cut a
    // comment short and expose what it hides.
    if (s[pos] == '<' && pos + 1 < s.size() &&
        (s[pos + 1] == '!' || s[pos + 1] == '/' || s[pos + 1] == '?')) {
      size_t end = s.find('>', pos + 2);
      if (end == std::string_view::npos) return "";
      pos = end + 1;
      continue;
    }
    ++pos;
  }
  return "";
}

std::string detectEncoding(std::string_view body, std::string_view contentType) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
  if (body.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
  if (body.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
  // An unknown charset in the header maps to "" and so falls through to the <meta>, just as a
  // missing one does.
  std::string fromHeader = encodingForLabel(charsetParameter(contentType));
  if (!fromHeader.empty()) return fromHeader;
  return metaEncoding(body);
}

namespace {

// `body` without a leading byte-order mark of `encoding` itself, which is
// not text.
std::string_view withoutOwnBom(std::string_view body, std::string_view encoding) {
  // Stays empty for the other encodings, whose text is then returned whole. The UTF-16LE and
  // UTF-16BE decoders of iconv do not drop the mark themselves but would pass it on as U+FEFF.
  std::string_view bom;
  if (encoding == "UTF-8") bom = "\xEF\xBB\xBF";
  if (encoding == "UTF-16BE") bom = "\xFE\xFF";
  if (encoding == "UTF-16LE") bom = "\xFF\xFE";
  if (!bom.empty() && body.starts_with(bom)) body.remove_prefix(bom.size());
  return body;
}

// Appends what a byte the decoder rejects stands for: browsers read the
// five bytes windows-1252 leaves unassigned as C1 controls; any other
// rejected byte is one replacement character.
void appendRejectedByte(unsigned char c, bool windows1252, std::string& out) {
  // 0x81, for example, becomes U+0081, which is two bytes in UTF-8.
  if (windows1252 && (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)) {
    appendUtf8(out, c);
  } else {
    out.append(kReplacementUtf8);
  }
}

// `error` means something only when `failed` is true, since a successful call need not set errno.
struct IconvStep {
  bool failed;
  int error;  // errno of the failed call
};

// One call of iconv on `cd` into a buffer, appended to `out`; a null `in`
// resets the shift state.
IconvStep iconvInto(iconv_t cd, char** in, size_t* inLeft, std::string& out) {
  char buf[8192];
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  const size_t rc = iconv(cd, in, inLeft, &outPtr, &outLeft);
  // Saved before the append below, which may allocate and change errno.
  const int error = errno;
  // iconv moves outPtr past what it wrote even when the call fails, so the text before a bad byte
  // is kept.
  out.append(buf, static_cast<size_t>(outPtr - buf));
  return {rc == static_cast<size_t>(-1), error};
}

// Appends `body`, decoded from the iconv encoding `from`, to `out`. Bytes
// the decoder rejects go through appendRejectedByte; a sequence cut short
// at the end, or any other failure, ends the text with one replacement
// character. False when iconv does not know `from`.
bool iconvToUtf8(std::string_view body, const char* from, bool windows1252, std::string& out) {
  iconv_t raw = iconv_open("UTF-8", from);
  // Must be tested before the unique_ptr takes the descriptor, or iconv_close would be called on
  // -1.
  if (raw == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, IconvClose> cd(raw);
  // Room for half as much again, since a two-byte character often becomes three bytes in UTF-8:
  // 100 bytes of input reserve 166. It is a guess, and the string grows when it falls short.
  out.reserve(body.size() + body.size() / 2 + 16);
  // iconv's signature asks for a non-const pointer, but it does not write to the input.
  char* in = const_cast<char*>(body.data());
  size_t inLeft = body.size();
  while (inLeft > 0) {
    const IconvStep step = iconvInto(raw, &in, &inLeft, out);
    if (!step.failed || step.error == E2BIG) continue;  // the buffer was emptied; go on
    if (inLeft == 0) return true;                        // cannot reset the state: stop here
    // `in` now points at the bad byte. Skipping just that one lets decoding resume with the next,
    // so "a\xFF" "b" in GBK keeps its "b", and the loop always gets nearer to its end.
    if (step.error == EILSEQ) {
      appendRejectedByte(static_cast<unsigned char>(*in), windows1252, out);
      ++in;
      --inLeft;
      continue;
    }
    out.append(kReplacementUtf8);
    inLeft = 0;
  }
  // Resetting the shift state may still write a character.
  IconvStep reset;
  do {
    reset = iconvInto(raw, nullptr, nullptr, out);
  } while (reset.failed && reset.error == E2BIG);
  return true;
}

}  // namespace

// `encoding` must be a canonical name; a label such as "latin1" is not found. `body` must not view
// the characters of `out`, which is cleared before `body` is read.
bool convertToUtf8(std::string_view body, std::string_view encoding, std::string& out) {
  out.clear();
  const Encoding* enc = findEncoding(encoding);
  if (enc == nullptr) return false;
  // A null name must not reach iconv_open. x-user-defined is the one entry without an iconv name,
  // so no further test is needed.
  if (enc->iconv == nullptr) {
    out = decodeUserDefined(body);
    return true;
  }
  body = withoutOwnBom(body, encoding);
  if (encoding == "UTF-8") {
    // Not through iconv: glibc's decoder still takes the old five- and
    // six-byte forms, which are not UTF-8 and must become U+FFFD.
    out = toValidUtf8(body);
    return true;
  }
  return iconvToUtf8(body, enc->iconv, encoding == "windows-1252", out);
}

std::string decodeToUtf8(std::string_view body, std::string_view contentType,
                         std::string_view overrideLabel) {
  std::string encoding;
  if (!overrideLabel.empty()) encoding = encodingForLabel(overrideLabel);
  if (encoding.empty()) {
    // Comes before detection, so valid UTF-8 with a wrong declaration survives, and a UTF-8
    // byte-order mark stays in the text. An override that names a known encoding skips this test.
    if (isValidUtf8(body)) return std::string(body);
    encoding = detectEncoding(body, contentType);
  }
  std::string out;
  if (encoding.empty() || !convertToUtf8(body, encoding, out)) return std::string(body);
  return out;
}

}  // namespace quillform::dom
