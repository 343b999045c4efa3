// The local gateway's checks and the local token endpoint's grants, spoken to
// with a plain HTTP client.
#include "testing/gateway_service.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "testing/account_service.h"

namespace localsvc {
namespace {

// Fixture with one account service (client "cid"/"csecret", account "alice") and one gateway for
// host "gateway.example" with a "ping" action, both mounted on one local service and reached
// through a loopback client.
class GatewayServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accounts_ = std::make_shared<AccountService>("cid", "csecret");
    accounts_->addAccount("alice", "pw");
    gateway_ = std::make_shared<GatewayService>(accounts_, "gateway.example");
    gateway_->addAction("ping", [](const platform::Value&) { return platform::Value{{"pong", true}}; });
    service_.addService(accounts_);
    service_.addService(gateway_);
    // If the server does not start, the test stops here and no client is made for an unusable
    // port.
    ASSERT_TRUE(service_.start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
  }

  // Posts an envelope; answers the HTTP status and the parsed body.
  std::pair<int, platform::Value> call(const std::string& body, const std::string& host = "gateway.example") {
    auto r = client_->Post("/apple1", httplib::Headers{{"Host", host}}, body, "application/x-www-form-urlencoded");
    // With no response (the connection failed), the status is 0 and the body empty, so later
    // expectations fail instead of dereferencing null.
    if (!r) return {0, {}};
    // A body that does not parse as JSON becomes an empty Value, so any "ERRNO" lookup on it reads
    // as empty text.
    return {r->status, platform::JSONSerialization::JSONObjectWithString(r->body).value_or(platform::Value())};
  }
  // Builds {"ACTION": action, "PARA": para} and dereferences the serialized text.
  static std::string envelope(const std::string& action, const platform::Value& para) {
    return *platform::JSONSerialization::stringWithJSONObject(platform::Value{{"ACTION", action}, {"PARA", para}});
  }

  LocalService service_;
  std::shared_ptr<AccountService> accounts_;
  std::shared_ptr<GatewayService> gateway_;
  std::unique_ptr<httplib::Client> client_;
};

// The cases test the host, the envelope's shape, the session and the action name; the last case
// shows that a well-formed call gets through.
TEST_F(GatewayServiceTest, ChecksHostEnvelopeAndSession) {
  const std::string sid = gateway_->openSession("U-alice");
  struct Case {
    const char* name;
    std::string body;
    std::string host;
    int status;
    std::string errNo;  // "" when the HTTP status alone tells
  };
  // Transport-level refusals come back as HTTP 400, while gateway refusals come back as HTTP 200
  // with the code in the body's "ERRNO".
  const Case cases[] = {
      {"wrong Host", envelope("ping", {{"uid", "U-alice"}, {"sid", sid}}), "127.0.0.1", 400, ""},
      {"not JSON", "ACTION=ping", "gateway.example", 400, ""},
      {"PARA not an object", R"({"ACTION":"ping","PARA":[]})", "gateway.example", 400, ""},
      {"no session", envelope("ping", platform::Dict{}), "gateway.example", 200, "10401"},
      {"sid of another user", envelope("ping", {{"uid", "U-bob"}, {"sid", sid}}), "gateway.example", 200, "10401"},
      {"unknown action", envelope("nope", {{"uid", "U-alice"}, {"sid", sid}}), "gateway.example", 200, "10001"},
      {"live session", envelope("ping", {{"uid", "U-alice"}, {"sid", sid}}), "gateway.example", 200, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [status, json] = call(c.body, c.host);
    EXPECT_EQ(status, c.status);
    // The "ERRNO" check is skipped for 400 cases, whose body is not inspected.
    if (!c.errNo.empty()) {
      EXPECT_EQ(json["ERRNO"].text(), c.errNo);
    }
  }
  // The same sid that just passed in "live session" now gets 10401, so closing sessions really
  // drops them.
  gateway_->closeAllSessions();
  EXPECT_EQ(call(envelope("ping", {{"uid", "U-alice"}, {"sid", sid}})).second["ERRNO"].text(), "10401");
}

// Signing in with an access token returns a uid and a sid that a following "ping" accepts.
TEST_F(GatewayServiceTest, TokenSignInOpensASession) {
  auto tokens = accounts_->issueTokens("alice");
  auto [status, json] =
      call(envelope("loginByTokenNew", {{"token", tokens.accessToken}, {"site", "11"}, {"ver", "1"}, {"v", "30001"}}));
  ASSERT_EQ(status, 200);
  EXPECT_EQ(json["ERRNO"].text(), "0");
  EXPECT_EQ(json["DATA"]["optCode"].text(), "0");
  const std::string uid = json["DATA"]["uid"].text();
  const std::string sid = json["DATA"]["sid"].text();
  EXPECT_EQ(call(envelope("ping", {{"uid", uid}, {"sid", sid}})).second["ERRNO"].text(), "0");

  // An unknown token, or a wrong site, is refused.
  EXPECT_EQ(call(envelope("loginByTokenNew", {{"token", "x"}, {"site", "11"}, {"ver", "1"}, {"v", "1"}}))
                .second["ERRNO"]
                .text(),
            "10302");
  // A valid token with site "12" gets the same 10302 as an unknown token, so the site is checked
  // as well as the token.
  EXPECT_EQ(call(envelope("loginByTokenNew", {{"token", tokens.accessToken}, {"site", "12"}, {"ver", "1"}, {"v", "1"}}))
                .second["ERRNO"]
                .text(),
            "10302");
}

// Fields set per account with `setSignInData` override the defaults in the sign-in DATA, while uid
// stays the common one.
TEST_F(GatewayServiceTest, SignInsCarryTheAccountsOwnFields) {
  const platform::Value members =
      platform::List{platform::Value{{"soranoId", "S-1"}, {"accessType", "2"}, {"nickName", "alice"}}};
  // optCode "3" replaces the "0" seen in the plain sign-in test.
  gateway_->setSignInData("alice", {{"optCode", "3"}, {"memberList", members}, {"nickName", "Alice"}});
  auto [status, json] = call(envelope(
      "loginByTokenNew", {{"token", accounts_->issueTokens("alice").accessToken}, {"site", "11"}, {"ver", "1"}, {"v", "1"}}));
  ASSERT_EQ(status, 200);
  EXPECT_EQ(json["DATA"]["optCode"].text(), "3");
  EXPECT_EQ(json["DATA"]["memberList"], members);
  EXPECT_EQ(json["DATA"]["nickName"].text(), "Alice");
  EXPECT_EQ(json["DATA"]["uid"].text(), "U-alice");  // the common fields stay
}

// Merges are made from alice's session with bob's token, and the type decides whose uid the new
// session gets.
TEST_F(GatewayServiceTest, MergeAnswersTheSignInOfTheAccountThatRemains) {
  accounts_->addAccount("bob", "pw");
  // Bob's gateway id is set to "U-42", so a type 1 answer can be told apart from alice's
  // "U-alice".
  gateway_->setUserId("bob", "U-42");
  const std::string sid = gateway_->openSession("U-alice");
  const std::string bobToken = accounts_->issueTokens("bob").accessToken;
  // Every case's PARA gets alice's uid and sid written in, so each merge is made from the same
  // signed-in session.
  auto merge = [&](platform::Value para) {
    para["uid"] = "U-alice";
    para["sid"] = sid;
    return call(envelope("mergeAccountNew", para)).second;
  };
  const platform::Value base{{"HID", "S-alice"}, {"token", bobToken}, {"v", "30001"}};
  struct Case {
    const char* name;
    platform::Value change;  // laid over `base`
    std::string errNo;
    std::string uid;  // of the merged sign-in
  };
  // Type 0 is sent as a number and type 1 as a string, and both are accepted; an empty HID counts
  // as no HID.
  const Case cases[] = {
      {"type 0: the token's account joins the signed-in one", {{"type", 0}}, "0", "U-alice"},
      {"type 1: the signed-in account is bound to the token's", {{"type", "1"}}, "0", "U-42"},
      {"another type", {{"type", 2}}, "10003", ""},
      {"no HID", {{"type", 0}, {"HID", ""}}, "10003", ""},
      {"an unknown token", {{"type", 0}, {"token", "x"}}, "10302", ""},
      {"the signed-in account itself",
       {{"type", 0}, {"token", accounts_->issueTokens("alice").accessToken}},
       "10238",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Value para = base;
    // Keys in `change` overwrite those in `base`; for example, "an unknown token" keeps HID
    // "S-alice" and v "30001" but sends token "x".
    for (const auto& [key, value] : c.change.dict()) para[key] = value;
    const platform::Value answer = merge(para);
    EXPECT_EQ(answer["ERRNO"].text(), c.errNo);
    // Refused merges have no DATA to check.
    if (c.errNo != "0") continue;
    EXPECT_EQ(answer["DATA"]["uid"].text(), c.uid);
    const std::string newSid = answer["DATA"]["sid"].text();
    // The new sid must map to the expected user on the gateway's side, not only in the answer.
    EXPECT_EQ(gateway_->userOfSession(newSid), c.uid);
  }
  // After `scriptErrno`, a merge that would otherwise succeed (type 0 with bob's token) answers
  // 10237.
  gateway_->scriptErrno("mergeAccountNew", "10237");
  platform::Value para = base;
  para["type"] = 0;
  EXPECT_EQ(merge(para)["ERRNO"].text(), "10237");
}

TEST_F(GatewayServiceTest, RefreshRotatesTheTokenPair) {
  auto tokens = accounts_->issueTokens("alice");
  // Posts a refresh grant with the fixture's client credentials; with no response, the status is 0
  // and the body empty.
  auto grant = [&](const std::string& refresh) {
    httplib::Params form{{"grant_type", "refresh_token"},
                         {"refresh_token", refresh},
                         {"client_id", "cid"},
                         {"client_secret", "csecret"}};
    auto r = client_->Post("/oauth2/token", form);
    return std::make_pair(r ? r->status : 0, r ? platform::JSONSerialization::JSONObjectWithString(r->body)
                                                     .value_or(platform::Value())
                                               : platform::Value());
  };
  auto [status, json] = grant(tokens.refreshToken);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(accounts_->userForAccessToken(json["access_token"].text()));
  EXPECT_FALSE(accounts_->userForAccessToken(tokens.accessToken));  // the old pair stops working
  // Reusing a refresh token that was already spent is refused with HTTP 400 and error_code 40003.
  auto [again, refused] = grant(tokens.refreshToken);
  EXPECT_EQ(again, 400);
  EXPECT_EQ(refused["error_code"].intValue(), 40003);
  // Both grants are counted, including the refused one.
  EXPECT_EQ(accounts_->grantCount("refresh_token"), 2);
}

// A service killed and started again on its data folder: the client's
// session, access token and latest refresh token work as before; a pair that
// a refresh replaced stays replaced, new sessions do not reuse an old id,
// and what expired meanwhile is not taken up again.
TEST(GatewayServiceRestart, SessionsAndTokensOutliveARestartOnTheSameFolder) {
  // With virtual time, `advance` moves past the token lifetimes without waiting; real time is
  // restored at the end.
  platform::Clock::useVirtualTime();
  platform::TemporaryFolder folder;
  // Each Running is a fresh service over the same folder, and leaving its scope stands in for the
  // kill.
  struct Running {
    std::shared_ptr<AccountService> accounts = std::make_shared<AccountService>("cid", "csecret");
    std::shared_ptr<GatewayService> gateway;
    LocalService service;
    explicit Running(const std::string& folder) {
      accounts->addAccount("alice", "pw");
      gateway = std::make_shared<GatewayService>(accounts, "gateway.example");
      gateway->addAction("ping", [](const platform::Value&) { return platform::Value{{"pong", true}}; });
      // Token and session storage are pointed at the folder before `start`, so the first request
      // already sees what an earlier run kept.
      EXPECT_TRUE(accounts->keepTokensIn(folder));
      EXPECT_TRUE(gateway->keepSessionsIn(folder));
      service.addService(accounts);
      service.addService(gateway);
      EXPECT_TRUE(service.start());
    }
    // Uses a new client per call; a missing response parses "" into an empty Value.
    platform::Value post(const char* path, const httplib::Params& form) {
      httplib::Client client("127.0.0.1", service.port());
      auto r = client.Post(path, form);
      return platform::JSONSerialization::JSONObjectWithString(r ? r->body : "").value_or(platform::Value());
    }
    platform::Value grant(const std::string& refresh) {
      return post("/oauth2/token", {{"grant_type", "refresh_token"},
                                    {"refresh_token", refresh},
                                    {"client_id", "cid"},
                                    {"client_secret", "csecret"}});
    }
    platform::Value call(const std::string& action, const platform::Value& para) {
      httplib::Client client("127.0.0.1", service.port());
      // Sends the envelope as "application/json", while the fixture's `call` sends it as a form
      // type.
      auto r = client.Post("/apple1", httplib::Headers{{"Host", "gateway.example"}},
                           *platform::JSONSerialization::stringWithJSONObject(
                               platform::Value{{"ACTION", action}, {"PARA", para}}),
                           "application/json");
      return platform::JSONSerialization::JSONObjectWithString(r ? r->body : "").value_or(platform::Value());
    }
  };
  // These values are carried from one run to the next.
  std::string access, refresh, replacedRefresh, sid;
  {
    Running first(folder.path());
    const platform::Value signIn = first.post(
        "/oauth2/token",
        {{"grant_type", "password"}, {"username", "alice"}, {"password", "pw"}, {"client_id", "cid"}, {"client_secret", "csecret"}});
    // This refresh token is spent at once by the grant below, so it becomes the replaced one.
    replacedRefresh = signIn["refresh_token"].text();
    const platform::Value renewed = first.grant(replacedRefresh);
    access = renewed["access_token"].text();
    refresh = renewed["refresh_token"].text();
    ASSERT_FALSE(access.empty());
    sid = first.call("loginByTokenNew", {{"token", access}, {"site", "11"}, {"ver", "1"}, {"v", "1"}})["DATA"]["sid"]
              .text();
    ASSERT_FALSE(sid.empty());
  }
  {
    Running second(folder.path());
    EXPECT_EQ(second.call("ping", {{"uid", "U-alice"}, {"sid", sid}})["ERRNO"].text(), "0");
    EXPECT_EQ(second.accounts->userForAccessToken(access), "alice");
    // The refresh token that was spent in the first run stays refused after the restart.
    EXPECT_EQ(second.grant(replacedRefresh)["error_code"].intValue(), 40003);
    const std::string newSid =
        second.call("loginByTokenNew", {{"token", access}, {"site", "11"}, {"ver", "1"}, {"v", "1"}})["DATA"]["sid"]
            .text();
    EXPECT_FALSE(newSid.empty());
    // A new session after the restart gets a different id from the one kept from the first run.
    EXPECT_NE(newSid, sid);
    // Later grants are kept too.
    const platform::Value renewed = second.grant(refresh);
    EXPECT_NE(renewed["access_token"].text(), access);
    access = renewed["access_token"].text();
    refresh = renewed["refresh_token"].text();
  }
  // Past the access token's life: the refresh token alone is taken up.
  platform::Clock::advance(static_cast<double>(AccountService::kAccessTokenLife));
  {
    // After one access-token lifetime, the access token is gone, but the kept session and the
    // latest refresh token still work.
    Running third(folder.path());
    EXPECT_FALSE(third.accounts->userForAccessToken(access));
    EXPECT_EQ(third.call("ping", {{"uid", "U-alice"}, {"sid", sid}})["ERRNO"].text(), "0");
    refresh = third.grant(refresh)["refresh_token"].text();
    EXPECT_FALSE(refresh.empty());
  }
  // Past the refresh token's life: nothing.
  platform::Clock::advance(static_cast<double>(AccountService::kRefreshTokenLife));
  {
    // After the refresh-token lifetime as well, the last refresh token is refused.
    Running fourth(folder.path());
    EXPECT_EQ(fourth.grant(refresh)["error_code"].intValue(), 40003);
  }
  // Reached only when no ASSERT has returned early.
  platform::Clock::useRealTime();
}

// Held calls stay open until released one by one, other actions keep running, and `releaseAction`
// ends the hold.
TEST_F(GatewayServiceTest, HeldCallsOfOneActionGoOnWhenReleased) {
  const std::string sid = gateway_->openSession("U-alice");
  gateway_->addAction("echo", [](const platform::Value& para) { return platform::Value{{"n", para["n"]}}; });
  // From here on, "echo" calls wait inside the gateway until they are released.
  gateway_->holdAction("echo");
  std::mutex mu;
  std::vector<std::int64_t> answered;  // in the order the answers came
  // Each thread uses its own client and appends the echoed n under `mu`, so `answered` shows the
  // order in which the answers came back.
  auto post = [&](int n) {
    httplib::Client c("127.0.0.1", service_.port());
    auto r = c.Post("/apple1", httplib::Headers{{"Host", "gateway.example"}},
                    envelope("echo", {{"uid", "U-alice"}, {"sid", sid}, {"n", n}}), "application/json");
    auto json = platform::JSONSerialization::JSONObjectWithString(r ? r->body : "").value_or(platform::Value());
    std::lock_guard lock(mu);
    answered.push_back(json["DATA"]["n"].intValue());
  };
  std::thread first(post, 1);
  // Waiting for one held call before starting the second fixes their positions: index 0 is n=1 and
  // index 1 is n=2.
  ASSERT_TRUE(gateway_->waitForHeld("echo", 1));
  std::thread second(post, 2);
  ASSERT_TRUE(gateway_->waitForHeld("echo", 2));
  // Other actions are not held.
  EXPECT_EQ(call(envelope("ping", {{"uid", "U-alice"}, {"sid", sid}})).second["ERRNO"].text(), "0");
  // Held calls already count as calls.
  EXPECT_EQ(gateway_->callCount("echo"), 2);

  // Releasing index 1 and joining its thread before releasing index 0 makes the answer order {2,
  // 1}.
  gateway_->releaseHeld("echo", 1);
  second.join();
  gateway_->releaseHeld("echo", 0);
  first.join();
  EXPECT_EQ(answered, (std::vector<std::int64_t>{2, 1}));

  // Ending the hold lets later calls through at once.
  gateway_->releaseAction("echo");
  EXPECT_EQ(call(envelope("echo", {{"uid", "U-alice"}, {"sid", sid}, {"n", 3}})).second["DATA"]["n"].intValue(), 3);
  // With the hold ended, nothing is held, so a short wait returns false.
  EXPECT_FALSE(gateway_->waitForHeld("echo", 1, 0.01));
}

}  // namespace
}  // namespace localsvc
