/*
 * Keeps the shared monitor's flags and status together in one guarded state, so each setter
 * derives the other value and queues its report while still holding the lock. A report posts the
 * handler call (only while monitoring) and a statusDidChange for each live host monitor to the
 * main loop. Host monitors are held weakly and pruned as they expire, and each one posts a
 * notification only when its online state flips.
 */
#include "platform/foundation/network_monitor.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

namespace platform {
namespace {

// A value outside the enum gives no flags, as Unknown does.
std::optional<std::uint32_t> flagsOf(NetworkStatus status) {
  switch (status) {
    case NetworkStatus::Unknown: return std::nullopt;
    case NetworkStatus::NotReachable: return 0;
    case NetworkStatus::ReachableViaWWAN: return kReachabilityReachable | kReachabilityIsWWAN;
    case NetworkStatus::ReachableViaWiFi: return kReachabilityReachable;
  }
  return std::nullopt;
}

NetworkStatus statusOf(std::optional<std::uint32_t> flags) {
  if (!flags) return NetworkStatus::Unknown;
  // Reachable must be set and connection-required clear. So R|C and a lone WWAN bit are both not
  // reachable, while R|W is WWAN.
  if ((*flags & (kReachabilityReachable | kReachabilityConnectionRequired)) != kReachabilityReachable)
    return NetworkStatus::NotReachable;
  return (*flags & kReachabilityIsWWAN) ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi;
}

}  // namespace

struct NetworkMonitor::Impl {
  struct State {
    // The two defaults agree: the reachable flag alone is what flagsOf gives Wi-Fi.
    std::optional<std::uint32_t> flags = kReachabilityReachable;
    NetworkStatus status = NetworkStatus::ReachableViaWiFi;
    bool monitoring = false;
    std::shared_ptr<std::function<void(NetworkStatus)>> handler;
    std::vector<std::weak_ptr<HostMonitor>> hosts;

    // Queues the report on the main loop, for the handler and every host
    // monitor. Called under the lock, so that reports reach the main loop in
    // the order the statuses were set.
    void report(NetworkStatus s) {
      // The task holds its own share of the handler, so replacing or clearing the handler later
      // cannot destroy a function that a queued report will still call. Reports already queued
      // still run after stopMonitoring.
      if (monitoring && handler) MainLoop::shared().post([h = handler, s] { (*h)(s); });
      std::erase_if(hosts, [](const std::weak_ptr<HostMonitor>& h) { return h.expired(); });
      for (const auto& host : hosts) {
        MainLoop::shared().post([host, s] {
          // The weak pointer is locked only when the task runs, so a monitor released in between
          // gets nothing.
          if (auto m = host.lock()) m->statusDidChange(s);
        });
      }
    }
  };
  Guarded<State> state;
};

NetworkMonitor::NetworkMonitor() : impl_(new Impl) {
  if (const char* env = std::getenv("PLIMBO_NETWORK")) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    // The whole variable must be a number from -1 to 2. For example, "1" gives WWAN with flags
    // reachable|WWAN, while "3" or "2x" keep the defaults.
    if (end != env && *end == 0 && v >= -1 && v <= 2) {
      auto state = impl_->state.lock();
      state->status = static_cast<NetworkStatus>(v);
      state->flags = flagsOf(state->status);
    }
  }
}

NetworkMonitor& NetworkMonitor::shared() {
  static NetworkMonitor* m = new NetworkMonitor();  // lives for the whole process
  return *m;
}

void NetworkMonitor::setReachabilityStatusChangeBlock(std::function<void(NetworkStatus)> handler) {
  // An empty function is stored as no handler, so report skips it.
  impl_->state.lock()->handler =
      handler ? std::make_shared<std::function<void(NetworkStatus)>>(std::move(handler)) : nullptr;
}

void NetworkMonitor::startMonitoring() {
  auto state = impl_->state.lock();
  if (state->monitoring) return;
  state->monitoring = true;
  // The first start reports the current status even though it did not change.
  state->report(state->status);
}

void NetworkMonitor::stopMonitoring() { impl_->state.lock()->monitoring = false; }

NetworkStatus NetworkMonitor::status() const { return impl_->state.lock()->status; }

bool NetworkMonitor::isReachable() const {
  auto s = status();
  return s == NetworkStatus::ReachableViaWWAN || s == NetworkStatus::ReachableViaWiFi;
}

bool NetworkMonitor::isReachableViaWiFi() const { return status() == NetworkStatus::ReachableViaWiFi; }

std::optional<std::uint32_t> NetworkMonitor::reachabilityFlags() const { return impl_->state.lock()->flags; }

void NetworkMonitor::setStatus(NetworkStatus s) {
  auto state = impl_->state.lock();
  state->status = s;
  state->flags = flagsOf(s);
  state->report(s);
}

void NetworkMonitor::setReachabilityFlags(std::optional<std::uint32_t> flags) {
  auto state = impl_->state.lock();
  state->flags = flags;
  state->status = statusOf(flags);
  state->report(state->status);
}

std::shared_ptr<HostMonitor> HostMonitor::create(std::string host, bool cellularAllowed) {
  auto monitor = std::make_shared<HostMonitor>(Token{}, std::move(host), cellularAllowed);
  auto state = NetworkMonitor::shared().impl_->state.lock();
  // Seeding and registering under one lock means no status change can fall between reading the
  // status and joining the list.
  monitor->announcedOnline_ = monitor->counts(state->status);
  state->hosts.push_back(monitor);
  return monitor;
}

HostMonitor::HostMonitor(Token, std::string host, bool cellularAllowed)
    : host_(std::move(host)), cellularAllowed_(cellularAllowed), announcedOnline_(false) {}

bool HostMonitor::counts(NetworkStatus status) const {
  return status == NetworkStatus::ReachableViaWiFi || (cellularAllowed_ && status == NetworkStatus::ReachableViaWWAN);
}

bool HostMonitor::isOnline() const { return counts(NetworkMonitor::shared().status()); }

void HostMonitor::statusDidChange(NetworkStatus status) {
  const bool online = counts(status);
  if (online == announcedOnline_) return;
  announcedOnline_ = online;
  NotificationCenter::defaultCenter().post(online ? kHostMonitorOnlineNotification : kHostMonitorOfflineNotification,
                                           this);
}

}  // namespace platform
