// A flow layout of 50,000 items in 5,000 sections (10 squares of 100 points
// each, 3 to a line of 320 points, 10 points apart: 4 lines and 430 points a
// section) on a 320 x 568 screen:
//
// - BM_PreparePairs: the flow layout's `prepareLayout` against a plain loop
//   that computes the same frames (the same line rule) into a vector, 20 of
//   each a pass; flow_delegate:0 with the layout's own sizes, :1 with a
//   collection view delegate asked every flow question (and answering
//   none);
// - BM_QueryTopMiddleEnd: one screen's rectangle query (the elements of
//   568 points) at the top, the middle and the end of the content;
// - BM_ScrollPairs: a scroll from the top to the end through
//   `UiDriver::scrollTo` (a person's drag in steps of kDriverDragStep, each a
//   layout pass that realises what comes into view and reuses the cells
//   that leave), against a TableView of the same 50,000 rows in the same
//   5,000 sections, 43 points high so that the content is as long, scrolled
//   the same way. "max_cells" is the most cells the collection view held
//   realised after any step, "limit" the cells of the lines a screen can
//   meet plus one line.
//
// Each pair runs both sides in turn and reports the median ratio of their
// CPU times ("ratio": the collection view's side over the other), so that
// both passes of a pair meet the same load of a shared machine, and each
// side's median pass in milliseconds.
//
//   cmake --preset release && cmake --build --preset release --target collection_view_bench
//   build/release/bench/collection_view_bench
//
// COLLECTION_BENCH_PASSES sets another number of timed pairs (default 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr std::int64_t kSections = 5'000;
constexpr std::int64_t kItemsPerSection = 10;
constexpr double kSide = 100;
constexpr double kSpacing = 10;
constexpr double kSectionHeight = 4 * kSide + 3 * kSpacing;  // 430
constexpr double kWidth = 320;
constexpr double kHeight = 568;

int passes() { return bench::passesFrom("COLLECTION_BENCH_PASSES"); }

double cpuSeconds() { return bench::threadCpuSeconds(); }
using bench::median;

template <typename A, typename B>
void pairs(benchmark::State& state, A a, B b) {
  bench::pairedPasses(state, passes(), bench::timedWhole(a), bench::timedWhole(b), "collection_ms", "other_ms");
}

class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  std::int64_t numberOfSectionsInCollectionView(CollectionView&) override { return kSections; }
  std::int64_t collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t) override {
    return kItemsPerSection;
  }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    return cv.dequeueReusableCellWithReuseIdentifier("photo", ip);
  }
  void scrollViewDidScroll(ScrollView& sv) override {
    maxCells = std::max(maxCells, static_cast<CollectionView&>(sv).visibleCells().size());
  }
  std::size_t maxCells = 0;
};

std::shared_ptr<CollectionViewFlowLayout> layout() {
  auto flow = std::make_shared<CollectionViewFlowLayout>();
  flow->setItemSize({kSide, kSide});
  flow->setMinimumLineSpacing(kSpacing);
  flow->setMinimumInteritemSpacing(kSpacing);
  return flow;
}

std::shared_ptr<CollectionView> makeCollection(UiDriver& ui, const std::shared_ptr<Grid>& grid,
                                               std::shared_ptr<CollectionViewFlowLayout> flow) {
  auto cv = std::make_shared<CollectionView>(Rect::make(0, 0, kWidth, kHeight), std::move(flow));
  cv->registerClassForCellWithReuseIdentifier(CollectionView::cellClass<CollectionViewCell>(), "photo");
  cv->setDataSource(grid);
  cv->setDelegate(grid);
  ui.window().addSubview(cv);
  ui.settle();
  return cv;
}

// The same frames by the same rule, into a vector: fixed sizes, lines of the
// items that fit, justified but the last, left-aligned at the spacing last.
std::vector<Rect> plainFrames() {
  std::vector<Rect> frames;
  frames.reserve(static_cast<std::size_t>(kSections * kItemsPerSection));
  double y = 0;
  for (std::int64_t s = 0; s < kSections; ++s) {
    std::int64_t i = 0;
    while (i < kItemsPerSection) {
      double used = kSide;
      std::int64_t j = i + 1;
      while (j < kItemsPerSection && used + kSpacing + kSide <= kWidth) {
        used += kSpacing + kSide;
        ++j;
      }
      const bool last = j == kItemsPerSection;
      const auto count = static_cast<double>(j - i);
      double x = 0, gap = kSpacing;
      if (!last && count == 1) x = (kWidth - kSide) / 2;
      else if (!last && used < kWidth) gap = (kWidth - count * kSide) / (count - 1);
      for (std::int64_t k = i; k < j; ++k) {
        frames.push_back(Rect::make(x, y, kSide, kSide));
        x += kSide + gap;
      }
      y += kSide + (last ? 0 : kSpacing);
      i = j;
    }
  }
  return frames;
}

void BM_PreparePairs(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto grid = std::make_shared<Grid>();
  auto flow = layout();
  auto cv = makeCollection(ui, grid, flow);
  if (state.range(0) == 0) cv->setDelegate(std::weak_ptr<CollectionViewDelegate>());
  std::size_t count = 0;
  // Each pass prepares 20 times, so that a pass is long beside the clock's grain.
  pairs(
      state,
      [&] {
        for (int k = 0; k < 20; ++k) {
          flow->prepareLayout();
          benchmark::DoNotOptimize(flow->collectionViewContentSize());
        }
      },
      [&] {
        for (int k = 0; k < 20; ++k) {
          auto frames = plainFrames();
          count = frames.size();
          benchmark::DoNotOptimize(frames.data());
        }
      });
  state.counters["items"] = static_cast<double>(count);
  state.counters["content_height"] = flow->collectionViewContentSize().height;
}
BENCHMARK(BM_PreparePairs)->ArgName("flow_delegate")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One screen's query at three places, each a pass of 2,000 queries; "ratio"
// is the end's over the top's.
void BM_QueryTopMiddleEnd(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto grid = std::make_shared<Grid>();
  auto flow = layout();
  auto cv = makeCollection(ui, grid, flow);
  const double end = flow->collectionViewContentSize().height - kHeight;
  std::size_t answered = 0;
  auto queries = [&](double y) {
    return [&, y] {
      for (int q = 0; q < 2'000; ++q) {
        auto out = flow->layoutAttributesForElementsInRect(Rect::make(0, y, kWidth, kHeight));
        answered = out.size();
        benchmark::DoNotOptimize(out.data());
      }
    };
  };
  // The middle against the top first (its own pairs), then the end against the top.
  queries(end / 2)();
  std::vector<double> middleRatios;
  for (int p = 0; p < passes(); ++p) {
    const double t0 = cpuSeconds();
    queries(end / 2)();
    const double t1 = cpuSeconds();
    queries(0)();
    middleRatios.push_back((t1 - t0) / (cpuSeconds() - t1));
  }
  pairs(state, queries(end), queries(0));
  state.counters["answered"] = static_cast<double>(answered);
  state.counters["middle_over_top"] = median(middleRatios);
}
BENCHMARK(BM_QueryTopMiddleEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::int64_t numberOfSectionsInTableView(TableView&) override { return kSections; }
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override { return kItemsPerSection; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("photo");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "photo");
    return cell;
  }
  std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, IndexPath) override {
    return kSectionHeight / kItemsPerSection;
  }
};

void BM_ScrollPairs(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto grid = std::make_shared<Grid>();
  auto cv = makeCollection(ui, grid, layout());
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<TableView>(Rect::make(0, 0, kWidth, kHeight));
  table->setDataSource(rows);
  table->setDelegate(rows);
  ui.window().addSubview(table);
  ui.settle();
  auto scroll = [&](ScrollView& view) {
    view.setContentOffset({0, 0});
    ui.settle();
    ui.scrollTo(view, view.maximumContentOffset());
  };
  // Each side alone in the window while it scrolls.
  pairs(
      state,
      [&] {
        table->setHidden(true);
        cv->setHidden(false);
        scroll(*cv);
      },
      [&] {
        cv->setHidden(true);
        table->setHidden(false);
        scroll(*table);
      });
  const auto lines = static_cast<std::size_t>(std::ceil(kHeight / (kSide + kSpacing))) + 1;
  state.counters["max_cells"] = static_cast<double>(grid->maxCells);
  state.counters["limit"] = static_cast<double>((lines + 1) * 3);
  state.counters["content_height"] = cv->contentSize().height;
}
BENCHMARK(BM_ScrollPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
