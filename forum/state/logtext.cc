/*
 * Makes text fit for a terminal by writing control characters and broken bytes as hex, and sends
 * log messages through that step. printable() does the work in one pass; the two log functions
 * apply it to a single message or, through a sink, to the whole shared log.
 */
#include "forum/state/logtext.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <quillform/converter.h>

#include "base/io.h"
#include "converter/log.h"
#include "dom/unicode.h"

namespace forum2md {
namespace {

void appendHex(std::string& out, unsigned code) {
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\x%02X", code & 0xFF);
  out += esc;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A backslash passes unescaped, which is why text already made printable comes back unchanged.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c < 0x80) {  // C0 or DEL
      appendHex(out, c);
      ++i;
      continue;
    }
    quillform::dom::Decoded d = quillform::dom::decodeUtf8(text, i);
    // The byte is 0x80 or above here, so a well-formed character would take at least two.
    if (d.len == 1) {  // not the start of a well-formed sequence
      appendHex(out, c);
    } else if (d.cp <= 0x9F) {  // C1
      // The character's number is written, not its bytes: C2 9B is U+009B and becomes \x9B.
      appendHex(out, static_cast<unsigned>(d.cp));
    } else {
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

void logPrintable(std::string_view message) { quillform::logLine(printable(message)); }

void logOnlyPrintable() {
  quillform::SetLogSink([](std::string_view message) {
    (void)quillform::base::writeAll(STDERR_FILENO, quillform::formatLogLine(std::time(nullptr), printable(message)));
  });
}

}  // namespace forum2md
