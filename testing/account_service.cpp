/*
 * Runs a local OAuth token endpoint and a check-code picture route on a LocalService host.
 * Handlers and test calls share one mutex that guards the accounts, the token maps, the scripted
 * answers and the counters. handle() dispatches each POST by grant type, taking scripted answers
 * first, and issueLocked() mints every pair from the shared serial_ counter. Once keepTokensIn()
 * has opened a SQLite store, storeGrantLocked() writes each issued pair under the same lock, and a
 * later service on that folder reloads the live ones. releaseRefreshAnswers() and the destructor
 * wake refresh grants blocked on cv_.
 */
#include "testing/account_service.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/core/clock.h"
#include "platform/core/log.h"

#include "platform/foundation/json.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"

namespace localsvc {

AccountService::AccountService(std::string clientId, std::string clientSecret)
    : clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)) {}

// Setting closing_ under the lock and notifying wakes any refresh grant waiting in handle(), so it
// goes on at once instead of waiting out its 10 s.
AccountService::~AccountService() {
  std::lock_guard lock(mu_);
  closing_ = true;
  cv_.notify_all();
}

// host_ is kept so password grants can build a check_code_url from the host's base URL; the routes
// capture this, so the service must outlive the host's serving.
void AccountService::install(LocalService& host) {
  host_ = &host;
  host.route("POST", "/oauth2/token", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  host.route("GET", "/checkcode", [this](const httplib::Request& req, httplib::Response& res) { checkCodeImage(req, res); });
}

// A new picture for every request: its shade follows the request's number.
void AccountService::checkCodeImage(const httplib::Request&, httplib::Response& res) {
  std::uint64_t n = 0;
  {
    std::lock_guard lock(mu_);
    // The number is taken under the lock, so concurrent requests get distinct numbers and
    // checkCodeImageCount sees every picture served.
    n = ++checkCodeImages_;
  }
  // The shade repeats every 16 requests: request 1 gives 1/16 = 0.0625 in the first channel and
  // 0.9375 in the third, request 16 gives 0 and 1, and request 17 matches request 1.
  const double shade = static_cast<double>(n % 16) / 16;
  platform::ImagePtr image = platform::Image::withColor(platform::Color::rgba(shade, 0.5, 1 - shade), platform::Size{100, 44});
  auto bytes = image ? platform::imagePNGRepresentation(*image) : std::nullopt;
  // A failed image or PNG encoding answers 500 with no body, after the counter has already been
  // raised.
  if (!bytes) {
    res.status = 500;
    return;
  }
  res.status = 200;
  res.set_content(std::string(bytes->begin(), bytes->end()), "image/png");
}

int AccountService::checkCodeImageCount() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(checkCodeImages_);
}

namespace {
constexpr platform::LogCategory kTokenLog{"localsvc"};
}

bool AccountService::keepTokensIn(const std::string& folder) {
  // Errors from create_directories are ignored; a folder that cannot be made shows up as a failed
  // open below.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto db = platform::SQLiteDatabase::open((std::filesystem::path(folder) / "account-tokens.sqlite").string());
  // The serial table holds one row (id fixed to 1) with the last serial issued, so token names are
  // not reused after a restart.
  const bool ready =
      db &&
      db->execute("CREATE TABLE IF NOT EXISTS token(refresh TEXT PRIMARY KEY, access TEXT NOT NULL, "
                  "user TEXT NOT NULL, granted REAL NOT NULL)") &&
      db->execute("CREATE TABLE IF NOT EXISTS serial(id INTEGER PRIMARY KEY CHECK(id = 1), value INTEGER NOT NULL)");
  if (!ready) {
    platform::logError(kTokenLog, "the token store in " + folder + " cannot be opened");
    return false;
  }
  // Times are platform::Clock seconds: with now = 3000000, rows granted at or before 3000000 −
  // 2592000 = 408000 are deleted below.
  const double now = platform::Clock::now();
  // Refresh tokens past their life are gone for good.
  db->execute("DELETE FROM token WHERE granted <= ?", {now - static_cast<double>(kRefreshTokenLife)});
  auto rows = db->query("SELECT refresh, access, user, granted FROM token");
  // A failed read answers false before store_ is set, so grants then live in memory only.
  if (!rows) return false;
  // The lock covers only the merge into the in-memory maps; the store is not yet shared with
  // handlers.
  std::lock_guard lock(mu_);
  for (const auto& row : *rows) {
    const std::string refresh = row["refresh"].stringValue(), access = row["access"].stringValue();
    const std::string user = row["user"].stringValue();
    refreshTokens_[refresh] = user;
    pairOf_[refresh] = access;
    // An access token comes back only while younger than kAccessTokenLife: for a grant 8000 s old,
    // 8000 > 7200, so its refresh token is restored but its access token is not.
    if (row["granted"].doubleValue() > now - static_cast<double>(kAccessTokenLife)) accessTokens_[access] = user;
  }
  // max keeps a serial that this process has already advanced past the stored value.
  serial_ = std::max<std::uint64_t>(serial_, static_cast<std::uint64_t>(
                                                 db->scalar("SELECT IFNULL(MAX(value), 0) FROM serial").intValue()));
  store_ = std::move(db);
  return true;
}

void AccountService::storeGrantLocked(const std::string& access, const std::string& refresh,
                                      const std::string& username, const std::string& replaced) {
  // Without a store, the grant lives only in the in-memory maps.
  if (!store_) return;
  // The && chain stops at the first failing step. Deleting the replaced refresh row, inserting the
  // new pair and saving the serial in one transaction means a kill leaves either the old pair or
  // the new one, never both or neither.
  const bool stored = store_->beginTransaction() &&
                      (replaced.empty() || store_->execute("DELETE FROM token WHERE refresh = ?", {replaced})) &&
                      store_->execute("INSERT OR REPLACE INTO token(refresh, access, user, granted) VALUES(?, ?, ?, ?)",
                                      {refresh, access, username, platform::Clock::now()}) &&
                      store_->execute("INSERT OR REPLACE INTO serial(id, value) VALUES(1, ?)",
                                      {static_cast<std::int64_t>(serial_)}) &&
                      store_->commit();
  if (!stored) {
    // Rolls back only while a transaction is open, since a failed beginTransaction leaves none;
    // the grant stays in the in-memory maps and is still answered.
    if (store_->inTransaction()) store_->rollback();
    platform::logError(kTokenLog, "a grant for " + username + " could not be kept; it lasts while this process runs");
  }
}

void AccountService::addAccount(const std::string& username, const std::string& password, std::int64_t memberId) {
  std::lock_guard lock(mu_);
  // Replaces any existing entry, which also clears its check code and cc_id.
  accounts_[username] = Account{password, memberId, std::nullopt, std::nullopt};
}

void AccountService::requireCheckCode(const std::string& username, const std::string& code) {
  std::lock_guard lock(mu_);
  // operator[] creates an account with default fields when the name is new.
  accounts_[username].checkCode = code;
}

void AccountService::scriptError(const std::string& grantType, std::int64_t errorCode, const std::string& description,
                                 std::optional<std::string> checkCodeURL, std::optional<std::string> ccId) {
  // Scripted errors use the same body shape as the real ones that handle() builds.
  platform::Value body = error(errorCode, description);
  if (checkCodeURL) body["check_code_url"] = *checkCodeURL;
  if (ccId) body["cc_id"] = *ccId;
  scriptAnswer(grantType, 400, std::move(body));
}

void AccountService::scriptAnswer(const std::string& grantType, int status, platform::Value body) {
  std::lock_guard lock(mu_);
  // Answers queue per grant type; handle() uses them first in, first out, one per grant.
  scripts_[grantType].push_back(ScriptedGrantAnswer{status, std::move(body)});
}

AccountService::Tokens AccountService::issueTokens(const std::string& username) {
  std::lock_guard lock(mu_);
  int status = 0;
  // The status out-parameter is not needed here, because issueLocked sets it to 200
  // unconditionally.
  platform::Value answer = issueLocked(username, status);
  return Tokens{answer["access_token"].text(), answer["refresh_token"].text()};
}

std::optional<std::string> AccountService::userForAccessToken(const std::string& accessToken) const {
  std::lock_guard lock(mu_);
  auto it = accessTokens_.find(accessToken);
  if (it == accessTokens_.end()) return std::nullopt;
  return it->second;
}

bool AccountService::acceptsPassword(const std::string& username, const std::string& password) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(username);
  return it != accounts_.end() && it->second.password == password;
}

std::optional<std::string> AccountService::userForMemberId(std::int64_t memberId) const {
  std::lock_guard lock(mu_);
  // Scans in name order, so when two accounts share a member id the alphabetically first name is
  // answered.
  for (const auto& [name, account] : accounts_)
    if (account.memberId == memberId) return name;
  return std::nullopt;
}

void AccountService::holdRefreshAnswers() {
  std::lock_guard lock(mu_);
  // Affects only refresh_token grants that reach the wait in handle() after this call.
  holdRefresh_ = true;
}

void AccountService::releaseRefreshAnswers() {
  std::lock_guard lock(mu_);
  holdRefresh_ = false;
  cv_.notify_all();
}

int AccountService::grantCount(const std::string& grantType) const {
  std::lock_guard lock(mu_);
  auto it = grantCounts_.find(grantType);
  return it == grantCounts_.end() ? 0 : it->second;
}

std::optional<std::string> AccountService::lastCheckCodeId(const std::string& username) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(username);
  if (it == accounts_.end()) return std::nullopt;
  return it->second.ccId;
}

platform::Value AccountService::error(std::int64_t code, const std::string& description) const {
  return platform::Value{{"error_code", code}, {"error_description", description}};
}

void AccountService::reply(httplib::Response& res, int status, const platform::Value& body) {
  res.status = status;
  res.set_content(platform::JSONSerialization::stringWithJSONObject(body).value_or("{}"), "application/json");
}

platform::Value AccountService::issueLocked(const std::string& username, int& status,
                                            const std::string& replaced) {
  // serial_ is also used for cc_ids, so token numbers can skip. From serial 4 with user "amy", the
  // pair is "AT-5-amy" and "RT-5-amy".
  ++serial_;
  const std::string access = "AT-" + std::to_string(serial_) + "-" + username;
  const std::string refresh = "RT-" + std::to_string(serial_) + "-" + username;
  accessTokens_[access] = username;
  refreshTokens_[refresh] = username;
  pairOf_[refresh] = access;
  // The in-memory maps are updated first, and a failed store write does not undo them.
  storeGrantLocked(access, refresh, username, replaced);
  status = 200;
  return platform::Value{{"access_token", access},
                         {"refresh_token", refresh},
                         {"username", username},
                         {"expire_in", kAccessTokenLife},
                         {"re_expire_in", kRefreshTokenLife},
                         {"member_id", accounts_[username].memberId}};
}

void AccountService::handle(const httplib::Request& req, httplib::Response& res) {
  // Gives nothing for an absent parameter, so a missing client_id or password never equals a
  // stored text.
  auto field = [&req](const char* name) -> std::optional<std::string> {
    if (!req.has_param(name)) return std::nullopt;
    return req.get_param_value(name);
  };
  const std::string grantType = field("grant_type").value_or("");

  std::unique_lock lock(mu_);
  // Every request is counted, including scripted, refused and unsupported ones.
  ++grantCounts_[grantType];
  if (grantType == "refresh_token" && holdRefresh_) {
    // wait_for releases the lock while blocked. It ends on release, on destruction, or after 10 s,
    // and the grant then proceeds as usual.
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !holdRefresh_ || closing_; });
  }
  // Scripted answers come before the client check, so they are given whatever credentials are
  // sent.
  if (auto it = scripts_.find(grantType); it != scripts_.end() && !it->second.empty()) {
    ScriptedGrantAnswer answer = std::move(it->second.front());
    it->second.pop_front();
    reply(res, answer.status, answer.body);
    return;
  }
  if (field("client_id") != clientId_ || field("client_secret") != clientSecret_) {
    reply(res, 400, error(40001, "invalid client"));
    return;
  }

  if (grantType == "password") {
    const std::string username = field("username").value_or("");
    auto account = accounts_.find(username);
    if (account == accounts_.end() || field("password") != account->second.password) {
      reply(res, 400, error(20003, "wrong user name or password"));
      return;
    }
    Account& a = account->second;
    if (a.checkCode) {
      const auto code = field("check_code");
      // The cc_id sent must be the one last handed out for this account; with none handed out, the
      // check fails.
      const bool sessionMatches = a.ccId && field("cc_id") == a.ccId;
      if (!code || !sessionMatches || *code != *a.checkCode) {
        // A missing check_code gives 20014, and a code sent with a wrong cc_id or value gives
        // 40010. Either way a fresh cc_id replaces the old one, so each challenge allows one try.
        const std::int64_t errorCode = code ? 40010 : 20014;
        a.ccId = "CC-" + std::to_string(++serial_);
        platform::Value body = error(errorCode, code ? "wrong check code" : "check code required");
        body["cc_id"] = *a.ccId;
        // Without a host, the URL is just the path.
        body["check_code_url"] = (host_ ? host_->baseURL() : std::string()) + "/checkcode?cc_id=" + *a.ccId;
        reply(res, 400, body);
        return;
      }
      // Clearing the cc_id after success means the next password grant must start a new challenge.
      a.ccId.reset();
    }
    int status = 0;
    platform::Value answer = issueLocked(username, status);
    reply(res, status, answer);
    return;
  }

  if (grantType == "refresh_token") {
    const std::string token = field("refresh_token").value_or("");
    auto it = refreshTokens_.find(token);
    if (it == refreshTokens_.end()) {
      reply(res, 400, error(40003, "invalid refresh token"));
      return;
    }
    const std::string username = it->second;
    // The old pair goes before the new one is issued, so reusing a refresh token answers 40003.
    // The token is passed as replaced so the store drops its row in the same transaction.
    refreshTokens_.erase(it);
    accessTokens_.erase(pairOf_[token]);
    pairOf_.erase(token);
    int status = 0;
    platform::Value answer = issueLocked(username, status, token);
    reply(res, status, answer);
    return;
  }

  reply(res, 400, error(40002, "unsupported grant type"));
}

}  // namespace localsvc
