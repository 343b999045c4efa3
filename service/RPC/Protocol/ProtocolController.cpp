/*
 * Runs the app's sign-in and request flows and reports each outcome as a notification.
 * Account-service calls (password grant, token refresh, invalidation) go through a Sorano HTTP
 * client and store tokens in the user record. Gateway calls are wrapped in ProtocolEntity objects
 * and started at most once per action, using a guarded table keyed by action. A successful refresh
 * immediately starts loginByToken. A gateway answer carrying an expired-sign-in error number
 * starts a refresh, and the refreshing_ flag keeps at most one refresh in flight.
 */
#include "service/RPC/Protocol/ProtocolController.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/http/serialization.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/DefaultClients.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/LoginParser.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/Protocol/ProtocolEntity.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"
#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"
#include "service/XRFramework/SoranoClient/XRSoranoClient.h"

namespace {

constexpr platform::LogCategory kLog{"protocol"};

// The gateway's error numbers of an expired sign-in.
constexpr std::int64_t kTokenErrorNumbers[] = {10301, 10302, 10303, 10304, 10401};

// What an account-service exchange brought.
struct AccountAnswer {
  // Defaults to NoAnswer, so `return {}` in accountAnswer means a transport failure.
  enum class Kind { JSON, NoBytes, NoAnswer } kind = Kind::NoAnswer;
  platform::Value json;  // a Dict for Kind::JSON
};

// The answer of `op` whatever its status: its body read as a JSON object. A
// body that is empty or no JSON object counts as no answer bytes; no
// response at all (a transport failure) as no answer.
AccountAnswer accountAnswer(const platform::HTTPRequestOperation::Ptr& op) {
  // Status codes are not looked at; an error status with a JSON body still yields Kind::JSON.
  if (!op || !op->response()) return {};
  const platform::Bytes body = op->responseData();
  auto json = platform::valueFromJSONData(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  // An empty body, unparsable text, or JSON that is not an object (such as "[1]") all count as
  // NoBytes.
  if (body.empty() || !json || !json->isDict()) return {AccountAnswer::Kind::NoBytes, {}};
  return {AccountAnswer::Kind::JSON, std::move(*json)};
}

std::optional<std::string> textOf(const platform::Value& v) { return XRAPITextFromJSON(v); }

// The error number of an answer: "-1000" when it carries none.
std::string errorNumberOf(const std::optional<std::string>& errNo) { return errNo.value_or("-1000"); }

// The error number and payload that every posted result carries; extraData is an empty Value
// unless given.
std::shared_ptr<QMNotification> resultWith(std::optional<std::string> errNo, platform::Value extraData = {}) {
  auto result = std::make_shared<QMNotification>();
  result->errNo = std::move(errNo);
  result->extraData = std::move(extraData);
  return result;
}

void post(const std::string& name, std::shared_ptr<QMNotification> result) {
  ProtocolNotification::getInstance().sendNotifictionForName(name, std::move(result));
}

// The login answer in `answer` (bytes), or nullptr when there is none.
std::shared_ptr<LoginDataEntityOutput> decodeLoginAnswer(const platform::Value& answer) {
  // A non-bytes answer yields nullptr, which applyLoginAnswer turns into error number "-1000".
  if (!answer.isBytes()) return nullptr;
  LoginParser parser;
  // If the parser returns an entity of another type, the cast gives nullptr, handled like a
  // missing answer.
  return std::dynamic_pointer_cast<LoginDataEntityOutput>(parser.decode(answer.bytes(), nullptr));
}

// The result of a login-like answer, applied to the user record when it is a
// success.
std::shared_ptr<QMNotification> applyLoginAnswer(const platform::Value& answer) {
  auto decoded = decodeLoginAnswer(answer);
  // The error number is "-1000" when nothing decoded or the answer has no errId.
  auto result = resultWith(errorNumberOf(decoded ? decoded->errId : std::nullopt));
  // Only errId "0" copies the answer into the record; setUserInfo does not synchronise, and this
  // helper never does.
  if (decoded && result->errNo == "0") QMUserInfo::getInstance().setUserInfo(*decoded);
  return result;
}

// A gateway entity built by a simple block with {"ACTION": action, "PARA": para}.
std::shared_ptr<ProtocolEntity> gatewayEntity(const std::string& action, platform::Value para,
                                              ProtocolEntity::AnalysisDataBlock analysis) {
  // The data block copies action and para, so it rebuilds the same request body each time the
  // entity calls it.
  auto entity = ProtocolEntity::initWithSimpleConbineDataBlock(
      [action, para = std::move(para)] { return platform::Value{{"ACTION", action}, {"PARA", para}}; },
      std::move(analysis));
  entity->set_action(action);
  return entity;
}

}  // namespace

ProtocolController& ProtocolController::getInstance() {
  // Created on first use by the thread-safe function-local static rule and never deleted.
  static ProtocolController* instance = new ProtocolController();
  return *instance;
}

std::shared_ptr<SoranoHTTPClient> ProtocolController::soranoHTTPClient() const {
  // A client set through setSoranoHTTPClient takes precedence; otherwise the default client is
  // used on every call.
  if (auto client = sorano_.get()) return client;
  return defaultSoranoHTTPClient();
}

void ProtocolController::setSoranoHTTPClient(std::shared_ptr<SoranoHTTPClient> client) {
  sorano_.set(std::move(client));
}

// --- the in-flight table ---

bool ProtocolController::protocolExist(const std::string& action) const {
  return protocolQueue_.lock()->count(action) > 0;
}

std::shared_ptr<ProtocolEntity> ProtocolController::getProtocol(const std::string& action) const {
  auto table = protocolQueue_.lock();
  auto it = table->find(action);
  return it == table->end() ? nullptr : it->second;
}

// Unlike claimProtocol, this overwrites any entity already registered under the action.
void ProtocolController::enterProtocol(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action) {
  (*protocolQueue_.lock())[action] = entity;
}

bool ProtocolController::claimProtocol(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action) {
  // try_emplace leaves an existing entry untouched and returns false, so the first entity
  // registered for an action wins.
  return protocolQueue_.lock()->try_emplace(action, entity).second;
}

void ProtocolController::leaveProtocol(const std::string& action, const ProtocolEntity* entity) {
  auto table = protocolQueue_.lock();
  auto it = table->find(action);
  // Erases only when the registered entity is this one, so a finished older entity cannot remove a
  // newer entry under the same action.
  if (it != table->end() && it->second.get() == entity) table->erase(it);
}

void ProtocolController::startGatewayFlow(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action) {
  entity->set_action(action);
  // When the action is already in flight, the new entity is dropped unstarted, so its analysis
  // block never runs and only the running flow posts.
  if (!claimProtocol(entity, action)) return;
  entity->start();
}

// --- account-service flows ---

void ProtocolController::getAccessTokenWithName(const Text& userName, const Text& password, const Text& checkCode) {
  // Only the credentials that are present go into the form; grant_type and site are always sent.
  platform::Value form = platform::Dict{};
  if (userName) form["username"] = *userName;
  if (password) form["password"] = *password;
  if (checkCode) form["check_code"] = *checkCode;
  form["grant_type"] = "password";
  form["site"] = 11;
  get_custom_Q_NamedQM()->async([this, form = std::move(form), userName, password] {
    // Success and failure share one handler, because accountAnswer reads the body whatever the
    // status.
    auto answered = [this, userName, password](const platform::HTTPRequestOperation::Ptr& op) {
      didAnswerPasswordGrant(userName, password, op);
    };
    soranoHTTPClient()->postPath(
        "/oauth2/token", form, [answered](const auto& op, const platform::Value&) { answered(op); },
        [answered](const auto& op, const platform::Error&) { answered(op); });
  });
}

void ProtocolController::didAnswerPasswordGrant(const Text& userName, const Text& password,
                                                const platform::HTTPRequestOperation::Ptr& op) {
  const AccountAnswer answer = accountAnswer(op);
  // No response gives -1000 and an empty or non-object body gives -999, both posted as error
  // notifications rather than via the result dictionary.
  if (answer.kind == AccountAnswer::Kind::NoAnswer) {
    postErrorNotification(kNotifiGetAccessToken, -1000, std::string("无网络"));
    return;
  }
  if (answer.kind == AccountAnswer::Kind::NoBytes) {
    postErrorNotification(kNotifiGetAccessToken, -999, std::string("无法连接到服务器"));
    return;
  }
  const platform::Value& json = answer.json;
  auto sorano = soranoHTTPClient();
  QMUserInfo& user = QMUserInfo::getInstance();
  platform::Value result{{"error_code", "0"}};
  // The mere presence of "error_code", whatever its value, marks the answer as refused.
  if (json.find("error_code")) {
    result["error_code"] = json["error_code"];
    result["error_description"] = json["error_description"];
    if (auto url = textOf(json["check_code_url"])) {
      sorano->setCheck_code_url(url);
      user.setCheckCodeURL(url);
    }
    // cc_id is kept only when the error code is one of kSoranoCheckCodeErrorCodes; any other code
    // clears it on the client.
    if (json.find("cc_id")) {
      const std::int64_t code = json["error_code"].intValue();
      const bool keep = std::ranges::find(kSoranoCheckCodeErrorCodes, code) != std::end(kSoranoCheckCodeErrorCodes);
      sorano->setCc_id(keep ? textOf(json["cc_id"]) : std::nullopt);
    }
  } else {
    result["access_token"] = json["access_token"];
    result["refresh_token"] = json["refresh_token"];
    user.setAccessToken(textOf(json["access_token"]));
    user.setRefreshToken(textOf(json["refresh_token"]));
    user.setUserName(userName);
    // Per the record's rules, this removes the old password item and stores nothing.
    user.setPassWord(password);
    sorano->setCc_id(std::nullopt);
    user.synchronize();
  }
  // errNo is always nullopt here; observers read the outcome from extraData's "error_code", which
  // is "0" on success.
  post(kNotifiGetAccessToken, resultWith(std::nullopt, std::move(result)));
}

void ProtocolController::refreshAccessToken(const Text& refreshToken) {
  // With no token the call does nothing, and no notification is posted.
  if (!refreshToken) return;
  bool idle = false;
  // Only the call that flips false to true proceeds; a call made while a refresh runs is dropped,
  // not queued.
  if (!refreshing_.compare_exchange_strong(idle, true)) return;
  platform::Value form{{"grant_type", "refresh_token"}, {"refresh_token", *refreshToken}};
  get_custom_Q_NamedQM()->async([this, form = std::move(form)] {
    soranoHTTPClient()->postPath(
        "/oauth2/token", form, [this](const auto& op, const platform::Value&) { didAnswerRefresh(op); },
        [this](const auto& op, const platform::Error&) { didAnswerRefresh(op); });
  });
}

void ProtocolController::didAnswerRefresh(const platform::HTTPRequestOperation::Ptr& op) {
  const AccountAnswer answer = accountAnswer(op);
  // An answer with no response or no usable body changes nothing and posts nothing; it only clears
  // the flag below.
  if (answer.kind == AccountAnswer::Kind::JSON) {
    const platform::Value& json = answer.json;
    QMUserInfo& user = QMUserInfo::getInstance();
    if (json.find("error_code")) {
      platform::logWarning(kLog, "refresh token refused: " + json["error_code"].stringValue());
      auto sorano = soranoHTTPClient();
      if (auto url = textOf(json["check_code_url"])) {
        sorano->setCheck_code_url(url);
        user.setCheckCodeURL(url);
      }
      // Unlike the password grant, any cc_id in a refused refresh is stored without checking the
      // error code.
      if (json.find("cc_id")) sorano->setCc_id(textOf(json["cc_id"]));
      // Per the record header, reset forgets the user but keeps both tokens.
      user.reset();
      user.synchronize();
      postErrorNotification(kNotifiRefreshToken, 10221, std::string());
    } else {
      const auto access = textOf(json["access_token"]);
      user.setAccessToken(access);
      // An answer without refresh_token passes nullopt, which removes the stored refresh token.
      user.setRefreshToken(textOf(json["refresh_token"]));
      user.synchronize();
      // loginByToken starts while refreshing_ is still true; the flag is cleared only after it has
      // been started.
      if (access) loginByToken(*access);
    }
  }
  // Reached on every path of this handler, which lets the next refreshAccessToken through.
  refreshing_ = false;
}

void ProtocolController::invalidateAccessToken(const Text& refreshToken) {
  platform::Value form = platform::Dict{};
  if (refreshToken) form["refresh_token"] = *refreshToken;
  get_custom_Q_NamedQM()->async([this, form = std::move(form)] {
    soranoHTTPClient()->postPath(
        "/oauth2/token/invalidation", form,
        [](const auto& op, const platform::Value&) {
          const AccountAnswer answer = accountAnswer(op);
          // Only the access token is cleared; the refresh token stays. With no failure handler, a
          // failed call changes nothing.
          if (answer.kind == AccountAnswer::Kind::JSON && !answer.json.find("error_code"))
            QMUserInfo::getInstance().setAccessToken(std::nullopt);
        },
        nullptr);
  });
}

// --- gateway flows ---

void ProtocolController::login(const std::string& userName, const std::string& password) {
  auto entity = ProtocolEntity::initWithCombineDataBlock(
      [userName, password]() -> std::shared_ptr<BaseParser> {
        auto input = std::make_shared<LoginDataEntityInput>();
        input->user = userName;
        input->passwd = password;
        // Fixed version and channel values go into every password login's input.
        input->version = "ver";
        input->channelId = "0";
        auto parser = std::make_shared<LoginParser>();
        parser->setDataEntity(std::move(input));
        return parser;
      },
      [userName, password](const platform::Value& answer) {
        auto result = applyLoginAnswer(answer);
        // The user name is saved only after applyLoginAnswer has accepted the answer.
        if (result->errNo == "0") {
          QMUserInfo& user = QMUserInfo::getInstance();
          user.setUserName(userName);
          user.setPassWord(password);
        }
        post(kNotifiLogin, std::move(result));
      });
  startGatewayFlow(entity, "login_s3");
}

void ProtocolController::loginByToken(const std::string& accessToken) {
  platform::Value para{{"token", accessToken},
                       {"site", "11"},
                       {"ver", CommonUtil::getAppVersion()},
                       {"v", CommonUtil::getChannelNum()}};
  auto entity = gatewayEntity("loginByTokenNew", std::move(para), [](const platform::Value& answer) {
    // An answer that is not bytes ends the flow without synchronising or posting.
    if (!answer.isBytes()) return;
    auto json = ParserUtils::parserData(answer.bytes()).value_or(platform::Value());
    const auto errNo = errorNumberOf(textOf(json["ERRNO"]));
    const auto optCode = textOf(json["DATA"]["optCode"]);
    platform::Value extra = platform::Dict{};
    // optCode goes into the payload only on success; when the answer lacks it, the entry is a null
    // Value.
    if (errNo == "0") extra["optCode"] = optCode ? platform::Value(*optCode) : platform::Value();
    QMUserInfo& user = QMUserInfo::getInstance();
    // A missing optCode compares unequal to "0", so the answer is applied only with errNo "0" and
    // optCode "0".
    if (errNo == "0" && optCode == "0") {
      if (auto decoded = decodeLoginAnswer(answer)) user.setUserInfo(*decoded);
    }
    // The record is synchronised whatever the outcome.
    user.synchronize();
    post(kNotifiLoginByToken, resultWith(errNo, std::move(extra)));
  });
  startGatewayFlow(entity, "loginByTokenNew");
}

void ProtocolController::activeSite(const std::string& soranoId) {
  auto entity = gatewayEntity("activePlimbo", platform::Value{{"soranoId", soranoId}},
                              [](const platform::Value& answer) { post(kNotifiActivateSite, applyLoginAnswer(answer)); });
  startGatewayFlow(entity, "activePlimbo");
}

void ProtocolController::mergeSoranoAccount(const std::string& soranoId, const std::string& plimboId,
                                            MergeCompletion completion) {
  auto entity = gatewayEntity(
      "mergeAccount", platform::Value{{"VDID", soranoId}, {"QPID", plimboId}},
      [completion = std::move(completion)](const platform::Value& answer) mutable {
        // The answer is applied to the record even when no completion was given.
        auto result = applyLoginAnswer(answer);
        if (!completion) return;
        platform::DispatchQueue::main().async(
            [completion = std::make_shared<MergeCompletion>(std::move(completion)), result] {
              std::move (*completion)(result);
            });
      });
  startGatewayFlow(entity, "mergeAccount");
}

void ProtocolController::getAuthCode() {
  // The gateway answer goes through invokeAction; the code is stored only when ERRNO is "0",
  // before kNotifiGetAuthFinish is posted.
  invokeAction(std::string("getauth"), std::string(kNotifiGetAuthFinish), std::nullopt, std::nullopt,
               platform::Value(platform::Dict{}), [](const platform::Value& answer) {
                 if (answer["ERRNO"].stringValue() == "0")
                   QMUserInfo::getInstance().setAuthCode(textOf(answer["DATA"]["authcode"]));
               });
}

void ProtocolController::getCheckCodeImage(const std::string& url) {
  get_custom_Q_NamedQM()->async([url] {
    auto request = platform::HTTPRequestSerializer().requestWithMethod("GET", url, platform::Value());
    std::shared_ptr<const platform::HTTPURLResponse> response;
    std::optional<platform::Bytes> body;
    // The blocking request runs on the named queue, not on the caller's thread.
    if (request) body = platform::HTTPClient::sendSynchronousRequest(*request, &response);
    platform::Value userInfo;
    // Image bytes are attached only for status 200; otherwise the notification still posts, with a
    // null userInfo.
    if (body && response && response->statusCode == 200) userInfo = platform::Value{{kCheckCodeImageKey, *body}};
    platform::NotificationCenter::defaultCenter().post(kNotifiGetCheckCodeFinish, nullptr, std::move(userInfo));
  });
}

void ProtocolController::invokeAction(const Text& action, const Text& notification, const Text& method,
                                      const Text& protocol, const platform::Value& para,
                                      DataProcessBlock dataProcess) {
  if (action) {
    // Unlike startGatewayFlow, which keeps the running flow, this cancels any entity registered
    // under the same action; the new entity is not registered.
    if (auto inFlight = getProtocol(*action)) inFlight->cancel();
  }
  const std::string verb = method.value_or("POST");

  platform::Value sent = para;
  QMUserInfo& user = QMUserInfo::getInstance();
  // For example, {"a":1} with user id "42" and session "s" becomes {"a":1,"uid":"42","sid":"s"}; a
  // caller-supplied uid is kept unchanged, sid included.
  if (sent.isDict() && !sent.find("uid") && !user.userID().empty() && !user.sessionID().empty()) {
    sent["uid"] = user.userID();
    sent["sid"] = user.sessionID();
  }
  platform::Value body;
  if (verb == "POST") {
    // A null para is passed as nullopt; any failure of getProtocolAction leaves a null body.
    body = ParserUtils::getProtocolAction(action, sent.isNull() ? std::nullopt : std::optional(sent))
               .value_or(platform::Value());
  } else {
    body = sent;
  }

  auto entity = ProtocolEntity::initWithSimpleConbineDataBlock(
      [body] { return body; },
      [notification, dataProcess = std::move(dataProcess)](const platform::Value& answer) mutable {
        platform::Value dict = answer.isBytes() ? ParserUtils::parserData(answer.bytes()).value_or(platform::Value())
                                                : answer;
        // A non-dictionary answer posts error -1000 and hands dataProcess a null Value, so the
        // callback runs on failure too.
        if (!dict.isDict()) {
          if (notification) postErrorNotification(*notification, -1000, std::nullopt);
          if (dataProcess) std::move(dataProcess)(platform::Value());
          return;
        }
        // dataProcess runs before observers are notified, so a value it stores is already visible
        // to them.
        if (dataProcess) std::move(dataProcess)(dict);
        if (notification) postNotification(*notification, dict);
      });
  entity->set_action(action);
  entity->setMethod(verb);
  if (protocol) entity->setProtocol(*protocol);
  entity->start();
}

platform::Value ProtocolController::getUserAttributeParameter() const {
  QMUserInfo& user = QMUserInfo::getInstance();
  const std::string uid = user.userID();
  const std::string sid = user.sessionID();
  const std::string channel = CommonUtil::getChannelNum();
  // cht is the channel number parsed as an integer.
  return platform::Value{{"uid", uid},
                         {"sid", sid},
                         {"pv", 10},
                         {"cht", platform::Value(channel).intValue()},
                         {"cmt", 0},
                         {"clt", 2},
                         {"cc", CommonUtil::getMd2Str(uid + "2" + "10" + "0" + channel + sid)}};
}

// --- result notifications ---

void ProtocolController::postNotification(const std::string& name, const platform::Value& data) {
  const auto errNo = textOf(data["ERRNO"]);
  // DATA becomes the payload when present; otherwise the whole answer dictionary is posted.
  const platform::Value* payload = data.find("DATA");
  const std::int64_t code = data["ERRNO"].intValue();
  // A refresh starts only when the record holds a token and a user id; refreshAccessToken itself
  // drops it if one is already running.
  if (std::ranges::find(kTokenErrorNumbers, code) != std::end(kTokenErrorNumbers)) {
    QMUserInfo& user = QMUserInfo::getInstance();
    if (user.hasToken() && !user.userID().empty()) getInstance().refreshAccessToken(user.refreshToken());
  }
  // The notification is posted whether or not a refresh was started.
  post(name, resultWith(errNo, payload ? *payload : data));
}

void ProtocolController::postErrorNotification(const std::string& name, std::int32_t code, const Text& message,
                                               const Text& path) {
  QMNotification::postNotification(name, code, message, path);
}
