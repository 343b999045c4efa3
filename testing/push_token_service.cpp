/*
 * Bridges two gateway actions into an in-memory store of tokens per user. `install` registers one
 * replying action per action name on the gateway, and each request lands in `handle`. `handle`
 * logs the call, checks the token and the version, then adds or removes the token under the user's
 * id. `tokens`, `calls` and `clear` read or reset the same state under the one mutex, so tests can
 * inspect it from any thread.
 */
#include "testing/push_token_service.h"

#include <algorithm>

namespace localsvc {

namespace {

// True only for a non-empty string made of the digits 0-9 and a-f; "A1" and "" both fail.
bool isLowerHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

}  // namespace

PushTokenService::PushTokenService(std::shared_ptr<GatewayService> gateway) : gateway_(std::move(gateway)) {}

void PushTokenService::install(LocalService&) {
  for (const char* action : {"addDeviceToken", "delDeviceToken"}) {
    gateway_->addAction(action, GatewayService::ReplyingAction(
                                    [this, action](const platform::Value& para) { return handle(action, para); }));
  }
}

GatewayService::Reply PushTokenService::handle(const std::string& action, const platform::Value& para) {
  const std::string uid = para["uid"].stringValue();
  const std::string token = para["token"].isText() ? para["token"].text() : std::string();
  const std::string version = para["version"].isText() ? para["version"].text() : std::string();
  std::lock_guard<std::mutex> lock(mu_);
  // The call is logged before any check, so refused calls appear in `calls` too.
  calls_.push_back({action, uid, token, version});
  if (!isLowerHex(token)) return gateway::failure("10001", "bad token");
  if (version.empty()) return gateway::failure("10001", "no version");
  if (action == "addDeviceToken") {
    tokens_[uid].insert(token);
  } else {
    // Deleting for an unknown user leaves an empty set behind; `tokens` answers an empty set
    // either way.
    tokens_[uid].erase(token);
  }
  return gateway::success();
}

std::set<std::string> PushTokenService::tokens(const std::string& uid) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = tokens_.find(uid);
  return it == tokens_.end() ? std::set<std::string>() : it->second;
}

std::vector<PushTokenService::Call> PushTokenService::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

void PushTokenService::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  tokens_.clear();
  calls_.clear();
}

}  // namespace localsvc
