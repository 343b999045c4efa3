/*
 * Serves POST "/apple1" through handle. Handle checks the Host header and the envelope, records
 * the call, waits out any hold, checks the session for every non-sign-in action, and takes a
 * scripted error. It then dispatches to "loginByTokenNew", the older sign-ins, "mergeAccountNew"
 * or a registered handler, in that order. All shared maps, the hold counters and the serial are
 * read and written under mu_, while handlers run with it released. Sessions map sid to uid in
 * memory and, once keepSessionsIn has set store_, are mirrored into SQLite by openSessionLocked
 * and closeAllSessions. The gateway namespace holds helpers for the services behind it.
 */
#include "testing/gateway_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>

#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"

namespace localsvc {

namespace {
constexpr platform::LogCategory kSessionLog{"localsvc"};
}

GatewayService::GatewayService(std::shared_ptr<AccountService> accounts, std::string expectedHost)
    : accounts_(std::move(accounts)), expectedHost_(std::move(expectedHost)) {}

void GatewayService::install(LocalService& host) {
  host.route("POST", "/apple1", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

void GatewayService::addAction(const std::string& action, Action handler) {
  // Wraps a plain Action into a ReplyingAction whose errNo is always "0". Registering an action
  // name again replaces the earlier handler.
  addAction(action, [handler = std::move(handler)](const platform::Value& para) { return Reply{"0", handler(para)}; });
}

void GatewayService::addAction(const std::string& action, ReplyingAction handler) {
  std::lock_guard lock(mu_);
  actions_[action] = std::move(handler);
}

GatewayService::ReplyingAction GatewayService::action(const std::string& action) const {
  std::lock_guard lock(mu_);
  auto it = actions_.find(action);
  // Returns a copy, so a service can wrap the current handler and register the wrapper under the
  // same name. An empty function means nothing is registered.
  return it == actions_.end() ? ReplyingAction() : it->second;
}

void GatewayService::holdAction(const std::string& action) {
  std::lock_guard lock(mu_);
  // operator[] creates a Hold with nothing arrived or released. Calling it again on a live hold
  // keeps its counts rather than restarting them.
  holds_[action];
}

void GatewayService::releaseHeld(const std::string& action, std::size_t index) {
  std::lock_guard lock(mu_);
  // A release is kept in the set even before that index arrives, so a later arrival passes
  // straight through. Without a hold nothing is recorded, but waiters are still woken.
  if (auto it = holds_.find(action); it != holds_.end()) it->second.released.insert(index);
  held_.notify_all();
}

void GatewayService::releaseAction(const std::string& action) {
  std::lock_guard lock(mu_);
  // Erasing the hold satisfies every waiter's predicate. A later holdAction starts the indexes
  // again from 0.
  holds_.erase(action);
  held_.notify_all();
}

bool GatewayService::waitForHeld(const std::string& action, std::size_t count, double timeoutSeconds) const {
  std::unique_lock lock(mu_);
  // The predicate is rechecked on each notify from waitWhileHeldLocked. For example, count 2
  // becomes true once the second held call has entered.
  return held_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    auto it = holds_.find(action);
    return it != holds_.end() && it->second.arrived >= count;
  });
}

void GatewayService::waitWhileHeldLocked(std::unique_lock<std::mutex>& lock, const std::string& action) {
  auto it = holds_.find(action);
  if (it == holds_.end()) return;
  // The index is the arrival order among held calls: the first gets 0 and the next 1. The notify
  // lets waitForHeld see the new count.
  const std::size_t index = it->second.arrived++;
  held_.notify_all();
  // wait_for releases mu_ while waiting, so other requests go on. After kHoldLimit it returns even
  // without a release, and the call continues.
  held_.wait_for(lock, std::chrono::duration<double>(kHoldLimit), [&] {
    auto h = holds_.find(action);
    return h == holds_.end() || h->second.released.count(index) != 0;
  });
}

void GatewayService::scriptErrno(const std::string& action, const std::string& errNo, int times,
                                 const std::string& message) {
  std::lock_guard lock(mu_);
  // Appends `times` entries after any already queued; zero or a negative count adds none. Handle
  // pops one entry per call.
  for (int i = 0; i < times; ++i) scripted_[action].emplace_back(errNo, message);
}

std::string GatewayService::openSession(const std::string& uid) {
  std::lock_guard lock(mu_);
  return openSessionLocked(uid);
}

bool GatewayService::keepSessionsIn(const std::string& folder) {
  std::error_code ec;
  // The error is ignored; a folder that could not be made makes the open below fail instead.
  std::filesystem::create_directories(folder, ec);
  auto db = platform::SQLiteDatabase::open((std::filesystem::path(folder) / "gateway-sessions.sqlite").string());
  const bool ready = db && db->execute("CREATE TABLE IF NOT EXISTS session(sid TEXT PRIMARY KEY, uid TEXT NOT NULL, "
                                       "serial INTEGER NOT NULL)");
  if (!ready) {
    platform::logError(kSessionLog, "the session store in " + folder + " cannot be opened");
    return false;
  }
  auto rows = db->query("SELECT sid, uid, serial FROM session");
  if (!rows) return false;
  std::lock_guard lock(mu_);
  for (const auto& row : *rows) {
    sessions_[row["sid"].stringValue()] = row["uid"].stringValue();
    // Raises serial_ to the highest kept serial so new sids do not collide: kept serials 3 and 7
    // make the next sid "SID-8".
    serial_ = std::max<std::uint64_t>(serial_, static_cast<std::uint64_t>(row["serial"].intValue()));
  }
  // The store is set only after loading, so the loaded rows are not written back.
  store_ = std::move(db);
  return true;
}

std::string GatewayService::openSessionLocked(const std::string& uid) {
  // With serial_ at 7 this gives "SID-8". The session stays in memory even when the store write
  // fails.
  std::string sid = "SID-" + std::to_string(++serial_);
  sessions_[sid] = uid;
  if (store_ && !store_->execute("INSERT OR REPLACE INTO session(sid, uid, serial) VALUES(?, ?, ?)",
                                 {sid, uid, static_cast<std::int64_t>(serial_)}))
    platform::logError(kSessionLog, "a session of " + uid + " could not be kept; it lasts while this process runs");
  return sid;
}

void GatewayService::closeAllSessions() {
  std::lock_guard lock(mu_);
  sessions_.clear();
  // Memory is cleared even when the delete fails, so the kept rows would return on a later
  // keepSessionsIn.
  if (store_ && !store_->execute("DELETE FROM session")) platform::logError(kSessionLog, "the kept sessions stay");
}

void GatewayService::setUserId(const std::string& username, const std::string& uid) {
  std::lock_guard lock(mu_);
  userIds_[username] = uid;
}

void GatewayService::setSignInData(const std::string& username, platform::Value data) {
  std::lock_guard lock(mu_);
  signInData_[username] = std::move(data);
}

std::string GatewayService::userNameOfLocked(const std::string& uid) const {
  for (const auto& [name, id] : userIds_)
    if (id == uid) return name;
  // A name set with setUserId wins. Otherwise the "U-" that signInDataLocked puts on default uids
  // is stripped: "U-bob" gives "bob", and any other uid comes back unchanged.
  return uid.rfind("U-", 0) == 0 ? uid.substr(2) : uid;
}

platform::Value GatewayService::signInDataLocked(const std::string& username) {
  auto it = userIds_.find(username);
  // Each sign-in opens a new session; earlier sessions of the user stay live.
  const std::string uid = it != userIds_.end() ? it->second : "U-" + username;
  platform::Value data{{"optCode", "0"},
                       {"uid", uid},
                       {"sid", openSessionLocked(uid)},
                       {"upUrl", "http://127.0.0.1/upload"},
                       {"dlList", platform::List{"http://127.0.0.1/download"}},
                       {"logined", "1"},
                       {"email", username + "@example.invalid"}};
  if (auto own = signInData_.find(username); own != signInData_.end())
    for (const auto& [key, value] : own->second.dict()) data[key] = value;
  return data;
}

GatewayService::Reply GatewayService::mergeAccounts(const platform::Value& para) {
  // Checks run in this order, so errors rank 10302, then 10003, then 10401, then 10238.
  const auto other = accounts_ ? accounts_->userForAccessToken(para["token"].stringValue()) : std::nullopt;
  if (!other) return Reply{"10302", platform::Value{{"msg", "invalid token"}}};
  const std::string type = para["type"].stringValue();
  // "v" only has to be present; its value is not read.
  if ((type != "0" && type != "1") || para["HID"].stringValue().empty() || !para.find("v"))
    return Reply{"10003", platform::Value{{"msg", "bad parameters"}}};
  std::lock_guard lock(mu_);
  auto session = sessions_.find(para["sid"].stringValue());
  if (session == sessions_.end()) return Reply{"10401", platform::Value{{"msg", "session expired"}}};
  const std::string signedIn = userNameOfLocked(session->second);
  // Both sides are compared as user names, the session's uid mapped back through userNameOfLocked.
  if (*other == signedIn) return Reply{"10238", platform::Value{{"msg", "the same account"}}};
  // Type "0" signs in the signed-in account again and "1" the token's account; either way a new
  // session is opened.
  return Reply{"0", signInDataLocked(type == "0" ? signedIn : *other)};
}

std::optional<GatewayService::Reply> GatewayService::olderSignIn(const std::string& action,
                                                                const platform::Value& para) {
  std::optional<std::string> user;
  if (action == "login_s3") {
    if (!accounts_ || !accounts_->acceptsPassword(para["user"].stringValue(), para["pwd"].stringValue()))
      return Reply{"10002", platform::Value{{"msg", "wrong user name or password"}}};
    user = para["user"].stringValue();
  } else if (action == "activePlimbo") {
    // A missing "soranoId" or an unknown member leaves `user` empty, which answers 10003 below.
    if (accounts_ && para.find("soranoId")) user = accounts_->userForMemberId(para["soranoId"].intValue());
  } else if (action == "mergeAccount") {
    if (accounts_ && para.find("VDID") && !para["QPID"].stringValue().empty())
      user = accounts_->userForMemberId(para["VDID"].intValue());
  } else {
    // Nothing tells handle that this is no older sign-in, so dispatch goes on.
    return std::nullopt;
  }
  if (!user) return Reply{"10003", platform::Value{{"msg", "bad parameters"}}};
  // Taken only after the account service calls, which run without mu_.
  std::lock_guard lock(mu_);
  return Reply{"0", signInDataLocked(*user)};
}

std::optional<std::string> GatewayService::userOfSession(const std::string& sid) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(sid);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

std::vector<GatewayService::Call> GatewayService::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

int GatewayService::callCount(const std::string& action) const {
  std::lock_guard lock(mu_);
  int n = 0;
  // The bool comparison adds 0 or 1.
  for (const auto& c : calls_) n += c.action == action;
  return n;
}

void GatewayService::clearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

void GatewayService::reply(httplib::Response& res, int status, const platform::Value& body) {
  res.status = status;
  // A body that cannot be serialized is sent as "{}".
  res.set_content(platform::JSONSerialization::stringWithJSONObject(body).value_or("{}"), "application/json");
}

void GatewayService::handle(const httplib::Request& req, httplib::Response& res) {
  // Compared exactly, so a Host carrying a port, such as "gw:8080", is refused with 400.
  const std::string host = req.get_header_value("Host");
  if (host != expectedHost_) {
    reply(res, 400, platform::Value{{"error", "unknown host " + host}});
    return;
  }
  auto envelope = platform::JSONSerialization::JSONObjectWithString(req.body);
  if (!envelope || !envelope->isDict() || !(*envelope)["ACTION"].isText() || !(*envelope)["PARA"].isDict()) {
    reply(res, 400, platform::Value{{"error", "bad envelope"}});
    return;
  }
  const std::string action = (*envelope)["ACTION"].text();
  const platform::Value para = (*envelope)["PARA"];

  ReplyingAction handler;
  std::optional<std::pair<std::string, std::string>> scripted;
  {
    std::unique_lock lock(mu_);
    // Recorded before the hold and the session check, so held and refused calls also appear in
    // calls().
    calls_.push_back(Call{action, para, host});
    // The hold comes before the session check, so closeAllSessions during a hold makes the
    // released call answer 10401.
    waitWhileHeldLocked(lock, action);
    static const std::set<std::string> kSignIns = {"loginByTokenNew", "login_s3", "activePlimbo", "mergeAccount"};
    if (!kSignIns.count(action)) {
      auto session = sessions_.find(para["sid"].stringValue());
      // The sid must map to exactly the uid the call sends.
      if (session == sessions_.end() || session->second != para["uid"].stringValue()) {
        reply(res, 200, platform::Value{{"ERRNO", "10401"}, {"DATA", platform::Value{{"msg", "session expired"}}}});
        return;
      }
    }
    if (auto it = scripted_.find(action); it != scripted_.end() && !it->second.empty()) {
      scripted = it->second.front();
      it->second.pop_front();
    }
    // Copied under the lock so it runs unlocked and may call back into this service.
    if (auto it = actions_.find(action); it != actions_.end()) handler = it->second;
  }
  // A scripted error wins over the built-in sign-ins and over an unregistered action, and uses up
  // one queued entry.
  if (scripted) {
    reply(res, 200,
          platform::Value{{"ERRNO", scripted->first}, {"DATA", platform::Value{{"msg", scripted->second}}}});
    return;
  }

  if (action == "loginByTokenNew") {
    auto user = accounts_ ? accounts_->userForAccessToken(para["token"].stringValue()) : std::nullopt;
    // "ver" and "v" only have to be present.
    if (!user || para["site"].stringValue() != "11" || !para.find("ver") || !para.find("v")) {
      reply(res, 200, platform::Value{{"ERRNO", "10302"}, {"DATA", platform::Value{{"msg", "invalid token"}}}});
      return;
    }
    platform::Value data;
    {
      std::lock_guard lock(mu_);
      // Needed because signInDataLocked changes sessions_, serial_ and store_.
      data = signInDataLocked(*user);
    }
    reply(res, 200, platform::Value{{"ERRNO", "0"}, {"DATA", std::move(data)}});
    return;
  }

  if (auto answer = olderSignIn(action, para)) {
    reply(res, 200, platform::Value{{"ERRNO", answer->errNo}, {"DATA", std::move(answer->data)}});
    return;
  }

  if (action == "mergeAccountNew") {
    Reply answer = mergeAccounts(para);
    reply(res, 200, platform::Value{{"ERRNO", answer.errNo}, {"DATA", std::move(answer.data)}});
    return;
  }

  if (!handler) {
    reply(res, 200, platform::Value{{"ERRNO", "10001"}, {"DATA", platform::Value{{"msg", "unknown action"}}}});
    return;
  }
  Reply answer = handler(para);
  platform::Value body{{"ERRNO", answer.errNo}, {"DATA", std::move(answer.data)}};
  // topLevel cannot overwrite "ERRNO" or "DATA".
  for (auto& [key, value] : answer.topLevel)
    if (key != "ERRNO" && key != "DATA") body[key] = std::move(value);
  reply(res, 200, body);
}

namespace gateway {

GatewayService::Reply failure(const std::string& errNo, const std::string& message) {
  return GatewayService::Reply{errNo, platform::Value{{"msg", message}}};
}

GatewayService::Reply success(platform::Value data) { return GatewayService::Reply{"0", std::move(data)}; }

std::string json(const platform::Value& v) {
  return platform::JSONSerialization::stringWithJSONObject(v).value_or("null");
}

platform::Value parseJSON(const platform::Value& text) {
  return platform::JSONSerialization::JSONObjectWithString(text.stringValue()).value_or(platform::Value());
}

std::string encode(const std::string& text) {
  // Encodes the text's bytes as they are.
  return platform::base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::optional<std::string> decode(const platform::Value& v) {
  if (!v.isText()) return std::nullopt;
  auto bytes = platform::base64Decode(v.text());
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool isSafeUid(std::string_view uid) {
  // "." and ".." alone would name the folder itself or its parent. "U-bob" passes, while "a/b"
  // fails at '/'.
  if (uid.empty() || uid.size() > 128 || uid == "." || uid == "..") return false;
  for (char c : uid) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

std::unique_ptr<platform::SQLiteDatabase> openUserDatabase(const std::string& folder, const std::string& prefix,
                                                           const std::string& uid,
                                                           const std::vector<const char*>& schema) {
  // Checked before any folder is made or any file opened.
  if (!isSafeUid(uid)) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto db = platform::SQLiteDatabase::open((std::filesystem::path(folder) / (prefix + uid + ".sqlite")).string());
  if (!db) return nullptr;
  for (const char* statement : schema)
    if (!db->execute(statement)) return nullptr;
  return db;
}

}  // namespace gateway

}  // namespace localsvc
