// The print kit's OAuth 2 client against the local print service's token
// endpoint, over real HTTP.
#include "print/Networking/GLWOAuth2.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/core/awaited_answers.h"
#include "platform/core/log.h"
#include "platform/core/pending_answer.h"
#include "platform/http/http_fetcher.h"
#include "print/test_support.h"

using platform::Dict;
using platform::Value;

namespace {

class GLWOAuth2Test : public PrintKitTest {};

std::string bodyOf(const localsvc::RecordedRequest& r) { return r.body; }

// Checks both grants end to end: the exact client-credentials form first, then, after virtual time
// moves on, the refresh form that carries the refresh token the first reply brought.
TEST_F(GLWOAuth2Test, BothGrantsSendTheirExactFormsWithTheSecretIntact) {
  auto auth = controller().auth();
  auto client = auth->oAuth2();
  // Grants go to the local service because the token URL is its base URL plus the v2 access-token
  // path.
  EXPECT_EQ(client->token_url(), service.baseURL() + "/services/access_token/v2");

  auto request = std::make_shared<platform::URLRequest>(service.baseURL() + "/services/rest/v2/account");
  // signAndWait yields the signing error, so an empty result means the request was signed.
  EXPECT_FALSE(signAndWait(*client, request));
  const auto first = service.lastRequest();
  ASSERT_TRUE(first);
  // The expected body escapes the secret's first five characters, which form encoding must escape,
  // and keeps the rest as it is.
  const std::string escapedSecret = "s%2B%26%3D%2F" + secret.substr(5);
  EXPECT_EQ(bodyOf(*first), "grant_type=client_credentials&client_id=" + appKey + "&client_secret=" + escapedSecret);
  EXPECT_EQ(first->method, "POST");
  EXPECT_EQ(first->header("Content-Type"), "application/x-www-form-urlencoded");
  // The token request itself goes out unsigned; only the request being signed gets an
  // Authorization header.
  EXPECT_FALSE(first->hasHeader("Authorization"));
  ASSERT_EQ(print->grants().size(), 1u);
  EXPECT_EQ(print->grants()[0].status, 200);
  // The third form field is client_secret as the service decoded it; matching the raw secret shows
  // the escaping round-trips.
  EXPECT_EQ(print->grants()[0].fields[2].second, secret) << "the secret arrives as it was";
  EXPECT_EQ(request->valueForHTTPHeaderField("Authorization"), "OAuth " + print->grants()[0].accessToken);

  // The refresh grant, with the refresh token the first grant brought.
  const std::string refresh = client->heldLoginSettings()->at("refresh_token").text();
  // Advancing the main loop's clock by 3600 s is expected to put the first token inside the 120 s
  // renewal margin, so the next signing has to run the refresh grant.
  platform::MainLoop::shared().advanceTime(3600);
  auto again = std::make_shared<platform::URLRequest>(service.baseURL() + "/services/rest/v2/account");
  EXPECT_FALSE(signAndWait(*client, again));
  // The refresh form repeats the same three fields in the same order and adds refresh_token last.
  EXPECT_EQ(bodyOf(*service.lastRequest()), "grant_type=refresh_token&client_id=" + appKey +
                                                "&client_secret=" + escapedSecret + "&refresh_token=" + refresh);
  ASSERT_EQ(print->grants().size(), 2u);
  EXPECT_EQ(print->grants()[1].status, 200);
  EXPECT_EQ(again->valueForHTTPHeaderField("Authorization"), "OAuth " + print->grants()[1].accessToken);
}

// With encodeFields called directly, the nullopt client_id drops out entirely, a space becomes '+'
// and a literal '+' becomes %2B.
TEST_F(GLWOAuth2Test, AnAbsentFieldIsLeftOutAndTheOthersKeepTheirOrder) {
  const auto body = GLWOAuth2::encodeFields(
      {{"grant_type", "client_credentials"}, {"client_id", std::nullopt}, {"client_secret", "a b+c"}});
  EXPECT_EQ(std::string(body.begin(), body.end()), "grant_type=client_credentials&client_secret=a+b%2Bc");
}

// The case values show expires_in in milliseconds: 3'600'000 gives 3600 s of life. 119'999 is
// expected to give 119 s, a whole-second result, and so it counts as expired even though it is
// only a millisecond short of 120 s.
TEST_F(GLWOAuth2Test, ExpiryFollowsExpiresInWithTheMarginOf120Seconds) {
  struct Case {
    const char* what;
    std::optional<long long> expiresIn;  // none: the reply has no "expires_in"
    double expectedLife;                 // seconds from now
    bool expired;
  };
  // At 121 s the token stays usable and at 119 s it is expired. A reply without expires_in still
  // gets an expiration_time equal to now, which makes it expired.
  const std::vector<Case> cases = {
      {"one hour", 3'600'000, 3600, false},
      {"121 s", 121'000, 121, false},
      {"119 s", 119'000, 119, true},
      {"a millisecond short of 120 s", 119'999, 119, true},
      {"no expires_in", std::nullopt, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the controller and sets the credentials and the global website again, so
    // the client starts with no settings and the next grant is a fresh client-credentials one.
    controller().resetForTesting();
    controller().setCredentials({{"glimpera_cn", {platform::URL::parse(service.baseURL() + "/"), appKey,
                                                  secret}}});
    controller().setGlobalWebsite("glimpera_cn");
    // The service either gets this case's lifetime or has its next reply scripted to leave
    // expires_in out.
    if (c.expiresIn)
      print->setExpiresIn(*c.expiresIn);
    else
      print->scriptNextReply(localsvc::PrintService::Reply::NoExpiry);
    auto client = controller().auth()->oAuth2();
    bool done = false;
    client->createAccessTokenWithCompletionHandler([&](const platform::OptionalError& e) {
      EXPECT_FALSE(e);
      done = true;
    });
    // Grants end on the main thread, so the completion only runs while runUntil pumps the loop;
    // the wait gives up after 10 s.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }, 10));
    const auto& settings = *client->heldLoginSettings();
    EXPECT_EQ(settings.at("expiration_time").date().seconds, platform::Clock::now() + c.expectedLife);
    // expires_in is replaced by expiration_time rather than kept beside it.
    EXPECT_FALSE(settings.count("expires_in"));
    EXPECT_EQ(client->isAccessTokenExpired(), c.expired);

    // Signing uses the token as it is, or renews it first.
    const auto grantsBefore = print->grants().size();
    auto request = std::make_shared<platform::URLRequest>(service.baseURL() + "/x");
    EXPECT_FALSE(signAndWait(*client, request));
    // Signing an expired token costs exactly one more grant, while signing a live one costs none.
    EXPECT_EQ(print->grants().size(), grantsBefore + (c.expired ? 1 : 0));
  }
}

// Each failure code leaves the client holding no settings at all.
TEST_F(GLWOAuth2Test, Codes59And60ClearTheSettings) {
  auto client = controller().auth()->oAuth2();
  // 59: expired, no refresh token.
  Dict noRefresh = userSettings("", -10);
  noRefresh.erase("refresh_token");
  client->setLoginSettings(noRefresh);
  auto request = std::make_shared<platform::URLRequest>(service.baseURL() + "/x");
  auto error = signAndWait(*client, request);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kGLWPublisherAuthDomain, kGLWErrorNoRefreshToken));
  // Code 59 carries no user info.
  EXPECT_TRUE(error->userInfo.isNull());
  EXPECT_FALSE(client->heldLoginSettings());

  // 60: a refresh token the service does not know.
  client->setLoginSettings(userSettings("RT-unknown", -10));
  error = signAndWait(*client, request);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kGLWPublisherAuthDomain, kGLWErrorRefreshFailed));
  EXPECT_EQ(print->grants().back().status, 400);
  EXPECT_FALSE(client->heldLoginSettings());
  // A failed signing leaves the request without an Authorization header.
  EXPECT_FALSE(request->valueForHTTPHeaderField("Authorization"));
}

// The endpoint is scripted to stall. Signing synchronously on the main thread must then give up
// with 61 after exactly 60 s of the platform clock, not of real time.
TEST_F(GLWOAuth2Test, AStalledTokenEndpointEndsTheSynchronousSigningAt60VirtualSeconds) {
  service.script("POST", localsvc::PrintService::kTokenPath,
                 {200, "{}", "application/json", {}, 0, localsvc::Fault::Stall});
  auto auth = controller().auth();
  platform::URLRequest request(service.baseURL() + "/x");
  const double start = platform::Clock::monotonic();
  auto error = auth->oAuth2()->authorizeRequest(request);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kGLWPublisherAuthDomain, kGLWErrorAuthorizationTimedOut));
  // The elapsed time equals the limit exactly because the wait is measured on the platform clock,
  // which the nested loop advances.
  EXPECT_EQ(platform::Clock::monotonic() - start, kGLWSynchronousSigningLimit);
  // While the first grant is still stalled, a second synchronous signing fails as well.
  EXPECT_FALSE(auth->oAuth1AuthorizeRequest(request)) << "a second signing waits for the same endpoint";

  // Answered, the synchronous signing adorns the request at once.
  service.clearScripts();
  // releaseStalls lets the stalled grant finish. Waiting until AwaitedAnswers::owed() reaches 0
  // ensures nothing from the timed-out wait is still pending.
  service.releaseStalls();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10));
  // With the settings cleared a new grant is needed, yet the clock must not move: the wait ends as
  // soon as the grant answers.
  auth->setLoginSettings(std::nullopt);
  const double before = platform::Clock::monotonic();
  platform::URLRequest signedRequest(service.baseURL() + "/x");
  EXPECT_TRUE(auth->oAuth1AuthorizeRequest(signedRequest));
  EXPECT_EQ(platform::Clock::monotonic(), before);
  EXPECT_EQ(signedRequest.valueForHTTPHeaderField("Authorization"), "OAuth " + print->grants().back().accessToken);
}

// On a worker thread the synchronous signing waits on a PendingAnswer, while the grant itself runs
// on the main loop pumped here.
TEST_F(GLWOAuth2Test, ASynchronousSigningFromAWorkerEndsTheSameWay) {
  auto client = controller().auth()->oAuth2();
  std::optional<platform::OptionalError> result;
  platform::URLRequest request(service.baseURL() + "/x");
  std::thread worker([&] { result = client->authorizeRequest(request); });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return result.has_value(); }, 10));
  worker.join();
  EXPECT_FALSE(*result);
  EXPECT_EQ(request.valueForHTTPHeaderField("Authorization"), "OAuth " + print->grants().back().accessToken);
}

TEST_F(GLWOAuth2Test, TheKeychainIsWrittenOnlyByARefreshOfTheUserClientSignedIn) {
  auto user = controller().auth();
  const std::string live = print->issueRefreshToken();
  // The expired user settings carry userId "u-42". State 1 is the signed-in state that lets a
  // refresh write the cache, and the cache starts out empty.
  user->setLoginSettings(userSettings(live, -1, "u-42"));
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
  EXPECT_FALSE(controller().getLoginSettingsFromCache());

  auto request = std::make_shared<platform::URLRequest>(service.baseURL() + "/x");
  // A refresh by the user's own client in state 1 writes the merged settings to the keychain,
  // userId included.
  EXPECT_FALSE(signAndWait(*user->oAuth2(), request));
  auto cached = controller().getLoginSettingsFromCache();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->at("userId").text(), "u-42");
  EXPECT_EQ(cached->at("access_token").text(), print->grants().back().accessToken);
  // The cache holds expiration_time as text, not as a date value.
  EXPECT_TRUE(cached->at("expiration_time").isText()) << "dates are kept as text";
  EXPECT_TRUE(print->isLiveRefreshToken(cached->at("refresh_token").text()));

  // The guest's refresh, signed in as a user: the user's item stays as it was.
  auto guest = controller().dummyAuth();
  guest->setLoginSettings(userSettings(print->issueRefreshToken(), -1, ""));
  EXPECT_FALSE(signAndWait(*guest->oAuth2(), request));
  EXPECT_EQ(controller().getLoginSettingsFromCache(), cached);

  // A failed guest refresh does not clear the user's item either.
  guest->setLoginSettings(userSettings("RT-unknown", -1, ""));
  auto error = signAndWait(*guest->oAuth2(), request);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kGLWErrorRefreshFailed);
  EXPECT_EQ(controller().getLoginSettingsFromCache(), cached);

  // A client rebuilt from the JSON form renews its own token and writes nothing.
  auto rebuilt = GLWAuthentication::authenticationFromJSON(user->toJSON());
  EXPECT_TRUE(rebuilt->oAuth2()->isForBackgroundTask());
  platform::MainLoop::shared().advanceTime(7200);
  EXPECT_FALSE(signAndWait(*rebuilt->oAuth2(), request));
  EXPECT_EQ(controller().getLoginSettingsFromCache(), cached);

  // The user's own failing refresh clears it.
  user->setLoginSettings(userSettings("RT-unknown", -1, "u-42"));
  error = signAndWait(*user->oAuth2(), request);
  ASSERT_TRUE(error);
  EXPECT_FALSE(controller().getLoginSettingsFromCache());
}

// An unparsable 200 reply yields the Cocoa corrupt-data error. A status of 300 or more yields the
// fetcher's status domain with the status as the code, whether or not the body is JSON.
TEST_F(GLWOAuth2Test, AReplyThatIsNoTokenIsReportedAndTheRequestStaysUnsigned) {
  using Reply = localsvc::PrintService::Reply;
  struct Case {
    const char* what;
    Reply reply;
    int status;
    std::string domain;
    std::int64_t code;
  };
  const std::vector<Case> cases = {
      {"not JSON", Reply::NotJSON, 200, platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError},
      {"error with JSON", Reply::ErrorWithJSON, 503, platform::kHTTPFetcherStatusDomain, 503},
      {"error without JSON", Reply::ErrorWithoutJSON, 500, platform::kHTTPFetcherStatusDomain, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = controller().auth()->oAuth2();
    // Clearing the settings forces a client-credentials grant in every case.
    client->setLoginSettings(std::nullopt);
    print->scriptNextReply(c.reply, c.status);
    auto request = std::make_shared<platform::URLRequest>(service.baseURL() + "/x");
    auto error = signAndWait(*client, request);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, c.domain);
    EXPECT_EQ(error->code, c.code);
    EXPECT_FALSE(request->valueForHTTPHeaderField("Authorization"));
    // The client must end with either no settings or settings without an access_token.
    EXPECT_FALSE(client->heldLoginSettings() && client->heldLoginSettings()->count("access_token"));
  }
}

// The log is captured across one successful grant and one failed refresh. The "token grant" check
// proves grants were logged at all, so the absence checks that follow mean something.
TEST_F(GLWOAuth2Test, SecretsAndTokensNeverReachTheLog) {
  platform::LogCapture log;
  auto client = controller().auth()->oAuth2();
  auto request = std::make_shared<platform::URLRequest>(service.baseURL() + "/x");
  EXPECT_FALSE(signAndWait(*client, request));
  client->setLoginSettings(userSettings("RT-unknown", -1));
  signAndWait(*client, request);
  ASSERT_TRUE(log.contains("token grant")) << "the grants were logged";
  for (const auto& line : log.lines()) {
    // The secret is searched by the part after its escaped prefix, which appears whether the
    // secret was logged raw or form-escaped.
    EXPECT_EQ(line.message.find(secret.substr(5)), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("RT-unknown"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find(print->grants()[0].accessToken), std::string::npos) << line.message;
  }
}

}  // namespace
