// The catalogue's tasks (detail sheet, application info, prices, merchant
// info) over real HTTP against the local print service.
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/json.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWMrchPrice.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/test_support.h"

using platform::Dict;
using platform::Value;

namespace {

// Records the last selector together with its object or error, and counts every report. Tests wait
// for calls > 0 and then require exactly one report.
class CatalogueHeard : public GLWTaskDelegate {
 public:
  // Matches by substring, so this one delegate type accepts the success and failure selectors of
  // all four catalogue tasks.
  bool respondsTo(std::string_view selector) const override {
    return selector.find("SucceededWithData:") != std::string_view::npos ||
           selector.find("FailedWithError:") != std::string_view::npos;
  }
  void performWithObject(std::string_view s, const Value& object) override {
    selector = s;
    this->object = object;
    ++calls;
  }
  void performWithError(std::string_view s, const platform::Error& e) override {
    selector = s;
    error = e;
    ++calls;
  }
  std::string selector;
  Value object;
  platform::OptionalError error;
  int calls = 0;
};

enum class Kind { Spec, AppInfo, Price, Info };

// path is compared with the path the local service records, and query with the raw query text, so
// encoding differences would show up here.
struct TaskCase {
  const char* what;
  Kind kind;
  const char* path;   // as the service records it (decoded)
  const char* query;  // raw
  const char* success;
  const char* failure;
};

// Built once. BadRepliesReachTheDelegateAsErrors also uses these paths to script the service's
// failing answers.
const std::vector<TaskCase>& taskCases() {
  static const std::vector<TaskCase> cases = {
      {"detail sheet", Kind::Spec, "/services/rest/v2/projectSpec/1001", "glw_cobrand=plimbo,cn",
       kGLWProjectSpecSucceeded, kGLWProjectSpecFailed},
      {"application info", Kind::AppInfo, "/services/rest/v2/appMrchInfo", "glw_cobrand=plimbo,cn",
       kGLWAppInfoSucceeded, kGLWAppInfoFailed},
      {"prices", Kind::Price, "/services/rest/v2/mrchPrice", "mrchId=1001", kGLWMrchPriceSucceeded,
       kGLWMrchPriceFailed},
      {"merchant info", Kind::Info, "/services/rest/v2/mrchInfo/1001", "glw_cobrand=plimbo,cn",
       kGLWMrchInfoSucceeded, kGLWMrchInfoFailed},
  };
  return cases;
}

class GLWCatalogueTasksTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    // The comma in this cobrand lets EachTaskSendsItsGETWithTheTokenAndReadsTheReply check that
    // the query is sent unescaped.
    controller().credentials()["glimpera_cn"].cobrand = "plimbo,cn";
    // The catalogue is asked once signed in (the REST endpoint comes with
    // the sign-in), as the checkout does.
    print->addAccount("ann@example.com", "secret");
    // Narrowed to the login selectors, so only the sign-in's own answer counts as a call.
    struct Login : CatalogueHeard {
      bool respondsTo(std::string_view s) const override { return s == "loginSucceededWithData:" || s == "loginFailedWithError:"; }
    };
    auto login = std::make_shared<Login>();
    std::make_shared<GLWLoginTask>(controller().auth(), "ann@example.com", "secret", login)->start();
    // Waits up to 10 for the sign-in to answer. An ASSERT failure here ends SetUp, and the test
    // body does not run.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return login->calls > 0; }, 10));
    ASSERT_FALSE(login->error);
  }
  // AppInfo ignores mrchId and passes the authentication's application key instead. The trailing
  // nullptr is reached only for a value outside the enum.
  std::shared_ptr<GLWTask> makeTask(Kind kind, std::int64_t mrchId, const std::shared_ptr<CatalogueHeard>& heard) {
    auto auth = controller().auth();
    switch (kind) {
      case Kind::Spec:
        return std::make_shared<GLWProjectSpecTask>(auth, mrchId, heard);
      case Kind::AppInfo:
        return std::make_shared<GLWAppInfoTask>(auth, auth->appKey(), heard);
      case Kind::Price:
        return std::make_shared<GLWMrchPriceTask>(auth, mrchId, heard);
      case Kind::Info:
        return std::make_shared<GLWMrchInfoTask>(auth, mrchId, heard);
    }
    return nullptr;
  }
  // Runs a task to its one report.
  std::shared_ptr<CatalogueHeard> run(Kind kind, std::int64_t mrchId = 1001) {
    // Uses a fresh delegate for each run, so its selector, error and count come from this task
    // alone.
    auto heard = std::make_shared<CatalogueHeard>();
    makeTask(kind, mrchId, heard)->start();
    // EXPECT rather than ASSERT, so the delegate is still returned. The count check catches a task
    // that reports twice.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
    EXPECT_EQ(heard->calls, 1);
    return heard;
  }
  // times = 1 makes the scripted answer serve a single GET; later requests to the same path get
  // the service's normal reply.
  void answerOnce(const std::string& path, int status, std::string body, std::string type = "application/json") {
    localsvc::ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(type);
    answer.times = 1;
    service.script("GET", path, answer);
  }
  // Keeps only REST catalogue paths, so sign-in and token traffic do not affect request counts.
  std::vector<localsvc::RecordedRequest> catalogueRequests() {
    std::vector<localsvc::RecordedRequest> out;
    for (auto& r : service.requests())
      if (r.path.rfind("/services/rest/v2/", 0) == 0) out.push_back(r);
    return out;
  }
};

}  // namespace

TEST_F(GLWCatalogueTasksTest, EachTaskSendsItsGETWithTheTokenAndReadsTheReply) {
  for (const auto& c : taskCases()) {
    SCOPED_TRACE(c.what);
    // Counting before the run lets the assertion below require exactly one new catalogue request
    // per task.
    const std::size_t before = catalogueRequests().size();
    auto heard = run(c.kind);
    EXPECT_EQ(heard->selector, c.success);
    ASSERT_FALSE(heard->error) << platform::JSONSerialization::stringWithJSONObject(heard->error->userInfo).value_or("");
    auto sent = catalogueRequests();
    ASSERT_EQ(sent.size(), before + 1);
    const auto& r = sent.back();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.query, c.query) << "the cobrand goes as it is written";
    const std::string authorization = r.header("Authorization");
    // The header must start with "OAuth "; the six characters are dropped and the rest must be a
    // token the local service has issued and not expired.
    ASSERT_EQ(authorization.rfind("OAuth ", 0), 0u) << authorization;
    EXPECT_TRUE(print->isLiveAccessToken(authorization.substr(6)));
    switch (c.kind) {
      case Kind::Spec: {
        auto spec = heard->object.object<GLWProjectSpec>();
        ASSERT_TRUE(spec);
        // The expected values come from the local service's default catalogue for product 1001.
        EXPECT_EQ(spec->mrchId, Value(1001));
        EXPECT_EQ(spec->firstSurfaceCategory()->categoryName, "Prints");
        EXPECT_EQ(spec->firstSurfaceCategory()->size(), (std::pair<double, double>{1800, 1200}));
        break;
      }
      case Kind::AppInfo: {
        auto info = heard->object.object<GLWAppInfo>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->appName, "Plimbo");
        EXPECT_EQ(info->appMrchInfoArray->size(), 2u);
        break;
      }
      case Kind::Price: {
        auto price = heard->object.object<GLWMrchPrice>();
        ASSERT_TRUE(price);
        EXPECT_DOUBLE_EQ(price->getStartingShipToPrice(), 0.99);
        EXPECT_DOUBLE_EQ(price->getStartingPickUpPrice(), 1.09);
        // A quantity of 60 is expected to cost 60 × 0.79 = 47.4 at this fulfiller.
        EXPECT_DOUBLE_EQ(price->fulfillers[0]->priceForQuantity(60), 60 * 0.79);
        break;
      }
      case Kind::Info: {
        auto info = heard->object.object<GLWMrchInfo>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mrchId, 1001);
        EXPECT_EQ(info->mrchType, GLWMrchInfo::Leading);
        EXPECT_EQ(info->shortDescription, "4x6 Prints");
        break;
      }
    }
  }
}

// Four tasks times four replies gives sixteen runs, each failing through the task's own failure
// selector.
TEST_F(GLWCatalogueTasksTest, BadRepliesReachTheDelegateAsErrors) {
  struct Reply {
    const char* what;
    int status;
    const char* body;
    const char* type;
    const char* domain;
    std::int64_t code;
  };
  // A wrong typeName becomes kGLWErrorUnexpectedReply, and the service's error body maps to code
  // 46. A non-JSON body keeps its HTTP status as the code in the fetcher's domain, and truncated
  // JSON keeps the parser's own domain and code.
  const std::vector<Reply> replies = {
      {"a wrong typeName", 200, R"({"entry": {"typeName": "somethingElse"}})", "application/json",
       kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply},
      {"an error body of the service", 400, R"({"error": "MRCH_ID_NOT_SUPPORTED", "error_description": "no",
          "errorid": "E-1"})", "application/json", kGLWPublisherAuthDomain, 46},
      {"a body that is no JSON", 502, "<html>bad gateway</html>", "text/html", platform::kHTTPFetcherStatusDomain,
       502},
      {"malformed JSON", 200, R"({"entry": {"typeName": )", "application/json", "NSCocoaErrorDomain", 3840},
  };
  for (const auto& c : taskCases()) {
    for (const auto& reply : replies) {
      SCOPED_TRACE(std::string(c.what) + ": " + reply.what);
      // Scripted again on each pass, because the previous run used up its single answer.
      answerOnce(c.path, reply.status, reply.body, reply.type);
      auto heard = run(c.kind);
      EXPECT_EQ(heard->selector, c.failure);
      ASSERT_TRUE(heard->error);
      EXPECT_EQ(heard->error->domain, reply.domain);
      EXPECT_EQ(heard->error->code, reply.code);
    }
  }
}

TEST_F(GLWCatalogueTasksTest, AnUnknownTokenIsRefusedAndTheTaskFails) {
  auto settings = userSettings("RT-unknown", 3600);  // access token "AT-login", never issued
  // The REST base points at the local service, so the request really goes out and the service
  // refuses it.
  settings["rest_end_point"] = Value(service.baseURL() + "/services/rest/v2/");
  controller().auth()->setLoginSettings(settings);
  for (const auto& c : taskCases()) {
    SCOPED_TRACE(c.what);
    auto heard = run(c.kind);
    EXPECT_EQ(heard->selector, c.failure);
    ASSERT_TRUE(heard->error);
    EXPECT_EQ(heard->error->domain, kGLWPublisherAuthDomain);
    EXPECT_EQ(heard->error->userInfo["errorCode"], Value("invalid_token"));
    // The refused request carried the stale access token, and the delegate received the service's
    // "invalid_token" code.
    EXPECT_EQ(catalogueRequests().back().header("Authorization"), "OAuth AT-login");
  }
}

// 4242 is unknown for every kind. 9001 has prices and merchant info but no detail sheet, and its
// info reads as Supplemental where 1001 reads as Leading.
TEST_F(GLWCatalogueTasksTest, UnknownProductsAreRefusedByTheServiceTable) {
  for (Kind kind : {Kind::Spec, Kind::Price, Kind::Info}) {
    auto heard = run(kind, 4242);
    ASSERT_TRUE(heard->error);
    EXPECT_EQ(heard->error->code, 46) << "MRCH_ID_NOT_SUPPORTED";
  }
  // 9001 has prices and info but no detail sheet.
  EXPECT_TRUE(run(Kind::Spec, 9001)->error);
  auto info = run(Kind::Info, 9001);
  ASSERT_TRUE(info->object.object<GLWMrchInfo>());
  EXPECT_EQ(info->object.object<GLWMrchInfo>()->mrchType, GLWMrchInfo::Supplemental);
}

// Copies product 1001, keeps its first allow rule, and appends a rule that has only a typeName. It
// is stored as product 5000, and that one rule makes the whole reading fail.
TEST_F(GLWCatalogueTasksTest, ADetailSheetWithOneBadRuleFailsAsAWhole) {
  auto catalogue = localsvc::PrintService::defaultCatalogue();
  auto product = catalogue.products.at(1001);
  auto good = product.spec.dict().at("allow").at(0);
  product.spec.mutableDict()["allow"] = Value(platform::List{good, Value(Dict{{"typeName", Value("rule")}})});
  print->setProduct(5000, product);
  auto heard = run(Kind::Spec, 5000);
  EXPECT_EQ(heard->selector, kGLWProjectSpecFailed);
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->error->code, kGLWErrorUnexpectedReply);

  // Rules without a kind of their own are read; the kit's first category is kept.
  product.spec.mutableDict()["allow"] = Value(platform::List{good});
  print->setProduct(5000, product);
  // The same product with only the good rule reads successfully. forbidRules is an empty list
  // rather than absent, and the dpi comes through as 300.
  auto ok = run(Kind::Spec, 5000);
  auto spec = ok->object.object<GLWProjectSpec>();
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->mrchId, Value(5000)) << "the id asked for, not the reply's";
  ASSERT_EQ(spec->allowRules->size(), 1u);
  EXPECT_EQ((*(*spec->allowRules)[0]->surfaceCategoryRules)[0]->categoryName, "Prints");
  EXPECT_TRUE(spec->forbidRules->empty());
  EXPECT_EQ(spec->dpi, Value(300));
}

TEST_F(GLWCatalogueTasksTest, AnApplicationInfoWithOneBadItemHasNoListAndNoError) {
  // One valid item followed by one of the wrong kind: the reply still succeeds, but the list of
  // items is dropped.
  print->setAppInfo(Value(Dict{{"typeName", Value("appMrchInfoType")},
                               {"appName", Value("Plimbo")},
                               {"mrchInfo", Value(platform::List{Value(Dict{{"typeName", Value("mrchInfoType")}}),
                                                                 Value(Dict{{"typeName", Value("bad")}})})}}));
  auto heard = run(Kind::AppInfo);
  EXPECT_EQ(heard->selector, kGLWAppInfoSucceeded);
  auto info = heard->object.object<GLWAppInfo>();
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->appMrchInfoArray);
}

TEST_F(GLWCatalogueTasksTest, APriceWithABadTierFailsTheTask) {
  auto catalogue = localsvc::PrintService::defaultCatalogue();
  auto product = catalogue.products.at(1002);
  // The mutable accessors reach the first fulfiller's tier list in place, so the bad tier is
  // appended to the stored copy.
  auto& tiers = product.price.mutableDict()["fulfillers"].mutableList()[0].mutableDict()["prices"].mutableDict()["priceTier"];
  tiers.mutableList().push_back(Value(Dict{{"typeName", Value("tier")}}));
  print->setProduct(1002, product);
  auto heard = run(Kind::Price, 1002);
  EXPECT_EQ(heard->selector, kGLWMrchPriceFailed) << "the reader's error wins over its price";
  EXPECT_EQ(heard->error->code, kGLWErrorUnexpectedReply);
}

namespace {

// The checkout of a user not signed in to the print kit: the first task's
// signing fetches the partner's token, whose settings then name the REST
// base every later task is sent to.
class GLWCatalogueTasksSignedOutTest : public PrintKitTest {};

}  // namespace

// Nothing is signed in at first. The first task's signing fetches the partner token, after which
// every task reaches the REST paths in the order it was started.
TEST_F(GLWCatalogueTasksSignedOutTest, TasksAfterThePartnerTokenReachTheService) {
  auto auth = controller().auth();
  ASSERT_FALSE(auth->getLoginSettings());
  const auto runTask = [&](const std::shared_ptr<CatalogueHeard>& heard, std::shared_ptr<GLWTask> task) {
    task->start();
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
  };
  auto spec = std::make_shared<CatalogueHeard>();
  runTask(spec, std::make_shared<GLWProjectSpecTask>(auth, 1001, spec));
  EXPECT_EQ(spec->selector, kGLWProjectSpecSucceeded) << (spec->error ? spec->error->localizedDescription() : "");
  ASSERT_TRUE(auth->getLoginSettings());
  // The settings carry no "userId", so they come from the partner token rather than from a user's
  // sign-in.
  EXPECT_FALSE(auth->getLoginSettings()->count("userId"));

  auto info = std::make_shared<CatalogueHeard>();
  runTask(info, std::make_shared<GLWAppInfoTask>(auth, auth->appKey(), info));
  EXPECT_EQ(info->selector, kGLWAppInfoSucceeded) << (info->error ? info->error->localizedDescription() : "");
  auto price = std::make_shared<CatalogueHeard>();
  runTask(price, std::make_shared<GLWMrchPriceTask>(auth, 1001, price));
  EXPECT_EQ(price->selector, kGLWMrchPriceSucceeded) << (price->error ? price->error->localizedDescription() : "");

  std::vector<std::string> paths;
  // Only REST paths are collected, so the token fetch is excluded from the expected order.
  for (const auto& r : service.requests())
    if (r.path.rfind("/services/rest/v2/", 0) == 0) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/services/rest/v2/projectSpec/1001", "/services/rest/v2/appMrchInfo",
                                             "/services/rest/v2/mrchPrice"}));
}
