/*
 * Turns the answers of the gateway action client and the account-service HTTP client into sign-in
 * outcomes and merge results. The two asynchronous sign-ins share their callback with the client's
 * completion. That completion maps what came back into a single outcome: the credential holder's
 * refusal, a transport failure or the gateway's JSON. The blocking grant and merge first refuse
 * the main thread. They then start a PendingAnswer and send a request whose callbacks answer it
 * through grantOutcome, grantFailure or mergeOutcome. finish turns that wait into a result or an
 * error. Nothing is kept between calls but the two clients.
 */
#include "login/QMLoginManager.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/pending_answer.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/json.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/DefaultClients.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"

namespace {

constexpr platform::LogCategory kLog{"login"};

using LoginCallback = platform::OnceCallback<void(const QMLoginOutcome&)>;
using TokenLoginCallback =
    platform::OnceCallback<void(const std::shared_ptr<QMLoginResult>&, const platform::OptionalError&)>;

// What a blocking call answers: a result, or an error.
template <typename R>
struct Outcome {
  // Every outcome built here is either a result with no error or a null result with an error,
  // never both.
  std::shared_ptr<R> result;
  platform::OptionalError error;
};

// Blocking calls wait for answers that need other threads, the merge's for
// the main loop itself: they are refused there.
bool refusedOnMainThread(const char* what, platform::OptionalError* error) {
  // Only the main thread is refused. Since nothing has been sent yet, a refused call leaves no
  // request behind, and the tests count none.
  if (!platform::isMainThread()) return false;
  platform::logError(kLog, std::string(what) + " refused on the main thread: it blocks until its answer comes");
  // The error is written only when the caller gave a place for it; the nullptr return carries the
  // failure either way.
  if (error) *error = QMLoginError(kQMLoginErrorRequestFailed);
  return true;
}

// An empty optional means the wait ended with no answer, that is, the time limit ran out. It
// becomes a request-failed error plus a warning. The caller's error is touched only when there is
// an error, so a successful call leaves it as it was.
template <typename R>
std::shared_ptr<R> finish(std::optional<Outcome<R>> outcome, const char* what, platform::OptionalError* error) {
  if (!outcome) {
    platform::logWarning(kLog, std::string(what) + " got no answer within the time limit");
    outcome = Outcome<R>{nullptr, QMLoginError(kQMLoginErrorRequestFailed)};
  }
  if (outcome->error && error) *error = outcome->error;
  return std::move(outcome->result);
}

// True for the codes listed in kSoranoCheckCodeErrorCodes. In the tests, 20014 and 40010 are among
// them and 20004 is not.
bool asksForCheckCode(std::int64_t code) {
  return std::find(std::begin(kSoranoCheckCodeErrorCodes), std::end(kSoranoCheckCodeErrorCodes), code) !=
         std::end(kSoranoCheckCodeErrorCodes);
}

// A password grant's answer body.
Outcome<SoranoLoginResult> grantOutcome(const platform::Value& body) {
  // An empty body or a JSON array is not a dictionary, so it is a bad answer rather than a
  // refusal.
  if (!body.isDict()) return {nullptr, QMLoginError(kQMLoginErrorBadAnswer)};
  auto result = std::make_shared<SoranoLoginResult>();
  const platform::Value* code = body.find("error_code");
  // Only a body with no error_code key is a grant, and its tokens are read as given. A body with
  // error_code 0 takes the refusal path below and answers a result with errorCode 0 and no tokens.
  if (!code) {
    result->accessToken = XRAPITextFromJSON(body["access_token"]);
    result->refreshToken = XRAPITextFromJSON(body["refresh_token"]);
    return {result, std::nullopt};
  }
  // A code sent as text is read as its number too: the tests' "40010" comes back as 40010.
  result->errorCode = code->intValue();
  result->errorMsg = XRAPITextFromJSON(body["error_description"]);
  result->checkCodeUrl = XRAPITextFromJSON(body["check_code_url"]);
  // The check-code URL is kept for any refusal, but cc_id only for codes that ask for a check
  // code. For example, 20004 with a cc_id in its body answers a checkCodeUrl and no ccid.
  if (asksForCheckCode(result->errorCode)) result->ccid = XRAPITextFromJSON(body["cc_id"]);
  return {result, std::nullopt};
}

// A password grant that failed: a refusal the service answered with an HTTP
// error status still carries its code and message; anything else failed.
Outcome<SoranoLoginResult> grantFailure(const platform::HTTPRequestOperation::Ptr& operation,
                                        const platform::Error& error) {
  // An HTTP error status still arrives with a response and body. Only a JSON dictionary carrying
  // error_code counts as a refusal, so a 400 with {"error_code":"40010"} answers a result. A 500
  // with a plain-text body, a closed connection or a cancel has no such body and answers
  // request-failed.
  if (operation && operation->response()) {
    auto body = platform::JSONSerialization::JSONObjectWithData(operation->responseData());
    if (body && body->isDict() && body->find("error_code")) return grantOutcome(*body);
  }
  platform::logWarning(kLog, "password grant failed: " + error.localizedDescription());
  return {nullptr, QMLoginError(kQMLoginErrorRequestFailed)};
}

Outcome<QMMergeAccountResult> mergeOutcome(const platform::Value& answer) {
  // The null value stands for no parsed answer (no response, or a body that is not JSON). That is
  // a failed request, not a bad answer.
  if (answer.isNull()) return {nullptr, QMLoginError(kQMLoginErrorRequestFailed)};
  // No error number, or one that is not a number, gives an empty optional and counts as a bad
  // answer. In the tests, ERRNO "0" as text and 0 as a number both read as 0.
  const auto errNo = QMLoginAnswerErrno(answer);
  if (!errNo) return {nullptr, QMLoginError(kQMLoginErrorBadAnswer)};
  // A nonzero number becomes the error's code itself: an answer with ERRNO 10237 answers an error
  // with code 10237.
  if (*errNo != 0) return {nullptr, QMLoginError(*errNo)};
  auto merged = std::make_shared<QMMergeAccountResult>();
  merged->loginResult = std::make_shared<QMLoginResult>();
  // Only the answer's fields are parsed, so user name and tokens stay empty for the caller to
  // fill.
  merged->loginResult->parseFromDict(answer);
  return {merged, std::nullopt};
}

// A missing response reads as the shared null value, so each caller tests a single case for no
// answer.
const platform::Value& jsonOf(const XRAPIResponsePtr& response) {
  return response ? response->json() : platform::nullValue();
}

}  // namespace

QMLoginManager& QMLoginManager::sharedInstance() {
  // Made once, on first use, from any thread (a function-local static), and never deleted, so the
  // reference stays valid until the process ends.
  static QMLoginManager* const instance = new QMLoginManager(QMRPCClient::sharedClient(), defaultSoranoHTTPClient());
  return *instance;
}

QMLoginManager::QMLoginManager(std::shared_ptr<QMRPCClient> rpcClient,
                               std::shared_ptr<SoranoHTTPClient> soranoHTTPClient)
    : rpcClient_(std::move(rpcClient)), soranoHTTPClient_(std::move(soranoHTTPClient)) {}

void QMLoginManager::loginWithUserName(const OptionalText& userName, const OptionalText& password,
                                       const OptionalText& checkCode, LoginCallback callback) {
  // The gateway client's completions are copyable: the callback is shared.
  auto answer = std::make_shared<LoginCallback>(std::move(callback));
  // This is the account-service client's credential holder. The grant made inside
  // loginWithUsername leaves its refusal or its new tokens there, and the completion reads them
  // back. Capturing the shared pointer keeps the holder alive until the answer comes.
  auto holder = rpcClient_->soranoClient()->soranoCredentialProvider();
  rpcClient_->loginWithUsername(
      userName, password, checkCode,
      [userName, answer, holder](const XRAPIResponsePtr& response, bool success, const platform::Value&) {
        // This is the result when no branch below matches: a response that is there but unusable,
        // a gateway error number other than 0, or no error number at all.
        QMLoginOutcome outcome = QMLoginError(kQMLoginErrorBadAnswer);
        const platform::Value& json = jsonOf(response);
        // Checked first, so a refusal of the grant wins over anything the gateway step answered. A
        // wrong password or a missing check code therefore answers a SoranoLoginResult, and the
        // tests see no gateway sign-in for it.
        if (holder->errorCode() != 0) {
          auto refusal = std::make_shared<SoranoLoginResult>();
          refusal->errorCode = holder->errorCode();
          refusal->errorMsg = holder->errorMessage();
          refusal->ccid = holder->checkCodeId();
          refusal->checkCodeUrl = holder->checkCodeURL();
          outcome = refusal;
        } else if (response && response->statusCode == 0) {
          // No answer at all from the grant or the gateway sign-in (refused
          // connection, time-out, cancel): the network failed. (No response
          // object means the grant answered without a token: malformed.)
          outcome = QMLoginError(kQMLoginErrorRequestFailed);
        } else if (success && QMLoginAnswerErrno(json) == 0) {
          // The tokens come from the holder, and the name is the one given, not one read back from
          // the answer.
          auto result = std::make_shared<QMLoginResult>();
          result->userName = userName;
          result->accessToken = holder->accessToken();
          result->refreshToken = holder->refreshToken();
          result->parseFromDict(json);
          // The first member in list order that isTheSameAccount matches supplies the soranoId;
          // with no match it stays empty. In the tests the name "nick" picks S-2 over the later
          // S-3, which has the same nick name.
          auto same = std::find_if(result->memberList.begin(), result->memberList.end(),
                                   [&](const QMAccountMemberInfo& m) { return m.isTheSameAccount(userName); });
          if (same != result->memberList.end()) result->soranoId = same->soranoId;
          outcome = result;
        }
        // The callback may be null. Moving it out of the shared copy lets it run at most once.
        if (*answer) std::move(*answer)(outcome);
      });
}

void QMLoginManager::plimboLoginWithToken(const OptionalText& token, TokenLoginCallback completion) {
  auto answer = std::make_shared<TokenLoginCallback>(std::move(completion));
  // Without a token nothing is sent. The error is still posted to the main queue, so the
  // completion never runs inside this call.
  if (!token) {
    platform::DispatchQueue::main().async(
        [answer] { std::move(*answer)(nullptr, QMLoginError(kQMLoginErrorRequestFailed)); });
    return;
  }
  rpcClient_->loginWithSoranoToken(token, [answer](const XRAPIResponsePtr& response, bool, const platform::Value&) {
    const platform::Value& json = jsonOf(response);
    // No response or an unparsed body: the request failed.
    if (json.isNull()) {
      std::move(*answer)(nullptr, QMLoginError(kQMLoginErrorRequestFailed));
    } else if (QMLoginAnswerErrno(json) == 0) {
      auto result = std::make_shared<QMLoginResult>();
      // Only the gateway's fields are filled; userName, the tokens and soranoId stay empty.
      result->parseFromDict(json);
      std::move(*answer)(result, std::nullopt);
    } else {
      std::move(*answer)(nullptr, QMLoginError(kQMLoginErrorBadAnswer));
    }
  });
}

std::shared_ptr<SoranoLoginResult> QMLoginManager::soranoLoginWithUserName(const OptionalText& userName,
                                                                           const OptionalText& passWord,
                                                                           const OptionalText& checkCode,
                                                                           platform::OptionalError* error) {
  if (refusedOnMainThread("the password grant", error)) return nullptr;
  // Fields that are not given are left out, so a bare call posts only grant_type and site. The
  // HTTP client adds its client and device fields and any cc_id it holds, as the tests' exact form
  // shows.
  platform::Value form(platform::Dict{});
  if (userName) form["username"] = *userName;
  if (passWord) form["password"] = *passWord;
  if (checkCode) form["check_code"] = *checkCode;
  form["grant_type"] = "password";
  form["site"] = 11;

  // Started before the request is posted, so the time limit counts from before sending.
  auto pending = platform::PendingAnswer<Outcome<SoranoLoginResult>>::start(kBlockingCallTimeLimit);
  soranoHTTPClient_->postPath(
      "/oauth2/token", form,
      [pending](const platform::HTTPRequestOperation::Ptr&, const platform::Value& body) {
        pending->answer(grantOutcome(body));
      },
      [pending](const platform::HTTPRequestOperation::Ptr& operation, const platform::Error& e) {
        pending->answer(grantFailure(operation, e));
      });
  // Blocks until one of the two callbacks answers or kBlockingCallTimeLimit passes, whichever
  // comes first.
  return finish(pending->wait(), "the password grant", error);
}

std::shared_ptr<QMMergeAccountResult> QMLoginManager::mergeAccount(const std::string& soranoId,
                                                                   const std::string& userId,
                                                                   const std::string& sessionId,
                                                                   const std::string& withAccount, QMMergeType type,
                                                                   platform::OptionalError* error) {
  if (refusedOnMainThread("the merge", error)) return nullptr;
  // type goes out as its number, 0 for FromPlimbo and 1 for ToVerdix; v is the channel number.
  const platform::Value params{{"HID", soranoId},
                               {"token", withAccount},
                               {"v", CommonUtil::getChannelNum()},
                               {"type", static_cast<std::uint64_t>(type)},
                               {"uid", userId},
                               {"sid", sessionId}};
  auto pending = platform::PendingAnswer<Outcome<QMMergeAccountResult>>::start(kBlockingCallTimeLimit);
  rpcClient_->invokeAction("mergeAccountNew", params, QMRPCCallOptions{},
                           [pending](const XRAPIResponsePtr& response, bool, const platform::Value&) {
                             // Neither the success flag nor the error value is read; mergeOutcome
                             // decides from the parsed JSON alone.
                             pending->answer(mergeOutcome(jsonOf(response)));
                           });
  return finish(pending->wait(), "the merge", error);
}

std::shared_ptr<QMMergeAccountResult> QMLoginManager::mergePlimboAccount(const std::string& soranoId,
                                                                         const std::string& userId,
                                                                         const std::string& sessionId,
                                                                         const std::string& verdixAccount,
                                                                         platform::OptionalError* error) {
  // Here the other account's token is the maker account's, so the merge type is ToVerdix.
  return mergeAccount(soranoId, userId, sessionId, verdixAccount, QMMergeType::ToVerdix, error);
}

std::shared_ptr<QMMergeAccountResult> QMLoginManager::mergeVerdixAccount(const std::string& soranoId,
                                                                         const std::string& userId,
                                                                         const std::string& sessionId,
                                                                         const std::string& plimboAccount,
                                                                         platform::OptionalError* error) {
  // Here the other account's token is the own account's, so the merge type is FromPlimbo.
  return mergeAccount(soranoId, userId, sessionId, plimboAccount, QMMergeType::FromPlimbo, error);
}

void QMLoginManager::processLoginResult(const QMLoginResult& result) const {
  // Each of 0, 1 and 2 writes one info line; every other status falls to default and writes
  // nothing.
  switch (result.statusCode) {
    case 0: platform::logInfo(kLog, "login result: signed in"); break;
    case 1: platform::logInfo(kLog, "login result: own accounts to merge"); break;
    case 2: platform::logInfo(kLog, "login result: an own account to bind"); break;
    default: break;
  }
}
