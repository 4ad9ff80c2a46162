#include "forum/output/translit.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <mutex>

#include "dom/unicode.h"

namespace forum2md {
namespace {

namespace dom = quillform::dom;

// The one transliterator of the process, made on first use (building it
// loads ICU's rule tables, which is slow) and used under a lock.
class Latinizer {
 public:
  static Latinizer& instance() {
    static Latinizer latinizer;
    return latinizer;
  }

  std::string run(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!transliterator_) return std::string(text);
      transliterator_->transliterate(unicode);
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
  }

 private:
  Latinizer() {
    UErrorCode status = U_ZERO_ERROR;
    transliterator_.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator_.reset();
  }

  std::mutex mutex_;
  std::unique_ptr<icu::Transliterator> transliterator_;
};

// The Uyghur letters of the Arabic script, which ICU's Arabic-Latin leaves
// as they are, in the Uyghur Latin alphabet; with them in a text, the
// letters shared with Arabic are read the Uyghur way too (waw as "o",
// alef maksura as "i", the hamza that carries a vowel unwritten).
struct Letter {
  char32_t arabic;
  const char* latin;
};
constexpr Letter kUyghurOnly[] = {
    {U'\u06D0', "e"}, {U'\u06C7', "u"}, {U'\u06D5', "e"}, {U'\u06C6', "o"}, {U'\u06C8', "u"},
    {U'\u06CB', "w"}, {U'\u06AD', "ng"}, {U'\u06BE', "h"},
};
constexpr Letter kUyghurShared[] = {{U'\u0648', "o"}, {U'\u0649', "i"}, {U'\u0626', ""}};

const char* latinOf(char32_t cp, bool uyghur) {
  for (const Letter& l : kUyghurOnly)
    if (l.arabic == cp) return l.latin;
  if (uyghur)
    for (const Letter& l : kUyghurShared)
      if (l.arabic == cp) return l.latin;
  return nullptr;
}

// `text` with the Uyghur letters written in Latin ones.
std::string uyghurLetters(std::string_view text) {
  bool uyghur = false;
  for (size_t i = 0; i < text.size() && !uyghur;) {
    dom::Decoded d = dom::decodeUtf8(text, i);
    uyghur = latinOf(d.cp, false) != nullptr;
    i += d.len;
  }
  if (!uyghur) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    dom::Decoded d = dom::decodeUtf8(text, i);
    if (const char* latin = latinOf(d.cp, true)) {
      out += latin;
    } else {
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

}  // namespace

std::string transliterate(std::string_view title) { return Latinizer::instance().run(uyghurLetters(title)); }

}  // namespace forum2md
