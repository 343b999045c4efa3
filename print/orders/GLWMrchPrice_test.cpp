// Merchandise prices, the six price rules, merchant info, the merchant
// quantity record and the application info with its lookups.
#include "print/orders/GLWMrchPrice.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/orders/GLWAppInfo.h"

using platform::Dict;
using platform::Value;

namespace {

// Parses one case's JSON text. A text that fails to parse fails the test and prints that text, and
// the reader under test is then handed a null Value.
Value parse(const std::string& text) {
  auto v = platform::JSONSerialization::JSONObjectWithString(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(Value());
}

// Builds one tier from low to high; the cases use a high of -1 for an open tier. Units defaults to
// 1. The additional flag is passed as a present value only when asked for, because the tier reader
// keeps the flag whenever the key is present, whatever its value.
std::shared_ptr<GLWPriceTier> tier(double low, double high, double price, double units = 1, bool additional = false) {
  return std::make_shared<GLWPriceTier>(low, high, price, units,
                                        additional ? std::optional<Value>(Value("true")) : std::nullopt);
}

}  // namespace

// Each rule is built once and shared by several cases, and an expected price of -1 means no price.
// Worked: rateTier prices 5 at 5 × 0.5 = 2.5 and 20 at 20 × 0.3 = 6.0. rateBrackets prices 15 as
// 10 × 0.5 + 5 × 0.3 = 6.5.
TEST(GLWPriceRulesTest, EveryRuleGivesTheWorkedPrices) {
  using Rule = std::shared_ptr<GLWTagValuePrice>;
  const Rule rateTier = std::make_shared<GLWTagValueRateTierPrice>(GLWPriceTiers{tier(1, 10, 0.5), tier(11, -1, 0.3)});
  const Rule rateBrackets =
      std::make_shared<GLWTagValueRateBracketsPrice>(GLWPriceTiers{tier(1, 10, 0.5), tier(11, -1, 0.3)});
  // One tier from 1 to 10 charging 2 per started block of 5 units. So 1 and 5 give one block (2),
  // 6 and 10 give two blocks (4), and 11 lies outside the only tier and gives -1.
  const Rule steps = std::make_shared<GLWTagValueRateBracketsPrice>(GLWPriceTiers{tier(1, 10, 2, 5)});
  // Flat brackets add the flat price of each tier that is reached. 3 reaches the first two tiers,
  // 3.0 + 1.0 = 4.0, and 50 reaches all three, 3.0 + 1.0 + 0.5 = 4.5.
  const Rule flatBrackets =
      std::make_shared<GLWTagValueFlatBracketsPrice>(GLWPriceTiers{tier(1, 1, 3.0), tier(2, 5, 1.0), tier(6, -1, 0.5)});
  // The bounded tier charges 4.0 flat. The open tier, marked additional, adds 0.25 per unit above
  // 10: 14 gives 4.0 + 4 × 0.25 = 5.0, and 11 gives 4.25.
  const Rule flatTierAdditional =
      std::make_shared<GLWTagValueFlatTierPrice>(GLWPriceTiers{tier(1, 10, 4.0), tier(11, -1, 0.25, 1, true)});
  // With no additional flag, the open tier is a plain flat 3.5 at 30. A quantity of 2, below every
  // bounded tier, also takes the open tier.
  const Rule flatTierPlain = std::make_shared<GLWTagValueFlatTierPrice>(GLWPriceTiers{tier(5, 10, 4.0), tier(11, -1, 3.5)});
  const Rule rateSimple = std::make_shared<GLWTagValueRateSimplePrice>(0.75);
  const Rule flatSimple = std::make_shared<GLWTagValueFlatSimplePrice>(9.5);
  // Open tier listed first. The cases show that flat rules and rate brackets stop at it. Rate tier
  // still requires the quantity to reach the tier's low of 5: 3 falls through to the second tier
  // (3 × 1), and 6 gives 6 × 2 = 12.
  const Rule openFirstRateTier = std::make_shared<GLWTagValueRateTierPrice>(GLWPriceTiers{tier(5, -1, 2), tier(1, 4, 1)});
  const Rule openFirstFlatTier = std::make_shared<GLWTagValueFlatTierPrice>(GLWPriceTiers{tier(5, -1, 2), tier(1, 4, 1)});
  const Rule openFirstFlatBrackets =
      std::make_shared<GLWTagValueFlatBracketsPrice>(GLWPriceTiers{tier(5, -1, 2), tier(1, 4, 1)});
  const Rule openFirstRateBrackets =
      std::make_shared<GLWTagValueRateBracketsPrice>(GLWPriceTiers{tier(5, -1, 2), tier(1, 4, 1)});
  // Units of 0 or -1 give -1. So do units so small that the block count exceeds 64 bits, and so
  // does a zero-units tier that is only passed on the way to a valid tier.
  const Rule zeroUnits = std::make_shared<GLWTagValueRateBracketsPrice>(GLWPriceTiers{tier(1, 10, 2, 0)});
  const Rule negativeUnits = std::make_shared<GLWTagValueRateBracketsPrice>(GLWPriceTiers{tier(1, 10, 2, -1)});
  const Rule zeroUnitsPassed =
      std::make_shared<GLWTagValueRateBracketsPrice>(GLWPriceTiers{tier(1, 10, 2, 0), tier(11, -1, 1, 1)});
  const Rule tinyUnits = std::make_shared<GLWTagValueRateBracketsPrice>(GLWPriceTiers{tier(1, 10, 2, 1e-300)});
  // A rule with no tiers, and the base class itself, both price every quantity at -1.
  const Rule noTiers = std::make_shared<GLWTagValueFlatBracketsPrice>();
  const Rule base = std::make_shared<GLWTagValuePrice>();

  struct Case {
    // Names the case in failure output, since one loop runs every case.
    const char* what;
    Rule rule;
    std::int32_t quantity;
    double price;
  };
  const std::vector<Case> cases = {
      {"rate tier within the first tier", rateTier, 5, 2.5},
      {"rate tier in the open tier", rateTier, 20, 6.0},
      {"rate tier below every tier", rateTier, 0, -1},
      {"rate tier at a low bound", rateTier, 11, 3.3},
      {"rate tier at a high bound", rateTier, 10, 5.0},
      {"rate brackets over two tiers", rateBrackets, 15, 6.5},
      {"rate brackets in the first tier", rateBrackets, 4, 2.0},
      {"rate brackets at the first tier's high bound", rateBrackets, 10, 5.0},
      {"rate brackets below every tier reach the open tier, whose low is not tested", rateBrackets, 0, 2},
      {"steps of 5: 1", steps, 1, 2},
      {"steps of 5: 5", steps, 5, 2},
      {"steps of 5: 6", steps, 6, 4},
      {"steps of 5: 10", steps, 10, 4},
      {"steps of 5: beyond", steps, 11, -1},
      {"flat brackets 1", flatBrackets, 1, 3.0},
      {"flat brackets 3", flatBrackets, 3, 4.0},
      {"flat brackets 50", flatBrackets, 50, 4.5},
      {"flat brackets at a low bound", flatBrackets, 2, 4.0},
      {"flat brackets at a high bound", flatBrackets, 5, 4.0},
      {"flat tier in its bounded tier", flatTierAdditional, 7, 4.0},
      {"flat tier with the additional rate", flatTierAdditional, 14, 5.0},
      {"flat tier at the open tier's low bound", flatTierAdditional, 11, 4.25},
      {"flat tier's open tier without additional", flatTierPlain, 30, 3.5},
      {"flat tier below every bounded tier takes the open tier", flatTierPlain, 2, 3.5},
      {"flat tier at a high bound", flatTierPlain, 10, 4.0},
      {"rate simple", rateSimple, 4, 3.0},
      {"flat simple", flatSimple, 400, 9.5},
      {"rate tier's open tier first still needs its low", openFirstRateTier, 3, 3},
      {"rate tier's open tier first", openFirstRateTier, 6, 12},
      {"flat tier's open tier first ends the walk", openFirstFlatTier, 3, 2},
      {"flat brackets' open tier first ends the walk", openFirstFlatBrackets, 3, 2},
      {"rate brackets' open tier first ends the walk (low not tested)", openFirstRateBrackets, 4, 0},
      {"rate brackets' open tier first, above its low", openFirstRateBrackets, 7, 6},
      {"units 0 gives no price", zeroUnits, 3, -1},
      {"units -1 gives no price", negativeUnits, 3, -1},
      {"units 0 on a tier passed gives no price", zeroUnitsPassed, 20, -1},
      {"a step count beyond 64 bits gives no price", tinyUnits, 3, -1},
      {"no tiers", noTiers, 1, -1},
      {"the base rule", base, 1, -1},
  };
  // EXPECT_DOUBLE_EQ allows for rounding in sums such as 10 × 0.5 + 5 × 0.3. The next check calls
  // the flat tier's additional-only entry point, which at 7 gives the bounded tier's 4.0.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.rule->getPriceForQuantity(c.quantity), c.price) << c.what;
  EXPECT_DOUBLE_EQ(std::static_pointer_cast<GLWTagValueFlatTierPrice>(flatTierAdditional)->getPriceForQuantityAdditional(7),
                   4.0);
}

// The expected priceType values are: rate tier 0, rate simple 1, rate brackets 2, flat tier 3,
// flat simple 4, flat brackets 5, and 6 for the base rule.
TEST(GLWPriceRulesTest, RulesAreReadByKindAndBadTiersAreLeftOutWithAnError) {
  struct Case {
    const char* json;
    std::int32_t priceType;  // -1: no rule
    double priceOf3;
    std::int64_t errorCode;  // 0: none
  };
  // A flat tier with one element of the wrong typeName keeps its good tier and reports code 21. A
  // priceTier that is not a list yields a rule with no tiers. An unknown or missing typeName
  // yields no rule and no error. Negative units read without error but price 3 at -1.
  const std::vector<Case> cases = {
      {R"({"typeName": "tagValueRateSimplePrice", "price": 1.5})", 1, 4.5, 0},
      {R"({"typeName": "tagValueFlatSimplePrice", "price": 7})", 4, 7, 0},
      {R"({"typeName": "tagValueRateTierPrice", "priceTier": [{"typeName": "priceTier", "low": 1, "high": -1,
          "price": 2}]})", 0, 6, 0},
      {R"({"typeName": "tagValueRateBracketsPrice", "priceTier": [{"typeName": "priceTier", "low": 1, "high": -1,
          "price": 2, "units": 2}]})", 2, 4, 0},
      {R"({"typeName": "tagValueFlatTierPrice", "priceTier": [{"typeName": "tier", "low": 1, "high": 2, "price": 9},
          {"typeName": "priceTier", "low": 1, "high": -1, "price": 2}]})", 3, 2, 21},
      {R"({"typeName": "tagValueFlatBracketsPrice", "priceTier": "none"})", 5, -1, 0},
      {R"({"typeName": "tagValueMagicPrice", "price": 1})", -1, -1, 0},
      {R"({"price": 1})", -1, -1, 0},
      {R"({"typeName": "tagValueRateBracketsPrice", "priceTier": [{"typeName": "priceTier", "low": 1, "high": -1,
          "price": 2, "units": -3}]})", 2, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    platform::OptionalError error;
    auto rule = GLWTagValuePrice::priceInformationFromJSON(parse(c.json), &error);
    if (c.priceType < 0) {
      EXPECT_FALSE(rule);
    } else {
      ASSERT_TRUE(rule);
      EXPECT_EQ(rule->priceType, c.priceType);
      EXPECT_DOUBLE_EQ(rule->getPriceForQuantity(3), c.priceOf3);
    }
    // A case with no error expected requires the error to stay empty, so a reader that reports
    // without failing is caught as well.
    EXPECT_EQ(error ? error->code : 0, c.errorCode);
  }
  // A null input with a null error pointer gives no rule, which shows the error pointer may be
  // null.
  EXPECT_FALSE(GLWTagValuePrice::priceInformationFromJSON(Value(), nullptr));
  EXPECT_EQ(GLWTagValuePrice().priceType, 6);

  platform::OptionalError error;
  // Reads a single tier. isAdditional keeps the Value found, so false counts as present.
  auto t = GLWPriceTier::priceTierfromJSON(
      parse(R"({"typeName": "priceTier", "low": 2, "high": 9, "price": 1.25, "units": 3, "isAdditional": false})"),
      &error);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->isAdditional, Value(false)) << "present whatever its value";
  EXPECT_EQ(t->units, 3);
  // A typeName other than priceTier is refused with code 21.
  EXPECT_FALSE(GLWPriceTier::priceTierfromJSON(parse(R"({"typeName": "Tier"})"), &error));
  EXPECT_EQ(error->code, 21);
}

TEST(GLWMrchPriceTest, StartingPricesTakeTheirFulfillers) {
  using F = GLWMrchPriceFulfiller;
  auto rate = [](double p) { return std::make_shared<GLWTagValueFlatSimplePrice>(p); };
  GLWMrchPrice price(1001, "CNY",
                     {std::make_shared<F>("STORE-A", rate(5.0)),
                      std::make_shared<F>("MAILORDER", std::make_shared<GLWTagValueRateTierPrice>()),
                      std::make_shared<F>("MAILORDER", rate(7.0)), std::make_shared<F>("STORE-B", rate(7.0)),
                      std::make_shared<F>("STORE-C", nullptr)});
  EXPECT_DOUBLE_EQ(price.getStartingPrice(), 5.0) << "5.0, -1 and 7.0 give 5.0";
  // Ship-to reads only the first MAILORDER fulfiller. Its empty rate tier gives -1, even though a
  // later MAILORDER charges 7.0.
  EXPECT_DOUBLE_EQ(price.getStartingShipToPrice(), -1) << "only the first MAILORDER counts";
  // Pick-up draws on the non-MAILORDER fulfillers, so STORE-A's 5.0 wins over STORE-B's 7.0.
  EXPECT_DOUBLE_EQ(price.getStartingPickUpPrice(), 5.0);

  GLWMrchPrice mailOnly(1, "CNY", {std::make_shared<F>("MAILORDER", rate(3.0)), std::make_shared<F>("STORE", rate(2.0))});
  EXPECT_DOUBLE_EQ(mailOnly.getStartingShipToPrice(), 3.0);
  EXPECT_DOUBLE_EQ(mailOnly.getStartingPickUpPrice(), 2.0);
  // A default price has no fulfillers, so all three starting prices are -1.
  GLWMrchPrice none;
  EXPECT_DOUBLE_EQ(none.getStartingPrice(), -1);
  EXPECT_DOUBLE_EQ(none.getStartingPickUpPrice(), -1);
  EXPECT_DOUBLE_EQ(none.getStartingShipToPrice(), -1);
}

// Of the three fulfillers, the one typed "retailer" is left out and reported as code 21, yet the
// price is still returned with the other two. The unknown rule keeps its fulfiller, which has no
// rule and prices at -1.
TEST(GLWMrchPriceTest, APriceReadsItsFulfillersAndReportsTheOnesLeftOut) {
  platform::OptionalError error;
  auto price = GLWMrchPrice::mrchPriceFromJson(parse(R"({"typeName": "mrchPrice", "currencyCode": "CNY",
      "fulfillers": [{"typeName": "fulfillerType", "retailer": "MAILORDER",
                      "prices": {"typeName": "tagValueFlatSimplePrice", "price": 3}},
                     {"typeName": "retailer", "retailer": "STORE"},
                     {"typeName": "fulfillerType", "retailer": "STORE-2", "prices": {"typeName": "unknown"}}]})"),
                                               &error);
  ASSERT_TRUE(price);
  ASSERT_TRUE(error) << "a left-out fulfiller is reported";
  EXPECT_EQ(error->code, 21);
  EXPECT_EQ(price->currencyCode, "CNY");
  // mrchId is absent from the JSON and reads as 0.
  EXPECT_EQ(price->mrchId, 0);
  ASSERT_EQ(price->fulfillers.size(), 2u);
  EXPECT_FALSE(price->fulfillers[1]->prices) << "an unknown rule is no rule";
  EXPECT_DOUBLE_EQ(price->fulfillers[1]->priceForQuantity(1), -1);
  EXPECT_DOUBLE_EQ(price->getStartingPrice(), 3);

  error.reset();
  // A wrong top-level typeName gives no price. The error's user info echoes the received typeName
  // and holds a null errorDescription.
  EXPECT_FALSE(GLWMrchPrice::mrchPriceFromJson(parse(R"({"typeName": "mrchPrices"})"), &error));
  EXPECT_EQ(error->code, 21);
  EXPECT_EQ(error->userInfo["errorDescription"], Value()) << "a dictionary description is the object itself";
  EXPECT_EQ(error->userInfo["typeName"], Value("mrchPrices"));
}

// Codes (LEAD, SUPPL) and display strings (Leading, Supplemental) convert only on an exact,
// case-sensitive match; anything else gives Unknown. An Unknown info has neither string nor code
// until setMrchTypeCode sets one.
TEST(GLWMrchInfoTest, KindsConvertExactlyAndTheReaderNeedsAKnownCode) {
  EXPECT_EQ(GLWMrchInfo::mrchTypeEnumFromCode("SUPPL"), GLWMrchInfo::Supplemental);
  EXPECT_EQ(GLWMrchInfo::mrchTypeEnumFromCode("LEAD"), GLWMrchInfo::Leading);
  EXPECT_EQ(GLWMrchInfo::mrchTypeEnumFromCode("lead"), GLWMrchInfo::Unknown);
  EXPECT_EQ(GLWMrchInfo::mrchTypeEnumFromString("Supplemental"), GLWMrchInfo::Supplemental);
  EXPECT_EQ(GLWMrchInfo::mrchTypeEnumFromString("LEAD"), GLWMrchInfo::Unknown);
  GLWMrchInfo plain;
  EXPECT_EQ(plain.mrchType, GLWMrchInfo::Unknown);
  EXPECT_FALSE(plain.mrchTypeString());
  EXPECT_FALSE(plain.mrchTypeCode());
  plain.setMrchTypeCode("SUPPL");
  EXPECT_EQ(plain.mrchTypeString(), "Supplemental");

  struct Case {
    const char* json;
    std::int64_t errorCode;
  };
  // A lowercase or missing character code fails with kGLWErrorUnknownMrchType. A typeName other
  // than mrchType fails with code 21. Every failure carries the domain kGLWPublisherAuthDomain.
  const std::vector<Case> cases = {
      {R"({"typeName": "mrchType", "mrchCharacterCode": "LEAD", "retailPrice": 2, "shortDescription": "S",
          "description": "L"})", 0},
      {R"({"typeName": "mrchType", "mrchCharacterCode": "lead"})", kGLWErrorUnknownMrchType},
      {R"({"typeName": "mrchType"})", kGLWErrorUnknownMrchType},
      {R"({"typeName": "mrchInfo", "mrchCharacterCode": "LEAD"})", 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    platform::OptionalError error;
    // The JSON carries no id; the 77 passed in becomes mrchId.
    auto info = GLWMrchInfo::mrchInfoForMrchId(77, parse(c.json), &error);
    if (c.errorCode) {
      EXPECT_FALSE(info);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, c.errorCode);
      EXPECT_EQ(error->domain, kGLWPublisherAuthDomain);
    } else {
      ASSERT_TRUE(info);
      EXPECT_EQ(info->mrchId, 77) << "the id asked for";
      EXPECT_EQ(info->retailPrice, 2.0);
      EXPECT_EQ(info->longDescription, "L");
      // The description prints retailPrice with two decimals, so 2 becomes 2.00.
      EXPECT_EQ(info->description(), "GLWMrchInfo: mrchId=77 type=Leading retailPrice=2.00 short=S description=L");
    }
  }
}

TEST(GLWMrchQuantityTest, TheRecordWritesItsSetFieldsAndReadsAfterTheTypeCheck) {
  // toJSON writes typeName and only the fields that are set, so the null quantity is left out.
  EXPECT_EQ(Value(GLWMrchQuantity(Value(5), Value()).toJSON()),
            Value(Dict{{"typeName", Value("mrchQuantity")}, {"mrchId", Value(5)}}));
  platform::OptionalError error;
  // The reader checks typeName before reading any field, and keeps the quantity 2.0 as the
  // real-number Value it received.
  auto q = GLWMrchQuantity::mrchQtyFromJSON(parse(R"({"typeName": "mrchQuantity", "mrchId": 5, "quantity": 2.0})"),
                                            &error);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->qty, Value(2.0)) << "kept as received";
  EXPECT_FALSE(GLWMrchQuantity::mrchQtyFromJSON(parse(R"({"typeName": "quantity"})"), &error));
  EXPECT_EQ(error->code, 21);
}

// Resets the shared controller before and after each test, so the app info and retail switch
// stored by one test cannot leak into the next. root lives as long as each test.
class GLWAppInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { GLWWidgetController::sharedController().resetForTesting(); }
  void TearDown() override { GLWWidgetController::sharedController().resetForTesting(); }
  platform::TemporaryRoot root;
};

// appInfoFromJSON requires typeName appMrchInfoType and an appName that is text, and otherwise
// fails with 21. One element of the wrong kind drops the whole list without an error. A missing
// list reads as present and empty.
TEST_F(GLWAppInfoTest, TheReplyNeedsItsKindAndNameAndABadElementDropsOnlyItsList) {
  struct Case {
    const char* what;
    const char* json;
    std::int64_t errorCode;
    int items;  // -1: no list
  };
  const std::vector<Case> cases = {
      {"two items", R"({"typeName": "appMrchInfoType", "appName": "App", "mrchInfo": [
          {"typeName": "mrchInfoType", "mrchId": 1}, {"typeName": "mrchInfoType", "mrchId": 2}]})", 0, 2},
      {"one item of the wrong kind", R"({"typeName": "appMrchInfoType", "appName": "App", "mrchInfo": [
          {"typeName": "mrchInfoType", "mrchId": 1}, {"typeName": "retailerType"}]})", 0, -1},
      {"no list", R"({"typeName": "appMrchInfoType", "appName": "App"})", 0, 0},
      {"no name", R"({"typeName": "appMrchInfoType", "mrchInfo": []})", 21, 0},
      {"a name that is no text", R"({"typeName": "appMrchInfoType", "appName": 3})", 21, 0},
      {"the wrong kind", R"({"typeName": "appInfoType", "appName": "App"})", 21, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::OptionalError error;
    auto info = GLWAppInfo::appInfoFromJSON(parse(c.json), &error);
    if (c.errorCode) {
      EXPECT_FALSE(info);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, c.errorCode);
      continue;
    }
    ASSERT_TRUE(info);
    EXPECT_FALSE(error) << "a bad list element is no error";
    EXPECT_EQ(info->appName, "App");
    if (c.items < 0)
      EXPECT_FALSE(info->appMrchInfoArray);
    else
      EXPECT_EQ(info->appMrchInfoArray->size(), static_cast<std::size_t>(c.items));
  }

  platform::OptionalError error;
  // Reads one item. The non-text channel 4 is skipped, and a retailer of the wrong kind leaves
  // retailers absent without setting an error.
  auto item = GLWAppMrchInfo::appMrchInfoFromJSON(
      parse(R"({"typeName": "mrchInfoType", "mrchId": 1001, "mrchDescription": "D", "mrchShortDescription": "S",
               "fulfillmentChannels": ["MAIL_ORDER", 4], "retailers": [{"typeName": "retailerType",
               "retailerCode": "R1", "retailerName": "Shop"}, {"typeName": "store"}]})"),
      &error);
  ASSERT_TRUE(item);
  EXPECT_FALSE(error);
  EXPECT_FALSE(item->retailers) << "a bad retailer leaves the list absent";
  EXPECT_EQ(item->fulfillmentChannels, (std::vector<std::string>{"MAIL_ORDER"}));
  EXPECT_EQ(item->shortDescription, "S");
  auto retailer = GLWAppRetailers::appRetailersFromJSON(
      parse(R"({"typeName": "retailerType", "retailerCode": "R1", "retailerName": "Shop"})"), &error);
  EXPECT_EQ(retailer->retailerName, "Shop");
}

TEST_F(GLWAppInfoTest, LookupsReadTheControllersInfoAndItsRetailSwitch) {
  // The lookups read the app info stored on the shared controller, and find nothing before any is
  // stored.
  EXPECT_FALSE(GLWAppInfoUtils::getMrchInfoForMrchId(1001)) << "no info stored yet";
  EXPECT_FALSE(GLWAppInfoUtils::mrchHasMailOrder(1001));
  auto& controller = GLWWidgetController::sharedController();
  controller.setAppInfo(GLWAppInfo::appInfoFromJSON(
      parse(R"({"typeName": "appMrchInfoType", "appName": "App", "mrchInfo": [
          {"typeName": "mrchInfoType", "mrchId": 1001, "fulfillmentChannels": ["MAIL_ORDER"]},
          {"typeName": "mrchInfoType", "mrchId": 1001.0, "fulfillmentChannels": ["RETAIL_PICKUP"]},
          {"typeName": "mrchInfoType", "mrchId": 1002.0, "fulfillmentChannels": ["RETAIL_PICKUP", "MAIL_ORDER"]},
          {"typeName": "mrchInfoType", "mrchId": "1003", "fulfillmentChannels": ["RETAIL_PICKUP"]}]})"),
      nullptr));
  controller.setShouldShowretail(true);  // an entry object that offers retail pick-up
  struct Case {
    std::int32_t id;
    bool found, mail, pickup;
  };
  // Id 1001 is listed twice, and the first entry (mail only) wins. 1002.0 matches the integer id,
  // while the text "1003" does not. Pick-up needs both the RETAIL_PICKUP channel and the retail
  // switch turned on.
  const std::vector<Case> cases = {
      {1001, true, true, false},   // the first listed item with the id
      {1002, true, true, true},    // a real number equal to the id
      {1003, false, false, false}, // a text is no number
      {9, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GLWAppInfoUtils::getMrchInfoForMrchId(c.id) != nullptr, c.found);
    EXPECT_EQ(GLWAppInfoUtils::mrchHasMailOrder(c.id), c.mail);
    EXPECT_EQ(GLWAppInfoUtils::mrchHasPickup(c.id), c.pickup);
  }
  // Turning the switch off removes pick-up but leaves mail order unchanged.
  controller.setShouldShowretail(false);
  EXPECT_FALSE(GLWAppInfoUtils::mrchHasPickup(1002)) << "no pick-up while retail is off";
  EXPECT_TRUE(GLWAppInfoUtils::mrchHasMailOrder(1002));
  // resetCommonElements drops the stored app info.
  controller.resetCommonElements();
  EXPECT_FALSE(controller.appInfo()) << "the order's reset forgets the info";
}
