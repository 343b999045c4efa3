// Internal helpers of the UI model (not part of its interface).
#pragma once

#include <functional>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"

namespace platform::ui_internal {

// Runs `block` on the main loop once `delay` seconds have passed on the
// platform clock; the answer cancels it with Clock::cancel until then.
inline Clock::TimerId runOnMainAfter(double delay, std::function<void()> block) {
  return Clock::schedule(delay, [b = std::move(block)]() mutable { MainLoop::shared().post(std::move(b)); });
}

// The UI model lives on the main thread.
void checkMainThread(const char* where);
void logWarning(const std::string& message);

}  // namespace platform::ui_internal
