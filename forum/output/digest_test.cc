/*
 * Checks hexDigestOf on the well-known SHA-256 of "abc": whole, cut short, and with too many
 * digits asked.
 */
#include "forum/output/digest.h"

#include <gtest/gtest.h>

namespace forum2md {
namespace {

TEST(DigestTest, Sha256) {
  EXPECT_EQ(hexDigestOf("abc", 64), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexDigestOf("abc", 12), "ba7816bf8f01");
  EXPECT_EQ(hexDigestOf("abc", 100).size(), 64u);
}

}  // namespace
}  // namespace forum2md
