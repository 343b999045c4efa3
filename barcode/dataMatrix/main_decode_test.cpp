// The DataMatrix front end: rough boxes, votes and growth, and whole
// pictures of symbols made by the encoders.
#include "barcode/dataMatrix/main_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "barcode/test_support/encoders.h"

namespace dmlib {
namespace {

using barcode_test::Encoding;
using barcode_test::ModuleMatrix;
using barcode_test::Scene;

std::vector<core::ZRef<core::ZResult>> readPicture(std::vector<std::uint8_t>& pixels, int width, int height) {
  VDarImage image = barcode_test::cameraFrame(pixels, width, height, {0, 0, width, height}, 0);
  std::vector<core::ZRef<core::ZResult>> results;
  dataMatrixMainDecode(image, results);
  return results;
}

TEST(DataMatrixMainDecodeTest, ReadsPicturesOfSymbols) {
  const std::vector<ModuleMatrix> m = barcode_test::encodeAll({
      {Encoding::kDmtxwrite, "TV-0042-PLIMBO", "-s 16x16"},
      {Encoding::kZintDataMatrix, "Rectangular 12x36", "--vers=28"},
      {Encoding::kZintDataMatrix, "https://tv.example.com/bind?devc_serial=K7Q2M9X4P", "--vers=10"},
  });
  struct Case {
    const char* name;
    int index;
    Scene scene;
    std::string text;
  };
  const Case cases[] = {
      // Only two gray levels inside the box: its dark pixels lie exactly at
      // the Otsu level, and count as dark.
      {"upright", 0, {.moduleSize = 7.0f}, "TV-0042-PLIMBO"},
      {"rotated", 0, {.moduleSize = 7.0f, .angle = 23.0f, .blur = 0.8f}, "TV-0042-PLIMBO"},
      {"two regions per side", 2, {.moduleSize = 5.0f, .angle = -8.0f, .noise = 6.0f}, "https://tv.example.com/bind?devc_serial=K7Q2M9X4P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels = barcode_test::render(m[static_cast<std::size_t>(c.index)], c.scene);
    const auto results = readPicture(pixels, c.scene.width, c.scene.height);
    ASSERT_GE(results.size(), 1u);
    EXPECT_EQ(results[0]->getText()->getText(), c.text);
    auto points = results[0]->getResultPoints();
    ASSERT_EQ(points.size(), 4);
    // Points 0 and 3: the box around the symbol, in picture coordinates.
    EXPECT_LT(points[0]->getX(), 240);
    EXPECT_LT(points[0]->getY(), 240);
    EXPECT_GT(points[3]->getX(), 240);
    EXPECT_GT(points[3]->getY(), 240);
  }
}

TEST(DataMatrixMainDecodeTest, RectangularSymbolsAreNotLocated) {
  // ECC 200 rectangles are more than twice as wide as high; the locator
  // keeps boxes up to 1.5 to 1.
  const ModuleMatrix m = barcode_test::encodeAll({{Encoding::kZintDataMatrix, "Rectangular 12x36", "--vers=28"}})[0];
  std::vector<std::uint8_t> pixels = barcode_test::render(m, {.moduleSize = 6.0f});
  EXPECT_TRUE(readPicture(pixels, 480, 480).empty());
}

// A gray picture of dark rectangles (x, y, width, height) on light.
std::vector<std::uint8_t> blobs(int width, int height, const std::vector<SRect>& rects) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 220);
  for (const SRect& r : rects) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = 30;
    }
  }
  return pixels;
}

SImage view(std::vector<std::uint8_t>& pixels, int width, int height) {
  SImage image;
  image.width = width;
  image.height = height;
  image.stride = width;
  image.data = pixels.data();
  return image;
}

TEST(DataMatrixLocatorTest, BoxesGrowToTheBlobWithinTheirLimits) {
  // The grown box ends on the first light row and column on each side: a
  // dark blob of w − 1 by h − 1 pixels gives a box of w by h.
  struct Case {
    int w, h;
    bool kept;
  };
  const Case cases[] = {{90, 60, true}, {91, 60, false}, {60, 90, true}, {40, 40, true}, {39, 80, false}, {39, 39, false}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels = blobs(200, 200, {{50, 50, c.w - 1, c.h - 1}});
    SRect out;
    EXPECT_EQ(expandOnce(view(pixels, 200, 200), {50, 50, c.w - 1, c.h - 1}, out, 100), c.kept) << c.w << "x" << c.h;
    if (c.kept) {
      EXPECT_EQ(out.x, 49);
      EXPECT_EQ(out.width, c.w);
      EXPECT_EQ(out.height, c.h);
    }
  }
  // A blob touching the image's edge cannot be framed.
  std::vector<std::uint8_t> edge = blobs(200, 200, {{0, 50, 80, 60}});
  SRect out;
  EXPECT_FALSE(expandOnce(view(edge, 200, 200), {10, 60, 40, 40}, out, 100));
  // Otsu: the level between the two populations; none in a flat box.
  EXPECT_EQ(otsu(edge.data(), 200, {70, 40, 20, 20}), 30);
  EXPECT_EQ(otsu(edge.data(), 200, {150, 150, 20, 20}), -1);
}

// Otsu's level the plain way: for every level t of 0 … 255 that leaves both
// classes non-empty, the classes (levels up to t, and above) counted afresh
// in 64 bits, their means and the score in floats; the first of equal
// scores.
int plainOtsu(const std::vector<std::uint8_t>& pixels, int stride, const SRect& box) {
  long long histogram[256] = {};
  for (int y = box.y; y < box.y + box.height; ++y) {
    for (int x = box.x; x < box.x + box.width; ++x) ++histogram[pixels[static_cast<std::size_t>(y) * stride + x]];
  }
  float best = -1.0f;
  int level = -1;
  for (int t = 0; t < 256; ++t) {
    long long size[2] = {};
    long long sum[2] = {};
    for (int v = 0; v < 256; ++v) {
      size[v > t] += histogram[v];
      sum[v > t] += histogram[v] * v;
    }
    if (size[0] == 0 || size[1] == 0) continue;
    const float lower = static_cast<float>(size[0]);
    const float upper = static_cast<float>(size[1]);
    const float gap = static_cast<float>(sum[1]) / upper - static_cast<float>(sum[0]) / lower;
    const float score = gap * gap * upper * lower;
    if (score > best) {
      best = score;
      level = t;
    }
  }
  return level;
}

TEST(DataMatrixLocatorTest, OtsuIsTheFirstLevelOfTheBestScore) {
  // Boxes whose levels span from one to all 256 (every remainder of the
  // lanes scored at a time), two levels far apart (every level between them
  // ties with the first), and boxes large enough for 64-bit sums.
  std::mt19937 random(5);
  const int width = 400;
  const int height = 300;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  struct Case {
    const char* name;
    int low, spread;  // two populations: low … low + spread, and above
    int boxSide;
  };
  const Case cases[] = {{"two close levels", 100, 1, 40},  {"narrow", 90, 5, 40},       {"every width", 0, 0, 40},
                        {"full range", 0, 127, 40},        {"large box", 30, 60, 290},   {"small box", 60, 40, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 40; ++round) {
      const int spread = c.spread > 0 ? c.spread : 1 + round * 3;
      const int low = c.spread > 0 ? c.low : round % 20;
      std::uniform_int_distribution<int> dark(low, std::min(255, low + spread));
      std::uniform_int_distribution<int> light(std::min(255, low + spread), std::min(255, low + 2 * spread));
      std::bernoulli_distribution which(0.2 + 0.015 * round);
      std::uniform_int_distribution<int> x(0, width - c.boxSide), y(0, height - c.boxSide);
      const SRect box{x(random), y(random), c.boxSide, c.boxSide};
      for (int v = box.y; v < box.y + box.height; ++v) {
        for (int u = box.x; u < box.x + box.width; ++u) {
          pixels[static_cast<std::size_t>(v) * width + u] = static_cast<std::uint8_t>(which(random) ? dark(random) : light(random));
        }
      }
      ASSERT_EQ(otsu(pixels.data(), width, box), plainOtsu(pixels, width, box)) << round;
    }
  }
  // Only 0 and 255: every level 0 … 254 scores the same, the first wins.
  std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 255;
  EXPECT_EQ(otsu(pixels.data(), width, {10, 10, 40, 40}), 0);
  EXPECT_EQ(plainOtsu(pixels, width, {10, 10, 40, 40}), 0);
}

TEST(DataMatrixLocatorTest, WindowsVoteAndOnlyRepeatedBoxesAreKept) {
  // Under 41 pixels there is no window.
  std::vector<std::uint8_t> tiny = blobs(40, 40, {{5, 5, 30, 30}});
  AVGRectContainer none;
  getPossibleDMRegion(view(tiny, 40, 40), none);
  EXPECT_TRUE(none.rects.empty());

  // Every window over the 60 × 60 blob grows into the same box.
  std::vector<std::uint8_t> pixels = blobs(200, 200, {{70, 60, 59, 59}});
  AVGRectContainer container;
  getPossibleDMRegion(view(pixels, 200, 200), container);
  ASSERT_EQ(container.rects.size(), 1u);
  EXPECT_GT(container.rects[0].count, 2);
  EXPECT_EQ(container.rects[0].rect.x, 69);
  EXPECT_EQ(container.rects[0].rect.width, 60);

  // Running means, merged within 5 pixels; the largest count first.
  AVGRectContainer votes;
  votes.add({10, 10, 50, 50});
  votes.add({100, 100, 60, 60});
  votes.add({102, 101, 62, 60});
  votes.add({11, 10, 50, 51});
  votes.add({100, 100, 60, 60});
  ASSERT_EQ(votes.rects.size(), 2u);
  EXPECT_EQ(votes.rects[0].count, 3);
  EXPECT_EQ(votes.rects[0].rect.x, 101);
  EXPECT_EQ(votes.rects[0].rect.width, 61);
  EXPECT_EQ(votes.rects[1].count, 2);

  // Boxes seen once are never kept; the list stops at the first grown box
  // that leaves the image, even if later ones would fit.
  AVGRectContainer ranked;
  ranked.rects = {{5, {2, 50, 50, 50}}, {4, {100, 100, 50, 50}}, {3, {60, 10, 40, 40}}};
  std::vector<SRect> boxes;
  getTopNDMRegion(view(pixels, 200, 200), ranked, 6, boxes);
  EXPECT_TRUE(boxes.empty());
  ranked.rects = {{5, {100, 100, 50, 50}}, {1, {10, 10, 50, 50}}};
  getTopNDMRegion(view(pixels, 200, 200), ranked, 6, boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].x, 96);
  EXPECT_EQ(boxes[0].width, 58);
}

// A camera-like picture without a symbol: soft shading, noise and
// rectangles of every gray, some of them dark blobs a window can frame.
std::vector<std::uint8_t> texturedScene(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), size(10, 120), level(20, 235);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float v = 130 + 40 * std::sin(x * 0.011f) * std::cos(y * 0.017f) + 20 * std::sin((x + y) * 0.031f);
      pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::clamp(v + noise(random), 0.0f, 255.0f));
    }
  }
  for (int k = 0; k < 40; ++k) {
    const int x0 = px(random), y0 = py(random), w = size(random), h = size(random);
    const auto g = static_cast<std::uint8_t>(level(random));
    for (int y = y0; y < std::min(height, y0 + h); ++y) {
      for (int x = x0; x < std::min(width, x0 + w); ++x) pixels[static_cast<std::size_t>(y) * width + x] = g;
    }
  }
  return pixels;
}

// Dark blobs on a light ground, each framed by a box whose sides are clear
// while a dark run reaches the image's top or bottom from right beside it:
// from the box's bottom-right corner (on none of its sides) down, the corner
// met only corner to corner; from just above a start box's top row up; from
// just below one's bottom row down. Window (c, r)'s start box spans columns
// 13c + 15 … 13c + 25 and rows 13r + 15 … 13r + 25.
std::vector<std::uint8_t> runsBesideBoxes() {
  const int width = 640;
  const int height = 480;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 200);
  auto fill = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) pixels[static_cast<std::size_t>(y) * width + x] = 40;
    }
  };
  // Window (10, 10)'s start box ends at the blob's corner, (155, 155).
  fill(95, 154, 95, 154);
  fill(155, 155, 155, height - 1);
  // Window (20, 20)'s start box's top row (275) is clear, the row above not.
  fill(260, 319, 276, 335);
  fill(280, 280, 0, 274);
  // Window (30, 10)'s start box's bottom row (155) is clear, the row below
  // not.
  fill(390, 449, 95, 154);
  fill(410, 410, 156, height - 1);
  return pixels;
}

TEST(DataMatrixLocatorTest, EachWindowVotesAsIfGrownAlone) {
  // The sweep shares work between windows (block histograms, growths that
  // take in what the windows they cover grew into); it votes exactly as
  // growing every window on its own does.
  const ModuleMatrix m = barcode_test::encodeAll({{Encoding::kDmtxwrite, "TV-0042-PLIMBO", "-s 24x24"}})[0];
  // A symbol filling most of the picture, and blobs beside it.
  std::vector<std::uint8_t> filled = barcode_test::render(m, {.moduleSize = 11.0f, .angle = 5.0f, .quietZone = 2});
  for (int y = 10; y < 70; ++y) {
    for (int x = 10; x < 60; ++x) filled[static_cast<std::size_t>(y) * 480 + x] = 25;
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> pixels;
    int width, height;
  };
  std::vector<Case> cases;
  cases.push_back({"symbol filling the picture", filled, 480, 480});
  for (unsigned seed : {1u, 2u, 3u}) cases.push_back({"textured scene", texturedScene(640, 480, seed), 640, 480});
  cases.push_back({"inverted scene", texturedScene(403, 301, 4), 403, 301});
  for (std::uint8_t& p : cases.back().pixels) p = static_cast<std::uint8_t>(255 - p);
  // Histograms are summed in groups of 16 levels: levels at both ends
  // (0 and 255 clipped) and ranges crossing the groups' bounds.
  cases.push_back({"scene reaching both ends of the levels", texturedScene(640, 480, 8), 640, 480});
  for (std::uint8_t& p : cases.back().pixels) p = static_cast<std::uint8_t>(std::clamp((p - 128) * 3 + 128, 0, 255));
  cases.push_back({"dark runs from beside clear boxes to the image's edge", runsBesideBoxes(), 640, 480});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SImage image = view(c.pixels, c.width, c.height);
    AVGRectContainer swept;
    getPossibleDMRegion(image, swept);
    AVGRectContainer alone;
    for (int y = 0; y < c.height - 40; y += 13) {
      for (int x = 0; x < c.width - 40; x += 13) {
        SRect grown;
        if (getBoundBox(image, {x, y, 40, 40}, grown)) alone.add(grown);
      }
    }
    ASSERT_GE(swept.rects.size(), 1u);
    ASSERT_EQ(swept.rects.size(), alone.rects.size());
    for (std::size_t i = 0; i < swept.rects.size(); ++i) {
      EXPECT_EQ(swept.rects[i].count, alone.rects[i].count) << i;
      EXPECT_EQ(swept.rects[i].rect.x, alone.rects[i].rect.x) << i;
      EXPECT_EQ(swept.rects[i].rect.y, alone.rects[i].rect.y) << i;
      EXPECT_EQ(swept.rects[i].rect.width, alone.rects[i].rect.width) << i;
      EXPECT_EQ(swept.rects[i].rect.height, alone.rects[i].rect.height) << i;
    }
  }
}

TEST(DataMatrixLocatorTest, SweepAndPassLevelsAreOtsusOwn) {
  // The sweep's levels come from shared block histograms: its windows' eight
  // at a time (windows of very different level counts side by side, level
  // sums from the blocks), its passes' boxes from blocks reaching past the
  // box or short of it and from the box before. Each must be the level
  // `otsu` finds in that window or box alone. One image after another, so
  // that what an earlier image left in memory would show.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> pixels;
    int width, height;
  };
  std::vector<Case> cases;
  for (unsigned seed : {11u, 12u}) cases.push_back({"textured scene", texturedScene(640, 480, seed), 640, 480});
  cases.push_back({"inverted scene, sides not in whole blocks", texturedScene(403, 301, 13), 403, 301});
  for (std::uint8_t& p : cases.back().pixels) p = static_cast<std::uint8_t>(255 - p);
  cases.push_back({"scene reaching both ends of the levels", texturedScene(480, 480, 14), 480, 480});
  for (std::uint8_t& p : cases.back().pixels) p = static_cast<std::uint8_t>(std::clamp((p - 128) * 3 + 128, 0, 255));
  // Flat regions (windows of one level, or a few) beside full noise (windows
  // of nearly every level): lanes of a batch end far apart.
  std::vector<std::uint8_t> patches(static_cast<std::size_t>(520) * 300, 90);
  std::mt19937 random(15);
  std::uniform_int_distribution<int> anyLevel(0, 255);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 520; ++x) {
      std::uint8_t& p = patches[static_cast<std::size_t>(y) * 520 + x];
      if ((x / 60 + y / 60) % 3 == 0) p = static_cast<std::uint8_t>(anyLevel(random));
      if ((x / 60 + y / 60) % 3 == 1) p = static_cast<std::uint8_t>(100 + (x + y) % 3);
    }
  }
  cases.push_back({"flat patches beside noise", patches, 520, 300});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SImage image = view(c.pixels, c.width, c.height);
    const std::vector<int> windows = sweepLevels(image);
    const int columns = (c.width - 40 + 12) / 13;
    const int rows = (c.height - 40 + 12) / 13;
    ASSERT_EQ(windows.size(), static_cast<std::size_t>(columns * rows));
    for (int r = 0; r < rows; ++r) {
      for (int col = 0; col < columns; ++col) {
        ASSERT_EQ(windows[static_cast<std::size_t>(r * columns + col)], otsu(c.pixels.data(), c.width, {13 * col, 13 * r, 40, 40}))
            << "window " << col << ", " << r;
      }
    }
    // Boxes of every size and place (up to the image's right and bottom
    // edges, past its last whole block), some a few pixels off the one
    // before, some far from it.
    std::vector<SRect> boxes;
    std::uniform_int_distribution<int> side(11, std::min(c.width, c.height));
    for (int k = 0; k < 120; ++k) {
      SRect b{0, 0, side(random), side(random)};
      if (k % 3 != 0 && !boxes.empty()) {
        std::uniform_int_distribution<int> nudge(-4, 4);
        b = boxes.back();
        b.width = std::clamp(b.width + nudge(random), 11, c.width);
        b.height = std::clamp(b.height + nudge(random), 11, c.height);
        b.x += nudge(random);
        b.y += nudge(random);
      }
      b.x = std::clamp(b.x, 0, c.width - b.width);
      b.y = std::clamp(b.y, 0, c.height - b.height);
      if (k % 3 == 0) {
        b.x = std::uniform_int_distribution<int>(0, c.width - b.width)(random);
        b.y = std::uniform_int_distribution<int>(0, c.height - b.height)(random);
      }
      if (k == 1) b = {c.width - 60, c.height - 50, 60, 50};
      boxes.push_back(b);
    }
    // Boxes reaching past the image have no level, and the boxes after them
    // are measured as before.
    const std::vector<SRect> outside = {{c.width - 30, 5, 40, 20}, {-3, -3, 20, 20}};
    boxes.insert(boxes.begin() + 2, outside.begin(), outside.end());
    const std::vector<int> passes = passLevels(image, boxes);
    ASSERT_EQ(passes.size(), boxes.size());
    EXPECT_EQ(passes[2], -1);
    EXPECT_EQ(passes[3], -1);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      if (k == 2 || k == 3) continue;
      ASSERT_EQ(passes[k], otsu(c.pixels.data(), c.width, boxes[k]))
          << "box " << k << ": " << boxes[k].x << ", " << boxes[k].y << ", " << boxes[k].width << " x " << boxes[k].height;
    }
  }
}

TEST(DataMatrixMainDecodeTest, AFailingBoxEndsThePass) {
  const ModuleMatrix m = barcode_test::encodeAll({{Encoding::kDmtxwrite, "TV-0042-PLIMBO", "-s 16x16"}})[0];
  std::vector<std::uint8_t> pixels = barcode_test::render(m, {.moduleSize = 7.0f});
  const SImage image = view(pixels, 480, 480);
  const SRect symbol{179, 179, 121, 121};
  const SRect empty{10, 10, 60, 60};
  std::vector<core::ZRef<core::ZResult>> results;
  decode(image, {symbol}, results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->getText()->getText(), "TV-0042-PLIMBO");
  EXPECT_EQ(results[0]->getBarcodeFormat(), core::DATA_MATRIX);
  EXPECT_EQ(results[0]->getResultPoints()[0]->getX(), 179);
  EXPECT_EQ(results[0]->getResultPoints()[3]->getY(), 300);
  results.clear();
  EXPECT_ANY_THROW(decode(image, {empty, symbol}, results));
  EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace dmlib
