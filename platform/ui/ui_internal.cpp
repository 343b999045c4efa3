#include "platform/ui/ui_internal.h"

#include <cstdio>
#include <cstdlib>

namespace platform::ui_internal {

void checkMainThread(const char* where) {
  MainLoop& loop = MainLoop::shared();
  if (loop.isMainThread()) return;
  std::fprintf(stderr, "UI: %s called off the main thread\n", where);
  std::abort();
}

void logWarning(const std::string& message) { std::fprintf(stderr, "UI: %s\n", message.c_str()); }

}  // namespace platform::ui_internal
