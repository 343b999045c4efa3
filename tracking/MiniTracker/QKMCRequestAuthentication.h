// The signers of the trackers' requests to the collection server.
//
// `QKIRequestAuthentication`: the app key and the signature of a text.
// `QKBaseRequestAuthentication` signs with the app's secret: the lower-case
//   hexadecimal MD5 of the text followed directly by the secret.
// `QKSecuritySDKRequestAuthentication` hands the text to the maker group's
//   security component (`QKMCSecurityHelper`), request type 1 when the
//   component reports itself open, else 12, with the parameters
//   {"input": text}.
// `QKMCSecurityHelper` finds that component by class name
//   ("WardstoneManager", its instance's "getSecureSignatureComp", and the
//   class "WardstoneParamContext") through the registry of optional
//   components (platform/core/optional_components.h); it is absent here, so
//   such requests carry no signature unless a test registers one.
//
// Threads: every call from any thread; the objects are immutable once made.
// The helper is made once (`getInstance`); `clearProcessCache` (tests) makes
// the next `getInstance` probe the registry again, as a new process would.
// Failure: a missing key, secret, text or component gives no signature and
// logs one line (tags "QKBaseRequestAuthentication",
// "QKSecuritySDKRequestAuthentication:getSign", "QKMCSecurityHelper:...").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/optional_components.h"
#include "platform/core/value.h"

class QKIRequestAuthentication {
 public:
  virtual ~QKIRequestAuthentication() = default;
  virtual std::optional<std::string> getAppKey() const = 0;
  virtual std::optional<std::string> getSign(const std::optional<std::string>& text) const = 0;
};

class QKBaseRequestAuthentication : public QKIRequestAuthentication {
 public:
  QKBaseRequestAuthentication(std::optional<std::string> appKey, std::optional<std::string> appSecret)
      : mAppKey(std::move(appKey)), mAppSecret(std::move(appSecret)) {}
  std::optional<std::string> getAppKey() const override { return mAppKey; }
  std::optional<std::string> getSign(const std::optional<std::string>& text) const override;

 private:
  const std::optional<std::string> mAppKey, mAppSecret;
};

class QKSecuritySDKRequestAuthentication : public QKIRequestAuthentication {
 public:
  explicit QKSecuritySDKRequestAuthentication(std::optional<std::string> appKey) : mAppKey(std::move(appKey)) {}
  std::optional<std::string> getAppKey() const override { return mAppKey; }
  std::optional<std::string> getSign(const std::optional<std::string>& text) const override;

 private:
  const std::optional<std::string> mAppKey;
};

class QKMCSecurityHelper {
 public:
  static std::shared_ptr<const QKMCSecurityHelper> getInstance();
  static void clearProcessCache();

  bool isOpen() const { return mIsOpen; }
  // The component's stored app key at `index`; nothing without one.
  std::optional<std::string> getAppKey(int index) const;
  std::optional<std::string> signRequest(const std::string& appKey, const platform::Dict& param,
                                         std::int64_t requestType) const;

  QKMCSecurityHelper() { initSecurity(); }

 private:
  void initSecurity();

  std::shared_ptr<platform::Component> mSecurityManagerInstance;
  std::shared_ptr<platform::Component> mSecuritySignatureComp;
  std::shared_ptr<platform::Component> mWardstoneParamContext;
  bool mIsOpen = false;
};
