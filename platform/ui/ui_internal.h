// Internal helpers of the UI model (not part of its interface).
#pragma once

#include <functional>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"

namespace platform::ui_internal {

// Runs `block` on the main loop once `delay` seconds have passed on the
// platform clock; the answer cancels it with Clock::cancel until then.
inline Clock::TimerId runOnMainAfter(double delay, std::function<void()> block) {
  return Clock::schedule(delay, [b = std::move(block)]() mutable { MainLoop::shared().post(std::move(b)); });
}

}  // namespace platform::ui_internal
