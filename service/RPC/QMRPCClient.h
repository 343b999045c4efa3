// QMRPCClient: the client of the drive's API gateway.
//
// Every operation of the service is a named action: the client posts the
// envelope {"ACTION": name, "PARA": parameters plus "uid" and "sid"} as
// compact JSON to the environment's gateway URL and gets back
// {"ERRNO": "<number>", "DATA": {...}}; "0" is success, any other number
// becomes an error of QMRPCServerErrorDomain with the server's "msg".
//
// Beyond the framework client it
//   - combines calls: while a call is in flight, a call of the same action
//     with equal parameters and equal options joins it and gets its answer
//     (in call order) instead of sending a request of its own. Calls that
//     differ in any of the three are sent on their own; a call whose options
//     turn combining off never touches the table. An
//     entry leaves the table before its completions run, so a call made from
//     inside one of them is sent afresh; a cancelled call answers every
//     waiting completion with the cancellation error;
//   - handles an expired sign-in: the error numbers 10301-10304 and 10401,
//     when the user record holds both tokens and a user id, refresh the
//     account-service token, sign in at the gateway again with it
//     ("loginByTokenNew") and resend the request once. Requests that need a
//     credential wait while a refresh runs and are then resent, or failed
//     with NSURLErrorDomain -1013 when the refresh or the new sign-in fails;
//     a refused refresh resets the user record and posts
//     "notifi_refresh_token". A token error of a request that carries no
//     credential (the gateway sign-in itself) is answered as a server error:
//     a refresh cannot mend it, and retrying it would only start more
//     refreshes;
//   - posts a result notification for callers that name one in their
//     options (`QMRPCCallOptions::notificationName`), and the sign-in's
//     outcome (QMRPCClientLoginResultNotification) on the default center.
//
// Threads: `invokeAction` may be called from any thread; the table of calls
// in flight is guarded by the client's lock. Answers, deliveries, refreshes
// and new sign-ins run on the main queue. Nothing here logs session ids,
// tokens or whole answers.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"
#include "service/XRFramework/SoranoClient/XRSoranoClient.h"

class QMCurrentUserInfo;

// The options of a gateway call (the older interface's dictionary keys in
// brackets).
struct QMRPCCallOptions {
  // The request's own options: credential (absent in the older interface
  // means true), parser and model class. The item class is always the
  // gateway's.
  XRAPIRequestOptions request;
  // False sends the call on its own (QMRPCCombineSameActionCallbackKey).
  bool combine = true;
  // HTTP method ("XRAPIRequestItemMethod").
  std::string method = "POST";
  // The result notification to post when the call is answered
  // ("kPlimboRequestNotificationKey").
  std::optional<std::string> notificationName;

  friend bool operator==(const QMRPCCallOptions&, const QMRPCCallOptions&) = default;
};

// Posted on the default notification center after every gateway sign-in, no
// object, with {QMRPCClientLoginIsSuccessKey: bool}.
inline constexpr const char* QMRPCClientLoginResultNotification = "QMRPCClientLoginResultNotification";
inline constexpr const char* QMRPCClientLoginIsSuccessKey = "QMRPCClientLoginIsSuccess";
// The gateway's error numbers of an expired sign-in.
inline constexpr std::int64_t QMRPCTokenErrorNumbers[] = {10301, 10302, 10303, 10304, 10401};

class QMRPCCredentialProvider : public XRSoranoCredentialProvider {
 public:
  // The model of the last successful gateway sign-in.
  std::shared_ptr<QMCurrentUserInfo> currentUserInfo() const { return own_.lock()->currentUserInfo; }
  void setCurrentUserInfo(std::shared_ptr<QMCurrentUserInfo> info) { own_.lock()->currentUserInfo = std::move(info); }
  // The stored value, else currentUserInfo's uid (sid), else "".
  std::string userId() const;
  void setUserId(std::optional<std::string> v) { own_.lock()->userId = std::move(v); }
  std::string sessionId() const;
  void setSessionId(std::optional<std::string> v) { own_.lock()->sessionId = std::move(v); }

  platform::Value currentUserIdentity() const override { return {}; }
  bool isCredentialValidForRequest(const XRAPIRequestItem&) const override { return true; }
  // Clears currentUserInfo, userId and sessionId; the account-service fields stay.
  void resetCredentialInfo() override;

 private:
  struct Own {
    std::shared_ptr<QMCurrentUserInfo> currentUserInfo;
    std::optional<std::string> userId, sessionId;
  };
  platform::Guarded<Own> own_;
};

// The gateway's request item: the action name is kept in `path`.
class QMMetaRequestItem : public XRAPIRequestItem {
 public:
  static const XRAPIRequestItemClass& itemClass();
  std::string className() const override { return "QMMetaRequestItem"; }
  // POST (or the item's method) to the gateway URL with the envelope as body;
  // "uid" and "sid" from the provider (when not empty) for items that require
  // a credential; the gateway Host rule applied.
  std::optional<platform::URLRequest> buildRequestWithCredentialProvider(
      const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error) override;
};

class QMRPCClient : public XRAPIClient {
 public:
  static std::shared_ptr<QMRPCClient> sharedClient() { return sharedClientOf<QMRPCClient>(); }

  // Sends the action, or joins an equal call in flight. Answers the request
  // item when a request was sent, nullptr when the call joined one.
  XRAPIRequestItemPtr invokeAction(const std::string& action, const platform::Value& params,
                                   const QMRPCCallOptions& userInfo, XRAPIOnceCompletion completion);
  // Password grant at the account service, then the gateway sign-in.
  void loginWithUsername(const std::optional<std::string>& username, const std::optional<std::string>& password,
                         const std::optional<std::string>& checkCode, XRAPIOnceCompletion completion);
  // Gateway sign-in with an account-service access token.
  void loginWithSoranoToken(const std::optional<std::string>& token, XRAPIOnceCompletion completion);
  // Refreshes the account-service token and signs in again.
  void refreshCredentialWithCompletion(XRAPIOnceCompletion completion) override;
  // Requests that need a credential wait while a refresh runs.
  bool shouldHoldRequest(const XRAPIRequestItem& item) override;
  // Forgets the session; held requests fail with NSURLErrorDomain -1013. The
  // completion is not called.
  void logoutWithCompletion(XRAPIOnceCompletion completion);
  // Cancels the item; a combined call's waiting completions are answered at
  // once (on the main queue) with NSURLErrorDomain -999.
  void cancelRequestItem(const XRAPIRequestItemPtr& item) override;

  std::shared_ptr<XRSoranoClient> soranoClient() const { return soranoClient_; }
  std::shared_ptr<QMRPCCredentialProvider> rpcCredentialProvider() const;
  bool isRefreshingToken() const { return isRefreshingToken_.load(); }

  // The table of combined calls in flight. A call is identified by its
  // action, its parameters and its options.
  struct CallKey {
    std::string action;
    platform::Value params;
    QMRPCCallOptions options;
  };
  bool hasAction(const std::string& action) const;
  // How many completions wait on the call (they are answered once each, so
  // the table hands out no copies).
  std::size_t callbackCountForAction(const CallKey& key) const;
  void setCallbacks(std::vector<XRAPIOnceCompletion> callbacks, const CallKey& key);
  void removeCallbacksForAction(const CallKey& key);
  // Number of calls (entries) in the table.
  std::size_t actionTableSize() const;

 protected:
  friend class XRAPIClient;  // create<T>() runs didCreate
  void didCreate() override;

 private:
  struct CallEntry {
    platform::Value params;
    QMRPCCallOptions options;
    std::vector<XRAPIOnceCompletion> completions;
    std::weak_ptr<XRAPIRequestItem> item;
  };
  using EntryPtr = std::shared_ptr<CallEntry>;
  struct CallContext {
    std::string action;
    EntryPtr entry;               // combined calls
    XRAPIOnceCompletion completion;   // calls on their own
    std::optional<std::string> notificationName;
  };
  using ContextPtr = std::shared_ptr<CallContext>;
  using Table = std::map<std::string, std::vector<EntryPtr>>;

  // The steps below run on the main queue (each asserts it).
  XRAPIOnceCompletion answerCallback(const ContextPtr& ctx);
  void answerStep(const ContextPtr& ctx, const XRAPIResponsePtr& response, bool transportSuccess,
                  const platform::Value& parsed);
  void retryStep(const ContextPtr& ctx, const XRAPIRequestItemPtr& item, const platform::Value& data,
                 const XRAPIResponsePtr& refreshResponse, bool refreshSuccess, const platform::Value& refreshThird);
  void deliver(const ContextPtr& ctx, const XRAPIResponsePtr& response, bool success, const platform::Value& data);
  void refreshAnswerStep(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response, bool success,
                         const platform::Value& third);
  void reloginStep(const XRAPIResponsePtr& response, bool success, const platform::Value& data);
  void signInAnswerStep(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response, bool success,
                        const platform::Value& data);
  void passwordGrantStep(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response, bool success,
                         const platform::Value& result);
  // Takes the entry out of the table; false when it was no longer there.
  bool takeEntry(const std::string& action, const EntryPtr& entry, std::vector<XRAPIOnceCompletion>& completions);
  static EntryPtr findEntry(const Table& table, const CallKey& key);
  static void postResult(const std::optional<std::string>& name, const XRAPIResponsePtr& response, bool success);

  std::shared_ptr<XRSoranoClient> soranoClient_;
  platform::Guarded<Table> table_;  // actionCallbacks: the combined calls in flight
  std::atomic<bool> isRefreshingToken_{false};
};
