// NetworkMonitor: the HTTP client's shared network monitor (reachability).
//
// Status values: -1 unknown, 0 not reachable, 1 reachable over the cellular
// network (WWAN), 2 reachable over Wi-Fi. Here nothing watches a real
// interface: the status starts as `initialStatus` (2 unless PLIMBO_NETWORK says
// otherwise) and changes when tests or a simulation call `setStatus`.
//
// After `startMonitoring`, the status-change handler is called on the main loop
// for the first report (the current status) and for every `setStatus`, in
// order, even when the status did not change.
//
// Threads: any (guarded); the handler runs on the main thread.
// Failure: none.
#pragma once

#include <functional>

namespace platform {

enum class NetworkStatus : long { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

class NetworkMonitor {
 public:
  static NetworkMonitor& shared();

  void setReachabilityStatusChangeBlock(std::function<void(NetworkStatus)> handler);
  void startMonitoring();
  void stopMonitoring();
  NetworkStatus status() const;
  bool isReachable() const;
  bool isReachableViaWiFi() const;

  // Simulation: reports a new status.
  void setStatus(NetworkStatus status);

 private:
  NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
