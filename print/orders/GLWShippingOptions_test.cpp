// Shipping options: the request and the reading over real HTTP against the
// local print service, the wrapper's cache and delegate, and the methods
// offered per address.
#include "print/orders/GLWShippingOptions.h"

#include <gtest/gtest.h>

#include <limits>

#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/test_support.h"
#include "print/recipients/GLWAddress.h"
#include "print/recipients/GLWContactUtils.h"

using platform::Value;

namespace {

// A method with no code shows as "?", so it stands apart from an empty code.
std::vector<std::string> codesOf(const std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>& methods) {
  std::vector<std::string> out;
  for (const auto& m : methods) out.push_back(m->shippingCode.value_or("?"));
  return out;
}

class RecordingShippingDelegate : public GLWShippingOptionsWrapperDelegate {
 public:
  void shippingOptionsWrapperFailedWithError(const platform::Error& e) override { errors.push_back(e); }
  // The two `wants` flags choose which optional success calls the wrapper may make.
  bool respondsToShippingOptionsWrapperSucceededWithData() const override { return wantsData; }
  void shippingOptionsWrapperSucceededWithData(const std::shared_ptr<GLWShippingOptions>& o) override { data.push_back(o); }
  bool respondsToShippingOptionsWrapperSucceededWithOptions() const override { return wantsSummary; }
  void shippingOptionsWrapperSucceededWithOptions(const GLWShippingOptionsSummary& s) override { summaries.push_back(s); }
  // Counts every call of any kind, so fetch can check that exactly one answer came.
  int answers() const { return static_cast<int>(errors.size() + data.size() + summaries.size()); }
  bool wantsData = true;
  bool wantsSummary = true;
  std::vector<platform::Error> errors;
  std::vector<std::shared_ptr<GLWShippingOptions>> data;
  std::vector<GLWShippingOptionsSummary> summaries;
};

class GLWShippingOptionsTest : public PrintOrdersTest {
 protected:
  // The wrapper's constructor and getShippingOptionsArray both read the project's merchandise id
  // that this sets.
  void useProduct(std::int64_t mrchId) {
    auto project = std::make_shared<GLWProjectBase>();
    auto info = std::make_shared<GLWProductInfo>();
    info->mrchId = mrchId;
    project->setProductInfo(info);
    controller().setProject(project);
  }
  // Runs a wrapper's task to its answer.
  std::shared_ptr<RecordingShippingDelegate> fetch(std::shared_ptr<RecordingShippingDelegate> delegate) {
    auto wrapper = std::make_shared<GLWShippingOptionsWrapper>(delegate);
    wrapper->buildShippingOptionTask()->start();
    // Waits for the first answer with a limit of 10, then lets the loop settle, so a second, late
    // answer would also be counted.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return delegate->answers() > 0; }, 10));
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(delegate->answers(), 1);
    return delegate;
  }
};

TEST_F(GLWShippingOptionsTest, TheQueryIsWrittenAsItStandsAndFFCIsDropped) {
  // The service is asked for 1001 and 4242; it returns one merchant and lists 4242 as invalid.
  auto heard = run([&](auto h) {
    return std::make_shared<GLWShippingOptionsTask>(controller().auth(), "1001,4242", "zh_CN", h);
  });
  const auto requests = restRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/services/rest/v2/shippingOptions");
  EXPECT_EQ(requests[0].query, "locale=zh_CN&shippingMrchIds=1001,4242");
  ASSERT_EQ(heard->selector, kGLWShippingOptionsSucceeded);
  auto options = heard->object.object<GLWShippingOptions>();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->currencyCode, "CNY");
  EXPECT_EQ(options->locale, "zh_CN");
  EXPECT_EQ(PrintOrdersTest::text(options->invalidMrchIds), "[4242]");
  ASSERT_TRUE(options->shippingMrchIds);
  ASSERT_EQ(options->shippingMrchIds->size(), 1u);
  const auto& methods = *options->shippingMrchIds->front()->mrchIdShippingOptions;
  // The expected codes hold no "FFC", so the reader's drop of that code is what this test covers.
  EXPECT_EQ(codesOf(methods), (std::vector<std::string>{"UFC", "ASD", "UIN", "COD", "CDN"}));
  ASSERT_TRUE(methods[1]->shippingPrices);
  // The second method, "ASD", gives a price of 18 for a quantity of 3 under its price rule.
  EXPECT_EQ(methods[1]->shippingPrices->getPriceForQuantity(3), 18);
  EXPECT_EQ(methods[1]->description, "Two-day shipping");
}

TEST_F(GLWShippingOptionsTest, AWrongMarkGives21WhileTheRestIsRead) {
  auto heard = run([&](auto h) {
    return std::make_shared<GLWShippingOptionsTask>(controller().auth(), "1002", "zh_CN", h);
  });
  // Merchandise 1002 is served with a wrongly marked element, so the task reports only the
  // failure, with code 21.
  ASSERT_EQ(heard->selector, kGLWShippingOptionsFailed);
  EXPECT_EQ(heard->error->code, 21);
  // The reader alone: the method is left out, the others are read.
  platform::OptionalError error;
  // A "shippingMethod" element among the methods and a "somethingElse" merchant are both skipped,
  // each setting 21, while "UFC" and "AOE" are still read.
  auto options = GLWShippingOptions::shippingOptionsFromJson(
      json(R"({"typeName": "shippingOptions", "shippingMrchIds": [
        {"typeName": "shippingMrch", "mrchId": 1002, "mrchIdShippingOptions": [
          {"typeName": "mrchShippingOption", "shippingCode": "UFC"},
          {"typeName": "shippingMethod", "shippingCode": "ASD"},
          {"typeName": "mrchShippingOption", "shippingCode": "AOE"}]},
        {"typeName": "somethingElse", "mrchId": 7}]})"),
      &error);
  ASSERT_TRUE(options);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 21);
  ASSERT_EQ(options->shippingMrchIds->size(), 1u);
  EXPECT_EQ(codesOf(*options->shippingMrchIds->front()->mrchIdShippingOptions),
            (std::vector<std::string>{"UFC", "AOE"}));
  // Another kind of answer: 21 and no options.
  platform::OptionalError wrong;
  EXPECT_FALSE(GLWShippingOptions::shippingOptionsFromJson(json(R"({"typeName": "mrchPrice"})"), &wrong));
  EXPECT_EQ(wrong->code, 21);
  // Absent arrays give no lists.
  platform::OptionalError none;
  // A correct mark with no arrays gives options, no error and no merchant list.
  auto bare = GLWShippingOptions::shippingOptionsFromJson(json(R"({"typeName": "shippingOptions"})"), &none);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(none);
  EXPECT_FALSE(bare->shippingMrchIds);
}

TEST_F(GLWShippingOptionsTest, TheWrapperCachesAndSendsOnlyTheFirstOptionalOperation) {
  useProduct(1001);
  controller().setGlobalLocale("zh_CN");
  // With both flags set, only the data call is made; the summary is never sent as well.
  auto both = fetch(std::make_shared<RecordingShippingDelegate>());
  EXPECT_EQ(restRequests().back().query, "locale=zh_CN&shippingMrchIds=1001");
  ASSERT_EQ(both->data.size(), 1u);
  EXPECT_TRUE(both->summaries.empty()) << "only the first optional operation";
  // The cache holds the same pointer the delegate received, not a copy.
  EXPECT_EQ(controller().shippingOptions(), both->data[0]);

  auto summaryOnly = std::make_shared<RecordingShippingDelegate>();
  summaryOnly->wantsData = false;
  fetch(summaryOnly);
  ASSERT_EQ(summaryOnly->summaries.size(), 1u);
  EXPECT_EQ(summaryOnly->summaries[0].at("1001"), (std::vector<std::string>{"UFC", "ASD", "UIN", "COD", "CDN"}));

  // Neither: the cache is still written, nothing is told.
  auto neither = std::make_shared<RecordingShippingDelegate>();
  neither->wantsData = neither->wantsSummary = false;
  auto wrapper = std::make_shared<GLWShippingOptionsWrapper>(neither);
  // The cache is cleared first so that the wait below can see the new write.
  controller().setShippingOptions(nullptr);
  wrapper->buildShippingOptionTask()->start();
  // No delegate call comes, so the only sign the answer arrived is the cache being filled.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return controller().shippingOptions() != nullptr; }, 10));
  EXPECT_EQ(neither->answers(), 0);

  // A failure leaves the cache as it was.
  auto cached = controller().shippingOptions();
  // Merchandise 1002 fails with 21, and the cached pointer from the earlier fetch must stay in
  // place.
  useProduct(1002);
  auto failed = fetch(std::make_shared<RecordingShippingDelegate>());
  ASSERT_EQ(failed->errors.size(), 1u);
  EXPECT_EQ(failed->errors[0].code, 21);
  EXPECT_EQ(controller().shippingOptions(), cached);
}

TEST_F(GLWShippingOptionsTest, AServiceErrorReachesTheDelegateUnchanged) {
  useProduct(1001);
  // One 500 answer from the service goes to the delegate as an error, and nothing is cached.
  answerOnce("GET", "/services/rest/v2/shippingOptions", 500, R"({"error": "API_ERROR", "error_description": "down"})");
  auto failed = fetch(std::make_shared<RecordingShippingDelegate>());
  ASSERT_EQ(failed->errors.size(), 1u);
  EXPECT_FALSE(controller().shippingOptions());
}

// A merchant id the service sends beyond the 64-bit range is no product's
// id: it matches none (the smallest 64-bit id included, which a cast of
// such a number used to give) and the summary names it as sent.
TEST_F(GLWShippingOptionsTest, AnIdBeyondTheIntegerRangeMatchesNoProduct) {
  // Each id is paired with the summary key expected for it: the numbers print in their double
  // form, and the text stays as sent.
  const std::vector<std::pair<Value, std::string>> rows = {
      {Value(1e19), "1e+19"}, {Value(-1e19), "-1e+19"}, {Value(6e42), "6e+42"}, {Value("1e19"), "1e19"}};
  controller().setGlobalLocale("zh_CN");
  for (const auto& [id, key] : rows) {
    SCOPED_TRACE(key);
    // The default answer for 1001 is served with only its merchant id replaced.
    Value served = localsvc::PrintService::defaultShippingOptions().at(1001);
    served["mrchId"] = id;
    print->setShippingOptions(1001, served);
    useProduct(1001);
    auto summary = std::make_shared<RecordingShippingDelegate>();
    summary->wantsData = false;
    fetch(summary);
    ASSERT_EQ(summary->summaries.size(), 1u)
        << (summary->errors.empty() ? "" : summary->errors[0].localizedDescription());
    ASSERT_EQ(summary->summaries[0].size(), 1u);
    EXPECT_EQ(summary->summaries[0].begin()->first, key);
    // Neither the product 1001 nor the smallest int64 may match such an id, so nothing is offered.
    for (std::int64_t product : {std::int64_t{1001}, std::numeric_limits<std::int64_t>::min()}) {
      useProduct(product);
      EXPECT_FALSE(GLWShippingOptionUtils::getShippingOptionsForMrch(product));
      EXPECT_TRUE(GLWShippingOptionUtils::getShippingOptionsArray().empty());
      EXPECT_FALSE(GLWContactUtils::isInternationalShippingAvailable());
    }
  }
}

TEST(GLWShippingOptionsSummary, ALaterMerchantOfTheSameIdReplacesTheEarlier) {
  // Methods with no description and no price; only their codes matter here.
  auto method = [](const char* code) { return std::make_shared<GLWShippingOptionsMrchShippingOptions>(code, std::nullopt, nullptr); };
  GLWShippingOptions options;
  options.shippingMrchIds.emplace();
  options.shippingMrchIds->push_back(std::make_shared<GLWShippingOptionsShippingMrch>(
      Value(5), std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>{method("UFC")}));
  options.shippingMrchIds->push_back(std::make_shared<GLWShippingOptionsShippingMrch>(
      Value(6), std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>{method("AOE")}));
  options.shippingMrchIds->push_back(std::make_shared<GLWShippingOptionsShippingMrch>(
      Value(5), std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>{method("ASD"), method("UIN")}));
  const auto summary = GLWShippingOptionsWrapper::shippingOptionsDataToDictionary(options);
  // The third merchant, with id 5, replaces the first, and the map keeps "5" before "6".
  EXPECT_EQ(summary, (GLWShippingOptionsSummary{{"5", {"ASD", "UIN"}}, {"6", {"AOE"}}}));
}

// The methods offered: the kit's country is "cn" (website "glimpera_cn").
TEST_F(GLWShippingOptionsTest, TheMethodsOfferedPerAddress) {
  auto method = [](const char* code) { return std::make_shared<GLWShippingOptionsMrchShippingOptions>(code, std::nullopt, nullptr); };
  // Caches options with one merchant of `id` holding the given codes in order.
  auto cache = [&](std::int64_t id, std::vector<const char*> codes) {
    std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>> methods;
    for (auto c : codes) methods.push_back(method(c));
    auto options = std::make_shared<GLWShippingOptions>();
    options->shippingMrchIds.emplace();
    options->shippingMrchIds->push_back(std::make_shared<GLWShippingOptionsShippingMrch>(Value(id), methods));
    controller().setShippingOptions(options);
  };
  auto addressIn = [&](std::optional<std::string> country) {
    // nullopt clears the order address, which exercises the no-address path.
    if (!country) return controller().setOrderAddress(nullptr);
    auto contact = std::make_shared<GLWAddressBook>();
    contact->address = std::make_shared<GLWAddressBookAddress>();
    contact->address->country = country;
    controller().setOrderAddress(contact);
  };
  struct Case {
    std::int64_t mrchId;
    std::vector<const char*> offered;
    std::optional<std::string> country;
    std::vector<std::string> expected;
  };
  // For example, the fourth case, "DE", is foreign, so "UFC" is dropped and "UIN" is offered; in
  // the fifth case, with no "UIN", nothing is offered.
  const std::vector<Case> cases = {
      {1001, {"UFC", "UIN", "COD", "CDN"}, "CN", {"UFC"}},
      {1001, {"UFC", "UIN", "COD", "CDN"}, "cn", {"UFC"}},
      {1001, {"UFC", "UIN", "COD", "CDN"}, "CA", {"CDN"}},
      {1001, {"UFC", "UIN", "COD", "CDN"}, "DE", {"UIN"}},
      {1001, {"UFC", "COD", "CDN"}, "DE", {}},
      {1001, {"UFC", "UIN", "COD"}, "CA", {"UIN"}},
      {1001, {"UFC", "UIN", "COD", "CDN"}, std::nullopt, {"UFC"}},
      {16472, {"UFC", "ASD", "AOE"}, "CN", {"ASD"}},
      {16472, {"UFC", "ASD", "UIN"}, "US", {"UIN"}},
  };
  for (const auto& c : cases) {
    useProduct(c.mrchId);
    cache(c.mrchId, c.offered);
    addressIn(c.country);
    EXPECT_EQ(codesOf(GLWShippingOptionUtils::getShippingOptionsArray()), c.expected)
        << c.mrchId << " to " << c.country.value_or("(no address)");
  }
  // No cache, or no merchant of the product: nothing.
  useProduct(1001);
  // The cache holds only merchant 1002, so product 1001 finds no merchant and is offered nothing.
  cache(1002, {"UFC"});
  EXPECT_TRUE(GLWShippingOptionUtils::getShippingOptionsArray().empty());
  EXPECT_FALSE(GLWShippingOptionUtils::getShippingOptionsForMrch(1001));
  // With no cache at all, the answer is also empty.
  controller().setShippingOptions(nullptr);
  EXPECT_TRUE(GLWShippingOptionUtils::getShippingOptionsArray().empty());
}

}  // namespace
