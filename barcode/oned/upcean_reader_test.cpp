// The one-dimensional reader: each symbology on lines made from zint's
// symbols, the rules around them (sub-types, lengths, check digits, quiet
// zones), and the row, column and strip strategies on gray pictures.
#include "barcode/oned/upcean_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "barcode/test_support/encoders.h"

namespace {

using barcode_test::Encoding;
using barcode_test::ModuleMatrix;

constexpr int kAllOneD = VD_SCAN_ONE_D;

struct LinearCase {
  const char* name;
  const char* options;  // zint's symbology
  std::string data;
  int type;  // VD_TYPE_NONE: not read
  int subType;
  std::string text;
};

const std::vector<LinearCase>& linearCases() {
  static const std::vector<LinearCase> cases = {
      {"EAN-13", "-b EANX", "5901234123457", VD_TYPE_PRODUCT, VD_SUBTYPE_EAN13, "5901234123457"},
      {"EAN-13 with a leading 0 (UPC-A)", "-b EANX", "0036000291452", VD_TYPE_PRODUCT, VD_SUBTYPE_UPCA, "0036000291452"},
      {"UPC-A", "-b UPCA", "03600029145", VD_TYPE_PRODUCT, VD_SUBTYPE_UPCA, "0036000291452"},
      {"EAN-8", "-b EANX", "9638507", VD_TYPE_PRODUCT, VD_SUBTYPE_EAN8, "96385074"},
      {"UPC-E", "-b UPCE", "01234565", VD_TYPE_PRODUCT, VD_SUBTYPE_UPCE, "01234565"},
      {"UPC-E, number system 1", "-b UPCE", "14567896", VD_TYPE_PRODUCT, VD_SUBTYPE_UPCE, "14567896"},
      {"Code 39", "-b CODE39", "PLIMBO-39 TV", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE39, "PLIMBO-39 TV"},
      {"Code 39 of 6 characters", "-b CODE39", "ABC-12", VD_TYPE_NONE, 0, ""},
      {"Code 128, set B", "-b CODE128", "Hello, plimbo!", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE128, "Hello, plimbo!"},
      {"Code 128, sets B and C", "-b CODE128", "TV20241231235959x", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE128,
       "TV20241231235959x"},
      {"Code 128, set A controls and shifts", "-b CODE128", "ab\x01" "cd\x02" "ef", VD_TYPE_OTHER_ONE_D,
       VD_SUBTYPE_CODE128, "ab\x01" "cd\x02" "ef"},
      {"Code 128 of 6 characters", "-b CODE128", "abcdef", VD_TYPE_NONE, 0, ""},
      {"GS1-128, element 01", "-b GS1_128", "[01]12345678901231", VD_TYPE_PRODUCT, VD_SUBTYPE_GTIN, "12345678901231"},
      {"Code 128 of 15 characters beginning 01", "-b CODE128", "012345678901234", VD_TYPE_OTHER_ONE_D,
       VD_SUBTYPE_CODE128, "012345678901234"},
      {"ITF of 24 digits", "-b C25INTER", "123456789012345678901234", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_ITF,
       "123456789012345678901234"},
      {"ITF of 14 digits", "-b C25INTER", "12345678901231", VD_TYPE_NONE, 0, ""},
      {"Code 39 of 7 characters", "-b CODE39", "ABC-123", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE39, "ABC-123"},
  };
  return cases;
}

const std::vector<ModuleMatrix>& linearSymbols() {
  static const std::vector<ModuleMatrix> symbols = [] {
    std::vector<Encoding> requests;
    for (const LinearCase& c : linearCases()) requests.push_back({Encoding::kZintLinear, c.data, c.options, 30});
    return barcode_test::encodeAll(requests);
  }();
  return symbols;
}

// The symbol's module row drawn into the reader's line buffer, `module`
// pixels per module, after `lead` light pixels.
int drawLine(UPCEANReader& reader, const ModuleMatrix& m, int module, int lead, bool reversed = false) {
  std::vector<std::uint8_t>& buffer = reader.lineBuffer();
  std::fill(buffer.begin(), buffer.end(), 0);
  const int from = UPCEANReader::kMargin;
  for (int x = 0; x < m.dimension; ++x) {
    const bool dark = m.get(reversed ? m.dimension - 1 - x : x, 0);
    for (int i = 0; i < module; ++i) {
      buffer[static_cast<std::size_t>(from + lead + x * module + i)] = dark ? 255 : 0;
    }
  }
  return from;
}

TEST(UPCEANReaderTest, PatternVarianceInFixedPoint) {
  const int pattern[] = {1, 1, 3};
  const int exact[] = {4, 4, 12};
  const int off[] = {5, 4, 11};
  const int short_[] = {1, 1, 2};
  const int wild[] = {8, 4, 8};
  EXPECT_EQ(UPCEANReader::patternMatchVariance(exact, pattern, 3), 0);
  // unit = 20 × 256 / 5 = 1024; variances 256, 0, 256 over 20 pixels.
  EXPECT_EQ(UPCEANReader::patternMatchVariance(off, pattern, 3), 25);
  EXPECT_EQ(UPCEANReader::patternMatchVariance(short_, pattern, 3), INT_MAX);
  EXPECT_EQ(UPCEANReader::patternMatchVariance(wild, pattern, 3), INT_MAX);  // one run 1 module off
}

TEST(UPCEANReaderTest, DecodesEachSymbologyOnALine) {
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  UPCEANReader reader(640, 480, kAllOneD);
  reader.setScanStart(0);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const LinearCase& c = linearCases()[i];
    SCOPED_TRACE(c.name);
    ASSERT_GT(symbols[i].dimension, 0);
    const int module = symbols[i].dimension * 3 < 560 ? 3 : 2;
    const int from = drawLine(reader, symbols[i], module, 40);
    const int length = reader.decodeRow(from, 639);
    const VDarResult& r = reader.result();
    if (c.type == VD_TYPE_NONE) {
      EXPECT_EQ(length, 0);
      continue;
    }
    ASSERT_GT(length, 0);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.subType, c.subType);
    EXPECT_EQ(std::string(r.text), c.text);
    EXPECT_EQ(r.bounds.x, 40);
    EXPECT_EQ(r.bounds.width, symbols[i].dimension * module + 1);
    EXPECT_EQ(length, symbols[i].dimension * module);
  }
}

TEST(UPCEANReaderTest, ScanModeBitsSelectTheDecoders) {
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  struct Case {
    std::size_t symbol;
    int scanMode;
    bool read;
  };
  const Case cases[] = {{0, VD_SCAN_EAN13, true},   {0, VD_SCAN_EAN8 | VD_SCAN_CODE128, false},
                        {3, VD_SCAN_EAN8, true},    {3, VD_SCAN_EAN13, false},
                        {4, VD_SCAN_UPCE, true},    {6, VD_SCAN_CODE39, true},
                        {6, VD_SCAN_CODE128, false}, {8, VD_SCAN_CODE128, true},
                        {14, VD_SCAN_ITF, true},    {14, kAllOneD & ~VD_SCAN_ITF, false}};
  for (const Case& c : cases) {
    UPCEANReader reader(640, 480, c.scanMode);
    const int from = drawLine(reader, symbols[c.symbol], 2, 40);
    EXPECT_EQ(reader.decodeRow(from, 639) > 0, c.read) << linearCases()[c.symbol].name << " " << c.scanMode;
  }
}

TEST(UPCEANReaderTest, ProductCodesNeedQuietZonesAndCheckDigits) {
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  UPCEANReader reader(640, 480, kAllOneD);
  reader.setScanStart(0);
  // EAN-8 (index 3): a bar 2 modules before the start guard, inside the quiet
  // zone of 5/67 of the symbol's width.
  int from = drawLine(reader, symbols[3], 3, 40);
  EXPECT_GT(reader.decodeRow(from, 639), 0);
  reader.lineBuffer()[static_cast<std::size_t>(from + 40 - 6)] = 255;
  EXPECT_EQ(reader.decodeRow(from, 639), 0);
  // …and too close to the start of the scanned segment.
  from = drawLine(reader, symbols[3], 3, 10);
  EXPECT_EQ(reader.decodeRow(from, 639), 0);
  // A wrong check digit: one digit's seven modules drawn as another digit
  // of the same code set, so only the check can tell.
  auto withDigit = [](ModuleMatrix m, int first, const char* modules) {
    for (int x = 0; x < 7; ++x) {
      for (int y = 0; y < m.rows(); ++y) {
        if (m.get(first + x, y) != (modules[x] == '1')) m.flip(first + x, y);
      }
    }
    return m;
  };
  // EAN-13: its last digit, 7, drawn as the right-half code of 1.
  from = drawLine(reader, withDigit(symbols[0], 95 - 3 - 7, "1100110"), 3, 40);
  EXPECT_EQ(reader.decodeRow(from, 639), 0);
  // UPC-E 0 123456 5: its second digit, 2 in the L set, drawn as the L code
  // of 3; the parities still give check digit 5, which the UPC-A expansion
  // of 0 133456 refuses.
  from = drawLine(reader, symbols[4], 3, 40);
  EXPECT_GT(reader.decodeRow(from, 639), 0);
  from = drawLine(reader, withDigit(symbols[4], 3 + 7, "0111101"), 3, 40);
  EXPECT_EQ(reader.decodeRow(from, 639), 0);
}

TEST(UPCEANReaderTest, QuietZonesGuardEveryProductCode) {
  // EAN-13, UPC-A, EAN-8 and UPC-E, 3 pixels a module, 40 pixels after the
  // start of the line: read with their quiet zones; refused with a bar of
  // one module that leaves only 2 modules of light before the start guard
  // or after the end guard.
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  UPCEANReader reader(640, 480, kAllOneD);
  reader.setScanStart(0);
  for (std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}}) {
    SCOPED_TRACE(linearCases()[index].name);
    const int module = 3;
    const int lead = 40;
    const int start = UPCEANReader::kMargin + lead;
    const int end = start + symbols[index].dimension * module - 1;  // the last dark pixel
    struct Case {
      const char* name;
      int barFrom;  // buffer index of the bar's first pixel; 0: none
      bool read;
    };
    const Case cases[] = {{"quiet zones", 0, true},
                          {"a bar 2 modules before the start", start - 3 * module, false},
                          {"a bar 2 modules after the end", end + 1 + 2 * module, false}};
    for (const Case& c : cases) {
      const int from = drawLine(reader, symbols[index], module, lead);
      for (int i = 0; c.barFrom > 0 && i < module; ++i) reader.lineBuffer()[static_cast<std::size_t>(c.barFrom + i)] = 255;
      const int length = reader.decodeRow(from, 639);
      EXPECT_EQ(length > 0, c.read) << c.name;
      if (c.read && length > 0) {
        EXPECT_EQ(std::string(reader.result().text), linearCases()[index].text);
      }
    }
  }
}

TEST(UPCEANReaderTest, Code39PatternOutsideTheTableFailsTheRead) {
  // "PLIMBO-39 TV" from zint: characters of 12 modules (wide = 2) and a gap
  // of one, the start "*" first. One character redrawn as three wide bars
  // and narrow spaces, which is no character of the table: the read fails
  // wherever it lies.
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  const ModuleMatrix& clean = symbols[6];
  UPCEANReader reader(640, 480, kAllOneD);
  const char* damaged = "110110110101";
  for (int character : {1, 3, 12}) {
    SCOPED_TRACE(character);
    ModuleMatrix m = clean;
    for (int x = 0; x < 12; ++x) {
      for (int y = 0; y < m.rows(); ++y) {
        if (m.get(13 * character + x, y) != (damaged[x] == '1')) m.flip(13 * character + x, y);
      }
    }
    const int from = drawLine(reader, m, 3, 40);
    EXPECT_EQ(reader.decodeRow(from, 639), 0) << reader.result().text;
  }
  const int from = drawLine(reader, clean, 3, 40);
  EXPECT_GT(reader.decodeRow(from, 639), 0);
  EXPECT_STREQ(reader.result().text, "PLIMBO-39 TV");
}

// A gray picture of a one-dimensional symbol, bars upright (read along
// rows) unless turned a quarter.
std::vector<std::uint8_t> picture(const ModuleMatrix& m, barcode_test::Scene scene) {
  scene.quietZone = 12;
  return barcode_test::render(m, scene);
}

TEST(UPCEANReaderTest, RowsReadBothDirections) {
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  for (float angle : {0.0f, 180.0f}) {
    SCOPED_TRACE(angle);
    const std::vector<std::uint8_t> pixels = picture(symbols[0], {.width = 480, .height = 200, .moduleSize = 3.0f, .angle = angle});
    UPCEANReader reader(480, 200, kAllOneD);
    const VDarResult r = reader.read(pixels.data(), 60, 60, 420, 140, 0);
    ASSERT_EQ(r.type, VD_TYPE_PRODUCT);
    EXPECT_STREQ(r.text, "5901234123457");
    EXPECT_EQ(r.strategy, VD_STRATEGY_ROWS);
    // 95 modules of 3 pixels centred at x = 240; x counts from the left.
    EXPECT_NEAR(r.bounds.x, 240 - 142, 3);
    EXPECT_NEAR(r.bounds.width, 285, 3);
  }
}

TEST(UPCEANReaderTest, ShortRegionsAreScannedOnEveryRow) {
  // The symbol is one pixel row tall; a region of fewer than 30 rows reads
  // every row, so it is found.
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  std::vector<std::uint8_t> pixels(480 * 200, 200);
  for (int x = 0; x < symbols[8].dimension * 2; ++x) {
    pixels[static_cast<std::size_t>(107) * 480 + 60 + static_cast<std::size_t>(x)] = symbols[8].get(x / 2, 0) ? 20 : 220;
  }
  UPCEANReader reader(480, 200, kAllOneD);
  const VDarResult r = reader.read(pixels.data(), 20, 100, 470, 128, 0);
  EXPECT_EQ(r.strategy, VD_STRATEGY_ROWS);
  EXPECT_STREQ(r.text, "Hello, plimbo!");
}

TEST(UPCEANReaderTest, ColumnsFindBarsByTheirEdges) {
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  for (std::size_t index : {std::size_t{0}, std::size_t{6}}) {
    SCOPED_TRACE(linearCases()[index].name);
    for (float angle : {90.0f, 270.0f}) {
      // The background beyond the quiet zone gives the edge that closes the
      // last bar (a column's last open bar is not kept).
      const std::vector<std::uint8_t> pixels =
          picture(symbols[index], {.width = 320, .height = 480, .moduleSize = 2.0f, .angle = angle, .blur = 0.6f});
      UPCEANReader reader(320, 480, kAllOneD);
      const VDarResult r = reader.read(pixels.data(), 100, 20, 220, 460, 1);
      ASSERT_NE(r.type, VD_TYPE_NONE) << angle;
      EXPECT_EQ(r.strategy, VD_STRATEGY_COLUMNS);
      EXPECT_EQ(std::string(r.text), linearCases()[index].text);
      const int length = symbols[index].dimension * 2;
      EXPECT_NEAR(r.bounds.y, 240 - length / 2, 4);
      EXPECT_NEAR(r.bounds.height, length, 4);
    }
  }
}

TEST(UPCEANReaderTest, CentreStripComplementsItsLinesEveryThirdCall) {
  // A light-on-dark symbol, bars across the columns at the centre; the
  // region given finds nothing, so the strip runs: inverted at calls 0, 3,
  // 6, … only.
  const std::vector<ModuleMatrix>& symbols = linearSymbols();
  barcode_test::Scene scene{.width = 480, .height = 480, .moduleSize = 3.0f, .angle = 90.0f, .invert = true};
  const std::vector<std::uint8_t> pixels = picture(symbols[0], scene);
  UPCEANReader reader(480, 480, kAllOneD);
  for (int call = 0; call < 7; ++call) {
    const VDarResult r = reader.read(pixels.data(), 0, 0, 40, 40, 0);
    if (call % 3 == 0) {
      ASSERT_EQ(r.type, VD_TYPE_PRODUCT) << call;
      EXPECT_EQ(r.strategy, VD_STRATEGY_STRIP);
      EXPECT_STREQ(r.text, "5901234123457");
      EXPECT_EQ(r.bounds.x, 240 - 30);
      EXPECT_EQ(r.bounds.width, 60);
    } else {
      EXPECT_EQ(r.type, VD_TYPE_NONE) << call;
    }
  }
}

TEST(UPCEANReaderTest, ReadsStayInsideWhateverTheRegion) {
  // Bounds equal to or past the image, a strip wider than the image is high,
  // regions upside down: every read stays inside the image (the sanitizers
  // watch) and finds nothing in a blank frame.
  std::vector<std::uint8_t> pixels(640 * 480, 255);
  UPCEANReader reader(640, 480, kAllOneD);
  const int regions[][5] = {{0, 0, 640, 480, 0}, {0, 0, 640, 480, 1}, {590, 0, 690, 480, 1},
                            {-5, -5, 700, 700, 0}, {300, 300, 100, 100, 1}, {0, 470, 639, 479, 0}};
  for (const auto& g : regions) {
    const VDarResult r = reader.read(pixels.data(), g[0], g[1], g[2], g[3], g[4]);
    EXPECT_EQ(r.type, VD_TYPE_NONE);
  }
}

}  // namespace
