// BackgroundTaskHost: the seam through which the layers below the UI model
// (the HTTP client's request operations) open and close the platform's
// background tasks without knowing the application object.
//
// The application object (platform/ui/application.h) installs itself as the
// process's host when it is first made, and stays installed for the whole
// process. Until then, and in a program without one, `backgroundTaskHost()`
// answers nullptr and callers run their work without a background task.
//
// A host's contract is the application's: `beginBackgroundTask` answers an
// identifier that the caller ends exactly once with `endBackgroundTask`, or
// kBackgroundTaskIdInvalid (0) when it refuses one (the background time has
// run out); the expiration handler runs at most once, on the main thread,
// when the background time runs out while the task is open, and should end
// the task.
//
// Test surface: `RecordingBackgroundTaskHost` records every task begun and
// ended; over another host (the application) it passes each call on, alone
// it gives its own identifiers and runs out the time of its open tasks when a
// test calls `expireOpenTasks`. `ScopedBackgroundTaskHost` installs a host
// for a scope and puts the earlier one back.
//
// Threads: every call from any thread. Ownership: the host is not owned by
// the seam; an installed host must outlive every caller (the application
// object lives for the whole process). Failure: ending the invalid or an
// unknown identifier is ignored by the host (with a log line).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint64_t kBackgroundTaskIdInvalid = 0;

class BackgroundTaskHost {
 public:
  virtual ~BackgroundTaskHost() = default;
  virtual std::uint64_t beginBackgroundTask(std::string name, std::function<void()> expirationHandler) = 0;
  virtual void endBackgroundTask(std::uint64_t id) = 0;
};

// The installed host, or nullptr.
BackgroundTaskHost* backgroundTaskHost();
// Installs `host` (nullptr: none) in place of the one installed.
void setBackgroundTaskHost(BackgroundTaskHost* host);

class RecordingBackgroundTaskHost final : public BackgroundTaskHost {
 public:
  // Over `inner` (not owned), or on its own when nullptr.
  explicit RecordingBackgroundTaskHost(BackgroundTaskHost* inner = nullptr) : inner_(inner) {}

  std::uint64_t beginBackgroundTask(std::string name, std::function<void()> expirationHandler) override;
  void endBackgroundTask(std::uint64_t id) override;
  // Alone: runs the expiration handler of every open task once, on the
  // calling thread (the main thread, as the platform does).
  void expireOpenTasks();

  // Identifiers answered (the invalid one included), and ended, in order.
  std::vector<std::uint64_t> begun() const;
  std::vector<std::uint64_t> ended() const;

 private:
  BackgroundTaskHost* inner_;
  mutable std::mutex mu_;
  std::uint64_t lastId_ = 0;
  std::vector<std::uint64_t> begun_;
  std::vector<std::uint64_t> ended_;
  std::map<std::uint64_t, std::function<void()>> open_;  // alone only
};

class ScopedBackgroundTaskHost {
 public:
  explicit ScopedBackgroundTaskHost(BackgroundTaskHost* host) : earlier_(backgroundTaskHost()) {
    setBackgroundTaskHost(host);
  }
  ~ScopedBackgroundTaskHost() { setBackgroundTaskHost(earlier_); }
  ScopedBackgroundTaskHost(const ScopedBackgroundTaskHost&) = delete;
  ScopedBackgroundTaskHost& operator=(const ScopedBackgroundTaskHost&) = delete;

 private:
  BackgroundTaskHost* earlier_;
};

}  // namespace platform
