// The UI model with a tree of 10,110 views under one window (10 sections of
// 10 rows of 10 cells of 9 items): building it, laying it out after the
// window turns (every view gets a new frame and is laid out; by autoresizing,
// and by constraints), and hit-testing it.
//
// Run with the release preset: build/release/bench/ui_tree_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/ui/layout_constraint.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr int kFanOut[] = {10, 10, 10, 9};  // children per level

// Children share their parent in equal horizontal strips (levels 0 and 2) or
// vertical strips (levels 1 and 3) that autoresizing keeps in proportion; or,
// placed by constraints, each fills its parent less a point on each side.
void addChildren(View& parent, int level, bool constraints, std::size_t& count) {
  if (level == static_cast<int>(std::size(kFanOut))) return;
  const int n = kFanOut[level];
  const Rect b = parent.bounds();
  const bool horizontal = level % 2 == 0;
  for (int i = 0; i < n; ++i) {
    const Rect frame = horizontal ? Rect::make(0, b.size.height * i / n, b.size.width, b.size.height / n)
                                  : Rect::make(b.size.width * i / n, 0, b.size.width / n, b.size.height);
    auto child = std::make_shared<View>(frame);
    child->setTag(static_cast<std::int64_t>(++count));
    parent.addSubview(child);
    if (constraints) {
      // Every child fills its parent less one point on each side, so that a
      // new size reaches every view.
      child->setTranslatesAutoresizingMaskIntoConstraints(false);
      const std::map<std::string, std::shared_ptr<View>> views{{"v", child}};
      parent.addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|-1-[v]-1-|", 0, {}, views));
      parent.addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:|-1-[v]-1-|", 0, {}, views));
    } else {
      child->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight |
                                 kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin |
                                 kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
    }
    addChildren(*child, level + 1, constraints, count);
  }
}

std::size_t buildTree(Window& window, bool constraints) {
  std::size_t count = 0;
  addChildren(window, 0, constraints, count);
  return count;
}

void turn(UiDriver& ui, bool landscape) {
  Screen::main().setInterfaceOrientation(landscape ? InterfaceOrientation::LandscapeLeft
                                                   : InterfaceOrientation::Portrait);
  ui.window().layoutIfNeeded();
}

void BM_BuildTree(benchmark::State& state) {
  UiDriver ui;
  std::size_t views = 0;
  for (auto _ : state) {
    views = buildTree(ui.window(), false);
    state.PauseTiming();
    for (const auto& s : std::vector<std::shared_ptr<View>>(ui.window().subviews())) s->removeFromSuperview();
    ui.settle();
    state.ResumeTiming();
  }
  state.counters["views"] = static_cast<double>(views);
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

// One turn of the window: every view gets a new frame and is laid out.
void BM_LayoutAfterTurn(benchmark::State& state) {
  const bool constraints = state.range(0) != 0;
  UiDriver ui;
  const std::size_t views = buildTree(ui.window(), constraints);
  ui.settle();
  bool landscape = false;
  for (auto _ : state) {
    landscape = !landscape;
    turn(ui, landscape);
  }
  state.counters["views"] = static_cast<double>(views);
  state.SetLabel(constraints ? "constraints" : "autoresizing");
}
BENCHMARK(BM_LayoutAfterTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state) {
  UiDriver ui;
  buildTree(ui.window(), false);
  ui.settle();
  std::mt19937 random(42);
  const Rect b = ui.window().bounds();
  std::uniform_real_distribution<double> x(0, b.size.width), y(0, b.size.height);
  std::vector<Point> points(1024);
  for (Point& p : points) p = {x(random), y(random)};
  std::size_t i = 0;
  for (auto _ : state) {
    View* hit = ui.window().hitTest(points[i++ % points.size()], nullptr);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_HitTest);

}  // namespace
