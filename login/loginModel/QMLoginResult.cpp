/*
 * Turns gateway sign-in answers into result records. QMLoginAnswerErrno reads the answer's error
 * number. QMLoginResult::parseFromDict maps DATA "optCode" to a status, decodes the whole answer
 * with LoginParser and builds the member list. It also hands the raw list to the QMUserInfo
 * singleton. Each member entry fills its own fields and logs only its id and account type.
 */
#include "login/loginModel/QMLoginResult.h"

#include "platform/core/log.h"
#include "service/Models/LoginParser.h"
#include "service/Models/QMUserInfo.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"

namespace {

constexpr platform::LogCategory kLog{"login"};

}  // namespace

// The number helper may also read a numeric text; a fractional or non-numeric value gives nothing
// rather than a guess.
std::optional<std::int64_t> QMLoginAnswerErrno(const platform::Value& answer) {
  const platform::Value* errNo = answer.find("ERRNO");
  if (!errNo) return std::nullopt;
  const platform::Value number = XRAPINumberFromJSON(*errNo);
  if (!number.isInteger()) return std::nullopt;
  return number.intValue();
}

// --- QMAccountMemberInfo -----------------------------------------------------

void QMAccountMemberInfo::parseFromDict(const platform::Value& entry) {
  soranoId = XRAPITextFromJSON(entry["soranoId"]);
  // Only the integer value 2 gives type 0; a missing or different value gives 1.
  accountType = entry["accessType"].intValue() == 2 ? 0 : 1;
  email = XRAPITextFromJSON(entry["email"]);
  phone = XRAPITextFromJSON(entry["phone"]);
  nickName = XRAPITextFromJSON(entry["nickName"]);
  // The e-mail and phone stay out of the log.
  platform::logDebug(kLog, "member " + soranoId.value_or("(none)") + " account type " + std::to_string(accountType));
}

bool QMAccountMemberInfo::isTheSameAccount(const OptionalText& name) const {
  if (!name) return false;
  // Optional comparison: a field that is absent never equals the present name.
  return nickName == name || phone == name || email == name;
}

// --- QMLoginResult -----------------------------------------------------------

void QMLoginResult::parseFromDict(const platform::Value& answer) {
  const platform::Value& data = answer["DATA"];
  // Example: optCode 3 gives status 1. An unlisted code leaves the earlier status untouched.
  switch (data["optCode"].intValue()) {
    case 0: statusCode = 0; break;
    case 3: statusCode = 1; break;
    case 4: statusCode = 2; break;
    case 1: statusCode = 3; break;
    case 2: statusCode = 4; break;
    default: break;
  }
  loginOutput = parse(answer);
  const platform::Value& members = data["memberList"];
  // Appended, so parsing twice doubles the list.
  for (const platform::Value& entry : members.list()) {
    QMAccountMemberInfo member;
    member.parseFromDict(entry);
    memberList.push_back(std::move(member));
  }
  QMUserInfo::getInstance().setMemberList(members.list());
}

std::shared_ptr<LoginDataEntityOutput> QMLoginResult::parse(const platform::Value& answer) {
  LoginParser parser;
  // A decode of another type casts to null and is replaced by an empty output, so callers never
  // get null.
  auto decoded = std::dynamic_pointer_cast<LoginDataEntityOutput>(parser.innerDecode(answer, nullptr));
  return decoded ? decoded : std::make_shared<LoginDataEntityOutput>();
}
