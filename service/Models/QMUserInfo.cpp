/*
 * Keeps the signed-in user's record. Plain fields live in the user defaults, the standard ones
 * unless another store is given. The access and refresh tokens are AES-sealed in the keychain
 * under a key derived from the bundle identifier, and a mutex guards a cached copy of the refresh
 * token. setUserInfo writes the fields of a sign-in answer in one pass and ends with the
 * session-refresh time that sessionWillExpire reads. Some setters post a notification after
 * storing, and getInstance's instance is created once and never deleted.
 */
#include "service/Models/QMUserInfo.h"

#include <execinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/url_request.h"
#include "service/Models/LoginDataEntity.h"
#include "service/Utils/AESAdditions.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

constexpr platform::LogCategory kLog{"user"};

constexpr const char* kAccessTokenItem = "plimbo_access_token";
constexpr const char* kRefreshTokenItem = "plimbo_refresh_token";
constexpr const char* kUserNameItem = "plimbo_username";
constexpr const char* kPasswordItem = "plimbo_password";

constexpr const char* kUserNameKey = "username";
constexpr const char* kNickNameKey = "nickname";
constexpr const char* kUserIDKey = "userid";
constexpr const char* kSessionIDKey = "sessionid";
constexpr const char* kUploadURLKey = "uploadurl";
constexpr const char* kDefaultUploadURLKey = "defaultUploadUrl";
constexpr const char* kUploadURLListKey = "uploadurllist";
constexpr const char* kDownloadListKey = "downloadlist";
constexpr const char* kIsActiveKey = "isaction";
constexpr const char* kEmailKey = "email";
constexpr const char* kPhoneKey = "phonenum";
constexpr const char* kShareFileListKey = "QMShareInviteListObject";
constexpr const char* kShareFolderListKey = "QMShareFolderList";
constexpr const char* kUnreadEventsCountKey = "QMUnreadEventsCount";
constexpr const char* kMemberListKey = "memberList";
constexpr const char* kAuthCodeKey = "authcode";
constexpr const char* kCheckCodeURLKey = "checkCodeURL";
constexpr const char* kNeedUpdateOfflineFileNumKey = "QMNeedUpdateOfflineFileCount";
constexpr const char* kTotalSpaceKey = "QMUserTotalSpace";
constexpr const char* kUsedSpaceKey = "QMUserUsedSpace";
constexpr const char* kLoginedTimeKey = "loginedTime";
constexpr const char* kUserInfoExistedKey = "userinfo_existed";

// The keychain wrapper's default service, for items stored without one.
std::string defaultKeychainService() { return platform::Bundle::main().bundleIdentifier(); }

// Logs the message with up to 32 frames of the current call stack, one symbol per line; when
// backtrace_symbols fails, each frame prints as "?".
void logWithCallStack(const char* message) {
  void* frames[32];
  int n = ::backtrace(frames, 32);
  char** symbols = ::backtrace_symbols(frames, n);
  std::string stack = "(";
  for (int i = 0; i < n; ++i) {
    stack += "\n    ";
    stack += symbols ? symbols[i] : "?";
  }
  stack += "\n)";
  // backtrace_symbols returns one malloc'd block, so a single free releases it, and free on null
  // does nothing.
  std::free(symbols);
  platform::logWarning(kLog, std::string(message) + ": " + stack);
}

void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

}  // namespace

QMUserInfo& QMUserInfo::getInstance() {
  static QMUserInfo* instance = new QMUserInfo();
  return *instance;
}

QMUserInfo::QMUserInfo(platform::UserDefaults* defaults)
    : defaults_(defaults), tokenKey_(AESKeyMaterialFromIdentifier(platform::Bundle::main().bundleIdentifier())) {}

QMUserInfo::~QMUserInfo() = default;

platform::UserDefaults& QMUserInfo::defaults() const {
  // A null store means the standard user defaults.
  return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

std::string QMUserInfo::text(std::string_view key) const { return defaults().objectForKey(key).stringValue(); }

void QMUserInfo::setText(std::string_view key, std::optional<std::string> v) {
  // An empty optional removes the key rather than storing an empty string.
  if (v)
    defaults().setObject(key, platform::Value(std::move(*v)));
  else
    defaults().removeObjectForKey(key);
}

// Persisted fields ---------------------------------------------------------

std::string QMUserInfo::userName() const { return text(kUserNameKey); }
void QMUserInfo::setUserName(std::optional<std::string> v) {
  setText(kUserNameKey, std::move(v));
  // Posted after the store, so observers read the new name.
  post(kUserNameDidChangedNotification);
}
std::string QMUserInfo::nickName() const { return text(kNickNameKey); }
void QMUserInfo::setNickName(std::optional<std::string> v) { setText(kNickNameKey, std::move(v)); }
std::string QMUserInfo::userID() const { return text(kUserIDKey); }
void QMUserInfo::setUserID(std::optional<std::string> v) { setText(kUserIDKey, std::move(v)); }
std::string QMUserInfo::sessionID() const { return text(kSessionIDKey); }
void QMUserInfo::setSessionID(std::optional<std::string> v) { setText(kSessionIDKey, std::move(v)); }

std::string QMUserInfo::uploadURL() const { return text(kUploadURLKey); }
std::string QMUserInfo::defaultUploadURL() const { return text(kDefaultUploadURLKey); }

namespace {

// `url` with the host of its authority (after any user information, before
// any port) replaced by `address`; nothing when the host is not found there.
std::optional<std::string> withHostReplaced(const std::string& url, const std::string& host,
                                            const std::string& address) {
  std::size_t start = url.find("://");
  if (start == std::string::npos) return std::nullopt;
  start += 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // The host starts after the last '@' inside the authority, which skips any user information.
  if (const std::size_t at = url.rfind('@', end); at != std::string::npos && at >= start) start = at + 1;
  // The host must prefix the rest of the authority case-insensitively; whatever follows it, such
  // as a port or path, is kept.
  if (end - start < host.size()) return std::nullopt;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[start + i])) != std::tolower(static_cast<unsigned char>(host[i])))
      return std::nullopt;
  }
  return url.substr(0, start) + address + url.substr(start + host.size());
}

}  // namespace

void QMUserInfo::setUploadURL(const std::string& url) {
  // Both stored URLs change together or not at all. A URL without a host, or a host that does not
  // resolve or cannot be found in the authority, leaves the previous values.
  const std::string host = platform::parseURL(url).host;
  if (host.empty()) {
    platform::logWarning(kLog, "upload URL without a host not stored: " + url);
    return;
  }
  const std::optional<std::string> address = CommonUtil::getIPAddressForHost(host);
  const std::optional<std::string> resolved = address ? withHostReplaced(url, host, *address) : std::nullopt;
  if (!resolved) {
    platform::logWarning(kLog, "upload host " + host + " does not resolve; the stored upload URLs stay");
    return;
  }
  // The resolved form goes to "uploadurl" and the URL as given goes to "defaultUploadUrl".
  defaults().setObject(kUploadURLKey, platform::Value(*resolved));
  defaults().setObject(kDefaultUploadURLKey, platform::Value(url));
}

platform::List QMUserInfo::uploadURLList() const { return defaults().objectForKey(kUploadURLListKey).list(); }

void QMUserInfo::setUploadURLList(const platform::List& list) {
  if (!list.empty()) {
    // Only the first entry's element at index 1 sets the upload URL, and only when it is text; the
    // list is stored either way, even when that URL was refused.
    const platform::Value& url = list.front().at(1);
    if (url.isText()) setUploadURL(url.text());
  }
  defaults().setObject(kUploadURLListKey, platform::Value(list));
}

platform::List QMUserInfo::downloadServerList() const { return defaults().objectForKey(kDownloadListKey).list(); }
void QMUserInfo::setDownloadServerList(const platform::List& list) {
  defaults().setObject(kDownloadListKey, platform::Value(list));
}

bool QMUserInfo::isActive() const { return defaults().boolForKey(kIsActiveKey); }
void QMUserInfo::setIsActive(bool v) { defaults().setBool(kIsActiveKey, v); }
std::string QMUserInfo::email() const { return text(kEmailKey); }
void QMUserInfo::setEmail(std::optional<std::string> v) { setText(kEmailKey, std::move(v)); }
std::string QMUserInfo::phoneNumber() const { return text(kPhoneKey); }
void QMUserInfo::setPhoneNumber(std::optional<std::string> v) { setText(kPhoneKey, std::move(v)); }

platform::List QMUserInfo::shareFileList() const { return defaults().objectForKey(kShareFileListKey).list(); }

void QMUserInfo::setShareFileList(const platform::List& list) {
  // An empty list removes the key instead of storing an empty array.
  if (list.empty()) {
    defaults().removeObjectForKey(kShareFileListKey);
    return;
  }
  platform::List copies;
  copies.reserve(list.size());
  for (const auto& entry : list) {
    platform::Value copy = entry;
    if (copy.isDict()) {
      // Each of these fields in a dictionary entry is decoded in the copy; a field that is missing
      // or not text is left as given, and non-dictionary entries are stored unchanged.
      for (const char* key : {"invitename", "serverpath"}) {
        const platform::Value* v = entry.find(key);
        if (!v || !v->isText()) continue;
        if (auto decoded = CommonUtil::decBase64Str(v->text()))
          copy[key] = platform::Value(std::move(*decoded));
        else
          copy.mutableDict().erase(key);  // not Base64: no value rather than a garbled one
      }
    }
    copies.push_back(std::move(copy));
  }
  defaults().setObject(kShareFileListKey, platform::Value(std::move(copies)));
}

platform::List QMUserInfo::shareFolderList() const { return defaults().objectForKey(kShareFolderListKey).list(); }

void QMUserInfo::setShareFolderList(const platform::List& list) {
  if (list.empty())
    defaults().removeObjectForKey(kShareFolderListKey);
  else
    defaults().setObject(kShareFolderListKey, platform::Value(list));
  // Posted on both the store path and the removal path.
  post(kShareFolderListDidChangedNotification);
}

std::uint64_t QMUserInfo::unreadEventsCount() const {
  // Stored as an unsigned value, read back through the integer accessor and cast to unsigned.
  return static_cast<std::uint64_t>(defaults().integerForKey(kUnreadEventsCountKey));
}
void QMUserInfo::setUnreadEventsCount(std::uint64_t v) {
  defaults().setObject(kUnreadEventsCountKey, platform::Value(static_cast<unsigned long long>(v)));
  post(kUnreadEventsCountDidChangedNotification);
}

platform::List QMUserInfo::memberList() const { return defaults().objectForKey(kMemberListKey).list(); }
void QMUserInfo::setMemberList(const platform::List& list) {
  if (list.empty())
    defaults().removeObjectForKey(kMemberListKey);
  else
    defaults().setObject(kMemberListKey, platform::Value(list));
}

std::string QMUserInfo::authCode() const { return text(kAuthCodeKey); }
void QMUserInfo::setAuthCode(std::optional<std::string> v) { setText(kAuthCodeKey, std::move(v)); }
std::string QMUserInfo::checkCodeURL() const { return text(kCheckCodeURLKey); }
void QMUserInfo::setCheckCodeURL(std::optional<std::string> v) { setText(kCheckCodeURLKey, std::move(v)); }
platform::Value QMUserInfo::needUpdateOfflineFileNum() const {
  return defaults().objectForKey(kNeedUpdateOfflineFileNumKey);
}
void QMUserInfo::setNeedUpdateOfflineFileNum(platform::Value v) {
  defaults().setObject(kNeedUpdateOfflineFileNumKey, std::move(v));
}
std::string QMUserInfo::totalSpace() const { return text(kTotalSpaceKey); }
void QMUserInfo::setTotalSpace(std::optional<std::string> v) { setText(kTotalSpaceKey, std::move(v)); }
std::string QMUserInfo::usedSpace() const { return text(kUsedSpaceKey); }
void QMUserInfo::setUsedSpace(std::optional<std::string> v) { setText(kUsedSpaceKey, std::move(v)); }

// Tokens -------------------------------------------------------------------

std::optional<std::string> QMUserInfo::readToken(const char* item) const {
  auto sealed = platform::Keychain::passwordData(kQMUserInfoKeychainService, item);
  if (!sealed) return std::nullopt;
  // A missing item and one that fails to decrypt both read as no token.
  auto plain = AES256DecryptWithKey(*sealed, tokenKey_);
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

bool QMUserInfo::writeToken(const char* item, const std::optional<std::string>& token) const {
  platform::OptionalError error;
  if (!token) {
    // An empty token deletes the item. The result is the keychain's, with a warning only when an
    // error object was filled.
    bool ok = platform::Keychain::deleteItem(kQMUserInfoKeychainService, item, &error);
    if (!ok && error) platform::logWarning(kLog, "keychain delete failed: " + error->localizedDescription());
    return ok;
  }
  auto sealed = AES256EncryptWithKey(platform::Bytes(token->begin(), token->end()), tokenKey_);
  // A failed encryption returns false without touching the keychain, so the old item stays.
  if (!sealed) return false;
  bool ok = platform::Keychain::setPasswordData(kQMUserInfoKeychainService, item, *sealed, &error);
  if (!ok && error) platform::logWarning(kLog, "keychain write failed: " + error->localizedDescription());
  return ok;
}

std::optional<std::string> QMUserInfo::accessToken() const { return readToken(kAccessTokenItem); }

void QMUserInfo::setAccessToken(std::optional<std::string> token) { writeToken(kAccessTokenItem, token); }

std::optional<std::string> QMUserInfo::refreshToken() {
  std::lock_guard lock(refreshMutex_);
  // Only a filled cache is reused; while the keychain has no item, every call reads it again.
  if (!cachedRefreshToken_) cachedRefreshToken_ = readToken(kRefreshTokenItem);
  return cachedRefreshToken_;
}

void QMUserInfo::setRefreshToken(std::optional<std::string> token) {
  std::lock_guard lock(refreshMutex_);
  // An equal token is neither rewritten nor logged, and a removal logs the call stack first.
  if (token && cachedRefreshToken_ && *token == *cachedRefreshToken_) return;
  if (!token) logWithCallStack("setRefreshToken removed");
  writeToken(kRefreshTokenItem, token);
  // The cache takes the new value whether or not the keychain write succeeded.
  cachedRefreshToken_ = std::move(token);
}

bool QMUserInfo::hasToken() { return accessToken().has_value() && refreshToken().has_value(); }

// All three must hold: a non-empty user name, both tokens readable from the keychain, and a
// non-empty user id.
bool QMUserInfo::isLogin() { return !userName().empty() && hasToken() && !userID().empty(); }

bool QMUserInfo::sessionWillExpire() const {
  platform::Value stamp = defaults().objectForKey(kLastRefreshSessionTimeKey);
  if (stamp.isNull()) return true;
  const auto t = static_cast<std::int64_t>(stamp.doubleValue());
  const auto n = static_cast<std::int64_t>(platform::Clock::now());
  // More than 36000 units since the stored stamp, or a stamp in the future, counts as expiring.
  // Stamp 1000 with now 37001 gives 36001 and true, and with now 900 gives -100 and true.
  const std::int64_t elapsed = n - t;
  return elapsed > 36000 || elapsed < 0;
}

// Password clean-up --------------------------------------------------------

std::optional<std::string> QMUserInfo::passWord() {
  // Never returns a password. Once the record-exists flag is set, reading deletes the password
  // item from the default keychain service.
  if (defaults().boolForKey(kUserInfoExistedKey)) platform::Keychain::deleteItem(defaultKeychainService(), kPasswordItem);
  return std::nullopt;
}

void QMUserInfo::setPassWord(const std::optional<std::string>&) {
  // The value is ignored. The item is deleted and the record-exists flag is set, so later reads
  // also delete it.
  platform::Keychain::deleteItem(defaultKeychainService(), kPasswordItem);
  if (!defaults().boolForKey(kUserInfoExistedKey)) defaults().setBool(kUserInfoExistedKey, true);
}

bool QMUserInfo::synchronize() { return defaults().synchronize(); }

void QMUserInfo::reset() {
  static const char* const keys[] = {
      "acInfo",  "QMShareFolderList", "QMShareInviteListObject", "phonenum",     "email",
      "downloadlist", "isaction",     "uploadurllist",           "defaultUploadUrl", "sessionid",
      "userid",  "pwd",               "username",                "loginedTime",  "authcode",
      "access_token", "refresh_token", "QMUserTotalSpace",       "QMUserUsedSpace", "nickname"};
  // These literal keys include the user id, so QMConfig's next setup waits for a new sign-in. Only
  // the user-name and password items leave the keychain; the token items and the cached refresh
  // token stay as they are.
  for (const char* key : keys) defaults().removeObjectForKey(key);
  platform::Keychain::deleteItem(kQMUserInfoKeychainService, kUserNameItem);
  platform::Keychain::deleteItem(kQMUserInfoKeychainService, kPasswordItem);
}

namespace {
// True for present text whose Value reads as true; an absent field is false.
bool truth(const std::optional<std::string>& text) { return text && platform::Value(*text).boolValue(); }
}  // namespace

void QMUserInfo::setUserInfo(const LoginDataEntityOutput& answer) {
  // The upload list wins over a single upUrl; with neither, the stored upload URLs are left as
  // they were.
  if (!answer.upListArr.empty())
    setUploadURLList(answer.upListArr);
  else if (answer.upUrl)
    setUploadURL(*answer.upUrl);

  setIsActive(truth(answer.emAct) || truth(answer.phAct));

  // An absent download list removes the stored one, whereas an absent email or phone below keeps
  // the stored value.
  if (answer.dlListArr)
    setDownloadServerList(*answer.dlListArr);
  else
    defaults().removeObjectForKey(kDownloadListKey);
  // An absent id or session removes its key through setText.
  setUserID(answer.userId);
  setSessionID(answer.sessionId);
  setIslinked(truth(answer.linked));
  setNickName(answer.nickName);

  if (answer.email) setEmail(answer.email);
  if (answer.phone) setPhoneNumber(answer.phone);

  // "loginedTime" is written only once, as "0", when nothing is stored yet and the answer's
  // logined is "0".
  if (defaults().objectForKey(kLoginedTimeKey).isNull() && answer.logined && *answer.logined == "0")
    defaults().setObject(kLoginedTimeKey, platform::Value("0"));

  setVipInfo(answer.vipInfo);
  setMedalInfo(answer.medalInfo);

  // Stamped last, as the time sessionWillExpire measures from.
  defaults().setDouble(kLastRefreshSessionTimeKey, platform::Clock::now());
}
