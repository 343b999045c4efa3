// GLWProtocolBodyHelper: the photo-printing service's protocol as the print
// kit's tasks speak it: the login-setting keys of a login reply, the
// service's error strings and their codes, the login and registration
// bodies, error values made of error replies, the reply type check and
// arrays of models.
//
// Error values are of kGLWPublisherAuthDomain with the user-info keys
// "errorDescription", "errorCause", "errorid" and "errorCode"; errors of the
// fetcher and of the JSON reader keep their own domain and code.
//
// The service uses four error strings for several fields ("INVALID_EMAIL_
// ADDRESS", "INVALID_PASSWORD", "INVALID_FIRST_NAME", "INVALID_LAST_NAME");
// which code they give depends on the call's context (GLWErrorContext): a
// registration or sign-in gives 4, 5, 7, 8; a password update gives 11 for
// the password; a contact gives 25, 27, 28 for the e-mail and the names.
//
// Threads: any (the tables are built once, thread-safely, and never
// change). Ownership: one shared instance for the process. Failure: bad
// input gives an error value or nothing, never a throw.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWLoginRegisterParams.h"

// Codes the kit raises itself (beside those of GLWOAuth2.h).
inline constexpr std::int64_t kGLWErrorGuestIdentityMissing = 20;
inline constexpr std::int64_t kGLWErrorUnexpectedReply = 21;
inline constexpr std::int64_t kGLWErrorNotText = 23;
// A task whose request could not be built and that had no error of its own.
inline constexpr std::int64_t kGLWErrorNoRequest = 17;

enum class GLWErrorContext { Account, PasswordUpdate, Contact };

class GLWProtocolBodyHelper {
 public:
  static GLWProtocolBodyHelper& instance();

  std::optional<std::string> settingsKeyFromJSONKey(const std::string& key) const;
  bool doesSettingHaveURLValue(const std::string& settingKey) const;
  // The code of an error string (upper-cased first), or nothing.
  std::optional<std::int64_t> codeForErrorString(const std::string& text,
                                                 GLWErrorContext context = GLWErrorContext::Account) const;

  std::optional<platform::Bytes> loginBodyDataForLoginParams(const GLWLoginRegisterParams& params,
                                                             platform::OptionalError* error) const;
  std::optional<platform::Bytes> registrationBodyDataForRegistrationParams(const GLWLoginRegisterParams& params,
                                                                           platform::OptionalError* error) const;
  std::optional<platform::Dict> dictionaryForLoginResponse(const platform::Bytes& data,
                                                           platform::OptionalError* error) const;

  platform::Error errorFromErrorResponse(const platform::Bytes& data, const platform::Error& httpError,
                                         GLWErrorContext context = GLWErrorContext::Account) const;
  platform::Error parseErrorJSON(const platform::Dict& object, GLWErrorContext context = GLWErrorContext::Account) const;
  std::optional<std::int64_t> errorCodeFromResponse(const platform::Dict& object,
                                                    GLWErrorContext context = GLWErrorContext::Account) const;
  std::optional<std::string> errorIDFromResponse(const platform::Dict& object) const;
  std::optional<std::string> errorMessageFromResponse(const platform::Dict& object) const;
  platform::Dict convertUserInfo(const platform::Dict& object) const;
  std::optional<platform::Value> dictionaryFromJSONData(const platform::Bytes& data,
                                                        platform::OptionalError* error) const;

  platform::Value errorUserInfoForDescription(const platform::Value& description, const platform::Value& cause = {},
                                              const platform::Value& errorID = {}) const;
  platform::Dict errorUserInfoForDescription(const platform::Value& description, const platform::Value& cause,
                                             const platform::Value& errorID, const platform::Value& codeString) const;

  bool verifyAPIResponse(const platform::Value& response, const std::optional<std::string>& typeName,
                         platform::OptionalError* error) const;

  // Each element's JSON form, in order.
  template <typename Model>
  static platform::List arrayToJSONArray(const std::vector<Model>& models) {
    platform::List out;
    for (const auto& m : models) out.push_back(m.toJSON());
    return out;
  }
  template <typename Model>
  static platform::List arrayToJSONArrayForRetry(const std::vector<Model>& models) {
    platform::List out;
    for (const auto& m : models) out.push_back(m.toJSONForRetry());
    return out;
  }
  // Models made by `factory` in order; nothing at the first element it
  // refuses. `error` holds the last call's error (an empty array leaves it).
  template <typename Model>
  static std::optional<std::vector<Model>> arrayFromJSONArray(
      const platform::List& array,
      const std::function<std::optional<Model>(const platform::Value&, platform::OptionalError*)>& factory,
      platform::OptionalError* error) {
    std::vector<Model> out;
    for (const auto& element : array) {
      platform::OptionalError e;
      auto model = factory(element, &e);
      if (error) *error = e;
      if (!model) return std::nullopt;
      out.push_back(std::move(*model));
    }
    return out;
  }

  static bool stringToBool(const std::string& text) { return text == "true"; }
  static std::string boolToString(bool value) { return value ? "true" : "false"; }

 private:
  GLWProtocolBodyHelper();
  std::map<std::string, std::string> settingKeys_;
  std::map<std::string, std::int64_t> errorCodes_;
};

// An error of kGLWPublisherAuthDomain.
platform::Error GLWPublisherError(std::int64_t code, platform::Value userInfo = {});
