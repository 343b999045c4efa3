#include "print/PXPrintClient.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/serialization.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMUserInfo.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/print_service_account.h"

namespace {

using platform::Value;

class PXPrintClientTest : public ::testing::Test {
 public:
  // Order matters here: the services are added before `start`, the base URL is known only after
  // it, and the session is opened at the running gateway before the user record takes it, so every
  // request below carries a session the gateway knows.
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    accounts = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway = std::make_shared<localsvc::GatewayService>(accounts, "127.0.0.1");
    printAccounts = std::make_shared<localsvc::PrintAccountService>(gateway);
    service.addService(accounts);
    service.addService(gateway);
    service.addService(printAccounts);
    ASSERT_TRUE(service.start());
    pointTableAt(service.baseURL());
    sid = gateway->openSession(kUid);
    QMUserInfo::getInstance().setUserID(kUid);
    QMUserInfo::getInstance().setSessionID(sid);
  }
  void TearDown() override {
    // The shared client outlives the test; without this reset the 0.3 s limit of the stall test
    // would carry into every later test.
    PXPrintClient::sharedInstance()->setRequestTimeout(PXPrintClient::kRequestTimeout);
    service.releaseStalls();
    service.stop();
    QMUserInfo::getInstance().setUserID(std::nullopt);
    QMUserInfo::getInstance().setSessionID(std::nullopt);
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }
  static void pointTableAt(const std::string& base) {
    // "apple1" points at the gateway's "/apple1" path and "web_api" at the bare base, so the gifts
    // request lands on base + "/api/v1/gifts".
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
                                   "'}}");
  }
  // Matches the path exactly; the query is not part of it, so every gifts request is found
  // whatever its "hid".
  std::vector<localsvc::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<localsvc::RecordedRequest> found;
    for (auto& r : service.requests())
      if (r.path == path) found.push_back(r);
    return found;
  }

  static constexpr const char* kUid = "U-alice";
  platform::TemporaryRoot root;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::AccountService> accounts;
  std::shared_ptr<localsvc::GatewayService> gateway;
  std::shared_ptr<localsvc::PrintAccountService> printAccounts;
  std::string sid;
  PXPrintClient& client = *PXPrintClient::sharedInstance();
};

// Each case fixes the served answer, then checks the info, the gift codes and whether a gifts
// request went out. "gateway error with DATA" answers ERRNO 10001 yet still yields its DATA, so
// the info does not depend on ERRNO.
TEST_F(PXPrintClientTest, AccountInfoAndGiftsFollowTheAnswers) {
  struct Case {
    const char* name;
    std::function<void(PXPrintClientTest&)> arrange;
    std::optional<Value> info;
    // Absent means no gifts answer at all; an empty vector means an answer holding no gifts, as
    // for "without glimPeraId".
    std::optional<std::vector<std::string>> gifts;  // codes
    bool giftsRequested;
  };
  const Value both{{"glimPeraId", "g-md5"}, {"soranoId", "hid-1"}};
  const std::vector<Case> cases = {
      {"both ids",
       [](auto& t) {
         t.printAccounts->bind(kUid, "g-md5");
         t.printAccounts->setSoranoId(kUid, "hid-1");
         t.printAccounts->setGifts("hid-1", {"a", "b"});
       },
       both, std::vector<std::string>{"a", "b"}, true},
      {"without glimPeraId", [](auto& t) { t.printAccounts->setSoranoId(kUid, "hid-2"); },
       Value{{"soranoId", "hid-2"}}, std::vector<std::string>{}, true},
      {"without soranoId", [](auto& t) { t.printAccounts->bind(kUid, "g-2"); }, Value{{"glimPeraId", "g-2"}},
       std::nullopt, false},
      {"without DATA",
       [](auto& t) { t.service.script("POST", "/apple1", {.body = R"({"ERRNO":"0"})"}); }, std::nullopt,
       std::nullopt, false},
      {"text/plain JSON",
       [](auto& t) {
         t.service.script("POST", "/apple1",
                          {.body = R"({"ERRNO":"0","DATA":{"soranoId":"hid-3"}})", .contentType = "text/plain"});
       },
       Value{{"soranoId", "hid-3"}}, std::vector<std::string>{}, true},
      {"status 500", [](auto& t) { t.service.script("POST", "/apple1", {.status = 500, .body = "{}"}); },
       std::nullopt, std::nullopt, false},
      {"garbage body", [](auto& t) { t.service.script("POST", "/apple1", {.body = "<html>oops"}); }, std::nullopt,
       std::nullopt, false},
      {"gateway error with DATA",
       [](auto& t) { t.gateway->scriptErrno("getGlimPeraInfoById", "10001", 2, "broken"); },
       Value{{"msg", "broken"}}, std::nullopt, false},
  };
  // Scripts, recorded requests and account state are cleared before each arrange, so one case's
  // scripted answer or binding cannot answer the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearScripts();
    service.clearRequests();
    printAccounts->reset();
    c.arrange(*this);
    auto info = client.getGlimperaInfo();
    EXPECT_EQ(info, c.info);
    // This call fetches the account info itself before any gifts request, so it passes or fails on
    // its own.
    auto gifts = client.queryGlimperaGiftsByHID();
    std::optional<std::vector<std::string>> codes;
    if (gifts) {
      codes.emplace();
      for (const auto& g : gifts->list()) codes->push_back(g["code"].stringValue());
    }
    EXPECT_EQ(codes, c.gifts);
    // Exactly one gifts GET when the info has a "soranoId", none otherwise, which shows that
    // failed or incomplete info stops the client before the gifts API.
    EXPECT_EQ(requestsTo(kPXPrintGiftsPath).size(), c.giftsRequested ? 1u : 0u);
  }
}

TEST_F(PXPrintClientTest, TheRequestsCarryTheSessionTheHeaderAndTheQuery) {
  // The id holds a space and an "&": the server reading back "hid 1&x" shows the value is escaped,
  // since a raw "&" would split it into "hid=hid 1" and "x".
  printAccounts->setSoranoId(kUid, "hid 1&x");
  ASSERT_TRUE(client.queryGlimperaGiftsByHID());
  auto posts = requestsTo("/apple1");
  ASSERT_EQ(posts.size(), 1u);
  auto body = platform::valueFromJSONData(posts[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, (Value{{"ACTION", "getGlimPeraInfoById"}, {"PARA", Value{{"sid", sid}, {"uid", kUid}}}}));
  // `rfind(prefix, 0) == 0` is a starts-with test, so a charset suffix on the type still passes.
  EXPECT_EQ(posts[0].header("Content-Type").rfind("application/json", 0), 0u);
  auto gets = requestsTo(kPXPrintGiftsPath);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].method, "GET");
  EXPECT_EQ(gets[0].header("X-Plimbo-Platform"), "3");
  EXPECT_EQ(gets[0].queryValue("hid"), "hid 1&x");

  // A given "uid" wins over the record's.
  auto request = client.postWithAction("anything", Value{{"uid", "U-other"}, {"x", 1}});
  ASSERT_TRUE(request);
  auto sent = platform::valueFromJSONData(
      std::string_view(reinterpret_cast<const char*>(request->body.data()), request->body.size()));
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["PARA"], (Value{{"sid", sid}, {"uid", "U-other"}, {"x", 1}}));
  EXPECT_EQ(request->timeoutInterval, PXPrintClient::kRequestTimeout);
}

TEST_F(PXPrintClientTest, BindAnswersTheGatewayErrorNumber) {
  // Another drive user holds "g-taken".
  printAccounts->bind("U-bob", "g-taken");
  // U-bob already holds "g-taken": binding it answers 32001, and the user's earlier binding
  // "g-mine" stays.
  EXPECT_EQ(client.bindGlimpera("g-mine"), 0);
  EXPECT_EQ(printAccounts->boundTo(kUid), "g-mine");
  EXPECT_EQ(client.bindGlimpera("g-taken"), 32001);
  EXPECT_EQ(printAccounts->boundTo(kUid), "g-mine");
  // An answer with no "ERRNO" gives -1; `.times = 1` limits the script to this one call.
  service.script("POST", "/apple1", {.body = R"({"DATA":{}})", .times = 1});
  EXPECT_EQ(client.bindGlimpera("g-other"), -1);
  service.script("POST", "/apple1", {.status = 500, .body = "{}", .times = 1});
  EXPECT_EQ(client.bindGlimpera("g-other"), -1);
}

TEST_F(PXPrintClientTest, WithoutASessionNothingIsSent) {
  QMUserInfo::getInstance().setSessionID(std::nullopt);
  EXPECT_FALSE(client.getGlimperaInfo());
  EXPECT_FALSE(client.queryGlimperaGiftsByHID());
  EXPECT_EQ(client.bindGlimpera("g"), -1);
  QMUserInfo::getInstance().setSessionID(sid);
  QMUserInfo::getInstance().setUserID(std::nullopt);
  EXPECT_FALSE(client.getGlimperaInfo());
  // Covers all four calls, so not even the gifts request goes out without a session or user id.
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(PXPrintClientTest, AClosedPortAndAStalledEndpointEndAsNoAnswer) {
  {
    // A service is started only to obtain a free port and then stopped, so the table points at a
    // port where nothing listens.
    localsvc::LocalService closed;
    ASSERT_TRUE(closed.start());
    const std::string base = closed.baseURL();
    closed.stop();
    pointTableAt(base);
    EXPECT_FALSE(client.getGlimperaInfo());
    EXPECT_EQ(client.bindGlimpera("g"), -1);
  }
  pointTableAt(service.baseURL());
  client.setRequestTimeout(0.3);
  service.script("POST", "/apple1", {.fault = localsvc::Fault::Stall});
  EXPECT_FALSE(client.getGlimperaInfo());
  // The stalled request reached the server once, so the time limit ended it without a retry.
  EXPECT_EQ(requestsTo("/apple1").size(), 1u);
  // A call from the main thread is answered too (its callbacks never need it).
  service.clearScripts();
  client.setRequestTimeout(PXPrintClient::kRequestTimeout);
  printAccounts->setSoranoId(kUid, "hid-9");
  EXPECT_EQ(client.getGlimperaInfo(), (Value{{"soranoId", "hid-9"}}));
}

}  // namespace
