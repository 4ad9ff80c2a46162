/*
 * Checks translitSlug on titles in several scripts, then on names over the length limit. The
 * expected names depend on ICU's transliteration rules.
 */
#include "forum/translit.h"

#include <gtest/gtest.h>

#include <string>

namespace forum2md {
namespace {

TEST(TranslitSlugTest, ScriptsGiveReadableNames) {
  const struct {
    const char* title;
    const char* want;
  } cases[] = {
      {"上海币安难友维权", "shang-hai-bi-an-nan-you-wei-quan"},
      {"Привет, мир", "privet-mir"},
      {"こんにちは カメラ", "kon-nichiha-kamera"},
      {"안녕하세요", "annyeonghaseyo"},
      {"ئۇيغۇرچە", "uyghurche"},
      {"كامېرا رېمونتى", "kamera-remonti"},
      {"مرحبا", "mrhba"},
      {"Café déjà vu 2", "cafe-deja-vu-2"},
      {"STM32 低功耗", "stm32-di-gong-hao"},
      {"！？…", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(translitSlug(c.title), c.want) << c.title;
}

TEST(TranslitSlugTest, LongNamesCutAtADash) {
  std::string title;
  // The full slug has 269 bytes. The last dash searched for is at index 80, right after the ninth
  // "wei-quan", so the cut leaves exactly 80 bytes.
  for (int i = 0; i < 30; ++i) title += "维权";  // "wei-quan-" thirty times
  std::string slug = translitSlug(title);
  EXPECT_LE(slug.size(), kMaxTranslitSlugBytes);
  EXPECT_EQ(slug.substr(0, 17), "wei-quan-wei-quan");
  // Either ending shows that the cut fell between syllables, not inside one.
  EXPECT_TRUE(slug.ends_with("-wei") || slug.ends_with("-quan")) << slug;
  // A name without dashes within the limit is cut at the limit.
  EXPECT_EQ(translitSlug(std::string(100, 'x')), std::string(kMaxTranslitSlugBytes, 'x'));
}

}  // namespace
}  // namespace forum2md
