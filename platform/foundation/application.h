// Application: the running application as the platform sees it: its state
// (active, inactive, background), the life-cycle notifications, background
// tasks, the icon's badge number and the network activity indicator.
//
// Nothing here watches a real screen: the state changes when tests or a
// simulation call `finishLaunching`, `setApplicationState` or `terminate`. Each
// such call queues its steps on the main loop; each step changes the state and
// posts its notification on the default center (object: the application), in
// the platform's order:
//   active -> inactive:     "UIApplicationWillResignActiveNotification" (state
//                           still active while it is delivered), then inactive;
//   inactive -> background: background, then "UIApplicationDidEnterBackgroundNotification";
//   background -> inactive: "UIApplicationWillEnterForegroundNotification" (state
//                           still background), then inactive;
//   inactive -> active:     active, then "UIApplicationDidBecomeActiveNotification".
// A jump (active to background, background to active) passes through
// inactive. The application starts inactive (launching); `finishLaunching`
// posts "UIApplicationDidFinishLaunchingNotification" and becomes active;
// `terminate` posts "UIApplicationWillTerminateNotification".
//
// Background tasks: `beginBackgroundTask` answers an identifier (never
// `kBackgroundTaskInvalid`) that the caller ends with `endBackgroundTask`.
// While the application is in the background it has 180 seconds on the
// platform clock (virtual in tests) from entering the background: then the
// expiration handler of every task still open runs once on the main loop (it
// should end its task). `backgroundTimeRemaining` is a very large value
// (DBL_MAX) while not in the background. Returning to the foreground stops the
// count; the next stay in the background has 180 seconds again. A task begun
// in the background after the time ran out is refused (the invalid identifier).
//
// Threads: every call from any thread (one lock). Notifications and expiration
// handlers run on the main thread; handlers are called without the lock held
// and may call back into the application.
// Ownership: `shared()` lives for the whole process; the application keeps each
// expiration handler until its task ends.
// Failure: ending the invalid or an unknown identifier is ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;
// The time the platform grants in the background.
inline constexpr double kBackgroundTimeAllowance = 180.0;

class Application {
 public:
  static Application& shared();

  ApplicationState applicationState() const;

  BackgroundTaskIdentifier beginBackgroundTask(std::string name, std::function<void()> expirationHandler = {});
  BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler = {}) {
    return beginBackgroundTask(std::string(), std::move(expirationHandler));
  }
  void endBackgroundTask(BackgroundTaskIdentifier id);
  double backgroundTimeRemaining() const;
  // Number of background tasks begun and not yet ended.
  std::size_t backgroundTaskCount() const;

  long applicationIconBadgeNumber() const;
  void setApplicationIconBadgeNumber(long number);
  bool isNetworkActivityIndicatorVisible() const;
  void setNetworkActivityIndicatorVisible(bool visible);

  // Simulation (tests): see above. The steps run when the main loop runs.
  void finishLaunching();
  void setApplicationState(ApplicationState state);
  void terminate();
  // Back to a launching application: inactive, no tasks, badge 0, indicator off.
  void reset();

 private:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
