// XRAPIClient: the base of every JSON service client.
//
// A client turns a method, a path (the URL text), parameters and typed
// options (`XRAPIRequestOptions`) into a request item (`XRAPIRequestItem`),
// sends it over the platform's HTTP client, and hands the caller an
// `XRAPIResponse`, a success flag and a parsed object on the main queue.
//
// A credential provider decides whether a request may go out now. Requests
// that may not (`shouldHoldRequest`) are held in `pendingRequests()` while the
// client refreshes its credentials (`refreshCredentialWithCompletion`, a hook
// of subclasses), and are then resent (`flushPendingRequests(true)`) or failed
// all together with NSURLErrorDomain -1013 (`flushPendingRequests(false)`).
//
// Answers: the transport fails a request whose status is outside 200-299,
// whose content type is not JSON-like ("application/json", "text/json",
// "text/javascript", "text/plain", "text/html") or whose body is not JSON;
// the callback then gets success false, the transport's error and a null
// object. A successful answer is parsed by the request's parser (the
// JSON-to-object parser when only a type class is named) or handed on as its
// JSON. The body is parsed once, by the transport; the response keeps that
// value (`XRAPIResponse::json`), and the callback runs in the transport's own
// completion on the main queue, with no second hop. Each request is answered
// at most once; an answer that finds its item cancelled is dropped, while a
// transfer stopped by `cancelRequestItem` is answered with the cancellation
// error (NSURLErrorDomain -999).
//
// One instance per class: `sharedClientOf<T>()` keeps a process-wide table
// from class to instance under one lock; subclasses give their own
// `sharedClient()` that calls it. `create<T>()` makes an unshared instance.
//
// Notifications of clients go through the platform's default center
// (platform/core/notification_center.h).
//
// The client holds completions as once-callbacks (XRAPIOnceCompletion): each is
// answered at most once, and a completion answered twice fails a check.
//
// Threads: `sendAPIRequest*`, `cancelRequestItem` and the flush calls may be
// called from any thread. The held list is changed under the
// client's lock. Callbacks of answered requests run on the main queue,
// callbacks of requests failed by a flush on the flushing thread.
// Ownership: clients are shared (`std::shared_ptr`); the transport's
// completions hold the client weakly, so answers that arrive after the client
// is gone are dropped. A request item lives while its operation, the held list
// or a caller holds it.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/url_error.h"
#include "platform/core/value.h"
#include "platform/http/http_client.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"
#include "service/XRFramework/APIClient/XRAPIResponse.h"

class XRAPIClient;
class XRAPICredentialProvider;
class XRAPIRequestItem;

// (response, success flag, parsed object): a completion as callers write it.
using XRAPICompletion = std::function<void(const XRAPIResponsePtr&, bool, const platform::Value&)>;
// The same as the client holds it: answered at most once, and a second answer
// fails a check (platform/core/callback.h). An XRAPICompletion, a lambda or a
// bound step converts to it.
using XRAPIOnceCompletion = platform::OnceCallback<void(const XRAPIResponsePtr&, bool, const platform::Value&)>;

// The class object of a request item class: its name and how to make one.
struct XRAPIRequestItemClass {
  std::string name;
  std::function<std::shared_ptr<XRAPIRequestItem>()> create;

  template <typename T>
  static XRAPIRequestItemClass of(std::string name) {
    return {std::move(name), [] { return std::static_pointer_cast<XRAPIRequestItem>(std::make_shared<T>()); }};
  }
};

// The options of one request (what the older interface put in a dictionary
// under XRAPIRequestRequireCredentialKey, XRAPIRequestCustomClassKey,
// XRAPIResponseParserKey and XRAPIResponseTypeClassKey). Class objects named
// here live for the whole process (function-local statics).
struct XRAPIRequestOptions {
  // Whether the credential provider is asked (and the request held while the
  // credential is refreshed).
  bool requireCredential = true;
  // Class of the item to make; nullptr: the client's `requestItemClass`.
  const XRAPIRequestItemClass* itemClass = nullptr;
  // Parser of a successful answer; nullptr: the JSON-to-object parser when a
  // type class is named, else the JSON as it stands.
  std::shared_ptr<const XRAPIResponseParserProtocol> parser;
  // Model class handed to the parser.
  const XRAPIModelClass* typeClass = nullptr;
  // Options of the item class or parser named above, in their own type (for
  // instance QMCommonRequestItem::Hooks); read with `extensionAs<T>()`.
  std::any extension;
  // The most bytes of the answer kept in memory; 0: the transport's default
  // (platform::kDefaultMaximumResponseLength). A longer answer fails with
  // NSURLErrorDomain -1103.
  std::int64_t maximumResponseLength = 0;

  template <typename T>
  const T* extensionAs() const {
    return std::any_cast<T>(&extension);
  }
  // Equal when they name the same settings. Options that carry an extension
  // equal no other options (an extension cannot be compared).
  friend bool operator==(const XRAPIRequestOptions& a, const XRAPIRequestOptions& b) {
    return a.requireCredential == b.requireCredential && a.itemClass == b.itemClass && a.parser == b.parser &&
           a.typeClass == b.typeClass && a.maximumResponseLength == b.maximumResponseLength &&
           !a.extension.has_value() && !b.extension.has_value();
  }
};

class XRAPIRequestItem : public std::enable_shared_from_this<XRAPIRequestItem> {
 public:
  static const XRAPIRequestItemClass& itemClass();

  XRAPIRequestItem() = default;
  virtual ~XRAPIRequestItem() = default;
  XRAPIRequestItem(const XRAPIRequestItem&) = delete;
  XRAPIRequestItem& operator=(const XRAPIRequestItem&) = delete;

  // Set when the item is made, before it is sent.
  std::string path;    // the URL text (subclasses may keep something else here)
  std::string method;  // "GET", "POST" ...
  bool requireCredential = true;
  std::int64_t cachePolicy = 0;  // carried, not used when building
  platform::Value params;        // a Dict (a copy of the caller's)
  XRAPIRequestOptions userInfo;  // the options (a copy of the caller's)
  // A retry allowance that subclass clients spend.
  std::atomic<bool> shouldRetry{true};

  // Upper-case hexadecimal MD5 of method + path + compact JSON of params
  // ("{}" when there are none).
  std::string identifier() const;
  bool isCancelled() const;
  bool isFinished() const;
  platform::HTTPRequestOperation::Ptr operation() const;
  // The completion, answered by the next answer of this item. It answers once:
  // a client that sends an answered item again (a retry) gives it the step
  // that handles the new answer. The item keeps it until then, so it must not
  // keep the response or item it is given beyond the call (that would be a
  // cycle through `requestItem`).
  void setCallback(XRAPIOnceCompletion callback);
  // Answers the callback (and lets it go); nothing when there is none or,
  // with `dropIfCancelled`, when the item is cancelled.
  void deliver(const XRAPIResponsePtr& response, bool success, const platform::Value& object,
               bool dropIfCancelled = false);
  // "<Class:address> path:... method:... params:..."
  virtual std::string description() const;
  virtual std::string className() const { return "XRAPIRequestItem"; }

  // The URL request of this item. The base builds it with the plain request
  // serializer: for "GET", "HEAD" and "DELETE" the params go into the query,
  // for other methods into a form body ("application/x-www-form-urlencoded").
  // Nothing (with `error`) when it cannot be built.
  virtual std::optional<platform::URLRequest> buildRequestWithCredentialProvider(
      const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error);

 private:
  friend class XRAPIClient;
  struct Transfer {
    platform::HTTPRequestOperation::Ptr operation;
    bool cancelled = false;
    XRAPIOnceCompletion callback;
  };
  platform::Guarded<Transfer> transfer_;
};

using XRAPIRequestItemPtr = std::shared_ptr<XRAPIRequestItem>;

// Decides whether a request may go out now. The base lets everything pass.
class XRAPICredentialProvider {
 public:
  virtual ~XRAPICredentialProvider() = default;
  virtual platform::Value currentUserIdentity() const { return {}; }
  virtual bool isCredentialValidForRequest(const XRAPIRequestItem& item) const { return true; }
  virtual void resetCredentialInfo() {}

  // The owning client.
  std::weak_ptr<XRAPIClient> apiClient;
};

class XRAPIClient : public std::enable_shared_from_this<XRAPIClient> {
 public:
  // The instance of XRAPIClient itself.
  static std::shared_ptr<XRAPIClient> sharedClient();
  // The one instance of class T, made on first use.
  template <typename T>
  static std::shared_ptr<T> sharedClientOf() {
    std::lock_guard lock(sharedTableMutex());
    auto& slot = sharedTable()[std::type_index(typeid(T))];
    if (!slot) slot = create<T>();
    return std::static_pointer_cast<T>(slot);
  }
  // A new, unshared instance (tests, tools).
  template <typename T>
  static std::shared_ptr<T> create() {
    auto client = std::make_shared<T>();
    static_cast<XRAPIClient*>(client.get())->didCreate();  // through the base: subclasses may keep it protected
    return client;
  }

  XRAPIClient();
  virtual ~XRAPIClient();
  XRAPIClient(const XRAPIClient&) = delete;
  XRAPIClient& operator=(const XRAPIClient&) = delete;

  std::shared_ptr<XRAPICredentialProvider> credentialProvider() const;
  // Installs the provider and points its apiClient at this client.
  void setCredentialProvider(std::shared_ptr<XRAPICredentialProvider> provider);
  // When non-empty, every path is appended to it as a path component.
  std::string basePath() const;
  void setBasePath(std::string basePath);
  // Default class of new items (nullptr: XRAPIRequestItem).
  const XRAPIRequestItemClass* requestItemClass() const;
  void setRequestItemClass(const XRAPIRequestItemClass* cls);
  std::vector<XRAPIRequestItemPtr> pendingRequests() const;
  const platform::HTTPClient::Ptr& httpClient() const { return httpClient_; }
  bool refreshingCredential() const { return refreshingCredential_.load(); }

  // Builds an item, sends it and returns it.
  XRAPIRequestItemPtr sendAPIRequestWithMethod(const std::string& method, const std::string& path,
                                               const platform::Value& params, const XRAPIRequestOptions& userInfo,
                                               XRAPIOnceCompletion completion);
  XRAPIRequestItemPtr sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                 const XRAPIRequestOptions& userInfo, XRAPIOnceCompletion completion);
  XRAPIRequestItemPtr sendAPIGetRequestWithPath(const std::string& path, const platform::Value& params,
                                                const XRAPIRequestOptions& userInfo, XRAPIOnceCompletion completion);
  // Holds or sends the item.
  virtual void sendAPIRequest(const XRAPIRequestItemPtr& item);
  // True when the item requires a credential the provider calls invalid.
  virtual bool shouldHoldRequest(const XRAPIRequestItem& item);
  // The refresh hook: the base does nothing; a subclass whose requests can be
  // held calls `completion` exactly once.
  virtual void refreshCredentialWithCompletion(XRAPIOnceCompletion completion);
  // Takes every held item out and resends them (resend) or answers each at
  // once, on this thread, with NSURLErrorDomain -1013, false and null.
  void flushPendingRequests(bool resend);
  // Empties the held list without answering anyone.
  void clearPendingRequests();
  // Marks the item cancelled and cancels its transfer when it has one.
  virtual void cancelRequestItem(const XRAPIRequestItemPtr& item);

  // The two steps between answer and callback.
  virtual platform::Value parseObjectFromResponse(const XRAPIResponse& response, const XRAPIRequestItem& item);
  virtual bool checkAPIResponseIsSuccess(const XRAPIResponse& response);
  // A copy of the item's params: the signing hook of subclasses.
  virtual platform::Value signedParametersForRequest(const XRAPIRequestItem& item);
  // The main queue: where callbacks run.
  platform::DispatchQueue& callbackDispatchQueue() const { return platform::DispatchQueue::main(); }
  // Invalid certificates are never accepted by the transport; true is
  // refused (and logged).
  void setAllowInvalidCertificates(bool allow);
  // Switches the platform's network-activity indicator on (it then shows
  // while any HTTP request runs, platform/ui/network_activity_indicator_manager.h)
  // or off (hidden). Process-wide, whichever client is asked; from another
  // thread the switch is made on the main queue.
  void enabledNetworkActivityIndicator(bool enabled);


 protected:
  // Runs once right after the instance is made (it is then owned by a
  // shared pointer): points the provider at the client. Subclasses that
  // install their own provider or need `shared_from_this` do it here and call
  // the base.
  virtual void didCreate();

  // Sends the item's request now (no hold check).
  void enqueueRequest(const XRAPIRequestItemPtr& item);

 private:
  // The transport's blocks and the end of a refresh started by the hold path.
  void didAnswer(const XRAPIRequestItemPtr& item, const platform::HTTPRequestOperation::Ptr& op,
                 const platform::Value& responseObject);
  void didFail(const XRAPIRequestItemPtr& item, const platform::HTTPRequestOperation::Ptr& op,
               const platform::Error& error);
  void didRefreshCredential(const XRAPIResponsePtr& response, bool success, const platform::Value& third);
  static std::recursive_mutex& sharedTableMutex();
  static std::map<std::type_index, std::shared_ptr<XRAPIClient>>& sharedTable();
  void failWithoutSending(const XRAPIRequestItemPtr& item, const platform::Error& error);

  struct State {
    std::shared_ptr<XRAPICredentialProvider> credentialProvider = std::make_shared<XRAPICredentialProvider>();
    std::string basePath;
    const XRAPIRequestItemClass* requestItemClass = nullptr;
    std::vector<XRAPIRequestItemPtr> pendingRequests;
  };
  platform::Guarded<State> state_;  // provider, settings and the held list
  std::atomic<bool> refreshingCredential_{false};
  platform::HTTPClient::Ptr httpClient_;
};
