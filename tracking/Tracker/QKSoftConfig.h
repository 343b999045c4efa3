// QKSoftConfig: the settings the host application gives the usage tracker
// (app key and secret, channel, app version, the event-dispatch delegate and
// a few switches). The runtime makes one when it is created, before any
// public call, so settings made before the tracker starts land here at once;
// every module reads it through the runtime.
//
// Start values: no key, secret, channel, version or delegate; log-friendly
// on; crash handler on; debug, development, global navigation tracking and
// security-SDK support off.
//
// Threads: every call from any thread; each field is read and written whole
// (one lock, held for the copy only).
// Ownership: the delegate is held strongly.
// Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/value.h"

// Asked about every event above 21000 that the tracer handles while its old
// tunnel is open; false drops the event.
class QKEventDispatchProtocol {
 public:
  virtual ~QKEventDispatchProtocol() = default;
  virtual bool onEventDispatch(const platform::Dict& event) = 0;
};

class QKSoftConfig {
 public:
  std::optional<std::string> mAppKey() const { return fields_.lock()->appKey; }
  void setMAppKey(std::optional<std::string> v) { fields_.lock()->appKey = std::move(v); }
  std::optional<std::string> mAppSecret() const { return fields_.lock()->appSecret; }
  void setMAppSecret(std::optional<std::string> v) { fields_.lock()->appSecret = std::move(v); }
  std::optional<std::string> mChannel() const { return fields_.lock()->channel; }
  void setMChannel(std::optional<std::string> v) { fields_.lock()->channel = std::move(v); }
  std::optional<std::string> mAppVersion() const { return fields_.lock()->appVersion; }
  void setMAppVersion(std::optional<std::string> v) { fields_.lock()->appVersion = std::move(v); }

  bool mIsDebug() const { return fields_.lock()->isDebug; }
  void setMIsDebug(bool v) { fields_.lock()->isDebug = v; }
  bool mIsDev() const { return fields_.lock()->isDev; }
  void setMIsDev(bool v) { fields_.lock()->isDev = v; }
  bool mIsLogFriendly() const { return fields_.lock()->isLogFriendly; }
  void setMIsLogFriendly(bool v) { fields_.lock()->isLogFriendly = v; }
  bool mIsGlobalNavigationTrack() const { return fields_.lock()->isGlobalNavigationTrack; }
  void setMIsGlobalNavigationTrack(bool v) { fields_.lock()->isGlobalNavigationTrack = v; }
  bool mIsSecuritySDKSupport() const { return fields_.lock()->isSecuritySDKSupport; }
  void setMIsSecuritySDKSupport(bool v) { fields_.lock()->isSecuritySDKSupport = v; }
  bool mIsCrashHandleEnable() const { return fields_.lock()->isCrashHandleEnable; }
  void setMIsCrashHandleEnable(bool v) { fields_.lock()->isCrashHandleEnable = v; }

  std::shared_ptr<QKEventDispatchProtocol> mEventDispatchDelegate() const { return fields_.lock()->delegate; }
  void setMEventDispatchDelegate(std::shared_ptr<QKEventDispatchProtocol> v) {
    fields_.lock()->delegate = std::move(v);
  }

 private:
  struct Fields {
    std::optional<std::string> appKey;
    std::optional<std::string> appSecret;
    std::optional<std::string> channel;
    std::optional<std::string> appVersion;
    bool isDebug = false;
    bool isDev = false;
    bool isLogFriendly = true;
    bool isGlobalNavigationTrack = false;
    bool isSecuritySDKSupport = false;
    bool isCrashHandleEnable = true;
    std::shared_ptr<QKEventDispatchProtocol> delegate;
  };
  platform::Guarded<Fields> fields_;
};
