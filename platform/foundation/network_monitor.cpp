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

  void report(NetworkStatus s) {
    std::shared_ptr<std::function<void(NetworkStatus)>> h;
    {
      std::lock_guard lock(mu);
      if (!monitoring) return;
      h = handler;
    }
    if (h) MainLoop::shared().post([h, s] { (*h)(s); });
  }
};

NetworkMonitor::NetworkMonitor() : impl_(new Impl) {
  if (const char* env = std::getenv("PLIMBO_NETWORK")) {
    long v = std::strtol(env, nullptr, 10);
    if (v >= -1 && v <= 2) impl_->status = static_cast<NetworkStatus>(v);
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
  NetworkStatus s;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->monitoring) return;
    impl_->monitoring = true;
    s = impl_->status;
  }
  impl_->report(s);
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
  {
    std::lock_guard lock(impl_->mu);
    impl_->status = s;
  }
  impl_->report(s);
}

}  // namespace platform
