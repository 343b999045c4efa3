/*
 * Keeps the installed print module in a guarded slot that is never freed, and gives the base
 * print-screen call, which only logs.
 */
#include "app/Startup/QMPrintModule.h"

#include <string>

#include "platform/core/guarded.h"
#include "platform/core/log.h"

namespace {

platform::Guarded<std::shared_ptr<QMPrintModule>>& slot() {
  static auto* installed = new platform::Guarded<std::shared_ptr<QMPrintModule>>();  // lives for the process
  return *installed;
}

}  // namespace

std::shared_ptr<QMPrintModule> QMPrintModule::shared() { return *slot().lock(); }

void QMPrintModule::install(std::shared_ptr<QMPrintModule> module) { *slot().lock() = std::move(module); }

std::shared_ptr<QMPrintModule> QMPrintModule::sharedOrLog(const char* call) {
  auto module = shared();
  // An empty slot is logged but still returned, so every caller must check for nullptr itself.
  if (!module) platform::logInfo(platform::LogCategory{"app"}, std::string("no print module installed: ") + call);
  return module;
}

std::shared_ptr<platform::ViewController> QMPrintModule::printControllerWithPhotos(
    const std::vector<std::shared_ptr<PXPhoto>>&) {
  // The photos are ignored; callers get nullptr and must not present it.
  platform::logInfo(platform::LogCategory{"app"}, "print screen not available");
  return nullptr;
}
