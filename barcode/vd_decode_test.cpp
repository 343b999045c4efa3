// The C entry points: answers, box mapping, the working geometries, the
// still-picture reader and the guards around them.
#include "barcode/vd_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "barcode/qr/common/exceptions.h"
#include "barcode/reader/entry.h"
#include "barcode/reader/records.h"
#include "barcode/test_support/encoders.h"

namespace {

const std::string kTvCode = "https://tv.example.com/bind?devc_serial=K7Q2M9X4P";

// Records filled with a marker, to see what the library wrote.
struct Records {
  std::vector<VDarResult> r = std::vector<VDarResult>(3);
  Records() { std::memset(r.data(), 0x5A, r.size() * sizeof(VDarResult)); }
  bool untouched(std::size_t i) const {
    VDarResult marker;
    std::memset(&marker, 0x5A, sizeof marker);
    return std::memcmp(&r[i], &marker, sizeof marker) == 0;
  }
};

// A camera frame of the TV code: 1280 × 720, the symbol (33 modules of 6
// pixels) centred at (640, 360), spanning 541 … 739 and 261 … 459.
const barcode_test::ModuleMatrix& tvSymbol() {
  static const barcode_test::ModuleMatrix matrix = barcode_test::zintQr(kTvCode, 4, 2, -1);
  return matrix;
}
std::vector<std::uint8_t>& tvFrame() {
  static std::vector<std::uint8_t> pixels =
      barcode_test::render(tvSymbol(), {.width = 1280, .height = 720, .moduleSize = 6.0f, .angle = 3.0f});
  return pixels;
}

// Up to three frames (one per binariser), as the camera hands them over.
int decodeFrames(const VDarImage& image, Records& records, int scanMode) {
  int count = 0;
  for (int call = 0; call < 3 && count == 0; ++call) {
    EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, scanMode), 1);
  }
  return count;
}

TEST(VDDecodeTest, NullArgumentsAnswerZero) {
  Records records;
  int count = 42;
  EXPECT_EQ(VDDecode(nullptr, records.r.data(), 3, &count, VD_SCAN_QR), 0);
  EXPECT_EQ(VDDecodeBigImage(nullptr, records.r.data(), 3, &count), 0);
  EXPECT_EQ(count, 42);
  EXPECT_TRUE(records.untouched(0));
  VDarImage image = barcode_test::cameraFrame(tvFrame(), 1280, 720, {0, 0, 640, 480}, 0);
  EXPECT_EQ(VDDecode(&image, nullptr, 3, &count, VD_SCAN_QR), 0);
  EXPECT_EQ(VDDecode(&image, records.r.data(), 3, nullptr, VD_SCAN_QR), 0);
  EXPECT_EQ(VDDecodeBigImage(&image, records.r.data(), 3, nullptr), 0);
  EXPECT_EQ(count, 42);
}

TEST(VDDecodeTest, NothingFoundWritesAnEmptyFirstRecord) {
  std::vector<std::uint8_t> blank(640 * 480, 128);
  VDarImage image = barcode_test::cameraFrame(blank, 640, 480, {0, 0, 640, 480}, 0);
  for (int capacity : {1, 3}) {
    Records records;
    int count = 42;
    EXPECT_EQ(VDDecode(&image, records.r.data(), capacity, &count, 0x6ff), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(records.r[0].type, VD_TYPE_NONE);
    EXPECT_TRUE(records.untouched(1));
    EXPECT_TRUE(records.untouched(2));
  }
}

TEST(VDDecodeTest, ReadsAQrFrameInEveryWorkingGeometry) {
  struct Case {
    const char* name;
    VDarRect roi;
    int scaleToWorking;
    int tolerance;
  };
  const Case cases[] = {
      {"resampled to 480", {280, 0, 720, 720}, 1, 5},
      {"720 reduced to 480", {280, 0, 720, 720}, 0, 5},
      {"640 x 480 crop", {320, 120, 640, 480}, 0, 3},
      {"resampled again", {280, 0, 720, 720}, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VDarImage image = barcode_test::cameraFrame(tvFrame(), 1280, 720, c.roi, c.scaleToWorking);
    Records records;
    ASSERT_EQ(decodeFrames(image, records, VD_SCAN_QR), 1);
    const VDarResult& r = records.r[0];
    EXPECT_EQ(r.type, VD_TYPE_TWO_D);
    EXPECT_EQ(r.subType, 33);
    EXPECT_EQ(std::string(r.text), kTvCode);
    // The box in image coordinates: the symbol without its quiet zone.
    EXPECT_NEAR(r.bounds.x, 541, c.tolerance);
    EXPECT_NEAR(r.bounds.y, 261, c.tolerance);
    EXPECT_NEAR(r.bounds.width, 198, c.tolerance);
    EXPECT_NEAR(r.bounds.height, 198, c.tolerance);
    // The module matrix as sampled (the symbol is nearly upright).
    int wrong = 0;
    for (int y = 0; y < 33; ++y) {
      for (int x = 0; x < 33; ++x) wrong += (r.bitStream[y * 33 + x] == 0) != tvSymbol().get(x, y);
    }
    EXPECT_LE(wrong, 5);
    EXPECT_TRUE(records.untouched(1));
  }
}

TEST(VDDecodeTest, RegionsOutsideTheFrameAreRefused) {
  std::vector<std::uint8_t>& pixels = tvFrame();
  const VDarRect outside[] = {{600, 0, 720, 720}, {0, 1, 1280, 720}, {-10, 0, 640, 480}, {0, 0, 0, 0}};
  for (const VDarRect& roi : outside) {
    for (int scale : {0, 1}) {
      VDarImage image = barcode_test::cameraFrame(pixels, 1280, 720, roi, scale);
      Records records;
      int count = 42;
      EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, VD_SCAN_QR), 1);
      EXPECT_EQ(count, 0);
      EXPECT_EQ(records.r[0].type, VD_TYPE_NONE);
    }
  }
  // Pixels that do not fill the rows they claim.
  VDarImage image = barcode_test::cameraFrame(pixels, 1280, 720, {280, 0, 720, 720}, 1);
  image.isBuffer = 0;  // four bytes per pixel in 1280-byte rows
  Records records;
  int count = 42;
  EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, VD_SCAN_QR), 1);
  EXPECT_EQ(count, 0);
}

TEST(VDDecodeTest, BoxesMapBackToTheImage) {
  struct Case {
    VDarRect roi;
    int scaleToWorking;
    VDarRect out;
  };
  const VDarRect box{10, 20, 30, 40};
  const Case cases[] = {
      {{100, 200, 720, 720}, 1, {115, 230, 45, 60}},
      {{100, 200, 720, 720}, 0, {115, 230, 45, 60}},
      {{0, 0, 640, 480}, 0, {10, 20, 30, 40}},
      {{5, 7, 640, 480}, 0, {15, 27, 30, 40}},
      {{0, 0, 960, 540}, 1, {20, 40, 60, 80}},  // the region is taken as square
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> none;
    VDarImage image = barcode_test::cameraFrame(none, 2000, 2000, c.roi, c.scaleToWorking);
    VDarRect mapped = barcode_entry::imageBox(box, image);
    EXPECT_EQ(mapped.x, c.out.x);
    EXPECT_EQ(mapped.y, c.out.y);
    EXPECT_EQ(mapped.width, c.out.width);
    EXPECT_EQ(mapped.height, c.out.height);
  }
}

TEST(VDDecodeTest, DataMatrixTextsAreJoinedInByteOrder) {
  auto join = [](std::vector<std::string> texts) {
    std::vector<VDarResult> slots(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) setText(slots[i].text, texts[i]);
    return barcode_entry::joinDataMatrixTexts(slots.data(), static_cast<int>(slots.size()));
  };
  EXPECT_EQ(join({"ABC"}), "#ABC");
  EXPECT_EQ(join({"B", "A"}), "#A#B");
  EXPECT_EQ(join({"X", "X"}), "#X");
  EXPECT_EQ(join({"b", "B", "a1", "a"}), "#B#a#a1#b");
  // Six long texts join to more than the field holds: cut, zero-terminated,
  // and the fields after it untouched.
  std::vector<std::string> six;
  for (char c = 'A'; c < 'G'; ++c) six.push_back(std::string(500, c));
  VDarResult record;
  std::memset(&record, 0x5A, sizeof record);
  setText(record.text, join(six));
  EXPECT_EQ(std::strlen(record.text), 2047u);
  EXPECT_EQ(record.text[2047], '\0');
  EXPECT_EQ(std::string(record.text, 6), "#AAAAA");
  EXPECT_EQ(record.strategy, 0x5A5A5A5A);
}

TEST(VDDecodeTest, TwoDataMatrixSymbolsInOneFrame) {
  // Symbols reading "B-SIDE-0002" and "A-SIDE-0003", side by side with a
  // light gap, in a 640 × 480 crop.
  using barcode_test::Encoding;
  const std::vector<barcode_test::ModuleMatrix> symbols = barcode_test::encodeAll(
      {{Encoding::kDmtxwrite, "B-SIDE-0002", "-s 16x16"}, {Encoding::kDmtxwrite, "A-SIDE-0003", "-s 16x16"}});
  barcode_test::ModuleMatrix both;
  both.dimension = 16 + 12 + 16;
  both.height = 16;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < both.dimension; ++x) {
      both.dark.push_back(x < 16 ? symbols[0].get(x, y) : x >= 28 ? symbols[1].get(x - 28, y) : false);
    }
  }
  std::vector<std::uint8_t> pixels =
      barcode_test::render(both, {.width = 640, .height = 480, .moduleSize = 6.0f, .centerX = 330, .centerY = 250});
  VDarImage image = barcode_test::cameraFrame(pixels, 640, 480, {0, 0, 640, 480}, 0);
  Records records;
  int count = 0;
  EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, VD_SCAN_DATA_MATRIX), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records.r[0].type, VD_TYPE_TWO_D);
  EXPECT_EQ(records.r[0].subType, VD_SUBTYPE_DATA_MATRIX);
  EXPECT_STREQ(records.r[0].text, "#A-SIDE-0003#B-SIDE-0002");
  // The box of the first symbol found, around one of the two.
  const VDarRect& b = records.r[0].bounds;
  EXPECT_NEAR(b.width, 96 + 8, 6);
  EXPECT_NEAR(b.y, 250 - 48 - 4, 6);
  EXPECT_TRUE(std::abs(b.x - (330 - 132 - 4)) <= 6 || std::abs(b.x - (330 + 36 - 4)) <= 6) << b.x;
  EXPECT_TRUE(records.untouched(1));
}

TEST(VDDecodeTest, Code128ReadOnTheStrip) {
  // A Code 128 symbol turned a quarter in an unscaled frame: the strip pass
  // down the centre columns reads it (confirmed at its second frame).
  using barcode_test::Encoding;
  const barcode_test::ModuleMatrix m =
      barcode_test::encodeAll({{Encoding::kZintLinear, "PLIMBO-TV-128", "-b CODE128", 30}})[0];
  std::vector<std::uint8_t> pixels = barcode_test::render(
      m, {.width = 640, .height = 480, .moduleSize = 2.0f, .angle = 90.0f, .quietZone = 12, .blur = 0.5f});
  VDarImage image = barcode_test::cameraFrame(pixels, 640, 480, {0, 0, 640, 480}, 0);
  Records records;
  int count = 0;
  EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, VD_SCAN_CODE128), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, VD_SCAN_CODE128), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records.r[0].type, VD_TYPE_OTHER_ONE_D);
  EXPECT_EQ(records.r[0].subType, VD_SUBTYPE_CODE128);
  EXPECT_STREQ(records.r[0].text, "PLIMBO-TV-128");
}

TEST(VDDecodeTest, EveryOneDimensionalFormatInAFrame) {
  // Each format in a 640 × 480 crop, bars upright, read along the located
  // region's rows, forwards and upside down; a text without an accepted
  // prefix is reported at its second frame. A symbol the reader refuses
  // (an ITF of 14 digits) gives nothing however often it is seen.
  using barcode_test::Encoding;
  struct Case {
    const char* name;
    const char* options;
    std::string data;
    int type;
    int subType;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"EAN-13, accepted prefix", "-b EANX", "6901234567892", VD_TYPE_PRODUCT, VD_SUBTYPE_EAN13, "6901234567892"},
      {"UPC-A", "-b UPCA", "03600029145", VD_TYPE_PRODUCT, VD_SUBTYPE_UPCA, "0036000291452"},
      {"EAN-8", "-b EANX", "9638507", VD_TYPE_PRODUCT, VD_SUBTYPE_EAN8, "96385074"},
      {"UPC-E", "-b UPCE", "01234565", VD_TYPE_PRODUCT, VD_SUBTYPE_UPCE, "01234565"},
      {"Code 39", "-b CODE39", "PLIMBO-39", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE39, "PLIMBO-39"},
      {"Code 128", "-b CODE128", "TV20241231x", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE128, "TV20241231x"},
      {"GS1-128, element 01", "-b GS1_128", "[01]12345678901231", VD_TYPE_PRODUCT, VD_SUBTYPE_GTIN, "12345678901231"},
      {"ITF of 24 digits", "-b C25INTER", "123456789012345678901234", VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_ITF,
       "123456789012345678901234"},
      {"ITF of 14 digits", "-b C25INTER", "12345678901231", VD_TYPE_NONE, 0, ""},
  };
  std::vector<Encoding> requests;
  for (const Case& c : cases) requests.push_back({Encoding::kZintLinear, c.data, c.options, 30});
  const std::vector<barcode_test::ModuleMatrix> symbols = barcode_test::encodeAll(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    for (float angle : {0.0f, 180.0f}) {
      SCOPED_TRACE(std::string(c.name) + (angle == 0 ? "" : ", upside down"));
      ASSERT_GT(symbols[i].dimension, 0);
      std::vector<std::uint8_t> pixels = barcode_test::render(
          symbols[i], {.width = 640, .height = 480, .moduleSize = 2.0f, .angle = angle, .quietZone = 12, .blur = 0.5f});
      const VDarImage image = barcode_test::cameraFrame(pixels, 640, 480, {0, 0, 640, 480}, 0);
      Records records;
      int count = 0;
      for (int frame = 0; frame < 3 && count == 0; ++frame) {
        EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, VD_SCAN_ONE_D), 1);
      }
      if (c.type == VD_TYPE_NONE) {
        EXPECT_EQ(count, 0);
        continue;
      }
      ASSERT_EQ(count, 1);
      const VDarResult& r = records.r[0];
      EXPECT_EQ(r.type, c.type);
      EXPECT_EQ(r.subType, c.subType);
      EXPECT_EQ(std::string(r.text), c.text);
      EXPECT_EQ(r.strategy, VD_STRATEGY_ROWS);
      // The box holds the bars, centred in the frame.
      EXPECT_LT(r.bounds.x, 320 - symbols[i].dimension);
      EXPECT_GT(r.bounds.x + r.bounds.width, 320 + symbols[i].dimension);
      EXPECT_LT(r.bounds.y, 240);
      EXPECT_GT(r.bounds.y + r.bounds.height, 240);
    }
  }
}

// A 640 × 480 frame of Gaussian noise around mid-gray: no symbol.
std::vector<std::uint8_t> noiseFrame(unsigned seed, float sigma) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(128.0f, sigma);
  std::vector<std::uint8_t> pixels(640 * 480);
  for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(std::clamp(std::lround(noise(random)), 0L, 255L));
  return pixels;
}

TEST(VDDecodeTest, NoiseIsNoSymbol) {
  // Every reader on, each frame shown twice (a one-dimensional text is
  // reported at its second read): noise never reads as anything.
  constexpr int kEveryReader = VD_SCAN_ONE_D | VD_SCAN_QR | VD_SCAN_DATA_MATRIX;
  for (float sigma : {28.0f, 34.0f, 40.0f, 45.0f}) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      std::vector<std::uint8_t> pixels = noiseFrame(seed, sigma);
      const VDarImage image = barcode_test::cameraFrame(pixels, 640, 480, {0, 0, 640, 480}, 0);
      for (int shown = 0; shown < 2; ++shown) {
        Records records;
        int count = 42;
        EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, kEveryReader), 1);
        EXPECT_EQ(count, 0) << "sigma " << sigma << ", seed " << seed << ": type " << records.r[0].type << " subType "
                            << records.r[0].subType << " text \"" << records.r[0].text << "\"";
      }
    }
  }
}

TEST(VDDecodeTest, NoiseBesideADataMatrixDoesNotHideIt) {
  // A DataMatrix symbol below a band of noise: every reader on, each frame
  // reads the symbol as the DataMatrix reader alone does.
  using barcode_test::Encoding;
  const barcode_test::ModuleMatrix symbol =
      barcode_test::encodeAll({{Encoding::kDmtxwrite, "PLIMBO-DM-0042", "-s 16x16"}})[0];
  ASSERT_GT(symbol.dimension, 0);
  std::vector<std::uint8_t> pixels =
      barcode_test::render(symbol, {.width = 640, .height = 480, .moduleSize = 6.0f, .centerX = 320, .centerY = 350});
  for (unsigned seed : {1u, 3u, 5u}) {
    SCOPED_TRACE(seed);
    const std::vector<std::uint8_t> noise = noiseFrame(seed, 40.0f);
    std::copy(noise.begin(), noise.begin() + 640 * 200, pixels.begin());
    const VDarImage image = barcode_test::cameraFrame(pixels, 640, 480, {0, 0, 640, 480}, 0);
    for (int scanMode : {int{VD_SCAN_DATA_MATRIX}, VD_SCAN_ONE_D | VD_SCAN_QR | VD_SCAN_DATA_MATRIX}) {
      for (int shown = 0; shown < 3; ++shown) {
        Records records;
        int count = 0;
        EXPECT_EQ(VDDecode(&image, records.r.data(), 3, &count, scanMode), 1);
        ASSERT_EQ(count, 1) << "scan mode " << scanMode << ", frame " << shown;
        EXPECT_EQ(records.r[0].subType, VD_SUBTYPE_DATA_MATRIX);
        EXPECT_STREQ(records.r[0].text, "#PLIMBO-DM-0042");
      }
    }
  }
}

TEST(VDDecodeTest, StillPictures) {
  // Nothing in the picture: count 0, records untouched.
  std::vector<std::uint8_t> blank(300 * 200, 90);
  VDarImage image = barcode_test::cameraFrame(blank, 300, 200, {}, 0);
  Records records;
  int count = 42;
  EXPECT_EQ(VDDecodeBigImage(&image, records.r.data(), 3, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(records.untouched(0));

  // A version 40 symbol holding 2,400 bytes: the text is cut to 2,047 bytes
  // and its terminating zero, nothing written past the field.
  std::string text;
  for (int i = 0; text.size() < 2400; ++i) text += "plimbo-" + std::to_string(i) + ";";
  text.resize(2400);
  const barcode_test::ModuleMatrix matrix = barcode_test::qrencodeQr(text, 40, 'L');
  ASSERT_EQ(matrix.dimension, 177);
  std::vector<std::uint8_t> picture = barcode_test::render(matrix, {.width = 600, .height = 600, .moduleSize = 3.0f});
  VDarImage photo = barcode_test::cameraFrame(picture, 600, 600, {}, 0);
  EXPECT_EQ(VDDecodeBigImage(&photo, records.r.data(), 3, &count), 1);
  ASSERT_EQ(count, 1);
  const VDarResult& r = records.r[0];
  EXPECT_EQ(r.type, VD_TYPE_TWO_D);
  EXPECT_EQ(r.subType, VD_SUBTYPE_STILL_QR);
  EXPECT_EQ(r.text[2047], '\0');
  EXPECT_EQ(std::string(r.text), text.substr(0, 2047));
  EXPECT_EQ(r.strategy, 0);
  // The centre in canvas coordinates: the picture sits at (340, 340).
  EXPECT_NEAR(r.bounds.x, 640, 3);
  EXPECT_NEAR(r.bounds.y, 640, 3);
  EXPECT_TRUE(records.untouched(1));
}

TEST(VDDecodeTest, NoExceptionLeavesTheGuard) {
  EXPECT_TRUE(barcode_entry::runGuarded([] {}));
  EXPECT_FALSE(barcode_entry::runGuarded([] { throw std::bad_alloc(); }));
  EXPECT_FALSE(barcode_entry::runGuarded([] { throw qrlib::FormatException(); }));
  EXPECT_FALSE(barcode_entry::runGuarded([] { throw 4711; }));
  static_assert(noexcept(barcode_entry::runGuarded([] { throw 1; })));
}

}  // namespace
