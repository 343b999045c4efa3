// Finder-pattern search, alignment search and the geometry detector on
// binary images drawn module by module (1 dark, 0 light).
#include "barcode/qr/detector/detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "barcode/qr/detector/alignment_pattern.h"
#include "barcode/qr/detector/finder_pattern.h"
#include "barcode/test_support/encoders.h"

namespace {

struct Binary {
  int W;
  int H;
  std::vector<std::uint8_t> px;
  Binary(int w, int h) : W(w), H(h), px(static_cast<std::size_t>(w) * h, 0) {}
  void fill(int x0, int y0, int w, int h, std::uint8_t v) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        if (x >= 0 && x < W && y >= 0 && y < H) px[static_cast<std::size_t>(y) * W + x] = v;
      }
    }
  }
  // A finder pattern of module m centred on (cx, cy) (its 7 × 7 modules).
  void finder(int cx, int cy, int m) {
    const int x0 = cx - 7 * m / 2;
    const int y0 = cy - 7 * m / 2;
    fill(x0, y0, 7 * m, 7 * m, 1);
    fill(x0 + m, y0 + m, 5 * m, 5 * m, 0);
    fill(x0 + 2 * m, y0 + 2 * m, 3 * m, 3 * m, 1);
  }
  // An alignment pattern of module m centred on (cx, cy) (its 5 × 5 modules).
  void alignment(int cx, int cy, int m) {
    const int x0 = cx - 5 * m / 2;
    const int y0 = cy - 5 * m / 2;
    fill(x0, y0, 5 * m, 5 * m, 1);
    fill(x0 + m, y0 + m, 3 * m, 3 * m, 0);
    fill(x0 + 2 * m, y0 + 2 * m, m, m, 1);
  }
  // A symbol's modules, module size m, top-left corner at (x0, y0).
  void symbol(const barcode_test::ModuleMatrix& matrix, int x0, int y0, int m) {
    for (int y = 0; y < matrix.dimension; ++y) {
      for (int x = 0; x < matrix.dimension; ++x) fill(x0 + x * m, y0 + y * m, m, m, matrix.get(x, y) ? 1 : 0);
    }
  }
};

// ---- Finder-pattern search

TEST(FinderPatternTest, RatioTest) {
  struct Case {
    int counts[5];
    bool pass;
  };
  const Case cases[] = {
      {{2, 2, 6, 2, 2}, true},
      {{5, 2, 6, 2, 2}, true},   // left outer run long, but longer than c1
      {{2, 2, 6, 2, 5}, true},   // the same on the right
      {{1, 2, 6, 2, 2}, false},  // left outer run short
      {{5, 2, 6, 2, 5}, false},  // both outer runs off
      {{1, 1, 2, 1, 1}, false},  // inner runs total 4
      {{2, 0, 6, 2, 2}, false},
      {{2, 2, 20, 2, 2}, false},  // centre too long
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FinderPatternFinder::foundPatternCross(c.counts), c.pass)
        << c.counts[0] << " " << c.counts[1] << " " << c.counts[2] << " " << c.counts[3] << " " << c.counts[4];
  }
}

TEST(FinderPatternTest, SightingsMergeOrStartNewCandidates) {
  FinderPattern p(100.0f, 100.0f, 3.0f);
  EXPECT_TRUE(p.aboutEquals(3.0f, 103.0f, 101.0f));
  FinderPattern merged = p.combineEstimate(103.0f, 101.0f, 4.0f);
  EXPECT_EQ(merged.getCount(), 2);
  EXPECT_FLOAT_EQ(merged.getX(), 100.5f);
  EXPECT_FLOAT_EQ(merged.getY(), 101.5f);
  EXPECT_FLOAT_EQ(merged.getEstimatedModuleSize(), 3.5f);
  // Too far, or a size off by more than both 1 pixel and the estimate.
  EXPECT_FALSE(p.aboutEquals(3.0f, 103.5f, 100.0f));
  EXPECT_FALSE(p.aboutEquals(6.5f, 100.0f, 100.0f));
  EXPECT_TRUE(p.aboutEquals(6.0f, 100.0f, 100.0f));
}

TEST(FinderPatternTest, CoarseScanStepsBySixUntilAHitThenByTwo) {
  // The core spans rows 100 … 111 (module 4). Rows 5, 11, … 95 see no
  // pattern; row 101 records one and the step becomes 2: rows 101 … 111.
  Binary image(480, 480);
  image.finder(240, 106, 4);
  FinderPatternFinder finder;
  finder.find(image.px.data(), image.W, image.H);
  ASSERT_EQ(finder.getCount(), 1);
  EXPECT_EQ(finder.candidate(0).getCount(), 6);
  EXPECT_NEAR(finder.candidate(0).getX(), 240.0f, 0.6f);
  EXPECT_NEAR(finder.candidate(0).getY(), 106.0f, 0.6f);
  EXPECT_NEAR(finder.candidate(0).getEstimatedModuleSize(), 4.0f, 0.01f);

  // The fine scan visits rows 1, 3, …: the six odd core rows.
  finder.find1(image.px.data(), image.W, image.H);
  ASSERT_EQ(finder.getCount(), 1);
  EXPECT_EQ(finder.candidate(0).getCount(), 6);
}

TEST(FinderPatternTest, CrossChecksRefuseLopsidedPatterns) {
  Binary image(200, 200);
  image.finder(100, 100, 4);
  FinderPatternFinder finder;
  finder.setImage(image.px.data(), image.W, image.H);
  ASSERT_TRUE(finder.crossCheckVertical(100, 100, 12).has_value());
  EXPECT_NEAR(*finder.crossCheckVertical(100, 100, 12), 100.0f, 0.6f);
  EXPECT_NEAR(*finder.crossCheckHorizontal(100, 100, 12), 100.0f, 0.6f);
  // A light ring longer than maxCount fails.
  EXPECT_FALSE(finder.crossCheckVertical(100, 100, 3).has_value());
  // A column through the light ring is no pattern.
  EXPECT_FALSE(finder.crossCheckVertical(100, 89, 12).has_value());
  EXPECT_FALSE(finder.crossCheckVertical(-1, 100, 12).has_value());
}

TEST(FinderPatternTest, SimplecheckKeepsConfirmedCandidatesBySightings) {
  auto run = [](std::vector<FinderPattern> candidates) {
    FinderPatternFinder finder;
    for (std::size_t i = 0; i < candidates.size(); ++i) finder.candidate(static_cast<int>(i)) = candidates[i];
    finder.setCount(static_cast<int>(candidates.size()));
    bool ok = Detector::simplecheck(finder);
    std::vector<FinderPattern> kept;
    for (int i = 0; i < finder.getCount(); ++i) kept.push_back(finder.candidate(i));
    return std::make_pair(ok, kept);
  };
  // A, B, C with hits 2, 2, 3 end as C, B, A.
  auto [ok, kept] = run({{10, 10, 4, 2}, {90, 10, 4, 2}, {10, 90, 4.5f, 3}});
  ASSERT_TRUE(ok);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].getX(), 10);
  EXPECT_EQ(kept[0].getY(), 90);
  EXPECT_EQ(kept[1].getX(), 90);
  EXPECT_EQ(kept[2].getX(), 10);
  EXPECT_EQ(kept[2].getY(), 10);

  // A candidate seen once never survives, even though it counts for others.
  auto [ok1, kept1] = run({{10, 10, 4, 2}, {90, 10, 4, 2}, {10, 90, 4, 1}});
  EXPECT_FALSE(ok1);
  EXPECT_EQ(kept1.size(), 2u);
  // Module sizes beyond 3/2 of each other do not confirm.
  auto [ok2, kept2] = run({{10, 10, 4, 2}, {90, 10, 4, 2}, {10, 90, 6, 2}, {50, 50, 2.6f, 2}});
  EXPECT_FALSE(ok2);
  EXPECT_EQ(kept2.size(), 0u);
  // Two candidates never pass.
  auto [ok3, kept3] = run({{10, 10, 4, 5}, {90, 10, 4, 5}});
  EXPECT_FALSE(ok3);
}

// ---- Alignment search

TEST(AlignmentPatternTest, RatioTestOfTheOuterLightRuns) {
  AlignmentPatternFinder finder;
  Binary image(100, 100);
  image.alignment(50, 50, 5);
  finder.find(image.px.data(), image.W, image.H, 30, 30, 40, 40, 5.0f);  // sets the module size
  struct Case {
    int counts[3];
    bool pass;
  };
  const Case cases[] = {
      {{5, 5, 5}, true},   {{10, 4, 1}, true},  // exactly 10: any partner
      {{11, 3, 1}, false}, {{11, 2, 9}, true},  // 4 × 9 ≥ 3 × 11
      {{9, 5, 1}, false},  {{9, 5, 6}, true},   // 3 × 6 ≥ 2 × 9
      {{5, 9, 4}, false},                       // centre longer than 4/3 of the mean
      {{1, 1, 1}, false},                       // mean 1, module 5
      {{0, 5, 5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finder.foundPatternCross(c.counts), c.pass) << c.counts[0] << " " << c.counts[1] << " " << c.counts[2];
  }
}

TEST(AlignmentPatternTest, FindsThePatternAndSkipsListedOnes) {
  Binary image(200, 200);
  image.alignment(100, 90, 4);
  AlignmentPatternFinder finder;
  AlignmentPattern p = finder.find(image.px.data(), image.W, image.H, 70, 60, 60, 60, 4.0f);
  EXPECT_NEAR(p.getX(), 100.0f, 1.0f);
  EXPECT_NEAR(p.getY(), 90.0f, 1.0f);
  // Still path: a pattern within 1 pixel of a listed one is passed over.
  std::vector<AlignmentPattern> listed{AlignmentPattern(p.getX() + 1.0f, p.getY() - 1.0f, 4.0f)};
  AlignmentPattern q =
      AlignmentPatternFinder().BigImage_find(image.px.data(), image.W, image.H, 70, 60, 60, 60, 4.0f, listed);
  EXPECT_EQ(q.getX(), 0.0f);
  // Empty or oversized areas find nothing.
  EXPECT_EQ(AlignmentPatternFinder().find(image.px.data(), image.W, image.H, 70, 60, 0, 60, 4.0f).getX(), 0.0f);
  EXPECT_EQ(AlignmentPatternFinder().find(image.px.data(), image.W, image.H, 0, 0, 201, 60, 4.0f).getX(), 0.0f);
}

// ---- Geometry detector

class DetectorTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> modules = std::vector<std::uint8_t>(3 * Detector::kGridBytes, 7);

  int camera(const Binary& image, FinderPattern p[3], int triple, tarRESULT& record,
             AlignmentPattern* alignment = nullptr) {
    Detector detector;
    detector.setImage(image.px.data(), image.W, image.H);
    record.modules = modules.data();
    AlignmentPattern a;
    int code = detector.GetGoodPatterns(p, a, record, triple);
    if (alignment) *alignment = a;
    return code;
  }
  int still(const Binary& image, FinderPattern p[3], int triple, tarRESULT& record,
            std::vector<AlignmentPattern>& candidates) {
    Detector detector;
    detector.setImage(image.px.data(), image.W, image.H);
    record.modules = modules.data();
    return detector.BigImage_GetGoodPatterns(p, candidates, record, triple);
  }
};

TEST_F(DetectorTest, CodesOfSyntheticTriples) {
  // A, B, C of a 29-module symbol (finder centres 22 modules apart), module 4.
  Binary image(300, 300);
  image.finder(50, 50, 4);
  image.finder(138, 50, 4);
  image.finder(50, 138, 4);
  Binary blank(300, 300);
  struct Case {
    const char* name;
    const Binary* image;
    FinderPattern p[3];
    int triple;
    int code;
  };
  const Case cases[] = {
      {"well formed, any order", &image, {{138, 50, 4, 3}, {50, 138, 4, 3}, {50, 50, 4, 3}}, 0, 1},
      {"well formed, later triple", &image, {{50, 138, 4, 3}, {50, 50, 4, 3}, {138, 50, 4, 3}}, 5, 1},
      {"module sizes 3.0 and 4.1", &image, {{50, 50, 3.0f, 3}, {138, 50, 4.1f, 3}, {50, 138, 4, 3}}, 0, -1},
      {"legs 1 : 2.5", &image, {{50, 50, 4, 3}, {138, 50, 4, 3}, {50, 270, 4, 3}}, 0, -2},
      {"legs 1 : 1.4 first triple", &image, {{50, 50, 4, 3}, {138, 50, 4, 3}, {50, 173, 4, 3}}, 0, 1},
      {"legs 1 : 1.4 later triple", &image, {{50, 50, 4, 3}, {138, 50, 4, 3}, {50, 173, 4, 3}}, 1, -2},
      // 120° at A: cos −0.5 passes only as the first triple (−3 later).
      {"120 degrees later triple", &image, {{100, 100, 4, 3}, {188, 100, 4, 3}, {56, 176, 4, 3}}, 1, -3},
      {"150 degrees first triple", &image, {{100, 100, 4, 3}, {188, 100, 4, 3}, {24, 144, 4, 3}}, 0, -3},
      {"nothing to measure", &blank, {{50, 50, 4, 3}, {138, 50, 4, 3}, {50, 138, 4, 3}}, 0, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinderPattern p[3] = {c.p[0], c.p[1], c.p[2]};
    tarRESULT record;
    EXPECT_EQ(camera(*c.image, p, c.triple, record), c.code);
  }
  // The 120° angle as the first triple gets past the angle test.
  FinderPattern wide[3] = {{100, 100, 4, 3}, {188, 100, 4, 3}, {56, 176, 4, 3}};
  tarRESULT record;
  EXPECT_NE(camera(image, wide, 0, record), Detector::kWrongAngle);
  // Sizes 3.0 and 4.1 pass the still path's looser limit.
  std::vector<AlignmentPattern> candidates;
  FinderPattern sizes[3] = {{50, 50, 3.0f, 3}, {138, 50, 4.1f, 3}, {50, 138, 4, 3}};
  EXPECT_NE(still(image, sizes, 0, record, candidates), Detector::kModuleSizesDiffer);
  FinderPattern tooDifferent[3] = {{50, 50, 3.0f, 3}, {138, 50, 5.1f, 3}, {50, 138, 4, 3}};
  EXPECT_EQ(still(image, tooDifferent, 0, record, candidates), Detector::kModuleSizesDiffer);
}

TEST_F(DetectorTest, DimensionOutOfRange) {
  // Finder centres 10 modules apart: 17 modules.
  Binary image(200, 200);
  image.finder(50, 50, 4);
  image.finder(90, 50, 4);
  image.finder(50, 90, 4);
  FinderPattern p[3] = {{50, 50, 4, 3}, {90, 50, 4, 3}, {50, 90, 4, 3}};
  tarRESULT record;
  EXPECT_EQ(camera(image, p, 0, record), Detector::kBadDimension);
}

TEST_F(DetectorTest, DimensionsAreOneMoreThanAMultipleOfFour) {
  // With module sizes of 1, the distances give c, and base = c + 7.
  const int bases[][2] = {{24, 25}, {25, 25}, {26, 25}, {27, 29}, {28, 29}};
  for (const auto& [base, dimension] : bases) {
    const float c = static_cast<float>(base - 7);
    EXPECT_EQ(Detector::computeDimension1(ResultPoint(0, 0), ResultPoint(c, 0), ResultPoint(0, c), 1.0f, 1.0f),
              dimension)
        << base;
  }
}

TEST_F(DetectorTest, OrdersPointsAndMeasuresTheModule) {
  Binary image(300, 300);
  image.finder(50, 50, 4);
  image.finder(138, 50, 4);
  image.finder(50, 138, 4);
  Detector detector;
  detector.setImage(image.px.data(), image.W, image.H);
  std::optional<float> size = detector.calculateModuleSizeOneWay(ResultPoint(50, 50), ResultPoint(138, 50));
  ASSERT_TRUE(size.has_value());
  EXPECT_NEAR(*size, 4.0f, 0.25f);
  // Given in the order top-right, bottom-left, top-left (and mirrored by the
  // cross product), the record holds bottom-left, top-left, top-right.
  FinderPattern p[3] = {{138, 50, 4, 3}, {50, 138, 4, 3}, {50, 50, 4, 3}};
  tarRESULT record;
  AlignmentPattern alignment;
  ASSERT_EQ(camera(image, p, 0, record, &alignment), 1);
  EXPECT_EQ(record.dimension, 29);
  EXPECT_EQ(record.pointCount, 4);
  EXPECT_EQ(record.pointX[0], 50);
  EXPECT_EQ(record.pointY[0], 138);
  EXPECT_EQ(record.pointX[1], 50);
  EXPECT_EQ(record.pointY[1], 50);
  EXPECT_EQ(record.pointX[2], 138);
  EXPECT_EQ(record.pointY[2], 50);
  // No alignment pattern drawn: slot 3 is (0, 0), and the grid was sampled
  // with the estimated corner: its top-left 7 × 7 modules are a finder.
  EXPECT_EQ(alignment.getX(), 0.0f);
  EXPECT_EQ(record.pointX[3], 0);
  EXPECT_EQ(record.pointY[3], 0);
  EXPECT_EQ(modules[0], 0);
  EXPECT_EQ(modules[29 + 1], 1);
  EXPECT_EQ(modules[2 * 29 + 2], 0);
}

TEST_F(DetectorTest, WithoutAlignmentTheCornerIsTheParallelogramsFourth) {
  Detector detector;
  ResultPoint a(40, 60), b(140, 70), c(30, 160);
  PerspectiveTransform t = detector.createTransform(a, b, c, AlignmentPattern(), 25);
  float corner[2] = {21.5f, 21.5f};
  t.transformPoints(corner, 2);
  EXPECT_NEAR(corner[0], 140 - 40 + 30, 0.01f);
  EXPECT_NEAR(corner[1], 70 - 60 + 160, 0.01f);
  // With an alignment pattern, 3 modules further in maps onto it.
  PerspectiveTransform u = detector.createTransform(a, b, c, AlignmentPattern(118, 150, 4), 25);
  float inner[2] = {18.5f, 18.5f};
  u.transformPoints(inner, 2);
  EXPECT_NEAR(inner[0], 118, 0.01f);
  EXPECT_NEAR(inner[1], 150, 0.01f);
}

TEST_F(DetectorTest, TwentyOneModulesGiveFourGrids) {
  barcode_test::ModuleMatrix matrix = barcode_test::qrencodeQr("VERSION ONE", 1, 'M');
  ASSERT_EQ(matrix.dimension, 21);
  Binary image(200, 200);
  image.symbol(matrix, 40, 40, 5);
  // Finder centres 14 modules apart: (57.5, 57.5), (127.5, 57.5), (57.5, 127.5).
  for (bool stillPath : {false, true}) {
    SCOPED_TRACE(stillPath ? "still" : "camera");
    std::fill(modules.begin(), modules.end(), 7);
    FinderPattern p[3] = {{57.5f, 57.5f, 5, 3}, {127.5f, 57.5f, 5, 3}, {57.5f, 127.5f, 5, 3}};
    tarRESULT record;
    std::vector<AlignmentPattern> candidates;
    ASSERT_EQ(stillPath ? still(image, p, 0, record, candidates) : camera(image, p, 0, record), 1);
    EXPECT_EQ(record.dimension, 21);
    EXPECT_EQ(record.pointCount, 3);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(record.samplingResult[k], 1);
      int wrong = 0;
      for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) wrong += (modules[static_cast<std::size_t>(k * 441 + y * 21 + x)] == 0) != matrix.get(x, y);
      }
      EXPECT_EQ(wrong, 0) << "grid " << k;
    }
    EXPECT_EQ(modules[4 * 441], 7);  // nothing written past the fourth grid
  }
}

TEST_F(DetectorTest, StillPathSamplesOneGridPerAlignmentCandidate) {
  barcode_test::ModuleMatrix matrix = barcode_test::qrencodeQr("VERSION TWO ALIGNMENT", 2, 'M');
  ASSERT_EQ(matrix.dimension, 25);
  Binary image(200, 200);
  image.symbol(matrix, 30, 30, 5);
  // Finder centres (47.5, 47.5), (137.5, 47.5), (47.5, 137.5); the alignment
  // pattern's centre is module (18.5, 18.5): (122.5, 122.5).
  FinderPattern p[3] = {{47.5f, 47.5f, 5, 3}, {137.5f, 47.5f, 5, 3}, {47.5f, 137.5f, 5, 3}};
  tarRESULT record;
  std::vector<AlignmentPattern> candidates;
  ASSERT_EQ(still(image, p, 0, record, candidates), 1);
  // Every allowance factor sees the pattern: it is listed once (other
  // candidates found in the data modules are listed after it).
  ASSERT_GE(candidates.size(), 1u);
  for (std::size_t i = 1; i < candidates.size(); ++i) EXPECT_FALSE(candidates[i].near(candidates[0]));
  EXPECT_NEAR(candidates[0].getX(), 122.5f, 1.0f);
  EXPECT_NEAR(candidates[0].getY(), 122.5f, 1.0f);
  int wrong = 0;
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 25; ++x) wrong += (modules[static_cast<std::size_t>(y * 25 + x)] == 0) != matrix.get(x, y);
  }
  EXPECT_EQ(wrong, 0);

  // Without an alignment pattern the still path samples nothing: −6.
  Binary finders(200, 200);
  finders.finder(47, 47, 5);
  finders.finder(137, 47, 5);
  finders.finder(47, 137, 5);
  std::vector<AlignmentPattern> none;
  EXPECT_EQ(still(finders, p, 0, record, none), Detector::kNoAlignment);
}

TEST_F(DetectorTest, ReverseRunIsScaledBackToTheImageEdge) {
  // A finder 14 pixels from the left edge: the reverse half of a run towards
  // a point 200 pixels to the right would end at x = −172.
  Binary image(300, 100);
  image.finder(14, 50, 4);
  Detector detector;
  detector.setImage(image.px.data(), image.W, image.H);
  std::optional<float> run = detector.sizeOfBlackWhiteBlackRunBothWays(14, 50, 214, 50);
  ASSERT_TRUE(run.has_value());
  // Forward 3.5 modules (14 pixels), backward to the first dark pixel of the
  // outer ring, 2.5 modules (11 pixels from x = 14 to x = 3), less the
  // start pixel counted twice.
  EXPECT_FLOAT_EQ(*run, 14.0f + 11.0f - 1.0f);
}

}  // namespace
