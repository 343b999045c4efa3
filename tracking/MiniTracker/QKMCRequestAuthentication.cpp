/*
 * Implements the two request signers and the helper that looks up an optional security component
 * by class and method name. The MD5 signer hashes the text followed by the app secret. The
 * security signer hands the text to the helper. The helper probes the optional-component registry
 * once when it is built and keeps whatever it found. It lives in a guarded process-wide slot that
 * tests can empty.
 */
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"

#include "platform/core/guarded.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

constexpr const char* kInitTag = "QKMCSecurityHelper:initSecurity";
constexpr const char* kAppKeyTag = "QKMCSecurityHelper:getAppKey";

platform::Guarded<std::shared_ptr<const QKMCSecurityHelper>>& helperSlot() {
  // Created with new and never deleted, so the slot is never destroyed at program exit.
  static auto* slot = new platform::Guarded<std::shared_ptr<const QKMCSecurityHelper>>();
  return *slot;
}

// The component `owner` hands out for `operation`; none when it does not answer it.
std::shared_ptr<platform::Component> componentFrom(const std::shared_ptr<platform::Component>& owner,
                                                   const char* operation) {
  // Method support is checked first, so perform is called only on a component that reports it
  // answers the operation.
  if (!owner || !owner->respondsTo(operation)) return nullptr;
  return platform::componentIn(owner->perform(operation));
}

std::optional<std::string> textIn(const platform::Value& value) {
  // A reply that is not text counts as no value.
  return value.isText() ? std::optional<std::string>(value.text()) : std::nullopt;
}

}  // namespace

std::optional<std::string> QKBaseRequestAuthentication::getSign(const std::optional<std::string>& text) const {
  // A missing text returns before the credentials are checked, so no error line is logged in that
  // case.
  if (!text) return std::nullopt;
  if (!mAppKey || !mAppSecret) {
    QKMCLogger::e(1, "QKBaseRequestAuthentication",
                  "Appkey is nil or appsecret is nil,please use the init method initWithAppKey:appSecret:");
    return std::nullopt;
  }
  // With text "abc" and secret "s", the MD5 of "abcs" is returned.
  return QKMCUtils::md5StrForNSString(*text + *mAppSecret);
}

std::optional<std::string> QKSecuritySDKRequestAuthentication::getSign(const std::optional<std::string>& text) const {
  // Here the key is checked before the text, so a missing key is logged even when there is no
  // text.
  if (!mAppKey) {
    QKMCLogger::e(1, "QKSecuritySDKRequestAuthentication:getSign",
                  "sign failed,appkey is nil,please use the init method initWithAppKey:");
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  const auto helper = QKMCSecurityHelper::getInstance();
  // The request type is 1 when the component reports itself open, else 12.
  return helper->signRequest(*mAppKey, {{"input", *text}}, helper->isOpen() ? 1 : 12);
}

std::shared_ptr<const QKMCSecurityHelper> QKMCSecurityHelper::getInstance() {
  // The lock is held while the helper is built, so concurrent first callers wait and the registry
  // is probed once per cache.
  auto slot = helperSlot().lock();
  if (!*slot) *slot = std::make_shared<const QKMCSecurityHelper>();
  return *slot;
}

// Callers that still hold the old helper keep it; only the next getInstance builds a new one.
void QKMCSecurityHelper::clearProcessCache() { helperSlot().set(nullptr); }

void QKMCSecurityHelper::initSecurity() {
  const auto managerClass = platform::OptionalComponents::classNamed("WardstoneManager");
  if (!managerClass) {
    QKMCLogger::e(1, kInitTag, "sign failed,There is no WardstoneManager");
    return;
  }
  mSecurityManagerInstance = componentFrom(managerClass, "getInstance");
  if (!mSecurityManagerInstance) {
    QKMCLogger::i(1, kInitTag, "There is no WardstoneManager:getInstance");
    return;
  }
  auto& manager = *mSecurityManagerInstance;
  // The component's own isOpen answer is used when it has one. Otherwise the helper counts as open
  // when the manager answers getDeviceTokenComp and does not answer getSecurityBodyComp.
  mIsOpen = manager.respondsTo("isOpen")
                ? manager.perform("isOpen").boolValue()
                : manager.respondsTo("getDeviceTokenComp") && !manager.respondsTo("getSecurityBodyComp");
  // Returns without a log line, leaving the signature and parameter components empty, so
  // signRequest later refuses.
  if (!manager.respondsTo("getSecureSignatureComp")) return;
  mSecuritySignatureComp = componentFrom(mSecurityManagerInstance, "getSecureSignatureComp");
  if (!mSecuritySignatureComp) {
    QKMCLogger::i(1, kInitTag, "There is no WardstoneManager:getSecureSignatureComp");
    return;
  }
  if (!mSecuritySignatureComp->respondsTo("signRequest:")) {
    QKMCLogger::i(1, kInitTag, "There is no getSecureSignatureComp:signRequest");
    return;
  }
  mWardstoneParamContext = platform::OptionalComponents::classNamed("WardstoneParamContext");
  if (!mWardstoneParamContext ||
      !mWardstoneParamContext->respondsTo("createParamContextWithAppKey:paramDict:requestType:")) {
    // Cleared when the method is missing, so the single null test in signRequest covers a missing
    // class and a missing method alike.
    mWardstoneParamContext = nullptr;
    QKMCLogger::i(1, kInitTag,
                  "There is no WardstoneParamContext or no WardstoneParamContext:createParamContextWithAppKey");
  }
}

std::optional<std::string> QKMCSecurityHelper::getAppKey(int index) const {
  // Needs only the manager, not the signature component, so a stored key can be read even when
  // signing is unavailable.
  if (!mSecurityManagerInstance) return std::nullopt;
  const auto store = componentFrom(mSecurityManagerInstance, "getStaticDataStoreComp");
  if (!store) {
    QKMCLogger::i(1, kAppKeyTag, "There is no WardstoneManager:getStaticDataStoreComp");
    return std::nullopt;
  }
  if (!store->respondsTo("getAppKey:")) {
    QKMCLogger::i(1, kAppKeyTag, "There is no getStaticDataStoreComp:getAppKey");
    return std::nullopt;
  }
  return textIn(store->perform("getAppKey:", {platform::Value(index)}));
}

std::optional<std::string> QKMCSecurityHelper::signRequest(const std::string& appKey, const platform::Dict& param,
                                                           std::int64_t requestType) const {
  // All three components are needed: the parameter context builds the request that the signature
  // component signs.
  if (!mSecurityManagerInstance || !mSecuritySignatureComp || !mWardstoneParamContext) {
    QKMCLogger::e(1, "QKMCSecurityHelper:signRequest",
                  "sign failed,please check the environment of the security SDK (WardstoneManager)");
    return std::nullopt;
  }
  const platform::Value context = mWardstoneParamContext->perform(
      "createParamContextWithAppKey:paramDict:requestType:",
      {platform::Value(appKey), platform::Value(param), platform::Value(requestType)});
  return textIn(mSecuritySignatureComp->perform("signRequest:", {context}));
}
