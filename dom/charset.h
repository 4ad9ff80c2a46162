// The steps of decoding a downloaded page that decodeToUtf8 (<quillform/dom.h>)
// takes, for the tools that need one of them on its own: an attachment name
// read in its page's charset, a file read with a forced encoding.
#ifndef QUILLFORM_DOM_CHARSET_H_
#define QUILLFORM_DOM_CHARSET_H_

#include <string>
#include <string_view>

namespace quillform::dom {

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

}  // namespace quillform::dom

#endif  // QUILLFORM_DOM_CHARSET_H_
