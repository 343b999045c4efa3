// AppDelegate: the application's delegate and the owner of the root
// container for the whole run: the launch, the bootstrap that brings the
// services up in a fixed order, the push-token callbacks, the life cycle
// after the launch with the pages of push notifications, the URL routing and
// the share clients' answers, and the sign-out's last step.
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
// otherwise `handleRemoteNotificationWithUserInfo`: data-collection event
// 3081 is recorded; then, when the payload's "m_url" is a URL with the host
// "activity" whose query's "url" is the Base64 text of an http or https
// address (with a host), a presented screen of the root container is
// dismissed without animation and, once that has ended, the container
// presents, animated, a web screen of that address as the root of a new
// plain navigation controller.
// Any other payload opens nothing (an address of another scheme too).
//
// URL routing (`openURL`; no URL answers false), first match wins
// (`QMApplicationOpenURL`):
//   1. a URL whose text contains "PXPrintoApp" goes to a new print-kit entry
//      (GLWWidget `parse`): true;
//   2. the Weibo client, when it takes the URL: true;
//   3. the application's own routes (shell/QMOpenURLHandler.h): their answer;
//   4. the messaging share kit, when it handles the URL (a readable request
//      or answer of its scheme, share/CVApiSDK/CVApiSDK.h): true;
//   5. a file URL while signed in: the upload screen's navigation controller
//      (QMFileUploadViewController) presented by the window's root, animated,
//      once a presented screen was dismissed without animation (the root
//      held weakly until then); the screen is given the file URL: true;
//   6. else the WeChat client's answer.
// The share clients' and the messaging kit's answers go to
// QMOpenURLHandler `handleResponse`; a Weibo request is logged; QQ's
// sign-in callbacks are logged ("QQ did login", "QQ not login", "QQ did not
// network").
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
#include "share/CVApiSDK/CVApiSDK.h"
#include "shell/QMRootViewController.h"

// The text of `length` stored bytes, each complemented, read as UTF-8;
// "" for a length of 0 or less; nothing when the bytes are not UTF-8.
std::optional<std::string> GenerateStringFromInvertData(const std::uint8_t* bytes, long length);

class AppDelegate : public platform::Responder,
                    public platform::ApplicationDelegate,
                    public VelourViewControllerDelegate,
                    public platform::QQOAuthDelegate,
                    public platform::ShareClientDelegate,
                    public CVApiSDKDelegate,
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
  // Opens the payload's page (above).
  void handleRemoteNotificationWithUserInfo(const platform::Value& userInfo);

  bool openURL(platform::Application& application, const platform::URL& url, const std::string& sourceApplication,
               const platform::Value& annotation) override;
  // The same for a URL that may be missing: none answers false.
  bool openURL(platform::Application& application, const std::optional<platform::URL>& url,
               const std::string& sourceApplication, const platform::Value& annotation);
  bool QMApplicationOpenURL(platform::Application& application, const platform::URL& url);

  void didReceiveShareRequest(const platform::ShareClientRequest& request) override;
  void didReceiveShareResponse(const platform::ShareClientResponse& response) override;
  void didReceiveCorvaneRequest(const CVApiBaseRequest& request) override;
  void didReceiveCorvaneResponse(const CVApiBaseResponse& response) override;
  void tencentDidLogin() override;
  void tencentDidNotLogin(bool cancelled) override;
  void tencentDidNotNetWork() override;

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
};
