// The print service's recipients, stores and orders (see print_service.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>

#include "platform/foundation/json.h"
#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

// Prefix of every path installOrders routes.
constexpr const char* kRest = "/services/rest/v2/";

using print_reply::refuse;
using print_reply::answer;

std::string textOf(const Value& v, const char* key) {
  const Value* t = v.find(key);
  return t && t->isText() ? t->text() : "";
}

// True only for a dict whose typeName text equals the given name.
bool typed(const Value& v, const char* typeName) { return v.isDict() && textOf(v, "typeName") == typeName; }

// The contact PUT path carries ids in this form, so stored ids are compared after the same
// removal.
std::string withoutDashes(std::string id) {
  std::erase(id, '-');
  return id;
}

// An address field, the placeholder read as nothing.
std::string addressText(const Value& address, const char* key) {
  // Comparing through this makes a stored placeholder equal a missing field in the sender's
  // contact.
  const std::string t = textOf(address, key);
  return t == "--GLWNA--" ? "" : t;
}

// The same person at the same place (ids and phone numbers aside).
bool sameContact(const Value& a, const Value& b) {
  for (const char* key : {"firstName", "lastName"})
    if (textOf(a, key) != textOf(b, key)) return false;
  for (const char* key : {"street1", "street2", "street3", "city", "province", "postalCode", "country"})
    if (addressText(a["address"], key) != addressText(b["address"], key)) return false;
  return true;
}

// A contact as the service keeps it: its record's fields only.
Value keptContact(const Value& body, const std::string& id) {
  // Fields outside this list are dropped; a kept address always has all eight keys, with the
  // placeholder for missing or non-text values. A body without an address object keeps none.
  Dict out{{"typeName", Value("contactType")}, {"contactId", Value(id)}};
  for (const char* key : {"firstName", "lastName", "email", "phoneNumber"})
    if (const Value* v = body.find(key); v && v->isText()) out[key] = *v;
  if (const Value* a = body.find("address"); a && a->isDict()) {
    Dict address{{"typeName", Value("addressType")}};
    for (const char* key : {"city", "country", "province", "postalCode", "street1", "street2", "street3", "phone"}) {
      // The service's placeholder for what it does not have.
      const Value* v = a->find(key);
      address[key] = v && v->isText() ? *v : Value("--GLWNA--");
    }
    out["address"] = Value(std::move(address));
  }
  return Value(std::move(out));
}

// Checks the shape only: month 01 to 12, but any day 00 to 39.
bool isDate(const std::string& text) { return std::regex_match(text, std::regex("(0[1-9]|1[0-2])-[0-3][0-9]-[0-9]{4}")); }

// Parallel arrays: a status's index in kStatusCodes selects its display text in kStatusTexts.
constexpr const char* kStatusCodes[] = {"BROWSING", "CONFIRMED", "PROCESSING", "SHIPPED", "PRECONFIRMED", "VOIDED"};
constexpr const char* kStatusTexts[] = {"Browsing", "Confirmed", "Processing", "Shipped", "Preconfirmed", "Voided"};

// The order's keys the service keeps from a save.
constexpr const char* kOrderKeys[] = {"orderId", "status", "total", "subtotal", "shipping", "tax", "lineItems",
                                      "store", "shippingAddress", "billingAddress", "paymentInfo", "shippingOption",
                                      "orderCashBalance", "acctCashBalance", "couponCode", "signature"};

// An unparsable fixture gives a default Value instead of failing.
Value fixture(const char* json) {
  auto value = platform::JSONSerialization::JSONObjectWithString(json);
  return value ? *value : Value();
}

// A saved order's answer lost on its way back.
void answerLost(PrintService::LostAnswer lost, const Value& reply, httplib::Response& res) {
  using LostAnswer = PrintService::LostAnswer;
  // ServerError answers 500 with HTML and NotJSON answers 200 with broken JSON. CutShort and
  // TooLong announce a length and then do not deliver it as a complete body.
  switch (lost) {
    case LostAnswer::ServerError:
      res.status = 500;
      res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
      return;
    case LostAnswer::NotJSON:
      res.status = 200;
      res.set_content("{\"entry\": {\"typeName\": \"publisherOrder\", <!-- upstream timed out -->", "application/json");
      return;
    case LostAnswer::CutShort: {
      // If serialization fails, the half body is taken from "{}".
      const std::string body = platform::JSONSerialization::stringWithJSONObject(reply).value_or("{}");
      res.status = 200;
      // Half of the body, then the connection closes.
      res.set_content_provider(body.size(), "application/json", [body](size_t, size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size() / 2);
        return false;
      });
      return;
    }
    case LostAnswer::TooLong: {
      // 100 << 20 is 104857600 bytes, exactly 1600 blocks of 64 KiB.
      constexpr std::size_t kAnnounced = std::size_t{100} << 20;
      const auto piece = std::make_shared<const std::string>(std::size_t{64} << 10, ' ');
      res.status = 200;
      // Sent until the client stops reading, which it does at the announced length.
      res.set_content_provider(kAnnounced, "application/json", [piece](size_t offset, size_t, httplib::DataSink& sink) {
        // Each call writes at most one block and never past the announced length; a failed write
        // ends the stream.
        return sink.write(piece->data(), std::min(piece->size(), kAnnounced - offset));
      });
      return;
    }
  }
}

}  // namespace

// Three stores: i from 0 gives storeId S-1 to S-3, latitude "22.50" to "22.52", and
// distanceFromSource 1.5, 2.5 and 3.5.
std::vector<Value> PrintService::defaultStores() {
  std::vector<Value> stores;
  const char* names[] = {"Plimbo Photo Shop Nanshan", "Plimbo Photo Shop Futian", "Plimbo Photo Shop Luohu"};
  for (int i = 0; i < 3; ++i) {
    char json[1024];
    std::snprintf(json, sizeof json,
                  R"({"typeName": "retailStore", "name": "%s", "retailer": "STORE-1", "storeId": "S-%d",
                     "pickupTime": "5:00 PM, Tuesday", "latitude": "22.5%d", "longitude": "113.9%d",
                     "storeLogo": "logos/store1.jpg", "storeHours": ["Mon-Fri 9-21", "Sat-Sun 10-20"],
                     "status": "true", "pickupAllOrders": "false", "isCardRequired": "false",
                     "address": {"typeName": "storeAddress", "line1": "%d Keyuan Road", "city": "Shenzhen",
                                 "state": "Guangdong", "zipCode": "518000", "phone": "0755-8600000%d",
                                 "distanceFromSource": %d.5}})",
                  names[i], i + 1, i, i, i + 1, i, i + 1);
    stores.push_back(fixture(json));
  }
  return stores;
}

// Unlike saveNew, no repeated contact is looked for. The middle of the id is the number of
// accounts after this one's entry exists.
void PrintService::addRecipient(const std::string& email, Value contact) {
  std::lock_guard lock(mu_);
  auto& data = accountData_[email];
  const std::string id = "AB-" + std::to_string(accountData_.size()) + "-" + std::to_string(++data.nextContact);
  data.contacts.push_back(keptContact(contact, id));
}

// Returns copies; an unknown email gives an empty list and creates no entry.
std::vector<Value> PrintService::contactsOf(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = accountData_.find(email);
  return it == accountData_.end() ? std::vector<Value>{} : it->second.contacts;
}

std::vector<Value> PrintService::ordersOf(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = accountData_.find(email);
  return it == accountData_.end() ? std::vector<Value>{} : it->second.orders;
}

void PrintService::setStores(std::vector<Value> stores) {
  std::lock_guard lock(mu_);
  stores_ = std::move(stores);
}

// Merged over a save of that order after pricing, so the payment check and signature use these
// totals.
void PrintService::setOrderTotals(const std::string& orderId, Dict totals) {
  std::lock_guard lock(mu_);
  orderTotals_[orderId] = std::move(totals);
}

// When on, every addressGroup call is refused with ADDRESS_GROUP_ERROR, although its contacts are
// still saved.
void PrintService::failGroupsWithResults(bool on) {
  std::lock_guard lock(mu_);
  failGroups_ = on;
}

void PrintService::installOrders(LocalService& host) {
  // Each route calls orders() with its call name; a pattern's groups fill req.matches for the
  // handler.
  const auto add = [&](const char* method, const std::string& pattern, const char* call) {
    const std::string name = call;
    host.route(method, std::string(kRest) + pattern,
               [this, name](const httplib::Request& req, httplib::Response& res) { orders(name, req, res); });
  };
  add("POST", "addressBook", "addressBook");
  add("*", "addressBook/([^/]+)", "contact");
  add("POST", "addressGroup", "addressGroup");
  add("GET", "people/@me/@friends", "people");
  add("GET", "pickupLocation/@me/@self/([^/]+)", "pickupLocation");
  add("PUT", "pickupLocationByMrchId", "pickupLocationByMrchId");
  add("POST", "order/@me/@self", "newOrder");
  add("*", "order/@me/@self/([^/]+)", "order");
  add("GET", "orderHist/startDate/([^/]+)/endDate/([^/]+)", "orderHist");
  add("PUT", "transfer", "transfer");
}

// Called with mu_ held. The token follows "OAuth " and must have an owner and an expiry later than
// now; a token expiring exactly now is refused with 401.
std::optional<std::string> PrintService::accountOf(const httplib::Request& req, httplib::Response& res) {
  const std::string authorization = req.get_header_value("Authorization");
  const std::string prefix = "OAuth ";
  const std::string token = authorization.rfind(prefix, 0) == 0 ? authorization.substr(prefix.size()) : "";
  auto live = accessTokens_.find(token);
  auto owner = tokenOwners_.find(token);
  if (live == accessTokens_.end() || std::chrono::steady_clock::now() >= live->second || owner == tokenOwners_.end()) {
    refuse(res, 401, "invalid_token", "a live access token of a signed-in account is required");
    return std::nullopt;
  }
  return owner->second;
}

void PrintService::orders(const std::string& call, const httplib::Request& req, httplib::Response& res) {
  // The lock covers the whole call, including the accountOf and pricing helpers that take no lock
  // of their own.
  std::lock_guard lock(mu_);
  auto account = accountOf(req, res);
  if (!account) return;
  // operator[] creates the account's data on its first call.
  AccountData& data = accountData_[*account];
  const bool hasBody = req.method == "POST" || req.method == "PUT";
  Value body;
  // Only POST and PUT bodies are parsed; other methods keep a default body.
  if (hasBody) {
    auto parsed = platform::JSONSerialization::JSONObjectWithString(req.body);
    if (!parsed) return refuse(res, 400, "INVALID_INPUT", "the body is not JSON");
    body = std::move(*parsed);
  }
  // Requires a nonempty glw_cobrand; when cobrand_ is set it must match, otherwise any value
  // passes.
  const auto cobrandGiven = [&] {
    const std::string cobrand = req.has_param("glw_cobrand") ? req.get_param_value("glw_cobrand") : "";
    return !cobrand.empty() && (!cobrand_ || cobrand == *cobrand_);
  };
  const auto findContact = [&](const std::string& id) -> Value* {
    for (auto& c : data.contacts)
      if (textOf(c, "contactId") == id) return &c;
    return nullptr;
  };
  const auto findOrder = [&](AccountData& in, const std::string& id) -> std::vector<Value>::iterator {
    return std::find_if(in.orders.begin(), in.orders.end(), [&](const Value& o) { return textOf(o, "orderId") == id; });
  };
  // A new contact saved, or the one it repeats: its id and whether it is new.
  const auto saveNew = [&](const Value& contact) -> std::pair<std::string, bool> {
    for (const auto& c : data.contacts)
      if (sameContact(c, contact)) return {textOf(c, "contactId"), false};
    // The middle part is the account's position among the kept accounts plus one. nextContact only
    // grows, so an id is never reused after a delete.
    const std::string id =
        "AB-" + std::to_string(std::distance(accountData_.begin(), accountData_.find(*account)) + 1) + "-" +
        std::to_string(++data.nextContact);
    data.contacts.push_back(keptContact(contact, id));
    return {id, true};
  };
  // A contact needs typeName contactType, and any address needs typeName addressType.
  const auto contactValid = [&](const Value& c) {
    return typed(c, "contactType") && (!c.find("address") || typed(c["address"], "addressType"));
  };

  if (call == "addressBook") {
    if (!contactValid(body) || body.find("contactId"))
      return refuse(res, 400, "INVALID_INPUT", "a contactType without contactId is expected");
    const auto [id, added] = saveNew(body);
    // A repeat is refused with the existing id as its description.
    if (!added) return refuse(res, 400, "CONTACT_ALREADY_EXISTS", id);
    return answer(res, 200, Value(Dict{{"entry", *findContact(id)}}));
  }
  if (call == "contact") {
    const std::string id = req.matches[1].str();
    if (req.method == "PUT") {
      // PUT takes the id without dashes, while GET and DELETE below take the stored form.
      if (id.find('-') != std::string::npos)
        return refuse(res, 400, "INVALID_INPUT", "the contact id of the path is written without dashes");
      Value* kept = nullptr;
      for (auto& c : data.contacts)
        if (withoutDashes(textOf(c, "contactId")) == id) kept = &c;
      if (!kept) return refuse(res, 404, "API_ERROR", "no contact " + id);
      // The body must carry the stored id, dashes included.
      if (!contactValid(body) || textOf(body, "contactId") != textOf(*kept, "contactId"))
        return refuse(res, 400, "INVALID_INPUT", "a contactType with the contact's own contactId is expected");
      // A person of the people list carries no phone number, so a recipient
      // chosen there comes back without one: a body without "phoneNumber"
      // keeps the stored number (an empty text clears it).
      Value updated = keptContact(body, textOf(*kept, "contactId"));
      if (const Value* phone = kept->find("phoneNumber"); phone && !body.find("phoneNumber"))
        updated.mutableDict()["phoneNumber"] = *phone;
      *kept = std::move(updated);
      return answer(res, 200, Value(Dict{{"entry", *kept}}));
    }
    Value* kept = findContact(id);
    if (!kept) return refuse(res, 404, "API_ERROR", "no contact " + id);
    if (req.method == "GET") return answer(res, 200, Value(Dict{{"entry", *kept}}));
    if (req.method == "DELETE") {
      const std::string keptId = textOf(*kept, "contactId");
      std::erase_if(data.contacts, [&](const Value& c) { return textOf(c, "contactId") == keptId; });
      return answer(res, 200, Value(Dict{}));
    }
    return refuse(res, 405, "API_ERROR", "GET, PUT or DELETE is expected");
  }
  // Every element is checked before any is saved. An element without an address is then reported
  // as INVALID_POSTAL_ADDRESS while the others are still saved, e.g.
  // "0=ADDED_NEW_CONTACT,AB-1-3&1=INVALID_POSTAL_ADDRESS".
  if (call == "addressGroup") {
    if (!body.isList()) return refuse(res, 400, "INVALID_INPUT", "a bare array of contacts is expected");
    for (const auto& c : body.list())
      if (!contactValid(c) || c.find("contactId"))
        return refuse(res, 400, "INVALID_INPUT", "every element is a contactType without contactId");
    std::string results;
    List saved;
    bool failed = failGroups_;
    for (std::size_t i = 0; i < body.list().size(); ++i) {
      const Value& c = body.list()[i];
      std::string result;
      if (!c.find("address")) {
        failed = true;
        result = "INVALID_POSTAL_ADDRESS";
      } else {
        const auto [id, added] = saveNew(c);
        result = std::string(added ? "ADDED_NEW_CONTACT" : "CONTACT_ALREADY_EXISTS") + "," + id;
        saved.push_back(*findContact(id));
      }
      results += (i ? "&" : "") + std::to_string(i) + "=" + result;
    }
    if (failed) return refuse(res, 400, "ADDRESS_GROUP_ERROR", results);
    return answer(res, 200, Value(Dict{{"entry", Value(std::move(saved))}}));
  }
  if (call == "people") {
    if (!cobrandGiven()) return refuse(res, 400, "INVALID_INPUT", "glw_cobrand is missing or unknown");
    List people;
    for (const auto& c : data.contacts) {
      // formatted joins first and last name, e.g. "Ann" and "Lee" give "Ann Lee"; phone numbers
      // are never listed.
      Dict person{{"typeName", Value("Person")},
                  {"id", c["contactId"]},
                  {"displayName", c["firstName"]},
                  {"name", Value(Dict{{"typeName", Value("Name")},
                                      {"givenName", c["firstName"]},
                                      {"formatted", Value(textOf(c, "firstName") + " " + textOf(c, "lastName"))}})}};
      for (const char* key : {"lastName", "email"})
        if (c.find(key)) person[key] = c[key];
      if (c.find("address")) person["address"] = c["address"];
      people.push_back(Value(std::move(person)));
    }
    return answer(res, 200, Value(Dict{{"entry", Value(std::move(people))}}));
  }
  if (call == "pickupLocation" || call == "pickupLocationByMrchId") {
    if (!cobrandGiven()) return refuse(res, 400, "INVALID_INPUT", "glw_cobrand is missing or unknown");
    std::string stores;
    if (call == "pickupLocation") {
      // The path's order must exist, and exactly one of a nonempty address or a latlng of two
      // numbers must be given.
      if (findOrder(data, req.matches[1].str()) == data.orders.end())
        return refuse(res, 404, "API_ERROR", "no order " + req.matches[1].str());
      const bool byAddress = req.has_param("address") && !req.get_param_value("address").empty();
      const bool byPosition =
          req.has_param("latlng") && std::regex_match(req.get_param_value("latlng"), std::regex("-?[0-9.]+,-?[0-9.]+"));
      if (byAddress == byPosition) return refuse(res, 400, "INVALID_INPUT", "one address or latlng is expected");
      stores = req.get_param_value("numberOfStores");
    } else {
      if (!typed(body, "storeLocatorByUpcRequest") || !body["mrchAndQuantity"].isList() ||
          !(body.find("address") || (body.find("latitude") && body.find("longitude"))) ||
          !body["orderImagesSize"].isNumber())
        return refuse(res, 400, "INVALID_INPUT", "a storeLocatorByUpcRequest is expected");
      for (const auto& m : body["mrchAndQuantity"].list())
        if (!typed(m, "mrchQuantity")) return refuse(res, 400, "INVALID_INPUT", "mrchQuantity elements are expected");
      stores = body["numberOfStores"].stringValue();
    }
    // A missing count reads as "" and fails; values 1 to 9999 pass.
    if (!std::regex_match(stores, std::regex("[1-9][0-9]{0,3}")))
      return refuse(res, 400, "INVALID_INPUT", "numberOfStores is a positive number");
    // The list is cut to the stores on hand, e.g. 5 asked of 3 answers numberOfStores 3.
    const std::size_t n = std::min<std::size_t>(std::stoul(stores), stores_.size());
    List found(stores_.begin(), stores_.begin() + static_cast<std::ptrdiff_t>(n));
    return answer(res, 200,
                  Value(Dict{{"entry", Value(Dict{{"typeName", Value("publisherOrderStores")},
                                                  {"numberOfStores", Value(static_cast<long long>(n))},
                                                  {"retailStore", Value(std::move(found))},
                                                  {"retailers", Value(List{Value("STORE-1")})}})}}));
  }
  if (call == "newOrder" || call == "order") {
    const std::string id = call == "order" ? req.matches[1].str() : "";
    auto kept = call == "order" ? findOrder(data, id) : data.orders.end();
    // An unknown order answers 404 whatever the method.
    if (call == "order" && kept == data.orders.end()) return refuse(res, 404, "API_ERROR", "no order " + id);
    if (req.method == "GET") return answer(res, 200, Value(Dict{{"entry", *kept}}));
    if (req.method == "DELETE") {
      data.orders.erase(kept);
      return answer(res, 200, Value(Dict{}));
    }
    if (req.method != "PUT" && req.method != "POST") return refuse(res, 405, "API_ERROR", "an order method");
    // A queued failure answers before the body is checked and is used up even by an invalid body.
    if (answeredOrderSaveFailure(res)) return;
    // The save's checks.
    if (!typed(body, "publisherOrder")) return refuse(res, 400, "INVALID_INPUT", "a publisherOrder is expected");
    if (textOf(body, "partnerId") != "Plimbo") return refuse(res, 400, "INVALID_INPUT", "partnerId Plimbo is expected");
    const Value& payment = body["paymentInfo"];
    // Exactly one payment info, and it must be of the expected type.
    const std::string paymentType = payment.size() == 1 && typed(payment.at(0), "publisherOrderPaymentInfo")
                                        ? textOf(payment.at(0), "paymentType")
                                        : "";
    if (paymentType != "ALP" && paymentType != "COD")
      return refuse(res, 400, "INVALID_INPUT", "one payment info of type ALP or COD is expected");
    if (paymentType == "COD" && textOf(body, "shippingOption") != "COD")
      return refuse(res, 400, "INVALID_INPUT", "cash on delivery ships as COD");
    const std::string status = textOf(body, "status");
    const auto code = std::find(std::begin(kStatusCodes), std::end(kStatusCodes), status);
    if (code == std::end(kStatusCodes)) return refuse(res, 400, "INVALID_INPUT", "unknown status " + status);
    // Only an order already held, and not yet voided, can be voided.
    if (status == "VOIDED" && (call == "newOrder" || textOf(*kept, "status") == "VOIDED"))
      return refuse(res, 400, "INVALID_INPUT", "only a held order that is not voided can be voided");
    if (call == "newOrder" && body.find("orderId"))
      return refuse(res, 400, "INVALID_INPUT", "a new order has no orderId");
    if (call == "order" && textOf(body, "orderId") != id)
      return refuse(res, 400, "INVALID_INPUT", "the body's orderId is the path's");
    // Only kOrderKeys are kept from the body; typeName is forced.
    Dict order;
    for (const char* key : kOrderKeys)
      if (const Value* v = body.find(key)) order[key] = *v;
    order["typeName"] = Value("publisherOrder");
    if (call == "newOrder") {
      // A PUT keeps the path's id; only a new order gets a generated one.
      ++nextOrder_;
      char number[32];
      std::snprintf(number, sizeof number, "%06d", 100000 + nextOrder_);
      order["orderId"] = Value("PLB_" + std::to_string(std::distance(accountData_.begin(),
                                                                      accountData_.find(*account)) + 1) +
                               "_" + number + "_" + std::to_string(nextOrder_ % 10));
    }
    // Totals: the line items' (priced by the checkout's pricing when it is
    // on), unless a test set them.
    double subtotal = 0, discount = 0;
    // A pricing refusal returns here without saving, but after a new order's number was taken, so
    // the next number skips one.
    if (pricing_ && !priceOrderLines(order, *account, subtotal, res)) return;
    // Without pricing, e.g. 20 × 0.5 plus a -3 discount with shipping 6 gives subtotal 10,
    // discount 3 and total 13. With pricing the subtotal is priceOrderLines' and only discounts
    // are summed here.
    for (const auto& item : order["lineItems"].list()) {
      const double amount = item["itemPrice"].doubleValue() * item["quantity"].doubleValue();
      if (textOf(item, "type") == "DISCOUNT")
        discount += std::fabs(amount);
      else if (!pricing_)
        subtotal += std::fabs(amount);
    }
    // Shipping comes from the pricing or the body, else 0.
    const double shipping = order.count("shipping") ? order["shipping"].doubleValue() : 0;
    order["subtotal"] = Value(std::round(subtotal * 100) / 100);
    order["shipping"] = Value(shipping);
    order["total"] = Value(std::round((subtotal - discount + shipping) * 100) / 100);
    if (pricing_) priceOrderTotals(order);
    // Totals set by a test override the computed ones for this order id.
    if (auto t = orderTotals_.find(textOf(Value(order), "orderId")); t != orderTotals_.end())
      for (const auto& [key, value] : t->second) order[key] = value;
    // A payment-service order is confirmed only with its verified payment.
    if (paymentType == "ALP" && (status == "CONFIRMED" || status == "PRECONFIRMED") &&
        !paymentAccepted(body, call == "order" ? &*kept : nullptr, order)) {
      ++refusedConfirms_;
      return refuse(res, 400, "PAYMENT_NOT_VERIFIED", "no verified payment of this order");
    }
    // The signature is recomputed on every save from the final total.
    order["signature"] = Value(paymentSignature(order));
    if (call == "newOrder") {
      // The order is stored before any answer is lost, so a lost answer still leaves it saved.
      data.orders.push_back(Value(order));
    } else {
      *kept = Value(order);
    }
    // Only CONFIRMED saves lose answers; PRECONFIRMED and other statuses do not use up the count.
    if (status == "CONFIRMED" && lostConfirm_ && lostConfirms_ > 0) {
      --lostConfirms_;
      return answerLost(*lostConfirm_, Value(Dict{{"entry", Value(std::move(order))}}), res);
    }
    return answer(res, 200, Value(Dict{{"entry", Value(std::move(order))}}));
  }
  if (call == "orderHist") {
    // The dates are checked for shape only; every order of the account is listed.
    if (!isDate(req.matches[1].str()) || !isDate(req.matches[2].str()))
      return refuse(res, 400, "INVALID_INPUT", "the dates are MM-dd-yyyy");
    List history;
    for (const auto& o : data.orders) {
      const std::string orderId = textOf(o, "orderId");
      // displayOrderId is the text between the second and third underscores, e.g. "PLB_1_100001_1"
      // gives "100001".
      const auto first = orderId.find('_');
      const auto second = orderId.find('_', first + 1);
      const auto third = orderId.find('_', second + 1);
      const std::string status = textOf(o, "status");
      const auto code = std::find(std::begin(kStatusCodes), std::end(kStatusCodes), status);
      char amount[64];
      std::snprintf(amount, sizeof amount, "¥%.2f", o["total"].doubleValue());
      // Description and project id come from the first line item.
      const Value& item = o["lineItems"].at(0);
      history.push_back(Value(Dict{
          {"typeName", Value("publisherOrderHistory")},
          {"orderId", Value(orderId)},
          {"displayOrderId", Value(orderId.substr(second + 1, third - second - 1))},
          {"orderStatus", Value(code == std::end(kStatusCodes) ? "Unknown"
                                                               : kStatusTexts[code - std::begin(kStatusCodes)])},
          {"invoiceDate", Value("Dec 16, 2026")},
          {"estimateDate", Value("Dec 23, 2026")},
          {"currencyCode", Value("CNY")},
          {"formattedCurrency", Value(amount)},
          {"orderDescription", Value(textOf(item, "description"))},
          {"projectId", Value(item["projectId"].stringValue())}}));
      // Fields set with setHistoryFields replace or add to the computed record.
      if (auto fields = historyFields_.find(orderId); fields != historyFields_.end()) {
        Dict record = history.back().dict();
        for (const auto& [key, value] : fields->second) record[key] = value;
        history.back() = Value(std::move(record));
      }
    }
    return answer(res, 200,
                  Value(Dict{{"entry", Value(Dict{{"typeName", Value("orderHistory")},
                                                  {"orders", Value(std::move(history))}})}}));
  }
  if (call == "transfer") {
    if (!typed(body, "transferRequestType") || textOf(body, "sourceToken").empty() ||
        textOf(body, "sourceOrderId").empty())
      return refuse(res, 400, "INVALID_INPUT", "a transferRequestType with sourceToken and sourceOrderId");
    // The source token must have an owner and an access-token entry; its expiry is not checked
    // here.
    auto source = tokenOwners_.find(textOf(body, "sourceToken"));
    if (source == tokenOwners_.end() || !accessTokens_.count(source->first))
      return refuse(res, 400, "INVALID_INPUT", "the source token is no access token of an account");
    // operator[] creates either account's data if absent. The order keeps its id and is appended
    // at the end of the target's orders.
    AccountData& from = accountData_[source->second];
    AccountData& to = accountData_[*account];
    auto moved = findOrder(from, textOf(body, "sourceOrderId"));
    if (moved == from.orders.end()) return refuse(res, 404, "API_ERROR", "no such order in the source account");
    Value order = *moved;
    from.orders.erase(moved);
    to.orders.push_back(order);
    return answer(res, 200,
                  Value(Dict{{"entry", Value(Dict{{"typeName", Value("transferResponseType")},
                                                  {"targetOrder", order}})}}));
  }
  // Reached only by a call name that installOrders does not route.
  refuse(res, 404, "API_ERROR", "unknown call");
}

}  // namespace localsvc
