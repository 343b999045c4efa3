/*
 * Sends gateway actions as JSON POST or GET bodies of the form {"ACTION", "PARA"}, adding uid and
 * sid for calls that need a credential. A call with the combine option joins an identical
 * in-flight call (same action, params and options) through a guarded table of entries, each
 * holding the waiting completions. Answers pass through `answerStep` on the main thread. There a
 * token error starts a single token refresh, then a sign-in, and finally a resend of the failed
 * item and of any held requests. `deliver` answers the completions and posts the optional
 * notification. Cancellation removes the entry and answers its waiters asynchronously.
 */
#include "service/RPC/QMRPCClient.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/core/url_error.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/serialization.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/LoginParser.h"
#include "service/Models/QMCurrentUserInfo.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Models/QMUserInfo.h"

namespace {

constexpr platform::LogCategory kLog{"rpc"};

// A linear search of `QMRPCTokenErrorNumbers`; an ERRNO counts as a token error only when it is
// listed there.
bool isTokenError(std::int64_t n) {
  return std::find(std::begin(QMRPCTokenErrorNumbers), std::end(QMRPCTokenErrorNumbers), n) !=
         std::end(QMRPCTokenErrorNumbers);
}

// Lists and dicts yield nullopt, so a structured "msg" or token is never flattened into text;
// other values give their string form.
std::optional<std::string> textOf(const platform::Value& v) {
  if (v.isNull() || v.isList() || v.isDict()) return std::nullopt;
  return v.stringValue();
}

// A response that carries only an error (answers made here, not by the transport).
XRAPIResponsePtr errorResponse(const XRAPIRequestItemPtr& item, std::int64_t code) {
  auto response = std::make_shared<XRAPIResponse>();
  response->requestItem = item;
  // The code is a URL-error code, so callers can test for cancellation or missing authentication
  // the same way as for transport errors.
  response->error = platform::Error(platform::kURLErrorDomain, code);
  return response;
}

void logError(const char* what, const platform::OptionalError& error) {
  if (!error) return;
  platform::logWarning(kLog, std::string(what) + ": " + error->domain + " " + std::to_string(error->code) + " (" +
                                 error->localizedDescription() + ")");
}

// Answers every completion, in order, with the cancellation error.
void answerCancelled(std::vector<XRAPIOnceCompletion>& completions, const XRAPIRequestItemPtr& item) {
  auto response = errorResponse(item, platform::kURLErrorCancelled);
  // Null completions are skipped, and each one is moved from as it is called, so it runs once.
  for (auto& c : completions)
    if (c) std::move(c)(response, false, platform::Value());
}

}  // namespace

// --- QMRPCCredentialProvider -------------------------------------------------

std::string QMRPCCredentialProvider::userId() const {
  // An explicitly set user id wins over the current user info's uid; with neither, the empty
  // string makes the request builder leave "uid" out.
  return own_.with([](const Own& o) {
    if (o.userId) return *o.userId;
    return o.currentUserInfo && o.currentUserInfo->uid ? *o.currentUserInfo->uid : std::string();
  });
}

std::string QMRPCCredentialProvider::sessionId() const {
  return own_.with([](const Own& o) {
    if (o.sessionId) return *o.sessionId;
    return o.currentUserInfo && o.currentUserInfo->sid ? *o.currentUserInfo->sid : std::string();
  });
}

void QMRPCCredentialProvider::resetCredentialInfo() {
  // Clearing `own_` removes both the explicit ids and the current user info, so `userId` and
  // `sessionId` then return empty strings.
  XRSoranoCredentialProvider::resetCredentialInfo();
  own_.set({});
}

// --- QMMetaRequestItem -------------------------------------------------------

const XRAPIRequestItemClass& QMMetaRequestItem::itemClass() {
  static const XRAPIRequestItemClass cls = XRAPIRequestItemClass::of<QMMetaRequestItem>("QMMetaRequestItem");
  return cls;
}

std::optional<platform::URLRequest> QMMetaRequestItem::buildRequestWithCredentialProvider(
    const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error) {
  // Non-dict params are replaced by an empty dict, so PARA is always a JSON object.
  platform::Value para = params.isDict() ? params : platform::Value(platform::Dict{});
  if (requireCredential) {
    // Only a `QMRPCCredentialProvider` supplies uid and sid; with any other provider, or none,
    // PARA keeps only the caller's params.
    if (auto rpc = std::dynamic_pointer_cast<QMRPCCredentialProvider>(provider)) {
      if (std::string uid = rpc->userId(); !uid.empty()) para["uid"] = uid;
      if (std::string sid = rpc->sessionId(); !sid.empty()) para["sid"] = sid;
    }
  }

  static const platform::HTTPRequestSerializer serializer;
  // The URL is always the gateway, whatever the path; the path travels as ACTION in the body set
  // below.
  auto request = serializer.requestWithMethod(method, QMEnvConfig::defaultConfig()->APIGatewayURL(),
                                              params.isDict() ? params : platform::Value(), error);
  if (!request) return std::nullopt;
  // The plain serializer marks a form body only when the caller gave parameters.
  if (!params.isDict()) request->setValue(std::nullopt, "Content-Type");
  // This body replaces whatever the serializer set. For example, path "getX", params {"a":1} and
  // uid "7" with an empty sid give {"ACTION":"getX","PARA":{"a":1,"uid":"7"}}.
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
  // Ensures exactly one slash before the token path: "pass" becomes "pass/oauth2/token", while
  // "pass/" gains no second slash.
  if (url.empty() || url.back() != '/') url += '/';
  soranoClient_->setOAuthURL(url + "oauth2/token");
  soranoClient_->setSiteType(11);
}

std::shared_ptr<QMRPCCredentialProvider> QMRPCClient::rpcCredentialProvider() const {
  return std::dynamic_pointer_cast<QMRPCCredentialProvider>(credentialProvider());
}

// Within the action's list, entries are matched by exact equality of both params and options; an
// action with no list gives nullptr.
QMRPCClient::EntryPtr QMRPCClient::findEntry(const Table& table, const CallKey& key) {
  auto it = table.find(key.action);
  if (it == table.end()) return nullptr;
  for (const auto& e : it->second)
    if (e->params == key.params && e->options == key.options) return e;
  return nullptr;
}

// Counts actions, not entries; `actionTableSize` counts entries.
bool QMRPCClient::hasAction(const std::string& action) const { return table_.lock()->count(action) != 0; }

std::size_t QMRPCClient::callbackCountForAction(const CallKey& key) const {
  return table_.with([&](const Table& t) {
    auto e = findEntry(t, key);
    return e ? e->completions.size() : 0;
  });
}

// Replaces the completions of a matching entry or adds a new one. A new entry has no item, so
// nothing will answer it until a real call takes it.
void QMRPCClient::setCallbacks(std::vector<XRAPIOnceCompletion> callbacks, const CallKey& key) {
  table_.with([&](Table& t) {
    if (auto e = findEntry(t, key)) {
      e->completions = std::move(callbacks);
      return;
    }
    auto e = std::make_shared<CallEntry>();
    e->params = key.params;
    e->options = key.options;
    e->completions = std::move(callbacks);
    t[key.action].push_back(std::move(e));
  });
}

void QMRPCClient::removeCallbacksForAction(const CallKey& key) {
  table_.with([&](Table& t) {
    auto it = t.find(key.action);
    if (it == t.end()) return;
    // Every matching entry is erased, and an action left with an empty list is removed, so
    // `hasAction` turns false.
    std::erase_if(it->second, [&](const EntryPtr& e) { return e->params == key.params && e->options == key.options; });
    if (it->second.empty()) t.erase(it);
  });
}

std::size_t QMRPCClient::actionTableSize() const {
  return table_.with([](const Table& t) {
    std::size_t n = 0;
    for (const auto& [action, list] : t) n += list.size();
    return n;
  });
}

// Entries are matched by pointer identity. The completions are moved out under the lock, so only
// one of `deliver` and a cancellation ever answers them. The result is false once a cancellation
// or a replacing call has removed the entry.
bool QMRPCClient::takeEntry(const std::string& action, const EntryPtr& entry,
                            std::vector<XRAPIOnceCompletion>& completions) {
  return table_.with([&](Table& t) {
    auto it = t.find(action);
    if (it == t.end()) return false;
    auto& list = it->second;
    auto pos = std::find(list.begin(), list.end(), entry);
    if (pos == list.end()) return false;
    completions = std::move((*pos)->completions);
    list.erase(pos);
    if (list.empty()) t.erase(it);
    return true;
  });
}

XRAPIRequestItemPtr QMRPCClient::invokeAction(const std::string& action, const platform::Value& params,
                                              const QMRPCCallOptions& options, XRAPIOnceCompletion completion) {
  auto ctx = std::make_shared<CallContext>();
  ctx->action = action;
  ctx->notificationName = options.notificationName;

  // Without the combine option, each call gets its own context and its own completion, and the
  // table is not touched.
  if (options.combine) {
    const CallKey key{action, params, options};
    EntryPtr stale;
    const bool joined = table_.with([&](Table& t) {
      EntryPtr existing = findEntry(t, key);
      auto item = existing ? existing->item.lock() : nullptr;
      // A call joins a matching entry unless that entry's item is cancelled; an entry whose item
      // is not stored yet, or no longer alive, is joined as well.
      if (existing && !(item && item->isCancelled())) {
        existing->completions.push_back(std::move(completion));
        return true;
      }
      if (existing) {
        // Its request was cancelled after its answer had come: the waiting
        // calls are answered with the cancellation below.
        stale = existing;
        std::erase(t[action], existing);
      }
      ctx->entry = std::make_shared<CallEntry>();
      ctx->entry->params = params;
      ctx->entry->options = options;
      ctx->entry->completions.push_back(std::move(completion));
      t[action].push_back(ctx->entry);
      return false;
    });
    // A joined call gets no item of its own, so the caller cannot cancel its share separately.
    if (joined) return nullptr;
    if (stale) {
      // The stale waiters are answered on the main queue after the table lock is released, in the
      // same way `cancelRequestItem` answers them.
      platform::DispatchQueue::main().async([stale, name = ctx->notificationName] {
        auto item = stale->item.lock();
        answerCancelled(stale->completions, item);
        postResult(name, errorResponse(item, platform::kURLErrorCancelled), false);
      });
    }
  } else {
    ctx->completion = std::move(completion);
  }

  XRAPIRequestOptions requestOptions = options.request;
  // Forcing the item class makes every request build its body through `QMMetaRequestItem`.
  requestOptions.itemClass = &QMMetaRequestItem::itemClass();
  auto item = sendAPIRequestWithMethod(options.method, action, params, requestOptions, answerCallback(ctx));
  // The item is stored only after the send; until then a concurrent identical call still finds the
  // entry joinable.
  if (ctx->entry) table_.with([&](Table&) { ctx->entry->item = item; });
  return item;
}

XRAPIOnceCompletion QMRPCClient::answerCallback(const ContextPtr& ctx) {
  return platform::bindWeak(platform::weakFrom(this), &QMRPCClient::answerStep, ctx);
}

void QMRPCClient::answerStep(const ContextPtr& ctx, const XRAPIResponsePtr& response, bool,
                             const platform::Value& parsed) {
  platform::assertOnMain();
  const platform::Value& json = response ? response->json() : platform::nullValue();
  // ERRNO is read from the transport's JSON rather than from `parsed`, because `parsed` may
  // already be a decoded model.
  const platform::Value errnoValue = json["ERRNO"];
  const std::int64_t n = errnoValue.intValue();
  // Success needs both transport success and ERRNO 0. An HTTP success with ERRNO 5 fails and gets
  // a server error built from ERRNO and DATA.msg, unless an error is already set.
  const bool succeeded = response && response->success && n == 0;
  if (!succeeded && response && !response->error)
    response->error = serverErrorWithCode(errnoValue, textOf(json["DATA"]["msg"]));
  // A dict answer is narrowed to its DATA; any other parsed value is passed on unchanged.
  const platform::Value data = parsed.isDict() ? parsed["DATA"] : parsed;

  XRAPIRequestItemPtr item = response ? response->requestItem : nullptr;
  // A refresh is attempted only for items that need a credential, and only when a token and a user
  // id exist; otherwise the token error is delivered as a failure.
  if (isTokenError(n) && item && item->requireCredential) {
    QMUserInfo& user = QMUserInfo::getInstance();
    if (user.hasToken() && !user.userID().empty()) {
      refreshCredentialWithCompletion(platform::bindWeak(platform::weakFrom(this), &QMRPCClient::retryStep, ctx, item, data));
      return;
    }
  }
  deliver(ctx, response, succeeded, data);
}

void QMRPCClient::retryStep(const ContextPtr& ctx, const XRAPIRequestItemPtr& item, const platform::Value& data,
                            const XRAPIResponsePtr&, bool, const platform::Value&) {
  platform::assertOnMain();
  // The flag is read and cleared in one step, so an item is resent once per setting and a second
  // pass delivers the authentication error instead of looping.
  if (item->shouldRetry.exchange(false)) {
    // The resent item's answer goes through the answer step again; the
    // callers' completions are answered once, when the retry ends.
    item->setCallback(answerCallback(ctx));
    sendAPIRequest(item);
    return;
  }
  // The data of the original answer goes along with a fresh authentication-required error
  // response.
  deliver(ctx, errorResponse(item, platform::kURLErrorUserAuthenticationRequired), false, data);
}

void QMRPCClient::deliver(const ContextPtr& ctx, const XRAPIResponsePtr& response, bool success,
                          const platform::Value& data) {
  if (ctx->entry) {
    std::vector<XRAPIOnceCompletion> completions;
    // The entry leaves the table before anyone is answered: a call made from
    // a completion below is sent on its own instead of joining a finished call.
    if (!takeEntry(ctx->action, ctx->entry, completions)) return;  // answered by a cancellation
    for (auto& c : completions)
      if (c) std::move(c)(response, success, data);
  } else if (ctx->completion) {
    std::move(ctx->completion)(response, success, data);
  }
  // The notification is posted only after the completions have run; the entry path returns early
  // when a cancellation has already answered and posted.
  postResult(ctx->notificationName, response, success);
}

void QMRPCClient::postResult(const std::optional<std::string>& name, const XRAPIResponsePtr& response, bool success) {
  if (!name) return;
  auto result = std::make_shared<QMNotification>();
  if (success) {
    const platform::Value& json = response ? response->json() : platform::nullValue();
    // On success errNo is the answer's ERRNO as text; any failure is reported with the fixed
    // "-1000".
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
  // Every action's list is searched for the entry that holds this item; only the first match is
  // removed.
  EntryPtr found = table_.with([&](Table& t) -> EntryPtr {
    for (auto it = t.begin(); it != t.end(); ++it) {
      auto& list = it->second;
      auto pos = std::find_if(list.begin(), list.end(), [&](const EntryPtr& e) { return e->item.lock() == item; });
      if (pos == list.end()) continue;
      EntryPtr entry = *pos;
      list.erase(pos);
      if (list.empty()) t.erase(it);
      return entry;
    }
    return nullptr;
  });
  if (!found) return;
  // The answer is queued on main, so completions never run inside the caller's cancel call.
  platform::DispatchQueue::main().async([item, found] {
    answerCancelled(found->completions, item);
    postResult(found->options.notificationName, errorResponse(item, platform::kURLErrorCancelled), false);
  });
}

bool QMRPCClient::shouldHoldRequest(const XRAPIRequestItem& item) {
  if (!item.requireCredential) return false;
  // A request is held while the provider reports its credential invalid or while a refresh runs;
  // requests that need no credential are never held.
  if (auto provider = credentialProvider(); provider && !provider->isCredentialValidForRequest(item)) return true;
  return isRefreshingToken_.load();
}

void QMRPCClient::refreshCredentialWithCompletion(XRAPIOnceCompletion completion) {
  bool expected = false;
  // The compare-exchange lets only one refresh start; later callers are answered at once with a
  // null response.
  if (!isRefreshingToken_.compare_exchange_strong(expected, true)) {
    // A refresh runs: its end resends or fails what is held, including a
    // request a retry step puts back now.
    if (completion) std::move(completion)(nullptr, false, platform::Value());
    return;
  }
  soranoClient_->refreshSoranoToken(
      QMUserInfo::getInstance().refreshToken(),
      platform::bindWeak(platform::weakFrom(this), &QMRPCClient::refreshAnswerStep, std::move(completion)));
}

void QMRPCClient::refreshAnswerStep(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response, bool success,
                                    const platform::Value& third) {
  platform::assertOnMain();
  const platform::Value json = response ? response->json() : platform::Value();
  QMUserInfo& user = QMUserInfo::getInstance();
  auto provider = rpcCredentialProvider();
  auto answer = [&] {
    if (completion) std::move(completion)(response, success, third);
  };

  // A dict without "error_code" means new tokens were issued. A dict with it means refusal, and
  // anything else means a transport failure.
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
    answer();
    // The sign-in starts with the new access token before the flag clears. `reloginStep` then
    // resends the held requests or fails them.
    loginWithSoranoToken(access, platform::bindWeak(platform::weakFrom(this), &QMRPCClient::reloginStep));
    isRefreshingToken_ = false;
    return;
  }

  if (json.isDict()) {
    logError("refresh token refused", response ? response->error : std::nullopt);
    if (const platform::Value* url = json.find("check_code_url"); url && url->isText())
      user.setCheckCodeURL(url->text());
    // The user and the provider are reset before the completion runs and the held requests fail,
    // so no resend can use the refused credentials.
    user.reset();
    if (provider) provider->resetCredentialInfo();
    answer();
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

  // A transport failure keeps the stored credentials; the held requests are failed and the next
  // token error can start a new refresh.
  answer();
  flushPendingRequests(false);
  isRefreshingToken_ = false;
}

void QMRPCClient::reloginStep(const XRAPIResponsePtr& response, bool, const platform::Value&) {
  platform::assertOnMain();
  const platform::Value& json = response ? response->json() : platform::nullValue();
  // Both ERRNO and DATA.optCode must read "0" as text; anything else fails the held requests.
  if (json["ERRNO"].stringValue() == "0" && json["DATA"]["optCode"].stringValue() == "0") {
    // The answer's JSON as the transport parsed it: the body is not read again.
    LoginParser parser;
    auto decoded = std::dynamic_pointer_cast<LoginDataEntityOutput>(parser.innerDecode(json, nullptr));
    if (decoded) {
      QMUserInfo& user = QMUserInfo::getInstance();
      user.setUserInfo(*decoded);
      user.synchronize();
      if (auto provider = rpcCredentialProvider()) {
        // Copying the new ids into the provider makes later request builds add the new uid and
        // sid.
        provider->setUserId(user.userID());
        provider->setSessionId(user.sessionID());
      }
      flushPendingRequests(true);
      return;
    }
  }
  flushPendingRequests(false);
}

void QMRPCClient::loginWithSoranoToken(const std::optional<std::string>& token, XRAPIOnceCompletion completion) {
  // Without a token the completion is answered at once with a null response, so `reloginStep`
  // fails the held requests.
  if (!token) {
    if (completion) std::move(completion)(nullptr, false, platform::Value());
    return;
  }
  platform::Value params{{"token", *token},
                         {"site", "11"},
                         {"ver", CommonUtil::getAppVersion()},
                         {"v", CommonUtil::getChannelNum()}};
  // The sign-in needs no credential, so `shouldHoldRequest` never holds it behind the refresh it
  // belongs to.
  const QMRPCCallOptions options{.request = {.requireCredential = false,
                                             .parser = XRAPIResponseJSON2ObjectParser::parser(),
                                             .typeClass = &QMCurrentUserInfo::modelClass()}};
  invokeAction("loginByTokenNew", params, options,
               platform::bindWeak(platform::weakFrom(this), &QMRPCClient::signInAnswerStep, std::move(completion)));
}

void QMRPCClient::signInAnswerStep(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response, bool success,
                                   const platform::Value& data) {
  platform::assertOnMain();
  // The current user info is set only on success, from the data the JSON-to-object parser decoded.
  if (success)
    if (auto provider = rpcCredentialProvider()) provider->setCurrentUserInfo(data.object<QMCurrentUserInfo>());
  if (response && response->error) logError("login error", response->error);
  if (completion) std::move(completion)(response, success, data);
  // The login result notification is posted on every answer, successful or not, after the
  // completion has run.
  platform::NotificationCenter::defaultCenter().post(QMRPCClientLoginResultNotification, nullptr,
                                                     platform::Value{{QMRPCClientLoginIsSuccessKey, success}});
}

void QMRPCClient::loginWithUsername(const std::optional<std::string>& username,
                                    const std::optional<std::string>& password,
                                    const std::optional<std::string>& checkCode, XRAPIOnceCompletion completion) {
  soranoClient_->getSoranoTokenWithUsername(
      username, password, checkCode,
      platform::bindWeak(platform::weakFrom(this), &QMRPCClient::passwordGrantStep, std::move(completion)));
}

void QMRPCClient::passwordGrantStep(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response, bool success,
                                    const platform::Value&) {
  platform::assertOnMain();
  if (success) {
    // After a successful password grant, the sign-in uses the access token the Sorano provider now
    // holds.
    loginWithSoranoToken(soranoClient_->soranoCredentialProvider()->accessToken(), std::move(completion));
    return;
  }
  if (completion) std::move(completion)(response, false, platform::Value());
}

void QMRPCClient::logoutWithCompletion(XRAPIOnceCompletion) {
  // Resetting first means no held request is resent with the old credentials.
  if (auto provider = rpcCredentialProvider()) provider->resetCredentialInfo();
  // Held requests are answered (NSURLErrorDomain -1013) rather than dropped,
  // so that no caller waits for ever.
  flushPendingRequests(false);
}
