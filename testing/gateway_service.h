// GatewayService: the local stand-in of the drive's API gateway, "POST
// /apple1": one JSON envelope {"ACTION": name, "PARA": {...}} per request,
// answered with {"ERRNO": "<number>", "DATA": {...}}.
//
// Checks, in order:
//   1. the "Host" header must name the gateway's host (`expectedHost`), else
//      HTTP 400;
//   2. the body must be a JSON object with a text "ACTION" and an object
//      "PARA", else HTTP 400;
//   3. an action that needs a session (every action but the sign-ins:
//      "loginByTokenNew", "login_s3", "activePlimbo" and "mergeAccount") must
//      carry a "uid" and a "sid" of a live session of that user, else ERRNO
//      "10401";
//   4. a scripted error number for the action (`scriptErrno`) answers
//      instead of the action.
//
// "loginByTokenNew" takes "token" (a live access token of the account
// service), "site" ("11"), "ver" and "v"; it opens a new session and answers
// {"optCode": "0", "uid", "sid", "upUrl", "dlList", "logined", "email"} with
// the account's own sign-in fields (`setSignInData`: "optCode",
// "memberList", "nickName" ...) laid over them; an unknown token answers
// ERRNO "10302" with a "msg".
//
// "mergeAccountNew" takes "HID", "token" (a live access token of the other
// account), "v", "type" (0: that account joins the signed-in one; 1: the
// signed-in account is bound to it) and the session's "uid" and "sid". It
// answers a sign-in, as "loginByTokenNew" does, of the account that remains:
// the signed-in one for type 0, the token's for type 1. An unknown token
// answers "10302", a missing "HID" or "v" or another type "10003", a token of
// the signed-in account itself "10238"; tests script other refusals
// (`scriptErrno`, for instance "10237").
//
// The older sign-ins answer a sign-in as "loginByTokenNew" does:
//   - "login_s3" takes "user" and "pwd" of an account of the account service
//     (and "ver", "v"); a wrong pair answers "10002";
//   - "activePlimbo" takes "soranoId", the member id of an account;
//   - "mergeAccount" takes "VDID", the member id of the account that remains,
//     and "QPID", the drive's own account id that joins it.
// An unknown member id, or a missing parameter, answers "10003".
//
// Other actions are registered by tests and by services behind the gateway
// (`addAction`; the drive, drive_service.h); an unknown action answers ERRNO
// "10001". A service may wrap an action registered before it (`action`).
//
// Holding: after `holdAction(action)`, every call of that action that arrives
// is recorded and then waits, before any check, until it is released
// (`releaseHeld` one call by its place among the held ones, `releaseAction`
// every one and the hold itself); a held call waits at most `kHoldLimit`
// seconds of real time, so a forgotten release cannot keep the server from
// stopping. `waitForHeld` waits until so many calls are held.
//
// Sessions live in memory, or, after `keepSessionsIn(folder)`, also in
// "gateway-sessions.sqlite" of that folder (each change one SQLite
// transaction), so that a service made again on the folder knows the
// sessions the one before opened: a client signed in before a restart goes
// on with its session.
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads. Failure: a session folder that cannot be opened
// makes `keepSessionsIn` answer false (the sessions then live in memory
// only); a write that fails later is logged and the session still answered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"
#include "testing/account_service.h"
#include "testing/local_service.h"

namespace localsvc {

class GatewayService : public Service {
 public:
  // Answers the "DATA" of a successful call, from the call's "PARA".
  using Action = std::function<platform::Value(const platform::Value& para)>;
  // The answer of an action that may fail: {"ERRNO": errNo, "DATA": data},
  // with the fields of `topLevel` beside them (an action that answers more
  // than its "DATA").
  struct Reply {
    std::string errNo = "0";
    platform::Value data;
    platform::Dict topLevel;
  };
  using ReplyingAction = std::function<Reply(const platform::Value& para)>;

  // One call as the gateway received it.
  struct Call {
    std::string action;
    platform::Value para;
    std::string host;
  };

  GatewayService(std::shared_ptr<AccountService> accounts, std::string expectedHost);

  std::string name() const override { return "gateway"; }
  void install(LocalService& host) override;

  // Keeps the sessions in `folder` (made when missing) and takes up those a
  // service before this one kept there. Call it before the service starts;
  // false when the store cannot be opened.
  bool keepSessionsIn(const std::string& folder);

  void addAction(const std::string& action, Action handler);
  void addAction(const std::string& action, ReplyingAction handler);
  // The handler registered for the action, or nothing.
  ReplyingAction action(const std::string& action) const;

  // The longest a held call waits (real seconds).
  static constexpr double kHoldLimit = 30;
  // Calls of `action` arriving from now on are held (see above).
  void holdAction(const std::string& action);
  // Lets the held call number `index` (0 for the first one held since
  // `holdAction`) go on, also when it has not arrived yet.
  void releaseHeld(const std::string& action, std::size_t index);
  // Ends the hold: every held call goes on, later ones are not held.
  void releaseAction(const std::string& action);
  // Waits (real time) until `count` calls of the action have been held;
  // false when the limit passed first.
  bool waitForHeld(const std::string& action, std::size_t count, double timeoutSeconds = 5) const;
  // The next `times` calls of `action` answer {"ERRNO": errNo, "DATA": {"msg": message}}.
  void scriptErrno(const std::string& action, const std::string& errNo, int times = 1,
                   const std::string& message = "scripted error");
  // Opens a session for the user without a sign-in; answers its sid.
  std::string openSession(const std::string& uid);
  // Ends every session: later calls that need one answer 10401.
  void closeAllSessions();
  void setUserId(const std::string& username, const std::string& uid);
  // Fields laid over the DATA of every sign-in of the account (the sign-in
  // and the merge answers), for instance {"optCode": "3", "memberList": [...]}.
  void setSignInData(const std::string& username, platform::Value data);
  // The user of a live session, or nothing (for services that take the
  // session id outside the gateway's envelope).
  std::optional<std::string> userOfSession(const std::string& sid) const;

  std::vector<Call> calls() const;
  int callCount(const std::string& action) const;
  void clearCalls();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  // The DATA of a sign-in of the account, with a new session.
  platform::Value signInDataLocked(const std::string& username);
  std::string openSessionLocked(const std::string& uid);
  std::string userNameOfLocked(const std::string& uid) const;
  Reply mergeAccounts(const platform::Value& para);
  // The older sign-ins ("login_s3", "activePlimbo", "mergeAccount"); nothing
  // for other actions.
  std::optional<Reply> olderSignIn(const std::string& action, const platform::Value& para);
  static void reply(httplib::Response& res, int status, const platform::Value& body);
  // Waits while the call is held (the lock is held on entry and on return).
  void waitWhileHeldLocked(std::unique_lock<std::mutex>& lock, const std::string& action);

  struct Hold {
    std::size_t arrived = 0;
    std::set<std::size_t> released;
  };

  const std::shared_ptr<AccountService> accounts_;
  const std::string expectedHost_;

  mutable std::mutex mu_;
  mutable std::condition_variable held_;
  std::map<std::string, Hold> holds_;
  std::map<std::string, ReplyingAction> actions_;
  std::map<std::string, std::deque<std::pair<std::string, std::string>>> scripted_;
  std::map<std::string, std::string> sessions_;  // sid -> uid
  std::map<std::string, std::string> userIds_;   // user name -> uid
  std::map<std::string, platform::Value> signInData_;  // user name -> fields of its sign-ins
  std::vector<Call> calls_;
  std::uint64_t serial_ = 0;
  std::unique_ptr<platform::SQLiteDatabase> store_;  // with keepSessionsIn
};

// What the services behind the gateway share: their answers, the Base64 texts
// of their fields, and the user ids that name their per-user folders.
namespace gateway {
// {"ERRNO": errNo, "DATA": {"msg": message}}.
GatewayService::Reply failure(const std::string& errNo, const std::string& message);
GatewayService::Reply success(platform::Value data = platform::Dict{});
// Text to its Base64 form, and back (nothing when `v` is no Base64 text).
std::string encode(const std::string& text);
std::optional<std::string> decode(const platform::Value& v);
// A value as JSON text ("null" when it has no JSON form), and a JSON text
// held in a value back (an empty value when it does not parse).
std::string json(const platform::Value& v);
platform::Value parseJSON(const platform::Value& text);
// Letters, digits, "-", "_" and "." (not "." or ".." alone), at most 128:
// safe as the name of a folder in a service's data folder.
bool isSafeUid(std::string_view uid);
// The user's SQLite file "<folder>/<prefix><uid>.sqlite" (the folder made
// when missing) with the schema statements run; nothing for an unsafe user
// id, a file that cannot be opened or a statement that fails.
std::unique_ptr<platform::SQLiteDatabase> openUserDatabase(const std::string& folder, const std::string& prefix,
                                                           const std::string& uid,
                                                           const std::vector<const char*>& schema);

// The per-user stores of a service, each a `Store` made from its user's
// database (`Store(std::unique_ptr<SQLiteDatabase>)`) on first use and kept.
// Not locked: the service calls it under its own lock.
template <typename Store>
class UserStores {
 public:
  UserStores(std::string folder, std::string prefix, std::vector<const char*> schema)
      : folder_(std::move(folder)), prefix_(std::move(prefix)), schema_(std::move(schema)) {}
  // The user's store; nothing as `openUserDatabase`.
  Store* get(const std::string& uid) {
    if (auto found = stores_.find(uid); found != stores_.end()) return found->second.get();
    auto db = openUserDatabase(folder_, prefix_, uid, schema_);
    if (!db) return nullptr;
    return stores_.emplace(uid, std::make_unique<Store>(std::move(db))).first->second.get();
  }

 private:
  const std::string folder_, prefix_;
  const std::vector<const char*> schema_;
  std::map<std::string, std::unique_ptr<Store>> stores_;
};
}  // namespace gateway

}  // namespace localsvc
