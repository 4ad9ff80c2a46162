// Log lines that carry text from pages, servers and address lists: a page
// can hold any byte, and a control sequence written raw to a terminal
// retitles its window, moves the cursor or worse. Every line the tool logs
// goes through printable() on its way out.
#ifndef FORUM2MD_FORUM_STATE_LOGTEXT_H_
#define FORUM2MD_FORUM_STATE_LOGTEXT_H_

#include <string>
#include <string_view>

namespace forum2md {

// `text` with every control character (U+0000..U+001F, U+007F,
// U+0080..U+009F) and every byte that does not start well-formed UTF-8
// written as "\xHH" (two upper-case hex digits of the character or byte);
// everything else, backslashes included, as it is. Text without such
// characters comes back unchanged, and printable(printable(t)) ==
// printable(t).
std::string printable(std::string_view text);

// Logs printable(message) as one timestamped line on standard error.
void logPrintable(std::string_view message);

// Makes every message of the shared log (the converter's among them) go
// through printable() on its way to standard error. Called once by main.
void logOnlyPrintable();

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_STATE_LOGTEXT_H_
