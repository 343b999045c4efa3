// QMLoginManager: the one way the sign-in and account screens reach the
// sign-in services. It turns the answers of the gateway action client
// (QMRPCClient) and the account service (its OAuth client and
// SoranoHTTPClient) into the records of login/loginModel/QMLoginResult.h or
// into errors of "QMLoginErrorDomain"; storing the user, starting the session
// and showing screens are its callers' work. It keeps no state of its own,
// so calls may overlap.
//
//   - `loginWithUserName`: the account service's password grant, then the
//     gateway's "loginByTokenNew" with the new token. An account-service
//     refusal answers a SoranoLoginResult (code, message and, when the
//     client's credential holder has them, the check-code URL and id); a
//     gateway sign-in whose answer carries the error number 0 answers a
//     QMLoginResult with the name as given, the new tokens and the soranoId
//     of the first member that is the same account as that name; a step
//     that got no answer at all (refused connection, time-out, cancel)
//     answers -999; any other answer (malformed, or an error number other
//     than 0) answers -998.
//   - `plimboLoginWithToken`: "loginByTokenNew" with a token that a web page
//     handed over: a QMLoginResult, -999 without a parsed answer, -998 for an
//     error number other than 0 (or none).
//   - `soranoLoginWithUserName`: a password grant on its own, posted to
//     "/oauth2/token" through the account-service HTTP client with
//     "site" = 11 (the client adds its client and device fields and the
//     check-code id it holds). A refusal, whether answered with HTTP 200 or
//     an HTTP error status, is a SoranoLoginResult with the code, message and
//     check-code URL, and "cc_id" only for the codes 20014 and 40010; -998
//     for an answer without a dictionary body; -999 when the request failed.
//   - `mergeAccount`: the gateway action "mergeAccountNew" with "HID" (the
//     signed-in account's soranoId), "token" (the other account's access
//     token), "v" (the channel number), "type" (0: an own account joins the
//     signed-in maker account; 1: the signed-in own account is bound to a
//     maker account), "uid" and "sid". Error number 0: a QMMergeAccountResult
//     whose login result carries no user name and no tokens (the caller sets
//     them); another error number: an error with that code; no error number
//     or no dictionary: -998; no parsed answer: -999.
//
// Threads: `sharedInstance` from any thread (made once). The asynchronous
// calls return at once and answer on the main queue, never inside the call.
// The blocking calls (`soranoLoginWithUserName`, the merges) run on a
// background thread: on the main thread they are refused at once with -999
// (the merge's answer comes on the main queue, so waiting there would never
// end). A blocking call ends on its answer, on the end of its request
// (cancelled or failed), or after `kBlockingCallTimeLimit` seconds of the
// platform clock, whichever comes first; a late answer is dropped.
// Ownership: the shared manager lives for the whole process; a manager holds
// its two clients, and its pending answers hold neither the manager nor the
// caller beyond the callback they were given.
// Failure: every error has the domain "QMLoginErrorDomain" and no user info
// (see QMLoginResult.h); nothing is retried here (the gateway client's own
// token refresh and single retry apply to "mergeAccountNew").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "login/loginModel/QMLoginResult.h"
#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "service/RPC/QMRPCClient.h"
#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"

// The outcome of the ordinary sign-in: an account-service refusal, a drive
// sign-in, or an error.
using QMLoginOutcome =
    std::variant<std::shared_ptr<SoranoLoginResult>, std::shared_ptr<QMLoginResult>, platform::Error>;

// How two accounts are merged ("type" of "mergeAccountNew").
enum class QMMergeType : std::uint64_t {
  // An own (older) account of the drive joins the signed-in maker account;
  // the token is the own account's.
  FromPlimbo = 0,
  // The signed-in own account is bound to a maker account; the token is the
  // maker account's.
  ToVerdix = 1,
};

class QMLoginManager {
 public:
  // The longest a blocking call waits, in seconds of the platform clock (the
  // transport's own limit, 60 s without progress, and a token refresh before
  // a held merge fit in it).
  static constexpr double kBlockingCallTimeLimit = 150;

  // The manager over the shared gateway client and the application's
  // account-service HTTP client.
  static QMLoginManager& sharedInstance();
  // A manager over the given clients (tests, tools).
  QMLoginManager(std::shared_ptr<QMRPCClient> rpcClient, std::shared_ptr<SoranoHTTPClient> soranoHTTPClient);
  virtual ~QMLoginManager() = default;
  QMLoginManager(const QMLoginManager&) = delete;
  QMLoginManager& operator=(const QMLoginManager&) = delete;

  // Ordinary sign-in. A null callback is allowed. Virtual for doubles of
  // the manager in screen tests.
  virtual void loginWithUserName(const OptionalText& userName, const OptionalText& password, const OptionalText& checkCode,
                         platform::OnceCallback<void(const QMLoginOutcome&)> callback);
  // Token sign-in.
  void plimboLoginWithToken(
      const OptionalText& token,
      platform::OnceCallback<void(const std::shared_ptr<QMLoginResult>&, const platform::OptionalError&)> completion);

  // Blocking password grant; nil with the error through `error` (when given).
  std::shared_ptr<SoranoLoginResult> soranoLoginWithUserName(const OptionalText& userName,
                                                             const OptionalText& passWord,
                                                             const OptionalText& checkCode,
                                                             platform::OptionalError* error = nullptr);
  // Blocking merge; nil with the error through `error` (when given).
  std::shared_ptr<QMMergeAccountResult> mergeAccount(const std::string& soranoId, const std::string& userId,
                                                     const std::string& sessionId, const std::string& withAccount,
                                                     QMMergeType type, platform::OptionalError* error = nullptr);
  // The merge of type 1 (ToVerdix): `verdixAccount` is the maker
  // account's access token.
  std::shared_ptr<QMMergeAccountResult> mergePlimboAccount(const std::string& soranoId, const std::string& userId,
                                                           const std::string& sessionId,
                                                           const std::string& verdixAccount,
                                                           platform::OptionalError* error = nullptr);
  // The merge of type 0 (FromPlimbo): `plimboAccount` is the own
  // account's access token.
  std::shared_ptr<QMMergeAccountResult> mergeVerdixAccount(const std::string& soranoId, const std::string& userId,
                                                           const std::string& sessionId,
                                                           const std::string& plimboAccount,
                                                           platform::OptionalError* error = nullptr);

  // Logs one line for the status codes 0, 1 and 2; nothing else.
  void processLoginResult(const QMLoginResult& result) const;

 private:
  const std::shared_ptr<QMRPCClient> rpcClient_;
  const std::shared_ptr<SoranoHTTPClient> soranoHTTPClient_;
};
