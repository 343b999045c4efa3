// QMRegisterManager: the registration and user-check requests, each one
// gateway action sent through the shared gateway action client (QMRPCClient)
// with a result notification: when the answer comes the client posts that
// name with the result object (QMNotification) under "notifi_key" (error
// number "-1000" when the request failed). Nothing else is done with the
// answer here.
//
//   operation                        action             result notification
//   registerWithUserName             "register"         "notifi_register_finish"
//   registerWithPhoneNumer           "phoneReg"         "notifi_phone_reg_finish"
//   registerSoranoWithEmail          "regByEmail"       "notifi_register_so_email"
//   registerSoranoWithPhoneNumber    "regByMobile"      "notifi_register_so_mobile"
//   checkUser                        "getUserInfo"      "notifi_getuserinfo_finish"
//   checkUserById                    "getUserInfoById"  "notifi_getuserinfo_finish"
//   userIsExist                      "userIsExist"      "notifi_user_is_exist_finish"
//
// The registrations carry the client fields "s" (verify string), "ver"
// (bundle version, not for the account-service registrations), "v" (channel)
// and "p" (device id). Passwords of the drive's own registrations travel as
// the lower-case hex MD5 of their text; the account-service registrations
// send them as typed, which is what that service takes. The user checks sign
// their text (`userCheckSign`). `requestVerifyCode` asks the web site's SMS
// page for a check code, a plain GET whose answer is ignored.
//
// Threads: any; every operation returns at once. The client posts the
// result notifications on the main queue.
// Ownership: one stateless instance per process.
// Failure: reported through the result notifications only; a user name that
// is no e-mail address (`registerWithUserName`) and a phone number shorter
// than 11 characters (`requestVerifyCode`) send nothing and post nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QMRegisterManager {
 public:
  // The modulus of the SMS request's sign, fixed with the web site.
  static constexpr std::int64_t kVerifyCodeSignModulus = 7919;
  // The shortest phone number the SMS request takes.
  static constexpr std::size_t kMinimumPhoneNumberLength = 11;

  static QMRegisterManager& sharedInstance();
  QMRegisterManager(const QMRegisterManager&) = delete;
  QMRegisterManager& operator=(const QMRegisterManager&) = delete;

  void registerWithUserName(const std::string& userName, const std::string& password);
  void registerWithPhoneNumer(const std::string& phoneNumber, const std::string& password,
                              const std::string& verifyCode);
  void registerSoranoWithEmail(const std::string& email, const std::string& password);
  void registerSoranoWithPhoneNumber(const std::string& phoneNumber, const std::string& password,
                                     const std::string& verifyCode);
  void checkUser(const std::optional<std::string>& userName);
  // The id itself travels only as the "uid" the gateway client adds.
  void checkUserById(const std::optional<std::string>& userId);
  void userIsExist(const std::string& userName);
  void requestVerifyCode(const std::string& phoneNumber);

  // The lower-case hex MD5 of the text followed by its first character, its
  // middle third (⌊n/3⌋ characters from index ⌊n/3⌋) and its last character
  // (n in UTF-16 units; none of the three for the empty text): "user01" signs
  // "user01uer1".
  static std::string userCheckSign(const std::optional<std::string>& text);
  // The SMS page's URL for the phone number, or nothing for a number shorter
  // than kMinimumPhoneNumberLength or when the web site's address is unknown.
  static std::optional<std::string> verifyCodeURL(const std::string& phoneNumber);

 private:
  QMRegisterManager() = default;
};
