// Test support of the UI model: the message of a driver call that fails.
//
// Threads: the test's (main) thread. Failure: none.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_driver.h"

namespace platform {

// The UiDriverError's message of `call`, or "no failure".
inline std::string driverFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const UiDriverError& e) {
    return e.what();
  }
  return "no failure";
}

}  // namespace platform
