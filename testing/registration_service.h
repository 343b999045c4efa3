// RegistrationService: the local stand-in of the account service's web
// registration page, as a web view shows it.
//
//   - "GET /register": a plain HTML page ("<title>注册</title>") with the
//     page's own navigation bar (an element of the class "c-nav") and a form
//     (GET to "/register/submit", fields "account" and "password");
//   - "GET /register/submit?account=A&password=P": makes the account (when it
//     is new) at the account service, issues it a token pair
//     (`AccountService::issueTokens`) and redirects (302) to
//     "<passport>/register/done?token=<access token>", where <passport> is
//     the account service's own address (`setPassportURL`); a blank account
//     or password answers 400 with the form again;
//   - "GET /register/foreign": the same for a new account "foreign-<n>", but
//     redirecting to "<foreign>/register/done?token=..." (`setForeignURL`),
//     a host that only looks like the account service's;
//   - "GET /register/done": a plain page ("<title>完成</title>").
// The token is accepted by the gateway's "loginByTokenNew".
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/account_service.h"
#include "testing/local_service.h"

namespace localsvc {

class RegistrationService : public Service {
 public:
  explicit RegistrationService(std::shared_ptr<AccountService> accounts);

  std::string name() const override { return "registration"; }
  void install(LocalService& host) override;

  void setPassportURL(std::string url);
  void setForeignURL(std::string url);
  // The accounts made by submissions, in order.
  std::vector<std::string> registered() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  const std::shared_ptr<AccountService> accounts_;
  mutable std::mutex mu_;
  std::string passportURL_;
  std::string foreignURL_;
  std::vector<std::string> registered_;
  std::uint64_t foreignSerial_ = 0;
};

}  // namespace localsvc
