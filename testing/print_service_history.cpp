// Order and promotion fixtures of the print service: orders in any state
// and the fields of their history records, promotion records with their
// remaining pieces and expiries.
#include <cstdio>
#include <iterator>

#include "testing/print_service.h"

namespace localsvc {

using platform::Dict;
using platform::Value;

// Creates the account's data if needed. A nonempty text orderId is kept; otherwise the id takes
// the same form as a new order's in orders(), e.g. nextOrder_ 1 gives "_100001_1" after the
// account's position.
std::string PrintService::addOrder(const std::string& email, Dict order) {
  std::lock_guard lock(mu_);
  auto& data = accountData_[email];
  // Only a missing typeName is filled in; a given one stays.
  if (!order.count("typeName")) order["typeName"] = Value("publisherOrder");
  const Value* id = order.count("orderId") ? &order.at("orderId") : nullptr;
  if (!id || !id->isText() || id->text().empty()) {
    ++nextOrder_;
    char number[32];
    std::snprintf(number, sizeof number, "%06d", 100000 + nextOrder_);
    order["orderId"] = Value("PLB_" + std::to_string(std::distance(accountData_.begin(), accountData_.find(email)) + 1) +
                             "_" + number + "_" + std::to_string(nextOrder_ % 10));
  }
  const std::string orderId = order.at("orderId").text();
  data.orders.push_back(Value(std::move(order)));
  return orderId;
}

// These fields are merged over the order's computed history record in orderHist, overriding any of
// the same name.
void PrintService::setHistoryFields(const std::string& orderId, Dict fields) {
  std::lock_guard lock(mu_);
  historyFields_[orderId] = std::move(fields);
}

// Granted and remaining quantities are equal; expireDate appears only when an expiry is given.
Value PrintService::promotionRecord(const std::string& id, long long remaining,
                                    std::optional<long long> expireMilliseconds) {
  Dict record{{"promotionOid", Value(id)},
              {"discountMrchDescription", Value("free 4x6 prints")},
              {"mrchDescription", Value("Prints 4x6")},
              {"promotionDescription", Value("Welcome gift")},
              {"mrchOid", Value(1001LL)},
              {"grantedQuantity", Value(remaining)},
              {"remainingQuantity", Value(remaining)}};
  if (expireMilliseconds) record["expireDate"] = Value(*expireMilliseconds);
  return Value(std::move(record));
}

}  // namespace localsvc
