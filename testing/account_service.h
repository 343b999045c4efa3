// AccountService: the local stand-in of the account service's OAuth 2 token
// endpoint, "POST /oauth2/token" (a url-encoded form, answered with JSON).
//
// Grants:
//   - "password": "username" and "password" of a known account give a new
//     token pair; a wrong pair answers error 20003. An account that requires a
//     check code answers 20014 with a fresh "cc_id" and a "check_code_url"
//     until a grant carries that "cc_id" and the right "check_code"; a wrong
//     code answers 40010 with a fresh "cc_id".
//   - "refresh_token": a live refresh token gives a new pair (the old pair
//     stops working); any other answers 40003.
// Every grant must carry the configured "client_id" and "client_secret"
// (else 40001). Tokens answer {"access_token", "refresh_token", "username",
// "expire_in", "re_expire_in", "member_id"}; errors answer HTTP 400 with
// {"error_code", "error_description"} (and "check_code_url", "cc_id" for the
// check-code codes).
//
// "GET /checkcode" (the "check_code_url" handed out, "/checkcode?cc_id=...")
// answers a new 100 x 44 PNG for every request.
//
// Issued tokens live in memory, or, after `keepTokensIn(folder)`, also in
// "account-tokens.sqlite" of that folder: each grant is one SQLite
// transaction, so a process killed at any moment keeps every token it
// answered, and a service made again on the folder answers them as the one
// before did. An access token lives "expire_in" seconds and a refresh token
// "re_expire_in" seconds of platform::Clock from its grant: what has expired
// by then is not taken up again.
//
// Tests script the next answers of a grant type (`scriptError`,
// `scriptAnswer`), issue tokens directly (`issueTokens`), and may hold
// refresh answers until released (`holdRefreshAnswers`), to keep a refresh
// in flight while other requests meet token errors.
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads. Failure: a token folder that cannot be opened
// makes `keepTokensIn` answer false (the tokens then live in memory only);
// a write that fails later is logged and the grant still answered. Held answers are released by
// `releaseRefreshAnswers` or the destructor (waits are real time, at most
// 10 s).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"
#include "testing/local_service.h"

namespace localsvc {

class AccountService : public Service {
 public:
  struct Tokens {
    std::string accessToken;
    std::string refreshToken;
  };
  // An answer given instead of the grant's own.
  struct ScriptedGrantAnswer {
    int status = 400;
    platform::Value body;  // the JSON object answered
  };

  AccountService(std::string clientId, std::string clientSecret);
  ~AccountService() override;

  // Lives of the tokens answered, in seconds ("expire_in", "re_expire_in").
  static constexpr std::int64_t kAccessTokenLife = 7200;
  static constexpr std::int64_t kRefreshTokenLife = 2592000;

  std::string name() const override { return "account"; }
  void install(LocalService& host) override;

  // Keeps the issued tokens in `folder` (made when missing) and takes up
  // those a service before this one kept there. Call it before the service
  // starts; false when the store cannot be opened.
  bool keepTokensIn(const std::string& folder);

  void addAccount(const std::string& username, const std::string& password, std::int64_t memberId = 1);
  // The account's password grants need the check code `code`.
  void requireCheckCode(const std::string& username, const std::string& code);

  // The next grant of `grantType` ("password" or "refresh_token") answers
  // with `errorCode` (HTTP 400), with the check-code fields when given.
  void scriptError(const std::string& grantType, std::int64_t errorCode, const std::string& description,
                   std::optional<std::string> checkCodeURL = std::nullopt,
                   std::optional<std::string> ccId = std::nullopt);
  // The next grant of `grantType` answers `body` with `status`.
  void scriptAnswer(const std::string& grantType, int status, platform::Value body);

  // A live token pair for the account, as a password grant would give it.
  Tokens issueTokens(const std::string& username);
  // The account of a live access token, or nothing.
  std::optional<std::string> userForAccessToken(const std::string& accessToken) const;
  // True when the account exists and `password` is its password.
  bool acceptsPassword(const std::string& username, const std::string& password) const;
  // The account with the member id, or nothing.
  std::optional<std::string> userForMemberId(std::int64_t memberId) const;

  void holdRefreshAnswers();
  void releaseRefreshAnswers();

  // Grants received, by grant type.
  int grantCount(const std::string& grantType) const;
  // Check-code pictures served.
  int checkCodeImageCount() const;
  // The cc_id last handed out for the account.
  std::optional<std::string> lastCheckCodeId(const std::string& username) const;

 private:
  struct Account {
    std::string password;
    std::int64_t memberId = 1;
    std::optional<std::string> checkCode;
    std::optional<std::string> ccId;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void checkCodeImage(const httplib::Request& req, httplib::Response& res);
  // A new pair for the account; `replaced`: the refresh token it replaces.
  platform::Value issueLocked(const std::string& username, int& status, const std::string& replaced = {});
  // The store's part of a grant: the pair issued, the refresh token it
  // replaces (if any), in one transaction.
  void storeGrantLocked(const std::string& access, const std::string& refresh, const std::string& username,
                        const std::string& replaced);
  static void reply(httplib::Response& res, int status, const platform::Value& body);
  platform::Value error(std::int64_t code, const std::string& description) const;

  const std::string clientId_;
  const std::string clientSecret_;
  LocalService* host_ = nullptr;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> accessTokens_;   // token -> user
  std::map<std::string, std::string> refreshTokens_;  // token -> user
  std::map<std::string, std::string> pairOf_;         // refresh token -> access token
  std::map<std::string, std::deque<ScriptedGrantAnswer>> scripts_;
  std::map<std::string, int> grantCounts_;
  std::uint64_t serial_ = 0;
  std::unique_ptr<platform::SQLiteDatabase> store_;  // with keepTokensIn
  std::uint64_t checkCodeImages_ = 0;
  bool holdRefresh_ = false;
  bool closing_ = false;
};

}  // namespace localsvc
