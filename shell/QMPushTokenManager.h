// QMPushTokenManager: keeps the device's push token registered at the
// gateway for the signed-in user.
//
// Made once (`sharedTokenManager`; the launch's bootstrap makes it), it
// reads the token of the last successful upload from the user defaults
// ("QM_PUSH_TOKEN_IDENTIFIER") into `currentToken` and observes, on the main
// queue for the whole run, "notifi_login_success" (a sign-in was applied) and
// "notifi_login_by_token" (the older layer's token sign-in; only a result
// whose error number is "0"): each asks the platform for a push token
// (`registerForRemoteNotifications`). From system version 8.0 on it
// registers the user-notification settings (badge, sound, alert) and then for
// remote notifications; below 8.0 for remote notifications of those types.
// The platform answers through the application delegate, which hands the
// token to `uploadDeviceToken`.
//
// Uploading token T (nothing without a signed-in user or without T):
//   - with a `currentToken` other than T: "delDeviceToken" for it first, and
//     only when that succeeds "addDeviceToken" for T; a failed deletion
//     uploads nothing this time;
//   - otherwise "addDeviceToken" for T (an equal token again on every
//     registration).
// A successful upload logs "更新deviceToken成功", stores T in the defaults and
// makes it the `currentToken`, so a later deletion removes the token this
// device registered last. A failed one stores nothing and is not retried.
//
// `deleteCurrentDeviceToken` (the account screen's sign-out, while the user
// is still signed in): with a signed-in user and a `currentToken`,
// "delDeviceToken" for it; a success logs "删除deviceToken成功". Nothing else
// changes.
//
// Threads: main thread only (the observers run on the main queue, the
// gateway answers on the main thread). Ownership: the shared manager lives
// for the process; answers in flight hold it weakly. Failure: failures of the
// gateway actions are only logged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "shell/QMPushToken.h"

inline constexpr const char* kQMPushTokenIdentifier = "QM_PUSH_TOKEN_IDENTIFIER";

class QMPushTokenManager : public std::enable_shared_from_this<QMPushTokenManager> {
 public:
  static std::shared_ptr<QMPushTokenManager> sharedTokenManager();
  // A manager as `sharedTokenManager` makes it (tests make their own to
  // stand for a new run).
  static std::shared_ptr<QMPushTokenManager> create();

  const std::optional<std::string>& currentToken() const { return currentToken_; }

  void registerForRemoteNotifications();
  void uploadDeviceToken(const std::optional<std::string>& token);
  void deleteCurrentDeviceToken();
  void synchronizeIntoUserDefaults(const std::string& token);
  // A record of the token with the signed-in user's id and session id and
  // the application's version.
  QMPushToken pushTokenItemWithToken(const std::string& token) const;

  QMPushTokenManager(const QMPushTokenManager&) = delete;
  QMPushTokenManager& operator=(const QMPushTokenManager&) = delete;

 private:
  QMPushTokenManager();
  void observe();
  void upload(const std::string& token);
  void didUpload(std::string token, bool success, const platform::OptionalError& error);
  void didDeleteBeforeUpload(std::string token, bool success, const platform::OptionalError& error);

  std::optional<std::string> currentToken_;
  std::vector<platform::Observation> observations_;
};
