/*
 * Runs transliterate over a small table, with Chinese, Cyrillic, Uyghur, accented Latin and empty
 * titles, and compares whole strings, so a lost space or comma fails too.
 */
#include "forum/output/translit.h"

#include <gtest/gtest.h>

#include <string>

namespace forum2md {
namespace {

TEST(TransliterateTest, LatinLettersKeepingSpacesAndPunctuation) {
  const struct {
    const char* title;
    const char* want;
  } cases[] = {
      {"上海币安难友维权", "shang hai bi an nan you wei quan"},
      {"Привет, мир", "Privet, mir"},
      {"ئۇيغۇرچە", "uyghurche"},
      {"Café déjà vu", "Cafe deja vu"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(transliterate(c.title), c.want) << c.title;
}

}  // namespace
}  // namespace forum2md
