/*
 * Checks the QR version table, the version- and format-information decoders, the level and mask
 * lookups, the argument errors and the bit layout of BitMatrix. The version test ties the tables
 * together: the modules that buildFunctionPattern leaves free must hold exactly getTotalCodewords
 * bytes, and the block groups of every level must add up to that same total. The decoding tests
 * depend on the minimum code distances checked in InformationCodes.
 */
#include "barcode/qr/decoder/version.h"

#include <gtest/gtest.h>

#include "barcode/qr/common/exceptions.h"
#include "barcode/qr/decoder/data_mask.h"
#include "barcode/qr/decoder/format_information.h"

namespace qrlib::qrcode {
namespace {

// Listed in ordinal order 0 to 3, which is the index getECBlocksForLevel uses, so each version is
// checked at every level.
const ErrorCorrectionLevel* const kVersionLevels[] = {&ErrorCorrectionLevel::L, &ErrorCorrectionLevel::M,
                                               &ErrorCorrectionLevel::Q, &ErrorCorrectionLevel::H};

TEST(VersionTest, CodewordsFillTheModulesOutsideTheFunctionPatterns) {
  for (int number = 1; number <= 40; ++number) {
    SCOPED_TRACE(number);
    const Version* version = Version::getVersionForNumber(number);
    ASSERT_EQ(version->getVersionNumber(), number);
    int dimension = version->getDimensionForVersion();
    EXPECT_EQ(dimension, 17 + 4 * number);
    std::unique_ptr<BitMatrix> functionPattern = version->buildFunctionPattern();
    int dataModules = 0;
    for (int y = 0; y < dimension; ++y) {
      for (int x = 0; x < dimension; ++x) dataModules += functionPattern->get(x, y) ? 0 : 1;
    }
    // Integer division drops the remainder bits that no codeword fills, so version 1, with 26
    // codewords, leaves 208 to 215 of its 441 modules free.
    EXPECT_EQ(version->getTotalCodewords(), dataModules / 8);
    EXPECT_LT(dataModules % 8, 8);
    for (const ErrorCorrectionLevel* level : kVersionLevels) {
      const ECBlocks& blocks = version->getECBlocksForLevel(*level);
      int total = 0;
      for (const ECB& group : blocks.getECBlocks()) {
        // Each block in a group carries its own data codewords plus the level's shared
        // error-correction count, so a group adds count × (ec + data).
        total += group.getCount() * (blocks.getECCodewords() + group.getDataCodewords());
      }
      EXPECT_EQ(total, version->getTotalCodewords()) << level->name();
    }
  }
  EXPECT_EQ(Version::getVersionForNumber(1)->getTotalCodewords(), 26);
  EXPECT_EQ(Version::getVersionForNumber(40)->getTotalCodewords(), 3706);
  EXPECT_EQ(Version::getVersionForNumber(7)->getAlignmentPatternCenters(), (std::vector<int>{6, 22, 38}));
  // At version 5 Q each block has 18 error-correction codewords, so the first group's two blocks
  // of 15 data codewords take 2 × 33 = 66 codewords.
  const ECBlocks& fiveQ = Version::getVersionForNumber(5)->getECBlocksForLevel(ErrorCorrectionLevel::Q);
  EXPECT_EQ(fiveQ.getECCodewords(), 18);
  ASSERT_EQ(fiveQ.getECBlocks().size(), 2u);
  EXPECT_EQ(fiveQ.getECBlocks()[0].getCount(), 2);
  EXPECT_EQ(fiveQ.getECBlocks()[0].getDataCodewords(), 15);
  EXPECT_EQ(fiveQ.getECBlocks()[1].getDataCodewords(), 16);
}

TEST(VersionTest, InformationCodes) {
  EXPECT_EQ(Version::VERSION_DECODE_INFO[0], 0x07C94u);
  EXPECT_EQ(Version::VERSION_DECODE_INFO[33], 0x28C69u);
  EXPECT_EQ(FormatInformation::FORMAT_INFO_DECODE_LOOKUP[0], (std::pair<int, int>{0x5412, 0}));
  // BCH codes: version codes differ in at least 8 bits, format codes in 7.
  for (int i = 0; i < Version::N_VERSION_DECODE_INFOS; ++i) {
    for (int j = i + 1; j < Version::N_VERSION_DECODE_INFOS; ++j) {
      // Codes at least 8 bits apart mean that a word with at most 3 flipped bits is still at least
      // 5 bits from every other code, so its nearest code is unique.
      EXPECT_GE(FormatInformation::numBitsDiffering(Version::VERSION_DECODE_INFO[i], Version::VERSION_DECODE_INFO[j]),
                8);
    }
  }
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(FormatInformation::FORMAT_INFO_DECODE_LOOKUP[i].second, i);
    for (int j = i + 1; j < 32; ++j) {
      EXPECT_GE(FormatInformation::numBitsDiffering(FormatInformation::FORMAT_INFO_DECODE_LOOKUP[i].first,
                                                    FormatInformation::FORMAT_INFO_DECODE_LOOKUP[j].first),
                7);
    }
  }
  EXPECT_EQ(FormatInformation::numBitsDiffering(0xFFFFFFFFu, 0), 32);
}

TEST(VersionTest, DecodingVersionInformation) {
  unsigned v7 = Version::VERSION_DECODE_INFO[0];
  EXPECT_EQ(Version::decodeVersionInformation(v7)->getVersionNumber(), 7);
  // Three flipped bits is the most decodeVersionInformation accepts; a fourth gives null.
  EXPECT_EQ(Version::decodeVersionInformation(v7 ^ 0b100000000000100001)->getVersionNumber(), 7);  // 3 bits
  EXPECT_EQ(Version::decodeVersionInformation(v7 ^ 0b100000010000100001), nullptr);                 // 4 bits
  EXPECT_EQ(Version::decodeVersionInformation(Version::VERSION_DECODE_INFO[33])->getVersionNumber(), 40);
}

TEST(FormatInformationTest, DecodingTheTwoCopies) {
  const auto& lookup = FormatInformation::FORMAT_INFO_DECODE_LOOKUP;
  // Format value 0b01101: level bits 01 (L), mask 5.
  Ref<FormatInformation> exact = FormatInformation::decodeFormatInformation(lookup[13].first, 0);
  ASSERT_TRUE(exact);
  EXPECT_EQ(&exact->getErrorCorrectionLevel(), &ErrorCorrectionLevel::L);
  EXPECT_EQ(exact->getDataMask(), 5);
  // Three errors in both copies; four in both is too many.
  Ref<FormatInformation> three =
      FormatInformation::decodeFormatInformation(lookup[22].first ^ 0b111, lookup[22].first ^ 0b1011000000000);
  ASSERT_TRUE(three);
  EXPECT_EQ(&three->getErrorCorrectionLevel(), &ErrorCorrectionLevel::H);
  EXPECT_EQ(three->getDataMask(), 6);
  EXPECT_FALSE(FormatInformation::decodeFormatInformation(lookup[22].first ^ 0b1111, lookup[22].first ^ 0b1111));
  // Written without the mask: found by the second pass.
  int unmasked = lookup[9].first ^ FormatInformation::FORMAT_INFO_MASK_QR;
  Ref<FormatInformation> second = FormatInformation::decodeFormatInformation(unmasked, unmasked);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->getDataMask(), 1);
  // Equally close to two codes: the earlier in the lookup wins, whichever
  // copy is near it.
  int nearFive = lookup[5].first ^ 0b11;
  // Each copy is 2 bits from its own code, so the tie is settled by lookup order and not by
  // argument order.
  int nearThree = lookup[3].first ^ 0b1100;
  EXPECT_EQ(FormatInformation::decodeFormatInformation(nearFive, nearThree)->getDataMask(), 3);
  EXPECT_EQ(FormatInformation::decodeFormatInformation(nearThree, nearFive)->getDataMask(), 3);
}

TEST(LevelsAndMasksTest, LookupsAndArgumentErrors) {
  EXPECT_EQ(&ErrorCorrectionLevel::forBits(0), &ErrorCorrectionLevel::M);
  EXPECT_EQ(&ErrorCorrectionLevel::forBits(1), &ErrorCorrectionLevel::L);
  EXPECT_EQ(&ErrorCorrectionLevel::forBits(2), &ErrorCorrectionLevel::H);
  EXPECT_EQ(&ErrorCorrectionLevel::forBits(3), &ErrorCorrectionLevel::Q);
  EXPECT_EQ(ErrorCorrectionLevel::Q.ordinal(), 2);
  EXPECT_EQ(ErrorCorrectionLevel::Q.bits(), 3);
  // Returns the message of the Exception that f throws, or "no throw"; exceptions of any other
  // type escape the test.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no throw");
  };
  EXPECT_EQ(message([] { ErrorCorrectionLevel::forBits(4); }), "Ellegal error correction level bits");
  EXPECT_EQ(message([] { Version::getVersionForNumber(0); }), "versionNumber must be between 1 and 40");
  EXPECT_EQ(message([] { Version::getVersionForNumber(41); }), "versionNumber must be between 1 and 40");
  EXPECT_EQ(message([] { DataMask::forReference(8); }), "reference must be between 0 and 7");
  BitMatrix m(21);
  EXPECT_EQ(message([&] { m.setRegion(-1, 0, 1, 1); }), "topI and leftJ must be nonnegative");
  // A negative top together with a zero height reports the position, so the position check runs
  // before the size check.
  EXPECT_EQ(message([&] { m.setRegion(-1, 0, 0, 1); }), "topI and leftJ must be nonnegative");
  EXPECT_EQ(message([&] { m.setRegion(0, 0, 0, 1); }), "height and width must be at least 1");
  // The first two arguments are x and y: x 20 plus width 2 reaches 22, past dimension 21.
  EXPECT_EQ(message([&] { m.setRegion(20, 0, 2, 1); }), "top + height and left + width must be <= matrix dimension");
  // Mask 4 marks a module when i / 2 + j / 3 (integer division) is even: (1, 2) gives 0 + 0 and
  // (2, 0) gives 1 + 0.
  EXPECT_TRUE(DataMask::forReference(4).isMasked(1, 2));  // (0 + 0) even
  EXPECT_FALSE(DataMask::forReference(4).isMasked(2, 0));  // (1 + 0) odd
}

TEST(BitMatrixTest, ModuleLayout) {
  BitMatrix m(21);
  EXPECT_EQ(m.getWordCount(), (21u * 21u + 31u) / 32u);
  // Bit i = y × dimension + x is stored in word i / 32 at bit i % 32; (3, 1) gives 21 + 3 = 24,
  // and (11, 1) below gives 32, the first bit of word 1.
  m.flip(3, 1);  // i = 24
  EXPECT_EQ(m.getBits()[0], 1u << 24);
  m.flip(11, 1);  // i = 32
  EXPECT_EQ(m.getBits()[1], 1u);
  EXPECT_TRUE(m.get(11, 1));
  m.flip(11, 1);
  EXPECT_FALSE(m.get(11, 1));
  // Sets x 19 and x 20 in row 20, which reaches the last module of the matrix.
  m.setRegion(19, 20, 2, 1);
  EXPECT_TRUE(m.get(19, 20));
  EXPECT_TRUE(m.get(20, 20));
  m.clear();
  for (std::size_t i = 0; i < m.getWordCount(); ++i) EXPECT_EQ(m.getBits()[i], 0u);
}

}  // namespace
}  // namespace qrlib::qrcode
