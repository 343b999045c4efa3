// AppDelegate: the application's delegate and the owner of the root
// container for the whole run: the launch, the bootstrap that brings the
// services up in a fixed order, the push-token callbacks, the life cycle
// after the launch and the sign-out's last step. (URL opening comes with its
// own part; until then `handleRemoteNotificationWithUserInfo` only records
// the payload.)
//
// Launch (`didFinishLaunchingWithOptions`, always true), in order: the
// preferences mirror exists first (QMPrefsHelper) and the delegate installs
// itself as the application's top (app/Startup/QMApplicationShell.h); then
//   1. the shortest background-fetch interval;
//   2. the bootstrap (below);
//   3. the window, with the main screen's bounds;
//   4. the session service's `checkUserLoginAfterBootup`;
//   5. the root container (QMRootViewController) for that answer, with this
//      delegate as its delegate, as the window's root; the window key and
//      visible;
//   6. a remote notification in the launch options is handled
//      (`handleRemoteNotificationWithUserInfo`) only while the stored user
//      record is signed in;
//   7. the badge set to 0.
//
// Bootstrap (`bootstrapBeforeUI`, once), in order, each step logged at debug
// level in the category "shell" as "bootstrap <step>":
//   1. "session": the session service from the stored user record
//      (`QMSessionService::sharedServiceWithUserInfo`);
//   2. "print": the print service (`PXPrintPhotoService::sharedInstance`);
//   3. "fieldmill": the data-collection library with the security box of the
//      registrations' environment number, platform "3", channel "30001",
//      user "0";
//   4. "appearance": the bars' look (`configGlobalUIProperties`): navigation
//      bars with the stretchable "icon_bar_bg_top" (caps 10, 2, 10, 2) for
//      the default metrics, an empty shadow image and a white background;
//      refresh controls tinted 0xA9A9A9 at 0.5; tab bars with the stretchable
//      "icon_bar_bg_bottom" and an empty shadow image;
//   5. "push": the push-token manager;
//   6. "tracker": the usage tracker and the crash reporter
//      (app/Startup/QMTrackerStartup.h, with the crash reporter switch given
//      at creation);
//   7. "image cache": the image download cache limited to 524,288,000 bytes
//      and 1,209,600 seconds;
//   8. "share clients": WeChat with its app id and "Plimbo"; the messaging
//      share kit (CVApiSDK) with its key, secret and "云舟照片"; QQ's OAuth
//      object with the QQ app id and this delegate, kept for the run; Weibo
//      with its app key (shell/QMAppRegistrations.h: the values come from
//      the deployment, the block's slices rebuilt by
//      `GenerateStringFromInvertData`);
//   9. "status bar": the default style;
//  10. "activity indicator": the network-activity indicator manager on;
//  11. "refresh token": "notifi_refresh_token" observed for the run
//      (`qm_observe`, the delegate held weakly): every post runs
//      `logoutCurrentUser`;
//  12. "version check": `AppVersionHelper` `checkVersion`.
//
// Becoming active (`applicationDidBecomeActive`), in order: the local
// notifications cancelled; when signed in with an expiring session
// (`QMUserInfo::sessionWillExpire`), both tokens and a user id, the
// account-service credential refreshed (a failure signs out through
// "notifi_refresh_token"); the background task ended (`cancelBackgroundTask`);
// the uploads resumed (`resumeUpload`: only signed in and on Wi-Fi); the
// internal-build check only while `RZOstrelUpdater::isOstrelEnabled`; then,
// signed in, the newest in-app events fetched and, unless the moment sync's
// current operation is unfinished, an incremental sync (force NO, retry NO,
// reload YES) when one ever completed.
// Background: the per-user settings written (`QMConfig` `synchronize`);
// termination writes them too, then `QK::uninit`. The other callbacks do
// nothing.
// Background fetch: signed out or never synced -> no data at once; else a
// sync as above, answering failed (not succeeded), no data (nothing to
// reload) or new data, handed over 5 s later on the main loop (platform
// clock) when more than 10 s of background time remain on system 8 or later,
// else at once.
// Remote notification: while active only the in-app events are fetched;
// otherwise `handleRemoteNotificationWithUserInfo`.
// Orientations: all four (mask 30) on a tablet, portrait (2) otherwise.
// The container's menu: starting to show it hides the status bar and the
// swipe buttons of the content's first table; hiding it shows the bar and
// resets the container's show flag.
// `logoutCurrentUser` (any thread): on the main thread (the caller waiting
// when it calls from another), with the delegate held weakly: the root's
// presented screen dismissed without animation, the data collection flushed
// then reset, the welcome screen shown. It clears neither the user record
// nor the session.
//
// Push tokens: `didRegisterForRemoteNotificationsWithDeviceToken` logs the
// token and hands its lower-case hexadecimal text to the push-token manager;
// a failed registration is only logged.
//
// Threads: main thread only, except `logoutCurrentUser`. Ownership: the application holds the delegate;
// the delegate owns the window and the root container; the installed
// application's top and the refresh-token observer hold it weakly.
// Failure: nothing is reported; a signed-out or damaged user record only
// makes the container show the welcome screen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Categories/QMObservers.h"
#include "app/Startup/QMTrackerStartup.h"
#include "app/VelourViewController/VelourViewController.h"
#include "platform/outside/share_client.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "shell/QMRootViewController.h"

// The text of `length` stored bytes, each complemented, read as UTF-8;
// "" for a length of 0 or less; nothing when the bytes are not UTF-8.
std::optional<std::string> GenerateStringFromInvertData(const std::uint8_t* bytes, long length);

class AppDelegate : public platform::Responder,
                    public platform::ApplicationDelegate,
                    public VelourViewControllerDelegate,
                    public platform::QQOAuthDelegate,
                    public QMObservers,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // Without a switch, the platform's crash reporter.
  explicit AppDelegate(std::shared_ptr<QMCrashReporterSwitch> crashReporter = nullptr);
  ~AppDelegate() override;

  // The application's delegate, when it is an AppDelegate.
  static std::shared_ptr<AppDelegate> sharedInstance();

  std::shared_ptr<platform::Window> window() override { return window_; }
  const std::shared_ptr<QMRootViewController>& drawerController() const { return drawer_; }
  platform::BackgroundTaskIdentifier bgTask() const { return bgTask_; }
  const std::shared_ptr<platform::ActionSheet>& actionSheet() const { return actionSheet_; }
  void setActionSheet(std::shared_ptr<platform::ActionSheet> sheet) { actionSheet_ = std::move(sheet); }
  // The QQ client's OAuth object kept by the bootstrap.
  static std::shared_ptr<platform::QQOAuth> qqOAuth();

  bool didFinishLaunchingWithOptions(platform::Application& application, const platform::Value& launchOptions) override;
  void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application& application,
                                                        const platform::Bytes& deviceToken) override;
  void didFailToRegisterForRemoteNotificationsWithError(platform::Application& application,
                                                        const platform::Error& error) override;

  // Adopts a background task for `applicationDidBecomeActive` to end (no
  // part of the application holds one yet; tests do).
  void setBgTask(platform::BackgroundTaskIdentifier task) { bgTask_ = task; }

  void bootstrapBeforeUI();
  void setupFieldmill();
  void setupCrashLog();
  void configGlobalUIProperties();

  // The sign-out's last step (above); any thread.
  void logoutCurrentUser();
  // Records the payload (`handledRemoteNotifications`).
  void handleRemoteNotificationWithUserInfo(const platform::Value& userInfo);
  const std::vector<platform::Value>& handledRemoteNotifications() const { return handledNotifications_; }

  void applicationDidBecomeActive(platform::Application& application) override;
  void applicationDidEnterBackground(platform::Application& application) override;
  void applicationWillTerminate(platform::Application& application) override;
  void performFetchWithCompletionHandler(
      platform::Application& application,
      platform::OnceCallback<void(platform::BackgroundFetchResult)> completionHandler) override;
  void didReceiveRemoteNotification(platform::Application& application, const platform::Value& userInfo) override;
  platform::InterfaceOrientationMask supportedInterfaceOrientationsForWindow(platform::Application& application,
                                                                             platform::Window* window) override;
  // Ends the held background task, if any.
  void cancelBackgroundTask(platform::Application& application);
  // The backup manager resumes, when signed in on Wi-Fi.
  void resumeUpload();

  void startShowMenuViewController(VelourViewController& container, platform::ViewController* menu) override;
  void didHideMenuViewController(VelourViewController& container, platform::ViewController* menu) override;

 private:
  std::shared_ptr<QMCrashReporterSwitch> crashReporter_;
  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<QMRootViewController> drawer_;
  platform::BackgroundTaskIdentifier bgTask_ = platform::kBackgroundTaskInvalid;
  std::shared_ptr<platform::ActionSheet> actionSheet_;
  std::vector<platform::Value> handledNotifications_;
};
