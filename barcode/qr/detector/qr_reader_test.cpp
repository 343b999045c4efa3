// The QR frame reader on pictures of symbols made by qrencode and zint.
#include "barcode/qr/detector/qr_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barcode/test_support/encoders.h"

namespace {

using barcode_test::ModuleMatrix;
using barcode_test::Scene;

// Modules of the result's grid (0 dark) that differ from the matrix, read
// transposed when asked.
int wrongModules(const qrlib::DecoderResult& result, const ModuleMatrix& matrix, bool transposed = false) {
  // The grid is read with the matrix's dimension as its row stride, over the first n × n bytes of
  // `modules`. transposed swaps the two arguments to `get`, so a mirrored read is compared with
  // the symbol flipped about its diagonal.
  const int n = matrix.dimension;
  int wrong = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const bool dark = result.modules[y * n + x] == 0;
      wrong += dark != (transposed ? matrix.get(y, x) : matrix.get(x, y));
    }
  }
  return wrong;
}

// Reads a frame as a camera would hand it over frame after frame: up to three
// calls (one per binariser), each on a fresh copy.
qrlib::Ref<qrlib::DecoderResult> readWithinThreeCalls(QRReader& reader, const std::vector<std::uint8_t>& frame,
                                                      int W, int H) {
  // Three calls move the process-wide dispatch count through all three residues mod 3, so in
  // camera mode each binariser gets one turn wherever earlier tests left the count. The copy is
  // fresh each time because the smoothing branch overwrites the buffer it is given.
  for (int call = 0; call < 3; ++call) {
    std::vector<std::uint8_t> gray = frame;
    qrlib::Ref<qrlib::DecoderResult> result = reader.read(gray.data(), W, H, QRReader::kModeCamera);
    if (result) return result;
  }
  return {};
}

TEST(QRReaderTest, TriplesInLexicographicOrderOfTheFirstTen) {
  std::vector<tagFPNode> triples;
  // Five candidates give C(5, 3) = 10 triples. Twenty-five are cut to the first ten, C(10, 3) =
  // 120 triples, ending at (7, 8, 9). Two candidates make no triple at all.
  QRReader::SelectNodeList(5, triples);
  const int expected[][3] = {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3}, {0, 2, 4},
                             {0, 3, 4}, {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
  ASSERT_EQ(triples.size(), 10u);
  for (std::size_t i = 0; i < triples.size(); ++i) {
    EXPECT_EQ(triples[i].a, expected[i][0]);
    EXPECT_EQ(triples[i].b, expected[i][1]);
    EXPECT_EQ(triples[i].c, expected[i][2]);
  }
  triples.clear();
  QRReader::SelectNodeList(25, triples);
  EXPECT_EQ(triples.size(), 120u);
  EXPECT_EQ(triples.back().c, 9);
  triples.clear();
  QRReader::SelectNodeList(2, triples);
  EXPECT_TRUE(triples.empty());
}

struct CameraCase {
  const char* name;
  ModuleMatrix (*matrix)();
  std::string text;
  Scene scene;
};

const std::string kTvCode = "https://tv.example.com/bind?devc_serial=K7Q2M9X4P";

TEST(QRReaderTest, CameraReadsOfEncoderPictures) {
  const CameraCase cases[] = {
      {"qrencode v1, upright", [] { return barcode_test::qrencodeQr("HELLO 42", 1, 'M'); }, "HELLO 42",
       {.moduleSize = 6.0f}},
      {"qrencode v1, 45 degrees", [] { return barcode_test::qrencodeQr("HELLO 42", 1, 'M'); }, "HELLO 42",
       {.moduleSize = 5.0f, .angle = 45.0f}},
      {"zint v4, 30 degrees", [] { return barcode_test::zintQr(kTvCode, 4, 2, -1); }, kTvCode,
       {.moduleSize = 4.0f, .angle = 30.0f}},
      {"qrencode v3, perspective", [] { return barcode_test::qrencodeQr("PERSPECTIVE 0123456789", 3, 'Q'); },
       "PERSPECTIVE 0123456789", {.moduleSize = 5.0f, .angle = 5.0f, .perspective = 0.15f}},
      {"zint v5, quarter turn", [] { return barcode_test::zintQr("zint five quarter turn", 5, 3, 4); },
       "zint five quarter turn", {.moduleSize = 3.5f, .angle = 90.0f}},
      {"qrencode v7, tilted", [] { return barcode_test::qrencodeQr(std::string(80, 'x') + "seven", 7, 'M'); },
       std::string(80, 'x') + "seven", {.moduleSize = 3.2f, .angle = -15.0f, .perspective = 0.1f}},
      {"zint v10, upside down, blurred and noisy",
       [] { return barcode_test::zintQr(std::string(150, '7') + " ten", 10, 1, -1); }, std::string(150, '7') + " ten",
       {.moduleSize = 3.0f, .angle = 180.0f, .blur = 0.7f, .noise = 4.0f}},
      {"qrencode v2, low contrast", [] { return barcode_test::qrencodeQr("LOW CONTRAST", 2, 'H'); }, "LOW CONTRAST",
       {.moduleSize = 4.0f, .angle = 12.0f, .dark = 95, .light = 150, .background = 140, .blur = 0.6f}},
      {"qrencode v4, off centre", [] { return barcode_test::qrencodeQr("OFF CENTRE", 4, 'L'); }, "OFF CENTRE",
       {.moduleSize = 3.0f, .centerX = 150.0f, .centerY = 320.0f, .angle = -8.0f}},
  };
  // One reader serves every case, so the call counts run on from case to case;
  // readWithinThreeCalls makes the outcome independent of where they stand.
  QRReader reader(480, 480);
  for (const CameraCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleMatrix matrix = c.matrix();
    ASSERT_GT(matrix.dimension, 0);
    const std::vector<std::uint8_t> frame = barcode_test::render(matrix, c.scene);
    qrlib::Ref<qrlib::DecoderResult> result = readWithinThreeCalls(reader, frame, 480, 480);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getText()->getText(), c.text);
    const int n = matrix.dimension;
    EXPECT_EQ(result->dimension, n);
    // The centre is the midpoint of the bottom-left and top-right finder
    // centres.
    const float d = static_cast<float>(n);
    // A finder pattern spans modules 0 to 6 from its corner, so its centre sits 3.5 modules in:
    // bottom-left at column 3.5, row n − 3.5, and top-right mirrored. The 2-pixel tolerance
    // absorbs the truncation of the reported centre.
    auto [blX, blY] = barcode_test::scenePoint(matrix, c.scene, 3.5f, d - 3.5f);
    auto [trX, trY] = barcode_test::scenePoint(matrix, c.scene, d - 3.5f, 3.5f);
    EXPECT_NEAR(result->centerX, (blX + trX) / 2, 2.0f);
    EXPECT_NEAR(result->centerY, (blY + trY) / 2, 2.0f);
    // Index 0 of pointX and pointY is the bottom-left finder centre.
    EXPECT_NEAR(result->pointX[0], blX, 2.0f);
    EXPECT_NEAR(result->pointY[0], blY, 2.0f);
    // The sampled grid: exact on an upright clean picture, nearly so on the
    // others.
    const bool clean = c.scene.angle == 0.0f && c.scene.perspective == 0.0f && c.scene.blur == 0.0f;
    // The allowance is one module in a hundred, truncated: a 57-module symbol may miss 32 and a
    // 21-module one 4. The clean flag ignores noise and contrast, and only the upright version 1
    // case is exact.
    EXPECT_LE(wrongModules(*result, matrix), clean ? 0 : n * n / 100);
  }
}

TEST(QRReaderTest, MirroredSymbolDecodesOnlyOnEveryThirdCall) {
  QRReader reader(480, 480);
  const ModuleMatrix small = barcode_test::qrencodeQr("MIRROR", 2, 'M');
  const std::vector<std::uint8_t> mirrored = barcode_test::render(small, {.moduleSize = 5.0f, .mirror = true});
  int decoded = 0;
  // Six consecutive reads meet exactly two multiples of 3 of the read count, whatever its start,
  // and the mirrored retry runs only on those, so two of the six decode.
  for (int call = 0; call < 6; ++call) {
    std::vector<std::uint8_t> gray = mirrored;
    qrlib::Ref<qrlib::DecoderResult> result = reader.read(gray.data(), 480, 480, QRReader::kModeCamera);
    // Sampled after the call; the count is incremented before read uses it, so this is the value
    // the call itself saw.
    const bool third = QRReader::readCount() % 3 == 0;
    SCOPED_TRACE("read count " + std::to_string(QRReader::readCount()));
    EXPECT_EQ(static_cast<bool>(result), third);
    if (result) {
      ++decoded;
      EXPECT_EQ(result->getText()->getText(), "MIRROR");
      // The grid as sampled: the mirror image read in its own orientation,
      // which is the symbol transposed.
      EXPECT_EQ(wrongModules(*result, small, true), 0);
    }
  }
  EXPECT_EQ(decoded, 2);

  // Symbols of more than 37 modules are never tried mirrored.
  const ModuleMatrix large = barcode_test::qrencodeQr("MIRROR SIX", 6, 'M');
  const std::vector<std::uint8_t> mirroredLarge = barcode_test::render(large, {.moduleSize = 4.0f, .mirror = true});
  // Version 6 is 41 modules, above kMaxMirroredDimension, so no transposed retry happens; three
  // calls make sure one of them falls on a multiple of 3.
  for (int call = 0; call < 3; ++call) {
    std::vector<std::uint8_t> gray = mirroredLarge;
    EXPECT_FALSE(reader.read(gray.data(), 480, 480, QRReader::kModeCamera));
  }
}

TEST(QRReaderTest, NothingWithoutThreeConfirmedPatternsOrInAnotherMode) {
  const ModuleMatrix matrix = barcode_test::qrencodeQr("TWO OF THREE", 1, 'M');
  std::vector<std::uint8_t> frame = barcode_test::render(matrix, {.moduleSize = 6.0f});
  QRReader reader(480, 480);
  // Mode 2 searches nothing.
  for (int call = 0; call < 3; ++call) {
    std::vector<std::uint8_t> gray = frame;
    // Three calls walk the dispatch through all three binarisers, so the empty result comes from
    // the mode and not from one threshold.
    EXPECT_FALSE(reader.read(gray.data(), 480, 480, 2));
  }
  // An image of another size than the reader's.
  EXPECT_FALSE(reader.read(frame.data(), 480, 479, QRReader::kModeCamera));
  // Cover the bottom-left finder pattern: two remain.
  const auto [x, y] = barcode_test::scenePoint(matrix, {.moduleSize = 6.0f}, 0.0f, 13.5f);
  // Module row 13.5 is half a module above the bottom-left finder of a 21-module symbol (rows 14
  // to 20). Eight modules of 6 pixels down and across, starting 2 pixels left of the symbol edge,
  // paint the finder and its separator light.
  for (int r = static_cast<int>(y); r < static_cast<int>(y) + 8 * 6; ++r) {
    for (int c = static_cast<int>(x) - 2; c < static_cast<int>(x) + 8 * 6; ++c) frame[static_cast<std::size_t>(r * 480 + c)] = 235;
  }
  // With only two confirmed patterns there is no triple to try, as SelectNodeList(2) shows, so
  // every binariser comes back empty.
  for (int call = 0; call < 3; ++call) {
    std::vector<std::uint8_t> gray = frame;
    EXPECT_FALSE(reader.read(gray.data(), 480, 480, QRReader::kModeCamera));
  }
}

TEST(QRReaderTest, StillCanvasReadsInBothModes) {
  // A binary canvas as the still-image reader hands it over: 0 dark, 255
  // light.
  const ModuleMatrix matrix = barcode_test::zintQr(kTvCode, 4, 2, -1);
  std::vector<std::uint8_t> canvas =
      barcode_test::render(matrix, {.width = 640, .height = 640, .moduleSize = 5.0f, .dark = 0, .light = 255, .background = 255});
  // Cutting at 128 makes the canvas strictly two-valued, 0 dark and 255 light, the polarity the
  // reader takes.
  for (std::uint8_t& v : canvas) v = v < 128 ? 0 : 255;
  QRReader reader(640, 640);
  std::vector<std::uint8_t> copy = canvas;
  qrlib::Ref<qrlib::DecoderResult> big = reader.BigImageRead(copy.data(), 640, 640, QRReader::kModeStill);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->getText()->getText(), kTvCode);
  EXPECT_EQ(wrongModules(*big, matrix), 0);
  // The alignment candidate that served is the fourth point.
  auto [ax, ay] = barcode_test::scenePoint(matrix, {.width = 640, .height = 640, .moduleSize = 5.0f}, 26.5f, 26.5f);
  EXPECT_NEAR(big->pointX[3], ax, 2.0f);
  EXPECT_NEAR(big->pointY[3], ay, 2.0f);
  // A fresh copy gives the camera-path read the same canvas the still-path read started from.
  copy = canvas;
  qrlib::Ref<qrlib::DecoderResult> fine = reader.read(copy.data(), 640, 640, QRReader::kModeStill);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->getText()->getText(), kTvCode);
}

}  // namespace
