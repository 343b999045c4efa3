/*
 * Builds the registration, user-check and SMS verify-code requests. Gateway actions go through
 * `send`, which names the result notification and passes no completion, so callers learn results
 * only from that notification. withClientFields adds the client fields, and userCheckSign signs
 * the user checks. verifyCodeURL builds the signed SMS page address that requestVerifyCode fetches
 * as a plain GET without credentials.
 */
#include "session/QMRegisterManager.h"

#include "platform/foundation/device.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/text/utf16.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/RPC/QMRPCClient.h"
#include "service/Utils/DigestAdditions.h"

namespace {

// The gateway action with its result notification and a completion that does nothing.
void send(const std::string& action, platform::Value para, const char* notification) {
  QMRPCCallOptions options;
  options.notificationName = notification;
  QMRPCClient::sharedClient()->invokeAction(action, para, options, nullptr);
}

// "s", "v" and "p", and "ver" when asked.
platform::Value withClientFields(platform::Value para, bool withVersion) {
  // Assigns by key, so a same-named field already in para is overwritten.
  para["s"] = CommonUtil::getVarifyString();
  if (withVersion) para["ver"] = CommonUtil::getPlimboVersion();
  para["v"] = CommonUtil::getChannelNum();
  para["p"] = CommonUtil::deviceId();
  return para;
}

// The device's own IPv4 address: the first interface that is not the loopback.
std::string localIPAddress() {
  // When no interface qualifies, the empty string is returned and the SMS URL ends with an empty
  // "ip=" value.
  for (const auto& interface : platform::Device::current().networkInterfaces())
    if (!interface.loopback && interface.ipv4Address) return *interface.ipv4Address;
  return "";
}

}  // namespace

QMRegisterManager& QMRegisterManager::sharedInstance() {
  static QMRegisterManager instance;
  return instance;
}

void QMRegisterManager::registerWithUserName(const std::string& userName, const std::string& password) {
  // A user name that fails validateEmail sends nothing, so no kNotifiRegisterFinish follows from
  // this call.
  if (!CommonUtil::validateEmail(userName)) return;
  // The password goes out as its MD5 text, whereas regByEmail and regByMobile send it as given.
  send("register", withClientFields({{"user", userName}, {"pwd", CommonUtil::getMd5Str(std::string_view(password))}}, true),
       kNotifiRegisterFinish);
}

void QMRegisterManager::registerWithPhoneNumer(const std::string& phoneNumber, const std::string& password,
                                               const std::string& verifyCode) {
  platform::Value para = withClientFields({{"user", phoneNumber}, {"pwd", CommonUtil::getMd5Str(std::string_view(password))}}, true);
  para["phoneCode"] = verifyCode;
  // busiType is an integer 6 here but the string "6" in regByMobile, so the two actions receive
  // different JSON types.
  para["busiType"] = std::int64_t{6};
  send("phoneReg", std::move(para), kNotifiPhoneRegFinish);
}

void QMRegisterManager::registerSoranoWithEmail(const std::string& email, const std::string& password) {
  send("regByEmail", withClientFields({{"email", email}, {"password", password}, {"joinFrom", "11"}}, false),
       kNotifiRegisterSoEmail);
}

void QMRegisterManager::registerSoranoWithPhoneNumber(const std::string& phoneNumber, const std::string& password,
                                                      const std::string& verifyCode) {
  send("regByMobile",
       withClientFields({{"mobile", phoneNumber},
                         {"password", password},
                         {"phoneCode", verifyCode},
                         {"joinFrom", "11"},
                         {"busiType", "6"}},
                        false),
       kNotifiRegisterSoMobile);
}

void QMRegisterManager::checkUser(const std::optional<std::string>& userName) {
  // A missing user name is sent as "" and signed as the empty text.
  send("getUserInfo", {{"user", userName.value_or("")}, {"sign", userCheckSign(userName)}}, kNotifiGetUserInfoFinish);
}

void QMRegisterManager::checkUserById(const std::optional<std::string>& userId) {
  send("getUserInfoById", {{"sign", userCheckSign(userId)}}, kNotifiGetUserInfoFinish);
}

void QMRegisterManager::userIsExist(const std::string& userName) {
  send("userIsExist", {{"username", userName}}, kNotifiUserIsExistFinish);
}

std::string QMRegisterManager::userCheckSign(const std::optional<std::string>& text) {
  std::string signed_ = text.value_or("");
  // Lengths and offsets are in UTF-16 units. For example, "user01" has n = 6 and third = 2, so the
  // text grows to "user01" + "u" + "er" + "1" = "user01uer1" before hashing. "ab" gives third = 0,
  // an empty middle piece, and "abab".
  const std::size_t n = platform::utf16Length(signed_);
  if (n > 0) {
    const std::size_t third = n / 3;
    // Each substring reads the growing text, but every offset stays below n, so the pieces come
    // from the original characters.
    signed_ += platform::substring(signed_, {0, 1}).value_or("");
    signed_ += platform::substring(signed_, {third, third}).value_or("");
    signed_ += platform::substring(signed_, {n - 1, 1}).value_or("");
  }
  return CommonUtil::getMd5Str(std::string_view(signed_));
}

std::optional<std::string> QMRegisterManager::verifyCodeURL(const std::string& phoneNumber) {
  // The digits from index 3 on are read as a number: a shorter text has none to read.
  if (platform::utf16Length(phoneNumber) < kMinimumPhoneNumberLength) return std::nullopt;
  auto site = platform::URL::parse(QMEnvConfig::defaultConfig()->webAPIURL());
  // A web API address that does not parse or has no host yields no URL, and requestVerifyCode then
  // sends nothing.
  if (!site || !site->host()) return std::nullopt;
  auto page = platform::URL::parse("/interface/client/websms.php", *site);
  if (!page) return std::nullopt;
  // Only eight characters from index 3 are read, so later digits never enter the sign; for
  // example, "13800138000" gives "00138000", read as 138000.
  const long long digits = platform::longLongValue(platform::substring(phoneNumber, {3, 8}).value_or(""));
  const long long remainder = digits % kVerifyCodeSignModulus;
  const std::string sign = md5HashString(phoneNumber + "6" + std::to_string(remainder));
  // Only the query value is percent-escaped; the sign is computed over the raw number.
  const std::string phone = platform::percentEscape(phoneNumber, platform::PercentEscapeSet::queryValue());
  return page->absoluteString() + "?phone=" + phone + "&busitype=6&act=send&sign=" + sign +
         "&ip=" + localIPAddress();
}

void QMRegisterManager::requestVerifyCode(const std::string& phoneNumber) {
  auto url = verifyCodeURL(phoneNumber);
  if (!url) return;
  XRAPIRequestOptions options;
  options.requireCredential = false;  // a page of the web site, not a gateway action
  // With no completion and no notification name, the page's answer is not used.
  QMRPCClient::sharedClient()->sendAPIGetRequestWithPath(*url, platform::Value(), options, nullptr);
}
