// Application: the running application as the platform sees it: its
// delegate, its state (active, inactive, background) and life-cycle
// notifications, background tasks and background fetch, the icon's badge
// number and the network activity indicator, local and remote notifications,
// URLs, control actions, device rotation and the end of the process. It is
// the last responder of the chain (after the windows); its delegate follows
// it when the delegate is a responder.
//
// Nothing here watches a real device: tests or a simulation drive it. The
// driving calls queue their steps on the main loop, where the delegate is
// called and notifications are posted on the default center (object: the
// application); the delegate is called just before the notification.
//   - `finishLaunching(options)`: view-controller-based status bar appearance
//     from the Info key "UIViewControllerBasedStatusBarAppearance" (on unless
//     it is false), the delegate's `didFinishLaunchingWithOptions`,
//     "UIApplicationDidFinishLaunchingNotification", then active.
//   - `setApplicationState`, in the platform's order:
//       active -> inactive:     `applicationWillResignActive`,
//                               "UIApplicationWillResignActiveNotification"
//                               (state still active), then inactive;
//       inactive -> background: background, `applicationDidEnterBackground`,
//                               "UIApplicationDidEnterBackgroundNotification";
//       background -> inactive: `applicationWillEnterForeground`,
//                               "UIApplicationWillEnterForegroundNotification"
//                               (state still background), then inactive;
//       inactive -> active:     active, `applicationDidBecomeActive`,
//                               "UIApplicationDidBecomeActiveNotification".
//     A jump (active to background, background to active) passes through
//     inactive. The application starts inactive (launching).
//   - `terminate`: `applicationWillTerminate`,
//     "UIApplicationWillTerminateNotification".
//   - `deliverMemoryWarning`: `applicationDidReceiveMemoryWarning`,
//     "UIApplicationDidReceiveMemoryWarningNotification" (every view
//     controller hears it).
//   - `deliverBackgroundFetch(answered)`: `performFetchWithCompletionHandler`;
//     the delegate's answer is logged and handed to `answered`. Without a
//     delegate the answer is no data.
//   - `deliverRemoteNotification`, `deliverLocalNotification`, `deliverURL`:
//     the delegate's `didReceiveRemoteNotification`,
//     `didReceiveLocalNotification`, `openURL` (its answer to `handled`).
//   - `deliverDeviceOrientation`: the key window's controller turns the
//     interface when it and the delegate allow the orientation
//     (view_controller.h).
//
// Remote notifications: `registerForRemoteNotifications` (and the older
// `registerForRemoteNotificationTypes`) asks the push service for a device
// token on a later main-loop turn and hands the delegate the token
// (`didRegisterForRemoteNotificationsWithDeviceToken`) or the error
// (`didFailToRegisterForRemoteNotificationsWithError`). The push service is
// the registrar that tests or a simulation set; without one the answer is the
// error of a device without push (kCocoaErrorDomain, code 3010).
// `registerUserNotificationSettings` keeps the settings and answers
// `didRegisterUserNotificationSettings` on a later turn.
//
// Local notifications are recorded: scheduled ones until cancelled, and the
// ones presented now.
//
// URLs: `canOpenURL` holds for the schemes of the installed applications
// ("http", "https", "mailto", "tel", "sms", and those `registerURLScheme`
// adds); `openURL` records a URL it can open (`openedURLs`) and answers
// whether it could. The log names an opened URL without its query. A test
// makes every opening fail (answer false, record nothing) with
// `setOpeningURLsFails(true)`, as when the other application does not take
// the URL although its scheme is known.
//
// Control actions (`sendAction`): every action of a control (control.h) and
// every tap of a bar button item goes through here; the action runs at once
// and is logged at debug level by its name.
//
// `exit(status)` ends the process with the status, or, when an exit hook is
// set (tests), calls the hook instead and returns.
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
// Threads: every call from any thread (one lock), except the responder chain,
// `sendAction` and `exit`, which are main thread only. The delegate,
// notifications and expiration handlers run on the main thread; they are
// called without the lock held and may call back into the application.
// Ownership: `shared()` lives for the whole process; it keeps its delegate, the
// registrar and each expiration handler (until its task ends).
// Failure: ending the invalid or an unknown identifier is ignored; an action
// without code runs nothing and answers false.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/text/url.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"

namespace platform {

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

inline constexpr const char* kApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* kApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
// The Info key that decides whether view controllers set the status bar.
inline constexpr const char* kViewControllerBasedStatusBarAppearanceKey = "UIViewControllerBasedStatusBarAppearance";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;
// The time the platform grants in the background.
inline constexpr double kBackgroundTimeAllowance = 180.0;

enum class BackgroundFetchResult { NewData = 0, NoData = 1, Failed = 2 };
inline constexpr double kApplicationBackgroundFetchIntervalMinimum = 0;
inline constexpr double kApplicationBackgroundFetchIntervalNever = DBL_MAX;

// Remote and user notification types (badge, sound, alert).
using RemoteNotificationTypes = unsigned;
inline constexpr RemoteNotificationTypes kRemoteNotificationTypeBadge = 1u << 0;
inline constexpr RemoteNotificationTypes kRemoteNotificationTypeSound = 1u << 1;
inline constexpr RemoteNotificationTypes kRemoteNotificationTypeAlert = 1u << 2;

struct UserNotificationSettings {
  RemoteNotificationTypes types = 0;
  friend bool operator==(const UserNotificationSettings&, const UserNotificationSettings&) = default;
};

struct LocalNotification {
  std::optional<Date> fireDate;  // none: now
  std::string alertBody;
  std::string alertAction;
  std::string soundName;
  long applicationIconBadgeNumber = 0;
  Value userInfo;
  friend bool operator==(const LocalNotification&, const LocalNotification&) = default;
};

// The push service's answer to a registration: the device token, or an error.
using DeviceTokenAnswer = std::variant<Bytes, Error>;

// A control's action: the platform's selector text, which names it in logs
// and traces ("onBack:"), and the code it runs (bound weakly to its target).
struct ControlAction {
  std::string name;
  std::function<void()> perform;
};

class Application;
class Window;

// The application's delegate; every method is optional.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(Application& application, const Value& launchOptions) { return true; }
  virtual void applicationDidBecomeActive(Application& application) {}
  virtual void applicationWillResignActive(Application& application) {}
  virtual void applicationDidEnterBackground(Application& application) {}
  virtual void applicationWillEnterForeground(Application& application) {}
  virtual void applicationWillTerminate(Application& application) {}
  virtual void applicationDidReceiveMemoryWarning(Application& application) {}
  virtual void performFetchWithCompletionHandler(Application& application,
                                                 OnceCallback<void(BackgroundFetchResult)> completionHandler) {
    std::move(completionHandler)(BackgroundFetchResult::NoData);
  }
  virtual void didRegisterUserNotificationSettings(Application& application,
                                                   const UserNotificationSettings& settings) {}
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application& application, const Bytes& deviceToken) {}
  virtual void didFailToRegisterForRemoteNotificationsWithError(Application& application, const Error& error) {}
  virtual void didReceiveRemoteNotification(Application& application, const Value& userInfo) {}
  virtual void didReceiveLocalNotification(Application& application, const LocalNotification& notification) {}
  virtual bool openURL(Application& application, const URL& url, const std::string& sourceApplication,
                       const Value& annotation) {
    return false;
  }
  // All orientations on a tablet, all but upside down on a phone.
  virtual InterfaceOrientationMask supportedInterfaceOrientationsForWindow(Application& application, Window* window);
  // The application's main window, for code below the application that puts
  // views over everything (overlays); none by default.
  virtual std::shared_ptr<Window> window() { return nullptr; }
};

class Application : public Responder {
 public:
  static Application& shared();

  std::shared_ptr<ApplicationDelegate> delegate() const;
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);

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
  // While set, the device does not lock itself for want of touches (a long
  // operation keeps the screen on).
  bool isIdleTimerDisabled() const;
  void setIdleTimerDisabled(bool disabled);

  double minimumBackgroundFetchInterval() const;
  void setMinimumBackgroundFetchInterval(double seconds);

  // Remote and user notifications.
  void registerForRemoteNotifications();
  void registerForRemoteNotificationTypes(RemoteNotificationTypes types);
  bool isRegisteredForRemoteNotifications() const;
  RemoteNotificationTypes enabledRemoteNotificationTypes() const;
  void registerUserNotificationSettings(UserNotificationSettings settings);
  std::optional<UserNotificationSettings> currentUserNotificationSettings() const;

  // Local notifications.
  void scheduleLocalNotification(LocalNotification notification);
  void presentLocalNotificationNow(LocalNotification notification);
  std::vector<LocalNotification> scheduledLocalNotifications() const;
  std::vector<LocalNotification> presentedLocalNotifications() const;
  void cancelAllLocalNotifications();

  // URLs.
  bool canOpenURL(const URL& url) const;
  bool openURL(const URL& url);
  std::vector<URL> openedURLs() const;

  // Runs a control's action (main thread); false when it has no code.
  bool sendAction(const ControlAction& action, const void* sender);

  // Ends the process (main thread); see above.
  void exit(int status);

  // Responder chain: the delegate, when it is a responder.
  Responder* nextResponder() const override;

  // Simulation (tests): see above. The steps run when the main loop runs.
  void finishLaunching(Value launchOptions = {});
  void setApplicationState(ApplicationState state);
  void terminate();
  void deliverMemoryWarning();
  void deliverBackgroundFetch(OnceCallback<void(BackgroundFetchResult)> answered);
  void deliverRemoteNotification(Value userInfo);
  void deliverLocalNotification(LocalNotification notification);
  void deliverURL(URL url, std::string sourceApplication, Value annotation = {},
                  OnceCallback<void(bool handled)> handled = {});
  void deliverDeviceOrientation(InterfaceOrientation orientation);
  // The push service: answers each registration (called on the main thread).
  void setRemoteNotificationRegistrar(std::function<DeviceTokenAnswer()> registrar);
  // Every `openURL` fails while set (until the reset).
  void setOpeningURLsFails(bool fails);
  // An installed application that opens URLs of `scheme`.
  void registerURLScheme(std::string scheme);
  // Receives `exit` in place of the end of the process.
  void setExitHook(std::function<void(int status)> hook);
  // Back to a launching application: inactive, no delegate, tasks, records,
  // registrar or hook, badge 0, indicator off, idle timer on, the installed
  // schemes only.
  void reset();

 private:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  struct Impl;
  // Queues a step that calls the delegate (when there is one) on the main loop.
  void toDelegate(std::function<void(ApplicationDelegate&)> call);
  Impl* impl_;
};

// The process's entry into the application loop: the delegate, the launch,
// then the main loop until it quits; answers the process's exit status.
int applicationMain(std::shared_ptr<ApplicationDelegate> delegate);

}  // namespace platform
