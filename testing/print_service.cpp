#include "testing/print_service.h"

#include "platform/text/percent_encoding.h"

namespace localsvc {
namespace {

std::vector<std::pair<std::string, std::string>> formFields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const auto eq = pair.find('=');
    auto key = platform::percentDecode(pair.substr(0, eq), true);
    auto value = platform::percentDecode(eq == std::string::npos ? "" : pair.substr(eq + 1), true);
    fields.emplace_back(key.value_or(""), value.value_or(""));
    start = end + 1;
  }
  return fields;
}

void fail(httplib::Response& res, int status, const std::string& error, const std::string& description) {
  res.status = status;
  res.set_content("{\"error\":\"" + error + "\",\"error_description\":\"" + description + "\"}", "application/json");
}

}  // namespace

void PrintService::addClient(const std::string& id, const std::string& secret) {
  std::lock_guard lock(mu_);
  clients_[id] = secret;
}

void PrintService::addAccount(const std::string& email, const std::string& password) {
  std::lock_guard lock(mu_);
  accounts_[email] = password;
}

void PrintService::setExpiresIn(long long milliseconds) {
  std::lock_guard lock(mu_);
  expiresIn_ = milliseconds;
}

void PrintService::scriptNextReply(Reply reply, int status) {
  std::lock_guard lock(mu_);
  next_ = std::make_pair(reply, status);
}

std::string PrintService::issueRefreshToken() {
  std::lock_guard lock(mu_);
  const std::string token = "RT-user-" + std::to_string(++issued_);
  refreshTokens_.insert(token);
  return token;
}

std::vector<PrintService::Grant> PrintService::grants() const {
  std::lock_guard lock(mu_);
  return grants_;
}

bool PrintService::isLiveRefreshToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  return refreshTokens_.count(token) > 0;
}

void PrintService::install(LocalService& host) {
  host.route("*", kTokenPath, [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
}

void PrintService::token(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  Grant grant;
  grant.fields = formFields(req.body);
  const auto record = [&] {
    grant.status = res.status;
    grants_.push_back(grant);
  };
  const auto scripted = next_;
  next_.reset();
  if (scripted) {
    const auto [reply, status] = *scripted;
    if (reply == Reply::NotJSON) {
      res.status = 200;
      res.set_content("<html>not a token</html>", "text/html");
      return record();
    }
    if (reply == Reply::ErrorWithJSON) {
      fail(res, status, "server_error", "scripted failure");
      return record();
    }
    if (reply == Reply::ErrorWithoutJSON) {
      res.status = status;
      res.set_content("scripted failure", "text/plain");
      return record();
    }
  }
  const std::string contentType = req.get_header_value("Content-Type");
  if (req.method != "POST" || contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
    fail(res, 400, "invalid_request", "a POST of a url-encoded form is expected");
    return record();
  }
  if (req.has_header("Authorization")) {
    fail(res, 400, "invalid_request", "the token request carries no Authorization header");
    return record();
  }
  const auto& f = grant.fields;
  const std::string grantType = f.empty() ? "" : f[0].first == "grant_type" ? f[0].second : "";
  const std::vector<std::string> expected =
      grantType == "refresh_token"
          ? std::vector<std::string>{"grant_type", "client_id", "client_secret", "refresh_token"}
          : std::vector<std::string>{"grant_type", "client_id", "client_secret"};
  bool inOrder = f.size() == expected.size();
  for (std::size_t i = 0; inOrder && i < f.size(); ++i) inOrder = f[i].first == expected[i];
  if ((grantType != "client_credentials" && grantType != "refresh_token") || !inOrder) {
    fail(res, 400, "invalid_request", "the fields are grant_type, client_id, client_secret[, refresh_token]");
    return record();
  }
  const auto client = clients_.find(f[1].second);
  if (client == clients_.end() || client->second != f[2].second) {
    fail(res, 401, "invalid_client", "unknown client or wrong secret");
    return record();
  }
  if (grantType == "refresh_token") {
    if (refreshTokens_.erase(f[3].second) == 0) {
      fail(res, 400, "invalid_grant", "the refresh token is not live");
      return record();
    }
  }
  ++issued_;
  grant.accessToken = "AT-" + std::to_string(issued_);
  const std::string refresh = "RT-" + std::to_string(issued_);
  refreshTokens_.insert(refresh);
  std::string body = "{\"access_token\":\"" + grant.accessToken + "\",\"refresh_token\":\"" + refresh +
                     "\",\"token_type\":\"bearer\"";
  const bool expiry = !(scripted && scripted->first == Reply::NoExpiry);
  if (expiry) body += ",\"expires_in\":" + std::to_string(expiresIn_);
  body += "}";
  res.status = 200;
  res.set_content(body, "application/json");
  record();
}

}  // namespace localsvc
