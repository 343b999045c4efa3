// The usage tracker's clock readings on the platform clock: milliseconds and
// whole seconds since 1970 (truncated).
//
// Threads: any. Failure: none.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/core/clock.h"

inline std::int64_t qkMilliseconds() {
  return static_cast<std::int64_t>(std::floor(platform::Clock::now() * 1000.0));
}
inline std::int64_t qkSeconds() { return static_cast<std::int64_t>(std::floor(platform::Clock::now())); }
