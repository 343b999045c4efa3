/*
 * Drives XRSoranoClient and SoranoHTTPClient against an in-process local account service, checking
 * the form fields the service receives, how answers fill the credential provider, how check-code
 * session ids are carried forward, and how the refresh grant behaves. Each test binds the main
 * loop to the test thread, registers an account service holding the one account "alice", fixes the
 * device's vendor identifier and creates a configured client. XRSoranoClient completions are
 * captured into Answer records and the main loop is pumped until they arrive. The HTTP client
 * tests wait on a semaphore instead, because their blocks run on the "QM" queue.
 */
#include "service/XRFramework/SoranoClient/XRSoranoClient.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "service/XRFramework/SoranoClient/ProtocolQueue.h"
#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"
#include "testing/account_service.h"
#include "testing/local_service.h"

namespace {

using FieldMap = std::map<std::string, std::string>;

// A std::map sorts by key, so comparing two FieldMaps ignores the order in which the fields
// appeared in the body.
FieldMap formOf(const localsvc::RecordedRequest& r) { return FieldMap(r.form.begin(), r.form.end()); }

class SoranoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Completions run on the main queue, so they only run while the test pumps this loop, in wait
    // or in TearDown.
    platform::MainLoop::shared().bindToCurrentThread();
    accounts_ = std::make_shared<localsvc::AccountService>("client-id", "client-secret");
    accounts_->addAccount("alice", "pw");
    service_.addService(accounts_);
    // A failed start aborts the test before any client is configured.
    ASSERT_TRUE(service_.start());
    // Resetting first keeps device state from an earlier test out of this one; TearDown resets it
    // again.
    platform::Device::current().reset();
    platform::Device::current().setIdentifierForVendor("0A1B2C3D-0000-1111-2222-333344445555");
    // create<T> runs didCreate, which installs the credential provider that the tests read through
    // soranoCredentialProvider().
    client_ = XRAPIClient::create<XRSoranoClient>();
    client_->setAppKey("client-id");
    client_->setAppSecret("client-secret");
    client_->setOAuthURL(service_.baseURL() + "/oauth2/token");
    client_->setSiteType(11);
  }
  void TearDown() override {
    accounts_->releaseRefreshAnswers();
    platform::Device::current().reset();
    // Runs whatever main-queue work the test left behind before the next test binds the loop
    // again.
    platform::MainLoop::shared().runUntilIdle();
  }

  struct Answer {
    std::string describe() const {
      // "no error" also covers a missing response, as with a refresh that is answered at once.
      if (!response || !response->error) return "no error";
      return response->error->domain + " " + std::to_string(response->error->code) + " " +
             response->error->localizedDescription();
    }
    bool done = false;
    XRAPIResponsePtr response;
    bool success = false;
    platform::Value result;
  };
  // The completion writes into `a` by reference, so the Answer must outlive the request; each test
  // keeps it in the scope that waits on it.
  XRAPIOnceCompletion capture(Answer& a) {
    return [&a](const XRAPIResponsePtr& r, bool ok, const platform::Value& v) {
      a.done = true;
      a.response = r;
      a.success = ok;
      a.result = v;
    };
  }
  // Pumps the main loop until the completion has run; the test fails if runUntil returns false.
  void wait(const Answer& a) { ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return a.done; })); }

  // These are the fields every form carries. device_id and cc_id are left out because each case
  // adds them. client_version is "iOS" followed by the bundle's short version, and os_version is
  // the system name, a space, then the system version.
  static FieldMap clientFields() {
    const auto& d = platform::Device::current();
    return {{"client_id", "client-id"},
            {"client_secret", "client-secret"},
            {"model", d.model()},
            {"client_version",
             "iOS" + platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue()},
            {"os_version", d.systemName() + " " + d.systemVersion()}};
  }

  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<XRSoranoClient> client_;
};

// Each case sets the vendor id and the provider's session id and then makes one password grant.
// The form the service receives must equal the client fields plus the case's fields, so an absent
// value must leave its field out entirely.
TEST_F(SoranoTest, FormFieldsAsTheServerReceivesThem) {
  struct Case {
    const char* name;
    std::optional<std::string> user, password, checkCode, ccId, deviceId;
    FieldMap expected;  // besides the client fields
  };
  const std::string device = "0A1B2C3D-0000-1111-2222-333344445555";
  const Case cases[] = {
      {"everything present",
       "alice", "pw", "1234", "CC-7", device,
       {{"username", "alice"}, {"password", "pw"}, {"grant_type", "password"}, {"check_code", "1234"},
        {"cc_id", "CC-7"}, {"device_id", device}}},
      {"nothing optional", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       {{"grant_type", "password"}}},
      {"check code without a session id", "alice", "pw", "1234", std::nullopt, device,
       {{"username", "alice"}, {"password", "pw"}, {"grant_type", "password"}, {"check_code", "1234"},
        {"device_id", device}}},
      // A session id kept from an earlier answer rides on every grant.
      {"kept session id without a check code", "alice", "pw", std::nullopt, "CC-8", device,
       {{"username", "alice"}, {"password", "pw"}, {"grant_type", "password"}, {"cc_id", "CC-8"},
        {"device_id", device}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The vendor identifier is the source of device_id; nullopt makes the field disappear.
    platform::Device::current().setIdentifierForVendor(c.deviceId);
    // The provider's check-code id is what the client sends as cc_id.
    client_->soranoCredentialProvider()->setCheckCodeId(c.ccId);
    // Clearing the recorded requests lets requestCount prove that each grant sent exactly one
    // request.
    service_.clearRequests();
    Answer a;
    client_->getSoranoTokenWithUsername(c.user, c.password, c.checkCode, capture(a));
    wait(a);
    ASSERT_EQ(service_.requestCount(), 1u);
    FieldMap expected = clientFields();
    // insert does not overwrite existing keys; the case maps share no keys with the client fields,
    // so the result is their union.
    expected.insert(c.expected.begin(), c.expected.end());
    EXPECT_EQ(formOf(*service_.lastRequest()), expected);
  }

  // The refresh grant.
  platform::Device::current().setIdentifierForVendor(std::nullopt);
  // With neither a session id nor a vendor id, the refresh form holds only the client fields,
  // grant_type and refresh_token.
  client_->soranoCredentialProvider()->setCheckCodeId(std::nullopt);
  service_.clearRequests();
  Answer r;
  client_->refreshSoranoToken(std::string("RT-x"), capture(r));
  wait(r);
  FieldMap expected = clientFields();
  expected["grant_type"] = "refresh_token";
  expected["refresh_token"] = "RT-x";
  EXPECT_EQ(formOf(*service_.lastRequest()), expected);
}

// The values 7200, 2592000 and member id 1 are the ones the local account service issues for a
// successful grant.
TEST_F(SoranoTest, PasswordGrantFillsTheProviderAndAnswersErrorCodeZero) {
  Answer a;
  client_->getSoranoTokenWithUsername(std::string("alice"), std::string("pw"), std::nullopt, capture(a));
  wait(a);
  EXPECT_TRUE(a.success) << a.describe();
  // On success the result's error_code is the text "0", while a refused grant (below) carries the
  // answer's numeric code.
  EXPECT_EQ(a.result, (platform::Value{{"error_code", "0"}}));
  auto p = client_->soranoCredentialProvider();
  ASSERT_TRUE(p->accessToken());
  // Confirms that the stored token is one the service actually issued.
  EXPECT_TRUE(accounts_->userForAccessToken(*p->accessToken()));
  EXPECT_TRUE(p->refreshToken());
  EXPECT_EQ(p->realUsername(), "alice");
  EXPECT_EQ(p->expiredIn(), 7200);
  EXPECT_EQ(p->refreshTokenExpiredIn(), 2592000);
  EXPECT_EQ(p->memberId(), platform::Value(1));
  EXPECT_EQ(p->errorCode(), 0);

  // A refused grant: transport failure, the error fields in the result, the
  // provider cleared of its tokens.
  Answer b;
  client_->getSoranoTokenWithUsername(std::string("alice"), std::string("bad"), std::nullopt, capture(b));
  wait(b);
  EXPECT_FALSE(b.success);
  // The answer has no check_code_url or cc_id, so the result holds only the two error fields,
  // exactly as the service sent them.
  EXPECT_EQ(b.result, (platform::Value{{"error_code", 20003}, {"error_description", "wrong user name or password"}}));
  // The update clears every field the answer lacks, so the token from the first grant is gone.
  EXPECT_FALSE(p->accessToken());
  EXPECT_EQ(p->errorCode(), 20003);
}

TEST_F(SoranoTest, CheckCodeSessionIsCarriedForwardOnlyForItsCodes) {
  // From now on the service demands the code "4321" from alice.
  accounts_->requireCheckCode("alice", "4321");
  auto p = client_->soranoCredentialProvider();

  // No code typed: 20014 with a session id and an image URL.
  Answer a;
  client_->getSoranoTokenWithUsername(std::string("alice"), std::string("pw"), std::nullopt, capture(a));
  wait(a);
  const auto cc1 = accounts_->lastCheckCodeId("alice");
  ASSERT_TRUE(cc1);
  EXPECT_EQ(a.result["error_code"].intValue(), 20014);
  EXPECT_EQ(a.result["cc_id"].text(), *cc1);
  EXPECT_EQ(a.result["check_code_url"].text(), service_.baseURL() + "/checkcode?cc_id=" + *cc1);
  EXPECT_EQ(a.result["error_description"].text(), "check code required");
  // 20014 is one of kSoranoCheckCodeErrorCodes, so cc_id appears in the result, and the provider
  // stores it as well.
  EXPECT_EQ(p->checkCodeId(), cc1);
  EXPECT_EQ(p->checkCodeURL(), a.result["check_code_url"].text());

  // A wrong code: 40010, a new session id, which the result carries.
  Answer b;
  client_->getSoranoTokenWithUsername(std::string("alice"), std::string("pw"), std::string("0000"), capture(b));
  wait(b);
  // The second grant sends the session id the provider kept from the first answer.
  EXPECT_EQ(service_.lastRequest()->formValue("cc_id"), *cc1);
  // A wrong code makes the service issue a new session id; the provider now holds cc2, which the
  // next grant sends with the right code.
  const auto cc2 = accounts_->lastCheckCodeId("alice");
  EXPECT_EQ(b.result["error_code"].intValue(), 40010);
  EXPECT_EQ(b.result["cc_id"].text(), *cc2);

  // The right code with the current session id signs in.
  Answer c;
  client_->getSoranoTokenWithUsername(std::string("alice"), std::string("pw"), std::string("4321"), capture(c));
  wait(c);
  EXPECT_TRUE(c.success);
  EXPECT_EQ(c.result, (platform::Value{{"error_code", "0"}}));
  // The successful answer has no cc_id, so the provider's session id is cleared.
  EXPECT_FALSE(p->checkCodeId());

  // Another code (40013) with a session id: the result leaves it out, but the
  // provider keeps it and the next request carries it.
  accounts_->scriptError("password", 40013, "locked", std::string("http://cc/img"), std::string("CC-K"));
  Answer d;
  client_->getSoranoTokenWithUsername(std::string("alice"), std::string("pw"), std::nullopt, capture(d));
  wait(d);
  // 40013 is not in kSoranoCheckCodeErrorCodes, so the result omits cc_id even though the provider
  // stores it from the answer.
  EXPECT_FALSE(d.result.find("cc_id"));
  EXPECT_EQ(d.result["check_code_url"].text(), "http://cc/img");
  EXPECT_EQ(p->checkCodeId(), "CC-K");
  Answer e;
  // The refresh token is irrelevant here; only the cc_id carried on a second kind of grant is
  // checked.
  client_->refreshSoranoToken(std::string("RT-none"), capture(e));
  wait(e);
  EXPECT_EQ(service_.lastRequest()->formValue("cc_id"), "CC-K");
}

TEST_F(SoranoTest, RefreshGrant) {
  // Without any token: answered at once, nothing sent.
  Answer none;
  client_->refreshSoranoToken(std::nullopt, capture(none));
  // No waiting is needed: without any refresh token, the completion has already run when
  // refreshSoranoToken returns, with no response.
  EXPECT_TRUE(none.done);
  EXPECT_FALSE(none.success);
  EXPECT_FALSE(none.response);
  EXPECT_EQ(service_.requestCount(), 0u);

  // The provider's token is used when none is given; the answer rotates it.
  auto tokens = accounts_->issueTokens("alice");
  auto p = client_->soranoCredentialProvider();
  p->setRefreshToken(tokens.refreshToken);
  Answer a;
  client_->refreshSoranoToken(std::nullopt, capture(a));
  wait(a);
  EXPECT_TRUE(a.success);
  EXPECT_EQ(service_.lastRequest()->formValue("refresh_token"), tokens.refreshToken);
  // For a refresh, the result is the request's options wrapped as an object value rather than an
  // error dictionary.
  auto options = a.result.object<XRAPIRequestOptions>();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->parser, XRAPIResponseJSON2ObjectParser::parser());
  EXPECT_FALSE(options->requireCredential);
  ASSERT_TRUE(p->refreshToken());
  // The service rotates the refresh token, and the provider takes the new one from the answer.
  EXPECT_NE(*p->refreshToken(), tokens.refreshToken);

  // An answer without "refresh_token" clears the provider's.
  accounts_->scriptAnswer("refresh_token", 200, platform::Value{{"access_token", "only-access"}});
  Answer b;
  client_->refreshSoranoToken(std::nullopt, capture(b));
  wait(b);
  EXPECT_EQ(p->accessToken(), "only-access");
  EXPECT_FALSE(p->refreshToken());
}

// --- SoranoHTTPClient --------------------------------------------------------

struct QueuedAnswer {
  // Signalled by either block. onMain starts true, so EXPECT_FALSE(onMain) only passes once a
  // block has actually run off the main thread.
  platform::Semaphore done;
  bool success = false;
  bool onQMQueue = false;
  bool onMain = true;
  platform::Value object;
  platform::OptionalError error;
};

// Each block records its outcome and whether it ran on the "QM" queue or the main thread, then
// signals `done`.
void post(SoranoHTTPClient& client, const std::string& path, const platform::Value& params, QueuedAnswer& a) {
  client.postPath(
      path, params,
      [&a](const platform::HTTPRequestOperation::Ptr&, const platform::Value& object) {
        a.success = true;
        a.object = object;
        a.onQMQueue = ProtocolQueue::get_custom_Q_NamedQM()->isCurrent();
        a.onMain = platform::isMainThread();
        a.done.signal();
      },
      [&a](const platform::HTTPRequestOperation::Ptr&, const platform::Error& error) {
        a.error = error;
        a.onQMQueue = ProtocolQueue::get_custom_Q_NamedQM()->isCurrent();
        a.onMain = platform::isMainThread();
        a.done.signal();
      });
}

TEST_F(SoranoTest, HTTPClientAddsClientFieldsAndAnswersOnTheQMQueue) {
  struct Case {
    const char* name;
    std::optional<std::string> deviceId, ccId;
    FieldMap extra;
  };
  const Case cases[] = {
      {"no vendor id, no session id", std::nullopt, std::nullopt, {{"device_id", ""}}},
      {"vendor id and session id", "ABCD", "CC-3", {{"device_id", "ABCD"}, {"cc_id", "CC-3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldMap device = clientFields();
    // The values are the same as clientFields, so the expected map can be reused. appSecret is
    // absent, and the comment expects it to be sent as empty text.
    SoranoHTTPClient client({.baseURL = service_.baseURL() + "/",
                             .appKey = "client-id",
                             .appSecret = std::nullopt,  // absent: sent as empty text
                             .deviceId = c.deviceId,
                             .deviceModel = device.at("model"),
                             .deviceVersion = device.at("os_version"),
                             .clientVersion = device.at("client_version")});
    // The session id set here should reach the service as cc_id.
    client.setCc_id(c.ccId);
    service_.clearRequests();
    QueuedAnswer a;
    post(client, "oauth2/token",
         platform::Value{{"grant_type", "password"}, {"username", "alice"}, {"password", "pw"}, {"site", 11}}, a);
    ASSERT_TRUE(a.done.wait(10));
    // (The service refuses the empty secret; either block runs on "QM".)
    EXPECT_TRUE(a.onQMQueue);
    EXPECT_FALSE(a.onMain);
    FieldMap expected = clientFields();
    // Unlike XRSoranoClient, which omits absent fields, this client sends an absent secret and an
    // absent vendor id as empty values; the first case expects device_id "".
    expected["client_secret"] = "";
    // The number 11 in the parameters arrives as the text "11".
    expected.insert({{"grant_type", "password"}, {"username", "alice"}, {"password", "pw"}, {"site", "11"}});
    expected.insert(c.extra.begin(), c.extra.end());
    ASSERT_EQ(service_.requestCount(), 1u);
    // The relative path "oauth2/token" is resolved against the base URL with its trailing slash,
    // giving "/oauth2/token".
    EXPECT_EQ(service_.lastRequest()->path, "/oauth2/token");
    EXPECT_EQ(formOf(*service_.lastRequest()), expected);
  }
}

TEST_F(SoranoTest, HTTPClientPostsTextAsItStandsToAnAbsoluteURL) {
  // The base URL points at an unreachable host; the absolute path given to post bypasses it.
  SoranoHTTPClient client({.baseURL = "http://unused.invalid/"});
  service_.clearRequests();
  QueuedAnswer a;
  // A text value is posted as the body exactly as it stands.
  post(client, service_.baseURL() + "/oauth2/token", platform::Value("grant_type=refresh_token&refresh_token=R"), a);
  ASSERT_TRUE(a.done.wait(10));
  ASSERT_EQ(service_.requestCount(), 1u);
  auto r = *service_.lastRequest();
  EXPECT_EQ(r.body, "grant_type=refresh_token&refresh_token=R");
  // No client_id is in the body, because client fields are not added to a text body.
  EXPECT_EQ(r.formValue("client_id"), "");
  // The service refuses it (no client fields): the failure block runs on "QM".
  EXPECT_FALSE(a.success);
  EXPECT_TRUE(a.onQMQueue);

  QueuedAnswer bad;
  // A list is neither a dictionary nor text; the expected failure carries the URL error domain.
  post(client, "x", platform::Value(platform::List{}), bad);
  ASSERT_TRUE(bad.done.wait(10));
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->domain, platform::kURLErrorDomain);
}

}  // namespace
