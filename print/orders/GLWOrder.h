// The print service's order in its wire form ("publisherOrder"), with its
// line items ("publisherOrderLineItem"), ways of payment
// ("publisherOrderPaymentInfo", a list under the singular key
// "paymentInfo" both ways) and addresses ("publisherOrderAddress"); the
// lighter history record (GLWHistoryOrder) and the record the order error
// screen shows (GLWOrderError).
//
// - Status codes: "BROWSING" 0, "CONFIRMED" 1, "PROCESSING" 2, "SHIPPED" 3,
//   "PRECONFIRMED" 4, "VOIDED" 5, "UNKNOWN" 6 (display "Browsing" ...
//   "Unknown"); line-item types "ITEM_PRICE" 0, "DISCOUNT" 1, "UNKNOWN" 2
//   (display "Item Price", "Discount", "UNKNOWN"). From text: exact, case-
//   sensitive; anything else (absent too) is UNKNOWN.
// - Writers put "typeName" and the status (or type) code always, then only
//   what is set; an order writes "lineItems" and "paymentInfo" only when not
//   empty and "signature" only when not empty. `isDummyOrder` and
//   `invoiceDate` never travel.
// - Readers type-check every object (error 21); a failing line item,
//   payment info, store or address fails the whole order with its error. An
//   address of which none of the ten fields is present is refused with 21.
//   A payment info's "saveToAccount" is sent, never read back. Text fields
//   given as anything but text read as unset; numbers are kept as the reply
//   gave them (null when unset).
// - History records are read without type check; an element that is not
//   an object cannot be read (error 21) and the history task skips it.
// - Copies: an order's copy is BROWSING, without invoice date or dummy mark,
//   shares the store and copies addresses, line items (without their
//   descriptions) and payment infos.
// - `description()` is the text of the JSON form (for logs).
//
// Threads: plain models, no locks: one thread at a time (the main thread in
// the kit). Ownership: shared; an order owns its parts (the store may be
// shared with the copy it came from). Failure: error values, never a throw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/orders/GLWRetailStore.h"
#include "print/recipients/GLWAddress.h"

enum class GLWOrderStatus : std::int32_t {
  BROWSING = 0,
  CONFIRMED = 1,
  PROCESSING = 2,
  SHIPPED = 3,
  PRECONFIRMED = 4,
  VOIDED = 5,
  UNKNOWN = 6
};

enum class GLWOrderLineItemType : std::int32_t { ITEM_PRICE = 0, DISCOUNT = 1, UNKNOWN = 2 };

class GLWOrderLineItem {
 public:
  GLWOrderLineItem() = default;
  // A copy without the description.
  static std::shared_ptr<GLWOrderLineItem> withOrderLineItem(const GLWOrderLineItem& other);

  platform::Value itemId;
  GLWOrderLineItemType type = GLWOrderLineItemType::ITEM_PRICE;
  std::optional<std::string> itemDescription;  // "description"
  platform::Value quantity, projectId, itemPrice, shippingPrice;

  std::string typeCode() const { return typeCodeFromOrderLineItemType(type); }
  void setTypeCode(const std::optional<std::string>& code) { type = orderLineItemTypeFromTypeCode(code); }
  std::string typeString() const { return typeStringFromOrderLineItemType(type); }
  void setTypeString(const std::optional<std::string>& text) { type = orderLineItemTypeFromTypeString(text); }

  static GLWOrderLineItemType orderLineItemTypeFromTypeCode(const std::optional<std::string>& code);
  static GLWOrderLineItemType orderLineItemTypeFromTypeString(const std::optional<std::string>& text);
  static std::string typeCodeFromOrderLineItemType(GLWOrderLineItemType type);
  static std::string typeStringFromOrderLineItemType(GLWOrderLineItemType type);

  platform::Dict toJSON() const;
  static std::shared_ptr<GLWOrderLineItem> orderLineItemFromJSON(const platform::Value& json,
                                                                 platform::OptionalError* error);
  std::string description() const;
};

class GLWOrderPaymentInfo {
 public:
  std::optional<std::string> paymentType, cardNumber, displayCardNumber, cardType, cardHolderName, expiration, cvv2,
      saveToAccount, issueDate, issueNumber;

  platform::Dict toJSON() const;
  static std::shared_ptr<GLWOrderPaymentInfo> paymentInfoFromJSON(const platform::Value& json,
                                                                  platform::OptionalError* error);
  std::string description() const;
};

class GLWOrderAddress {
 public:
  GLWOrderAddress() = default;
  // The address a contact stands for: its first name alone as the name, its
  // address's fields, the address's phone or else the contact's.
  static std::shared_ptr<GLWOrderAddress> withAddressBook(const GLWAddressBook& contact);

  platform::Value addressId;
  std::optional<std::string> name, street1, street2, street3, city, province, postalCode, country, phone;

  platform::Dict toJSON() const;
  static std::shared_ptr<GLWOrderAddress> orderAddressFromJSON(const platform::Value& json,
                                                               platform::OptionalError* error);
  std::string description() const;
};

class GLWOrder {
 public:
  GLWOrder() = default;
  // The copy the summary screen saves with a new coupon (see above).
  static std::shared_ptr<GLWOrder> withOrder(const GLWOrder& other);

  std::optional<std::string> orderId;
  GLWOrderStatus status = GLWOrderStatus::BROWSING;
  platform::Value total, subtotal, shipping, tax;
  std::vector<std::shared_ptr<GLWOrderLineItem>> lineItems;
  std::shared_ptr<GLWRetailStore> store;
  std::shared_ptr<GLWOrderAddress> shippingAddress, billingAddress;
  std::vector<std::shared_ptr<GLWOrderPaymentInfo>> paymentInfos;
  bool isDummyOrder = false;
  std::optional<std::string> shippingOption;
  platform::Value orderCashBalance, acctCashBalance;
  std::optional<std::string> couponCode;
  std::optional<std::string> invoiceDate;
  std::optional<std::string> signature;

  std::string statusCode() const { return statusCodeFromOrderStatus(status); }
  void setStatusCode(const std::optional<std::string>& code) { status = orderStatusFromStatusCode(code); }
  std::string statusString() const { return statusStringFromOrderStatus(status); }
  void setStatusString(const std::optional<std::string>& text) { status = orderStatusFromStatusString(text); }

  static GLWOrderStatus orderStatusFromStatusCode(const std::optional<std::string>& code);
  static GLWOrderStatus orderStatusFromStatusString(const std::optional<std::string>& text);
  static std::string statusCodeFromOrderStatus(GLWOrderStatus status);
  static std::string statusStringFromOrderStatus(GLWOrderStatus status);

  platform::Dict toJSON() const;
  static std::shared_ptr<GLWOrder> orderFromJSON(const platform::Value& json, platform::OptionalError* error);
  std::string description() const;
};

class GLWHistoryOrder {
 public:
  std::optional<std::string> estimateDate, typeName, invoiceDate, displayOrderId, currencyCode, orderDescription,
      projectId, orderStatus, orderId, formattedCurrency;

  platform::Dict toJSON() const;
  // Any object; nothing (error 21) only for a value that is not an object.
  static std::shared_ptr<GLWHistoryOrder> orderFromJSON(const platform::Value& json, platform::OptionalError* error);
  std::string description() const;
};

class GLWOrderError {
 public:
  GLWOrderError(std::optional<std::string> userName, const platform::OptionalError& error);
  std::optional<std::string> userName, errorID, errorCause;
};
