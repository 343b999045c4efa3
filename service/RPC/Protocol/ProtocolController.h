// ProtocolController: the older action layer, which sent gateway actions and
// account-service token requests before the gateway action client
// (QMRPCClient) existed. Its flows report through named notifications that
// carry a result object (QMNotification) under "notifi_key"; the merge flow
// also answers a completion.
//
// Account-service flows, through SoranoHTTPClient (client and device fields
// added):
//   - `getAccessTokenWithName` (password grant, "/oauth2/token", site 11):
//     posts "notifi_get_access_token" with a result whose extra data is
//     {"error_code": "0", "access_token", "refresh_token"}, or the answer's
//     "error_code" and "error_description"; the tokens, the user name and the
//     check-code fields go to the user record and the HTTP client ("cc_id" is
//     kept only for 20014 and 40010). No answer bytes (or bytes that are no
//     JSON object): error -999 "无法连接到服务器"; no answer at all: -1000
//     "无网络".
//   - `refreshAccessToken` (refresh-token grant): one at a time; a refused
//     refresh resets the user record and posts "notifi_refresh_token" (error
//     10221); a granted one stores the tokens and signs in with
//     `loginByToken`.
//   - `invalidateAccessToken`: a JSON answer without "error_code" clears the
//     user record's access token.
// Gateway flows, skipped entirely while an entity of their action is in
// flight: `login` ("login_s3", posts "notifi_login"), `loginByToken`
// ("loginByTokenNew", posts "notifi_login_by_token" with {"optCode"}),
// `activeSite` ("activePlimbo", posts "notifi_activate_site"),
// `mergeSoranoAccount` ("mergeAccount", answers its completion on the main
// queue). A successful answer is applied to the user record. A result without
// an error number in the answer (no answer, or an answer without "ERRNO")
// carries "-1000", so it never reads as a success.
// The generic action (`invokeAction`) cancels the entity of the same action
// still in flight, adds the user's "uid" and "sid" to a PARA that has no
// "uid", and posts the answer through `postNotification` (error -1000 when
// there is no answer or it is no JSON object).
// `postNotification` starts a refresh for the token errors 10301-10304 and
// 10401 when the user record holds a token and a user id.
//
// Answers of the account service are taken from the body whatever the HTTP
// status (its refusals come as 400 with a JSON body).
//
// Threads: every operation from any thread. The flows return at once and do
// their work on the shared concurrent "QM" queue, where the result
// notifications are posted (observers registered through
// ProtocolNotification run on the main queue). The in-flight table and the
// refresh flag are guarded: a flow checks and claims its action's entry in
// one step, and a refresh is claimed by one caller only.
// Ownership: the controller lives for the whole process.
// Failure: as above; nothing is retried. Nothing here logs tokens, passwords
// or whole answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/callback.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/http/request_operation.h"
#include "service/XRFramework/SoranoClient/ProtocolQueue.h"

class ProtocolEntity;
class QMNotification;
class SoranoHTTPClient;

class ProtocolController : public ProtocolQueue {
 public:
  using Text = std::optional<std::string>;
  using MergeCompletion = platform::OnceCallback<void(const std::shared_ptr<QMNotification>&)>;
  // Gets the answer's dictionary, or null when there is none.
  using DataProcessBlock = platform::OnceCallback<void(const platform::Value& answer)>;

  static ProtocolController& getInstance();
  ProtocolController(const ProtocolController&) = delete;
  ProtocolController& operator=(const ProtocolController&) = delete;

  // The account-service client of the token flows: defaultSoranoHTTPClient()
  // unless one was set (a local deployment or a test points it elsewhere).
  std::shared_ptr<SoranoHTTPClient> soranoHTTPClient() const;
  void setSoranoHTTPClient(std::shared_ptr<SoranoHTTPClient> client);

  // The in-flight table.
  bool protocolExist(const std::string& action) const;
  std::shared_ptr<ProtocolEntity> getProtocol(const std::string& action) const;
  bool isRefreshingToken() const { return refreshing_.load(); }

  void getAccessTokenWithName(const Text& userName, const Text& password, const Text& checkCode);
  void refreshAccessToken(const Text& refreshToken);
  void invalidateAccessToken(const Text& refreshToken);

  void login(const std::string& userName, const std::string& password);
  void loginByToken(const std::string& accessToken);
  void activeSite(const std::string& soranoId);
  void mergeSoranoAccount(const std::string& soranoId, const std::string& plimboId, MergeCompletion completion);
  // "getauth", posting "notifi_get_auth_finish"; stores DATA "authcode".
  void getAuthCode();
  // GETs the image; posts "notifi_get_check_code_finish" with
  // {"checkCodeImage": bytes} for status 200, else without user info.
  void getCheckCodeImage(const std::string& url);
  // The generic action; every argument may be absent (method: "POST", URL:
  // the gateway).
  void invokeAction(const Text& action, const Text& notification, const Text& method, const Text& protocol,
                    const platform::Value& para, DataProcessBlock dataProcess);

  // {"uid", "sid", "pv": 10, "cht": channel, "cmt": 0, "clt": 2, "cc": MD2 of
  // uid "2" "10" "0" channel sid}.
  platform::Value getUserAttributeParameter() const;

  // Posts `name` with a result whose error number is the answer's "ERRNO" and
  // whose extra data is its "DATA" (the whole answer without one); a token
  // error starts a refresh first (see above).
  static void postNotification(const std::string& name, const platform::Value& data);
  // Posts `name` with an error result: the code as error number, the message
  // as status, and {"path": path} as extra data when a path is given.
  static void postErrorNotification(const std::string& name, std::int32_t code, const Text& message,
                                    const Text& path = std::nullopt);

 private:
  friend class ProtocolEntity;
  ProtocolController() = default;

  // Stores the entity under the action (replacing another).
  void enterProtocol(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action);
  // Stores it unless another entity is in flight under the action.
  bool claimProtocol(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action);
  // Takes out the action's entry when it holds `entity`.
  void leaveProtocol(const std::string& action, const ProtocolEntity* entity);

  // Starts a gateway entity of `action` unless one is in flight.
  void startGatewayFlow(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action);
  void didAnswerPasswordGrant(const Text& userName, const Text& password,
                              const platform::HTTPRequestOperation::Ptr& op);
  void didAnswerRefresh(const platform::HTTPRequestOperation::Ptr& op);

  platform::Guarded<std::map<std::string, std::shared_ptr<ProtocolEntity>>> protocolQueue_;
  platform::Guarded<std::shared_ptr<SoranoHTTPClient>> sorano_;
  std::atomic<bool> refreshing_{false};
};
