// The print service's checkout pricing (see print_service.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

using print_reply::refuse;

// Rounds to whole cents, e.g. 3.456 becomes 345.6, then 346, then 3.46.
double cents(double amount) { return std::round(amount * 100) / 100; }

// Gives "" for a missing key or a value that is not text, so the callers' comparisons never meet a
// null.
std::string textOf(const Value& v, const char* key) {
  const Value* t = v.find(key);
  return t && t->isText() ? t->text() : "";
}

}  // namespace

// nullopt turns pricing off; orders() then sums the line items as they were sent.
void PrintService::setCheckoutPricing(std::optional<CheckoutPricing> pricing) {
  std::lock_guard lock(mu_);
  pricing_ = std::move(pricing);
}

// Queues a failure; each save takes the oldest one, so N calls fail the next N saves in order.
void PrintService::failNextOrderSave(const std::string& errorName, const std::string& description) {
  std::lock_guard lock(mu_);
  orderSaveFailures_.emplace_back(errorName, description);
}

// Called from orders() with mu_ held. It answers 400 before any check of the body, so even a
// malformed save uses up a queued failure.
bool PrintService::answeredOrderSaveFailure(httplib::Response& res) {
  if (orderSaveFailures_.empty()) return false;
  const auto [error, description] = orderSaveFailures_.front();
  orderSaveFailures_.erase(orderSaveFailures_.begin());
  refuse(res, 400, error, description);
  return true;
}

// Returns the number of surfaces in the first surface category of the account's project, e.g. 24
// for a 24-page book, and 1 whenever the id, project or surfaces are missing. At most 18 digits
// keeps atoll within long long.
long long PrintService::printsPerSet(const std::string& account, const Value& item) const {
  const Value* id = item.find("projectId");
  if (!id || !(id->isNumber() || id->isText())) return 1;
  auto mine = projects_.find(account);
  if (mine == projects_.end()) return 1;
  const std::string text = id->stringValue();
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
  auto project = mine->second.find(std::atoll(text.c_str()));
  if (project == mine->second.end()) return 1;
  const Value* categories = project->second.find("surfaceCategories");
  if (!categories || !categories->isList() || categories->list().empty()) return 1;
  const Value* surfaces = categories->list().front().find("surfaces");
  if (!surfaces || !surfaces->isList() || surfaces->list().empty()) return 1;
  return static_cast<long long>(surfaces->list().size());
}

// Requires pricing_ to be set. Incoming DISCOUNT lines are dropped and every other line is
// repriced at the unit price, so only the coupon below can add a discount.
bool PrintService::priceOrderLines(Dict& order, const std::string& account, double& subtotal,
                                   httplib::Response& res) {
  const CheckoutPricing& p = *pricing_;
  List items;
  long long quantity = 0;
  double goods = 0;
  const Value lines = order.count("lineItems") ? order["lineItems"] : Value(List{});
  for (const auto& item : lines.list()) {
    if (!item.isDict() || textOf(item, "type") == "DISCOUNT") continue;
    Dict priced = item.dict();
    priced["type"] = Value("ITEM_PRICE");
    priced["itemPrice"] = Value(p.unitPrice);
    priced["description"] = Value("Prints");
    // A negative or missing quantity counts as 0 sets.
    const long long sets = std::max<long long>(0, item["quantity"].intValue());
    quantity += sets;
    // Sets times prints per set times unit price, e.g. 2 sets of a 24-surface project at 0.5 give
    // 24.0.
    goods += p.unitPrice * static_cast<double>(sets) * static_cast<double>(printsPerSet(account, item));
    items.push_back(Value(std::move(priced)));
  }
  subtotal = cents(goods);
  // A non-text couponCode reads as "", and the code then erases it like an absent one.
  const std::string code = order.count("couponCode") ? textOf(Value(order), "couponCode") : "";
  if (!code.empty()) {
    auto coupon = p.coupons.find(code);
    if (coupon == p.coupons.end()) {
      refuse(res, 400, "NO_SUCH_COUPON", "No such coupon: " + code);
      return false;
    }
    const Coupon& c = coupon->second;
    if (!c.refusal.empty()) {
      refuse(res, 400, c.refusal, "The coupon " + code + " cannot be used");
      return false;
    }
    // minQuantity is compared with the sum of sets, not with prints.
    if (c.minQuantity > 0 && quantity < c.minQuantity) {
      refuse(res, 400, "INSUFFICIENT_BUY_QUANTITY",
             "The coupon " + code + " needs " + std::to_string(c.minQuantity) + " items");
      return false;
    }
    // Above dropAbove the coupon is removed from the order without refusal or discount.
    if (c.dropAbove > 0 && quantity > c.dropAbove) {
      order.erase("couponCode");
    } else {
      // The discount never exceeds the subtotal, e.g. a 10.00 coupon on 6.00 of prints gives
      // -6.00.
      const double discount = cents(std::min(c.amount, subtotal));
      items.push_back(Value(Dict{{"typeName", Value("publisherOrderLineItem")},
                                 {"type", Value("DISCOUNT")},
                                 {"itemPrice", Value(-discount)},
                                 {"quantity", Value(1LL)},
                                 {"description", Value(p.couponDescription)}}));
    }
  } else {
    order.erase("couponCode");
  }
  order["lineItems"] = Value(std::move(items));
  // The pricing's shipping replaces whatever shipping the body sent.
  order["shipping"] = Value(p.shipping);
  return true;
}

// Reads the total orders() has just computed (subtotal - discount + shipping). With total 26,
// shipping 6 and taxRate 0.1, goods are 20 and tax is 2; a cash balance of 5 then gives
// orderCashBalance 5 and total 23.
void PrintService::priceOrderTotals(Dict& order) const {
  const CheckoutPricing& p = *pricing_;
  const double shipping = order["shipping"].doubleValue();
  const double goods = order["total"].doubleValue() - shipping;
  const double tax = cents(std::max(0.0, goods) * p.taxRate);
  double total = goods + shipping + tax;
  // The cash balance used is capped at the goods, never at the tax or shipping, and is skipped
  // when zero.
  const double cash = cents(std::min(p.cashBalance, std::max(0.0, goods)));
  if (cash > 0) {
    order["orderCashBalance"] = Value(cash);
    total -= cash;
  }
  order["tax"] = Value(tax);
  order["total"] = Value(cents(total));
}

}  // namespace localsvc
