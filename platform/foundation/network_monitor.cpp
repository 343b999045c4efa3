#include "platform/foundation/network_monitor.h"

#include <cstdlib>
#include <mutex>

#include "platform/core/main_loop.h"

namespace platform {

struct NetworkMonitor::Impl {
  mutable std::mutex mu;
  NetworkStatus status = NetworkStatus::ReachableViaWiFi;
  bool monitoring = false;
  std::shared_ptr<std::function<void(NetworkStatus)>> handler;

  // Queues the report on the main loop. Callers hold `mu`, so that reports
  // reach the main loop in the order the statuses were set.
  void reportLocked(NetworkStatus s) {
    if (!monitoring || !handler) return;
    MainLoop::shared().post([h = handler, s] { (*h)(s); });
  }
};

NetworkMonitor::NetworkMonitor() : impl_(new Impl) {
  if (const char* env = std::getenv("PLIMBO_NETWORK")) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    if (end != env && *end == 0 && v >= -1 && v <= 2) impl_->status = static_cast<NetworkStatus>(v);
  }
}

NetworkMonitor& NetworkMonitor::shared() {
  static NetworkMonitor* m = new NetworkMonitor();  // lives for the whole process
  return *m;
}

void NetworkMonitor::setReachabilityStatusChangeBlock(std::function<void(NetworkStatus)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handler = handler ? std::make_shared<std::function<void(NetworkStatus)>>(std::move(handler)) : nullptr;
}

void NetworkMonitor::startMonitoring() {
  std::lock_guard lock(impl_->mu);
  if (impl_->monitoring) return;
  impl_->monitoring = true;
  impl_->reportLocked(impl_->status);
}

void NetworkMonitor::stopMonitoring() {
  std::lock_guard lock(impl_->mu);
  impl_->monitoring = false;
}

NetworkStatus NetworkMonitor::status() const {
  std::lock_guard lock(impl_->mu);
  return impl_->status;
}

bool NetworkMonitor::isReachable() const {
  auto s = status();
  return s == NetworkStatus::ReachableViaWWAN || s == NetworkStatus::ReachableViaWiFi;
}

bool NetworkMonitor::isReachableViaWiFi() const { return status() == NetworkStatus::ReachableViaWiFi; }

void NetworkMonitor::setStatus(NetworkStatus s) {
  std::lock_guard lock(impl_->mu);
  impl_->status = s;
  impl_->reportLocked(s);
}

}  // namespace platform
