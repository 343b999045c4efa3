/*
 * Registers four JSON routes on a LocalService host. Two of them record promotion grants and order
 * saves, and two answer with promotion and processing-order data a test sets beforehand. Every
 * handler first checks the OAuth access token against the PrintService it was built with, and only
 * then touches the shared state under the one mutex mu_. Setters must run before the requests that
 * should see their data. grants() and saves() hand back copies taken under the lock, so a test can
 * read them while handlers are still running.
 */
#include "testing/print_account_data_service.h"

#include "platform/foundation/json.h"

namespace localsvc {

namespace {

using platform::Dict;
using platform::Value;

constexpr const char* kRest = "/services/rest/v2/";

// If serialisation yields nothing, the body falls back to an empty JSON object, but the given
// status is still sent.
void answer(httplib::Response& res, int status, const Value& body) {
  res.status = status;
  res.set_content(platform::JSONSerialization::stringWithJSONObject(body).value_or("{}"), "application/json");
}

void fail(httplib::Response& res, int status, const std::string& error, const std::string& description) {
  // The errorid field is the error name with an "E-" prefix, so "INVALID_INPUT" becomes
  // "E-INVALID_INPUT".
  answer(res, status,
         Value(Dict{{"error", Value(error)}, {"error_description", Value(description)}, {"errorid", Value("E-" + error)}}));
}

}  // namespace

void PrintAccountDataService::install(LocalService& host) {
  host.route("PUT", std::string(kRest) + "grantPromotion", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, res)) return;
    auto body = platform::JSONSerialization::JSONObjectWithString(req.body);
    // A JSON object or any other non-array body is refused before anything is recorded.
    if (!body || !body->isList()) return fail(res, 400, "INVALID_INPUT", "the body is not a JSON array");
    std::vector<std::string> codes;
    platform::List granted;
    for (const Value& code : body->list()) {
      // The first non-text element refuses the whole request, and nothing is stored, because
      // grants_ is only appended to after the loop ends.
      if (!code.isText()) return fail(res, 400, "INVALID_INPUT", "a promotion code is not a text");
      codes.push_back(code.text());
      // Each reply entry echoes the code's own Value, so the reply lists the codes in the order
      // they were sent.
      granted.push_back(Value(Dict{{"code", code}}));
    }
    {
      std::lock_guard lock(mu_);
      // Each accepted request adds exactly one list, so an empty array still records an empty
      // entry.
      grants_.push_back(std::move(codes));
    }
    answer(res, 200, Value(Dict{{"entry", Value(Dict{{"promotion", Value(std::move(granted))}})}}));
  });
  host.route("GET", std::string(kRest) + "accountPromotion", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, res)) return;
    std::lock_guard lock(mu_);
    Dict entry;
    // While no promotions are set, promotions_ stays null and the reply is {"entry": {}}.
    if (!promotions_.isNull()) entry["accountPromotion"] = promotions_;
    answer(res, 200, Value(Dict{{"entry", Value(std::move(entry))}}));
  });
  host.route("GET", std::string(kRest) + "appData/@me/@self/@app",
             [this](const httplib::Request& req, httplib::Response& res) {
               if (!authorised(req, res)) return;
               std::lock_guard lock(mu_);
               Dict entry;
               // Records are keyed by the string value of their orderId, so a later record with
               // the same id replaces an earlier one.
               for (const Value& record : processingOrders_) entry[record["orderId"].stringValue()] = record;
               answer(res, 200, Value(Dict{{"entry", Value(std::move(entry))}}));
             });
  host.route("PUT", std::string(kRest) + "order/@me/@self/([^/]+)",
             [this](const httplib::Request& req, httplib::Response& res) {
               if (!authorised(req, res)) return;
               auto body = platform::JSONSerialization::JSONObjectWithString(req.body);
               if (!body || !body->isDict()) return fail(res, 400, "INVALID_INPUT", "the body is not a JSON object");
               {
                 std::lock_guard lock(mu_);
                 // matches[1] is the single path segment captured by ([^/]+), so the order id can
                 // never contain a slash.
                 saves_.push_back({req.matches[1].str(), body->dict()});
               }
               answer(res, 200, Value(Dict{{"entry", *body}}));
             });
}

bool PrintAccountDataService::authorised(const httplib::Request& req, httplib::Response& res) const {
  const std::string authorization = req.get_header_value("Authorization");
  const std::string prefix = "OAuth ";
  // rfind(prefix, 0) == 0 is a case-sensitive starts-with test, so "Bearer x" or "oauth x" fails
  // here with 401.
  if (authorization.rfind(prefix, 0) == 0 && print_->isLiveAccessToken(authorization.substr(prefix.size())))
    return true;
  fail(res, 401, "invalid_token", "an issued, live access token is required");
  return false;
}

void PrintAccountDataService::setAccountPromotions(Value promotions) {
  std::lock_guard lock(mu_);
  promotions_ = std::move(promotions);
}

void PrintAccountDataService::setProcessingOrders(platform::List records) {
  std::lock_guard lock(mu_);
  processingOrders_ = std::move(records);
}

std::vector<std::vector<std::string>> PrintAccountDataService::grants() const {
  std::lock_guard lock(mu_);
  return grants_;
}

std::vector<PrintAccountDataService::Save> PrintAccountDataService::saves() const {
  std::lock_guard lock(mu_);
  return saves_;
}

}  // namespace localsvc
