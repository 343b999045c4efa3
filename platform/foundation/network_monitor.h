// NetworkMonitor: the HTTP client's shared network monitor (reachability).
//
// Status values: -1 unknown, 0 not reachable, 1 reachable over the cellular
// network (WWAN), 2 reachable over Wi-Fi. Here nothing watches a real
// interface: the status starts as 2 (unless PLIMBO_NETWORK says otherwise)
// and changes when tests or a simulation call `setStatus`.
//
// Underneath are the platform's reachability flags of the zero address
// (0.0.0.0), which code may also read: the status follows from them
// (reachable without a connection required: WWAN with the WWAN flag, else
// Wi-Fi; otherwise not reachable; no flags: unknown). `setStatus` sets the
// flags of that status; `setReachabilityFlags` sets any flags.
//
// After `startMonitoring`, the status-change handler is called on the main loop
// for the first report (the current status) and for every `setStatus`, in
// order, even when the status did not change.
//
// Threads: any (guarded); the handler runs on the main thread.
// Failure: none.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

enum class NetworkStatus : long { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

inline constexpr std::uint32_t kReachabilityReachable = 1u << 1;
inline constexpr std::uint32_t kReachabilityConnectionRequired = 1u << 2;
inline constexpr std::uint32_t kReachabilityIsWWAN = 1u << 18;

class NetworkMonitor {
 public:
  static NetworkMonitor& shared();

  void setReachabilityStatusChangeBlock(std::function<void(NetworkStatus)> handler);
  void startMonitoring();
  void stopMonitoring();
  NetworkStatus status() const;
  bool isReachable() const;
  bool isReachableViaWiFi() const;
  // The flags of the zero address; none when they cannot be had.
  std::optional<std::uint32_t> reachabilityFlags() const;

  // Simulation: reports a new status (with its flags), or new flags (with
  // the status that follows from them).
  void setStatus(NetworkStatus status);
  void setReachabilityFlags(std::optional<std::uint32_t> flags);

 private:
  NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
