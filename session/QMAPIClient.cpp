/*
 * Implements the account facade: registration and user checks forward to QMRegisterManager and the
 * check-code image to ProtocolController, while site activation and the auth code are sent here as
 * gateway actions whose completions turn the answer into user-record updates. activationResult
 * decodes the activation answer with LoginParser into a result object, and activateSite posts that
 * object under kNotifiActivateSite. logout tears down local state in a fixed order and announces
 * kQMNotifyLogout only after all of it. The order is caches, transfer queues, settings, user
 * record and tokens, the HTTP client's cc_id, then the gateway session, so observers of the
 * announcement find none of the user's state left.
 */
#include "session/QMAPIClient.h"

#include "app/Fieldmill/QMFDAnalytics.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "service/Core/Env/DefaultClients.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/LoginParser.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/Protocol/ProtocolController.h"
#include "service/RPC/QMRPCClient.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"
#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"
#include "session/QMRegisterManager.h"
#include "session/QMTransferQueues.h"

namespace {

// The result object of an activation answer; the answer fills the user
// record when its error number is "0".
std::shared_ptr<QMNotification> activationResult(const XRAPIResponsePtr& response) {
  // Starts as "-1000" and keeps that value on every early return below, so a null response, a
  // non-dictionary body or an answer without errId never reads as "0".
  auto result = std::make_shared<QMNotification>();
  result->errNo = "-1000";
  const platform::Value& json = response ? response->json() : platform::nullValue();
  if (!json.isDict()) return result;
  LoginParser parser;
  auto answer = std::dynamic_pointer_cast<LoginDataEntityOutput>(parser.innerDecode(json, nullptr));
  if (!answer || !answer->errId) return result;
  result->errNo = answer->errId;
  result->extraData = json;
  // Any errId other than "0" still reaches observers with the raw answer in extraData, but leaves
  // the user record untouched.
  if (*answer->errId == "0") QMUserInfo::getInstance().setUserInfo(*answer);
  return result;
}

}  // namespace

QMAPIClient& QMAPIClient::sharedInstance() {
  static QMAPIClient instance;
  return instance;
}

platform::Observation QMAPIClient::addNotificationBlock(NotificationBlock block, const std::string& name) {
  return QMNotification::addNotificationBlock(std::move(block), name);
}

void QMAPIClient::registerWithEmail(const std::string& email, const std::string& password) {
  QMRegisterManager::sharedInstance().registerSoranoWithEmail(email, password);
}

void QMAPIClient::activateSite(const std::string& soranoId) {
  // Default options name no notification. The completion ignores its flag and extra value, posts
  // from the response alone, and gives no sender object.
  QMRPCClient::sharedClient()->invokeAction(
      "activePlimbo", platform::Value{{"soranoId", soranoId}}, QMRPCCallOptions{},
      [](const XRAPIResponsePtr& response, bool, const platform::Value&) {
        platform::NotificationCenter::defaultCenter().post(kNotifiActivateSite, nullptr,
                                                           QMNotification::userInfoWith(activationResult(response)));
      });
}

void QMAPIClient::checkUserById(const std::optional<std::string>& userId) {
  QMRegisterManager::sharedInstance().checkUserById(userId);
}

void QMAPIClient::userIsExist(const std::string& userName) { QMRegisterManager::sharedInstance().userIsExist(userName); }

void QMAPIClient::getAuthCode() {
  QMRPCCallOptions options;
  options.notificationName = kNotifiGetAuthFinish;
  QMRPCClient::sharedClient()->invokeAction(
      "getauth", platform::Value(platform::Dict{}), options,
      [](const XRAPIResponsePtr& response, bool, const platform::Value&) {
        const platform::Value& json = response ? response->json() : platform::nullValue();
        // A null response reads as the null value, so its ERRNO is not "0" and the stored auth
        // code stays as it was.
        if (json["ERRNO"].stringValue() != "0") return;
        QMUserInfo::getInstance().setAuthCode(XRAPITextFromJSON(json["DATA"]["authcode"]));
      });
}

void QMAPIClient::getCheckCodeImage(const std::string& imageURL) {
  ProtocolController::getInstance().getCheckCodeImage(imageURL);
}

void QMAPIClient::logout() {
  platform::removeItem(platform::Paths::caches());
  QMTransferQueues::shared()->pauseQueues();

  QMConfig::sharedInstance().reset();
  QMUserInfo& user = QMUserInfo::getInstance();
  user.reset();
  // The user record keeps its tokens; nothing of the user who leaves may stay.
  user.setAccessToken(std::nullopt);
  user.setRefreshToken(std::nullopt);

  defaultSoranoHTTPClient()->setCc_id(std::nullopt);

  auto rpc = QMRPCClient::sharedClient();
  // Gateway sign-out is requested with no completion; the credential provider's tokens are then
  // cleared directly, when a provider exists.
  rpc->logoutWithCompletion(nullptr);
  if (auto credential = rpc->rpcCredentialProvider()) {
    credential->setAccessToken(std::nullopt);
    credential->setRefreshToken(std::nullopt);
  }
  platform::NotificationCenter::defaultCenter().post(kQMNotifyLogout, nullptr);
}
