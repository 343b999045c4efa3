// The timeline's layout and expansion, on a 320 x 568 phone:
//
// - BM_QueryPairs: rectangle queries of PXMomentLayout over 5,000 moments
//   (counts mixed: two of every three moments have 1 to 8 photos, the third
//   9 to 27, shown collapsed to nine with the big square), one screen of 568
//   points at a time from the top to the end, against the plain
//   CollectionViewFlowLayout answering the same rectangles for the same item
//   sizes (both prepared beforehand; only the queries are timed);
// - BM_ExpandPairs: expanding a moment of 1,000 photos (one batch of 991
//   inserts) and the layout pass that follows, against `reloadData` of the
//   same content (the moment already expanded) and its layout pass, among
//   200 or 5,000 other moments (others:200, others:5000; the mix above).
//
// Each pair runs both sides in turn and reports the median ratio of their
// CPU times ("ratio": the timeline's side over the other), and each side's
// median pass in milliseconds.
//
//   cmake --preset release && cmake --build --preset release --target moment_layout_bench
//   build/release/bench/moment_layout_bench
//
// MOMENT_BENCH_PASSES sets another number of timed pairs (default 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "album/screens/PXExpandableCollectionView.h"
#include "album/screens/PXMomentLayout.h"
#include "platform/ui/durations.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr double kHeight = 568;

int passes() { return bench::passesFrom("MOMENT_BENCH_PASSES"); }

double cpuSeconds() { return bench::threadCpuSeconds(); }
using bench::median;

// Each side returns the CPU seconds of its timed part.
void pairs(benchmark::State& state, const std::function<double()>& a, const std::function<double()>& b) {
  bench::pairedPasses(state, passes(), a, b, "timeline_ms", "other_ms");
}

// Moments of the given photo counts, keyed by their index; item sizes from
// the moment layout when it lays them out, else from `sizes`.
class Moments : public PXExpandableCollectionViewDataSource, public PXExpandableCollectionViewDelegate {
 public:
  std::vector<std::int64_t> counts;
  std::shared_ptr<PXMomentLayout> momentLayout;
  // Per section, the sizes the plain side answers.
  std::vector<std::vector<Size>> sizes;

  std::int64_t numberOfSectionsInCollectionView(CollectionView&) override {
    return static_cast<std::int64_t>(counts.size());
  }
  std::int64_t collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t s) override {
    return counts[static_cast<std::size_t>(s)];
  }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    return cv.dequeueReusableCellWithReuseIdentifier("cell", ip);
  }
  std::optional<std::string> collectionViewKeyForSection(CollectionView&, std::int64_t s) override {
    return std::to_string(s);
  }
  std::int64_t collectionViewCollapseThresholdForSection(CollectionView&, std::int64_t) override { return 9; }
  std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView& cv, CollectionViewLayout& layout,
                                                                IndexPath ip) override {
    if (&layout == momentLayout.get()) return momentLayout->sizeForItemAtIndexPath(ip);
    return sizes[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.item())];
  }
};

void timelineInsets(CollectionViewFlowLayout& layout) {
  layout.setSectionInset(EdgeInsets{0, 8, 10, 8});
  layout.setMinimumLineSpacing(2);
  layout.setMinimumInteritemSpacing(2);
}

template <typename View>
std::shared_ptr<View> makeView(UiDriver& ui, const std::shared_ptr<Moments>& moments,
                               std::shared_ptr<CollectionViewLayout> layout) {
  auto view = std::make_shared<View>(ui.window().bounds(), std::move(layout));
  view->registerClassForCellWithReuseIdentifier(CollectionView::cellClass<CollectionViewCell>(), "cell");
  view->setDataSource(moments);
  view->setDelegate(moments);
  ui.window().addSubview(view);
  ui.settle();
  return view;
}

void BM_QueryPairs(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto moments = std::make_shared<Moments>();
  for (int i = 0; i < 5'000; ++i) moments->counts.push_back(i % 3 == 2 ? 9 + (i * 7) % 19 : 1 + (i * 5) % 8);
  auto momentLayout = std::make_shared<PXMomentLayout>();
  timelineInsets(*momentLayout);
  moments->momentLayout = momentLayout;
  auto timeline = makeView<PXExpandableCollectionView>(ui, moments, momentLayout);
  // The plain side: the same sizes, the counts the timeline reports.
  auto plainMoments = std::make_shared<Moments>();
  for (std::size_t s = 0; s < moments->counts.size(); ++s) {
    const auto section = static_cast<std::int64_t>(s);
    const std::int64_t shown = timeline->numberOfItemsInSection(section);
    plainMoments->counts.push_back(shown);
    std::vector<Size> sizes;
    for (std::int64_t i = 0; i < shown; ++i)
      sizes.push_back(momentLayout->sizeForItemAtIndexPath(IndexPath::forItem(i, section)));
    plainMoments->sizes.push_back(std::move(sizes));
  }
  auto plainLayout = std::make_shared<CollectionViewFlowLayout>();
  timelineInsets(*plainLayout);
  auto plain = makeView<CollectionView>(ui, plainMoments, plainLayout);
  const double end = momentLayout->collectionViewContentSize().height;
  std::size_t answered = 0;
  auto queries = [&](CollectionViewLayout& layout) {
    const double t0 = cpuSeconds();
    for (double y = 0; y < end; y += kHeight)
      answered += layout.layoutAttributesForElementsInRect(Rect::make(0, y, 320, kHeight)).size();
    return cpuSeconds() - t0;
  };
  pairs(state, [&] { return queries(*momentLayout); }, [&] { return queries(*plainLayout); });
  state.counters["screens"] = end / kHeight;
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_QueryPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExpandPairs(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto moments = std::make_shared<Moments>();
  moments->counts.push_back(1'000);
  for (std::int64_t i = 0; i < state.range(0); ++i)
    moments->counts.push_back(i % 3 == 2 ? 9 + (i * 7) % 19 : 1 + (i * 5) % 8);
  auto layout = std::make_shared<PXMomentLayout>();
  timelineInsets(*layout);
  moments->momentLayout = layout;
  auto view = makeView<PXExpandableCollectionView>(ui, moments, layout);
  const IndexPath action = IndexPath::forItem(8, 0);
  auto expand = [&] {
    if (view->isSectionExpanded(0)) {
      view->collapseSectionWithItemIndexPath(action);
      ui.advance(kBatchUpdateAnimationDuration);
    }
    const double t0 = cpuSeconds();
    view->expandSectionWithItemIndexPath(action);
    view->layoutIfNeeded();
    const double t = cpuSeconds() - t0;
    ui.advance(kBatchUpdateAnimationDuration);
    return t;
  };
  auto reload = [&] {
    if (!view->isSectionExpanded(0)) {
      view->expandSectionWithItemIndexPath(action);
      ui.advance(kBatchUpdateAnimationDuration);
    }
    const double t0 = cpuSeconds();
    view->reloadData();
    view->layoutIfNeeded();
    return cpuSeconds() - t0;
  };
  pairs(state, expand, reload);
  state.counters["inserted"] = static_cast<double>(view->numberOfItemsInSection(0) - 9);
}
BENCHMARK(BM_ExpandPairs)->ArgName("others")->Arg(200)->Arg(5'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
