// The map math and the map view's annotations:
//
// - BM_ConversionPairs: 1,000,000 coordinates taken to map points and back
//   through map_math.h (`MKMapPointForCoordinate`, `MKCoordinateForMapPoint`),
//   against the bare Web Mercator formulas written out in a plain loop over
//   the same coordinates.
// - BM_AnnotationPairs: 10,000 annotations added to a 375 x 667 map in a
//   window, laid out, and a pan across them (`UiDriver::pan`, 750 points to
//   the left in steps of 25: the annotations lie on a grid over the map's
//   first screen and the next three, so about a quarter of them are in
//   sight at a time, and each step brings new ones in and takes others out),
//   the screen's delegate giving every annotation a view it dequeues by
//   identifier; against 10,000 plain views added to a plain view in the
//   window and laid out. "views_made" is the most annotation views made in a
//   pass, "max_in_view" the most that were on the map after any step: with
//   reuse the first never passes the second.
//
// Each pair runs both sides in turn and reports the median ratio of their
// CPU times ("ratio": the platform's side over the other), so that both
// passes of a pair meet the same load of a shared machine, and each side's
// median pass in milliseconds.
//
//   cmake --preset release && cmake --build --preset release --target map_math_bench
//   build/release/bench/map_math_bench
//
// MAP_BENCH_PASSES sets another number of timed pairs (default 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/foundation/map_math.h"
#include "platform/ui/map_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr int kConversions = 1'000'000;
constexpr int kAnnotations = 10'000;
constexpr double kWidth = 375;
constexpr double kHeight = 667;

int passes() { return bench::passesFrom("MAP_BENCH_PASSES"); }

using bench::median;

template <typename A, typename B>
void pairs(benchmark::State& state, A a, B b) {
  bench::pairedPasses(state, passes(), bench::timedWhole(a), bench::timedWhole(b), "platform_ms", "plain_ms");
}

std::vector<CLLocationCoordinate2D> coordinates() {
  std::vector<CLLocationCoordinate2D> out;
  out.reserve(kConversions);
  for (int i = 0; i < kConversions; ++i) {
    const double f = static_cast<double>(i) / kConversions;
    out.push_back({-80 + 160 * f, -179.5 + 359 * std::fmod(f * 997, 1.0)});
  }
  return out;
}

void BM_ConversionPairs(benchmark::State& state) {
  const std::vector<CLLocationCoordinate2D> in = coordinates();
  double sink = 0;
  pairs(
      state,
      [&] {
        double sum = 0;
        for (const CLLocationCoordinate2D& c : in) {
          const CLLocationCoordinate2D back = MKCoordinateForMapPoint(MKMapPointForCoordinate(c));
          sum += back.latitude + back.longitude;
        }
        sink = sum;
        benchmark::DoNotOptimize(sink);
      },
      [&] {
        constexpr double pi = std::numbers::pi;
        constexpr double world = 268435456.0;
        double sum = 0;
        for (const CLLocationCoordinate2D& c : in) {
          const double phi = c.latitude * pi / 180;
          const double x = (c.longitude + 180) / 360 * world;
          const double y = (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / pi) / 2 * world;
          const double lng = x / world * 360 - 180;
          const double lat = std::atan(std::sinh(pi * (1 - 2 * y / world))) * 180 / pi;
          sum += lat + lng;
        }
        sink = sum;
        benchmark::DoNotOptimize(sink);
      });
  state.counters["conversions"] = kConversions;
}
BENCHMARK(BM_ConversionPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

class Pins : public MapViewDelegate {
 public:
  std::shared_ptr<AnnotationView> viewForAnnotation(MapView& map, const std::shared_ptr<Annotation>& a) override {
    auto view = map.dequeueReusableAnnotationViewWithIdentifier("pin");
    if (!view) {
      view = std::make_shared<AnnotationView>(a, "pin");
      view->setBounds(Rect::make(0, 0, 20, 30));
      ++made;
    }
    return view;
  }
  void didAddAnnotationViews(MapView& map, const std::vector<std::shared_ptr<AnnotationView>>&) override {
    maxInView = std::max(maxInView, map.subviews().size());
  }
  int made = 0;
  std::size_t maxInView = 0;
};

void BM_AnnotationPairs(benchmark::State& state) {
  UiDriver ui;
  const CLLocationCoordinate2D centre{30.2741, 120.1551};
  auto pins = std::make_shared<Pins>();
  int mostMade = 0;
  std::size_t plainCount = 0;
  pairs(
      state,
      [&] {
        pins->made = 0;
        auto map = std::make_shared<MapView>(Rect::make(0, 0, kWidth, kHeight));
        map->setDelegate(pins);
        ui.window().addSubview(map);
        map->setRegion(map->regionThatFits(MKCoordinateRegionMakeWithDistance(centre, 2000, 2000)));
        ui.settle();
        // A grid over this screen and the three east of it.
        const MKMapRect seen = map->visibleMapRect();
        constexpr int columns = 200, rows = kAnnotations / columns;
        std::vector<std::shared_ptr<Annotation>> annotations;
        annotations.reserve(kAnnotations);
        for (int r = 0; r < rows; ++r) {
          for (int c = 0; c < columns; ++c) {
            const MKMapPoint p{seen.origin.x + (c + 0.5) * 4 * seen.size.width / columns,
                               seen.origin.y + (r + 0.5) * seen.size.height / rows};
            annotations.push_back(std::make_shared<PointAnnotation>(MKCoordinateForMapPoint(p), "pin"));
          }
        }
        map->addAnnotations(annotations);
        ui.settle();
        std::vector<PanSample> samples;
        for (int step = 1; step <= 30; ++step) samples.push_back({{-25.0 * step, 0}});
        ui.pan(*map, samples);
        mostMade = std::max(mostMade, pins->made);
        map->removeFromSuperview();
      },
      [&] {
        auto plain = std::make_shared<View>(Rect::make(0, 0, kWidth, kHeight));
        ui.window().addSubview(plain);
        for (int i = 0; i < kAnnotations; ++i) {
          plain->addSubview(std::make_shared<View>(Rect::make(i % 200 * 1.875, i / 200 * 13.34, 20, 30)));
        }
        ui.settle();
        plainCount = plain->subviews().size();
        plain->removeFromSuperview();
      });
  state.counters["views_made"] = mostMade;
  state.counters["max_in_view"] = static_cast<double>(pins->maxInView);
  state.counters["plain_views"] = static_cast<double>(plainCount);
}
BENCHMARK(BM_AnnotationPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
