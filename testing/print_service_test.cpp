// The local print service's checkout prices and its address book, spoken to
// with a plain HTTP client as a signed-in print account.
#include "testing/print_service.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

constexpr const char* kRest = "/services/rest/v2/";
constexpr const char* kEmail = "demo@print.local";

class PrintServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    print_ = std::make_shared<PrintService>();
    print_->addClient("key", "secret");
    print_->addAccount(kEmail, "demo");
    service_.addService(print_);
    ASSERT_TRUE(service_.start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
    // The partner's token, then the account's sign-in with it.
    auto grant = client_->Post(PrintService::kTokenPath, "grant_type=client_credentials&client_id=key&client_secret=secret",
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(grant);
    ASSERT_EQ(grant->status, 200) << grant->body;
    token_ = parse(grant->body)["access_token"].stringValue();
    const Value login = call("PUT", "loginrestricted?glw_cobrand=plimbo",
                             Value(Dict{{"typeName", Value("loginRestrictedRequest")},
                                        {"email", Value(kEmail)},
                                        {"password", Value("demo")}}));
    token_ = login["oAuth2AccessToken"].stringValue();
    ASSERT_FALSE(token_.empty());
  }
  void TearDown() override { service_.stop(); }

  static Value parse(const std::string& text) {
    return platform::JSONSerialization::JSONObjectWithString(text).value_or(Value());
  }
  // A REST call as the signed-in account; the reply's body (null when the
  // call failed, with the status in `status`).
  Value call(const std::string& method, const std::string& path, const Value& body = Value(), int* status = nullptr) {
    const httplib::Headers headers{{"Authorization", "OAuth " + token_}};
    const std::string url = std::string(kRest) + path;
    const std::string text =
        body.isNull() ? std::string() : platform::JSONSerialization::stringWithJSONObject(body).value_or("");
    httplib::Result r = method == "GET"    ? client_->Get(url, headers)
                        : method == "PUT"  ? client_->Put(url, headers, text, "application/json")
                                           : client_->Post(url, headers, text, "application/json");
    if (status) *status = r ? r->status : 0;
    if (!r || r->status != 200) {
      if (!status) ADD_FAILURE() << method << " " << path << ": " << (r ? r->body : "no answer");
      return Value();
    }
    return parse(r->body);
  }
  // A prints project of `prints` surfaces, as the kit saves one; its id.
  long long project(int prints) {
    List surfaces;
    for (int i = 1; i <= prints; ++i)
      surfaces.push_back(Value(Dict{{"typeName", Value("surface")}, {"surfaceNumber", Value(static_cast<long long>(i))}}));
    const Value saved =
        call("POST", "project/@me/@self",
             Value(Dict{{"typeName", Value("genericProjectDetail")},
                        {"surfaceCategories", Value(List{Value(Dict{{"typeName", Value("surfaceCategory")},
                                                                    {"categoryName", Value("4x6 print")},
                                                                    {"surfaces", Value(std::move(surfaces))}})})}}));
    return saved["entry"]["projectId"].intValue();
  }
  // A new order of one product line item, as the kit saves one; the order
  // the service answers.
  Value order(long long sets, std::optional<long long> projectId, const std::string& coupon = "") {
    Dict item{{"typeName", Value("publisherOrderLineItem")},
              {"type", Value("ITEM_PRICE")},
              {"quantity", Value(sets)}};
    if (projectId) item["projectId"] = Value(*projectId);
    Dict body{{"typeName", Value("publisherOrder")},
              {"partnerId", Value("Plimbo")},
              {"status", Value("BROWSING")},
              {"shippingOption", Value("UFC")},
              {"paymentInfo", Value(List{Value(Dict{{"typeName", Value("publisherOrderPaymentInfo")},
                                                    {"paymentType", Value("ALP")}})})},
              {"lineItems", Value(List{Value(std::move(item))})}};
    if (!coupon.empty()) body["couponCode"] = Value(coupon);
    return call("POST", "order/@me/@self", Value(std::move(body)))["entry"];
  }

  LocalService service_;
  std::shared_ptr<PrintService> print_;
  std::unique_ptr<httplib::Client> client_;
  std::string token_;
};

// A set of prints holds a print of every photo of its project: a product
// line costs the price of a print times the prints of a set times the sets,
// as the checkout's product row shows it, and the totals agree with it.
TEST_F(PrintServiceTest, AProductLineCostsThePricePerPrintTimesPrintsPerSetTimesSets) {
  PrintService::CheckoutPricing pricing;  // 3.00 a print, 8.00 shipping
  pricing.coupons["BIG"] = {100.0, "", 0, 0};
  print_->setCheckoutPricing(pricing);
  struct Case {
    const char* name;
    int prints;  // of the project; 0: the line names no project
    long long sets;
    std::string coupon;
    double subtotal, discount, total;
  };
  const Case cases[] = {
      {"one photo, one set", 1, 1, "", 3.00, 0, 11.00},
      {"two photos, two sets", 2, 2, "", 12.00, 0, 20.00},
      {"three photos, two sets", 3, 2, "", 18.00, 0, 26.00},
      {"no project: a print a set", 0, 2, "", 6.00, 0, 14.00},
      {"a discount at most the subtotal", 2, 2, "BIG", 12.00, 12.00, 8.00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value saved = order(c.sets, c.prints ? std::optional<long long>(project(c.prints)) : std::nullopt, c.coupon);
    ASSERT_TRUE(saved.isDict());
    const Value& item = saved["lineItems"].at(0);
    EXPECT_EQ(item["itemPrice"].doubleValue(), 3.00) << "the price of one print";
    EXPECT_EQ(item["quantity"].intValue(), c.sets) << "the sets as sent";
    EXPECT_DOUBLE_EQ(saved["subtotal"].doubleValue(), c.subtotal);
    EXPECT_DOUBLE_EQ(saved["subtotal"].doubleValue(),
                     item["itemPrice"].doubleValue() * static_cast<double>(c.sets) * (c.prints ? c.prints : 1));
    EXPECT_EQ(saved["shipping"].doubleValue(), 8.00);
    EXPECT_EQ(saved["lineItems"].size(), c.discount > 0 ? 2u : 1u);
    if (c.discount > 0) {
      EXPECT_DOUBLE_EQ(saved["lineItems"].at(1)["itemPrice"].doubleValue(), -c.discount);
    }
    EXPECT_DOUBLE_EQ(saved["total"].doubleValue(), c.total);
  }

  // A new quantity saved on the order is priced the same way.
  const long long id = project(2);
  Value saved = order(1, id);
  ASSERT_TRUE(saved.isDict());
  EXPECT_DOUBLE_EQ(saved["total"].doubleValue(), 14.00);
  Dict update = saved.dict();
  update["partnerId"] = Value("Plimbo");
  update["lineItems"].mutableList().front()["quantity"] = Value(3LL);
  saved = call("PUT", "order/@me/@self/" + saved["orderId"].stringValue(), Value(std::move(update)))["entry"];
  EXPECT_DOUBLE_EQ(saved["subtotal"].doubleValue(), 18.00);
  EXPECT_DOUBLE_EQ(saved["total"].doubleValue(), 26.00);
}

// The people list carries no phone number of a contact, so a recipient the
// kit chose there is saved back without one; the service keeps the number
// it holds, and the saved contact it answers shows it.
TEST_F(PrintServiceTest, ARecipientSavedBackWithoutItsPhoneNumberKeepsIt) {
  const auto demo = [] {
    return Value(Dict{{"typeName", Value("contactType")},
                      {"firstName", Value("张三")},
                      {"phoneNumber", Value("13800138000")},
                      {"address", Value(Dict{{"typeName", Value("addressType")},
                                             {"street1", Value("科技园南路 1 号")},
                                             {"city", Value("深圳市")},
                                             {"province", Value("广东省")},
                                             {"postalCode", Value("518057")},
                                             {"country", Value("CN")}})}});
  };
  print_->addRecipient(kEmail, demo());
  const std::string id = print_->contactsOf(kEmail).front()["contactId"].stringValue();
  std::string path = id;
  std::erase(path, '-');

  const Value people = call("GET", "people/@me/@friends?glw_cobrand=plimbo")["entry"];
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people.at(0)["id"].stringValue(), id);
  EXPECT_EQ(people.at(0).find("phoneNumber"), nullptr) << "a person has no phone number of its own";

  struct Case {
    const char* name;
    std::optional<std::string> sent;  // the body's "phoneNumber"
    std::string kept;
  };
  const Case cases[] = {
      {"chosen from the people list: none sent", std::nullopt, "13800138000"},
      {"a new number", "13900139000", "13900139000"},
      {"none sent again", std::nullopt, "13900139000"},
      {"cleared", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value body = demo();
    body["contactId"] = Value(id);
    body.mutableDict().erase("phoneNumber");
    if (c.sent) body["phoneNumber"] = Value(*c.sent);
    const Value answered = call("PUT", "addressBook/" + path, body)["entry"];
    EXPECT_EQ(answered["phoneNumber"].stringValue(), c.kept);
    EXPECT_EQ(print_->contactsOf(kEmail).front()["phoneNumber"].stringValue(), c.kept);
    EXPECT_EQ(answered["firstName"].stringValue(), "张三");
  }
}

}  // namespace
}  // namespace localsvc
