/*
 * Writes titles in Latin letters with ICU and makes short file-name slugs of them. Both functions
 * share one Latinizer, whose lock is held only for the ICU transform and not for the UTF-8
 * conversions around it.
 */
#include "forum/translit.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <mutex>

#include "forum/post.h"

namespace forum2md {
namespace {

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
      // If ICU couldn't build the transform, the title comes back unchanged instead of failing.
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

}  // namespace

std::string transliterate(std::string_view title) { return Latinizer::instance().run(title); }

std::string translitSlug(std::string_view title) {
  dom::Result<std::string> name = outputName(transliterate(title));
  if (!name.ok()) return "";
  // For "./shang-hai.md", 14 bytes, this takes 14 - 2 - 3 = 9 bytes from the third on:
  // "shang-hai".
  std::string slug = name.value.substr(2, name.value.size() - 2 - 3);  // "./" and ".md"
  if (slug.size() <= kMaxTranslitSlugBytes) return slug;
  // A dash at index 80 still counts, as it leaves exactly 80 bytes. A dash at index 0 would leave
  // nothing, so the cut is then hard.
  size_t dash = slug.rfind('-', kMaxTranslitSlugBytes);
  slug.resize(dash == std::string::npos || dash == 0 ? kMaxTranslitSlugBytes : dash);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace forum2md
