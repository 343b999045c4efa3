#include "service/RPC/QMRPCClient.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/serialization.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/LoginParser.h"
#include "service/Models/QMCurrentUserInfo.h"
#include "service/Models/QMUserInfo.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

bool isTokenError(std::int64_t n) {
  return std::find(std::begin(QMRPCTokenErrorNumbers), std::end(QMRPCTokenErrorNumbers), n) !=
         std::end(QMRPCTokenErrorNumbers);
}

std::optional<std::string> textOf(const platform::Value& v) {
  if (v.isNull() || v.isList() || v.isDict()) return std::nullopt;
  return v.stringValue();
}

// A response that carries only an error (answers made here, not by the transport).
XRAPIResponsePtr errorResponse(const XRAPIRequestItemPtr& item, std::int64_t code) {
  auto response = std::make_shared<XRAPIResponse>();
  response->requestItem = item;
  response->error = platform::Error(platform::kURLErrorDomain, code);
  return response;
}

void logError(const char* what, const platform::OptionalError& error) {
  if (!error) return;
  std::fprintf(stderr, "%s: %s %lld (%s)\n", what, error->domain.c_str(), static_cast<long long>(error->code),
               error->localizedDescription().c_str());
}

}  // namespace

// --- QMRPCCredentialProvider -------------------------------------------------

std::shared_ptr<QMCurrentUserInfo> QMRPCCredentialProvider::currentUserInfo() const {
  std::lock_guard lock(fieldsMu_);
  return currentUserInfo_;
}

void QMRPCCredentialProvider::setCurrentUserInfo(std::shared_ptr<QMCurrentUserInfo> info) {
  std::lock_guard lock(fieldsMu_);
  currentUserInfo_ = std::move(info);
}

std::string QMRPCCredentialProvider::userId() const {
  std::lock_guard lock(fieldsMu_);
  if (userId_) return *userId_;
  if (currentUserInfo_ && currentUserInfo_->uid) return *currentUserInfo_->uid;
  return {};
}

void QMRPCCredentialProvider::setUserId(std::optional<std::string> v) {
  std::lock_guard lock(fieldsMu_);
  userId_ = std::move(v);
}

std::string QMRPCCredentialProvider::sessionId() const {
  std::lock_guard lock(fieldsMu_);
  if (sessionId_) return *sessionId_;
  if (currentUserInfo_ && currentUserInfo_->sid) return *currentUserInfo_->sid;
  return {};
}

void QMRPCCredentialProvider::setSessionId(std::optional<std::string> v) {
  std::lock_guard lock(fieldsMu_);
  sessionId_ = std::move(v);
}

void QMRPCCredentialProvider::resetCredentialInfo() {
  XRSoranoCredentialProvider::resetCredentialInfo();
  std::lock_guard lock(fieldsMu_);
  currentUserInfo_.reset();
  userId_.reset();
  sessionId_.reset();
}

// --- QMMetaRequestItem -------------------------------------------------------

const XRAPIRequestItemClass& QMMetaRequestItem::itemClass() {
  static const XRAPIRequestItemClass cls = XRAPIRequestItemClass::of<QMMetaRequestItem>("QMMetaRequestItem");
  return cls;
}

std::optional<platform::URLRequest> QMMetaRequestItem::buildRequestWithCredentialProvider(
    const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error) {
  platform::Value para = params.isDict() ? params : platform::Value(platform::Dict{});
  if (requireCredential) {
    if (auto rpc = std::dynamic_pointer_cast<QMRPCCredentialProvider>(provider)) {
      if (std::string uid = rpc->userId(); !uid.empty()) para["uid"] = uid;
      if (std::string sid = rpc->sessionId(); !sid.empty()) para["sid"] = sid;
    }
  }

  static const platform::HTTPRequestSerializer serializer;
  auto request = serializer.requestWithMethod(method, QMEnvConfig::defaultConfig()->APIGatewayURL(),
                                              params.isDict() ? params : platform::Value(), error);
  if (!request) return std::nullopt;
  // The plain serializer marks a form body only when the caller gave parameters.
  if (!params.isDict()) request->setValue(std::nullopt, "Content-Type");
  auto body = platform::JSONSerialization::dataWithJSONObject(platform::Value{{"ACTION", path}, {"PARA", para}}, 0,
                                                              error);
  if (!body) return std::nullopt;
  request->body = std::move(*body);
  qm_add_gateway_host_header_if_need(*request);
  return request;
}

// --- QMRPCClient -------------------------------------------------------------

void QMRPCClient::didCreate() {
  setCredentialProvider(std::make_shared<QMRPCCredentialProvider>());
  XRAPIClient::didCreate();
  auto env = QMEnvConfig::defaultConfig();
  soranoClient_ = XRSoranoClient::sharedClient();
  soranoClient_->setAppKey(env->soranoPassportAppKey());
  soranoClient_->setAppSecret(env->soranoPassportAppSecret());
  std::string url = env->soranoPassportURL();
  if (url.empty() || url.back() != '/') url += '/';
  soranoClient_->setOAuthURL(url + "oauth2/token");
  soranoClient_->setSiteType(11);
}

std::shared_ptr<QMRPCCredentialProvider> QMRPCClient::rpcCredentialProvider() const {
  return std::dynamic_pointer_cast<QMRPCCredentialProvider>(credentialProvider());
}

QMRPCClient::EntryPtr QMRPCClient::findEntryLocked(const CallKey& key) const {
  auto it = actionCallbacks_.find(key.action);
  if (it == actionCallbacks_.end()) return nullptr;
  for (const auto& e : it->second)
    if (e->params == key.params && e->options == key.options) return e;
  return nullptr;
}

bool QMRPCClient::hasAction(const std::string& action) const {
  std::lock_guard lock(tableMu_);
  return actionCallbacks_.count(action) != 0;
}

std::vector<XRAPICompletion> QMRPCClient::callbacksForAction(const CallKey& key) const {
  std::lock_guard lock(tableMu_);
  auto e = findEntryLocked(key);
  return e ? e->completions : std::vector<XRAPICompletion>{};
}

void QMRPCClient::setCallbacks(std::vector<XRAPICompletion> callbacks, const CallKey& key) {
  std::lock_guard lock(tableMu_);
  if (auto e = findEntryLocked(key)) {
    e->completions = std::move(callbacks);
    return;
  }
  auto e = std::make_shared<CallEntry>();
  e->params = key.params;
  e->options = key.options;
  e->completions = std::move(callbacks);
  actionCallbacks_[key.action].push_back(std::move(e));
}

void QMRPCClient::removeCallbacksForAction(const CallKey& key) {
  std::lock_guard lock(tableMu_);
  auto it = actionCallbacks_.find(key.action);
  if (it == actionCallbacks_.end()) return;
  auto& list = it->second;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const EntryPtr& e) { return e->params == key.params && e->options == key.options; }),
             list.end());
  if (list.empty()) actionCallbacks_.erase(it);
}

std::size_t QMRPCClient::actionTableSize() const {
  std::lock_guard lock(tableMu_);
  std::size_t n = 0;
  for (const auto& [action, list] : actionCallbacks_) n += list.size();
  return n;
}

bool QMRPCClient::takeEntry(const std::string& action, const EntryPtr& entry,
                            std::vector<XRAPICompletion>& completions) {
  std::lock_guard lock(tableMu_);
  auto it = actionCallbacks_.find(action);
  if (it == actionCallbacks_.end()) return false;
  auto& list = it->second;
  auto pos = std::find(list.begin(), list.end(), entry);
  if (pos == list.end()) return false;
  completions = std::move((*pos)->completions);
  list.erase(pos);
  if (list.empty()) actionCallbacks_.erase(it);
  return true;
}

XRAPIRequestItemPtr QMRPCClient::invokeAction(const std::string& action, const platform::Value& params,
                                              const QMRPCCallOptions& options, XRAPICompletion completion) {
  auto ctx = std::make_shared<CallContext>();
  ctx->action = action;
  ctx->notificationName = options.notificationName;

  if (options.combine) {
    const CallKey key{action, params, options};
    EntryPtr stale;
    {
      std::lock_guard lock(tableMu_);
      EntryPtr existing = findEntryLocked(key);
      auto item = existing ? existing->item.lock() : nullptr;
      if (existing && !(item && item->isCancelled())) {
        existing->completions.push_back(std::move(completion));
        return nullptr;
      }
      if (existing) {
        // Its request was cancelled after its answer had come: the waiting
        // calls are answered with the cancellation below.
        stale = existing;
        auto& list = actionCallbacks_[action];
        list.erase(std::find(list.begin(), list.end(), existing));
      }
      ctx->entry = std::make_shared<CallEntry>();
      ctx->entry->params = params;
      ctx->entry->options = options;
      ctx->entry->completions.push_back(std::move(completion));
      actionCallbacks_[action].push_back(ctx->entry);
    }
    if (stale) {
      auto item = stale->item.lock();
      auto staleCompletions = std::move(stale->completions);
      platform::DispatchQueue::main().async([item, staleCompletions, name = ctx->notificationName] {
        auto response = errorResponse(item, platform::kURLErrorCancelled);
        for (const auto& c : staleCompletions)
          if (c) c(response, false, platform::Value());
        postResult(name, response, false);
      });
    }
  } else {
    ctx->completion = std::move(completion);
  }

  XRAPIRequestOptions requestOptions = options.request;
  requestOptions.itemClass = &QMMetaRequestItem::itemClass();
  auto item = sendAPIRequestWithMethod(options.method, action, params, requestOptions, answerCallback(ctx));
  if (ctx->entry) {
    std::lock_guard lock(tableMu_);
    ctx->entry->item = item;
  }
  return item;
}

XRAPICompletion QMRPCClient::answerCallback(const ContextPtr& ctx) {
  std::weak_ptr<QMRPCClient> weak = std::static_pointer_cast<QMRPCClient>(shared_from_this());
  return [weak, ctx](const XRAPIResponsePtr& response, bool, const platform::Value& parsed) {
    if (auto self = weak.lock()) self->answerStep(ctx, response, parsed);
  };
}

void QMRPCClient::answerStep(const ContextPtr& ctx, const XRAPIResponsePtr& response, const platform::Value& parsed) {
  const platform::Value& json = response ? response->json() : platform::nullValue();
  const platform::Value errnoValue = json["ERRNO"];
  const std::int64_t n = errnoValue.intValue();
  const bool succeeded = response && response->success && n == 0;
  if (!succeeded && response && !response->error)
    response->error = serverErrorWithCode(errnoValue, textOf(json["DATA"]["msg"]));
  const platform::Value data = parsed.isDict() ? parsed["DATA"] : parsed;

  XRAPIRequestItemPtr item = response ? response->requestItem : nullptr;
  if (isTokenError(n) && item && item->requireCredential) {
    QMUserInfo& user = QMUserInfo::getInstance();
    if (user.hasToken() && !user.userID().empty()) {
      std::weak_ptr<QMRPCClient> weak = std::static_pointer_cast<QMRPCClient>(shared_from_this());
      refreshCredentialWithCompletion([weak, ctx, item, data](const XRAPIResponsePtr&, bool, const platform::Value&) {
        if (auto self = weak.lock()) self->retryStep(ctx, item, data);
      });
      return;
    }
  }
  deliver(ctx, response, succeeded, data);
}

void QMRPCClient::retryStep(const ContextPtr& ctx, const XRAPIRequestItemPtr& item, const platform::Value& data) {
  if (item->shouldRetry.exchange(false)) {
    // The framework lets go of an item's callback once it has answered; the
    // resent item answers through the same step again.
    item->callback = answerCallback(ctx);
    sendAPIRequest(item);
    return;
  }
  deliver(ctx, errorResponse(item, platform::kURLErrorUserAuthenticationRequired), false, data);
}

void QMRPCClient::deliver(const ContextPtr& ctx, const XRAPIResponsePtr& response, bool success,
                          const platform::Value& data) {
  if (ctx->entry) {
    std::vector<XRAPICompletion> completions;
    // The entry leaves the table before anyone is answered: a call made from
    // a completion below is sent on its own instead of joining a finished call.
    if (!takeEntry(ctx->action, ctx->entry, completions)) return;  // answered by a cancellation
    for (const auto& c : completions)
      if (c) c(response, success, data);
  } else if (ctx->completion) {
    ctx->completion(response, success, data);
  }
  postResult(ctx->notificationName, response, success);
}

void QMRPCClient::postResult(const std::optional<std::string>& name, const XRAPIResponsePtr& response, bool success) {
  if (!name) return;
  auto result = std::make_shared<QMNotification>();
  if (success) {
    const platform::Value& json = response ? response->json() : platform::nullValue();
    result->errNo = json["ERRNO"].stringValue();
    result->extraData = json;
  } else {
    result->errNo = "-1000";
  }
  platform::NotificationCenter::defaultCenter().post(*name, nullptr, QMNotification::userInfoWith(result));
}

void QMRPCClient::cancelRequestItem(const XRAPIRequestItemPtr& item) {
  if (!item) return;
  XRAPIClient::cancelRequestItem(item);
  EntryPtr found;
  std::string action;
  {
    std::lock_guard lock(tableMu_);
    for (auto it = actionCallbacks_.begin(); it != actionCallbacks_.end() && !found; ++it) {
      auto& list = it->second;
      for (auto pos = list.begin(); pos != list.end(); ++pos) {
        if ((*pos)->item.lock() == item) {
          found = *pos;
          action = it->first;
          list.erase(pos);
          break;
        }
      }
      if (found && list.empty()) {
        actionCallbacks_.erase(it);
        break;
      }
    }
  }
  if (!found) return;
  const std::optional<std::string> name = found->options.notificationName;
  platform::DispatchQueue::main().async([item, completions = std::move(found->completions), name] {
    auto response = errorResponse(item, platform::kURLErrorCancelled);
    for (const auto& c : completions)
      if (c) c(response, false, platform::Value());
    postResult(name, response, false);
  });
}

bool QMRPCClient::shouldHoldRequest(const XRAPIRequestItem& item) {
  if (!item.requireCredential) return false;
  if (auto provider = credentialProvider(); provider && !provider->isCredentialValidForRequest(item)) return true;
  return isRefreshingToken_.load();
}

void QMRPCClient::refreshCredentialWithCompletion(XRAPICompletion completion) {
  bool expected = false;
  if (!isRefreshingToken_.compare_exchange_strong(expected, true)) {
    // A refresh runs: its end resends or fails what is held, including a
    // request a retry step puts back now.
    if (completion) completion(nullptr, false, platform::Value());
    return;
  }
  std::weak_ptr<QMRPCClient> weak = std::static_pointer_cast<QMRPCClient>(shared_from_this());
  soranoClient_->refreshSoranoToken(
      QMUserInfo::getInstance().refreshToken(),
      [weak, completion](const XRAPIResponsePtr& response, bool success, const platform::Value& third) {
        if (auto self = weak.lock()) self->refreshAnswerStep(completion, response, success, third);
      });
}

void QMRPCClient::refreshAnswerStep(XRAPICompletion completion, const XRAPIResponsePtr& response, bool success,
                                    const platform::Value& third) {
  const platform::Value json = response ? response->json() : platform::Value();
  QMUserInfo& user = QMUserInfo::getInstance();
  auto provider = rpcCredentialProvider();

  if (json.isDict() && !json.find("error_code")) {
    const auto access = textOf(json["access_token"]);
    const auto refresh = textOf(json["refresh_token"]);
    user.setAccessToken(access);
    user.setRefreshToken(refresh);
    if (provider) {
      provider->setAccessToken(access);
      provider->setRefreshToken(refresh);
    }
    user.synchronize();
    // The completion runs first: a retry step puts its request among the held
    // ones before the new sign-in can answer (it answers at once when there is
    // no token), so the sign-in's outcome reaches that request too.
    if (completion) completion(response, success, third);
    std::weak_ptr<QMRPCClient> weak = std::static_pointer_cast<QMRPCClient>(shared_from_this());
    loginWithSoranoToken(access, [weak](const XRAPIResponsePtr& r, bool, const platform::Value&) {
      if (auto self = weak.lock()) self->reloginStep(r);
    });
    isRefreshingToken_ = false;
    return;
  }

  if (json.isDict()) {
    logError("refresh token refused", response ? response->error : std::nullopt);
    if (const platform::Value* url = json.find("check_code_url"); url && url->isText())
      user.setCheckCodeURL(url->text());
    user.reset();
    if (provider) provider->resetCredentialInfo();
    if (completion) completion(response, success, third);
    flushPendingRequests(false);
    user.synchronize();
    auto result = std::make_shared<QMNotification>();
    result->errNo = "10221";
    result->status = "";
    platform::NotificationCenter::defaultCenter().post(kNotifiRefreshToken, nullptr,
                                                       QMNotification::userInfoWith(result));
    isRefreshingToken_ = false;
    return;
  }

  if (completion) completion(response, success, third);
  flushPendingRequests(false);
  isRefreshingToken_ = false;
}

void QMRPCClient::reloginStep(const XRAPIResponsePtr& response) {
  const platform::Value& json = response ? response->json() : platform::nullValue();
  if (json["ERRNO"].stringValue() == "0" && json["DATA"]["optCode"].stringValue() == "0") {
    // The answer's JSON as the transport parsed it: the body is not read again.
    LoginParser parser;
    auto decoded = std::dynamic_pointer_cast<LoginDataEntityOutput>(parser.innerDecode(json, nullptr));
    if (decoded) {
      QMUserInfo& user = QMUserInfo::getInstance();
      user.setUserInfo(*decoded);
      user.synchronize();
      if (auto provider = rpcCredentialProvider()) {
        provider->setUserId(user.userID());
        provider->setSessionId(user.sessionID());
      }
      flushPendingRequests(true);
      return;
    }
  }
  flushPendingRequests(false);
}

void QMRPCClient::loginWithSoranoToken(const std::optional<std::string>& token, XRAPICompletion completion) {
  if (!token) {
    if (completion) completion(nullptr, false, platform::Value());
    return;
  }
  platform::Value params{{"token", *token},
                         {"site", "11"},
                         {"ver", CommonUtil::getAppVersion()},
                         {"v", CommonUtil::getChannelNum()}};
  const QMRPCCallOptions options{.request = {.requireCredential = false,
                                             .parser = XRAPIResponseJSON2ObjectParser::parser(),
                                             .typeClass = &QMCurrentUserInfo::modelClass()}};
  std::weak_ptr<QMRPCClient> weak = std::static_pointer_cast<QMRPCClient>(shared_from_this());
  invokeAction("loginByTokenNew", params, options,
               [weak, completion](const XRAPIResponsePtr& response, bool success, const platform::Value& data) {
                 auto self = weak.lock();
                 if (success && self)
                   if (auto provider = self->rpcCredentialProvider())
                     provider->setCurrentUserInfo(data.object<QMCurrentUserInfo>());
                 if (response && response->error) logError("login error", response->error);
                 if (completion) completion(response, success, data);
                 platform::NotificationCenter::defaultCenter().post(
                     QMRPCClientLoginResultNotification, nullptr,
                     platform::Value{{QMRPCClientLoginIsSuccessKey, success}});
               });
}

void QMRPCClient::loginWithUsername(const std::optional<std::string>& username,
                                    const std::optional<std::string>& password,
                                    const std::optional<std::string>& checkCode, XRAPICompletion completion) {
  std::weak_ptr<QMRPCClient> weak = std::static_pointer_cast<QMRPCClient>(shared_from_this());
  soranoClient_->getSoranoTokenWithUsername(
      username, password, checkCode,
      [weak, completion](const XRAPIResponsePtr& response, bool success, const platform::Value&) {
        auto self = weak.lock();
        if (success && self) {
          self->loginWithSoranoToken(self->soranoClient_->soranoCredentialProvider()->accessToken(), completion);
          return;
        }
        if (completion) completion(response, false, platform::Value());
      });
}

void QMRPCClient::logoutWithCompletion(XRAPICompletion) {
  if (auto provider = rpcCredentialProvider()) provider->resetCredentialInfo();
  // Held requests are answered (NSURLErrorDomain -1013) rather than dropped,
  // so that no caller waits for ever.
  flushPendingRequests(false);
}
