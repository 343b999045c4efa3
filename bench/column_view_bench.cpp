// The paging column view of the TV guide scrolled through a long row, beside
// a plain loop measured in the same iteration (bench/paired_passes.h; CPU
// time of the benchmark thread; "ratio" is column view / plain loop, smaller
// is better):
//
// - 10,000 columns of mixed widths (200 to 319 points) in a view 320 wide,
//   scrolled by code from the start to the end in steps of a tenth of the
//   view's width, each step laid out as the platform lays it out on a scroll
//   (the visible range, columns pooled and taken back, frames set).
//   Baseline: a plain loop over the same origins computing each step's
//   visible range with the same rule. Counters: "spare", the most column
//   views ever held beyond those in view (shown and pooled, less those in
//   view; one identifier, so at most 1 is the aim) and "made", the column
//   views the data source ever made.
//
// Run with the release preset: build/release/bench/column_view_bench
// (COLUMN_VIEW_BENCH_PASSES sets the passes, 7 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/ui_driver.h"
#include "share/TVViewController/VDHDHorizontalScrollView.h"

using namespace platform;

namespace {

constexpr std::size_t kColumns = 10'000;
constexpr double kViewWidth = 320;

double widthOf(std::size_t index) { return 200 + static_cast<double>((index * 53) % 120); }

class Columns : public VDHDHorizontalScrollViewDataSource, public VDHDHorizontalScrollViewDelegate {
 public:
  std::optional<std::size_t> numberOfColumnsInHorizontalScrollView(VDHDHorizontalScrollView&) override {
    return kColumns;
  }
  std::shared_ptr<View> horizontalScrollViewViewForColumn(VDHDHorizontalScrollView& view, std::size_t index) override {
    auto cell = view.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
      ++made;
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
    }
    cell->setTag(static_cast<std::int64_t>(index));
    return cell;
  }
  std::optional<double> horizontalScrollViewWidthForColumn(VDHDHorizontalScrollView&, std::size_t index) override {
    return widthOf(index);
  }
  std::size_t made = 0;
};

void BM_ScrollingThroughColumns(benchmark::State& state) {
  UiDriver ui;
  auto columns = std::make_shared<Columns>();
  auto view = std::make_shared<VDHDHorizontalScrollView>(Rect::make(0, 0, kViewWidth, 400));
  view->setViewDataSource(columns);
  view->setViewDelegate(columns);
  ui.window().addSubview(view);
  ui.settle();
  const double step = kViewWidth / 10;
  const double end = view->contentSize().width - kViewWidth;
  std::vector<float> origins = view->originPointList();
  std::size_t spare = 0;

  auto scrolled = [&] {
    for (double x = 0; x <= end; x += step) {
      view->setContentOffset({x, 0});
      view->layoutIfNeeded();
      const std::size_t inView = view->endIndex() - view->startIndex() + 1;
      spare = std::max(spare, view->onScreenViews().size() + view->pooledCount() - inView);
    }
    view->setContentOffset({0, 0});
    view->layoutIfNeeded();
  };
  auto plain = [&] {
    std::size_t start = 0, last = 0, sum = 0;
    const double contentWidth = view->contentSize().width;
    for (double x = 0; x <= end; x += step) {
      const double left = std::max(0.0, x);
      const double right = std::min(x + kViewWidth, contentWidth);
      for (std::size_t i = 0; i < origins.size(); ++i) {
        if (origins[i] <= left) start = i;
        if (origins[i] < right) last = i;
      }
      sum += last - start;
    }
    benchmark::DoNotOptimize(sum);
  };
  bench::pairedPasses(state, bench::passesFrom("COLUMN_VIEW_BENCH_PASSES"), bench::timedWhole(scrolled),
                      bench::timedWhole(plain), "column_view_ms", "plain_ms");
  state.counters["spare"] = static_cast<double>(spare);
  state.counters["made"] = static_cast<double>(columns->made);
  if (spare > 1) state.SkipWithError("more column views than those in view and one spare");
}

BENCHMARK(BM_ScrollingThroughColumns)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
