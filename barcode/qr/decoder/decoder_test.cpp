// The QR symbol decoder on module matrices made by zint and qrencode.
#include "barcode/qr/decoder/decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "barcode/qr/decoder/bit_matrix_parser.h"
#include "barcode/qr/decoder/data_block.h"
#include "barcode/qr/decoder/version.h"
#include "barcode/test_support/encoders.h"
#include "barcode/test_support/reed_solomon_oracle.h"

namespace qrlib::qrcode {
namespace {

using barcode_test::ModuleMatrix;
using barcode_test::qrencodeQr;
using barcode_test::zintQr;

// status starts at -1 so a check can tell that decode wrote it; text() yields "<null>" for a null
// result, so every expectation compares one string.
struct Decoded {
  Ref<DecoderResult> result;
  int status = -1;
  std::string text() const { return result ? result->getText()->getText() : "<null>"; }
};

Decoded decode(const ModuleMatrix& matrix) {
  // A fresh BitMatrix is needed because decode XORs the data mask into the one it gets; the
  // ModuleMatrix stays as encoded.
  std::unique_ptr<BitMatrix> bits = matrix.toBitMatrix();
  Decoded d;
  d.result = Decoder().decode(*bits, d.status);
  return d;
}

// True when every block read from a clean symbol is already a codeword:
// placement, interleave and tables are exact, not merely within correction.
bool blocksNeedNoCorrection(const ModuleMatrix& matrix) {
  // Runs the same parse steps as Decoder::decode, on its own copy of the modules.
  std::unique_ptr<BitMatrix> bits = matrix.toBitMatrix();
  BitMatrixParser parser(*bits);
  const Version* version = parser.readVersion();
  Ref<FormatInformation> format = parser.readFormatInformation();
  if (version == nullptr || !format) return false;
  ArrayRef<std::uint8_t> codewords = parser.readCodewords();
  for (const Ref<DataBlock>& block :
       DataBlock::getDataBlocks(codewords, version, format->getErrorCorrectionLevel())) {
    ArrayRef<std::uint8_t> bytes = block->getCodewords();
    ArrayRef<int> received(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) received[i] = bytes[i];
    // A snapshot is needed: decode also returns 1 after correcting errors, so only an unchanged
    // block proves it arrived exact.
    std::vector<int> before = received.values();
    if (ReedSolomonDecoder(GF256::QR_CODE_FIELD).decode(received, bytes.size() - block->getNumDataCodewords()) != 1 ||
        received.values() != before) {
      return false;
    }
  }
  return true;
}

// Indexed by ordinal; the tests number levels 1 to 4 for the encoder helpers and use level - 1
// here.
const ErrorCorrectionLevel* const kLevels[] = {&ErrorCorrectionLevel::L, &ErrorCorrectionLevel::M,
                                               &ErrorCorrectionLevel::Q, &ErrorCorrectionLevel::H};

int dataCodewords(int version, const ErrorCorrectionLevel& level) {
  const ECBlocks& blocks = Version::getVersionForNumber(version)->getECBlocksForLevel(level);
  int total = 0;
  // Version 1 level L has one block of 19 data codewords, giving 19.
  for (const ECB& group : blocks.getECBlocks()) total += group.getCount() * group.getDataCodewords();
  return total;
}

// Text that fills most of a symbol, mixing what the encoders put in numeric,
// alphanumeric and byte segments.
std::string payload(int version, const ErrorCorrectionLevel& level, unsigned seed) {
  std::string text = "HELLO 2024 ";
  std::mt19937 random(seed);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 .,-";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  // Four codewords short of capacity. Version 1 level H has 9 data codewords, so length is 5 and
  // resize cuts the fixed prefix to its first five characters.
  std::size_t length = static_cast<std::size_t>(dataCodewords(version, level) - 4);
  while (text.size() < length) text += alphabet[pick(random)];
  text.resize(length);
  return text;
}

// The format information's two copies, most significant bit first.
std::vector<std::pair<int, int>> formatCopy1() {
  std::vector<std::pair<int, int>> modules;
  // Pairs are (x, y). The first copy runs along row 8, then up column 8, stepping over the timing
  // modules at x = 6 and y = 6: 6 + 3 + 6 = 15 modules.
  for (int x = 0; x < 6; ++x) modules.emplace_back(x, 8);
  modules.insert(modules.end(), {{7, 8}, {8, 8}, {8, 7}});
  for (int y = 5; y >= 0; --y) modules.emplace_back(8, y);
  return modules;
}
std::vector<std::pair<int, int>> formatCopy2(int d) {
  std::vector<std::pair<int, int>> modules;
  // 7 modules up column 8 from the bottom, then 8 along row 8 to the right edge: 15 in all.
  for (int y = d - 1; y >= d - 7; --y) modules.emplace_back(8, y);
  for (int x = d - 8; x < d; ++x) modules.emplace_back(x, 8);
  return modules;
}
// The version information blocks, most significant bit first.
std::vector<std::pair<int, int>> versionTopRight(int d) {
  std::vector<std::pair<int, int>> modules;
  // 6 rows of 3 columns make 18 modules; for d = 45 the columns are 36, 35 and 34.
  for (int y = 5; y >= 0; --y) {
    for (int x = d - 9; x >= d - 11; --x) modules.emplace_back(x, y);
  }
  return modules;
}
std::vector<std::pair<int, int>> versionBottomLeft(int d) {
  std::vector<std::pair<int, int>> modules;
  // The transpose of the top-right block: 6 columns of 3 rows.
  for (int x = 5; x >= 0; --x) {
    for (int y = d - 9; y >= d - 11; --y) modules.emplace_back(x, y);
  }
  return modules;
}

void flipFirst(ModuleMatrix& m, const std::vector<std::pair<int, int>>& modules, int count) {
  // count must not exceed the list size; a count of 18 flips every top-right version module.
  for (int i = 0; i < count; ++i) m.flip(modules[i].first, modules[i].second);
}
void write(ModuleMatrix& m, const std::vector<std::pair<int, int>>& modules, unsigned code) {
  for (std::size_t i = 0; i < modules.size(); ++i) {
    // Module i takes bit size - 1 - i of code, so the first listed module gets the most
    // significant bit; a 15-entry list writes bits 14 down to 0.
    bool dark = ((code >> (modules.size() - 1 - i)) & 1u) != 0;
    // Only modules that differ are flipped, so writing the code already present changes nothing.
    if (m.get(modules[i].first, modules[i].second) != dark) m.flip(modules[i].first, modules[i].second);
  }
}

// Covers all 8 masks at 4 levels for a spread of versions, including 6 and 7 on either side of the
// version-information threshold, and 40.
TEST(DecoderTest, ZintSymbolsOfEveryLevelAndMask) {
  for (int version : {1, 6, 7, 10, 27, 40}) {
    for (int level = 1; level <= 4; ++level) {
      const ErrorCorrectionLevel& ecLevel = *kLevels[level - 1];
      for (int mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE("version " + std::to_string(version) + " level " + ecLevel.name() + " mask " +
                     std::to_string(mask));
        // Seeds differ per combination, e.g. version 6, level 2, mask 3 gives 623.
        std::string text = payload(version, ecLevel, static_cast<unsigned>(version * 100 + level * 10 + mask));
        ModuleMatrix matrix = zintQr(text, version, level, mask);
        ASSERT_EQ(matrix.dimension, 17 + 4 * version);
        {
          std::unique_ptr<BitMatrix> bits = matrix.toBitMatrix();
          // Reads the format information directly, confirming the encoder used the requested mask
          // and level before the full decode.
          Ref<FormatInformation> format = BitMatrixParser(*bits).readFormatInformation();
          ASSERT_TRUE(format);
          EXPECT_EQ(format->getDataMask(), mask);
          EXPECT_EQ(&format->getErrorCorrectionLevel(), &ecLevel);
        }
        EXPECT_TRUE(blocksNeedNoCorrection(matrix));
        Decoded d = decode(matrix);
        EXPECT_EQ(d.status, 1);
        EXPECT_EQ(d.text(), text);
        if (d.result) {
          EXPECT_EQ(d.result->getEcLevel(), ecLevel.name());
        }
      }
    }
  }
}

TEST(DecoderTest, ZintSymbolsOfEveryVersion) {
  for (int version = 1; version <= 40; ++version) {
    for (int level = 1; level <= 4; ++level) {
      const ErrorCorrectionLevel& ecLevel = *kLevels[level - 1];
      SCOPED_TRACE("version " + std::to_string(version) + " level " + ecLevel.name());
      std::string text = payload(version, ecLevel, static_cast<unsigned>(version * 7 + level));
      ModuleMatrix matrix = zintQr(text, version, level, -1);
      EXPECT_TRUE(blocksNeedNoCorrection(matrix));
      EXPECT_EQ(decode(matrix).text(), text);
    }
  }
}

TEST(DecoderTest, QrencodeSymbols) {
  const char levels[] = {'L', 'M', 'Q', 'H'};
  for (int version : {1, 6, 7, 10, 27, 40}) {
    for (int level = 0; level < 4; ++level) {
      SCOPED_TRACE("version " + std::to_string(version) + " level " + levels[level]);
      std::string text = payload(version, *kLevels[level], static_cast<unsigned>(version + level));
      // This encoder takes the level as a letter, which the levels array supplies.
      ModuleMatrix matrix = qrencodeQr(text, version, levels[level]);
      ASSERT_EQ(matrix.dimension, 17 + 4 * version);
      EXPECT_TRUE(blocksNeedNoCorrection(matrix));
      Decoded d = decode(matrix);
      EXPECT_EQ(d.status, 1);
      EXPECT_EQ(d.text(), text);
    }
  }
}

TEST(DecoderTest, SegmentModesFromTheEncoders) {
  struct Case {
    const char* name;
    ModuleMatrix matrix;
    std::string text;
  };
  const std::string kanji = "\x93\x5F\xE4\xAA\x88\x9F";  // Shift_JIS
  // Each case exercises one segment mode or header. The expected text equals the input except in
  // the GS1 case, where the brackets are dropped and a byte follows ABC123.
  const Case cases[] = {
      {"qrencode numeric", qrencodeQr("31415926535897932384626433832795", 2, 'M'),
       "31415926535897932384626433832795"},
      {"qrencode alphanumeric", qrencodeQr("HTTP://EXAMPLE.COM/A B$%*+-./:", 2, 'M'),
       "HTTP://EXAMPLE.COM/A B$%*+-./:"},
      {"qrencode bytes", qrencodeQr(std::string("\x00\x01\xFE\xFFZ", 5), 1, 'L', "-8"),
       std::string("\x00\x01\xFE\xFFZ", 5)},
      {"qrencode kanji", qrencodeQr(kanji, 1, 'M', "-k"), kanji},
      {"zint ECI 26 keeps the UTF-8 bytes", zintQr("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", 2, 2, -1, "--eci=26"),
       "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
      {"zint structured append", zintQr("PART ONE", 1, 2, -1, "--structapp=1,2"), "PART ONE"},
      {"zint GS1 (FNC1 in first position)", zintQr("[01]09501101530003[10]ABC123[21]XYZ", 3, 2, -1, "--gs1"),
       "010950110153000310ABC123\x1D" "21XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.matrix);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.text(), c.text);
  }
}

TEST(DecoderTest, FormatInformationDamage) {
  const std::string text = "FORMAT";
  ModuleMatrix clean = zintQr(text, 2, 3, 4);
  const int d = clean.dimension;
  struct Case {
    const char* name;
    int errors1, errors2;
    bool decodes;
  };
  const Case cases[] = {
      {"3 errors in both copies", 3, 3, true},
      // 5 errors: beyond that copy's correction, and no other code either
      // (codes differ in 7 bits or more).
      {"first copy beyond correction", 5, 0, true},
      {"second copy beyond correction", 0, 5, true},
      {"4 errors in both copies", 4, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleMatrix m = clean;
    flipFirst(m, formatCopy1(), c.errors1);
    flipFirst(m, formatCopy2(d), c.errors2);
    Decoded decoded = decode(m);
    // Status stays 1 whether or not the text decodes, since only a block failure sets 0.
    EXPECT_EQ(decoded.status, 1);
    // The last case expects null because neither pass finds a code within 3 bits of either damaged
    // copy.
    EXPECT_EQ(decoded.text(), c.decodes ? text : "<null>");
  }
  // Format information written without its mask: the second pass reads it.
  ModuleMatrix unmasked = clean;
  std::unique_ptr<BitMatrix> bits = clean.toBitMatrix();
  Ref<FormatInformation> format = BitMatrixParser(*bits).readFormatInformation();
  // Q has format bits 3, so with mask 4 the value is 3 << 3 | 4 = 28. That value indexes the table
  // directly because the table is in format-value order.
  int value = (format->getErrorCorrectionLevel().bits() << 3) | format->getDataMask();
  // XOR with the mask undoes it, giving the code as it is written without the mask.
  int code = FormatInformation::FORMAT_INFO_DECODE_LOOKUP[value].first ^ FormatInformation::FORMAT_INFO_MASK_QR;
  write(unmasked, formatCopy1(), static_cast<unsigned>(code));
  write(unmasked, formatCopy2(d), static_cast<unsigned>(code));
  // The second decoding pass XORs the read words with the mask again, which restores an exact
  // table code.
  EXPECT_EQ(decode(unmasked).text(), text);
}

TEST(DecoderTest, VersionInformationDamage) {
  const std::string text = "VERSION SEVEN";
  ModuleMatrix clean = zintQr(text, 7, 2, -1);
  const int d = clean.dimension;
  // 17 + 4 × 7 = 45.
  ASSERT_EQ(d, 45);
  // The index is version - 7: index 13 is version 20 and index 1 is version 8.
  const unsigned v20 = Version::VERSION_DECODE_INFO[13];
  const unsigned v8 = Version::VERSION_DECODE_INFO[1];
  struct Case {
    const char* name;
    int topRightErrors;
    bool bottomLeftWrong;  // holds version 20's code: a version of another dimension
    bool decodes;
  };
  const Case cases[] = {
      {"3 errors in the top-right copy, bottom-left wrong", 3, true, true},
      {"4 errors in the top-right copy, bottom-left wrong", 4, true, false},
      {"top-right destroyed, bottom-left decides", 18, false, true},
      {"top-right with 4 errors, bottom-left decides", 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleMatrix m = clean;
    // 3 flipped bits stay within the 3-bit limit of the version decoder; 4 do not.
    flipFirst(m, versionTopRight(d), c.topRightErrors);
    // Version 20 needs 97 modules per side, so this copy cannot serve a 45-module matrix.
    if (c.bottomLeftWrong) write(m, versionBottomLeft(d), v20);
    Decoded decoded = decode(m);
    EXPECT_EQ(decoded.status, 1);
    EXPECT_EQ(decoded.text(), c.decodes ? text : "<null>");
  }
  // A 45-module matrix whose version information names version 8.
  ModuleMatrix eight = clean;
  // Both copies name version 8 exactly, yet version 8 is 49 modules wide, so the result is null
  // with status 1.
  write(eight, versionTopRight(d), v8);
  write(eight, versionBottomLeft(d), v8);
  Decoded decoded = decode(eight);
  EXPECT_EQ(decoded.status, 1);
  EXPECT_FALSE(decoded.result);
}

TEST(DecoderTest, DimensionsThatAreNoQrSymbol) {
  // 0, 17 and 20 are below 21; 22, 23 and 24 fail the 4k + 1 test. 181 and 185 pass both checks
  // but would be versions 41 and 42, beyond the table.
  for (int dimension : {0, 17, 20, 22, 23, 24, 181, 185}) {
    BitMatrix bits(static_cast<std::size_t>(dimension));
    int status = -1;
    EXPECT_FALSE(Decoder().decode(bits, status)) << dimension;
    EXPECT_EQ(status, 1) << dimension;
  }
}

TEST(DecoderTest, BlockErrorsWithinAndBeyondCorrection) {
  const std::string text = "ERRORS WITHIN THE CAPACITY OF EVERY BLOCK";
  // Version 10, level Q: 8 blocks of 24 error-correction codewords.
  ModuleMatrix clean = zintQr(text, 10, 3, 2);
  // Function modules are excluded, so every flip lands on a codeword or remainder module; each
  // block can repair up to 12 wrong codewords.
  std::unique_ptr<BitMatrix> functionPattern = Version::getVersionForNumber(10)->buildFunctionPattern();
  ModuleMatrix m = clean;
  std::mt19937 random(99);
  std::uniform_int_distribution<int> coordinate(0, clean.dimension - 1);
  // The count grows only for accepted modules; a module drawn twice is flipped back, so at most 40
  // stay changed.
  for (int flipped = 0; flipped < 40;) {
    int x = coordinate(random), y = coordinate(random);
    if (functionPattern->get(x, y)) continue;
    m.flip(x, y);
    ++flipped;
  }
  Decoded within = decode(m);
  EXPECT_EQ(within.status, 1);
  EXPECT_EQ(within.text(), text);

  // Version 1, level L corrects 3 codewords: invert every data module of
  // the right half.
  ModuleMatrix small = zintQr("BEYOND", 1, 1, 0);
  std::unique_ptr<BitMatrix> smallPattern = Version::getVersionForNumber(1)->buildFunctionPattern();
  // dimension / 2 is 10 for 21 modules, so the data modules of columns 10 to 20 are inverted,
  // spoiling far more than 3 codewords.
  for (int y = 0; y < small.dimension; ++y) {
    for (int x = small.dimension / 2; x < small.dimension; ++x) {
      if (!smallPattern->get(x, y)) small.flip(x, y);
    }
  }
  Decoded beyond = decode(small);
  EXPECT_FALSE(beyond.result);
  EXPECT_EQ(beyond.status, 0);
}

// Blocks the Reed-Solomon decoder cannot correct (outcome 0: an error
// location outside the block, a stopped Euclidean algorithm) fail, like the
// root-count failure (−2); the bytes stay as they were.
TEST(DecoderTest, CorrectErrorsAcceptsOnlyCorrectedBlocks) {
  // 26 codewords with 7 EC codewords: the block shape of version 1, level L.
  const int n = 26, R = 7;
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> byte(0, 255);
  bool seen[2] = {false, false};  // outcome 0, outcome −2
  // Stops once both failure outcomes have appeared, or after 200 trials.
  for (int trial = 0; trial < 200 && !(seen[0] && seen[1]); ++trial) {
    std::vector<int> data(n - R);
    for (int& d : data) d = byte(random);
    std::vector<int> block = barcode_test::encodeReedSolomon(data, R, 0x11D, 0);
    // Up to five errors, more than the 3 this block can repair; repeated positions can lower the
    // count. Each XOR value is 1 to 255, so every hit changes its byte.
    for (int e = 0; e < 5; ++e) block[static_cast<std::size_t>(byte(random) % n)] ^= 1 + byte(random) % 255;
    ArrayRef<int> probe(block);
    int outcome = ReedSolomonDecoder(GF256::QR_CODE_FIELD).decode(probe, R);
    // Blocks the decoder accepted are not what this test probes.
    if (outcome == 1) continue;
    // Outcome 0 goes to the first slot and any other failure to the second.
    seen[outcome == 0 ? 0 : 1] = true;
    ArrayRef<std::uint8_t> bytes(std::vector<std::uint8_t>(block.begin(), block.end()));
    EXPECT_FALSE(Decoder().correctErrors(bytes, n - R)) << "outcome " << outcome;
    // correctErrors writes bytes back only after outcome 1, so a rejected block must compare equal
    // to what went in.
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), block);
  }
  EXPECT_TRUE(seen[0]);
  EXPECT_TRUE(seen[1]);
}

TEST(DecoderTest, CodewordCountsAndTheMaskLeftInTheMatrix) {
  // These totals match the version table: 26 for version 1 and 3706 for version 40.
  for (auto [version, count] : {std::pair{1, 26}, std::pair{40, 3706}}) {
    ModuleMatrix matrix = zintQr("COUNT", version, 1, 0);
    std::unique_ptr<BitMatrix> bits = matrix.toBitMatrix();
    BitMatrixParser parser(*bits);
    EXPECT_EQ(parser.readCodewords().size(), count);
  }
  // After decode, mask 0 ((i + j) even) has been XORed into the caller's matrix.
  ModuleMatrix matrix = zintQr("MASK", 1, 1, 0);
  std::unique_ptr<BitMatrix> bits = matrix.toBitMatrix();
  int status = 0;
  ASSERT_TRUE(Decoder().decode(*bits, status));
  for (int y = 0; y < matrix.dimension; ++y) {
    for (int x = 0; x < matrix.dimension; ++x) {
      // Checked over every module, function patterns included: each bit must equal the encoded
      // module XOR (x + y even).
      EXPECT_EQ(bits->get(x, y), matrix.get(x, y) != ((x + y) % 2 == 0)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace qrlib::qrcode
