/*
 * Stands in for an account service: two gateway actions report and bind a uid's soranoId and
 * glimPeraId, and a GET route lists gift codes by hid. All state lives in three maps under one
 * mutex. The setters and bind fill these maps, reset empties them, and the handlers read them on
 * the server's threads.
 */
#include "testing/print_service_account.h"

#include "platform/http/serialization.h"

namespace localsvc {

using platform::Dict;
using platform::List;
using platform::Value;

PrintAccountService::PrintAccountService(std::shared_ptr<GatewayService> gateway) : gateway_(std::move(gateway)) {}

void PrintAccountService::install(LocalService& host) {
  // Answers only the ids known for the uid. An unknown uid gets an empty object rather than an
  // error.
  gateway_->addAction("getGlimPeraInfoById", [this](const Value& para) {
    std::lock_guard lock(mu_);
    const std::string uid = para["uid"].stringValue();
    Dict data;
    if (auto it = soranoIds_.find(uid); it != soranoIds_.end()) data["soranoId"] = Value(it->second);
    if (auto it = bound_.find(uid); it != bound_.end()) data["glimPeraId"] = Value(it->second);
    return Value(std::move(data));
  });
  // The id is checked before locking. A glimPeraId held by another uid is refused with 32001.
  // Binding the same id again to the same uid, or a new id to an already bound uid, replaces the
  // binding.
  gateway_->addAction("bandGlimPera", [this](const Value& para) {
    const Value* value = para.find("glimPeraId");
    if (!value || !value->isText() || value->text().empty())
      return GatewayService::Reply{"10003", Value(Dict{{"msg", Value("missing glimPeraId")}})};
    std::lock_guard lock(mu_);
    const std::string uid = para["uid"].stringValue();
    for (const auto& [owner, id] : bound_)
      if (id == value->text() && owner != uid)
        return GatewayService::Reply{"32001", Value(Dict{{"msg", Value("bound to another user")}})};
    bound_[uid] = value->text();
    return GatewayService::Reply{"0", Value(Dict{})};
  });
  // Needs header X-Plimbo-Platform "3" and a non-empty hid, else 400. The hid is looked up in
  // gifts_, which setGifts keys by soranoId. An unknown hid answers {"gifts": []}.
  host.route("GET", "/api/v1/gifts", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string hid = req.has_param("hid") ? req.get_param_value("hid") : std::string();
    if (req.get_header_value("X-Plimbo-Platform") != "3" || hid.empty()) {
      res.status = 400;
      res.set_content(R"({"error":"bad request"})", "application/json");
      return;
    }
    List gifts;
    {
      std::lock_guard lock(mu_);
      if (auto it = gifts_.find(hid); it != gifts_.end())
        for (const auto& code : it->second) gifts.push_back(Value(Dict{{"code", Value(code)}}));
    }
    // Falls back to "{}" when serialization gives nothing.
    res.set_content(platform::JSONStringFromValue(Value(Dict{{"gifts", Value(std::move(gifts))}})).value_or("{}"),
                    "application/json");
  });
}

void PrintAccountService::setSoranoId(const std::string& uid, const std::string& soranoId) {
  std::lock_guard lock(mu_);
  soranoIds_[uid] = soranoId;
}

// Unlike bandGlimPera, sets the binding without looking at other uids' ids.
void PrintAccountService::bind(const std::string& uid, const std::string& glimPeraId) {
  std::lock_guard lock(mu_);
  bound_[uid] = glimPeraId;
}

std::optional<std::string> PrintAccountService::boundTo(const std::string& uid) const {
  std::lock_guard lock(mu_);
  auto it = bound_.find(uid);
  if (it == bound_.end()) return std::nullopt;
  return it->second;
}

void PrintAccountService::setGifts(const std::string& soranoId, std::vector<std::string> codes) {
  std::lock_guard lock(mu_);
  gifts_[soranoId] = std::move(codes);
}

// Clears only the data. The gateway actions and the route stay installed.
void PrintAccountService::reset() {
  std::lock_guard lock(mu_);
  soranoIds_.clear();
  bound_.clear();
  gifts_.clear();
}

}  // namespace localsvc
