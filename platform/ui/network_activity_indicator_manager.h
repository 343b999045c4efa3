// NetworkActivityIndicatorManager: keeps the status bar's network-activity
// indicator (`Application::setNetworkActivityIndicatorVisible`) in step with
// the HTTP client's count of running requests
// (platform/http/running_requests.h) while it is enabled: visible while one
// or more requests run, hidden when none does. Disabled (the start), it
// leaves the flag alone; disabling hides the indicator.
//
// Threads: main thread only; the count reaches it on the main queue.
// Ownership: `shared()` lives for the whole process.
// Failure: none.
#pragma once

#include "platform/http/running_requests.h"

namespace platform {

class NetworkActivityIndicatorManager {
 public:
  static NetworkActivityIndicatorManager& shared();
  NetworkActivityIndicatorManager(const NetworkActivityIndicatorManager&) = delete;
  NetworkActivityIndicatorManager& operator=(const NetworkActivityIndicatorManager&) = delete;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

 private:
  NetworkActivityIndicatorManager() = default;
  void countChanged(int count);

  bool enabled_ = false;
  RunningRequests::Token token_;
};

}  // namespace platform
