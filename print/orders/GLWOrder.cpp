/*
 * Converts order models to and from JSON dictionaries: line items, payment infos, addresses, whole
 * orders and history entries, and pulls display fields out of an error's user info. Status and
 * line-item type each map through a code table that ends in an UNKNOWN fallback, with each enum
 * value taken as a table position. Readers check typeName first, except the history reader, which
 * only needs a dictionary. They then copy optional fields, while writers skip absent ones.
 * orderFromJSON reads its lists before building the order, and any nested part that is present but
 * unreadable fails the whole order with that part's error.
 */
#include "print/orders/GLWOrder.h"

#include <array>

#include "platform/foundation/json.h"
#include "print/orders/GLWModelReading.h"

using glw_model::listAt;
using glw_model::textAt;
using glw_model::typeIs;
using glw_model::valueAt;
using platform::Dict;
using platform::OptionalError;
using platform::Value;

namespace {

// One table row holds the wire code and the display text for one enum position.
struct Code {
  const char* code;
  const char* display;
};

// Enum values are cast to and from positions in these tables, so each enum must keep the table's
// order, and UNKNOWN must stay last because it is the fallback.
constexpr std::array<Code, 7> kStatuses{{{"BROWSING", "Browsing"},
                                         {"CONFIRMED", "Confirmed"},
                                         {"PROCESSING", "Processing"},
                                         {"SHIPPED", "Shipped"},
                                         {"PRECONFIRMED", "Preconfirmed"},
                                         {"VOIDED", "Voided"},
                                         {"UNKNOWN", "Unknown"}}};
constexpr std::array<Code, 3> kItemTypes{{{"ITEM_PRICE", "Item Price"}, {"DISCOUNT", "Discount"}, {"UNKNOWN", "UNKNOWN"}}};

// The index of `text` among the codes (or display texts); the last (UNKNOWN)
// for anything else.
template <std::size_t N>
std::size_t lookUp(const std::array<Code, N>& table, const std::optional<std::string>& text, bool display) {
  // Absent text also falls back. For example, "shipped" in lowercase matches no code and gives
  // index 6, UNKNOWN.
  if (text)
    for (std::size_t i = 0; i < N; ++i)
      if (*text == (display ? table[i].display : table[i].code)) return i;
  return N - 1;
}

template <std::size_t N>
const Code& entry(const std::array<Code, N>& table, std::int32_t value) {
  // A negative or past-the-end value maps to the last row. For example, 9 in kStatuses yields
  // "UNKNOWN" and "Unknown".
  return value >= 0 && static_cast<std::size_t>(value) < N ? table[value] : table[N - 1];
}

void put(Dict& out, const char* key, const std::optional<std::string>& value) {
  // An absent optional is left out, while an empty string is still written.
  if (value) out[key] = Value(*value);
}

void putNumber(Dict& out, const char* key, const Value& value) {
  // Only null values are left out, so a zero amount is still written.
  if (!value.isNull()) out[key] = value;
}

std::string jsonText(const Dict& json) {
  // If serialization fails, the result is an empty string.
  return platform::JSONSerialization::stringWithJSONObject(Value(json)).value_or("");
}

}  // namespace

// ---- line items ----

GLWOrderLineItemType GLWOrderLineItem::orderLineItemTypeFromTypeCode(const std::optional<std::string>& code) {
  // An absent or unknown code gives UNKNOWN, through lookUp's fallback.
  return static_cast<GLWOrderLineItemType>(lookUp(kItemTypes, code, false));
}
GLWOrderLineItemType GLWOrderLineItem::orderLineItemTypeFromTypeString(const std::optional<std::string>& text) {
  return static_cast<GLWOrderLineItemType>(lookUp(kItemTypes, text, true));
}
std::string GLWOrderLineItem::typeCodeFromOrderLineItemType(GLWOrderLineItemType type) {
  return entry(kItemTypes, static_cast<std::int32_t>(type)).code;
}
std::string GLWOrderLineItem::typeStringFromOrderLineItemType(GLWOrderLineItemType type) {
  return entry(kItemTypes, static_cast<std::int32_t>(type)).display;
}

std::shared_ptr<GLWOrderLineItem> GLWOrderLineItem::withOrderLineItem(const GLWOrderLineItem& o) {
  // Copies the id, type, quantity, project and both prices into a new item.
  auto c = std::make_shared<GLWOrderLineItem>();
  c->itemId = o.itemId;
  c->type = o.type;
  c->quantity = o.quantity;
  c->projectId = o.projectId;
  c->itemPrice = o.itemPrice;
  c->shippingPrice = o.shippingPrice;
  return c;
}

Dict GLWOrderLineItem::toJSON() const {
  // typeName and type are always written; an out-of-range type writes "UNKNOWN".
  Dict out{{"typeName", Value("publisherOrderLineItem")}, {"type", Value(typeCode())}};
  putNumber(out, "itemId", itemId);
  put(out, "description", itemDescription);
  putNumber(out, "quantity", quantity);
  putNumber(out, "projectId", projectId);
  putNumber(out, "itemPrice", itemPrice);
  putNumber(out, "shippingPrice", shippingPrice);
  return out;
}

std::shared_ptr<GLWOrderLineItem> GLWOrderLineItem::orderLineItemFromJSON(const Value& json, OptionalError* error) {
  // Returns null when typeIs rejects the input, and leaves the error to typeIs.
  if (!typeIs(json, "publisherOrderLineItem", error)) return nullptr;
  auto i = std::make_shared<GLWOrderLineItem>();
  i->type = orderLineItemTypeFromTypeCode(textAt(json, "type"));
  // Numeric fields keep the raw Value received, whatever its JSON kind, and toJSON writes it back
  // unless it is null.
  i->itemId = valueAt(json, "itemId");
  i->itemDescription = textAt(json, "description");
  i->quantity = valueAt(json, "quantity");
  i->projectId = valueAt(json, "projectId");
  i->itemPrice = valueAt(json, "itemPrice");
  i->shippingPrice = valueAt(json, "shippingPrice");
  return i;
}

std::string GLWOrderLineItem::description() const { return jsonText(toJSON()); }

// ---- payment infos ----

Dict GLWOrderPaymentInfo::toJSON() const {
  // Only the typeName is always written; every other field appears only when present.
  Dict out{{"typeName", Value("publisherOrderPaymentInfo")}};
  put(out, "paymentType", paymentType);
  put(out, "cardNumber", cardNumber);
  put(out, "displayCardNumber", displayCardNumber);
  put(out, "cardType", cardType);
  put(out, "cardHolderName", cardHolderName);
  put(out, "expiration", expiration);
  put(out, "cvv2", cvv2);
  put(out, "saveToAccount", saveToAccount);
  put(out, "issueDate", issueDate);
  put(out, "issueNumber", issueNumber);
  return out;
}

// Reads the same text fields the writer emits, except saveToAccount.
std::shared_ptr<GLWOrderPaymentInfo> GLWOrderPaymentInfo::paymentInfoFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "publisherOrderPaymentInfo", error)) return nullptr;
  auto p = std::make_shared<GLWOrderPaymentInfo>();
  p->paymentType = textAt(json, "paymentType");
  p->cardNumber = textAt(json, "cardNumber");
  p->displayCardNumber = textAt(json, "displayCardNumber");
  p->cardType = textAt(json, "cardType");
  p->cardHolderName = textAt(json, "cardHolderName");
  p->expiration = textAt(json, "expiration");
  p->cvv2 = textAt(json, "cvv2");
  p->issueDate = textAt(json, "issueDate");
  p->issueNumber = textAt(json, "issueNumber");
  return p;
}

std::string GLWOrderPaymentInfo::description() const { return jsonText(toJSON()); }

// ---- addresses ----

std::shared_ptr<GLWOrderAddress> GLWOrderAddress::withAddressBook(const GLWAddressBook& contact) {
  auto a = std::make_shared<GLWOrderAddress>();
  // The order address takes its name from firstName alone.
  a->name = contact.firstName;
  if (const auto& place = contact.address) {
    a->street1 = place->street1;
    a->street2 = place->street2;
    a->street3 = place->street3;
    a->city = place->city;
    a->province = place->province;
    a->postalCode = place->postalCode;
    a->country = place->country;
    // The phone comes from the address when that is non-empty, and otherwise from the contact's
    // phoneNumber when that is non-empty. An address phone of "" with a contact number "555" gives
    // "555".
    if (place->phone && !place->phone->empty()) a->phone = place->phone;
  }
  if (!a->phone && contact.phoneNumber && !contact.phoneNumber->empty()) a->phone = contact.phoneNumber;
  return a;
}

Dict GLWOrderAddress::toJSON() const {
  Dict out{{"typeName", Value("publisherOrderAddress")}};
  putNumber(out, "addressId", addressId);
  put(out, "name", name);
  put(out, "street1", street1);
  put(out, "street2", street2);
  put(out, "street3", street3);
  put(out, "city", city);
  put(out, "province", province);
  put(out, "postalCode", postalCode);
  put(out, "country", country);
  put(out, "phone", phone);
  return out;
}

std::shared_ptr<GLWOrderAddress> GLWOrderAddress::orderAddressFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "publisherOrderAddress", error)) return nullptr;
  auto a = std::make_shared<GLWOrderAddress>();
  a->addressId = valueAt(json, "addressId");
  a->name = textAt(json, "name");
  a->street1 = textAt(json, "street1");
  a->street2 = textAt(json, "street2");
  a->street3 = textAt(json, "street3");
  a->city = textAt(json, "city");
  a->province = textAt(json, "province");
  a->postalCode = textAt(json, "postalCode");
  a->country = textAt(json, "country");
  a->phone = textAt(json, "phone");
  // An input missing all ten fields is refused with kGLWErrorUnexpectedReply, using the JSON
  // itself as the description. A single field, such as city, is enough to pass.
  if (a->addressId.isNull() && !a->name && !a->street1 && !a->street2 && !a->street3 && !a->city && !a->province &&
      !a->postalCode && !a->country && !a->phone) {
    // No address at all: refused as a mismatch.
    if (error)
      *error = GLWPublisherError(kGLWErrorUnexpectedReply,
                                 GLWProtocolBodyHelper::instance().errorUserInfoForDescription(json));
    return nullptr;
  }
  return a;
}

std::string GLWOrderAddress::description() const { return jsonText(toJSON()); }

// ---- order ----

GLWOrderStatus GLWOrder::orderStatusFromStatusCode(const std::optional<std::string>& code) {
  // Uses the same fallback as the item type: an absent or unmatched code gives UNKNOWN.
  return static_cast<GLWOrderStatus>(lookUp(kStatuses, code, false));
}
GLWOrderStatus GLWOrder::orderStatusFromStatusString(const std::optional<std::string>& text) {
  return static_cast<GLWOrderStatus>(lookUp(kStatuses, text, true));
}
std::string GLWOrder::statusCodeFromOrderStatus(GLWOrderStatus status) {
  return entry(kStatuses, static_cast<std::int32_t>(status)).code;
}
std::string GLWOrder::statusStringFromOrderStatus(GLWOrderStatus status) {
  return entry(kStatuses, static_cast<std::int32_t>(status)).display;
}

std::shared_ptr<GLWOrder> GLWOrder::withOrder(const GLWOrder& o) {
  // The addresses, line items and payment infos are copied into new objects, skipping null
  // entries. store and the scalar fields are assigned.
  auto c = std::make_shared<GLWOrder>();
  c->orderId = o.orderId;
  c->orderCashBalance = o.orderCashBalance;
  c->acctCashBalance = o.acctCashBalance;
  c->total = o.total;
  c->subtotal = o.subtotal;
  c->shipping = o.shipping;
  c->tax = o.tax;
  c->store = o.store;
  c->shippingOption = o.shippingOption;
  c->couponCode = o.couponCode;
  if (o.shippingAddress) c->shippingAddress = std::make_shared<GLWOrderAddress>(*o.shippingAddress);
  if (o.billingAddress) c->billingAddress = std::make_shared<GLWOrderAddress>(*o.billingAddress);
  for (const auto& item : o.lineItems)
    if (item) c->lineItems.push_back(GLWOrderLineItem::withOrderLineItem(*item));
  for (const auto& info : o.paymentInfos)
    if (info) c->paymentInfos.push_back(std::make_shared<GLWOrderPaymentInfo>(*info));
  c->signature = o.signature;
  return c;
}

Dict GLWOrder::toJSON() const {
  // status is always written, from statusCode.
  Dict out{{"typeName", Value("publisherOrder")}, {"status", Value(statusCode())}};
  put(out, "orderId", orderId);
  putNumber(out, "orderCashBalance", orderCashBalance);
  putNumber(out, "acctCashBalance", acctCashBalance);
  putNumber(out, "total", total);
  putNumber(out, "subtotal", subtotal);
  putNumber(out, "shipping", shipping);
  putNumber(out, "tax", tax);
  if (store) out["store"] = Value(store->toJSON());
  put(out, "shippingOption", shippingOption);
  put(out, "couponCode", couponCode);
  if (shippingAddress) out["shippingAddress"] = Value(shippingAddress->toJSON());
  if (billingAddress) out["billingAddress"] = Value(billingAddress->toJSON());
  // Lists are written only when non-empty, and the payments key is the singular "paymentInfo",
  // which the reader expects too.
  if (!lineItems.empty())
    out["lineItems"] = Value(glw_model::writeModels(lineItems, [](const GLWOrderLineItem& i) { return i.toJSON(); }));
  if (!paymentInfos.empty())
    out["paymentInfo"] =
        Value(glw_model::writeModels(paymentInfos, [](const GLWOrderPaymentInfo& p) { return p.toJSON(); }));
  // An empty signature is left out, like an absent one.
  if (signature && !signature->empty()) out["signature"] = Value(*signature);
  return out;
}

std::shared_ptr<GLWOrder> GLWOrder::orderFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "publisherOrder", error)) return nullptr;
  // Both lists are read before the order is built, and a failure from readModels ends the read
  // with the error it set.
  auto items = glw_model::readModels<GLWOrderLineItem>(
      listAt(json, "lineItems"),
      [](const Value& e, OptionalError* err) { return GLWOrderLineItem::orderLineItemFromJSON(e, err); }, error);
  if (!items) return nullptr;
  auto payments = glw_model::readModels<GLWOrderPaymentInfo>(
      listAt(json, "paymentInfo"),
      [](const Value& e, OptionalError* err) { return GLWOrderPaymentInfo::paymentInfoFromJSON(e, err); }, error);
  if (!payments) return nullptr;
  auto o = std::make_shared<GLWOrder>();
  o->orderId = textAt(json, "orderId");
  o->status = orderStatusFromStatusCode(textAt(json, "status"));
  o->total = valueAt(json, "total");
  o->subtotal = valueAt(json, "subtotal");
  o->shipping = valueAt(json, "shipping");
  o->shippingOption = textAt(json, "shippingOption");
  o->tax = valueAt(json, "tax");
  o->orderCashBalance = valueAt(json, "orderCashBalance");
  o->acctCashBalance = valueAt(json, "acctCashBalance");
  o->couponCode = textAt(json, "couponCode");
  o->lineItems = std::move(*items);
  o->paymentInfos = std::move(*payments);
  o->signature = textAt(json, "signature");
  // store and the two addresses are read only when their key is present; a present part that
  // cannot be read fails the whole order.
  if (const Value* store = json.find("store")) {
    o->store = GLWRetailStore::retailStoreFromJSON(*store, error);
    if (!o->store) return nullptr;
  }
  if (const Value* shipping = json.find("shippingAddress")) {
    o->shippingAddress = GLWOrderAddress::orderAddressFromJSON(*shipping, error);
    if (!o->shippingAddress) return nullptr;
  }
  if (const Value* billing = json.find("billingAddress")) {
    o->billingAddress = GLWOrderAddress::orderAddressFromJSON(*billing, error);
    if (!o->billingAddress) return nullptr;
  }
  return o;
}

std::string GLWOrder::description() const { return jsonText(toJSON()); }

// ---- history ----

Dict GLWHistoryOrder::toJSON() const {
  Dict out;
  put(out, "estimateDate", estimateDate);
  put(out, "typeName", typeName);
  put(out, "invoiceDate", invoiceDate);
  put(out, "displayOrderId", displayOrderId);
  put(out, "currencyCode", currencyCode);
  put(out, "orderDescription", orderDescription);
  put(out, "projectId", projectId);
  put(out, "orderStatus", orderStatus);
  put(out, "orderId", orderId);
  put(out, "formattedCurrency", formattedCurrency);
  return out;
}

std::shared_ptr<GLWHistoryOrder> GLWHistoryOrder::orderFromJSON(const Value& json, OptionalError* error) {
  // Accepts any dictionary and keeps typeName as an ordinary field, so writing the order back
  // reproduces it.
  if (!json.isDict()) {
    if (error)
      *error = GLWPublisherError(kGLWErrorUnexpectedReply,
                                 GLWProtocolBodyHelper::instance().errorUserInfoForDescription(json));
    return nullptr;
  }
  auto h = std::make_shared<GLWHistoryOrder>();
  h->estimateDate = textAt(json, "estimateDate");
  h->typeName = textAt(json, "typeName");
  h->invoiceDate = textAt(json, "invoiceDate");
  h->displayOrderId = textAt(json, "displayOrderId");
  h->currencyCode = textAt(json, "currencyCode");
  h->orderDescription = textAt(json, "orderDescription");
  h->projectId = textAt(json, "projectId");
  h->orderStatus = textAt(json, "orderStatus");
  h->orderId = textAt(json, "orderId");
  h->formattedCurrency = textAt(json, "formattedCurrency");
  return h;
}

std::string GLWHistoryOrder::description() const { return jsonText(toJSON()); }

// ---- order error ----

GLWOrderError::GLWOrderError(std::optional<std::string> name, const OptionalError& error) : userName(std::move(name)) {
  // userName is always set. A missing error, or user info that is not a dictionary or is empty,
  // leaves every other field unset.
  if (!error || !error->userInfo.isDict() || error->userInfo.dict().empty()) return;
  const Value& info = error->userInfo;
  // With an errorCause, errorID comes from the top-level "errorid", and the cause decides where
  // errorCause comes from.
  if (const Value* cause = info.find("errorCause")) {
    errorID = textAt(info, "errorid");
    // The underlying error's own user info: an error value, or its user
    // info given as a dictionary.
    Value causeInfo;
    // The cause may be an error object, whose user info is used, or a dictionary, which is used as
    // it is.
    if (auto e = cause->object<platform::Error>())
      causeInfo = e->userInfo;
    else if (cause->isDict())
      causeInfo = *cause;
    // A non-empty cause info supplies errorCause from its errorDescription's errorMessage, and
    // only when that description is a dictionary. Otherwise the top-level errorDescription text is
    // used.
    if (causeInfo.isDict() && !causeInfo.dict().empty()) {
      if (const Value* d = causeInfo.find("errorDescription"); d && d->isDict()) errorCause = textAt(*d, "errorMessage");
    } else {
      errorCause = textAt(info, "errorDescription");
    }
    return;
  }
  // An errorDescription without a cause sets only errorID and leaves errorCause unset.
  if (info.find("errorDescription")) {
    errorID = textAt(info, "errorid");
    return;
  }
  // Otherwise errorCause is the localized description, and errorID stays unset.
  errorCause = textAt(info, platform::kLocalizedDescriptionKey);
}
