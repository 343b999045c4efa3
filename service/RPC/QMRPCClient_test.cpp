/*
 * Tests QMRPCClient against in-process account and gateway services started on the loopback
 * address. Each test builds a fresh client and points the environment table at the local service.
 * It drives calls by pumping the main loop until the captured answers arrive. The fixture's
 * capture records each completion's arguments and a running order number, so a test can check both
 * what was answered and in which sequence. The groups cover the request envelope and error
 * mapping, combining of equal calls and cancellation, recovery from an expired sign-in, and the
 * password and token sign-ins.
 */
#include "service/RPC/QMRPCClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/QMCurrentUserInfo.h"
#include "service/Models/QMUserInfo.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace {

// One completion's recorded outcome. `order` is its 1-based position among all completions
// answered in the test, taken from the fixture's answered_ counter, so 0 means it was not answered
// yet.
struct Answer {
  // For failure messages.
  std::string describe() const {
    // Falls back to a short phrase when there is no response or no error, so a failure message
    // prints something even for a success.
    if (!response) return "no response";
    if (!response->error) return "no error";
    return response->error->domain + " " + std::to_string(response->error->code) + " " +
           response->error->localizedDescription();
  }
  bool done = false;
  int order = 0;
  XRAPIResponsePtr response;
  bool success = false;
  platform::Value data;
};

class QMRPCClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binds the main loop to the test thread first, because answers and refreshes arrive on the
    // main queue and waitFor pumps this very loop.
    platform::MainLoop::shared().bindToCurrentThread();
    // The directory name joins the process id and the test name, so tests do not share stored
    // defaults. Removing it before creating it gives each test an empty store, and reload makes
    // the user defaults read that store.
    root_ = std::filesystem::temp_directory_path() /
            ("rpc_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    platform::Paths::setRoot(root_.string());
    platform::UserDefaults::standard().reload();

    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    accounts_->addAccount("alice", "pw");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    // search echoes its q parameter back, which lets tests tell apart the answers to calls with
    // different parameters.
    gateway_->addAction("search", [](const platform::Value& para) {
      return platform::Value{{"echo", para["q"]}};
    });
    gateway_->addAction("listAlbums", [](const platform::Value&) { return platform::Value{{"albums", 0}}; });
    service_.addService(accounts_);
    service_.addService(gateway_);
    ASSERT_TRUE(service_.start());

    const std::string base = service_.baseURL();
    // Points the gateway URL at base/apple1, and the account service's passport URL and client key
    // pair at the local service. TearDown removes this override again.
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'sorano': {'passportURL': " +
                                   "{'default': '" + base + "'}, 'key_secret': {'default': ['cid', 'csecret']}}}");
    // create<T>() is used instead of the shared client, so each test starts with an empty call
    // table. user().reset() clears the singleton user record an earlier test may have left.
    client_ = XRAPIClient::create<QMRPCClient>();
    user().reset();
  }

  void TearDown() override {
    // Releases held refresh answers and stalled requests before draining the main loop, so pending
    // work can finish while the fixture still exists. Only then are the override and the directory
    // dropped.
    accounts_->releaseRefreshAnswers();
    service_.releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
    QMEnvConfig::overrideTableText(std::nullopt);
    std::filesystem::remove_all(root_);
  }

  static QMUserInfo& user() { return QMUserInfo::getInstance(); }

  // A signed-in user with live tokens; the session is live unless `staleSession`.
  void signIn(bool staleSession = false) {
    // The tokens come from the account service, so a later refresh can be checked against it. A
    // stale session id is one the gateway never opened, so in tests that pass true the first
    // gateway call meets a token error.
    auto tokens = accounts_->issueTokens("alice");
    user().setUserName("alice");
    user().setUserID("U-alice");
    user().setAccessToken(tokens.accessToken);
    user().setRefreshToken(tokens.refreshToken);
    const std::string sid = staleSession ? "SID-stale" : gateway_->openSession("U-alice");
    user().setSessionID(sid);
    // The user id and session go into the provider as well as the record, because the envelope
    // takes uid and sid from the provider.
    client_->rpcCredentialProvider()->setUserId("U-alice");
    client_->rpcCredentialProvider()->setSessionId(sid);
  }

  XRAPIOnceCompletion capture(Answer& a) {
    // Captures `a` by reference, so the Answer must outlive its call's answer; each test keeps it
    // alive by running waitFor while it is still in scope. Every call of the lambda increments
    // answered_, so a completion answered twice would show up as a higher count.
    return [this, &a](const XRAPIResponsePtr& r, bool ok, const platform::Value& d) {
      a.done = true;
      a.order = ++answered_;
      a.response = r;
      a.success = ok;
      a.data = d;
    };
  }
  void waitFor(std::initializer_list<const Answer*> answers) {
    // Pumps the main loop until every listed answer is done. A false return from runUntil fails
    // the test.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
      for (auto* a : answers)
        if (!a->done) return false;
      return true;
    }));
  }

  std::filesystem::path root_;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<QMRPCClient> client_;
  int answered_ = 0;
};

// Combining on, POST and no result notification; the other request options keep their defaults.
const QMRPCCallOptions kNoOptions;

// --- the envelope ---

TEST_F(QMRPCClientTest, EnvelopeCarriesActionParametersAndCredential) {
  signIn();
  Answer a;
  // The caller's own uid is overwritten by the provider's: the expected body holds U-alice, not
  // forged.
  client_->invokeAction("search", platform::Value{{"q", "x"}, {"uid", "forged"}}, kNoOptions, capture(a));
  waitFor({&a});
  ASSERT_TRUE(a.success);
  EXPECT_EQ(a.data, (platform::Value{{"echo", "x"}}));

  auto r = *service_.lastRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/apple1");
  EXPECT_EQ(r.header("Host"), "127.0.0.1");  // the gateway rule, not "127.0.0.1:<port>"
  // rfind(..., 0) == 0 tests that the header starts with the form type, which still allows a
  // charset suffix after it.
  EXPECT_EQ(r.header("Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);
  auto body = platform::JSONSerialization::JSONObjectWithString(r.body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, (platform::Value{{"ACTION", "search"},
                                    {"PARA", platform::Value{{"q", "x"}, {"uid", "U-alice"},
                                                             {"sid", user().sessionID()}}}}));

  // Without a credential: neither uid nor sid; an empty one is left out.
  struct Case {
    const char* name;
    QMRPCCallOptions options;
    std::optional<std::string> uid;
    platform::Value expectedPara;
  };
  // First case: requireCredential false drops both uid and sid even though a user id is set.
  // Second case: an empty user id drops uid alone, and the sid is still sent.
  const Case cases[] = {
      {"no credential asked", QMRPCCallOptions{.request = {.requireCredential = false}}, "U-alice",
       platform::Value{{"q", "y"}}},
      {"empty user id", kNoOptions, "", platform::Value{{"q", "y"}, {"sid", user().sessionID()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->rpcCredentialProvider()->setUserId(c.uid);
    // Clearing first makes front() this case's request rather than one left over from the first
    // half of the test.
    gateway_->clearCalls();
    Answer b;
    client_->invokeAction("search", platform::Value{{"q", "y"}}, c.options, capture(b));
    waitFor({&b});
    ASSERT_FALSE(gateway_->calls().empty());
    EXPECT_EQ(gateway_->calls().front().para, c.expectedPara);  // as first sent
  }
}

TEST_F(QMRPCClientTest, ServerErrorCarriesCodeAndMessageAndResultNotification) {
  signIn();
  // Scripts one answer of ERRNO 10724 with msg exists. Later search calls are answered normally,
  // and the success half below relies on that.
  gateway_->scriptErrno("search", "10724", 1, "exists");
  std::shared_ptr<QMNotification> posted;
  // The observation is held for the whole test, and the observer fills `posted` from the
  // notification's user info.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      "searchDone", nullptr, nullptr,
      [&](const platform::Notification& n) { posted = QMNotification::fromUserInfo(n.userInfo); });
  Answer a;
  client_->invokeAction("search", platform::Value{{"q", "x"}}, QMRPCCallOptions{.notificationName = "searchDone"},
                        capture(a));
  waitFor({&a});
  EXPECT_FALSE(a.success);
  ASSERT_TRUE(a.response->error);
  EXPECT_EQ(a.response->error->domain, QMRPCServerErrorDomain);
  EXPECT_EQ(a.response->error->code, 10724);
  EXPECT_EQ(a.response->error->userInfo[QMRPCServerErrorMessageKey].text(), "exists");
  EXPECT_EQ(a.data["msg"].text(), "exists");
  ASSERT_TRUE(posted);
  // The notification of a failed call carries -1000 rather than the server's 10724; the server's
  // number reaches the completion through the error instead.
  EXPECT_EQ(posted->errNo, "-1000");

  // Success: the whole answer as extra data, "DATA" alone to the completion.
  posted.reset();
  Answer b;
  client_->invokeAction("search", platform::Value{{"q", "z"}}, QMRPCCallOptions{.notificationName = "searchDone"},
                        capture(b));
  waitFor({&b});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->errNo, "0");
  EXPECT_EQ(posted->extraData, (platform::Value{{"ERRNO", "0"}, {"DATA", platform::Value{{"echo", "z"}}}}));
  EXPECT_EQ(b.data, (platform::Value{{"echo", "z"}}));
}

// --- combining ---

TEST_F(QMRPCClientTest, OverlappingIdenticalCallsShareOneRequest) {
  signIn();
  Answer a, b, c;
  const platform::Value params{{"q", "same"}};
  // The first call returns the item it sent. The joining calls return nullptr, which the
  // EXPECT_FALSE checks prove.
  EXPECT_TRUE(client_->invokeAction("search", params, kNoOptions, capture(a)));
  EXPECT_FALSE(client_->invokeAction("search", params, kNoOptions, capture(b)));
  EXPECT_FALSE(client_->invokeAction("search", params, kNoOptions, capture(c)));
  // All three completions wait on one entry before the loop is pumped, because answers run only on
  // the main queue.
  EXPECT_EQ(client_->callbackCountForAction({"search", params, kNoOptions}), 3u);
  waitFor({&a, &b, &c});
  EXPECT_EQ(gateway_->callCount("search"), 1);
  EXPECT_EQ(a.order, 1);
  EXPECT_EQ(b.order, 2);
  EXPECT_EQ(c.order, 3);
  for (const Answer* x : {&b, &c}) {
    // The joined completions get the very same response object, compared by pointer.
    EXPECT_EQ(x->response, a.response);
    EXPECT_EQ(x->success, a.success);
    EXPECT_EQ(x->data, a.data);
  }
  EXPECT_TRUE(a.success) << a.describe();
  // The entry is gone once it is answered, so the next equal call sends a request again.
  EXPECT_FALSE(client_->hasAction("search"));
}

TEST_F(QMRPCClientTest, CallsThatDifferInParametersOrOptionsGetTheirOwnAnswer) {
  signIn();
  Answer a, b, c;
  EXPECT_TRUE(client_->invokeAction("search", platform::Value{{"q", "a"}}, kNoOptions, capture(a)));
  EXPECT_TRUE(client_->invokeAction("search", platform::Value{{"q", "b"}}, kNoOptions, capture(b)));
  // Same action and parameters as the first call but different options. Options are part of the
  // key, so this is a third entry.
  EXPECT_TRUE(client_->invokeAction("search", platform::Value{{"q", "a"}},
                                    QMRPCCallOptions{.notificationName = "n"}, capture(c)));
  // Three entries under one action: the table keeps a vector of entries per action name, and
  // actionTableSize counts entries, not actions.
  EXPECT_EQ(client_->actionTableSize(), 3u);
  waitFor({&a, &b, &c});
  EXPECT_EQ(gateway_->callCount("search"), 3);
  EXPECT_EQ(a.data["echo"].text(), "a") << a.describe();
  EXPECT_EQ(b.data["echo"].text(), "b") << b.describe();
  EXPECT_EQ(c.data["echo"].text(), "a");
  EXPECT_EQ(client_->actionTableSize(), 0u);
}

TEST_F(QMRPCClientTest, CallsNotCombinedNeverTouchTheTable) {
  signIn();
  const QMRPCCallOptions alone{.combine = false};
  Answer a, b;
  EXPECT_TRUE(client_->invokeAction("search", platform::Value{{"q", "a"}}, alone, capture(a)));
  EXPECT_TRUE(client_->invokeAction("search", platform::Value{{"q", "a"}}, alone, capture(b)));
  EXPECT_EQ(client_->actionTableSize(), 0u);
  EXPECT_FALSE(client_->hasAction("search"));
  waitFor({&a, &b});
  EXPECT_EQ(gateway_->callCount("search"), 2);
  EXPECT_TRUE(a.success && b.success);
  // Distinct response objects show that the two calls were answered separately, not shared.
  EXPECT_NE(a.response, b.response);
}

TEST_F(QMRPCClientTest, CallMadeFromACompletionIsSentAfresh) {
  signIn();
  const platform::Value params{{"q", "again"}};
  Answer inner;
  Answer outer;
  XRAPIRequestItemPtr innerItem;
  client_->invokeAction("search", params, kNoOptions,
                        [&](const XRAPIResponsePtr& r, bool ok, const platform::Value& d) {
                          // This inner call is made while the outer entry's completions run. That
                          // entry has already left the table, so the inner call gets an item of
                          // its own and a second request.
                          innerItem = client_->invokeAction("search", params, kNoOptions, capture(inner));
                          capture(outer)(r, ok, d);
                        });
  waitFor({&outer, &inner});
  EXPECT_TRUE(innerItem);
  EXPECT_TRUE(inner.success) << inner.describe();
  EXPECT_EQ(gateway_->callCount("search"), 2);
  EXPECT_EQ(client_->actionTableSize(), 0u);
}

TEST_F(QMRPCClientTest, CancellingACombinedCallAnswersEveryWaitingCompletion) {
  signIn();
  // The gateway request stalls once, so the call is still in flight when it is cancelled.
  // waitForRequests makes sure the request reached the service before the cancel.
  localsvc::ScriptedAnswer stall;
  stall.fault = localsvc::Fault::Stall;
  stall.times = 1;
  service_.script("POST", "/apple1", stall);
  const platform::Value params{{"q", "c"}};
  Answer a, b, c;
  auto item = client_->invokeAction("search", params, kNoOptions, capture(a));
  client_->invokeAction("search", params, kNoOptions, capture(b));
  client_->invokeAction("search", params, kNoOptions, capture(c));
  ASSERT_TRUE(service_.waitForRequests(1));
  // Cancelling the returned item empties the table at once, before any completion has run.
  client_->cancelRequestItem(item);
  EXPECT_EQ(client_->actionTableSize(), 0u);
  waitFor({&a, &b, &c});
  for (const Answer* x : {&a, &b, &c}) {
    EXPECT_FALSE(x->success);
    ASSERT_TRUE(x->response && x->response->error);
    EXPECT_TRUE(x->response->error->is(platform::kURLErrorDomain, platform::kURLErrorCancelled));
  }
  // Releasing the stall lets the stopped transfer end, and draining the loop gives any late answer
  // a chance to arrive before the count is checked.
  service_.releaseStalls();
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(answered_, 3);  // the stopped transfer's own answer reaches no one twice

  // A call of the same action afterwards is sent and answered.
  Answer d;
  EXPECT_TRUE(client_->invokeAction("search", params, kNoOptions, capture(d)));
  waitFor({&d});
  EXPECT_TRUE(d.success) << d.describe();
}

TEST_F(QMRPCClientTest, CallCancelledAfterItsAnswerCameDoesNotBlockLaterCalls) {
  signIn();
  const platform::Value params{{"q", "late"}};
  Answer a;
  auto item = client_->invokeAction("search", params, kNoOptions, capture(a));
  ASSERT_TRUE(item);
  // The answer has arrived but not been delivered (the main loop is not
  // pumped); the framework's own cancel then drops it.
  ASSERT_TRUE(item->operation()->waitUntilFinished(10));
  // The qualified call skips QMRPCClient's override. The test then checks that the entry still
  // does not keep a later equal call from being sent.
  client_->XRAPIClient::cancelRequestItem(item);
  platform::MainLoop::shared().runUntilIdle();
  // The dropped answer never reached the completion; `a` is answered only later, with the
  // cancellation error checked below.
  EXPECT_FALSE(a.done);

  Answer b;
  EXPECT_TRUE(client_->invokeAction("search", params, kNoOptions, capture(b)));
  waitFor({&a, &b});
  EXPECT_TRUE(a.response->error->is(platform::kURLErrorDomain, platform::kURLErrorCancelled));
  EXPECT_TRUE(b.success) << b.describe();
  EXPECT_EQ(client_->actionTableSize(), 0u);
}

// --- expired sign-in ---

TEST_F(QMRPCClientTest, TokenErrorRefreshesSignsInAgainAndResendsOnce) {
  signIn(/*staleSession=*/true);
  const auto oldRefresh = user().refreshToken();
  Answer a;
  client_->invokeAction("search", platform::Value{{"q", "t"}}, kNoOptions, capture(a));
  waitFor({&a});
  EXPECT_TRUE(a.success) << a.describe();
  EXPECT_EQ(a.data["echo"].text(), "t");
  // One refresh grant, one gateway sign-in and two search requests: the first send met the token
  // error and the resend succeeded.
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 1);
  EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 1);
  EXPECT_EQ(gateway_->callCount("search"), 2);

  // The new tokens and session are kept, and survive a restart of the record.
  EXPECT_NE(user().refreshToken(), oldRefresh);
  EXPECT_NE(user().sessionID(), "SID-stale");
  EXPECT_EQ(client_->rpcCredentialProvider()->sessionId(), user().sessionID());
  // A new record instance reads from the stored defaults. Equal tokens therefore mean the
  // refreshed pair was persisted, and the access token is one the account service still knows.
  QMUserInfo restarted;
  EXPECT_EQ(restarted.refreshToken(), user().refreshToken());
  EXPECT_EQ(restarted.accessToken(), user().accessToken());
  EXPECT_TRUE(accounts_->userForAccessToken(*restarted.accessToken()));
  EXPECT_FALSE(client_->isRefreshingToken());
}

TEST_F(QMRPCClientTest, SecondTokenErrorOnTheResendGivesAuthenticationRequired) {
  signIn();
  // Two scripted token errors in a row: the first starts the refresh, and the second answers the
  // resend, which is not resent again.
  gateway_->scriptErrno("search", "10401", 1);
  gateway_->scriptErrno("search", "10302", 1);
  std::shared_ptr<QMNotification> posted;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      "done", nullptr, nullptr, [&](const platform::Notification& n) { posted = QMNotification::fromUserInfo(n.userInfo); });
  Answer a;
  client_->invokeAction("search", platform::Value{{"q", "t"}}, QMRPCCallOptions{.notificationName = "done"},
                        capture(a));
  waitFor({&a});
  EXPECT_FALSE(a.success);
  ASSERT_TRUE(a.response->error);
  // The second token error becomes NSURLErrorDomain -1013, not the server's number.
  EXPECT_TRUE(a.response->error->is(platform::kURLErrorDomain, platform::kURLErrorUserAuthenticationRequired));
  EXPECT_EQ(gateway_->callCount("search"), 2);  // sent once, resent once
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->errNo, "-1000");
}

TEST_F(QMRPCClientTest, TokenErrorWithoutStoredTokensIsAServerError) {
  signIn();
  // With the access token removed, the record no longer holds both tokens. 10303 therefore passes
  // through as a server error, and no refresh is requested.
  user().setAccessToken(std::nullopt);
  gateway_->scriptErrno("search", "10303", 1, "expired");
  Answer a;
  client_->invokeAction("search", platform::Value{{"q", "t"}}, kNoOptions, capture(a));
  waitFor({&a});
  EXPECT_FALSE(a.success);
  EXPECT_TRUE(a.response->error->is(QMRPCServerErrorDomain, 10303));
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 0);
}

TEST_F(QMRPCClientTest, TwoTokenErrorsDuringOneRefreshCauseOneRefreshAndBothAreResent) {
  signIn(/*staleSession=*/true);
  // Holding the refresh answer keeps isRefreshingToken true, so the second call's token error
  // arrives during the refresh.
  accounts_->holdRefreshAnswers();
  Answer a, b;
  client_->invokeAction("search", platform::Value{{"q", "1"}}, kNoOptions, capture(a));
  client_->invokeAction("listAlbums", platform::Value(platform::Dict{}), kNoOptions, capture(b));
  // Both meet 10401 while the refresh is held at the account service: the
  // second waits among the held requests.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return client_->pendingRequests().size() == 1; }));
  EXPECT_TRUE(client_->isRefreshingToken());
  accounts_->releaseRefreshAnswers();
  waitFor({&a, &b});
  EXPECT_TRUE(a.success) << a.describe();
  EXPECT_TRUE(b.success) << b.describe();
  // Each action is sent twice, once with the stale session and once as the resend, yet a single
  // refresh and a single sign-in served both.
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 1);
  EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 1);
  EXPECT_EQ(gateway_->callCount("search"), 2);
  EXPECT_EQ(gateway_->callCount("listAlbums"), 2);
}

TEST_F(QMRPCClientTest, RefusedRefreshFailsBothResetsTheUserAndPostsRefreshToken) {
  signIn(/*staleSession=*/true);
  const std::string refresh = *user().refreshToken();
  const std::string sid = user().sessionID();
  // The refusal carries a check-code image URL, which the reset user record keeps, as the
  // checkCodeURL expectation below shows.
  accounts_->scriptError("refresh_token", 40003, "invalid refresh token", std::string("http://cc/img"));
  accounts_->holdRefreshAnswers();
  std::shared_ptr<QMNotification> posted;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiRefreshToken, nullptr, nullptr,
      [&](const platform::Notification& n) { posted = QMNotification::fromUserInfo(n.userInfo); });

  // Records log lines for the duration of the test, so the secrecy checks at the end can search
  // them.
  platform::LogCapture log;
  Answer a, b;
  client_->invokeAction("search", platform::Value{{"q", "1"}}, kNoOptions, capture(a));
  client_->invokeAction("listAlbums", platform::Value(platform::Dict{}), kNoOptions, capture(b));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return client_->pendingRequests().size() == 1; }));
  accounts_->releaseRefreshAnswers();
  waitFor({&a, &b});

  for (const Answer* x : {&a, &b}) {
    EXPECT_FALSE(x->success);
    ASSERT_TRUE(x->response && x->response->error);
    EXPECT_TRUE(x->response->error->is(platform::kURLErrorDomain, platform::kURLErrorUserAuthenticationRequired));
  }
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 1);
  // A refused refresh never reaches the gateway sign-in.
  EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 0);
  ASSERT_TRUE(posted);
  // The notification carries 10221, not the 40003 the account service answered.
  EXPECT_EQ(posted->errNo, "10221");
  EXPECT_EQ(posted->status, "");
  EXPECT_FALSE(user().isLogin());
  EXPECT_EQ(user().userID(), "");
  EXPECT_EQ(user().checkCodeURL(), "http://cc/img");
  EXPECT_EQ(client_->rpcCredentialProvider()->sessionId(), "");
  EXPECT_FALSE(client_->isRefreshingToken());
  // Nothing secret reached the log.
  EXPECT_TRUE(log.contains("refresh token refused"));
  EXPECT_FALSE(log.contains(refresh));
  EXPECT_FALSE(log.contains(sid));
}

TEST_F(QMRPCClientTest, RefreshAnswerWithoutTokensFailsTheRetriedRequest) {
  signIn(/*staleSession=*/true);
  // A 200 answer that holds neither token counts as a failed refresh.
  accounts_->scriptAnswer("refresh_token", 200, platform::Value{{"expire_in", 1}});
  Answer a;
  client_->invokeAction("search", platform::Value{{"q", "1"}}, kNoOptions, capture(a));
  waitFor({&a});
  EXPECT_TRUE(a.response->error->is(platform::kURLErrorDomain, platform::kURLErrorUserAuthenticationRequired));
  EXPECT_TRUE(client_->pendingRequests().empty());
  EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 0);
  EXPECT_FALSE(user().hasToken());  // no tokens given: the items are removed
  EXPECT_FALSE(client_->isRefreshingToken());
}

TEST_F(QMRPCClientTest, SignOutFailsHeldRequests) {
  signIn();
  // The refresh is held so that search arrives while it runs. Either the grant count or
  // waitForRequests confirms the refresh request was sent first.
  accounts_->holdRefreshAnswers();
  Answer refresh;
  client_->refreshCredentialWithCompletion(capture(refresh));
  ASSERT_TRUE(accounts_->grantCount("refresh_token") == 1 || service_.waitForRequests(1));
  Answer a;
  client_->invokeAction("search", platform::Value{{"q", "1"}}, kNoOptions, capture(a));
  // The search needs a credential, so it is held rather than sent.
  EXPECT_EQ(client_->pendingRequests().size(), 1u);
  // Sign-out with a null completion. Its completion is not called, so nothing here waits on it.
  client_->logoutWithCompletion(nullptr);
  waitFor({&a});
  EXPECT_TRUE(a.response->error->is(platform::kURLErrorDomain, platform::kURLErrorUserAuthenticationRequired));
  EXPECT_TRUE(client_->pendingRequests().empty());
  EXPECT_EQ(client_->actionTableSize(), 0u);
  EXPECT_EQ(client_->rpcCredentialProvider()->userId(), "");
  // The held refresh is released last and its own completion is awaited, so no refresh work is
  // left over for TearDown.
  accounts_->releaseRefreshAnswers();
  waitFor({&refresh});
}

// --- sign-in ---

TEST_F(QMRPCClientTest, PasswordSignInThenGatewaySignIn) {
  bool posted = false;
  bool postedSuccess = false;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      QMRPCClientLoginResultNotification, nullptr, nullptr, [&](const platform::Notification& n) {
        posted = true;
        postedSuccess = n.userInfo[QMRPCClientLoginIsSuccessKey].boolValue();
      });
  Answer a;
  client_->loginWithUsername(std::string("alice"), std::string("pw"), std::nullopt, capture(a));
  waitFor({&a});
  EXPECT_TRUE(a.success) << a.describe();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return posted; }));
  EXPECT_TRUE(postedSuccess);
  EXPECT_TRUE(client_->rpcCredentialProvider()->currentUserInfo());
  auto call = gateway_->calls().back();
  EXPECT_EQ(call.action, "loginByTokenNew");
  // The gateway sign-in sends site 11 and the account-service access token just obtained. It sends
  // no uid, because it carries no credential.
  EXPECT_EQ(call.para["site"].text(), "11");
  EXPECT_EQ(call.para["token"].text(), *client_->soranoClient()->soranoCredentialProvider()->accessToken());
  EXPECT_FALSE(call.para.find("uid"));

  // A refused password: no gateway sign-in.
  Answer b;
  // A refused password stops at the account service, so the gateway's sign-in count stays at one.
  client_->loginWithUsername(std::string("alice"), std::string("bad"), std::nullopt, capture(b));
  waitFor({&b});
  EXPECT_FALSE(b.success);
  EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 1);

  // Without a token nothing is sent.
  Answer c;
  client_->loginWithSoranoToken(std::nullopt, capture(c));
  // Checked without pumping the loop: a missing token is answered at once, synchronously.
  EXPECT_TRUE(c.done);
  EXPECT_FALSE(c.success);
}

TEST_F(QMRPCClientTest, RefusedGatewaySignInDoesNotLoopThroughRefreshes) {
  signIn();
  Answer a;
  // The gateway refuses this token with 10302. The sign-in carries no credential, so the error is
  // answered as a server error and starts no refresh.
  client_->loginWithSoranoToken(std::string("not-a-token"), capture(a));
  waitFor({&a});
  EXPECT_FALSE(a.success);
  EXPECT_TRUE(a.response->error->is(QMRPCServerErrorDomain, 10302));
  // Draining the loop after the answer would expose any refresh or second sign-in that was started
  // late.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 0);
  EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 1);
}

}  // namespace
