// Titles written in Latin letters by ICU's transliterators (Chinese as
// pinyin, Cyrillic, Arabic script, kana, hangul...), then reduced to
// ASCII: what names.h makes post names of when a title has no ASCII
// letters.
#ifndef FORUM2MD_FORUM_OUTPUT_TRANSLIT_H_
#define FORUM2MD_FORUM_OUTPUT_TRANSLIT_H_

#include <string>
#include <string_view>

namespace forum2md {

// `title` (UTF-8; invalid bytes are read as U+FFFD) through ICU's transform
// "Any-Latin; Latin-ASCII": "上海币安难友维权" gives
// "shang hai bi an nan you wei quan". The Uyghur letters of the Arabic
// script, which ICU leaves alone, are written in the Uyghur Latin alphabet
// first. Characters the transform leaves outside ASCII stay as they are.
// Safe from several threads.
std::string transliterate(std::string_view title);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_TRANSLIT_H_
