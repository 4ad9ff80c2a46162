// Post names for titles without ASCII letters: the title written in Latin
// letters by ICU's transliterators (Chinese as pinyin, Cyrillic, Arabic
// script, kana, hangul...), then reduced to ASCII and made a slug.
#ifndef FORUM2MD_FORUM_TRANSLIT_H_
#define FORUM2MD_FORUM_TRANSLIT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace forum2md {

// Transliterated slugs longer than this are cut at a dash.
constexpr size_t kMaxTranslitSlugBytes = 80;

// `title` (UTF-8; invalid bytes are read as U+FFFD) through ICU's transform
// "Any-Latin; Latin-ASCII": "上海币安难友维权" gives
// "shang hai bi an nan you wei quan". The Uyghur letters of the Arabic
// script, which ICU leaves alone, are written in the Uyghur Latin alphabet
// first. Characters the transform leaves outside ASCII stay as they are.
// Safe from several threads.
std::string transliterate(std::string_view title);

// The slug of the transliterated title, as outputName makes it ("shang-hai-
// bi-an-nan-you-wei-quan"), at most kMaxTranslitSlugBytes long: a longer
// one is cut at its last dash within the limit (hard at the limit when it
// has none there). "" when nothing readable is left.
std::string translitSlug(std::string_view title);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_TRANSLIT_H_
