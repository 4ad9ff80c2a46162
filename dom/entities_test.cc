/*
 * Checks the decoding of character references from both ends: literal inputs go through
 * unescapeEntities, and the name table is tested directly for order and name length.
 */
#include <gtest/gtest.h>

#include <string>

#include <quillform/dom.h>

#include "dom/entity_table.h"

namespace quillform::dom {
namespace {

TEST(UnescapeEntitiesTest, Cases) {
  // A name without ";" matches as a prefix: "&notit;" gives the sign for "not" and keeps "it;",
  // while "&notin;" matches whole. "\xA0" "b" is split because a hex escape would take the "b" as
  // another digit.
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"no references", "no references"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"a&nbsp;b", "a\xC2\xA0" "b"},
      {"&copy; &copy &COPY", "\xC2\xA9 \xC2\xA9 \xC2\xA9"},
      {"&amp &lt", "& <"},
      {"&ampx &notit; &notin;", "&x \xC2\xACit; \xE2\x88\x89"},
      {"&apos", "&apos"},  // needs its ";"
      {"&bogus; & &; &#; &#x; &#xg;", "&bogus; & &; &#; &#x; &#xg;"},
      {"&NotNestedLessLess;", "\xE2\xAA\xA1\xCC\xB8"},  // two code points
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},  // the longest name
      {"&#65;&#x41;&#X41;&#0065;", "AAAA"},
      {"&#65&#x41 x", "AA x"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;&#xDFFF;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#x110000;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#128;&#x99;&#150;", "\xE2\x82\xAC\xE2\x84\xA2\xE2\x80\x93"},  // windows-1252
      {"&#x81;", "\xC2\x81"},  // undefined in windows-1252: kept
      {"&&amp;&", "&&&"},
      {"x&amp", "x&"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unescapeEntities(c.in), c.want) << c.in;
  }
}

TEST(UnescapeEntitiesTest, TableIsSortedForLookup) {
  // Stops here on a truncated table, which the loops below could pass.
  ASSERT_GT(kEntityTableSize, 2000u);
  // Strict order also rules out duplicate names.
  for (size_t i = 1; i < kEntityTableSize; ++i) {
    EXPECT_LT(kEntityTable[i - 1].name, kEntityTable[i].name) << kEntityTable[i].name;
  }
  // The limit counts the ";": "CounterClockwiseContourIntegral;" is exactly 32 bytes.
  for (size_t i = 0; i < kEntityTableSize; ++i) {
    EXPECT_LE(kEntityTable[i].name.size(), kMaxEntityNameLength);
  }
}

}  // namespace
}  // namespace quillform::dom
