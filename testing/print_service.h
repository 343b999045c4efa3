// PrintService: the local stand-in of the photo-printing service's open API,
// as far as the print kit uses it so far: the OAuth 2 token endpoint
// "POST /services/access_token/v2" (later parts of the kit add their REST
// paths here).
//
// The token endpoint checks what a client sends, and answers HTTP 400 with
// {"error", "error_description"} when something is off:
//   - a POST whose Content-Type is "application/x-www-form-urlencoded" and
//     that carries no "Authorization" header;
//   - the form fields in this order: "grant_type", "client_id",
//     "client_secret", and for "refresh_token" the "refresh_token" last
//     (nothing else);
//   - a known client id and its secret (else 401 "invalid_client");
//   - for a refresh, a refresh token the service issued and has not yet
//     replaced (else "invalid_grant"); a refresh replaces it.
// Tokens answer {"access_token", "refresh_token", "token_type": "bearer",
// "expires_in"} with "expires_in" in milliseconds (3,600,000 unless a test
// scripts another value, or none). Tests may script the next replies: one
// without "expires_in", a body that is not JSON, or an HTTP error with or
// without a JSON body; and read back every grant.
//
// Accounts (`addAccount`, `plimbo_service --print-account EMAIL:PASSWORD`)
// are kept for the sign-in calls of the kit that come later.
//
// Threads: every call from any thread (one lock); handlers run on the
// server's threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/local_service.h"

namespace localsvc {

class PrintService : public Service {
 public:
  struct Grant {
    std::vector<std::pair<std::string, std::string>> fields;  // in the order sent
    int status = 0;                                           // of the answer
    std::string accessToken;                                  // issued, or ""
  };
  enum class Reply { Tokens, NoExpiry, NotJSON, ErrorWithJSON, ErrorWithoutJSON };

  static constexpr const char* kTokenPath = "/services/access_token/v2";

  std::string name() const override { return "print"; }
  void install(LocalService& host) override;

  void addClient(const std::string& id, const std::string& secret);
  void addAccount(const std::string& email, const std::string& password);
  // "expires_in" of the tokens from now on (milliseconds).
  void setExpiresIn(long long milliseconds);
  // The reply of the next grant (once), whatever it asks.
  void scriptNextReply(Reply reply, int status = 500);
  // A refresh token as a user's sign-in would bring it.
  std::string issueRefreshToken();
  std::vector<Grant> grants() const;
  bool isLiveRefreshToken(const std::string& token) const;

 private:
  void token(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mu_;
  std::map<std::string, std::string> clients_;
  std::map<std::string, std::string> accounts_;
  std::set<std::string> refreshTokens_;
  long long expiresIn_ = 3'600'000;
  std::optional<std::pair<Reply, int>> next_;
  std::vector<Grant> grants_;
  int issued_ = 0;
};

}  // namespace localsvc
