/*
 * Keeps the application's network-activity indicator shown while requests run, by observing the
 * running-request count only while enabled.
 */
#include "platform/ui/network_activity_indicator_manager.h"

#include "platform/core/check.h"
#include "platform/ui/application.h"

namespace platform {

NetworkActivityIndicatorManager& NetworkActivityIndicatorManager::shared() {
  static NetworkActivityIndicatorManager* manager = new NetworkActivityIndicatorManager();  // whole process
  return *manager;
}

void NetworkActivityIndicatorManager::setEnabled(bool enabled) {
  assertOnMain();
  // Setting the same state again does nothing.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    // Starts observing, then applies the current count so the indicator is right before the next
    // change.
    token_ = RunningRequests::observe([this](int count) { countChanged(count); });
    countChanged(RunningRequests::count());
  } else {
    token_.reset();
    Application::shared().setNetworkActivityIndicatorVisible(false);
  }
}

void NetworkActivityIndicatorManager::countChanged(int count) {
  if (enabled_) Application::shared().setNetworkActivityIndicatorVisible(count > 0);
}

}  // namespace platform
