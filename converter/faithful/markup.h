// Writing plain text, code and addresses so that a CommonMark reader shows
// them as they are: the building blocks of the faithful rules.
#ifndef QUILLFORM_FAITHFUL_MARKUP_H_
#define QUILLFORM_FAITHFUL_MARKUP_H_

#include <string>
#include <string_view>

namespace quillform::faithful {

// `text` (one line: no line breaks) with a backslash before every character a
// reader could take as markup: "\", "*", "_", "`", "[", "]", "<", "~", "|"
// anywhere, "&" before a letter, digit or "#", a "#" at the start or after a
// space, and at the start (after spaces) one of "-", "+", "=", ">" or the
// "." / ")" after leading digits when a space or the end follows. The start is taken as a line start, which
// costs at most a redundant backslash.
std::string escapeText(std::string_view text);

// `code` (one line) as a code span: between backtick runs longer than any
// inside, padded with a space where the code starts or ends with a backtick
// or both ends are spaces. Empty code gives "".
std::string codeSpan(std::string_view code);

// A link or image destination that every CommonMark reader takes whole:
// spaces, control characters, "<" and ">" percent-encoded, "(", ")" and "\"
// escaped with a backslash; "<>" for an empty address.
std::string linkDestination(std::string_view url);

// A link title between double quotes, `"` and "\" escaped, line breaks as
// spaces.
std::string linkTitle(std::string_view title);

// `text` with every run of ASCII white space (space, tab, line feed, form
// feed, carriage return) made one space, as a browser shows it. Other white
// space (no-break spaces) stays.
std::string collapseSpaces(std::string_view text);

}  // namespace quillform::faithful

#endif  // QUILLFORM_FAITHFUL_MARKUP_H_
