// XRAPIClient: the base of every JSON service client.
//
// A client turns a method, a path (the URL text), parameters and a dictionary
// of options into a request item (`XRAPIRequestItem`), sends it over the
// platform's HTTP client, and hands the caller an `XRAPIResponse`, a success
// flag and a parsed object on `callbackDispatchQueue()` (the main queue).
//
// A credential provider decides whether a request may go out now. Requests
// that may not (`shouldHoldRequest`) are held in `pendingRequests()` while the
// client refreshes its credentials (`refreshCredentialWithCompletion`, a hook
// of subclasses), and are then resent (`flushPendingRequests(true)`) or failed
// all together with NSURLErrorDomain -1013 (`flushPendingRequests(false)`).
//
// Options (a Dict) understood here, under the keys below:
//   XRAPIRequestRequireCredentialKey  boolean; absent means true
//   XRAPIRequestCustomClassKey        XRAPIRequestItemClass::value() of the item class
//   XRAPIResponseParserKey            XRAPIResponseParserProtocol::value(parser)
//   XRAPIResponseTypeClassKey         XRAPIModelClass::value() of the model class
//
// Answers: the transport fails a request whose status is outside 200-299,
// whose content type is not JSON-like ("application/json", "text/json",
// "text/javascript", "text/plain", "text/html") or whose body is not JSON;
// the callback then gets success false, the transport's error and a null
// object. A successful answer is parsed by the request's parser (the
// JSON-to-object parser when only a type class is named) or handed on as its
// JSON. Each request is answered at most once; an answer that finds its item
// cancelled is dropped, while a transfer stopped by `cancelRequestItem` is
// answered with the cancellation error (NSURLErrorDomain -999).
//
// One instance per class: `sharedClientOf<T>()` keeps a process-wide table
// from class to instance under one lock; subclasses give their own
// `sharedClient()` that calls it. `create<T>()` makes an unshared instance.
//
// The client also has its own small notification registry (not the
// platform's default center), see `addObserverForName`.
//
// Threads: `sendAPIRequest*`, `cancelRequestItem`, the flush calls and the
// registry may be called from any thread. The held list is changed under the
// client's lock. Callbacks of answered requests run on the main queue,
// callbacks of requests failed by a flush on the flushing thread.
// Ownership: clients are shared (`std::shared_ptr`); the transport's
// completions hold the client weakly, so answers that arrive after the client
// is gone are dropped. A request item lives while its operation, the held list
// or a caller holds it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/http/http_client.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"
#include "service/XRFramework/APIClient/XRAPIResponse.h"

inline constexpr const char* XRAPIRequestRequireCredentialKey = "XRAPIRequestRequireCredential";
inline constexpr const char* XRAPIRequestCustomClassKey = "XRAPIRequestCustomClassKey";
inline constexpr const char* XRAPIResponseParserKey = "XRAPIResponseParser";
inline constexpr const char* XRAPIResponseTypeClassKey = "XRAPIResponseTypeClass";

class XRAPIClient;
class XRAPICredentialProvider;
class XRAPIRequestItem;

// (response, success flag, parsed object)
using XRAPICompletion = std::function<void(const XRAPIResponsePtr&, bool, const platform::Value&)>;

// The class object of a request item class: its name and how to make one.
struct XRAPIRequestItemClass {
  std::string name;
  std::function<std::shared_ptr<XRAPIRequestItem>()> create;

  template <typename T>
  static XRAPIRequestItemClass of(std::string name) {
    return {std::move(name), [] { return std::static_pointer_cast<XRAPIRequestItem>(std::make_shared<T>()); }};
  }
  // As an option value (XRAPIRequestCustomClassKey), and back. The class
  // object must live for the whole process (a function-local static).
  platform::Value value() const;
  static const XRAPIRequestItemClass* fromValue(const platform::Value& v);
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
  platform::Value userInfo;      // the options (a copy of the caller's)
  // The completion. The item keeps it, so that an item sent again later (a
  // retry) is answered through it again; a completion therefore must not
  // keep the response or item it is given beyond the call (that would be a
  // cycle through `requestItem`).
  XRAPICompletion callback;
  // A retry allowance that subclass clients spend.
  std::atomic<bool> shouldRetry{true};

  // Upper-case hexadecimal MD5 of method + path + compact JSON of params
  // ("{}" when there are none).
  std::string identifier() const;
  bool isCancelled() const;
  bool isFinished() const;
  platform::HTTPRequestOperation::Ptr operation() const;
  void setOperation(platform::HTTPRequestOperation::Ptr operation);
  // Calls the callback with the answer; nothing when there is none or, with
  // `dropIfCancelled`, when the item is cancelled.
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
  mutable std::mutex mu_;
  platform::HTTPRequestOperation::Ptr operation_;
  bool cancelled_ = false;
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

// One record of the client's notification registry.
class XRAPIClientNotificationObserver {
 public:
  std::string name;
  std::weak_ptr<void> observer;
  const void* observerAddress = nullptr;
  // Called on the main queue with the live observer (selector observers).
  std::function<void(const std::shared_ptr<void>&, const platform::Notification&)> selector;
  const void* object = nullptr;
  std::function<void(const platform::Notification&)> block;
  platform::DispatchQueue* queue = nullptr;
};

using XRAPIClientNotificationObserverPtr = std::shared_ptr<XRAPIClientNotificationObserver>;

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
                                               const platform::Value& params, const platform::Value& userInfo,
                                               XRAPICompletion completion);
  XRAPIRequestItemPtr sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                 const platform::Value& userInfo, XRAPICompletion completion);
  XRAPIRequestItemPtr sendAPIGetRequestWithPath(const std::string& path, const platform::Value& params,
                                                const platform::Value& userInfo, XRAPICompletion completion);
  // Holds or sends the item.
  virtual void sendAPIRequest(const XRAPIRequestItemPtr& item);
  // True when the item requires a credential the provider calls invalid.
  virtual bool shouldHoldRequest(const XRAPIRequestItem& item);
  // The refresh hook: the base does nothing; a subclass whose requests can be
  // held calls `completion` exactly once.
  virtual void refreshCredentialWithCompletion(XRAPICompletion completion);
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
  virtual platform::DispatchQueue& callbackDispatchQueue();
  // Invalid certificates are never accepted by the transport; true is
  // refused (and logged).
  void setAllowInvalidCertificates(bool allow);
  void enabledNetworkActivityIndicator(bool enabled);

  // --- the client-local notification registry ---
  // `selector` is called on the main queue while `observer` lives.
  template <typename T>
  void addObserver(const std::shared_ptr<T>& observer, void (T::*selector)(const platform::Notification&),
                   std::string name, const void* object) {
    auto record = std::make_shared<XRAPIClientNotificationObserver>();
    record->name = std::move(name);
    record->observer = observer;
    record->observerAddress = observer.get();
    record->object = object;
    record->selector = [selector](const std::shared_ptr<void>& o, const platform::Notification& n) {
      (static_cast<T*>(o.get())->*selector)(n);
    };
    addRecord(std::move(record));
  }
  // A block observer on `queue` (nullptr: the main queue); answers the record.
  XRAPIClientNotificationObserverPtr addObserverForName(std::string name, const void* object,
                                                        platform::DispatchQueue* queue,
                                                        std::function<void(const platform::Notification&)> block);
  // With a record: removes that record; with any other object: every record
  // whose observer it is.
  void removeObserver(const void* observerOrRecord);
  template <typename T>
  void removeObserver(const std::shared_ptr<T>& p) {
    removeObserver(static_cast<const void*>(p.get()));
  }
  // Records of `observer` whose name equals `name` (when not empty) and
  // whose object is `object` (when given).
  void removeObserver(const void* observer, std::string_view name, const void* object);
  template <typename T>
  void removeObserver(const std::shared_ptr<T>& p, std::string_view name, const void* object) {
    removeObserver(static_cast<const void*>(p.get()), name, object);
  }
  // A record matches when its name equals `name` and, when an object is
  // posted, its object is that object.
  void postNotificationName(const std::string& name);
  void postNotificationName(const std::string& name, const void* object, const platform::Value& userInfo);
  std::size_t notificationObserverCount() const;

 protected:
  // Runs once right after the instance is made (it is then owned by a
  // shared pointer): points the provider at the client. Subclasses that
  // install their own provider or need `shared_from_this` do it here and call
  // the base.
  virtual void didCreate();

  // Sends the item's request now (no hold check).
  void enqueueRequest(const XRAPIRequestItemPtr& item);

 private:
  static std::recursive_mutex& sharedTableMutex();
  static std::map<std::type_index, std::shared_ptr<XRAPIClient>>& sharedTable();
  void addRecord(XRAPIClientNotificationObserverPtr record);
  void failWithoutSending(const XRAPIRequestItemPtr& item, const platform::Error& error);

  mutable std::mutex mu_;  // provider, settings and the held list
  std::shared_ptr<XRAPICredentialProvider> credentialProvider_;
  std::string basePath_;
  const XRAPIRequestItemClass* requestItemClass_ = nullptr;
  std::vector<XRAPIRequestItemPtr> pendingRequests_;
  std::atomic<bool> refreshingCredential_{false};
  platform::HTTPClient::Ptr httpClient_;

  mutable std::mutex observersMu_;
  std::vector<XRAPIClientNotificationObserverPtr> notificationObservers_;
};
