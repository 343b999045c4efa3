// The print service's promotions (see print_service.h).
#include <chrono>

#include "platform/foundation/json.h"
#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

using print_reply::refuse;
using print_reply::answer;

// Wall-clock milliseconds since the epoch, the unit of grantedDate and expireDate.
long long nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// 30 × 86,400 × 1,000 = 2,592,000,000 ms, added to the grant time to give the expiry.
constexpr long long kThirtyDays = 30LL * 86400 * 1000;

}  // namespace

// P-101 and P-103 share mrchOid 1001 and differ in grantedQuantity; none sets remainingQuantity,
// so grants copy grantedQuantity into it.
std::map<std::string, Dict> PrintService::defaultPromotions() {
  const auto offer = [](const char* discount, const char* mrch, const char* promotion, long long mrchOid,
                        long long quantity) {
    return Dict{{"discountMrchDescription", Value(discount)},
                {"mrchDescription", Value(mrch)},
                {"promotionDescription", Value(promotion)},
                {"mrchOid", Value(mrchOid)},
                {"grantedQuantity", Value(quantity)}};
  };
  return {{"P-101", offer("10 free 4x6 prints", "Prints 4x6", "Welcome gift", 1001, 10)},
          {"P-102", offer("5 free 5x7 prints", "Prints 5x7", "Upgrade gift", 1002, 5)},
          {"P-103", offer("20 free 4x6 prints", "Prints 4x6", "Campaign level 1", 1001, 20)}};
}

// Lists another app key first, whose P-999 is not among defaultPromotions, then the given appKey
// with three events mapped to P-101, P-102 and P-103; appKey is inserted as given.
std::string PrintService::promotionMapping(const std::string& appKey) {
  // No whitespace between elements: every piece of text belongs to the
  // element it stands in.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><promotionsMapping>"
         "<app><key>another-partner</key><is_guest_flow_enabled>false</is_guest_flow_enabled>"
         "<event><name>after_upgrade</name><promotion><id>P-999</id><description>Not ours</description></promotion>"
         "</event></app>"
         "<app><key>" +
         appKey +
         "</key><is_guest_flow_enabled>true</is_guest_flow_enabled>"
         "<upgrade_user_flow_enabled>true</upgrade_user_flow_enabled>"
         "<event><name>after_signup</name><promotion><id>P-101</id><description>Welcome gift</description>"
         "</promotion></event>"
         "<event><name>after_upgrade</name><promotion><id>P-102</id><description>Upgrade gift</description>"
         "</promotion></event>"
         "<event><name>20141212_level1</name><promotion><id>P-103</id><description>Campaign level 1</description>"
         "</promotion></event></app></promotionsMapping>";
}

// Replaces the XML that the keypromos route serves from then on, since the route reads
// promotionMapping_ on each request.
void PrintService::setPromotionMapping(std::string xml) {
  std::lock_guard lock(mu_);
  promotionMapping_ = std::move(xml);
}

// Adds or wholly replaces the offer for id; grants made earlier keep the records copied from the
// old offer.
void PrintService::setPromotion(const std::string& id, Dict fields) {
  std::lock_guard lock(mu_);
  offeredPromotions_[id] = std::move(fields);
}

// Appends without checking for duplicates; accountPromotion returns the value as it was given.
void PrintService::addAccountPromotion(const std::string& account, Value promotion) {
  std::lock_guard lock(mu_);
  accountPromotions_[account].push_back(std::move(promotion));
}

std::vector<PrintService::PromotionGrant> PrintService::promotionGrants() const {
  std::lock_guard lock(mu_);
  return promotionGrants_;
}

void PrintService::installPromotions(LocalService& host) {
  host.route("GET", "/mobilesdk/keypromos", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    res.status = 200;
    res.set_content(promotionMapping_, "application/xml");
  });
  // Each name is copied into a std::string captured by value, so each route hands its own call
  // name to promotions().
  for (const char* call : {"grantPromotion", "accountPromotion"}) {
    const std::string name = call;
    host.route("*", std::string("/services/rest/v2/") + call,
               [this, name](const httplib::Request& req, httplib::Response& res) { promotions(name, req, res); });
  }
}

void PrintService::promotions(const std::string& call, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  auto account = accountOf(req, res);
  if (!account) return;
  // Creates an empty list for an unseen account, so accountPromotion answers an empty list rather
  // than an error.
  auto& held = accountPromotions_[*account];
  if (call == "accountPromotion") {
    if (req.method != "GET") return refuse(res, 405, "API_ERROR", "GET is expected");
    return answer(res, 200, Value(Dict{{"entry", Value(Dict{{"accountPromotion", Value(List(held.begin(), held.end()))}})}}));
  }
  if (req.method != "PUT") return refuse(res, 405, "API_ERROR", "PUT is expected");
  auto body = platform::JSONSerialization::JSONObjectWithString(req.body);
  // The body must be an object with exactly one key, promotions, holding a non-empty list.
  const Value* list = body && body->isDict() && body->dict().size() == 1 ? body->find("promotions") : nullptr;
  if (!list || !list->isList() || list->list().empty())
    return refuse(res, 400, "INVALID_INPUT", "{\"promotions\": [ids]} is expected");
  PromotionGrant grant{*account, {}};
  // All ids are checked as texts before any is granted, so one bad id refuses the request and
  // grants nothing.
  for (const auto& id : list->list()) {
    if (!id.isText()) return refuse(res, 400, "INVALID_INPUT", "promotion ids are texts");
    grant.ids.push_back(id.text());
  }
  const long long now = nowMilliseconds();
  List reply;
  for (const auto& id : grant.ids) {
    auto offer = offeredPromotions_.find(id);
    // An unknown id is answered with isAdded "false" as text and is not held, but it still stays
    // in grant.ids.
    if (offer == offeredPromotions_.end()) {
      reply.emplace_back(Dict{{"description", Value("unknown promotion")},
                              {"isAdded", Value("false")},
                              {"promotionOid", Value(id)}});
      continue;
    }
    // The record is a copy of the offer, so later setPromotion calls do not change held grants; an
    // id listed twice in one request is granted twice.
    Dict record = offer->second;
    record["promotionOid"] = Value(id);
    record["grantedDate"] = Value(now);
    record["expireDate"] = Value(now + kThirtyDays);
    // P-102, which sets no remainingQuantity, gets 5, its grantedQuantity.
    if (!record.count("remainingQuantity")) record["remainingQuantity"] = record["grantedQuantity"];
    held.emplace_back(record);
    const Value* description = offer->second.count("promotionDescription") ? &offer->second.at("promotionDescription")
                                                                            : nullptr;
    // expiryDate goes out as decimal text of the milliseconds, unlike the numeric expireDate held
    // for the account.
    reply.emplace_back(Dict{{"description", description ? *description : Value("")},
                            {"isAdded", Value("true")},
                            {"expiryDate", Value(std::to_string(now + kThirtyDays))},
                            {"promotionOid", Value(id)}});
  }
  // The grant is recorded even when every id was unknown.
  promotionGrants_.push_back(std::move(grant));
  answer(res, 200, Value(Dict{{"entry", Value(Dict{{"promotion", Value(std::move(reply))}})}}));
}

}  // namespace localsvc
