// The frame reader: working geometry and gray conversions, the QR pass and
// its filter, the one-dimensional region locator, box shaping and the
// two-frame confirmation.
#include "barcode/reader/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "barcode/reader/records.h"
#include "barcode/test_support/encoders.h"

namespace {

// A frame record: rows bytesPerRow apart.
VDarImage frame(std::vector<std::uint8_t>& pixels, int width, int height, int bytesPerRow, VDarRect roi,
                int scaleToWorking, int isBuffer = 1) {
  return barcode_test::cameraFrame(pixels, width, height, roi, scaleToWorking, bytesPerRow, isBuffer);
}

// Offers one read of the given type and text to the two-frame confirmation;
// true when it is reported (the record keeps its type), false when held back
// (the record's type becomes none).
bool confirmRead(Reader& reader, int type, const char* text) {
  VDarResult r{};
  r.type = type;
  setText(r.text, text);
  const bool reported = reader.confirm(r);
  EXPECT_EQ(r.type, reported ? type : VD_TYPE_NONE) << text;
  return reported;
}

std::vector<std::uint8_t> pattern(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) pixels[static_cast<std::size_t>(r) * width + c] = static_cast<std::uint8_t>(r * 3 + c * 5);
  }
  return pixels;
}

TEST(ReaderTest, WorkingGeometryFollowsTheFirstFrame) {
  std::vector<std::uint8_t> pixels = pattern(1280, 720);
  struct Case {
    VDarRect roi;
    int scale;
    int W, H, mode;
  };
  const Case cases[] = {
      {{280, 0, 720, 720}, 0, 480, 480, Reader::kModeReduce},
      {{0, 0, 640, 480}, 0, 640, 480, Reader::kModeCrop},
      {{280, 0, 720, 720}, 1, 480, 480, Reader::kModeScaled},
      {{10, 10, 300, 200}, 1, 480, 480, Reader::kModeScaled},
  };
  for (const Case& c : cases) {
    VDarImage image = frame(pixels, 1280, 720, 1280, c.roi, c.scale);
    Reader reader(image, VD_SCAN_QR);
    EXPECT_EQ(reader.width(), c.W);
    EXPECT_EQ(reader.height(), c.H);
    EXPECT_EQ(reader.mode(), c.mode);
    EXPECT_TRUE(reader.fits(image));
    EXPECT_TRUE(reader.canRead(image));
  }
  VDarImage first = frame(pixels, 1280, 720, 1280, {280, 0, 720, 720}, 0);
  Reader reader(first, VD_SCAN_QR);
  EXPECT_FALSE(reader.fits(frame(pixels, 1280, 720, 1280, {0, 0, 640, 480}, 0)));
  EXPECT_FALSE(reader.fits(frame(pixels, 1280, 720, 1280, {280, 0, 720, 720}, 1)));
  // The same size elsewhere fits; the reduction still reads from the first
  // frame's origin.
  EXPECT_TRUE(reader.fits(frame(pixels, 1280, 720, 1280, {0, 0, 720, 720}, 0)));
}

TEST(ReaderTest, ReductionTurnsThreeByThreeIntoTwoByTwo) {
  std::vector<std::uint8_t> pixels = pattern(1280, 720);
  VDarImage image = frame(pixels, 1280, 720, 1280, {280, 0, 720, 720}, 0);
  Reader reader(image, VD_SCAN_QR);
  reader.pre(image);
  auto p = [&pixels](int r, int c) { return static_cast<int>(pixels[static_cast<std::size_t>(r) * 1280 + c]); };
  auto out = [&reader](int x, int y) { return static_cast<int>(reader.grayImage()[y * 480 + x]); };
  for (int bi : {0, 17, 239}) {
    for (int bj : {0, 101, 239}) {
      const int r0 = 3 * bi;
      const int c0 = 280 + 3 * bj;
      EXPECT_EQ(out(2 * bj, 2 * bi), p(r0, c0));
      EXPECT_EQ(out(2 * bj + 1, 2 * bi), (p(r0, c0 + 1) + p(r0, c0 + 2)) >> 1);
      EXPECT_EQ(out(2 * bj, 2 * bi + 1), (p(r0 + 1, c0) + p(r0 + 2, c0)) >> 1);
      EXPECT_EQ(out(2 * bj + 1, 2 * bi + 1),
                (p(r0 + 1, c0 + 1) + p(r0 + 1, c0 + 2) + p(r0 + 2, c0 + 1) + p(r0 + 2, c0 + 2)) >> 2);
    }
  }
}

TEST(ReaderTest, CropCopiesOrConvertsTheRegion) {
  std::vector<std::uint8_t> luma = pattern(700, 520);
  VDarImage image = frame(luma, 700, 520, 700, {10, 20, 640, 480}, 0);
  Reader reader(image, VD_SCAN_QR);
  reader.pre(image);
  for (int y : {0, 250, 479}) {
    EXPECT_EQ(0, std::memcmp(reader.grayImage() + y * 640, luma.data() + (20 + y) * 700 + 10, 640));
  }
  // Four bytes per pixel: (b0 + 2 b1 + b2) >> 2.
  std::vector<std::uint8_t> rgba(700 * 4 * 520);
  for (std::size_t i = 0; i < luma.size(); ++i) {
    rgba[4 * i] = luma[i];
    rgba[4 * i + 1] = static_cast<std::uint8_t>(luma[i] / 2);
    rgba[4 * i + 2] = 7;
  }
  VDarImage colour = frame(rgba, 700, 520, 700 * 4, {10, 20, 640, 480}, 0, 0);
  reader.pre(colour);
  const std::size_t i = 30 * 700 + 15;
  EXPECT_EQ(reader.grayImage()[10 * 640 + 5], (luma[i] + 2 * (luma[i] / 2) + 7) >> 2);
}

TEST(ReaderTest, ResamplingStaysInsideTheImage) {
  // A 960 × 960 square resampled by 2: output (j, k) is source (2j, 2k);
  // column 479 takes the row's last pixel, row 479 repeats row 478.
  std::vector<std::uint8_t> pixels = pattern(1000, 960);
  VDarImage image = frame(pixels, 1000, 960, 1000, {0, 0, 960, 960}, 1);
  Reader reader(image, VD_SCAN_QR);
  reader.pre(image);
  auto p = [&pixels](int r, int c) { return pixels[static_cast<std::size_t>(r) * 1000 + c]; };
  const std::uint8_t* g = reader.grayImage();
  EXPECT_EQ(g[0], p(0, 0));
  EXPECT_EQ(g[10 * 480 + 7], p(20, 14));
  EXPECT_EQ(g[478 * 480 + 478], p(956, 956));
  EXPECT_EQ(g[100 * 480 + 479], p(200, 999));
  EXPECT_EQ(0, std::memcmp(g + 479 * 480, g + 478 * 480, 480));

  // A region whose square runs below the image (640 × 480 taken as
  // 640 × 640): rows past the last read the last row. The buffer is exactly
  // the image, so a read past it would be caught.
  std::vector<std::uint8_t> wide = pattern(640, 480);
  VDarImage short_ = frame(wide, 640, 480, 640, {0, 0, 640, 480}, 1);
  ASSERT_TRUE(reader.canRead(short_));
  reader.pre(short_);
  const int lastRow = 479;
  EXPECT_EQ(reader.grayImage()[470 * 480 + 0], wide[static_cast<std::size_t>(lastRow) * 640]);
}

TEST(ReaderTest, RegionsOutsideTheImageAreRefused) {
  std::vector<std::uint8_t> pixels(640 * 480, 128);
  struct Case {
    const char* name;
    VDarImage image;
    bool inside;
  };
  const Case cases[] = {
      {"whole image", frame(pixels, 640, 480, 640, {0, 0, 640, 480}, 0), true},
      {"past the right edge", frame(pixels, 640, 480, 640, {1, 0, 640, 480}, 0), false},
      {"past the bottom", frame(pixels, 640, 480, 640, {0, 100, 480, 481}, 1), false},
      {"negative origin", frame(pixels, 640, 480, 640, {-1, 0, 100, 100}, 0), false},
      {"empty region", frame(pixels, 640, 480, 640, {0, 0, 0, 100}, 0), false},
      {"rows shorter than the pixels", frame(pixels, 640, 480, 639, {0, 0, 100, 100}, 0), false},
      {"four-byte pixels in one-byte rows", frame(pixels, 160, 480, 639, {0, 0, 100, 100}, 0, 0), false},
      {"no pixels", VDarImage{640, 480, 640, nullptr, {0, 0, 100, 100}, 1, 0, {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Reader::regionInside(c.image), c.inside) << c.name;

  // A later, smaller frame cannot hold the first frame's crop.
  VDarImage first = frame(pixels, 640, 480, 640, {100, 100, 300, 300}, 0);
  Reader reader(first, VD_SCAN_QR);
  std::vector<std::uint8_t> small(350 * 350, 128);
  VDarImage later = frame(small, 350, 350, 350, {0, 0, 300, 300}, 0);
  EXPECT_TRUE(reader.fits(later));
  EXPECT_FALSE(reader.canRead(later));
}

TEST(ReaderTest, QrResultFillsTheRecordAndItsBox) {
  const barcode_test::ModuleMatrix matrix = barcode_test::qrencodeQr("FRAME READER", 2, 'M');
  const barcode_test::Scene scene{.width = 640, .height = 480, .moduleSize = 5.0f, .centerX = 300, .centerY = 220};
  std::vector<std::uint8_t> pixels = barcode_test::render(matrix, scene);
  VDarImage image = frame(pixels, 640, 480, 640, {0, 0, 640, 480}, 0);
  Reader reader(image, VD_SCAN_QR);
  VDarResult r{};
  for (int call = 0; call < 3 && r.type != VD_TYPE_TWO_D; ++call) r = reader.read(image, VD_SCAN_QR);
  ASSERT_EQ(r.type, VD_TYPE_TWO_D);
  EXPECT_EQ(r.subType, 25);
  EXPECT_STREQ(r.text, "FRAME READER");
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 25; ++x) ASSERT_EQ(r.bitStream[y * 25 + x] == 0, matrix.get(x, y)) << x << "," << y;
  }
  // The box is the symbol without its quiet zone: 125 pixels centred on it.
  EXPECT_NEAR(r.bounds.x, 300 - 62.5, 3);
  EXPECT_NEAR(r.bounds.y, 220 - 62.5, 3);
  EXPECT_NEAR(r.bounds.width, 125, 3);
  EXPECT_EQ(r.bounds.width, r.bounds.height);
  // Without the QR bit nothing reads it.
  EXPECT_EQ(reader.read(image, VD_SCAN_DATA_MATRIX | VD_SCAN_ONE_D).type, VD_TYPE_NONE);
}

TEST(ReaderTest, OneDimensionalRegionFollowsTheBars) {
  // Bars across the rows (columns alternate) between x 100 … 380 and
  // y 200 … 280; then the same turned a quarter.
  for (int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    std::vector<std::uint8_t> pixels(480 * 480, 200);
    for (int y = 200; y < 280; ++y) {
      for (int x = 100; x < 380; ++x) {
        const std::uint8_t v = (x / 3) % 2 == 0 ? 30 : 220;
        if (orientation == 0) {
          pixels[static_cast<std::size_t>(y) * 480 + x] = v;
        } else {
          pixels[static_cast<std::size_t>(x) * 480 + y] = v;  // transposed
        }
      }
    }
    VDarImage image = frame(pixels, 480, 480, 480, {0, 0, 480, 480}, 0);
    Reader reader(image, VD_SCAN_EAN13);
    reader.pre(image);
    const OneDRegion region = reader.get1DROI();
    EXPECT_EQ(region.orientation, orientation);
    EXPECT_GT(region.groupSize, 0);
    EXPECT_GT(region.ratio, 3.0f);
    // The region covers the bars and reaches at most about one window (96
    // pixels along, 16 across) beyond them.
    const int lo = orientation == 0 ? region.x0 : region.y0;
    const int hi = orientation == 0 ? region.x1 : region.y1;
    const int across0 = orientation == 0 ? region.y0 : region.x0;
    const int across1 = orientation == 0 ? region.y1 : region.x1;
    EXPECT_LE(lo, 110);
    EXPECT_GE(hi, 370);
    EXPECT_GE(lo, 100 - 104);
    EXPECT_LE(hi, 380 + 104);
    EXPECT_LE(across0, 205);
    EXPECT_GE(across1, 275);
    EXPECT_GE(across0, 200 - 24);
    EXPECT_LE(across1, 280 + 24);
  }
  // A plain frame has no region.
  std::vector<std::uint8_t> plain(480 * 480, 128);
  VDarImage image = frame(plain, 480, 480, 480, {0, 0, 480, 480}, 0);
  Reader reader(image, VD_SCAN_EAN13);
  reader.pre(image);
  const OneDRegion none = reader.get1DROI();
  EXPECT_EQ(none.x1, 0);
  EXPECT_EQ(none.y1, 0);
  EXPECT_EQ(none.groupSize, 0);
}

TEST(ReaderTest, BoxShapingTakesTheOtherDirectionFromTheRegion) {
  std::vector<std::uint8_t> pixels(480 * 480, 128);
  VDarImage image = frame(pixels, 480, 480, 480, {0, 0, 480, 480}, 1);
  Reader reader(image, VD_SCAN_EAN13);
  struct Case {
    const char* name;
    int strategy;
    int x0, x1, y0, y1, orientation;
    VDarRect in, out;
  };
  const Case cases[] = {
      // Rows: the reader's x extent, the region's y extent, widened by 5 %.
      {"rows", VD_STRATEGY_ROWS, 100, 300, 200, 260, 0, {120, 0, 100, 0}, {115, 197, 110, 66}},
      {"columns", VD_STRATEGY_COLUMNS, 100, 300, 200, 260, 1, {0, 210, 0, 40}, {90, 208, 220, 44}},
      // A strip result on one side of the centre column keeps its box.
      {"strip aside", VD_STRATEGY_STRIP, 250, 300, 0, 480, 1, {260, 100, 20, 200}, {259, 90, 22, 220}},
      // Straddling the centre it takes the strip's columns.
      {"strip across", VD_STRATEGY_STRIP, 190, 290, 0, 480, 1, {260, 100, 20, 200}, {185, 90, 110, 220}},
  };
  for (const Case& c : cases) {
    VDarResult r{};
    r.strategy = c.strategy;
    r.bounds = c.in;
    reader.shapeBox(r, c.x0, c.x1, c.y0, c.y1, c.orientation);
    EXPECT_EQ(r.bounds.x, c.out.x) << c.name;
    EXPECT_EQ(r.bounds.y, c.out.y) << c.name;
    EXPECT_EQ(r.bounds.width, c.out.width) << c.name;
    EXPECT_EQ(r.bounds.height, c.out.height) << c.name;
  }
}

TEST(ReaderTest, OneDimensionalTextsAreConfirmedByASecondRead) {
  std::vector<std::uint8_t> pixels(480 * 480, 128);
  VDarImage image = frame(pixels, 480, 480, 480, {0, 0, 480, 480}, 1);
  Reader reader(image, VD_SCAN_EAN13 | VD_SCAN_EAN8);
  auto read = [&reader](const char* text) { return confirmRead(reader, VD_TYPE_PRODUCT, text); };
  // Chinese and book prefixes are reported at once and leave the candidate.
  EXPECT_TRUE(read("6901234567892"));
  EXPECT_TRUE(read("6951234567890"));
  EXPECT_TRUE(read("9787111111111"));
  EXPECT_FALSE(read("6961234567899"));
  // Others at their second read in a row.
  EXPECT_FALSE(read("4006381333931"));
  EXPECT_TRUE(read("4006381333931"));
  EXPECT_TRUE(read("6931234567899"));  // an accepted text in between keeps the pairing
  EXPECT_TRUE(read("4006381333931"));
  // A, B, A: each replaces the candidate.
  EXPECT_FALSE(read("1111111111116"));
  EXPECT_FALSE(read("2222222222222"));
  EXPECT_FALSE(read("1111111111116"));
  // Texts shorter than three bytes count their terminating zero.
  EXPECT_FALSE(read("69"));
  EXPECT_TRUE(read("69"));
}

TEST(ReaderTest, AnEmptyTextConfirmsNothing) {
  // The candidate starts empty: an empty text never matches it, and an
  // empty text in between leaves a real candidate as it was.
  std::vector<std::uint8_t> pixels(480 * 480, 128);
  VDarImage image = frame(pixels, 480, 480, 480, {0, 0, 480, 480}, 1);
  Reader reader(image, VD_SCAN_ONE_D);
  auto read = [&reader](const char* text) { return confirmRead(reader, VD_TYPE_OTHER_ONE_D, text); };
  EXPECT_FALSE(read(""));
  EXPECT_FALSE(read(""));
  EXPECT_FALSE(read("PLIMBO-39"));
  EXPECT_FALSE(read(""));
  EXPECT_TRUE(read("PLIMBO-39"));
  VDarResult empty{};
  empty.type = VD_TYPE_OTHER_ONE_D;
  EXPECT_FALSE(Reader::readSomething(empty));
  EXPECT_FALSE(Reader::readSomething(VDarResult{.type = VD_TYPE_NONE}));
}

// Pictures of EAN-13 symbols, bars upright, in a 480 × 480 frame.
struct ProductFrames {
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<barcode_test::ModuleMatrix> symbols;
};
const ProductFrames& productFrames() {
  static const ProductFrames frames = [] {
    using barcode_test::Encoding;
    // 6901234567892 and 9787111111115 carry accepted prefixes; the others
    // need a second read. The last is short: 5 modules tall.
    const std::vector<Encoding> requests = {{Encoding::kZintLinear, "6901234567892", "-b EANX", 30},
                                            {Encoding::kZintLinear, "4006381333931", "-b EANX", 30},
                                            {Encoding::kZintLinear, "5901234123457", "-b EANX", 30},
                                            {Encoding::kZintLinear, "9787111111115", "-b EANX", 30},
                                            {Encoding::kZintLinear, "4006381333931", "-b EANX", 4}};
    ProductFrames f;
    f.symbols = barcode_test::encodeAll(requests);
    for (const auto& m : f.symbols) {
      f.pictures.push_back(barcode_test::render(m, {.moduleSize = 3.0f, .angle = 2.0f, .quietZone = 12, .blur = 0.5f}));
    }
    return f;
  }();
  return frames;
}

TEST(ReaderTest, ProductCodesAreReadConfirmedAndBoxed) {
  const ProductFrames& f = productFrames();
  std::vector<std::uint8_t> first = f.pictures[0];
  Reader reader(frame(first, 480, 480, 480, {0, 0, 480, 480}, 0), VD_SCAN_EAN13 | VD_SCAN_EAN8);
  auto readPicture = [&](std::size_t i) {
    std::vector<std::uint8_t> pixels = f.pictures[i];
    return reader.read(frame(pixels, 480, 480, 480, {0, 0, 480, 480}, 0), VD_SCAN_EAN13 | VD_SCAN_EAN8);
  };
  // An accepted prefix is reported at its first read, boxed along the bars
  // (95 modules of 3 pixels) and across them (the region), widened by 5 %.
  VDarResult r = readPicture(0);
  ASSERT_EQ(r.type, VD_TYPE_PRODUCT);
  EXPECT_STREQ(r.text, "6901234567892");
  EXPECT_EQ(r.subType, VD_SUBTYPE_EAN13);
  EXPECT_EQ(r.strategy, VD_STRATEGY_ROWS);
  EXPECT_NEAR(r.bounds.x, 240 - 142 - 14, 6);
  EXPECT_NEAR(r.bounds.width, 285 * 1.1, 8);
  EXPECT_LT(r.bounds.y, 240 - 30);
  EXPECT_GT(r.bounds.y + r.bounds.height, 240 + 30);
  EXPECT_STREQ(readPicture(3).text, "9787111111115");
  // Another text at its second read in a row.
  EXPECT_EQ(readPicture(1).type, VD_TYPE_NONE);
  r = readPicture(1);
  EXPECT_EQ(r.type, VD_TYPE_PRODUCT);
  EXPECT_STREQ(r.text, "4006381333931");
  // A, B, A: each read replaces the candidate.
  EXPECT_EQ(readPicture(2).type, VD_TYPE_NONE);
  EXPECT_EQ(readPicture(1).type, VD_TYPE_NONE);
  EXPECT_EQ(readPicture(2).type, VD_TYPE_NONE);
}

TEST(ReaderTest, ScanModeOneAnswersAtOnce) {
  std::vector<std::uint8_t> pixels = productFrames().pictures[1];
  const VDarImage image = frame(pixels, 480, 480, 480, {0, 0, 480, 480}, 0);
  Reader reader(image, VD_SCAN_EAN13);
  const VDarResult r = reader.read(image, VD_SCAN_EAN13);
  ASSERT_EQ(r.type, VD_TYPE_PRODUCT);
  EXPECT_STREQ(r.text, "4006381333931");
  EXPECT_EQ(r.bounds.x, 320);
  EXPECT_EQ(r.bounds.width, 1);
}

TEST(ReaderTest, AShortRegionIsNotRead) {
  // Bars 12 pixels tall: the located region is under 25 pixels, so the
  // one-dimensional reader is not asked (and no strip pass runs without
  // the Code 128 bit).
  std::vector<std::uint8_t> pixels = productFrames().pictures[4];
  const VDarImage image = frame(pixels, 480, 480, 480, {0, 0, 480, 480}, 0);
  Reader reader(image, VD_SCAN_EAN13 | VD_SCAN_EAN8);
  reader.pre(image);
  const OneDRegion region = reader.get1DROI();
  EXPECT_GT(region.groupSize, 0);
  EXPECT_LT(region.y1 - region.y0, 25);
  EXPECT_EQ(reader.read(image, VD_SCAN_EAN13 | VD_SCAN_EAN8).type, VD_TYPE_NONE);
  EXPECT_EQ(reader.read(image, VD_SCAN_EAN13 | VD_SCAN_EAN8).type, VD_TYPE_NONE);
}

TEST(ReaderTest, QrFilterDropsImplausibleSmallSymbols) {
  // A 21-module symbol cannot hold 51 bytes; one whose text comes out empty
  // or longer than 50 bytes is a misread.
  struct Case {
    int dimension;
    std::size_t length;
    bool kept;
  };
  const Case cases[] = {{21, 0, false}, {21, 1, true}, {21, 50, true}, {21, 51, false},
                        {25, 0, true},  {25, 51, true}, {0, 5, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Reader::keepsQr(c.dimension, c.length), c.kept) << c.dimension << " " << c.length;
  }
}

}  // namespace
