// The place picker's lists at 5,000 places.
//
// - BM_MergeNearby: a nearby answer of 5,000 venues, half of them repeats of
//   earlier ids (each id of the first half comes again in the second),
//   merged into an empty nearby list as the picker merges answers
//   (`PXVenueViewController::appendVenuesWithoutRepeats`), 20 times a pass;
//   plain: the same venues kept once by id through a hash set of the ids.
//   The ratio (picker / plain) must stay at or below 2.
// - BM_ShowAndScrollList: the picker (in its navigation controller, on a
//   375 by 667 phone) with 5,000 nearby places, its list reloaded, laid out
//   and scrolled to its end through `UiDriver::scrollTo` (then back to the
//   top, untimed); plain: the same 5,000 place cells made and filled in a
//   loop as the picker fills them (image, name, address, check mark). The
//   ratio (picker / plain) must stay at or below 2.
// Both run their sides in turn (paired_passes.h) and report each side's
// median pass in milliseconds of the thread's CPU time and the median ratio.
// The UI runs on the virtual clock (the drag's frames take no real time).
//
//   cmake --preset release && cmake --build --preset release --target place_picker_bench
//   build/release/bench/place_picker_bench   (PLACE_PICKER_PASSES=n: n passes, 7 by default)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "album/screens/PXMomentsViewController.h"
#include "album/screens/PXVenueCell.h"
#include "album/screens/PXVenueViewController.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/location_manager.h"
#include "platform/image/named_images.h"
#include "platform/ui/durations.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr int kPlaces = 5'000;
constexpr int kMergesPerPass = 20;

int passes() { return bench::passesFrom("PLACE_PICKER_PASSES"); }

std::shared_ptr<PXVenue> venue(int n) {
  auto v = std::make_shared<PXVenue>();
  v->venueId = "KD_" + std::to_string(n);
  v->name = "地点 " + std::to_string(n);
  v->displayAddress = "杭州 西湖区 " + std::to_string(n) + " 号";
  v->lat = 30.2f + static_cast<float>(n) * 1e-5f;
  v->lng = 120.1f + static_cast<float>(n) * 1e-5f;
  return v;
}

// 5,000 venues: the first half new ids, the second half the same ids again.
PXVenueViewController::VenueList answerWithRepeats() {
  PXVenueViewController::VenueList out;
  for (int i = 0; i < kPlaces; ++i) out.push_back(venue(i % (kPlaces / 2)));
  return out;
}

void BM_MergeNearby(benchmark::State& state) {
  const auto answer = answerWithRepeats();
  std::size_t kept = 0;
  auto picker = bench::timedWhole([&] {
    for (int m = 0; m < kMergesPerPass; ++m) {
      PXVenueViewController::VenueList nearby;
      PXVenueViewController::appendVenuesWithoutRepeats(nearby, answer);
      kept = nearby.size();
      benchmark::DoNotOptimize(nearby.data());
    }
  });
  auto plain = bench::timedWhole([&] {
    for (int m = 0; m < kMergesPerPass; ++m) {
      PXVenueViewController::VenueList nearby;
      std::unordered_set<std::string> seen;
      for (const auto& v : answer)
        if (seen.insert(v->venueId).second) nearby.push_back(v);
      benchmark::DoNotOptimize(nearby.data());
    }
  });
  bench::pairedPasses(state, passes(), picker, plain, "picker_ms", "plain_ms");
  state.counters["kept"] = static_cast<double>(kept);
}

void BM_ShowAndScrollList(benchmark::State& state) {
  UiDriver ui;
  QMRegisterAlbumScreensInterface();
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  auto host = std::make_shared<ViewController>();
  ui.window().setRootViewController(host);
  ui.settle();
  auto picker = std::make_shared<PXVenueViewController>();
  host->presentViewController(std::make_shared<NavigationController>(picker), false);
  ui.advance(kModalTransitionDuration);
  auto& table = *picker->tableView();
  for (int i = 0; i < kPlaces; ++i) picker->commonList().push_back(venue(i));

  auto shown = [&] {
    table.reloadData();
    ui.settle();
    const double end = table.contentSize().height - table.bounds().size.height;
    const double t0 = bench::threadCpuSeconds();
    ui.scrollTo(table, {0, end});
    const double spent = bench::threadCpuSeconds() - t0;
    ui.scrollTo(table, {0, 0});
    return spent;
  };
  auto plain = bench::timedWhole([&] {
    for (const auto& v : picker->commonList()) {
      auto cell = std::make_shared<PXVenueCell>();
      cell->imageView().setImage(imageNamed("icon_position"));
      cell->textLabel().setText(v->name.value_or(""));
      cell->detailTextLabel()->setText(v->displayAddress.value_or(""));
      cell->setAccessoryType(TableViewCellAccessoryType::None);
      cell->setFrame(Rect::make(0, 0, table.bounds().size.width, kPXVenueRowHeight));
      cell->layoutIfNeeded();
      benchmark::DoNotOptimize(cell.get());
    }
  });
  bench::pairedPasses(state, passes(), shown, plain, "picker_ms", "plain_ms");
  state.counters["rows"] = static_cast<double>(table.numberOfRowsInSection(0));
  ui.window().setRootViewController(nullptr);
  MainLoop::shared().runUntilIdle();
}

}  // namespace

BENCHMARK(BM_MergeNearby)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowAndScrollList)->Iterations(1)->Unit(benchmark::kMillisecond);
