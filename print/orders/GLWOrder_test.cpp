// The order model: its wire form read from and written to small JSON
// fixtures, its copies and the order error record.
#include <gtest/gtest.h>

#include "print/orders/GLWOrder.h"
#include "print/orders/test_support.h"

using platform::Value;

namespace {

// Thin wrappers over the shared test support: json parses a fixture text, and text writes a
// dictionary back so that whole written forms can be compared as strings.
Value json(const std::string& text) { return PrintOrdersTest::json(text); }
std::string text(const platform::Dict& d) { return PrintOrdersTest::text(Value(d)); }

// An order holding nothing but its typeName reads without error, with status UNKNOWN and no items,
// payments, shipping address or store. Writing it back gives only the status and the mark, keys in
// alphabetical order.
TEST(GLWOrderModel, AnOrderWithOnlyItsMarkReadsAsUnknown) {
  platform::OptionalError error;
  auto order = GLWOrder::orderFromJSON(json(R"({"typeName":"publisherOrder"})"), &error);
  ASSERT_TRUE(order);
  EXPECT_FALSE(error);
  EXPECT_EQ(order->status, GLWOrderStatus::UNKNOWN);
  EXPECT_TRUE(order->lineItems.empty());
  EXPECT_TRUE(order->paymentInfos.empty());
  EXPECT_FALSE(order->shippingAddress);
  EXPECT_FALSE(order->store);
  EXPECT_EQ(text(order->toJSON()), R"({"status":"UNKNOWN","typeName":"publisherOrder"})");
}

TEST(GLWOrderModel, StatusAndTypeCodes) {
  struct Case {
    std::optional<std::string> code;
    GLWOrderStatus status;
  };
  // Status codes match exactly: the lower-case, empty and absent codes all read as UNKNOWN rather
  // than failing the read.
  for (const Case& c : {Case{"BROWSING", GLWOrderStatus::BROWSING}, Case{"browsing", GLWOrderStatus::UNKNOWN},
                        Case{"VOIDED", GLWOrderStatus::VOIDED}, Case{"PRECONFIRMED", GLWOrderStatus::PRECONFIRMED},
                        Case{"", GLWOrderStatus::UNKNOWN}, Case{std::nullopt, GLWOrderStatus::UNKNOWN}}) {
    // The streamed text names the failing case, with "(absent)" standing for the nullopt one.
    EXPECT_EQ(GLWOrder::orderStatusFromStatusCode(c.code), c.status) << c.code.value_or("(absent)");
  }
  auto order = GLWOrder::orderFromJSON(json(R"({"typeName":"publisherOrder","status":"BROWSING"})"), nullptr);
  EXPECT_EQ(order->status, GLWOrderStatus::BROWSING);
  EXPECT_EQ(Value(order->toJSON())["status"].text(), "BROWSING");
  // setStatusString takes the display text, not the code. "Shipped" sets SHIPPED, while the code
  // "SHIPPED" given as display text leaves a status whose display text is "Unknown".
  order->setStatusString("Shipped");
  EXPECT_EQ(order->statusCode(), "SHIPPED");
  order->setStatusString("SHIPPED");
  EXPECT_EQ(order->statusString(), "Unknown");

  // Line items decode their own type code; the second item has no type and no price.
  auto items = GLWOrder::orderFromJSON(
      json(R"({"typeName":"publisherOrder","lineItems":[{"typeName":"publisherOrderLineItem","type":"DISCOUNT",
        "itemPrice":-2.5,"quantity":1},{"typeName":"publisherOrderLineItem","description":"4x6 prints"}]})"),
      nullptr);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->lineItems.size(), 2u);
  EXPECT_EQ(items->lineItems[0]->typeString(), "Discount");
  EXPECT_EQ(items->lineItems[0]->itemPrice.doubleValue(), -2.5);
  // An unknown item type displays as "UNKNOWN" in capitals, unlike the order status's "Unknown"
  // above.
  EXPECT_EQ(items->lineItems[1]->type, GLWOrderLineItemType::UNKNOWN);
  EXPECT_EQ(items->lineItems[1]->typeString(), "UNKNOWN");
}

TEST(GLWOrderModel, WritingLeavesOutEmptyListsAndSignature) {
  // A fresh order defaults to BROWSING. The written form drops the empty signature and the empty
  // line item list, and lists the payment infos under the singular key "paymentInfo".
  GLWOrder order;
  order.signature = "";
  order.total = Value(12.5);
  order.couponCode = "SAVE5";
  auto pay = std::make_shared<GLWOrderPaymentInfo>();
  pay->paymentType = "ALP";
  pay->saveToAccount = "true";
  order.paymentInfos.push_back(pay);
  const std::string written = text(order.toJSON());
  // The expected text is split over two raw literals only for length; they concatenate into one
  // JSON object.
  EXPECT_EQ(written,
            R"({"couponCode":"SAVE5","paymentInfo":[{"paymentType":"ALP","saveToAccount":"true",)"
            R"("typeName":"publisherOrderPaymentInfo"}],"status":"BROWSING","total":12.5,"typeName":"publisherOrder"})");
  // Reading the written text back checks the round trip: the list returns under the same key, but
  // saveToAccount is written and not read.
  auto back = GLWOrder::orderFromJSON(json(written), nullptr);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->paymentInfos.size(), 1u) << "the payment list travels under the singular key";
  EXPECT_EQ(back->paymentInfos[0]->paymentType, "ALP");
  EXPECT_FALSE(back->paymentInfos[0]->saveToAccount) << "a request-only flag";
}

TEST(GLWOrderModel, APartThatCannotBeReadFailsTheOrder) {
  // Each fixture breaks exactly one part: an address with only its mark, a wrong typeName on a
  // billing address, a line item, a payment info or the order itself, a store with only its mark,
  // and a top-level array.
  const char* cases[] = {
      R"({"typeName":"publisherOrder","shippingAddress":{"typeName":"publisherOrderAddress"}})",
      R"({"typeName":"publisherOrder","billingAddress":{"typeName":"address","name":"Ann"}})",
      R"({"typeName":"publisherOrder","lineItems":[{"typeName":"publisherOrderLineItem"},{"typeName":"item"}]})",
      R"({"typeName":"publisherOrder","paymentInfo":[{"typeName":"payment"}]})",
      R"({"typeName":"publisherOrder","store":{"typeName":"retailStore"}})",
      R"({"typeName":"order"})",
      R"(["not an order"])",
  };
  for (const char* c : cases) {
    platform::OptionalError error;
    EXPECT_FALSE(GLWOrder::orderFromJSON(json(c), &error)) << c;
    ASSERT_TRUE(error) << c;
    // In each case the read returns no order and reports kGLWErrorUnexpectedReply, so no partly
    // read order reaches the caller.
    EXPECT_EQ(error->code, kGLWErrorUnexpectedReply) << c;
  }
  // An address holding one field is an address.
  auto order = GLWOrder::orderFromJSON(
      json(R"({"typeName":"publisherOrder","shippingAddress":{"typeName":"publisherOrderAddress","addressId":7}})"),
      nullptr);
  // One field beside the mark is enough for the address to read, here addressId 7 as a number.
  ASSERT_TRUE(order && order->shippingAddress);
  EXPECT_EQ(order->shippingAddress->addressId.intValue(), 7);
}

TEST(GLWOrderModel, ACopyIsBrowsingAndItsItemsHaveNoDescriptions) {
  auto order = GLWOrder::orderFromJSON(
      json(R"({"typeName":"publisherOrder","orderId":"PLB_1_100001_1","status":"CONFIRMED","couponCode":"SAVE5",
        "total":10,"signature":"a=1&b=2","shippingOption":"UFC",
        "lineItems":[{"typeName":"publisherOrderLineItem","itemId":3,"type":"ITEM_PRICE","description":"4x6",
          "quantity":4,"projectId":99,"itemPrice":2.5}],
        "shippingAddress":{"typeName":"publisherOrderAddress","name":"Ann","city":"深圳"},
        "store":{"typeName":"retailStore","address":{"typeName":"storeAddress","city":"深圳"}}})"),
      nullptr);
  ASSERT_TRUE(order);
  // These are set after reading, so the copy's cleared values cannot have come from the fixture.
  order->isDummyOrder = true;
  order->invoiceDate = "Dec 16, 2026";
  // withOrder copies an order for placing again. The status goes back to BROWSING, while coupon,
  // id and signature are kept. isDummyOrder and invoiceDate are cleared. The store pointer is
  // shared, but the shipping address is a new object with the same fields. Line items keep
  // quantity and project but lose their description.
  auto copy = GLWOrder::withOrder(*order);
  EXPECT_EQ(copy->status, GLWOrderStatus::BROWSING);
  EXPECT_EQ(copy->couponCode, "SAVE5");
  EXPECT_EQ(copy->orderId, order->orderId);
  EXPECT_EQ(copy->signature, "a=1&b=2");
  EXPECT_FALSE(copy->isDummyOrder);
  EXPECT_FALSE(copy->invoiceDate);
  EXPECT_EQ(copy->store, order->store) << "the store is shared";
  ASSERT_TRUE(copy->shippingAddress);
  // Compares the pointers, not the contents: the copy's address must be a distinct object.
  EXPECT_NE(copy->shippingAddress, order->shippingAddress);
  EXPECT_EQ(copy->shippingAddress->city, "深圳");
  ASSERT_EQ(copy->lineItems.size(), 1u);
  EXPECT_FALSE(copy->lineItems[0]->itemDescription);
  EXPECT_EQ(copy->lineItems[0]->quantity.intValue(), 4);
  EXPECT_EQ(copy->lineItems[0]->projectId.intValue(), 99);
}

TEST(GLWOrderModel, AnAddressFromAContact) {
  GLWAddressBook contact;
  contact.firstName = "Ann";
  contact.lastName = "Li";
  contact.phoneNumber = "13800138000";
  contact.address = std::make_shared<GLWAddressBookAddress>();
  contact.address->city = "深圳";
  // An empty phone on the contact's address falls back to the contact's phoneNumber; a non-empty
  // one, set below, wins.
  contact.address->phone = "";
  // The address takes the contact's first name alone as its name and the city from the contact's
  // address, and gets no addressId.
  auto address = GLWOrderAddress::withAddressBook(contact);
  EXPECT_EQ(address->name, "Ann");
  EXPECT_EQ(address->city, "深圳");
  EXPECT_EQ(address->phone, "13800138000");
  EXPECT_TRUE(address->addressId.isNull());
  contact.address->phone = "0755";
  EXPECT_EQ(GLWOrderAddress::withAddressBook(contact)->phone, "0755");
}

TEST(GLWOrderModel, HistoryRecordsKeepTheirOwnMark) {
  platform::OptionalError error;
  // History records do not check their typeName: any mark is kept and written back unchanged.
  auto h = GLWHistoryOrder::orderFromJSON(
      json(R"({"typeName":"anything","orderId":"PLB_1_100001_1","displayOrderId":"100001","invoiceDate":"Dec 16, 2026"})"),
      &error);
  ASSERT_TRUE(h);
  EXPECT_FALSE(error);
  EXPECT_EQ(h->typeName, "anything");
  EXPECT_EQ(text(h->toJSON()),
            R"({"displayOrderId":"100001","invoiceDate":"Dec 16, 2026","orderId":"PLB_1_100001_1","typeName":"anything"})");
  // A number element, not a dictionary, fails the read.
  EXPECT_FALSE(GLWHistoryOrder::orderFromJSON(json("[7]").at(0), &error)) << "a number is no record";
}

TEST(GLWOrderModel, TheOrderErrorRecord) {
  using platform::Dict;
  // The underlying error carries its message two levels deep, under errorDescription and then
  // errorMessage, which is where a cause's text is looked up.
  const platform::Error underlying("NSURLErrorDomain", -1001,
                                   Value(Dict{{"errorDescription", Value(Dict{{"errorMessage", Value("timed out")}})}}));
  struct Case {
    const char* what;
    platform::OptionalError error;
    GLWText id, cause;
  };
  // errorID comes from "errorid". errorCause is the cause's nested errorMessage when the cause has
  // user info, or the outer errorDescription when the cause has none. With no cause it is nothing,
  // even when errorDescription is set. A plain localised description given alone becomes the
  // cause. No error, or no user info, leaves both empty.
  const Case cases[] = {
      {"no error", std::nullopt, std::nullopt, std::nullopt},
      {"no user info", platform::Error("com.glimpera.PublisherAuth", 31), std::nullopt, std::nullopt},
      {"description and id",
       platform::Error("com.glimpera.PublisherAuth", 31,
                       Value(Dict{{"errorDescription", Value("bad")}, {"errorid", Value("E-1")}})),
       "E-1", std::nullopt},
      {"a cause with its own info",
       platform::Error("com.glimpera.PublisherAuth", 31,
                       Value(Dict{{"errorCause", Value::object(std::make_shared<platform::Error>(underlying))},
                                  {"errorid", Value("E-2")},
                                  {"errorDescription", Value("outer")}})),
       "E-2", "timed out"},
      {"a cause without info",
       platform::Error("com.glimpera.PublisherAuth", 31,
                       Value(Dict{{"errorCause", Value::object(std::make_shared<platform::Error>("X", 1))},
                                  {"errorid", Value("E-3")},
                                  {"errorDescription", Value("outer")}})),
       "E-3", "outer"},
      {"only a localised description", platform::Error("NSURLErrorDomain", -1009, std::string("offline")),
       std::nullopt, "offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The user name is stored as given, whatever the error.
    GLWOrderError record("ann@example.com", c.error);
    EXPECT_EQ(record.userName, "ann@example.com");
    EXPECT_EQ(record.errorID, c.id);
    EXPECT_EQ(record.errorCause, c.cause);
  }
}

}  // namespace
