// QMUserInfo: the record of the signed-in user.
//
// Every field but the tokens and a few in-memory values lives in the standard
// user defaults under fixed keys, so that the record survives restarts. The
// account-service tokens live in keychain items of the service
// "com.verdix.plimbo", each holding the token's UTF-8 bytes encrypted with
// AES-256 (see service/Utils/AESAdditions.h) under a key built at creation
// from the bundle identifier (every bit of every byte inverted). The key is
// never stored.
//
// Text getters answer "" for a value that is not stored; text setters take
// std::nullopt to remove the key.
//
// Threads: any. The refresh token (cache and keychain item) is read and
// written under the record's lock; the other fields go straight to the user
// defaults, which are safe from any thread. The change notifications are
// posted on the calling thread.
// Failure: a keychain item that is missing or cannot be decrypted reads as no
// token; an upload URL whose host is missing or does not resolve is not
// stored.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/value.h"

class LoginDataEntityOutput;
class VipInfo;
class MedalInfo;
namespace platform {
class UserDefaults;
}

inline constexpr const char* kUserNameDidChangedNotification = "UserNameDidChangedNotificationKey";
inline constexpr const char* kShareFolderListDidChangedNotification = "ShareFolderListDidChangedNotificationKey";
inline constexpr const char* kUnreadEventsCountDidChangedNotification = "UnreadEventsCountDidChangedNotificationKey";
// The sign-in stamp, also written by the preferences mirror and the session service.
inline constexpr const char* kLastRefreshSessionTimeKey = "kLastRefreshSessionTime";
// The keychain service of the record's items.
inline constexpr const char* kQMUserInfoKeychainService = "com.verdix.plimbo";

class QMUserInfo {
 public:
  // The record, created once per process.
  static QMUserInfo& getInstance();

  // A record over `defaults` (the standard user defaults unless given). A new
  // record reads everything from the defaults and the keychain, as after a
  // restart of the application.
  explicit QMUserInfo(platform::UserDefaults* defaults = nullptr);
  ~QMUserInfo();
  QMUserInfo(const QMUserInfo&) = delete;
  QMUserInfo& operator=(const QMUserInfo&) = delete;

  // Persisted fields.
  std::string userName() const;
  void setUserName(std::optional<std::string> v);  // posts kUserNameDidChangedNotification
  std::string nickName() const;
  void setNickName(std::optional<std::string> v);
  std::string userID() const;
  void setUserID(std::optional<std::string> v);
  std::string sessionID() const;
  void setSessionID(std::optional<std::string> v);
  // Resolves the URL's host to its first IPv4 address (a name lookup, which
  // blocks the calling thread while it runs) and stores the URL with that
  // address in place of the host under "uploadurl" and the URL as given under
  // "defaultUploadUrl". A URL without a host, or whose host does not resolve,
  // stores nothing (the values stay as they were) and is logged.
  void setUploadURL(const std::string& url);
  // The upload URL in its address form ("uploadurl").
  std::string uploadURL() const;
  // The upload URL as the sign-in answer gave it ("defaultUploadUrl").
  std::string defaultUploadURL() const;
  platform::List uploadURLList() const;
  // Applies the second element of the first entry with setUploadURL, then stores the list.
  void setUploadURLList(const platform::List& list);
  platform::List downloadServerList() const;
  void setDownloadServerList(const platform::List& list);
  bool isActive() const;
  void setIsActive(bool v);
  std::string email() const;
  void setEmail(std::optional<std::string> v);
  std::string phoneNumber() const;
  void setPhoneNumber(std::optional<std::string> v);
  // An empty list removes the key; entries get their "invitename" and
  // "serverpath" decoded from Base64.
  platform::List shareFileList() const;
  void setShareFileList(const platform::List& list);
  // An empty list removes the key; posts kShareFolderListDidChangedNotification.
  platform::List shareFolderList() const;
  void setShareFolderList(const platform::List& list);
  std::uint64_t unreadEventsCount() const;
  void setUnreadEventsCount(std::uint64_t v);  // posts kUnreadEventsCountDidChangedNotification
  platform::List memberList() const;
  void setMemberList(const platform::List& list);  // an empty list removes the key
  std::string authCode() const;
  void setAuthCode(std::optional<std::string> v);
  std::string checkCodeURL() const;
  void setCheckCodeURL(std::optional<std::string> v);
  platform::Value needUpdateOfflineFileNum() const;
  void setNeedUpdateOfflineFileNum(platform::Value v);
  std::string totalSpace() const;
  void setTotalSpace(std::optional<std::string> v);
  std::string usedSpace() const;
  void setUsedSpace(std::optional<std::string> v);

  // In-memory fields, not persisted.
  bool islinked() const { return memory_.lock()->islinked; }
  void setIslinked(bool v) { memory_.lock()->islinked = std::move(v); }
  std::shared_ptr<VipInfo> vipInfo() const { return memory_.lock()->vipInfo; }
  void setVipInfo(std::shared_ptr<VipInfo> v) { memory_.lock()->vipInfo = std::move(v); }
  platform::Value acInfo() const { return memory_.lock()->acInfo; }
  void setAcInfo(platform::Value v) { memory_.lock()->acInfo = std::move(v); }
  std::shared_ptr<MedalInfo> medalInfo() const { return memory_.lock()->medalInfo; }
  void setMedalInfo(std::shared_ptr<MedalInfo> v) { memory_.lock()->medalInfo = std::move(v); }
  std::string savedImageCount() const { return memory_.lock()->savedImageCount; }
  void setSavedImageCount(std::string v) { memory_.lock()->savedImageCount = std::move(v); }
  std::string savedSpaceSize() const { return memory_.lock()->savedSpaceSize; }
  void setSavedSpaceSize(std::string v) { memory_.lock()->savedSpaceSize = std::move(v); }

  // The account-service tokens, kept encrypted in the keychain.
  std::optional<std::string> accessToken() const;
  void setAccessToken(std::optional<std::string> token);
  std::optional<std::string> refreshToken();
  void setRefreshToken(std::optional<std::string> token);

  // A user name, both tokens and a user id are present.
  bool isLogin();
  bool hasToken();
  // YES without a sign-in stamp, when it is more than ten hours old, or when
  // it lies in the future.
  bool sessionWillExpire() const;

  // Copies a decoded sign-in answer into the record (does not synchronise).
  void setUserInfo(const LoginDataEntityOutput& answer);

  // No password is ever stored: both remove the old keychain item.
  std::optional<std::string> passWord();
  void setPassWord(const std::optional<std::string>& ignored);

  bool synchronize();
  // Forgets the user; keeps the tokens (see the implementation for the kept keys).
  void reset();

 private:
  platform::UserDefaults& defaults() const;
  std::string text(std::string_view key) const;
  void setText(std::string_view key, std::optional<std::string> v);
  std::optional<std::string> readToken(const char* item) const;
  bool writeToken(const char* item, const std::optional<std::string>& token) const;

  platform::UserDefaults* defaults_;
  platform::Bytes tokenKey_;

  mutable std::mutex refreshMutex_;
  std::optional<std::string> cachedRefreshToken_;

  struct Memory {
    bool islinked = false;
    std::shared_ptr<VipInfo> vipInfo;
    platform::Value acInfo;
    std::shared_ptr<MedalInfo> medalInfo;
    std::string savedImageCount;
    std::string savedSpaceSize;
  };
  platform::Guarded<Memory> memory_;
};
