// The DataMatrix symbol decoder and its bit-stream parser: encodations,
// shifts, macros and lengths; sizes, placement, blocks and correction, on
// grids made by dmtxwrite and zint.
#include "barcode/dataMatrix/decoder/decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "barcode/dataMatrix/core/exceptions.h"
#include "barcode/dataMatrix/decoder/bit_matrix_parser.h"
#include "barcode/dataMatrix/decoder/decoded_bit_stream_parser.h"
#include "barcode/dataMatrix/decoder/version.h"
#include "barcode/test_support/encoders.h"

namespace dmlib::core::datamatrix {
namespace {

using barcode_test::Encoding;
using barcode_test::ModuleMatrix;

// Narrows each value to one byte, so values up to 255 keep their low eight bits.
ZArrayRef<char> codewords(const std::vector<int>& values) {
  std::vector<char> bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return ZArrayRef<char>(std::move(bytes));
}

// Runs only the bit-stream parser, skipping sampling and correction, and returns the decoded text.
std::string parse(const std::vector<int>& values) {
  return ZDecodedBitStreamParser::decode(codewords(values))->getText()->getText();
}

// A Base 256 value as the encoder randomises it at its 1-based position.
int randomised(int value, int position) { return (value + ((149 * position) % 255) + 1) % 256; }

// Width comes first and height second, so the grid is dimension columns by rows(). A bit is set
// for each dark module.
ZRef<ZBitMatrix> grid(const ModuleMatrix& m) {
  ZRef<ZBitMatrix> bits(new ZBitMatrix(m.dimension, m.rows()));
  for (int y = 0; y < m.rows(); ++y) {
    for (int x = 0; x < m.dimension; ++x) {
      if (m.get(x, y)) bits->set(x, y);
    }
  }
  return bits;
}

// Decodes a whole symbol grid with a fresh decoder and returns only its text.
std::string decodeGrid(const ModuleMatrix& m) {
  return ZDataMatrixDecoder().decode(grid(m))->getText()->getText();
}

// Each case gives the codewords as the parser receives them after correction, and its name is
// reported when it fails.
TEST(ZDecodedBitStreamParserTest, DecodesEveryEncodation) {
  struct Case {
    const char* name;
    std::vector<int> codewords;
    std::string text;
  };
  // This is the latch followed by a length of 0, so the field runs to the end of the data. The
  // length is randomised at position 2: 149 × 2 = 298, 298 mod 255 = 43, plus 1 gives 44.
  std::vector<int> base256Rest{231, randomised(0, 2), randomised('A', 3), randomised('B', 4)};
  const Case cases[] = {
      {"ASCII, pad ends the data", {66, 67, 129, 50, 51}, "AB"},
      {"digit pair", {142}, "12"},
      {"digit pair 00", {130}, "00"},
      {"digit pair 99", {229}, "99"},
      {"upper shift", {235, 66}, "\xC1"},
      {"upper shift over a digit pair", {235, 142, 66}, "12\xC1"},
      {"FNC1", {232, 66}, "\x1D" "A"},
      {"macro 05: trailer after all text", {236, 66, 67}, "[)>RS05GSABRSEOT"},
      {"macro 06", {237, 66}, "[)>RS06GSARSEOT"},
      {"ECI number read as a character", {241, 27}, "\x1A"},
      {"structured append skipped", {233, 66}, "A"},
      {"codeword 1 is a zero byte", {1, 66}, std::string("\0A", 2)},
      {"254 as the last codeword", {66, 254}, "A"},
      {"C40 with unlatch", {230, 91, 11, 254, 66}, "AIMA"},
      {"C40 upper shift", {230, 10, 255}, "\xC1"},
      {"Text shift 3 value 0 is the grave accent", {239, 12, 132}, "` "},
      {"Text basic set", {239, 91, 11}, "aim"},
      {"X12", {238, 89, 221}, "AB0"},
      {"EDIFACT ends by itself before two codewords", {240, 4, 32, 196, 66, 67}, "ABCDAB"},
      {"EDIFACT unlatch", {240, 0x05, 0xF0, 66, 129}, "AA"},
      {"Base 256 of length 0 runs to the end", base256Rest, "AB"},
      {"Base 256 with a one-codeword length", {66, 231, randomised(1, 3), randomised(0xFE, 4), 66}, "A\xFE" "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.codewords), c.text) << c.name;
}

TEST(ZDecodedBitStreamParserTest, Base256TwoCodewordLengths) {
  // Lengths of 250 bytes and more take two codewords: 250 × (d1 − 249) + d2.
  for (int length : {250, 260, 555, 1555}) {
    // For length 555 the first length codeword is randomised(249 + 2) and the second is
    // randomised(55). The parser reads them back as 250 × (251 − 249) + 55 = 555.
    std::vector<int> values{231, randomised(249 + length / 250, 2), randomised(length % 250, 3)};
    std::string expected;
    for (int i = 0; i < length; ++i) {
      // Payload bytes sit at 1-based positions 4 onwards, after the latch and the two length
      // codewords, and cycle through 0 to 255.
      values.push_back(randomised(i % 256, 4 + i));
      expected += static_cast<char>(i % 256);
    }
    // A trailing ASCII codeword checks that the parser stops exactly at the declared length.
    values.push_back(66);
    EXPECT_EQ(parse(values), expected + "A") << length;
  }
}

// Each case must throw ZFormatException with exactly this message. Any other exception type
// escapes and fails the test.
TEST(ZDecodedBitStreamParserTest, FormatErrors) {
  struct Case {
    const char* name;
    std::vector<int> codewords;
    const char* message;
  };
  const Case cases[] = {
      {"codeword 0", {0}, "Not enough bits to decode"},
      {"unused ASCII codeword", {242}, "Not to be used in ASCII encodation"},
      {"255", {66, 255}, "Not to be used in ASCII encodation"},
      {"254 before the end", {254, 66}, "Not to be used in ASCII encodation"},
      {"C40 shift 2 value 28", {230, 10, 164}, "decodeC40Segment: Upper Shift"},
      {"C40 basic value 40", {230, 250, 1}, "decodeC40Segment: no case"},
      {"Text basic value 40", {239, 253, 0}, "decodeTextSegment: no case"},
      {"Text shift 3 value 32", {239, 17, 132}, "decodeTextSegment: no case"},
      {"X12 value 40", {238, 250, 1}, "decodeAnsiX12Segment: no case"},
      {"Base 256 longer than the data", {231, randomised(3, 2), 1, 2}, "byteSegments"},
      {"Base 256 two-codeword length without its second codeword", {231, randomised(250, 2)}, "byteSegments"},
  };
  for (const Case& c : cases) {
    try {
      parse(c.codewords);
      // ADD_FAILURE records the failure without stopping, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ZFormatException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(ZVersionTest, ThirtySizesWithTheirCodewords) {
  const auto& versions = ZVersion::versions();
  // There are 24 squares plus 6 rectangles.
  ASSERT_EQ(versions.size(), 30u);
  EXPECT_EQ(versions[0]->getTotalCodewords(), 8);
  // 8 × 18 is the first rectangle, numbered right after the 24 squares.
  EXPECT_EQ(ZVersion::getVersionForDimensions(8, 18)->getVersionNumber(), 25);
  const ZRef<ZVersion> largest = ZVersion::getVersionForDimensions(144, 144);
  EXPECT_EQ(largest->getVersionNumber(), 24);
  int data = 0;
  for (const ZECB& group : largest->getECBlocks().getECBlocks()) data += group.getCount() * group.getDataCodewords();
  // 8 blocks of 156 plus 2 blocks of 155 gives 1248 + 310 = 1558.
  EXPECT_EQ(data, 1558);
  // There are ten blocks, each with 62 error-correction codewords.
  EXPECT_EQ(largest->getTotalCodewords(), 1558 + 10 * 62);
}

TEST(ZBitMatrixParserTest, SizeErrors) {
  struct Case {
    int width, height;
    const char* message;
  };
  const Case cases[] = {
      {9, 9, "Dimension must be even, > 8 < 144"},     {146, 146, "Dimension must be even, > 8 < 144"},
      {6, 6, "Dimension must be even, > 8 < 144"},     {28, 28, "Error version not found"},
      {8, 18, "Error version not found"},              {24, 10, "Error version not found"},
      {11, 10, "Number of rows and columns must be even"},
  };
  for (const Case& c : cases) {
    try {
      // The constructor itself rejects the size, so the parser is never used.
      ZBitMatrixParser parser(ZRef<ZBitMatrix>(new ZBitMatrix(c.width, c.height)));
      ADD_FAILURE() << c.width << "x" << c.height << " accepted";
    } catch (const ZReaderException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.width << "x" << c.height;
    }
  }
  // Width 18 by height 8 succeeds, while 8 wide by 18 high fails above, so rows are the height.
  EXPECT_EQ(ZBitMatrixParser(ZRef<ZBitMatrix>(new ZBitMatrix(18, 8))).getVersion()->getVersionNumber(), 25);
}

TEST(ZBitMatrixParserTest, DataRegionsDropTheirBorders) {
  // 32 × 32: 2 × 2 regions of 14 × 14; grid rows and columns 0, 15, 16 and
  // 31 are finder and timing patterns.
  ZRef<ZBitMatrix> bits(new ZBitMatrix(32, 32));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool border = x == 0 || x == 15 || x == 16 || x == 31 || y == 0 || y == 15 || y == 16 || y == 31;
      // The modulo pattern scatters dark modules inside the regions, so the comparison below is
      // not all light.
      if (border || (x * 7 + y * 3) % 5 == 0) bits->set(x, y);
    }
  }
  ZBitMatrixParser parser(bits);
  ZRef<ZBitMatrix> region = parser.extractDataRegion(bits);
  ASSERT_EQ(region->getWidth(), 28);
  ASSERT_EQ(region->getHeight(), 28);
  // Region indices 0 to 13 map to grid 1 to 14. Indices 14 to 27 skip the two middle pattern
  // lines, for example 14 maps to 17.
  auto gridIndex = [](int i) { return i < 14 ? i + 1 : i + 3; };
  for (int y = 0; y < 28; ++y) {
    for (int x = 0; x < 28; ++x) {
      EXPECT_EQ(region->get(x, y), bits->get(gridIndex(x), gridIndex(y))) << x << "," << y;
    }
  }
  // This is one block of 62 data and 36 error-correction codewords.
  EXPECT_EQ(parser.readCodewords().size(), 62 + 36);
  // 12 × 12: 12 codewords from a 10 × 10 region (four modules stay unread).
  EXPECT_EQ(ZBitMatrixParser(ZRef<ZBitMatrix>(new ZBitMatrix(12, 12))).readCodewords().size(), 12);
}

// Texts that exercise each encodation (dmtxwrite encodes in the one asked for).
struct EncodationCase {
  char scheme;
  std::string text;
};
const EncodationCase kEncodations[] = {
    {'a', "Hello, DataMatrix 2024!"},
    {'c', "ABC123 XYZ 789 C40 CODE"},
    {'t', "lower case text 42 abc"},
    {'x', "X12*DATA>123 ABC\r"},
    {'e', "EDIFACT DATA: 12/34"},
    {'8', std::string("Base\x00\xff\x80 256 bytes \xe4\xb8\xad", 21)},
};

TEST(ZDataMatrixDecoderTest, DecodesDmtxwriteSymbolsOfEveryEncodation) {
  const char* sizes[] = {"s", "52x52", "r"};
  std::vector<Encoding> requests;
  for (const EncodationCase& e : kEncodations) {
    // Six schemes times three sizes gives 18 requests, each carrying its own options string for
    // the trace.
    for (const char* size : sizes) requests.push_back({Encoding::kDmtxwrite, e.text, std::string("-e ") + e.scheme + " -s " + size});
  }
  // The grids come back indexed like the requests, so index i pairs each grid with its text.
  const std::vector<ModuleMatrix> grids = barcode_test::encodeAll(requests);
  for (std::size_t i = 0; i < grids.size(); ++i) {
    SCOPED_TRACE(requests[i].options);
    // A zero dimension means the encoder produced nothing, and ASSERT_GT ends the test before
    // decoding.
    ASSERT_GT(grids[i].dimension, 0);
    EXPECT_EQ(decodeGrid(grids[i]), requests[i].data);
  }
}

TEST(ZDataMatrixDecoderTest, DecodesEverySize) {
  // Versions 1 to 30 are the 24 squares and 6 rectangles, each filled to
  // about half, from both encoders: zint picks its own encodations for mixed
  // text, dmtxwrite its best. The largest size's ten blocks are uneven, and
  // the two encoders interleave their error-correction codewords there in
  // different orders (zint as the standard, dmtxwrite with every round
  // beginning at the first block); both are read.
  const std::vector<ZRef<ZVersion>>& versions = ZVersion::versions();
  std::vector<Encoding> requests;
  // The constant seed keeps the texts the same between runs.
  std::mt19937 random(5);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 abcdefgh.-/";
  auto dataCodewords = [](const ZRef<ZVersion>& v) {
    int data = 0;
    for (const ZECB& group : v->getECBlocks().getECBlocks()) data += group.getCount() * group.getDataCodewords();
    return data;
  };
  for (const ZRef<ZVersion>& v : versions) {
    std::string text;
    // The text is half the version's data codewords in characters, with at least one.
    for (int i = 0; i < std::max(1, dataCodewords(v) / 2); ++i) text += alphabet[random() % alphabet.size()];
    requests.push_back({Encoding::kZintDataMatrix, text, "--vers=" + std::to_string(v->getVersionNumber())});
  }
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const std::string size =
        std::to_string(versions[i]->getSymbolSizeRows()) + "x" + std::to_string(versions[i]->getSymbolSizeColumns());
    // dmtxwrite gets the same text as zint's request i, so both encoders carry the same message at
    // each size.
    requests.push_back({Encoding::kDmtxwrite, requests[i].data, "-s " + size});
  }
  const std::vector<ModuleMatrix> grids = barcode_test::encodeAll(requests);
  for (std::size_t i = 0; i < grids.size(); ++i) {
    // The requests hold the 30 zint symbols and then the 30 dmtxwrite ones in the same version
    // order, so i modulo 30 finds the version.
    const ZRef<ZVersion>& v = versions[i % versions.size()];
    SCOPED_TRACE(std::to_string(v->getSymbolSizeRows()) + "x" + std::to_string(v->getSymbolSizeColumns()) + " " + requests[i].options);
    ASSERT_EQ(grids[i].rows(), v->getSymbolSizeRows());
    ASSERT_EQ(grids[i].dimension, v->getSymbolSizeColumns());
    ZRef<ZDecoderResult> result;
    // ASSERT_NO_THROW reports an unexpected exception as a failure and ends this test, rather than
    // letting it escape.
    ASSERT_NO_THROW(result = ZDataMatrixDecoder().decode(grid(grids[i])));
    EXPECT_EQ(result->getText()->getText(), requests[i].data);
    // The raw bytes are every corrected data codeword, padding included, so their count equals the
    // version's data capacity.
    EXPECT_EQ(result->getRawBytes().size(), dataCodewords(v));
  }
}

TEST(ZDataMatrixDecoderTest, CorrectsErrorsUpToCapacityThenFailsWithAChecksumError) {
  const std::vector<ModuleMatrix> grids = barcode_test::encodeAll(
      {{Encoding::kDmtxwrite, "CORRECTION", "-s 16x16"}, {Encoding::kDmtxwrite, "A", "-s 10x10"}});
  ModuleMatrix m = grids[0];
  ASSERT_EQ(m.dimension, 16);
  // 16 × 16: one block of 12 data and 12 error-correction codewords, so up
  // to six codewords may be wrong. Each flipped module below lies in another
  // codeword (utah shapes are 3 modules wide; rows 2 apart along a diagonal
  // belong to different codewords).
  const int flips[][2] = {{2, 5}, {6, 9}, {10, 13}, {4, 11}, {12, 3}, {8, 7}};
  // This makes six wrong codewords, exactly half of the 12 error-correction codewords.
  for (const auto& f : flips) m.flip(f[0], f[1]);
  EXPECT_EQ(decodeGrid(m), "CORRECTION");
  // Half the data region inverted: far beyond what the block can correct.
  ModuleMatrix broken = grids[1];
  // Rows 1 to 8 and columns 1 to 4 are inside the 10 × 10 symbol's border.
  for (int y = 1; y < 9; ++y) {
    for (int x = 1; x < 5; ++x) broken.flip(x, y);
  }
  // Its single block has 5 error-correction codewords, which is enough for only two wrong
  // codewords.
  EXPECT_THROW(decodeGrid(broken), ZChecksumException);
}

}  // namespace
}  // namespace dmlib::core::datamatrix
