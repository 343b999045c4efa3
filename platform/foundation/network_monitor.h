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
// HostMonitor watches one host for the code that must know whether it may
// use the network now (the backup policy): online while the network reaches
// it over Wi-Fi, or over the cellular network too when cellular is allowed.
// Here every host is reachable exactly when the network is, so a host
// monitor follows the status of the shared NetworkMonitor: each change of
// its online state posts "HostMonitorOnlineNotification" or
// "HostMonitorOfflineNotification" (object: the monitor, no user info) on the
// main loop, one per change, whether or not the shared monitor is
// monitoring; a status that leaves the state as it was posts nothing.
//
// Threads: any (guarded); the handler and the host monitors' notifications
// run on the main thread.
// Ownership: host monitors are shared (`create`); a notification still queued
// when its monitor goes is dropped.
// Failure: none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class NetworkStatus : long { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

inline constexpr std::uint32_t kReachabilityReachable = 1u << 1;
inline constexpr std::uint32_t kReachabilityConnectionRequired = 1u << 2;
inline constexpr std::uint32_t kReachabilityIsWWAN = 1u << 18;

inline constexpr const char* kHostMonitorOnlineNotification = "HostMonitorOnlineNotification";
inline constexpr const char* kHostMonitorOfflineNotification = "HostMonitorOfflineNotification";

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
  friend class HostMonitor;
  struct Impl;
  Impl* impl_;
};

class HostMonitor : public std::enable_shared_from_this<HostMonitor> {
 public:
  static std::shared_ptr<HostMonitor> create(std::string host, bool cellularAllowed = false);

  const std::string& host() const { return host_; }
  bool isCellularAllowed() const { return cellularAllowed_; }
  // Whether the host is reachable now in a way that counts.
  bool isOnline() const;

  struct Token {};
  HostMonitor(Token, std::string host, bool cellularAllowed);

 private:
  friend class NetworkMonitor;
  bool counts(NetworkStatus status) const;
  // On the main loop: posts the notification when the online state changed.
  void statusDidChange(NetworkStatus status);

  const std::string host_;
  const bool cellularAllowed_;
  bool announcedOnline_;  // main loop only, after creation
};

}  // namespace platform
