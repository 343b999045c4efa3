// The records the login manager (login/QMLoginManager.h) hands to the sign-in
// screens, and the login error domain.
//
// - `QMLoginResult`: a drive sign-in or a merge as the gateway answered it
//   ({"ERRNO", "DATA"}): its status (from DATA "optCode"), the decoded answer
//   (`LoginDataEntityOutput`, as the login parser of service/Models reads it)
//   and the member list, the accounts of the same person.
// - `SoranoLoginResult`: the account service's answer to a password grant:
//   its error code (0 when the token was granted), message, check-code image
//   URL and check-code session id, or the tokens.
// - `QMAccountMemberInfo`: one entry of the member list.
// - `QMMergeAccountResult`: the sign-in a merge answered.
//
// Decoding never fails: a missing or mistyped value leaves its field empty or
// reads as 0 (status 0, account type 1). Texts keep a number's printed form.
//
// Threads: plain values, filled on one thread and then only read.
// `QMLoginResult::parseFromDict` also replaces the user record's member list
// (QMUserInfo, safe from any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "service/Models/LoginDataEntity.h"

// The login error domain. Its errors carry no user info; a merge the gateway
// refuses carries the gateway's error number (positive) as its code.
inline constexpr const char* kQMLoginErrorDomain = "QMLoginErrorDomain";
// A request failed, ran out of time, or its answer had no parsed body.
inline constexpr std::int64_t kQMLoginErrorRequestFailed = -999;
// An answer that cannot be used (empty, not a dictionary, no error number,
// or an error number other than 0).
inline constexpr std::int64_t kQMLoginErrorBadAnswer = -998;
// Reserved for the server's own failure; nothing produces it yet.
inline constexpr std::int64_t kQMLoginErrorServer = -997;
// Reserved for an account that does not exist; nothing produces it yet.
inline constexpr std::int64_t kQMLoginErrorNoAccount = -996;

inline platform::Error QMLoginError(std::int64_t code) { return platform::Error(kQMLoginErrorDomain, code); }

// The integer error number "ERRNO" of a gateway answer: a JSON integer, or
// text holding one; nothing when the answer is no dictionary, has no "ERRNO"
// or holds anything else there.
std::optional<std::int64_t> QMLoginAnswerErrno(const platform::Value& answer);

class QMAccountMemberInfo {
 public:
  OptionalText soranoId;
  // 0 when the entry's "accessType" has the integer value 2, else 1.
  std::uint64_t accountType = 1;
  OptionalText email;
  OptionalText phone;
  OptionalText nickName;

  // Fills the fields from one member-list entry ("soranoId", "accessType",
  // "email", "phone", "nickName"); anything but a dictionary leaves them empty.
  void parseFromDict(const platform::Value& entry);
  // The nick name, else the phone, else the e-mail equals `name` exactly
  // (case and width as they are); a missing field or name never matches.
  bool isTheSameAccount(const OptionalText& name) const;
};

class QMLoginResult {
 public:
  // Set by the caller (the manager or a merge form), never from the answer.
  OptionalText userName;
  OptionalText accessToken;
  OptionalText refreshToken;
  // The signed-in account's entry of the member list, found by the manager.
  OptionalText soranoId;
  // From DATA "optCode": 0 or missing -> 0 (signed in), 3 -> 1 (own accounts
  // to merge), 4 -> 2 (an own account to bind), 1 -> 3 (not activated),
  // 2 -> 4; any other value leaves it unchanged.
  std::uint64_t statusCode = 0;
  std::shared_ptr<LoginDataEntityOutput> loginOutput;
  std::vector<QMAccountMemberInfo> memberList;

  // Fills the status, the decoded answer and the member list (appended after
  // any members already there) from the whole gateway answer, and sets the
  // user record's member list to DATA "memberList" as it came (the record
  // drops an empty or missing list).
  void parseFromDict(const platform::Value& answer);
  // The whole gateway answer decoded (never null).
  static std::shared_ptr<LoginDataEntityOutput> parse(const platform::Value& answer);
};

class SoranoLoginResult {
 public:
  // The account service's error code; 0 when it granted the token.
  std::int64_t errorCode = 0;
  // The service's description, shown as it comes.
  OptionalText errorMsg;
  OptionalText accessToken;
  OptionalText refreshToken;
  // A check-code image to show.
  OptionalText checkCodeUrl;
  // The check-code session id the next password grant sends back as "cc_id".
  OptionalText ccid;
};

class QMMergeAccountResult {
 public:
  std::shared_ptr<QMLoginResult> loginResult;
};
