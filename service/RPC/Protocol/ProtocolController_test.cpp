/*
 * Runs ProtocolController against a local account service, gateway and image route started for
 * each test, and checks the requests it sends, the result objects it posts and what it writes to
 * the user record and the account-service client. SetUp points the environment table's "apple1"
 * gateway entry and the controller's account-service client at the local base URL and clears the
 * user record. Observers collect posted results by notification name, and helpers pump the main
 * loop until a result arrives or an action's entry leaves the in-flight table. TearDown releases
 * held answers and stalls, then waits for the shared singleton to go idle so no flow reaches the
 * next test.
 */
#include "service/RPC/Protocol/ProtocolController.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/LoginParser.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/Protocol/ProtocolEntity.h"
#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace {

using Result = std::shared_ptr<QMNotification>;

// The controller and the user record are process singletons, so each test resets them in SetUp and
// drains them in TearDown; only the local services, observer tokens and collected results belong
// to the fixture.
class ProtocolControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binding the main loop to this thread lets runUntil run the main-queue observers and
    // completions the tests wait for.
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();

    // The same client id and secret are given to the SoranoHTTPClient below; "alice" is the
    // signed-in user and "bob" is the second account for merge and token login.
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    accounts_->addAccount("alice", "pw", 7001);
    accounts_->addAccount("bob", "pw2", 7002);
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    // Fixed DATA answers; getauth's "authcode" is the value getAuthCode stores in the user record.
    gateway_->addAction("getauth", [](const platform::Value&) { return platform::Value{{"authcode", "AC-1"}}; });
    gateway_->addAction("getInfo", [](const platform::Value&) { return platform::Value{{"info", 1}}; });
    service_.addService(accounts_);
    service_.addService(gateway_);
    // Only this image path is routed, so the image test's "/missing.png" gets no 200 answer.
    service_.route("GET", "/checkcode.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("PNGBYTES", "image/png");
    });
    ASSERT_TRUE(service_.start());

    // This table entry is what sends gateway requests to the path "/apple1"; TearDown undoes it
    // with nullopt.
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + service_.baseURL() + "/apple1'}}");
    controller().setSoranoHTTPClient(std::make_shared<SoranoHTTPClient>(
        SoranoHTTPClient::Settings{.baseURL = service_.baseURL(), .appKey = "cid", .appSecret = "csecret"}));
    // With both tokens cleared, postNotification's refresh condition (a token and a user id) fails
    // until a test calls signIn.
    user().reset();
    // The capture keeps the record's refresh-token removal message out of the test log.
    platform::LogCapture quiet;  // the record logs where a refresh token was removed
    user().setAccessToken(std::nullopt);
    user().setRefreshToken(std::nullopt);
  }

  void TearDown() override {
    // Released first, because a held refresh or a stalled request keeps its entry or the refresh
    // flag set, and the wait below would then time out.
    accounts_->releaseRefreshAnswers();
    service_.releaseStalls();
    // The singleton outlives each test, so a flow left in flight would post into the next test's
    // observers or make its in-flight check skip a call.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([] {
      for (const char* action : {"login_s3", "loginByTokenNew", "activePlimbo", "mergeAccount", "getauth", "getInfo"})
        if (controller().protocolExist(action)) return false;
      return !controller().isRefreshingToken();
    }));
    // Observers capture `this`, so they are removed once the flows end; runUntilIdle then drains
    // posts already queued.
    for (auto token : tokens_) ProtocolNotification::getInstance().removeObserver(token);
    platform::MainLoop::shared().runUntilIdle();
    controller().setSoranoHTTPClient(nullptr);
    QMEnvConfig::overrideTableText(std::nullopt);
  }

  static ProtocolController& controller() { return ProtocolController::getInstance(); }
  static QMUserInfo& user() { return QMUserInfo::getInstance(); }

  // Records the result objects posted under `name` (observers run on the main loop).
  void observe(const std::string& name) {
    // Observers run on the main queue, so results_ is only touched from the loop this thread pumps
    // and needs no lock.
    tokens_.push_back(ProtocolNotification::getInstance().addObserverForName(
        name, [this, name](const Result& r) { results_[name].push_back(r); }));
  }
  // The `n`th result of `name` (1-based), waiting for it.
  Result result(const std::string& name, std::size_t n = 1) {
    // On timeout the name is recorded as a failure and nullptr returned, so ASSERT_TRUE(r) stops
    // the test instead of dereferencing; n is 1-based, so result(name, 2) waits for two posts and
    // returns index 1.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return results_[name].size() >= n; })) << name;
    return results_[name].size() >= n ? results_[name][n - 1] : nullptr;
  }

  // Waits until no entity of `action` is in flight (its entry leaves the
  // table after its result was posted).
  static void settle(const char* action) {
    // A result is posted before the entry leaves the table, so a gateway flow started right after
    // a result could still be skipped as in flight.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return !controller().protocolExist(action); }));
  }

  // A user signed in at the gateway with live tokens.
  void signIn() {
    // Tokens from accounts_ and a session from gateway_ make token login and the generic action's
    // added "uid" and "sid" valid; "U-alice" is the user id the gateway gives alice.
    auto tokens = accounts_->issueTokens("alice");
    user().setUserName("alice");
    user().setUserID("U-alice");
    user().setSessionID(gateway_->openSession("U-alice"));
    user().setAccessToken(tokens.accessToken);
    user().setRefreshToken(tokens.refreshToken);
  }

  platform::Value lastEnvelope() const {
    auto r = service_.lastRequest();
    // A missing request or a body that is not JSON yields a null Value, so comparisons fail
    // instead of throwing.
    return r ? platform::JSONSerialization::JSONObjectWithString(r->body).value_or(platform::Value()) : platform::Value();
  }

  platform::TemporaryRoot root_;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  // Observer ids kept only for removal in TearDown.
  std::vector<std::uint64_t> tokens_;
  // Results per notification name, in posting order.
  std::map<std::string, std::vector<Result>> results_;
};

// --- gateway flows ---

TEST_F(ProtocolControllerTest, PasswordLoginAppliesTheAnswerAndPostsItsResult) {
  observe(kNotifiLogin);
  controller().login("alice", "pw");
  Result r = result(kNotifiLogin);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->errNo, "0");
  EXPECT_EQ(user().userID(), "U-alice");
  EXPECT_EQ(user().userName(), "alice");
  EXPECT_TRUE(gateway_->userOfSession(user().sessionID()));

  // The envelope is compared whole, so any extra PARA key, such as the "uid" or "sid" the generic
  // action adds, fails this check.
  auto request = *service_.lastRequest();
  EXPECT_EQ(request.path, "/apple1");
  EXPECT_EQ(request.header("Host"), "127.0.0.1");
  EXPECT_EQ(lastEnvelope(), (platform::Value{{"ACTION", "login_s3"},
                                             {"PARA", platform::Value{{"user", "alice"}, {"pwd", "pw"},
                                                                      {"ver", "ver"}, {"v", "0"}}}}));
}

// A wrong password draws the gateway's refusal 10002; a dropped connection gives "-1000", which
// isResultOK rejects, and neither result touches the user id.
TEST_F(ProtocolControllerTest, RefusedOrUnansweredLoginLeavesTheUserAlone) {
  observe(kNotifiLogin);
  controller().login("alice", "wrong");
  ASSERT_TRUE(result(kNotifiLogin, 1));
  EXPECT_EQ(result(kNotifiLogin, 1)->errNo, "10002");
  // Without this wait the second login could be skipped as still in flight.
  settle("login_s3");

  // times 1 drops only the next request.
  service_.script("POST", "/apple1", {.fault = localsvc::Fault::CloseConnection, .times = 1});
  controller().login("alice", "pw");
  ASSERT_TRUE(result(kNotifiLogin, 2));
  EXPECT_EQ(result(kNotifiLogin, 2)->errNo, "-1000");
  EXPECT_FALSE(result(kNotifiLogin, 2)->isResultOK());
  EXPECT_EQ(user().userID(), "");
}

// waitForRequests(1) proves the first entity has already claimed its entry, so the second call
// meets it and sends nothing.
TEST_F(ProtocolControllerTest, SecondLoginWhileOneIsInFlightDoesNothing) {
  observe(kNotifiLogin);
  service_.script("POST", "/apple1", {.fault = localsvc::Fault::Stall, .times = 1});
  controller().login("alice", "pw");
  ASSERT_TRUE(service_.waitForRequests(1));
  EXPECT_TRUE(controller().protocolExist("login_s3"));
  controller().login("alice", "pw");
  service_.releaseStalls();
  ASSERT_TRUE(result(kNotifiLogin));
  settle("login_s3");
  EXPECT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(results_[kNotifiLogin].size(), 1u);
}

// The check for an entity in flight and its entry into the table are one
// step: callers on many threads at once send one request.
TEST_F(ProtocolControllerTest, LoginsFromManyThreadsAtOnceSendOneRequest) {
  observe(kNotifiLogin);
  // No times limit: every request stalls, so a second one would also be held and counted rather
  // than answered and missed.
  service_.script("POST", "/apple1", {.fault = localsvc::Fault::Stall});
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  // All eight threads spin until every one is ready, so their calls overlap as closely as
  // possible.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < 8) std::this_thread::yield();
      controller().login("alice", "pw");
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(service_.waitForRequests(1));
  service_.releaseStalls();
  ASSERT_TRUE(result(kNotifiLogin));
  EXPECT_EQ(service_.requestCount(), 1u);
}

// The token login's result extra data is only {"optCode"}, and its PARA carries site "11", the app
// version and channel number.
TEST_F(ProtocolControllerTest, TokenLoginPostsTheOptCodeAndAppliesTheAnswer) {
  observe(kNotifiLoginByToken);
  const auto tokens = accounts_->issueTokens("bob");
  controller().loginByToken(tokens.accessToken);
  Result r = result(kNotifiLoginByToken);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->errNo, "0");
  EXPECT_EQ(r->extraData, (platform::Value{{"optCode", "0"}}));
  EXPECT_EQ(user().userID(), "U-bob");
  settle("loginByTokenNew");
  EXPECT_EQ(lastEnvelope()["PARA"], (platform::Value{{"token", tokens.accessToken},
                                                    {"site", "11"},
                                                    {"ver", CommonUtil::getAppVersion()},
                                                    {"v", CommonUtil::getChannelNum()}}));

  // Refused: the error number, an empty extra data, the user untouched.
  controller().loginByToken("stale");
  Result refused = result(kNotifiLoginByToken, 2);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->errNo, "10302");
  EXPECT_EQ(refused->extraData, platform::Value(platform::Dict{}));
  EXPECT_EQ(user().userID(), "U-bob");
}

// "7001" is alice's account number from SetUp, so activation makes the user "U-alice"; merging
// "7002" (bob) with "U-alice" then leaves "U-bob".
TEST_F(ProtocolControllerTest, ActivationAndMergeApplyTheAnswer) {
  observe(kNotifiActivateSite);
  controller().activeSite("7001");
  ASSERT_TRUE(result(kNotifiActivateSite));
  EXPECT_EQ(result(kNotifiActivateSite)->errNo, "0");
  EXPECT_EQ(user().userID(), "U-alice");
  EXPECT_EQ(lastEnvelope(), (platform::Value{{"ACTION", "activePlimbo"},
                                             {"PARA", platform::Value{{"soranoId", "7001"}}}}));
  settle("activePlimbo");

  Result merged;
  bool onMain = false;
  // The completion records whether it ran on the main thread; the merge flow answers its
  // completion on the main queue.
  controller().mergeSoranoAccount("7002", "U-alice", [&](const Result& r) {
    merged = r;
    onMain = platform::isMainThread();
  });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return merged != nullptr; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(merged->errNo, "0");
  EXPECT_EQ(user().userID(), "U-bob");
  EXPECT_EQ(lastEnvelope(), (platform::Value{{"ACTION", "mergeAccount"},
                                             {"PARA", platform::Value{{"VDID", "7002"}, {"QPID", "U-alice"}}}}));
}

// Without an answer, activation and merge report "-1000" instead of a success.
TEST_F(ProtocolControllerTest, ActivationAndMergeWithoutAnAnswerAreErrors) {
  observe(kNotifiActivateSite);
  // Two dropped connections cover one request each from activation and merge, which run at the
  // same time.
  service_.script("POST", "/apple1", {.fault = localsvc::Fault::CloseConnection, .times = 2});
  controller().activeSite("7001");
  Result merged;
  controller().mergeSoranoAccount("7002", "U-alice", [&](const Result& r) { merged = r; });
  ASSERT_TRUE(result(kNotifiActivateSite));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return merged != nullptr; }));
  for (const Result& r : {result(kNotifiActivateSite), merged}) {
    EXPECT_EQ(r->errNo, "-1000");
    EXPECT_FALSE(r->isResultOK());
  }
  EXPECT_EQ(user().userID(), "");
  settle("activePlimbo");

  // A refusal carries its own number.
  controller().activeSite("9999");
  ASSERT_TRUE(result(kNotifiActivateSite, 2));
  EXPECT_EQ(result(kNotifiActivateSite, 2)->errNo, "10003");
}

// --- the generic action ---

TEST_F(ProtocolControllerTest, AuthCodeGoesThroughTheGenericActionWithTheUsersSession) {
  // The PARA given by getAuthCode has no "uid", so the user's "uid" and "sid" are added, as the
  // envelope below shows.
  signIn();
  observe(kNotifiGetAuthFinish);
  controller().getAuthCode();
  Result r = result(kNotifiGetAuthFinish);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->errNo, "0");
  EXPECT_EQ(r->extraData, (platform::Value{{"authcode", "AC-1"}}));
  EXPECT_EQ(user().authCode(), "AC-1");
  EXPECT_EQ(lastEnvelope(), (platform::Value{{"ACTION", "getauth"},
                                             {"PARA", platform::Value{{"uid", "U-alice"},
                                                                      {"sid", user().sessionID()}}}}));
}

// Each case scripts one answer on its method's path and checks the posted number and what the data
// block receives.
TEST_F(ProtocolControllerTest, GenericActionParametersAnswersAndMethods) {
  signIn();
  observe("done");
  struct Case {
    const char* name;
    std::optional<std::string> method;
    platform::Value para;
    localsvc::ScriptedAnswer scripted;
    std::string expectedErrNo;
    bool dataBlockGetsAnswer;
  };
  // times 1: each scripted answer serves one request only.
  const localsvc::ScriptedAnswer answered{.body = R"({"ERRNO":"0","DATA":{}})", .times = 1};
  const Case cases[] = {
      {"uid given: sent as it stands", std::nullopt, platform::Value{{"uid", "U-alice"}}, answered, "0", true},
      {"empty answer", std::nullopt, platform::Dict{}, {.status = 200, .body = "", .times = 1}, "-1000", false},
      {"answer that is no object", std::nullopt, platform::Dict{}, {.status = 200, .body = "[1]", .times = 1},
       "-1000", false},
      {"GET: the PARA as query", std::string("GET"), platform::Value{{"q", "1"}},
       {.status = 200, .body = R"({"ERRNO":"0","DATA":{"x":1}})", .times = 1}, "0", true},
  };
  // Results accumulate under "done", so n picks the current case's result.
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.script(c.method.value_or("POST"), "/apple1", c.scripted);
    // Shared and guarded so the block can run off the test thread and outlive the iteration while
    // the test polls it.
    auto data = std::make_shared<platform::Guarded<std::optional<platform::Value>>>();
    controller().invokeAction(std::string("getInfo"), std::string("done"), c.method, std::nullopt, c.para,
                              [data](const platform::Value& d) { data->set(d); });
    Result r = result("done", ++n);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->errNo, c.expectedErrNo);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return data->get().has_value(); }));
    // For an empty or non-object answer the block still runs, but with a value that is no
    // dictionary.
    EXPECT_EQ(data->get()->isDict(), c.dataBlockGetsAnswer);
    // Waiting here keeps the next case's call from cancelling this case's entity of the same
    // action.
    settle("getInfo");
  }
  auto requests = service_.requests();
  auto first = platform::JSONSerialization::JSONObjectWithString(requests[0].body).value_or(platform::Value());
  // The given "uid" stops the user's "sid" being added.
  EXPECT_EQ(first["PARA"], (platform::Value{{"uid", "U-alice"}}));  // no "sid" added
  EXPECT_EQ(requests.back().method, "GET");
  EXPECT_EQ(requests.back().queryValue("q"), "1");
  // With GET the PARA and the added "uid" travel as query values.
  EXPECT_EQ(requests.back().queryValue("uid"), "U-alice");
}

// A second call of an action cancels the entity of that same action in
// flight, and leaves another action's entity alone.
TEST_F(ProtocolControllerTest, GenericActionCancelsTheEntityOfTheSameAction) {
  signIn();
  observe("info");
  observe("auth");
  // times 2 stalls the first getInfo and the first getauth; the third call's request is answered
  // with ERRNO "0".
  service_.script("POST", "/apple1",
                  {.body = R"({"ERRNO":"0","DATA":{}})", .fault = localsvc::Fault::Stall, .times = 2});
  controller().invokeAction(std::string("getInfo"), std::string("info"), std::nullopt, std::nullopt,
                            platform::Dict{}, nullptr);
  ASSERT_TRUE(service_.waitForRequests(1));
  controller().invokeAction(std::string("getauth"), std::string("auth"), std::nullopt, std::nullopt,
                            platform::Dict{}, nullptr);
  ASSERT_TRUE(service_.waitForRequests(2));
  // Both entries must be in the table before the entities are fetched to compare later.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] {
    return controller().protocolExist("getInfo") && controller().protocolExist("getauth");
  }));
  auto info = controller().getProtocol("getInfo");
  auto firstAuth = controller().getProtocol("getauth");

  controller().invokeAction(std::string("getauth"), std::string("auth"), std::nullopt, std::nullopt,
                            platform::Dict{}, nullptr);
  // The cancel is checked right after the call returns, so it happens within invokeAction, and
  // only the entity of the same action.
  EXPECT_TRUE(firstAuth->isCancelled());
  EXPECT_FALSE(info->isCancelled());
  // The cancelled one reports no answer; the new one its answer.
  ASSERT_TRUE(result("auth", 2)) << service_.requestCount() << " " << *results_["auth"][0]->errNo;
  // The two getauth results may arrive in either order, so they are sorted: the cancelled one
  // reports "-1000", the new one "0".
  std::vector<std::string> numbers{*result("auth", 1)->errNo, *result("auth", 2)->errNo};
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"-1000", "0"}));
  EXPECT_EQ(controller().getProtocol("getInfo"), info);

  service_.releaseStalls();
  ASSERT_TRUE(result("info"));
  EXPECT_EQ(result("info")->errNo, "0");
}

// The entity is built directly with a combine block that blocks until the test cancels, so the
// cancel lands between building the envelope and sending it.
TEST_F(ProtocolControllerTest, EntityCancelledBeforeItsWorkRunsSendsNothing) {
  platform::Semaphore building, cancelled;
  bool analysed = false;
  auto entity = ProtocolEntity::initWithSimpleConbineDataBlock(
      [&] {
        building.signal();
        cancelled.wait(5);
        return platform::Value{{"ACTION", "getInfo"}, {"PARA", platform::Dict{}}};
      },
      [&](const platform::Value&) { analysed = true; });
  entity->set_action(std::string("getInfo"));
  entity->start();
  ASSERT_TRUE(building.wait(5));
  entity->cancel();
  cancelled.signal();
  // use_count reaching 1 shows the flow has let go of the entity; the analyse block never ran, no
  // entry remains and no request went out.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return entity.use_count() == 1; }));
  EXPECT_FALSE(analysed);
  EXPECT_FALSE(controller().protocolExist("getInfo"));
  EXPECT_EQ(service_.requestCount(), 0u);
}

// --- token errors and the account service ---

// Two answers with token errors while one refresh runs start one refresh; the
// new token signs in again. The failed actions are not repeated.
TEST_F(ProtocolControllerTest, TokenErrorsStartOneRefreshThenATokenLogin) {
  // Refresh answers are held, so both 10301 answers arrive while the one claimed refresh is still
  // running.
  signIn();
  observe("info");
  observe(kNotifiLoginByToken);
  observe("auth");
  accounts_->holdRefreshAnswers();
  for (const char* action : {"getInfo", "getauth"}) {
    gateway_->scriptErrno(action, "10301");
    controller().invokeAction(std::string(action), std::string(action == std::string("getInfo") ? "info" : "auth"),
                              std::nullopt, std::nullopt, platform::Dict{}, nullptr);
  }
  ASSERT_TRUE(result("info") && result("auth"));
  EXPECT_EQ(result("info")->errNo, "10301");
  EXPECT_EQ(result("auth")->errNo, "10301");
  EXPECT_TRUE(controller().isRefreshingToken());
  const auto oldRefresh = user().refreshToken();
  accounts_->releaseRefreshAnswers();

  ASSERT_TRUE(result(kNotifiLoginByToken));
  EXPECT_EQ(result(kNotifiLoginByToken)->errNo, "0");
  // One refresh grant shows the second token error started none; one call of each action shows the
  // failed actions are not repeated.
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 1);
  EXPECT_EQ(gateway_->callCount("getInfo"), 1);
  EXPECT_EQ(gateway_->callCount("getauth"), 1);
  // The refresh rotates the refresh token, and the new access token belongs to alice.
  EXPECT_NE(user().refreshToken(), oldRefresh);
  ASSERT_TRUE(user().accessToken());
  EXPECT_EQ(accounts_->userForAccessToken(*user().accessToken()), "alice");
}

TEST_F(ProtocolControllerTest, RefusedRefreshResetsTheUserAndPostsRefreshToken) {
  signIn();
  observe(kNotifiRefreshToken);
  // The refusal carries a check-code URL and cc id, which end up in the account-service client
  // even though the refresh failed.
  accounts_->scriptError("refresh_token", 40003, "expired", std::string("http://cc/img"), std::string("CC-9"));
  controller().refreshAccessToken(user().refreshToken());
  Result r = result(kNotifiRefreshToken);
  ASSERT_TRUE(r);
  // A refused refresh reports 10221 with an empty status, not the service's 40003.
  EXPECT_EQ(r->errNo, "10221");
  EXPECT_EQ(r->status, "");
  EXPECT_EQ(user().userID(), "");
  EXPECT_EQ(controller().soranoHTTPClient()->cc_id(), "CC-9");
  EXPECT_EQ(controller().soranoHTTPClient()->check_code_url(), "http://cc/img");
  // The flag must be clear first, or the next call would be dropped as a refresh already running.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return !controller().isRefreshingToken(); }));

  // The flag is clear: the next refresh goes out.
  controller().refreshAccessToken(std::string("another"));
  ASSERT_TRUE(result(kNotifiRefreshToken, 2));
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 2);
}

TEST_F(ProtocolControllerTest, PasswordGrantStoresTheTokensAndPostsThem) {
  observe(kNotifiGetAccessToken);
  controller().getAccessTokenWithName(std::string("alice"), std::string("pw"), std::nullopt);
  Result r = result(kNotifiGetAccessToken);
  ASSERT_TRUE(r);
  // A granted password grant has no error number at all; success shows only as "error_code" "0" in
  // the extra data.
  EXPECT_FALSE(r->errNo);
  EXPECT_EQ(r->extraData["error_code"], platform::Value("0"));
  ASSERT_TRUE(user().accessToken());
  EXPECT_EQ(r->extraData["access_token"].text(), *user().accessToken());
  EXPECT_EQ(r->extraData["refresh_token"].text(), user().refreshToken().value_or(""));
  EXPECT_EQ(accounts_->userForAccessToken(*user().accessToken()), "alice");
  EXPECT_EQ(user().userName(), "alice");

  auto form = service_.lastRequest()->form;
  EXPECT_EQ(service_.lastRequest()->path, "/oauth2/token");
  for (auto [key, value] : std::map<std::string, std::string>{
           {"grant_type", "password"}, {"site", "11"}, {"username", "alice"}, {"client_id", "cid"}}) {
    EXPECT_EQ(service_.lastRequest()->formValue(key), value) << key;
  }
  // A nullopt check code sends no "check_code" field.
  EXPECT_EQ(form.count("check_code"), 0u);
}

TEST_F(ProtocolControllerTest, PasswordGrantErrorsAndTheCheckCodeSession) {
  observe(kNotifiGetAccessToken);
  struct Case {
    const char* name;
    std::function<void()> script;
    std::optional<std::string> errNo;
    std::string status;
    std::optional<std::string> ccId;
  };
  const Case cases[] = {
      {"40010 keeps the cc_id",
       [&] { accounts_->scriptError("password", 40010, "wrong code", std::string("http://cc/1"), std::string("C1")); },
       std::nullopt, "", std::string("C1")},
      {"40013 clears it",
       [&] { accounts_->scriptError("password", 40013, "other", std::nullopt, std::string("C2")); }, std::nullopt,
       "", std::nullopt},
      {"no answer bytes", [&] { service_.script("POST", "/oauth2/token", {.body = "", .times = 1}); },
       std::string("-999"), "无法连接到服务器", std::nullopt},
      {"bytes that are no JSON object",
       [&] { service_.script("POST", "/oauth2/token", {.body = "<html>", .contentType = "text/html", .times = 1}); },
       std::string("-999"), "无法连接到服务器", std::nullopt},
      {"no answer",
       [&] {
         service_.script("POST", "/oauth2/token", {.fault = localsvc::Fault::CloseConnection, .times = 1});
       },
       std::string("-1000"), "无网络", std::nullopt},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting "OLD" before each case shows whether the flow replaced the cc id: 40010 keeps the
    // answer's "C1", 40013 clears it although its answer carries "C2", and failed transport leaves
    // "OLD".
    controller().soranoHTTPClient()->setCc_id(std::string("OLD"));
    c.script();
    controller().getAccessTokenWithName(std::string("alice"), std::string("pw"), std::string("1234"));
    Result r = result(kNotifiGetAccessToken, ++n);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->errNo, c.errNo);
    if (c.errNo) {
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(controller().soranoHTTPClient()->cc_id(), "OLD");
    } else {
      EXPECT_NE(r->extraData["error_code"], platform::Value("0"));
      EXPECT_EQ(controller().soranoHTTPClient()->cc_id(), c.ccId);
    }
    // No case stores an access token.
    EXPECT_FALSE(user().accessToken());
  }
  // The URL from the first case survives the later cases, whose answers carry none.
  EXPECT_EQ(user().checkCodeURL(), "http://cc/1");
}

TEST_F(ProtocolControllerTest, AcceptedInvalidationClearsTheAccessToken) {
  signIn();
  // "{}" has no "error_code", which counts as accepted and clears the access token.
  service_.script("POST", "/oauth2/token/invalidation", {.body = "{}", .times = 1});
  controller().invalidateAccessToken(user().refreshToken());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return !user().accessToken(); }));
  EXPECT_EQ(service_.lastRequest()->formValue("refresh_token"), user().refreshToken().value_or(""));
  EXPECT_EQ(service_.lastRequest()->formValue("client_id"), "cid");
}

TEST_F(ProtocolControllerTest, CheckCodeImageIsPostedWithItsBytes) {
  std::vector<platform::Value> posted;
  // The image result goes through the default NotificationCenter with raw user info, not through a
  // result object.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiGetCheckCodeFinish, nullptr, platform::DispatchQueue::mainQueue(),
      [&](const platform::Notification& n) { posted.push_back(n.userInfo); });
  controller().getCheckCodeImage(service_.baseURL() + "/checkcode.png");
  controller().getCheckCodeImage(service_.baseURL() + "/missing.png");
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return posted.size() == 2; }));
  // The two fetches may finish in either order, so the non-null post is sorted first.
  std::sort(posted.begin(), posted.end(), [](const auto& a, const auto& b) { return a.isNull() < b.isNull(); });
  EXPECT_EQ(posted[0], (platform::Value{{kCheckCodeImageKey, platform::Bytes{'P', 'N', 'G', 'B', 'Y', 'T', 'E', 'S'}}}));
  EXPECT_TRUE(posted[1].isNull());
}

TEST_F(ProtocolControllerTest, UserAttributeParameterAndResultPosting) {
  user().setUserID("U-1");
  user().setSessionID("S-1");
  const std::string channel = CommonUtil::getChannelNum();
  // "cc" is MD2 over uid, "2", "10", "0", channel and sid joined: "U-1"+"2"+"10"+"0" gives
  // "U-12100", then channel and "S-1"; "cht" is the channel as a number.
  EXPECT_EQ(controller().getUserAttributeParameter(),
            (platform::Value{{"uid", "U-1"},
                             {"sid", "S-1"},
                             {"pv", 10},
                             {"cht", platform::Value(channel).intValue()},
                             {"cmt", 0},
                             {"clt", 2},
                             {"cc", CommonUtil::getMd2Str("U-12100" + channel + "S-1")}}));

  observe("posted");
  // A numeric ERRNO 12 is posted as "12", and DATA alone becomes the extra data.
  ProtocolController::postNotification("posted", platform::Value{{"ERRNO", 12}, {"DATA", platform::Value{{"a", 1}}}});
  // Without "DATA" the whole answer, ERRNO included, becomes the extra data.
  ProtocolController::postNotification("posted", platform::Value{{"ERRNO", "0"}, {"b", 2}});
  ProtocolController::postErrorNotification("posted", -5, std::string("msg"), std::string("/x"));
  ASSERT_TRUE(result("posted", 3));
  EXPECT_EQ(result("posted", 1)->errNo, "12");
  EXPECT_EQ(result("posted", 1)->extraData, (platform::Value{{"a", 1}}));
  EXPECT_EQ(result("posted", 2)->extraData, (platform::Value{{"ERRNO", "0"}, {"b", 2}}));
  EXPECT_EQ(result("posted", 3)->errNo, "-5");
  EXPECT_EQ(result("posted", 3)->status, "msg");
  EXPECT_EQ(result("posted", 3)->extraData, (platform::Value{{"path", "/x"}}));
  // No token: a token error starts no refresh.
  ProtocolController::postNotification("posted", platform::Value{{"ERRNO", "10401"}});
  EXPECT_FALSE(controller().isRefreshingToken());
}

}  // namespace
