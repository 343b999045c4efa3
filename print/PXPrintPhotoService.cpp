#include "print/PXPrintPhotoService.h"

#include <atomic>

#include "platform/core/check.h"
#include "platform/core/log.h"

namespace {
std::atomic<bool> made{false};
}  // namespace

PXPrintPhotoService& PXPrintPhotoService::sharedInstance() {
  static auto* service = [] {
    auto* s = new PXPrintPhotoService();  // lives for the process
    made = true;
    return s;
  }();
  return *service;
}

bool PXPrintPhotoService::exists() { return made; }

PXPrintPhotoService::PXPrintPhotoService() {
  for (const char* name : kGLWOrderNotifications) {
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, platform::DispatchQueue::mainQueue(),
        [this](const platform::Notification& n) { heard_.push_back(n.name); }));
  }
}

void PXPrintPhotoService::logoutGlimperaWidget() {
  platform::assertOnMain();
  ++logouts_;
}
