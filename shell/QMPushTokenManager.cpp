/*
 * Keeps the gateway's registration of this device's push token in step with sign-ins. One shared
 * instance loads the last uploaded token from the user defaults and observes two sign-in
 * notifications, each of which asks the platform for a token. When the token arrives, a stored
 * token that differs from it is deleted at the gateway before the new one is uploaded. Gateway
 * callbacks hold the manager weakly, and only a successful upload persists the token. The entry
 * points assert the main thread.
 */
#include "shell/QMPushTokenManager.h"

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMSessionService.h"

namespace {

constexpr platform::LogCategory kLog{"push"};
// Badge, sound and alert together; both registration paths use this same set.
constexpr platform::RemoteNotificationTypes kAllTypes = platform::kRemoteNotificationTypeBadge |
                                                        platform::kRemoteNotificationTypeSound |
                                                        platform::kRemoteNotificationTypeAlert;

void logFailure(const char* what, const platform::OptionalError& error) {
  // Logs only the domain and the code, and logs nothing when there is no error.
  if (error) platform::logInfo(kLog, std::string(what) + " failed: " + error->domain + " " + std::to_string(error->code));
}

}  // namespace

std::shared_ptr<QMPushTokenManager> QMPushTokenManager::sharedTokenManager() {
  // The `shared_ptr` is allocated on the heap and never freed, so the manager, and every weak
  // binding to it, lasts for the whole process.
  static auto* shared = new std::shared_ptr<QMPushTokenManager>(create());  // lives for the process
  return *shared;
}

std::shared_ptr<QMPushTokenManager> QMPushTokenManager::create() {
  std::shared_ptr<QMPushTokenManager> manager(new QMPushTokenManager());
  // `observe` needs `weak_from_this`, which works only once a `shared_ptr` owns the object. That
  // is why construction and observation are separate steps and the constructor is private.
  manager->observe();
  return manager;
}

QMPushTokenManager::QMPushTokenManager() {
  const platform::Value stored = platform::UserDefaults::standard().objectForKey(kQMPushTokenIdentifier);
  // Only a text value is taken. Anything else leaves `currentToken_` empty, as on a first run.
  if (stored.isText()) currentToken_ = stored.text();
}

void QMPushTokenManager::observe() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The observers hold the manager weakly, so they add no ownership cycle. Their handles stay
  // alive in `observations_` for as long as the manager.
  const std::weak_ptr<QMPushTokenManager> weak = weak_from_this();
  observations_.push_back(center.addObserver(
      kNotifiLoginSuccess, nullptr, platform::DispatchQueue::mainQueue(),
      platform::bindWeak(weak, [](QMPushTokenManager& m, const platform::Notification&) {
        m.registerForRemoteNotifications();
      })));
  observations_.push_back(center.addObserver(
      kNotifiLoginByToken, nullptr, platform::DispatchQueue::mainQueue(),
      platform::bindWeak(weak, [](QMPushTokenManager& m, const platform::Notification& n) {
        auto result = QMNotification::fromUserInfo(n.userInfo);
        // Only `errNo` "0" counts as a sign-in. A `userInfo` without a readable result does
        // nothing.
        if (result && result->errNo == "0") m.registerForRemoteNotifications();
      })));
}

void QMPushTokenManager::registerForRemoteNotifications() {
  platform::assertOnMain();
  auto& application = platform::Application::shared();
  // Versions below 8.0, such as "7.1", take the single older call. "8.0" itself and "10.3" take
  // the settings path, as the tests check.
  if (platform::numericCompare(platform::Device::current().systemVersion(), "8.0") < 0) {
    application.registerForRemoteNotificationTypes(kAllTypes);
    return;
  }
  // The settings are registered before remote notifications are requested.
  application.registerUserNotificationSettings(platform::UserNotificationSettings{kAllTypes});
  application.registerForRemoteNotifications();
}

QMPushToken QMPushTokenManager::pushTokenItemWithToken(const std::string& token) const {
  auto& user = QMUserInfo::getInstance();
  QMPushToken item;
  item.token = token;
  const std::string uid = user.userID();
  const std::string sid = user.sessionID();
  // An empty id or session id is left unset, and then `QMPushToken::send` refuses the record.
  if (!uid.empty()) item.uid = uid;
  if (!sid.empty()) item.sid = sid;
  item.version = CommonUtil::getAppVersion();
  return item;
}

void QMPushTokenManager::uploadDeviceToken(const std::optional<std::string>& token) {
  platform::assertOnMain();
  // Returns quietly when there is no signed-in user or no token.
  if (QMUserInfo::getInstance().userID().empty() || !token) return;
  // A different stored token must be deleted first. The upload then happens only inside the
  // deletion's callback, which has the new token bound in.
  if (currentToken_ && *currentToken_ != *token) {
    pushTokenItemWithToken(*currentToken_)
        .deleteDeviceTokenWithHandler(
            platform::bindWeak(weak_from_this(), &QMPushTokenManager::didDeleteBeforeUpload, *token));
    return;
  }
  upload(*token);
}

void QMPushTokenManager::didDeleteBeforeUpload(std::string token, bool success, const platform::OptionalError& error) {
  // A failed deletion drops this upload. `currentToken_` keeps the old token, so the next
  // registration tries the deletion again.
  if (!success) {
    logFailure("delDeviceToken", error);
    return;
  }
  upload(token);
}

void QMPushTokenManager::upload(const std::string& token) {
  pushTokenItemWithToken(token).uploadDeviceTokenWithHandler(
      platform::bindWeak(weak_from_this(), &QMPushTokenManager::didUpload, token));
}

void QMPushTokenManager::didUpload(std::string token, bool success, const platform::OptionalError& error) {
  if (!success) {
    logFailure("addDeviceToken", error);
    return;
  }
  platform::logInfo(kLog, "更新deviceToken成功");
  // Only a successful upload touches storage and `currentToken_`, so a failure leaves the previous
  // registration recorded.
  synchronizeIntoUserDefaults(token);
  currentToken_ = std::move(token);
}

void QMPushTokenManager::deleteCurrentDeviceToken() {
  platform::assertOnMain();
  // The deletion clears neither `currentToken_` nor the stored token.
  if (QMUserInfo::getInstance().userID().empty() || !currentToken_) return;
  pushTokenItemWithToken(*currentToken_).deleteDeviceTokenWithHandler([](bool success, const platform::OptionalError& error) {
    if (success) {
      platform::logInfo(kLog, "删除deviceToken成功");
    } else {
      logFailure("delDeviceToken", error);
    }
  });
}

void QMPushTokenManager::synchronizeIntoUserDefaults(const std::string& token) {
  auto& defaults = platform::UserDefaults::standard();
  // `synchronize` writes the value out right away instead of waiting.
  defaults.setString(kQMPushTokenIdentifier, token);
  defaults.synchronize();
}
