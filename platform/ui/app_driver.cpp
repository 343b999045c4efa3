#include "platform/ui/app_driver.h"

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/ui/geometry.h"

namespace platform {

AppDriverTimeout::AppDriverTimeout(std::string awaited, double limit, std::string screen)
    : UiDriverError("no " + awaited + " within " + formatNumber(limit) + " s"),
      awaited_(std::move(awaited)),
      screen_(std::move(screen)) {}

AppDriver::AppDriver() {
  if (Clock::isVirtual()) throw UiDriverError("the application's driver runs on the real clock, not a virtual one");
  MainLoop& loop = MainLoop::shared();
  if (!loop.hasMainThread()) loop.bindToCurrentThread();
}

void AppDriver::settle() {
  MainLoop& loop = MainLoop::shared();
  for (int round = 0; round < kAppDriverSettleRounds; ++round) {
    if (loop.runUntilIdle() == 0) return;
  }
}

void AppDriver::advance(double seconds) {
  MainLoop::shared().runUntil([] { return false; }, seconds);
  settle();
}

void AppDriver::waitFor(const std::string& what, const std::function<bool()>& predicate, double limit) {
  const bool held = MainLoop::shared().runUntil(predicate, limit);
  if (!held) throw AppDriverTimeout(what, limit, dump());
  settle();
}

}  // namespace platform
