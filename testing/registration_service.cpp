/*
 * Serves four registration pages from one handler that dispatches on the path. The form and done
 * pages are fixed HTML. The submit and foreign paths create an account at the shared
 * `AccountService`, issue it tokens, and redirect to a configured base URL with the access token
 * in the query. The URLs, the list of created accounts and the foreign counter are guarded by
 * `mu_`. While a URL is unset, its redirect is the bare relative path.
 */
#include "testing/registration_service.h"

namespace localsvc {

namespace {

constexpr const char* kFormPage =
    "<html><head><title>注册</title></head><body>"
    "<div class=\"c-nav\"><a href=\"/\">维迪</a></div>"
    "<form action=\"/register/submit\" method=\"get\">"
    "<input name=\"account\" type=\"text\"><input name=\"password\" type=\"password\">"
    "<button type=\"submit\">注册</button></form>"
    "</body></html>";

constexpr const char* kDonePage = "<html><head><title>完成</title></head><body>注册成功</body></html>";

// True for an empty string, or for one made only of spaces, tabs and line breaks.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

RegistrationService::RegistrationService(std::shared_ptr<AccountService> accounts) : accounts_(std::move(accounts)) {}

void RegistrationService::install(LocalService& host) {
  for (const char* path : {"/register", "/register/submit", "/register/foreign", "/register/done"}) {
    host.route("GET", path, [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  }
}

void RegistrationService::setPassportURL(std::string url) {
  std::lock_guard lock(mu_);
  passportURL_ = std::move(url);
}

void RegistrationService::setForeignURL(std::string url) {
  std::lock_guard lock(mu_);
  foreignURL_ = std::move(url);
}

std::vector<std::string> RegistrationService::registered() const {
  std::lock_guard lock(mu_);
  return registered_;
}

void RegistrationService::handle(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/register") {
    res.set_content(kFormPage, "text/html; charset=utf-8");
    return;
  }
  if (req.path == "/register/done") {
    res.set_content(kDonePage, "text/html; charset=utf-8");
    return;
  }
  std::string account;
  std::string password;
  std::string target;
  if (req.path == "/register/submit") {
    account = req.get_param_value("account");
    password = req.get_param_value("password");
    // A blank field answers 400 with the form again, and nothing is recorded or created.
    if (blank(account) || blank(password)) {
      res.status = 400;
      res.set_content(kFormPage, "text/html; charset=utf-8");
      return;
    }
    std::lock_guard lock(mu_);
    target = passportURL_;
  } else {
    std::lock_guard lock(mu_);
    // Each foreign request gets a fresh name: the first is "foreign-1", the next "foreign-2".
    account = "foreign-" + std::to_string(++foreignSerial_);
    password = "pw";
    target = foreignURL_;
  }
  std::int64_t memberId = 0;
  {
    std::lock_guard lock(mu_);
    registered_.push_back(account);
    // The member id follows the count of registrations: the first gets 5001, the third 5003. A
    // repeated account is appended again and takes a new id.
    memberId = 5000 + static_cast<std::int64_t>(registered_.size());
  }
  accounts_->addAccount(account, password, memberId);
  const AccountService::Tokens tokens = accounts_->issueTokens(account);
  res.status = 302;
  res.set_header("Location", target + "/register/done?token=" + tokens.accessToken);
}

}  // namespace localsvc
