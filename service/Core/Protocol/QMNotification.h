// QMNotification: the result object that older screens receive in the user
// info of a named notification, under "notifi_key", instead of a completion.
// (Named apart from platform::Notification, the broadcast itself.) Also the
// user-info keys and names of the older action layer, and its two
// notification wrappers, ProtocolNotification and UploadNotification.
//
// A result object travels in user info as an object value:
//   platform::Value::object(std::make_shared<QMNotification>(...))
// and is read back with `QMNotification::fromUserInfo(userInfo)`.
//
// `addNotificationBlock(block, name)` is the observation the screens keep:
// an observer of `name` from any sender, run on the main queue with the
// result object under "notifi_key" (nullptr when there is none), lasting as
// long as the answered Observation is kept (`QMAPIClient::addNotificationBlock`
// forwards to it).
//
// Threads: a result object is made for one notification and not shared after
// posting; the wrappers and `addNotificationBlock` may be called from any
// thread and their observers run on the main loop.
// Failure: none; a post without a result object is dropped (and logged).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/notification_center.h"
#include "platform/core/value.h"

// User-info keys.
inline constexpr const char* kNotifiKey = "notifi_key";
inline constexpr const char* kCheckCodeImageKey = "checkCodeImage";
inline constexpr const char* kUploadNotificationKey = "upload_notification_key";

// Names that carry a result object.
inline constexpr const char* kNotifiGetAccessToken = "notifi_get_access_token";
inline constexpr const char* kNotifiRefreshToken = "notifi_refresh_token";
inline constexpr const char* kNotifiLogin = "notifi_login";
inline constexpr const char* kNotifiLoginByToken = "notifi_login_by_token";
inline constexpr const char* kNotifiActivateSite = "notifi_activate_site";
inline constexpr const char* kNotifiGetAuthFinish = "notifi_get_auth_finish";
inline constexpr const char* kNotifiRegisterFinish = "notifi_register_finish";
inline constexpr const char* kNotifiPhoneRegFinish = "notifi_phone_reg_finish";
inline constexpr const char* kNotifiRegisterSoEmail = "notifi_register_so_email";
inline constexpr const char* kNotifiRegisterSoMobile = "notifi_register_so_mobile";
inline constexpr const char* kNotifiGetUserInfoFinish = "notifi_getuserinfo_finish";
inline constexpr const char* kNotifiUserIsExistFinish = "notifi_user_is_exist_finish";
inline constexpr const char* kUploadAction = "upload_action";
inline constexpr const char* kNotifiProtocolNetwork = "notifi_protocolNetwork";
// Carries {"checkCodeImage": bytes}, or no user info when loading failed.
inline constexpr const char* kNotifiGetCheckCodeFinish = "notifi_get_check_code_finish";

class QMNotification {
 public:
  // Error number as decimal text: "0" is success; absent counts as success too.
  std::optional<std::string> errNo;
  // Status text; error results put their message here.
  std::optional<std::string> status;
  // Kind number; nothing sets or reads it.
  std::int64_t notifiType = 0;
  // Payload: the answer's JSON or data, or a flow's own dictionary (null: none).
  platform::Value extraData;
  // Nothing sets or reads it.
  std::optional<std::string> searchStr;

  // True when errNo is absent or equals "0".
  bool isResultOK() const;
  // errorMessageWithCode of errNo's integer value (0 when absent or not numeric).
  std::string msgFromErrorCode() const;
  // "当前没有网络连接，请确认网络没有问题后重试" for 0; the server message of
  // the code otherwise.
  static std::string errorMessageWithCode(std::int32_t code);
  // Posts `name` on the default center with {"notifi_key": a result object
  // with the code as errNo, the message as status and {"path": path} as
  // extra data when a path is given}.
  static void postNotification(const std::string& name, std::int32_t code, std::optional<std::string> message,
                               std::optional<std::string> path);

  // The result object under "notifi_key" of a user info, or nullptr.
  static std::shared_ptr<QMNotification> fromUserInfo(const platform::Value& userInfo);
  // {"notifi_key": result}.
  static platform::Value userInfoWith(std::shared_ptr<QMNotification> result);

  using Block = std::function<void(const std::shared_ptr<QMNotification>& result)>;
  // An observer of `name` from any sender, on the main queue, called with the
  // result object under "notifi_key" (nullptr when there is none).
  [[nodiscard]] static platform::Observation addNotificationBlock(Block block, const std::string& name);
};

// Registers and posts the older layer's result notifications on the default
// notification center (observers run on the main loop).
class ProtocolNotification {
 public:
  using Block = std::function<void(const std::shared_ptr<QMNotification>&)>;

  static ProtocolNotification& getInstance();
  ProtocolNotification(const ProtocolNotification&) = delete;
  ProtocolNotification& operator=(const ProtocolNotification&) = delete;

  // An observer of `name` from any sender that calls `block` with the result
  // object of the user info; answers its token.
  std::uint64_t addObserverForName(const std::string& name, Block block);
  void removeObserver(std::uint64_t token);
  // Posts `name` with {"notifi_key": result}; a null result posts nothing.
  void sendNotifictionForName(const std::string& name, std::shared_ptr<QMNotification> result);

  // The fixed observers of "notifi_login" and "notifi_protocolNetwork". A
  // second registration replaces the held token; the earlier observer stays
  // registered.
  void addLoginNotification(Block block);
  void addProtocolNetworkNotification(Block block);
  void removeLoginNotification();
  void removeProtocolNetworkNotification();
  void sendLoginNotification(std::shared_ptr<QMNotification> result);
  void sendProtocolNetworkNotification(std::shared_ptr<QMNotification> result);

  std::uint64_t loginNotification() const;
  std::uint64_t protocolNotification() const;

 private:
  ProtocolNotification() = default;
  std::atomic<std::uint64_t> loginNotification_{0};
  std::atomic<std::uint64_t> protocolNotification_{0};
};

// The same for "upload_action" with the key "upload_notification_key".
class UploadNotification {
 public:
  using Block = std::function<void(const platform::Value&)>;

  static UploadNotification& getInstance();
  UploadNotification(const UploadNotification&) = delete;
  UploadNotification& operator=(const UploadNotification&) = delete;

  std::uint64_t addObserverForName(const std::string& name, Block block);
  void removeObserver(std::uint64_t token);
  // Posts `name` with {"upload_notification_key": object}; a null object posts nothing.
  void sendNotifictionForName(const std::string& name, platform::Value object);

  void addUploadNotification(Block block);
  void removeUploadNotification();
  void sendUploadNotification(platform::Value object);
  std::uint64_t uploadNotification() const;

 private:
  UploadNotification() = default;
  std::atomic<std::uint64_t> uploadNotification_{0};
};

struct UploadStatus {
  std::int64_t status = 0;
  std::int64_t progress = 0;
  std::optional<std::string> filePath;
};
