/*
 * Implements the result object carried in notification user info, and two singleton wrappers that
 * register, post and remove the older layer's notifications. userInfoWith wraps a shared
 * QMNotification under "notifi_key" on the way out. fromUserInfo reads it back in observers that
 * run on the main queue. ProtocolNotification and UploadNotification keep the token of their
 * latest fixed observer in an atomic field, which their remove methods read back. A null result or
 * null object passed to a wrapper is logged and dropped before it reaches the center.
 */
#include "service/Core/Protocol/QMNotification.h"

#include <climits>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "service/Core/HTTP/ServerError.h"

namespace {
constexpr platform::LogCategory kLog{"protocol"};
}  // namespace

// Only the exact text "0" counts as success; "00" and "abc" fail here even though both read as 0
// below.
bool QMNotification::isResultOK() const { return !errNo || *errNo == "0"; }

std::string QMNotification::msgFromErrorCode() const {
  // An absent errNo and text that does not parse both give 0, which selects the no-connection
  // message.
  std::int64_t n = errNo ? platform::Value(*errNo).intValue() : 0;
  // Clamps to the 32-bit range before the narrowing cast. For example, "5000000000" becomes
  // INT32_MAX and then gets the default server message.
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return errorMessageWithCode(static_cast<std::int32_t>(n));
}

std::string QMNotification::errorMessageWithCode(std::int32_t code) {
  // 0 is answered here, before the server table, whose default would otherwise take it.
  if (code == 0) return "当前没有网络连接，请确认网络没有问题后重试";
  return predefinedServerMessageForCode(code);
}

void QMNotification::postNotification(const std::string& name, std::int32_t code, std::optional<std::string> message,
                                      std::optional<std::string> path) {
  auto result = std::make_shared<QMNotification>();
  // The code is stored as decimal text, so isResultOK is true for the posted result only when code
  // is 0.
  result->errNo = std::to_string(code);
  result->status = std::move(message);
  // Without a path, extraData stays null; a given but empty message is still stored as status.
  if (path) result->extraData = platform::Dict{{"path", platform::Value(*path)}};
  platform::NotificationCenter::defaultCenter().post(name, nullptr, userInfoWith(std::move(result)));
}

platform::Observation QMNotification::addNotificationBlock(Block block, const std::string& name) {
  return platform::NotificationCenter::defaultCenter().addObserver(
      name, nullptr, platform::DispatchQueue::mainQueue(),
      [block = std::move(block)](const platform::Notification& n) { block(fromUserInfo(n.userInfo)); });
}

std::shared_ptr<QMNotification> QMNotification::fromUserInfo(const platform::Value& userInfo) {
  return userInfo[kNotifiKey].object<QMNotification>();
}

platform::Value QMNotification::userInfoWith(std::shared_ptr<QMNotification> result) {
  return platform::Dict{{kNotifiKey, platform::Value::object(std::move(result))}};
}

// --- ProtocolNotification ---

ProtocolNotification& ProtocolNotification::getInstance() {
  // Allocated once and never destroyed, so the instance and its tokens stay valid during static
  // destruction.
  static ProtocolNotification* instance = new ProtocolNotification();
  return *instance;
}

std::uint64_t ProtocolNotification::addObserverForName(const std::string& name, Block block) {
  return platform::NotificationCenter::defaultCenter().addObserver(
      this, name, nullptr, platform::DispatchQueue::mainQueue(),
      [block = std::move(block)](const platform::Notification& n) {
        // An empty block is skipped; a notification without a result object calls the block with
        // nullptr.
        if (block) block(QMNotification::fromUserInfo(n.userInfo));
      });
}

void ProtocolNotification::removeObserver(std::uint64_t token) {
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void ProtocolNotification::sendNotifictionForName(const std::string& name, std::shared_ptr<QMNotification> result) {
  // Checked here, so a null result from this path never reaches the center.
  if (!result) {
    platform::logWarning(kLog, "ProtocolNotification: no result object for " + name + ", nothing posted");
    return;
  }
  platform::NotificationCenter::defaultCenter().post(name, nullptr, QMNotification::userInfoWith(std::move(result)));
}

void ProtocolNotification::addLoginNotification(Block block) {
  // Overwrites the held token. The observer it named stays registered and can be removed only
  // through a token the caller saved.
  loginNotification_ = addObserverForName(kNotifiLogin, std::move(block));
}

void ProtocolNotification::addProtocolNetworkNotification(Block block) {
  protocolNotification_ = addObserverForName(kNotifiProtocolNetwork, std::move(block));
}

void ProtocolNotification::removeLoginNotification() {
  // Token 0 means nothing was registered. The held token is not cleared after removal, so
  // loginNotification still reports it.
  if (const std::uint64_t token = loginNotification_) removeObserver(token);
}

void ProtocolNotification::removeProtocolNetworkNotification() {
  if (const std::uint64_t token = protocolNotification_) removeObserver(token);
}

void ProtocolNotification::sendLoginNotification(std::shared_ptr<QMNotification> result) {
  sendNotifictionForName(kNotifiLogin, std::move(result));
}

void ProtocolNotification::sendProtocolNetworkNotification(std::shared_ptr<QMNotification> result) {
  sendNotifictionForName(kNotifiProtocolNetwork, std::move(result));
}

std::uint64_t ProtocolNotification::loginNotification() const {
  return loginNotification_;
}

std::uint64_t ProtocolNotification::protocolNotification() const {
  return protocolNotification_;
}

// --- UploadNotification ---

UploadNotification& UploadNotification::getInstance() {
  static UploadNotification* instance = new UploadNotification();
  return *instance;
}

std::uint64_t UploadNotification::addObserverForName(const std::string& name, Block block) {
  return platform::NotificationCenter::defaultCenter().addObserver(
      this, name, nullptr, platform::DispatchQueue::mainQueue(),
      [block = std::move(block)](const platform::Notification& n) {
        // A missing key reads as a null value, which is what observers get from posts that use
        // "notifi_key" instead.
        if (block) block(n.userInfo[kUploadNotificationKey]);
      });
}

void UploadNotification::removeObserver(std::uint64_t token) {
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void UploadNotification::sendNotifictionForName(const std::string& name, platform::Value object) {
  // A null object is logged and dropped, so observers of this wrapper's own posts always get a
  // non-null value.
  if (object.isNull()) {
    platform::logWarning(kLog, "UploadNotification: no object for " + name + ", nothing posted");
    return;
  }
  platform::NotificationCenter::defaultCenter().post(name, nullptr,
                                                     platform::Dict{{kUploadNotificationKey, std::move(object)}});
}

void UploadNotification::addUploadNotification(Block block) {
  uploadNotification_ = addObserverForName(kUploadAction, std::move(block));
}

void UploadNotification::removeUploadNotification() {
  // As with the login token, 0 means none, and the token is kept after removal.
  if (const std::uint64_t token = uploadNotification_) removeObserver(token);
}

void UploadNotification::sendUploadNotification(platform::Value object) {
  sendNotifictionForName(kUploadAction, std::move(object));
}

std::uint64_t UploadNotification::uploadNotification() const {
  return uploadNotification_;
}
