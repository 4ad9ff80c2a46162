// Character-set detection and conversion of downloaded HTML pages, the way a
// browser decides how to read the bytes: a byte-order mark first, then the
// charset parameter of the Content-Type header, then a <meta charset> or
// <meta http-equiv="Content-Type" content="...; charset=..."> found within
// the first 1024 bytes. Labels are mapped to encodings as the WHATWG Encoding
// standard does (trimmed, case-insensitive; "gbk", "gb2312", "x-gbk" and the
// other GBK labels read as GB18030, "latin1" and "us-ascii" as windows-1252,
// and so on). Conversion to UTF-8 goes through glibc's iconv.
//
// Every call is a pure function of its arguments and may be used from several
// threads at once.
#ifndef FORUM2MD_DOM_CHARSET_H_
#define FORUM2MD_DOM_CHARSET_H_

#include <string>
#include <string_view>

namespace dom {

// The canonical WHATWG name of an encoding label ("UTF-8", "GBK", "Big5",
// "Shift_JIS", "windows-1252", "UTF-16LE", ...), or "" when the label is not
// known. Leading and trailing ASCII white space is ignored, case too.
// The labels of the WHATWG "replacement" encoding (iso-2022-kr, hz-gb-2312,
// iso-2022-cn...) count as unknown here: their bytes are better kept as they
// are than turned into one replacement character.
std::string encodingForLabel(std::string_view label);

// The value of the charset parameter of a Content-Type header value
// ("text/html; charset=\"gbk\"" gives "gbk"), unquoted but not mapped; ""
// when there is none.
std::string charsetParameter(std::string_view contentType);

// The label declared by a <meta> element within the first 1024 bytes of
// `body`, found with the HTML prescan (comments and other tags' attributes
// are skipped), mapped to its canonical name; "" when none is declared or
// the label is unknown. A declared UTF-16 reads as UTF-8 and x-user-defined
// as windows-1252, as in browsers.
std::string metaEncoding(std::string_view body);

// The canonical name of the encoding `body` declares: its byte-order mark,
// else the charset of `contentType` (when it is a known label), else its
// <meta> declaration. "" when nothing known is declared.
std::string detectEncoding(std::string_view body, std::string_view contentType);

// `body` read in the canonical `encoding` (as returned by encodingForLabel)
// and written as UTF-8. A byte-order mark of that encoding at the start is
// dropped. Sequences that are invalid in the encoding become U+FFFD; the
// call never fails on bad input and always ends. Returns false (and leaves
// `out` empty) only when iconv cannot read the encoding at all.
bool convertToUtf8(std::string_view body, std::string_view encoding, std::string& out);

// The page as UTF-8 text for the HTML parser:
// - with an `overrideLabel` that is a known label, `body` converted from that
//   encoding (whatever the page declares);
// - else `body` unchanged when it is valid UTF-8;
// - else `body` converted from the encoding detectEncoding finds;
// - else (no declaration, unknown label, encoding iconv lacks) `body`
//   unchanged.
std::string decodeToUtf8(std::string_view body, std::string_view contentType,
                         std::string_view overrideLabel = "");

}  // namespace dom

#endif  // FORUM2MD_DOM_CHARSET_H_
