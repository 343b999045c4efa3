/*
 * Aborts the process, after logging, when UI code runs off the main loop's thread; also logs
 * warnings under the "ui" category.
 */
#include "platform/ui/ui_internal.h"

#include <cstdlib>

#include "platform/core/log.h"

namespace platform::ui_internal {
namespace {

constexpr LogCategory kLog{"ui"};

}  // namespace

void checkMainThread(const char* where) {
  MainLoop& loop = MainLoop::shared();
  if (loop.isMainThread()) return;
  logError(kLog, std::string(where) + " called off the main thread");
  // Logging first keeps the caller's name in the log before the process ends.
  std::abort();
}

void logWarning(const std::string& message) { platform::logWarning(kLog, message); }

}  // namespace platform::ui_internal
