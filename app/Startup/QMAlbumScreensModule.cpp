/*
 * Holds one process-wide album screens module behind a lock: install replaces it, shared hands out
 * a copy of the pointer, and sharedOrLog also logs the caller's name when none is installed.
 */
#include "app/Startup/QMAlbumScreensModule.h"

#include <string>

#include "platform/core/guarded.h"
#include "platform/core/log.h"

namespace {

platform::Guarded<std::shared_ptr<QMAlbumScreensModule>>& slot() {
  // Never freed, so the slot outlives static destruction.
  static auto* installed = new platform::Guarded<std::shared_ptr<QMAlbumScreensModule>>();  // lives for the process
  return *installed;
}

}  // namespace

std::shared_ptr<QMAlbumScreensModule> QMAlbumScreensModule::shared() { return *slot().lock(); }

void QMAlbumScreensModule::install(std::shared_ptr<QMAlbumScreensModule> module) { *slot().lock() = std::move(module); }

std::shared_ptr<QMAlbumScreensModule> QMAlbumScreensModule::sharedOrLog(const char* call) {
  auto module = shared();
  if (!module) platform::logInfo(platform::LogCategory{"app"}, std::string("no album screens module installed: ") + call);
  return module;
}
