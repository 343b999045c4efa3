// The login manager over real HTTP: the local account service and gateway on
// 127.0.0.1, the gateway action client and the account-service HTTP client.
#include "login/QMLoginManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMUserInfo.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace {

using platform::Value;

// Each test gets a fresh local account service and gateway behind one local server. It also gets
// an environment table pointing the clients there and a manager over new clients. The test thread
// is the main loop's thread.
class QMLoginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binding the loop here makes the test thread the main thread. Blocking calls made directly
    // are therefore refused, and the tests run them through offMain.
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    service_.addService(accounts_);
    service_.addService(gateway_);
    // Fatal when the server cannot start, since every later step needs its base URL.
    ASSERT_TRUE(service_.start());
    const std::string base = service_.baseURL();
    // The environment table is overridden before the clients are made, and all its URLs point at
    // the local server.
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'sorano': {'passportURL': " +
                                   "{'default': '" + base + "'}, 'key_secret': {'default': ['cid', 'csecret']}}}");
    rpc_ = XRAPIClient::create<QMRPCClient>();
    // Fixed client id, secret and device fields; PasswordGrantPostsTheExactForm expects each of
    // them back in the posted form.
    sorano_ = std::make_shared<SoranoHTTPClient>(
        SoranoHTTPClient::Settings{base, "cid", "csecret", "DEVICE-1", "iPhone", "iPhone OS 7.1", "iOS1.0"});
    manager_ = std::make_unique<QMLoginManager>(rpc_, sorano_);
  }

  void TearDown() override {
    // Real time comes back first, in case the test switched to virtual time.
    platform::Clock::useRealTime();
    // Stalled requests are let go and the loop is drained, so their late answers land before the
    // fixture goes away.
    service_.releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
    // The config override and the user defaults are reset so that no test sees another's.
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // Runs a blocking call on another thread while the main loop turns.
  template <typename F>
  static auto offMain(F call) {
    // decltype(call()) lets the one helper return whatever the blocking call returns.
    std::optional<decltype(call())> out;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      out = call();
      done = true;
    });
    // The main loop must keep turning while the worker waits, because the merge's answer is
    // delivered on it; a plain join here would never end.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.load(); }, 20));
    // Joined before out is read, so the worker's write is complete.
    worker.join();
    return *out;
  }

  // Waits for the ordinary sign-in's answer.
  QMLoginOutcome signIn(const std::string& name, const std::string& password) {
    std::optional<QMLoginOutcome> outcome;
    bool onMain = false;
    manager_->loginWithUserName(name, password, std::nullopt, [&](const QMLoginOutcome& o) {
      outcome = o;
      // Records where the callback ran, since answers must come on the main thread.
      onMain = platform::isMainThread();
    });
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(onMain);
    // A missing answer becomes a default Error, so the caller's variant checks fail rather than
    // crash.
    return outcome.value_or(QMLoginOutcome(platform::Error()));
  }

  std::pair<std::shared_ptr<QMLoginResult>, platform::OptionalError> tokenSignIn(const OptionalText& token) {
    std::optional<std::pair<std::shared_ptr<QMLoginResult>, platform::OptionalError>> answer;
    manager_->plimboLoginWithToken(token, [&](const std::shared_ptr<QMLoginResult>& r, const platform::OptionalError& e) {
      EXPECT_TRUE(platform::isMainThread());
      answer.emplace(r, e);
    });
    // Checked right after the call returns, so even the no-token error must not be answered inside
    // the call.
    EXPECT_FALSE(answer);  // never inside the call
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return answer.has_value(); }));
    return answer.value_or(std::make_pair(nullptr, platform::Error()));
  }

  // A signed-in gateway session of `name` in the action client's holder.
  std::string openSession(const std::string& name) {
    // The gateway opens a session for the user id U-<name>, and the action client's holder gets
    // the same ids, because a merge needs a signed-in session.
    const std::string sid = gateway_->openSession("U-" + name);
    rpc_->rpcCredentialProvider()->setUserId("U-" + name);
    rpc_->rpcCredentialProvider()->setSessionId(sid);
    return sid;
  }

  // Scripts the next answer of the gateway or the token endpoint.
  void scriptGateway(localsvc::ScriptedAnswer answer) {
    // times = 1 limits the script to the next matching request; later ones get the services'
    // normal answers.
    answer.times = 1;
    service_.script("POST", "/apple1", std::move(answer));
  }
  void scriptTokenEndpoint(localsvc::ScriptedAnswer answer) {
    answer.times = 1;
    service_.script("POST", "/oauth2/token", std::move(answer));
  }

  static platform::Error loginError(std::int64_t code) { return platform::Error(kQMLoginErrorDomain, code); }

  // Runs each blocking call on another thread against an answer that never
  // comes, lets `end` end the wait (the request already sent, its HTTP client
  // given), and checks that the call answers -999 and no result; the late
  // answer is then let go and dropped.
  void endStalledCalls(const std::function<void(const std::atomic<bool>& done, platform::HTTPClient& client)>& end) {
    // A signed-in maker session and an own account's token give the merge real inputs, so only the
    // stalled answer keeps it from finishing.
    const std::string sid = openSession("maker");
    accounts_->addAccount("own", "pw");
    const std::string token = accounts_->issueTokens("own").accessToken;
    struct Call {
      const char* name;
      const char* path;
      platform::HTTPClient& client;
      // True when the call returned a result rather than nullptr.
      std::function<bool(platform::OptionalError*)> run;  // answers whether a result came
    };
    const Call calls[] = {
        {"password grant", "/oauth2/token", *sorano_,
         [&](platform::OptionalError* e) {
           return manager_->soranoLoginWithUserName("own", "pw", std::nullopt, e) != nullptr;
         }},
        {"merge", "/apple1", *rpc_->httpClient(),
         [&](platform::OptionalError* e) {
           return manager_->mergeVerdixAccount("S-maker", "U-maker", sid, token, e) != nullptr;
         }},
    };
    for (const Call& c : calls) {
      SCOPED_TRACE(c.name);
      service_.clearRequests();
      // Stall holds the request open without answering it.
      service_.script("POST", c.path, {.fault = localsvc::Fault::Stall, .times = 1});
      platform::OptionalError error;
      bool answered = true;
      std::atomic<bool> done{false};
      std::thread worker([&] {
        answered = c.run(&error);
        done = true;
      });
      // Waits until the request has reached the server, so end acts on a request already sent and
      // the call's time limit is already running.
      ASSERT_TRUE(service_.waitForRequests(1));  // the time limit runs from before the request
      end(done, c.client);
      EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.load(); }));
      worker.join();
      // No result and a request-failed error, whether the wait ran out or the request was
      // cancelled.
      EXPECT_FALSE(answered);
      EXPECT_EQ(error, loginError(-999));
      // Only now is the stalled answer let go and the loop drained; the finished call must not be
      // changed by it.
      service_.releaseStalls();
      platform::MainLoop::shared().runUntilIdle();
    }
  }

  // Captures the logged lines; the time-limit and main-thread tests read it.
  platform::LogCapture log_;  // expected failures are logged, not printed
  platform::TemporaryRoot root_;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<QMRPCClient> rpc_;
  std::shared_ptr<SoranoHTTPClient> sorano_;
  std::unique_ptr<QMLoginManager> manager_;
};

// --- ordinary sign-in -------------------------------------------------------

TEST_F(QMLoginManagerTest, PasswordSignInGivesTheStatusAndTheMemberOfTheNameGiven) {
  // S-1 matches the phone and differs from the third e-mail only in case; S-2 and S-3 share the
  // nick name, with S-2 first.
  const Value members = platform::List{
      Value{{"soranoId", "S-1"}, {"nickName", "other"}, {"phone", "13800000000"}, {"email", "Mail@example.invalid"}},
      Value{{"soranoId", "S-2"}, {"nickName", "nick"}, {"accessType", 2}},
      Value{{"soranoId", "S-3"}, {"email", "mail@example.invalid"}, {"nickName", "nick"}},
  };
  struct Case {
    const char* name;  // the account's and the name signed in with
    OptionalText soranoId;
  };
  const Case cases[] = {
      {"nick", "S-2"},                  // by nick name; the first member in list order wins
      {"13800000000", "S-1"},           // by phone
      {"mail@example.invalid", "S-3"},  // by e-mail, exactly (S-1 differs in case)
      {"nobody", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh account per name, and the gateway answers every name with the same optCode and
    // member list.
    accounts_->addAccount(c.name, "pw");
    gateway_->setSignInData(c.name, {{"optCode", "3"}, {"memberList", members}});
    const QMLoginOutcome outcome = signIn(c.name, "pw");
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<QMLoginResult>>(outcome));
    const auto& result = std::get<std::shared_ptr<QMLoginResult>>(outcome);
    EXPECT_EQ(result->userName, c.name);
    ASSERT_TRUE(result->accessToken);
    EXPECT_EQ(accounts_->userForAccessToken(*result->accessToken), c.name);
    EXPECT_TRUE(result->refreshToken);
    // The status is derived by parseFromDict: with optCode "3" the expected status is 1.
    EXPECT_EQ(result->statusCode, 1u);
    EXPECT_EQ(result->soranoId, c.soranoId);
    EXPECT_EQ(result->memberList.size(), 3u);
    EXPECT_EQ(result->loginOutput->userId, "U-" + std::string(c.name));
    // The member list also reaches the shared QMUserInfo.
    EXPECT_EQ(QMUserInfo::getInstance().memberList(), members.list());
  }
  const auto sent = gateway_->calls();
  ASSERT_FALSE(sent.empty());
  // The gateway receives site as the text "11".
  EXPECT_EQ(sent.back().action, "loginByTokenNew");
  EXPECT_EQ(sent.back().para["site"], Value("11"));
}

TEST_F(QMLoginManagerTest, AccountServiceRefusalsGiveItsResultWithoutAGatewaySignIn) {
  accounts_->addAccount("alice", "pw");
  accounts_->addAccount("carol", "pw");
  // carol is refused until the check code 4242 is sent, even with the right password.
  accounts_->requireCheckCode("carol", "4242");
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string user;
    std::int64_t code;
    bool checkCode;  // URL and id carried
  };
  const Case cases[] = {
      {"wrong password (HTTP 400)", [] {}, "alice", 20003, false},
      {"check code asked for", [] {}, "carol", 20014, true},
      {"refusal answered with HTTP 200",
       [&] { accounts_->scriptAnswer("password", 200, Value{{"error_code", "20002"}, {"error_description", "d"}}); },
       "alice", 20002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    // carol signs in with her right password and is still refused for the missing check code;
    // alice signs in with a wrong one.
    const QMLoginOutcome outcome = signIn(c.user, c.user == "carol" ? "pw" : "wrong");
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<SoranoLoginResult>>(outcome));
    const auto& refusal = std::get<std::shared_ptr<SoranoLoginResult>>(outcome);
    EXPECT_EQ(refusal->errorCode, c.code);
    EXPECT_TRUE(refusal->errorMsg);
    EXPECT_FALSE(refusal->accessToken);
    EXPECT_EQ(refusal->ccid.has_value(), c.checkCode);
    EXPECT_EQ(refusal->checkCodeUrl.has_value(), c.checkCode);
    if (c.checkCode) {
      // The id handed back must be the one the account service issued for carol's last refusal.
      EXPECT_EQ(refusal->ccid, accounts_->lastCheckCodeId("carol"));
    }
  }
  // No case reaches the gateway, because a refusal of the grant ends the sign-in.
  EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 0);
}

TEST_F(QMLoginManagerTest, AFailedDriveSignInIsAnError) {
  accounts_->addAccount("alice", "pw");
  struct Case {
    const char* name;
    std::function<void()> script;
    std::int64_t code;
  };
  const Case cases[] = {
      // Answers that are there but cannot be used.
      {"gateway refusal", [&] { gateway_->scriptErrno("loginByTokenNew", "10302"); }, -998},
      {"answer without an error number",
       [&] { scriptGateway({.body = R"({"DATA":{"optCode":"0","uid":"U-alice","sid":"SID-x"}})"}); }, -998},
      {"answer that is no JSON", [&] { scriptGateway({.body = "<html>"}); }, -998},
      {"grant answered without a token",
       [&] { accounts_->scriptAnswer("password", 200, platform::Value{{"unexpected", true}}); }, -998},
      // No answer at all: the network failed.
      {"token endpoint unreachable", [&] { scriptTokenEndpoint({.fault = localsvc::Fault::CloseConnection}); }, -999},
      {"gateway unreachable", [&] { scriptGateway({.fault = localsvc::Fault::CloseConnection}); }, -999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    const QMLoginOutcome outcome = signIn("alice", "pw");
    ASSERT_TRUE(std::holds_alternative<platform::Error>(outcome));
    EXPECT_EQ(std::get<platform::Error>(outcome), loginError(c.code));
  }
}

TEST_F(QMLoginManagerTest, ASignInWithTheServiceStoppedIsANetworkFailure) {
  accounts_->addAccount("alice", "pw");
  // With the server stopped, the grant's connection is refused, which the sign-in reports as a
  // network failure.
  service_.stop();  // the connection is refused
  const QMLoginOutcome outcome = signIn("alice", "pw");
  ASSERT_TRUE(std::holds_alternative<platform::Error>(outcome));
  EXPECT_EQ(std::get<platform::Error>(outcome), loginError(-999));
}

// --- token sign-in ----------------------------------------------------------

TEST_F(QMLoginManagerTest, TokenSignInAnswersTheResultOrItsErrors) {
  accounts_->addAccount("alice", "pw");
  gateway_->setSignInData("alice", {{"optCode", "1"}, {"nickName", "Alice"}});
  // A real token issued by the account service; the expected status 3 comes from optCode "1".
  auto [result, error] = tokenSignIn(accounts_->issueTokens("alice").accessToken);
  ASSERT_TRUE(result);
  EXPECT_FALSE(error);
  EXPECT_EQ(result->statusCode, 3u);
  EXPECT_EQ(result->loginOutput->nickName, "Alice");
  // Fields that only the ordinary sign-in fills stay empty here.
  EXPECT_FALSE(result->userName);
  EXPECT_FALSE(result->accessToken);
  EXPECT_FALSE(result->soranoId);

  struct Case {
    const char* name;
    std::function<void()> script;
    OptionalText token;
    std::int64_t code;
  };
  const Case cases[] = {
      {"no body", [&] { scriptGateway({.body = ""}); }, "AT", -999},
      {"unknown token (ERRNO 10302)", [] {}, "AT-unknown", -998},
      {"no error number", [&] { scriptGateway({.body = R"({"DATA":{"uid":"U-alice"}})"}); }, "AT", -998},
      {"no token", [] {}, std::nullopt, -999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    auto [r, e] = tokenSignIn(c.token);
    EXPECT_FALSE(r);
    EXPECT_EQ(e, loginError(c.code));
  }
}

// --- blocking password grant ------------------------------------------------

TEST_F(QMLoginManagerTest, PasswordGrantPostsTheExactForm) {
  accounts_->addAccount("alice", "pw");
  // The client holds this check-code id and must add it to the form by itself.
  sorano_->setCc_id("CC-7");  // a check-code session the client holds
  auto result = offMain([&] { return manager_->soranoLoginWithUserName("alice", "pw", "1234"); });
  ASSERT_TRUE(result);  // the check code of an account that needs none is ignored by the service
  const auto sent = service_.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->path, "/oauth2/token");
  std::multimap<std::string, std::string> expected{
      {"username", "alice"},        {"password", "pw"},          {"check_code", "1234"},
      {"grant_type", "password"},   {"site", "11"},              {"client_id", "cid"},
      {"client_secret", "csecret"}, {"model", "iPhone"},         {"client_version", "iOS1.0"},
      {"os_version", "iPhone OS 7.1"}, {"device_id", "DEVICE-1"}, {"cc_id", "CC-7"},
  };
  // Multimap equality: any extra, missing or repeated field fails the check.
  EXPECT_EQ(sent->form, expected);

  // Without name, password or code those fields stay out; no cc_id unless held.
  sorano_->setCc_id(std::nullopt);
  // Only the posted form is checked here; the result is not.
  offMain([&] { return manager_->soranoLoginWithUserName(std::nullopt, std::nullopt, std::nullopt); });
  const auto bare = service_.lastRequest();
  // Fields that were not given and a cc_id the client no longer holds must all be absent.
  for (const char* absent : {"username", "password", "check_code", "cc_id"}) EXPECT_EQ(bare->form.count(absent), 0u);
  EXPECT_EQ(bare->formValue("site"), "11");
}

TEST_F(QMLoginManagerTest, PasswordGrantAnswers) {
  accounts_->addAccount("alice", "pw");
  struct Case {
    const char* name;
    std::function<void()> script;
    std::optional<std::int64_t> error;  // else a result with:
    std::int64_t code;
    bool tokens;
    bool ccid;
    bool checkCodeUrl;
  };
  // Each script captures its own status and body by value, so it does not depend on the helper
  // that built it.
  auto refuse = [&](int status, Value body) {
    return [this, status, body] { accounts_->scriptAnswer("password", status, body); };
  };
  const Value withCheckCode{{"error_description", "d"}, {"check_code_url", "http://cc"}, {"cc_id", "CC-1"}};
  // Every refusal carries a description, a check-code URL and a cc_id and differs only in its
  // code, so the cases show which codes keep cc_id.
  auto refusal = [&](std::int64_t code) {
    Value body = withCheckCode;
    body["error_code"] = code;
    return body;
  };
  const Case cases[] = {
      {"granted", [] {}, std::nullopt, 0, true, false, false},
      {"20004 with cc_id: no ccid", refuse(200, refusal(20004)), std::nullopt, 20004, false, false, true},
      {"20014: ccid", refuse(200, refusal(20014)), std::nullopt, 20014, false, true, true},
      {"40010 as text, HTTP 400: ccid", refuse(400, [&] {
         // Starts from refusal(0) and replaces the code with text, sent with HTTP 400, to cover a
         // textual code and an error status together.
         Value b = refusal(0);
         b["error_code"] = "40010";
         return b;
       }()),
       std::nullopt, 40010, false, true, true},
      {"error_code 0: no tokens", refuse(200, Value{{"error_code", 0}}), std::nullopt, 0, false, false, false},
      {"empty body", [&] { scriptTokenEndpoint({.body = ""}); }, -998, 0, false, false, false},
      {"a JSON array", [&] { scriptTokenEndpoint({.body = "[]"}); }, -998, 0, false, false, false},
      {"HTTP 500 without JSON", [&] { scriptTokenEndpoint({.status = 500, .body = "oops"}); }, -999, 0, false,
       false, false},
      {"connection closed", [&] { scriptTokenEndpoint({.fault = localsvc::Fault::CloseConnection}); }, -999, 0,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    platform::OptionalError error;
    auto result = offMain([&] { return manager_->soranoLoginWithUserName("alice", "pw", std::nullopt, &error); });
    if (c.error) {
      EXPECT_FALSE(result);
      EXPECT_EQ(error, loginError(*c.error));
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_FALSE(error);
    EXPECT_EQ(result->errorCode, c.code);
    EXPECT_EQ(result->accessToken.has_value(), c.tokens);
    EXPECT_EQ(result->refreshToken.has_value(), c.tokens);
    EXPECT_EQ(result->ccid.has_value(), c.ccid);
    EXPECT_EQ(result->checkCodeUrl.has_value(), c.checkCodeUrl);
    // The message is checked only for refusals; the granted case has code 0 and no message.
    if (c.code) {
      EXPECT_EQ(result->errorMsg, "d");
    }
  }
}

TEST_F(QMLoginManagerTest, CheckCodeSessionRoundTrip) {
  accounts_->addAccount("carol", "pw");
  accounts_->requireCheckCode("carol", "4242");
  auto asked = offMain([&] { return manager_->soranoLoginWithUserName("carol", "pw", std::nullopt); });
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->errorCode, 20014);
  ASSERT_TRUE(asked->ccid);
  EXPECT_TRUE(asked->checkCodeUrl);
  // The merge form hands the id to the client; the next grant sends it back.
  sorano_->setCc_id(asked->ccid);
  auto granted = offMain([&] { return manager_->soranoLoginWithUserName("carol", "pw", "4242"); });
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->errorCode, 0);
  EXPECT_TRUE(granted->accessToken);
}

// --- blocking merge ---------------------------------------------------------

TEST_F(QMLoginManagerTest, MergeSendsTheExactParametersAndAnswersTheMergedSignIn) {
  accounts_->addAccount("maker", "pw");
  accounts_->addAccount("own", "pw");
  const Value ownMembers = platform::List{Value{{"soranoId", "S-own"}}};
  // Only the maker's sign-in data carries members, so the shared user info shows whose sign-in the
  // merge answered.
  gateway_->setSignInData("maker", {{"optCode", "0"}, {"memberList", ownMembers}});
  gateway_->setSignInData("own", {{"optCode", "0"}, {"memberList", platform::List{}}});
  struct Case {
    QMMergeType type;
    std::string signedIn;
    std::string other;
    std::string mergedUid;
  };
  // In both directions the merged sign-in belongs to the maker account.
  const Case cases[] = {
      {QMMergeType::FromPlimbo, "maker", "own", "U-maker"},  // the own account joins the signed-in maker account
      {QMMergeType::ToVerdix, "own", "maker", "U-maker"},    // the signed-in own account is bound to it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signedIn);
    const std::string sid = openSession(c.signedIn);
    const std::string token = accounts_->issueTokens(c.other).accessToken;
    // Calls are cleared after the session opens, so exactly the merge is counted.
    gateway_->clearCalls();
    auto merged = offMain([&] {
      // mergeVerdixAccount sends the type FromPlimbo and mergePlimboAccount sends ToVerdix.
      return c.type == QMMergeType::FromPlimbo ? manager_->mergeVerdixAccount("S-" + c.signedIn, "U-" + c.signedIn,
                                                                                sid, token)
                                               : manager_->mergePlimboAccount("S-" + c.signedIn, "U-" + c.signedIn,
                                                                                sid, token);
    });
    ASSERT_TRUE(merged && merged->loginResult);
    const auto calls = gateway_->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, "mergeAccountNew");
    // The whole parameter dictionary is compared, so nothing more or less may be sent.
    EXPECT_EQ(calls[0].para, (Value{{"HID", "S-" + c.signedIn},
                                    {"token", token},
                                    {"v", CommonUtil::getChannelNum()},
                                    {"type", static_cast<std::int64_t>(c.type)},
                                    {"uid", "U-" + c.signedIn},
                                    {"sid", sid}}));
    const QMLoginResult& result = *merged->loginResult;
    EXPECT_EQ(result.loginOutput->userId, c.mergedUid);
    EXPECT_EQ(result.statusCode, 0u);
    EXPECT_FALSE(result.userName);
    EXPECT_FALSE(result.accessToken);
    EXPECT_EQ(result.memberList.size(), 1u);
    EXPECT_EQ(QMUserInfo::getInstance().memberList(), ownMembers.list());
  }
}

TEST_F(QMLoginManagerTest, MergeErrors) {
  accounts_->addAccount("maker", "pw");
  accounts_->addAccount("own", "pw");
  const std::string sid = openSession("maker");
  const std::string ownToken = accounts_->issueTokens("own").accessToken;
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string token;
    std::optional<std::int64_t> code;  // nothing: a success
  };
  const Case cases[] = {
      {"refused by the gateway", [&] { gateway_->scriptErrno("mergeAccountNew", "10237"); }, ownToken, 10237},
      {"the same account", [] {}, accounts_->issueTokens("maker").accessToken, 10238},
      {"ERRNO \"0\" as text", [&] { scriptGateway({.body = R"({"ERRNO":"0","DATA":{"uid":"U-maker"}})"}); },
       ownToken, std::nullopt},
      {"ERRNO 0 as a number", [&] { scriptGateway({.body = R"({"ERRNO":0,"DATA":{"uid":"U-maker"}})"}); },
       ownToken, std::nullopt},
      {"no error number", [&] { scriptGateway({.body = R"({"DATA":{"uid":"U-maker"}})"}); }, ownToken, -998},
      {"an error number that is no number", [&] { scriptGateway({.body = R"({"ERRNO":"ok"})"}); }, ownToken, -998},
      {"not a dictionary", [&] { scriptGateway({.body = "[0]"}); }, ownToken, -998},
      {"no parsed answer", [&] { scriptGateway({.body = "<html>"}); }, ownToken, -999},
      {"connection closed", [&] { scriptGateway({.fault = localsvc::Fault::CloseConnection}); }, ownToken, -999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    platform::OptionalError error;
    auto merged = offMain([&] { return manager_->mergeVerdixAccount("S-maker", "U-maker", sid, c.token, &error); });
    if (!c.code) {
      ASSERT_TRUE(merged);
      EXPECT_FALSE(error);
      EXPECT_EQ(merged->loginResult->loginOutput->userId, "U-maker");
      continue;
    }
    EXPECT_FALSE(merged);
    EXPECT_EQ(error, loginError(*c.code));
  }
}

// --- blocking calls never wait for ever -------------------------------------

TEST_F(QMLoginManagerTest, BlockingCallsAreRefusedOnTheMainThread) {
  platform::OptionalError grantError, mergeError;
  // Called straight on the test thread, which SetUp bound as the main thread.
  EXPECT_FALSE(manager_->soranoLoginWithUserName("alice", "pw", std::nullopt, &grantError));
  EXPECT_FALSE(manager_->mergeVerdixAccount("S", "U", "SID", "AT", &mergeError));
  EXPECT_EQ(grantError, loginError(-999));
  EXPECT_EQ(mergeError, loginError(-999));
  // A refused call sends nothing.
  EXPECT_EQ(service_.requestCount(), 0u);  // nothing was sent
  EXPECT_TRUE(log_.contains("refused on the main thread"));
}

TEST_F(QMLoginManagerTest, BlockingCallsEndAtTheTimeLimit) {
  // Virtual time lets the test reach the limit without waiting for it.
  platform::Clock::useVirtualTime();
  endStalledCalls([](const std::atomic<bool>& done, platform::HTTPClient&) {
    auto& loop = platform::MainLoop::shared();
    // One second short of the limit the call must still be waiting, and the last second ends it.
    loop.advanceTime(QMLoginManager::kBlockingCallTimeLimit - 1);
    loop.runUntilIdle();
    EXPECT_FALSE(done.load());
    loop.advanceTime(1);
  });
  // Only the time-limit end logs this warning; a cancel ends through the request's failure
  // instead.
  EXPECT_TRUE(log_.contains("time limit"));
}

TEST_F(QMLoginManagerTest, BlockingCallsEndWhenTheirRequestIsCancelled) {
  // Cancelling the request makes its client fail it, which ends the wait before the limit.
  endStalledCalls([](const std::atomic<bool>&, platform::HTTPClient& client) { client.cancelAllOperations(); });
}

TEST_F(QMLoginManagerTest, ProcessLoginResultLogsTheFirstThreeStatuses) {
  // A capture of its own, so that lines logged earlier in the test are not counted.
  platform::LogCapture log;  // only this test's lines
  for (std::uint64_t status : {0u, 1u, 2u, 3u, 4u}) {
    QMLoginResult result;
    result.statusCode = status;
    manager_->processLoginResult(result);
  }
  // Statuses 3 and 4 log nothing.
  EXPECT_EQ(log.lines().size(), 3u);
}

}  // namespace
