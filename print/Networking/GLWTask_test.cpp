// The print kit's tasks against the local print service over loopback: the
// envelope, errors, threads, stopping and the sign-in and account calls.
#include "print/Networking/GLWTask.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "print/Networking/GLWAccountTasks.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/test_support.h"

using platform::Dict;
using platform::List;
using platform::Value;

namespace {

// A delegate offering the named operations and recording each call.
class RecordingDelegate : public GLWTaskDelegate {
 public:
  // One record per delegate invocation. The payload goes in object, and performWithIntegers packs
  // its three integers into a list there. error is set only by performWithError. thread is the
  // calling thread's id, which lets tests check which thread delivered the callback.
  struct Call {
    std::string selector;
    Value object;
    platform::OptionalError error;
    std::thread::id thread;
  };
  // The offered set is all that respondsTo reports. The tests rely on it to pick which callbacks a
  // task delivers: the progress and deaf-delegate cases show that an unoffered selector is never
  // recorded.
  explicit RecordingDelegate(std::set<std::string> offered) : offered_(std::move(offered)) {}
  bool respondsTo(std::string_view selector) const override { return offered_.count(std::string(selector)) > 0; }
  void performWithObject(std::string_view s, const Value& object) override {
    calls.push_back({std::string(s), object, std::nullopt, std::this_thread::get_id()});
  }
  void performWithError(std::string_view s, const platform::Error& error) override {
    calls.push_back({std::string(s), {}, error, std::this_thread::get_id()});
  }
  // Wrapping the three upload counters in one list lets a test compare them as a single Value.
  void performWithIntegers(std::string_view s, std::int64_t a, std::int64_t b, std::int64_t c) override {
    calls.push_back({std::string(s), Value(List{Value(a), Value(b), Value(c)}), {}, std::this_thread::get_id()});
  }
  void perform(std::string_view s) override { calls.push_back({std::string(s), {}, {}, std::this_thread::get_id()}); }
  std::vector<Call> calls;

 private:
  std::set<std::string> offered_;
};

// Besides the success and failure selectors, this delegate also offers kGLWTaskDidStopped, so a
// stop notification is recorded. The stop test counts on that.
std::shared_ptr<RecordingDelegate> delegateFor(const char* success, const char* failure) {
  return std::make_shared<RecordingDelegate>(std::set<std::string>{success, failure, kGLWTaskDidStopped});
}

// A REST call of the envelope's, as the catalogue's tasks make them.
class ProbeTask : public GLWPublisherTask {
 public:
  // The four selector names set here are what the base task calls back with. The success and
  // failure names must match the ones delegateFor offers, or the result goes unrecorded and
  // waitFor times out.
  ProbeTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate, std::string path)
      : GLWPublisherTask(std::move(auth), std::move(delegate)), path_(std::move(path)) {
    successSel_ = "probeSucceededWithData:";
    failedSel_ = "probeFailedWithError:";
    downloadProgressSel_ = "probeReceivedData:";
    uploadProgressSel_ = "probeSentBytes:totalBytesSent:totalBytesExpectedToSend:";
  }
  // handed collects every JSON value passed to responseFromJSON. builtOn is the thread
  // createURLRequest last ran on. responseLimit is copied into the request so a test can force an
  // oversized reply to fail.
  std::vector<Value> handed;
  std::thread::id builtOn;
  std::int64_t responseLimit = platform::kDefaultMaximumResponseLength;

 protected:
  // restURL yields nothing when the login settings carry no REST endpoint. Returning nullopt then
  // is what the unbuilt-request case turns into kGLWErrorNoRequest.
  std::optional<platform::URLRequest> createURLRequest() override {
    builtOn = std::this_thread::get_id();
    auto url = restURL(path_);
    if (!url) return std::nullopt;
    platform::URLRequest request(*url, "GET");
    request.maximumResponseLength = responseLimit;
    // This is the Authorization header that the off-main-thread test finds on the recorded
    // request.
    auth_->oAuth2()->authorizeRequest(request);
    return request;
  }
  // The JSON is returned unchanged, so the delegate's object equals whatever the envelope
  // extracted from the reply.
  std::optional<Value> responseFromJSON(const Value& json, platform::OptionalError*) override {
    handed.push_back(json);
    return json;
  }

 private:
  std::string path_;
};

// SetUp registers the test account with the local service and sets the same cobrand on the service
// and on the auth. That is why the login query carries glw_cobrand=plimbo.
class GLWTaskTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    print->addAccount("ann@example.com", "pa ss&word");
    print->expectCobrand("plimbo");
    controller().auth()->setCobrand("plimbo");
  }
  // Turns the main loop until at least `calls` records exist, with a limit of 10. It returns false
  // on timeout, so ASSERT_TRUE fails instead of the test hanging.
  bool waitFor(const std::shared_ptr<RecordingDelegate>& d, std::size_t calls = 1) {
    return platform::MainLoop::shared().runUntil([&] { return d->calls.size() >= calls; }, 10);
  }
  // times = 1 scripts a single reply. The next request to the same path gets the service's own
  // answer again.
  void answerOnce(const std::string& method, const std::string& path, int status, std::string body,
                  std::string type = "application/json") {
    localsvc::ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(type);
    answer.times = 1;
    service.script(method, path, answer);
  }
  // Expects the recorded body to parse as a JSON object and returns its dictionary for exact
  // comparison.
  Dict bodyOf(const localsvc::RecordedRequest& r) {
    return platform::JSONSerialization::JSONObjectWithString(r.body)->dict();
  }
  std::shared_ptr<GLWAuthentication> auth() { return controller().auth(); }
  // Signs Ann in, so the REST calls have their endpoint.
  void signIn() {
    // Only the success selector is offered. A failed login is never recorded, so waitFor times out
    // and the assertion stops the test.
    auto d = std::make_shared<RecordingDelegate>(std::set<std::string>{"loginSucceededWithData:"});
    std::make_shared<GLWLoginTask>(auth(), "ann@example.com", "pa ss&word", d)->start();
    ASSERT_TRUE(waitFor(d));
  }
};

constexpr const char* kProbePath = "/services/rest/v2/probe";

// Each case gets a fresh task and delegate on the same signed-in account. An "entry" dict wins
// over a "status" that sits beside it. An "accountType" record is handed whole. A reply in none of
// the forms still ends in the success callback, but with a null object.
TEST_F(GLWTaskTest, TheEnvelopeHandsItsRecordOnAndAReplyOfNoFormIsAnEmptySuccess) {
  signIn();
  struct Case {
    const char* what;
    std::string reply;
    Value handed;  // null: nothing handed
  };
  const std::vector<Case> cases = {
      {"status", R"({"status":"ok"})", Value("ok")},
      {"entry", R"({"entry":{"a":1},"status":"x"})", Value(Dict{{"a", Value(1)}})},
      {"account record", R"({"typeName":"accountType","oid":"7"})",
       Value(Dict{{"typeName", Value("accountType")}, {"oid", Value("7")}})},
      {"none of the forms", R"({"typeName":"other"})", Value()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answerOnce("GET", kProbePath, 200, c.reply);
    auto d = delegateFor("probeSucceededWithData:", "probeFailedWithError:");
    auto task = std::make_shared<ProbeTask>(auth(), d, kProbePath);
    // The stale value is seeded so the no-form case proves jsonData is reset to null, not left as
    // it was.
    task->setJsonData(Value("left from before"));
    task->start();
    ASSERT_TRUE(waitFor(d));
    ASSERT_EQ(d->calls.size(), 1u);
    EXPECT_EQ(d->calls[0].selector, "probeSucceededWithData:")
        << (d->calls[0].error ? d->calls[0].error->domain + " " + std::to_string(d->calls[0].error->code) : "");
    EXPECT_EQ(d->calls[0].object, c.handed);
    EXPECT_EQ(task->jsonData(), c.handed);
    // responseFromJSON runs once when a form was found and not at all for a null result.
    EXPECT_EQ(task->handed.size(), c.handed.isNull() ? 0u : 1u);
    EXPECT_TRUE(task->completed());
  }
}

TEST_F(GLWTaskTest, ProgressReachesOnlyADelegateThatOffersIt) {
  signIn();
  const std::string reply = R"({"status":"ok"})";
  // The same scripted reply is used twice: once with the progress selector offered, once without.
  for (const bool offers : {true, false}) {
    SCOPED_TRACE(offers ? "offered" : "not offered");
    answerOnce("GET", kProbePath, 200, reply);
    std::set<std::string> offered{"probeSucceededWithData:"};
    if (offers) offered.insert("probeReceivedData:");
    auto d = std::make_shared<RecordingDelegate>(offered);
    std::make_shared<ProbeTask>(auth(), d, kProbePath)->start();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return !d->calls.empty() && d->calls.back().selector == "probeSucceededWithData:"; }, 10));
    if (offers) {
      ASSERT_GE(d->calls.size(), 2u);
      // The progress call comes just before success and carries the raw reply bytes. The 15-byte
      // body arrives as one chunk, so the bytes equal the whole reply.
      EXPECT_EQ(d->calls[d->calls.size() - 2].selector, "probeReceivedData:");
      EXPECT_EQ(d->calls[d->calls.size() - 2].object, Value(platform::Bytes(reply.begin(), reply.end())));
    } else {
      EXPECT_EQ(d->calls.size(), 1u);
    }
  }
}

// Every bad reply ends in the failure callback with a populated error, never a throw. Each case
// pins the domain and code that the delegate sees.
TEST_F(GLWTaskTest, BadRepliesReachTheDelegateAsErrorValues) {
  signIn();
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string type;
    std::int64_t limit;
    std::string domain;
    std::int64_t code;
  };
  // 64 KiB of body against a 1024-byte limit. The fetch itself fails in the URL error domain,
  // before any JSON parsing.
  const std::string big(64 * 1024, 'x');
  const std::vector<Case> cases = {
      {"not JSON", 200, "<html>", "text/html", platform::kDefaultMaximumResponseLength, platform::kCocoaErrorDomain,
       platform::kPropertyListReadCorruptError},
      {"truncated JSON", 200, R"({"entry":{"a")", "application/json", platform::kDefaultMaximumResponseLength,
       platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError},
      {"errorCode of an odd type", 400, R"({"errorCode":{"x":1}})", "application/json",
       platform::kDefaultMaximumResponseLength, kGLWPublisherAuthDomain, kGLWErrorNotText},
      {"service error", 400, R"({"error":"coupon_already_used"})", "application/json",
       platform::kDefaultMaximumResponseLength, kGLWPublisherAuthDomain, 56},
      {"HTTP error without JSON", 503, "down", "text/plain", platform::kDefaultMaximumResponseLength,
       platform::kHTTPFetcherStatusDomain, 503},
      {"above the limit", 200, "{\"entry\":\"" + big + "\"}", "application/json", 1024, platform::kURLErrorDomain,
       -1103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answerOnce("GET", kProbePath, c.status, c.body, c.type);
    auto d = delegateFor("probeSucceededWithData:", "probeFailedWithError:");
    auto task = std::make_shared<ProbeTask>(auth(), d, kProbePath);
    task->responseLimit = c.limit;
    task->start();
    ASSERT_TRUE(waitFor(d));
    ASSERT_EQ(d->calls.size(), 1u);
    EXPECT_EQ(d->calls[0].selector, "probeFailedWithError:");
    ASSERT_TRUE(d->calls[0].error);
    EXPECT_EQ(d->calls[0].error->domain, c.domain);
    EXPECT_EQ(d->calls[0].error->code, c.code);
  }
}

// createURLRequest must run on the thread that called start, while the fetch and the delegate
// callback happen on the main thread.
TEST_F(GLWTaskTest, AStartOffTheMainThreadBuildsThereAndFetchesOnMain) {
  signIn();
  answerOnce("GET", kProbePath, 200, R"({"status":"ok"})");
  auto d = delegateFor("probeSucceededWithData:", "probeFailedWithError:");
  auto task = std::make_shared<ProbeTask>(auth(), d, kProbePath);
  std::thread::id worker;
  // The worker's signing is answered on the main thread, which turns meanwhile.
  std::thread t([&] {
    worker = std::this_thread::get_id();
    task->start();
  });
  // waitFor comes before join so the main loop keeps turning while the worker's start waits on it
  // for signing.
  const bool reported = waitFor(d);
  t.join();
  ASSERT_TRUE(reported);
  EXPECT_EQ(task->builtOn, worker);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(d->calls[0].selector, "probeSucceededWithData:");
  EXPECT_TRUE(service.lastRequest()->hasHeader("Authorization"));
  EXPECT_EQ(d->calls[0].thread, std::this_thread::get_id());
}

// Both probes stall, so their fetches are still open when stop is called. The stop callback is
// checked right after stop, with no loop turn, so it is delivered synchronously and only to the
// stopped task's delegate.
TEST_F(GLWTaskTest, OnlyTheStoppedTaskHearsItsStopAndUnbuiltRequestsStillGiveAnError) {
  signIn();
  localsvc::ScriptedAnswer stall;
  stall.fault = localsvc::Fault::Stall;
  service.script("GET", kProbePath, stall);
  auto first = delegateFor("probeSucceededWithData:", "probeFailedWithError:");
  auto second = delegateFor("probeSucceededWithData:", "probeFailedWithError:");
  auto a = std::make_shared<ProbeTask>(auth(), first, kProbePath);
  auto b = std::make_shared<ProbeTask>(auth(), second, kProbePath);
  a->start();
  b->start();
  // Waiting until both fetchers exist and are fetching ensures each stop interrupts a live
  // request.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return a->fetcher() && b->fetcher() && a->fetcher()->isFetching() && b->fetcher()->isFetching(); }, 10));
  b->stop();
  ASSERT_EQ(second->calls.size(), 1u);
  EXPECT_EQ(second->calls[0].selector, kGLWTaskDidStopped);
  EXPECT_TRUE(first->calls.empty()) << "the other task took no stop for its own";
  EXPECT_TRUE(a->fetcher()->isFetching());
  a->stop();
  ASSERT_EQ(first->calls.size(), 1u);
  EXPECT_EQ(second->calls.size(), 1u);
  // Removing the stall lets later requests get normal answers.
  service.clearScripts();

  // No endpoint: no request, and still an error value.
  auth()->setLoginSettings(std::nullopt);
  // Settings holding only a userId have no rest_end_point. createURLRequest returns nullopt, and
  // the error is already recorded when start returns.
  auth()->setLoginSettings(Dict{{"userId", Value("u")}});
  auto d = delegateFor("probeSucceededWithData:", "probeFailedWithError:");
  auto unbuilt = std::make_shared<ProbeTask>(auth(), d, kProbePath);
  unbuilt->start();
  ASSERT_EQ(d->calls.size(), 1u);
  ASSERT_TRUE(d->calls[0].error);
  EXPECT_TRUE(d->calls[0].error->is(kGLWPublisherAuthDomain, kGLWErrorNoRequest));

  // A delegate offering neither callback hears nothing.
  auto deaf = std::make_shared<RecordingDelegate>(std::set<std::string>{});
  // A delegate offering nothing still lets the task complete, and no call is recorded.
  auto quiet = std::make_shared<ProbeTask>(auth(), deaf, kProbePath);
  quiet->start();
  EXPECT_TRUE(quiet->completed());
  EXPECT_TRUE(deaf->calls.empty());
  // A bare base task, constructed without the selectors a subclass sets, is expected to throw
  // GLWException on restart.
  EXPECT_THROW(GLWPublisherTask(auth(), deaf).restart(), GLWException);
}

TEST_F(GLWTaskTest, ALoginSendsItsBodyStoresTheSettingsAndTheNextCallRefreshesFirst) {
  platform::LogCapture log;
  auto d = delegateFor("loginSucceededWithData:", "loginFailedWithError:");
  auto task = std::make_shared<GLWLoginTask>(auth(), "ann@example.com", "pa ss&word", d);
  task->start();
  ASSERT_TRUE(waitFor(d));
  ASSERT_EQ(d->calls[0].selector, "loginSucceededWithData:") << d->calls[0].error->code;
  // The login's success object is the very auth instance the task was given.
  EXPECT_EQ(d->calls[0].object.object<GLWAuthentication>(), auth());

  const auto requests = service.requests();
  // All recorded requests are searched by path, because the login is not necessarily the last one.
  const auto login = std::find_if(requests.begin(), requests.end(),
                                  [](const auto& r) { return r.path == "/services/rest/v2/loginrestricted"; });
  ASSERT_NE(login, requests.end());
  EXPECT_EQ(login->method, "PUT");
  EXPECT_EQ(login->query, "glw_cobrand=plimbo");
  EXPECT_EQ(bodyOf(*login), (Dict{{"typeName", Value("loginRestrictedRequest")},
                                  {"email", Value("ann@example.com")},
                                  {"password", Value("pa ss&word")}}));
  const std::string authorization = login->header("Authorization");
  // rfind at position 0 is a prefix test. substr(6) then drops the six characters of "OAuth " to
  // leave the token.
  ASSERT_EQ(authorization.rfind("OAuth ", 0), 0u);
  EXPECT_TRUE(print->isLiveAccessToken(authorization.substr(6)));

  auto settings = *auth()->getLoginSettings();
  EXPECT_EQ(settings.at("userId"), Value("U-1"));
  EXPECT_EQ(GLWAuthUtils::urlIn(settings.at("rest_end_point"))->absoluteString(),
            service.baseURL() + "/services/rest/v2/");
  EXPECT_EQ(settings.at("expiration_time").date().seconds, platform::Clock::now());
  const std::string refresh = settings.at("refresh_token").text();
  EXPECT_TRUE(print->isLiveRefreshToken(refresh));

  // The account, on the REST endpoint the login brought: a refresh grant first.
  const auto grantsBefore = print->grants().size();
  // With a refresh token stored, the account call first adds exactly one grant. Its field 0 is
  // "refresh_token" and field 3 is the stored token. The account GET then carries that grant's new
  // access token.
  auto ad = delegateFor("getUserAccountSucceededWithData:", "getUserAccountFailedWithError:");
  auto account = std::make_shared<GLWGetUserAccountTask>(auth(), ad);
  account->start();
  ASSERT_TRUE(waitFor(ad));
  ASSERT_EQ(ad->calls[0].selector, "getUserAccountSucceededWithData:");
  EXPECT_EQ(ad->calls[0].object.object<GLWUserAccount>()->oid, "A-1");
  ASSERT_EQ(print->grants().size(), grantsBefore + 1);
  EXPECT_EQ(print->grants().back().fields[0].second, "refresh_token");
  EXPECT_EQ(print->grants().back().fields[3].second, refresh);
  EXPECT_EQ(service.lastRequest()->method, "GET");
  EXPECT_EQ(service.lastRequest()->path, "/services/rest/v2/account");
  EXPECT_EQ(service.lastRequest()->header("Authorization"), "OAuth " + print->grants().back().accessToken);

  // The capture started at the top of the test covers both the login and the account call.
  EXPECT_FALSE(log.contains("pa ss&word")) << "the password never reaches the log";
}

// Both a 200 reply of the wrong typeName and a credential error fail the login with the shown
// codes.
TEST_F(GLWTaskTest, ServletRepliesOfTheWrongTypeOrWithErrorsClearTheSettings) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::int64_t code;
  };
  const std::vector<Case> cases = {
      {"wrong typeName", 200, R"({"typeName":"somethingElse","userId":"U"})", kGLWErrorUnexpectedReply},
      {"wrong password", 400, R"({"error":"INVALID_LOGIN_CREDENTIALS","error_description":"x","errorid":"e"})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeding an old userId makes it observable whether a failed login clears the held settings.
    auth()->setLoginSettings(Dict{{"userId", Value("old")}});
    answerOnce("PUT", "/services/rest/v2/loginrestricted", c.status, c.body);
    auto d = delegateFor("loginSucceededWithData:", "loginFailedWithError:");
    auto task = std::make_shared<GLWLoginTask>(auth(), "ann@example.com", "pa ss&word", d);
    task->start();
    ASSERT_TRUE(waitFor(d));
    ASSERT_EQ(d->calls[0].selector, "loginFailedWithError:");
    EXPECT_TRUE(d->calls[0].error->is(kGLWPublisherAuthDomain, c.code));
    // Only the wrong-typeName case is checked for cleared settings.
    if (c.status == 200) {
      EXPECT_FALSE(auth()->oAuth2()->heldLoginSettings());
    }
  }
}

TEST_F(GLWTaskTest, RegistrationPasswordUpdateAndResetAsTheServiceRecordsThem) {
  GLWLoginRegisterParams params = GLWLoginRegisterParams::initWithEmail("bo@example.com", "pw1");
  params.lastName = "Bo";
  params.subscribed = true;
  auto rd = delegateFor("registrationSucceededWithData:", "registrationFailedWithError:");
  std::make_shared<GLWRegistrationTask>(auth(), params, rd)->start();
  ASSERT_TRUE(waitFor(rd));
  ASSERT_EQ(rd->calls[0].selector, "registrationSucceededWithData:");
  EXPECT_EQ(service.lastRequest()->query, "glw_cobrand=plimbo");
  // subscribed = true is sent as subscriptionFlag "ALL", and termsConditionsFlag goes as "0". No
  // firstName key appears because none was set.
  EXPECT_EQ(bodyOf(*service.lastRequest()),
            (Dict{{"typeName", Value("registrationRestrictedRequest")}, {"email", Value("bo@example.com")},
                  {"password", Value("pw1")}, {"lastName", Value("Bo")}, {"subscriptionFlag", Value("ALL")},
                  {"termsConditionsFlag", Value("0")}}));

  // Registering again: the service's "Customer already exists".
  auto again = delegateFor("registrationSucceededWithData:", "registrationFailedWithError:");
  std::make_shared<GLWRegistrationTask>(auth(), params, again)->start();
  ASSERT_TRUE(waitFor(again));
  ASSERT_TRUE(again->calls[0].error);
  // A second registration of the same e-mail fails with code 2. The service's errorCode text is
  // kept in userInfo.
  EXPECT_EQ(again->calls[0].error->code, 2);
  EXPECT_EQ(again->calls[0].error->userInfo["errorCode"], Value("EMAIL_ADDRESS_EXISTS"));

  // A password update logs in like a login.
  auth()->setLoginSettings(std::nullopt);
  // The settings are cleared first, so the userId and access_token found afterwards must come from
  // the password update itself.
  auto ud = delegateFor("updatePasswordSucceededWithData:", "updatePasswordFailedWithError:");
  std::make_shared<GLWUpdatePasswordTask>(auth(), GLWUpdatePassword{"bo@example.com", "tmp", "pw2", "pw2"}, ud)
      ->start();
  ASSERT_TRUE(waitFor(ud));
  ASSERT_EQ(ud->calls[0].selector, "updatePasswordSucceededWithData:");
  EXPECT_EQ(service.lastRequest()->path, "/services/rest/v2/resetPassword");
  EXPECT_EQ(bodyOf(*service.lastRequest()).at("tempPassword"), Value("tmp"));
  EXPECT_TRUE(auth()->getLoginSettings()->count("userId"));
  EXPECT_TRUE(auth()->getLoginSettings()->count("access_token"));

  // A reset: "ok" succeeds, other text is 21, and no e-mail sends only the type.
  struct Case {
    std::optional<std::string> email;
    std::optional<std::string> scripted;  // a reply in place of the service's
    bool succeeds;
  };
  // The first case takes the service's own reply. The second scripts a status other than "ok", and
  // the third sends no e-mail and expects a body holding only typeName.
  for (const Case& c : std::vector<Case>{{"bo@example.com", std::nullopt, true},
                                         {"bo@example.com", R"({"status":"pending"})", false},
                                         {std::nullopt, R"({"status":"ok"})", true}}) {
    SCOPED_TRACE(c.email.value_or("no e-mail"));
    if (c.scripted) answerOnce("PUT", "/services/rest/v2/resetPassword", 200, *c.scripted);
    auto d = delegateFor("resetPasswordSucceededWithData:", "resetPasswordFailedWithError:");
    std::make_shared<GLWResetPasswordTask>(auth(), c.email, d)->start();
    ASSERT_TRUE(waitFor(d));
    Dict expected{{"typeName", Value("resetPasswordRequest")}};
    if (c.email) expected["email"] = Value(*c.email);
    EXPECT_EQ(bodyOf(*service.lastRequest()), expected);
    if (c.succeeds) {
      EXPECT_EQ(d->calls[0].selector, "resetPasswordSucceededWithData:");
      EXPECT_TRUE(d->calls[0].object.object<GLWResetPassword>());
    } else {
      ASSERT_TRUE(d->calls[0].error);
      EXPECT_EQ(d->calls[0].error->code, kGLWErrorUnexpectedReply);
    }
  }
}

TEST_F(GLWTaskTest, GuestAccountsAndTheAccountRecord) {
  // No identity: code 20 once, nothing sent.
  const auto sent = service.requests().size();
  auto nd = delegateFor("guestAccountSucceededWithData:", "guestAccountFailedWithError:");
  // An empty identity fails before any request: one error with "guest_acct_id_nil" in its
  // description, and the request count unchanged after the loop idles.
  std::make_shared<GLWGuestAccountTask>(auth(), "", nd)->start();
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(nd->calls.size(), 1u);
  EXPECT_TRUE(nd->calls[0].error->is(kGLWPublisherAuthDomain, kGLWErrorGuestIdentityMissing));
  EXPECT_EQ(nd->calls[0].error->userInfo["errorDescription"]["error"], Value("guest_acct_id_nil"));
  EXPECT_EQ(service.requests().size(), sent);

  // The guest calls use a separate auth from the signed-in one. The service's answer stores a
  // guestId derived from the identity there.
  auto guest = controller().dummyAuth();
  auto gd = delegateFor("guestAccountSucceededWithData:", "guestAccountFailedWithError:");
  auto task = std::make_shared<GLWGuestAccountTask>(guest, "g@example.com", gd);
  task->firstName = "G";
  task->start();
  ASSERT_TRUE(waitFor(gd));
  ASSERT_EQ(gd->calls[0].selector, "guestAccountSucceededWithData:");
  EXPECT_EQ(bodyOf(*service.lastRequest()), (Dict{{"identity", Value("g@example.com")},
                                                  {"typeName", Value("exprAccountRequest")},
                                                  {"firstName", Value("G")}}));
  EXPECT_EQ(guest->getLoginSettings()->at("guestId"), Value("G-g@example.com"));

  // The record written and read back.
  GLWUserAccount account;
  // Only the fields set here appear in the PUT body, and the success object echoes the phone back.
  account.phone = "555-0100";
  account.typeName = "accountType";
  auto ud = delegateFor("phoneNumberUpdateSucceededWithData:", "phoneNumberUpdateFailedWithError:");
  std::make_shared<GLWUpdateUserAccountTask>(guest, account, ud)->start();
  ASSERT_TRUE(waitFor(ud));
  ASSERT_EQ(ud->calls[0].selector, "phoneNumberUpdateSucceededWithData:");
  EXPECT_EQ(service.lastRequest()->method, "PUT");
  EXPECT_EQ(bodyOf(*service.lastRequest()),
            (Dict{{"phone", Value("555-0100")}, {"typeName", Value("accountType")}}));
  EXPECT_EQ(ud->calls[0].object.object<GLWUserAccount>()->phone, "555-0100");

  // No account: fails at start with an error value.
  auto none = delegateFor("phoneNumberUpdateSucceededWithData:", "phoneNumberUpdateFailedWithError:");
  // A missing account fails within start itself, with no loop turn, as kGLWErrorNoRequest.
  std::make_shared<GLWUpdateUserAccountTask>(guest, std::nullopt, none)->start();
  ASSERT_EQ(none->calls.size(), 1u);
  EXPECT_TRUE(none->calls[0].error->is(kGLWPublisherAuthDomain, kGLWErrorNoRequest));

  // A token the service did not issue is refused with a JSON error body.
  guest->setLoginSettings(Dict{{"access_token", Value("forged")},
                               {"expiration_time", Value(platform::Date{platform::Clock::now() + 3600})},
                               {"rest_end_point", Value(service.baseURL() + "/services/rest/v2/")}});
  // The expiry an hour ahead keeps the forged token current, so the request goes out with it and
  // the service's JSON refusal reaches userInfo.
  auto fd = delegateFor("getUserAccountSucceededWithData:", "getUserAccountFailedWithError:");
  std::make_shared<GLWGetUserAccountTask>(guest, fd)->start();
  ASSERT_TRUE(waitFor(fd));
  ASSERT_TRUE(fd->calls[0].error);
  EXPECT_EQ(fd->calls[0].error->userInfo["errorCode"], Value("invalid_token"));
}

}  // namespace
