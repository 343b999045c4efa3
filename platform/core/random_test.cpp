/*
 * Checks scripted draws, their wrap-around and byte order, and UUID formatting against the kernel
 * generator.
 */
#include "platform/core/random.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Random, ScriptedNumbersAndBytesInOrderThenAgainFromTheStart) {
  {
    ScopedRandomScript script({7, 0xDEADBEEF});
    EXPECT_EQ(Random::uint32(), 7u);
    EXPECT_EQ(Random::uint32(), 0xDEADBEEFu);
    EXPECT_EQ(Random::uint32(), 7u);
    // After three uint32 calls, next is 1: the draw takes 0xDEADBEEF, then the high half of 7,
    // which gives 00 00.
    EXPECT_EQ(Random::bytes(6), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00}));
    EXPECT_EQ(Random::bytes(4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  }
  // Back to the kernel's generator: 16 bytes twice do not repeat, and are
  // not the script's.
  Bytes a = Random::bytes(16), b = Random::bytes(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(16, 0));
}

TEST(Random, UUIDTextsOfVersionFour) {
  {
    ScopedRandomScript script({0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210});
    // Byte 6 is CD, which becomes 4D, and byte 8 is FE, which becomes (FE & 3F) | 80 = BE.
    EXPECT_EQ(Random::UUIDString(), "01234567-89AB-4DEF-BEDC-BA9876543210");
  }
  const std::string a = Random::UUIDString();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, Random::UUIDString());
}
