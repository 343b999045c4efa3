// The main-thread cost of a button tap in the headless UI model with the
// usage tracker's automatic tracing on (the control hook resolves the page,
// builds the click's arguments and queues it through the public interface)
// next to the same tap with tracing off (the hooks only pass the call on).
// Each iteration moves the virtual clock past the hooks' 100 ms rate limit,
// so every traced tap is recorded; the executor's queue takes the clicks on
// its own thread.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/core/clock.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/QKTrackHook.h"

namespace {

void BM_ButtonTap(benchmark::State& state) {
  const bool tracing = state.range(0) == 1;
  platform::UiDriver ui;
  QKEasyTraceHookRegister::clearProcessCache();
  QK::preInit();  // the runtime installs the hooks
  QK::getExecProxy()->turnOnExecDispatch();
  QKEasyTraceHelper::sharedHelper().setMIsEasyTraceEnable(tracing);

  auto screen = std::make_shared<platform::ViewController>();
  auto button = std::make_shared<platform::Button>(platform::Rect::make(20, 100, 200, 44));
  button->setTitle("Save (3)", platform::kControlStateNormal);
  int fired = 0;
  button->addTarget(platform::ControlAction{"buttonTapped:", [&fired] { ++fired; }},
                    platform::kControlEventTouchUpInside);
  screen->view()->addSubview(button);
  ui.window().setRootViewController(screen);
  ui.settle();

  for (auto _ : state) {
    platform::Clock::advance(0.1);
    ui.tap(*button);
  }
  state.counters["actions"] = fired;
  QK::onCrashOccur();
  QKEasyTraceHookRegister::clearProcessCache();
}

BENCHMARK(BM_ButtonTap)->ArgName("tracing")->Arg(0)->Arg(1);

}  // namespace
