// The print service's checkout pricing (see print_service.h).
#include <algorithm>
#include <cmath>

#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

using print_reply::refuse;

double cents(double amount) { return std::round(amount * 100) / 100; }

std::string textOf(const Value& v, const char* key) {
  const Value* t = v.find(key);
  return t && t->isText() ? t->text() : "";
}

}  // namespace

void PrintService::setCheckoutPricing(std::optional<CheckoutPricing> pricing) {
  std::lock_guard lock(mu_);
  pricing_ = std::move(pricing);
}

void PrintService::failNextOrderSave(const std::string& errorName, const std::string& description) {
  std::lock_guard lock(mu_);
  orderSaveFailures_.emplace_back(errorName, description);
}

bool PrintService::answeredOrderSaveFailure(httplib::Response& res) {
  if (orderSaveFailures_.empty()) return false;
  const auto [error, description] = orderSaveFailures_.front();
  orderSaveFailures_.erase(orderSaveFailures_.begin());
  refuse(res, 400, error, description);
  return true;
}

bool PrintService::priceOrderLines(Dict& order, httplib::Response& res) {
  const CheckoutPricing& p = *pricing_;
  List items;
  long long quantity = 0;
  const Value lines = order.count("lineItems") ? order["lineItems"] : Value(List{});
  for (const auto& item : lines.list()) {
    if (!item.isDict() || textOf(item, "type") == "DISCOUNT") continue;
    Dict priced = item.dict();
    priced["type"] = Value("ITEM_PRICE");
    priced["itemPrice"] = Value(p.unitPrice);
    priced["description"] = Value("Prints");
    quantity += std::max<long long>(0, item["quantity"].intValue());
    items.push_back(Value(std::move(priced)));
  }
  const double subtotal = p.unitPrice * static_cast<double>(quantity);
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
    if (c.minQuantity > 0 && quantity < c.minQuantity) {
      refuse(res, 400, "INSUFFICIENT_BUY_QUANTITY",
             "The coupon " + code + " needs " + std::to_string(c.minQuantity) + " items");
      return false;
    }
    if (c.dropAbove > 0 && quantity > c.dropAbove) {
      order.erase("couponCode");
    } else {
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
  order["shipping"] = Value(p.shipping);
  return true;
}

void PrintService::priceOrderTotals(Dict& order) const {
  const CheckoutPricing& p = *pricing_;
  const double shipping = order["shipping"].doubleValue();
  const double goods = order["total"].doubleValue() - shipping;
  const double tax = cents(std::max(0.0, goods) * p.taxRate);
  double total = goods + shipping + tax;
  const double cash = cents(std::min(p.cashBalance, std::max(0.0, goods)));
  if (cash > 0) {
    order["orderCashBalance"] = Value(cash);
    total -= cash;
  }
  order["tax"] = Value(tax);
  order["total"] = Value(cents(total));
}

}  // namespace localsvc
