// QMAPIClient: the account facade of the older screens. It registers blocks
// for the older action layer's named result notifications, starts the
// registration and user checks (through QMRegisterManager), activates the
// drive for a user of the maker's account service, fetches the auth code and
// the check-code image, and signs the user out on this device.
//
//   - `activateSite` sends "activePlimbo" {"soranoId"}; the answer is decoded
//     as a sign-in answer: error number "0" fills the user record
//     (QMUserInfo::setUserInfo). "notifi_activate_site" is then posted with a
//     result object whose error number is the answer's "ERRNO", or "-1000"
//     when there is no answer or it carries no error number (so a failed
//     request never reads as a success).
//   - `getAuthCode` sends "getauth" with the result notification
//     "notifi_get_auth_finish"; error number "0" stores DATA "authcode" in
//     the user record before the notification is posted.
//   - `getCheckCodeImage` loads the image on a background queue and posts
//     "notifi_get_check_code_finish" there, with {"checkCodeImage": bytes}
//     for HTTP 200, else without user info.
//   - `logout`, in this order: removes the Library's "Caches" folder (errors
//     ignored); pauses the upload and download queues; resets the per-user
//     settings (QMConfig) and the user record, and removes both account-service
//     tokens (the keychain items and the cached refresh token); clears the
//     account-service HTTP client's check-code session id; signs the gateway
//     client out, its account-service tokens cleared too; then posts
//     "qmNotifyLogout" (no object), so the session service drops the user's
//     database and managers. The server is not told.
//
// Threads: any for the requests (their completions and notifications come on
// the main queue, except the check-code image). `logout` on the thread of its
// caller; "qmNotifyLogout" is posted there. Blocks of `addNotificationBlock`
// run on the main queue.
// Ownership: one stateless instance per process; an observation lasts as
// long as the answered Observation is kept.
// Failure: request failures reach the observers through the result objects
// (error number "-1000" for a transport failure); nothing is retried.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/notification_center.h"

class QMNotification;

class QMAPIClient {
 public:
  using NotificationBlock = std::function<void(const std::shared_ptr<QMNotification>& result)>;

  static QMAPIClient& sharedInstance();
  QMAPIClient(const QMAPIClient&) = delete;
  QMAPIClient& operator=(const QMAPIClient&) = delete;

  // An observer of `name` from any sender, on the main queue, called with
  // the result object under "notifi_key" (nullptr when there is none):
  // QMNotification::addNotificationBlock.
  [[nodiscard]] platform::Observation addNotificationBlock(NotificationBlock block, const std::string& name);

  void registerWithEmail(const std::string& email, const std::string& password);
  void activateSite(const std::string& soranoId);
  void checkUserById(const std::optional<std::string>& userId);
  void userIsExist(const std::string& userName);
  void getAuthCode();
  void getCheckCodeImage(const std::string& imageURL);
  void logout();
  // The folder screen calls it when a row is chosen and around searches;
  // there is nothing to clean.
  void cleanDownloadQueue() {}

 private:
  QMAPIClient() = default;
};
