// The local device-id service's checks and answers, spoken to with a plain
// HTTP client. The token is a pinned value made apart from both sides
// (Python's hashlib).
#include "testing/aid_service.h"

#include <gtest/gtest.h>

namespace localsvc {
namespace {

// The constant and kToken are pinned together, so changing either needs the other recomputed apart
// from the service.
constexpr const char* kConstant = "0123456789abcdef0123456789abcdef";
constexpr const char* kApp = "stepwatch_com_plimbo_photos";
constexpr const char* kToken = "50a1890344af502536cbdf3ed1002e29";  // MD5 of the constant and "com_plimbo_photos"

class AidServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.addService(aid_);
    // The service listens on the port that post() reads from service_.port().
    ASSERT_TRUE(service_.start());
  }
  httplib::Result post(const std::string& query, const std::string& body = "type=focus-c",
                       const std::string& app = kApp) {
    httplib::Client client("127.0.0.1", service_.port());
    // Each call opens a new client, so requests share no connection state.
    return client.Post("/" + app + "/get_aid/?" + query, body, "application/x-www-form-urlencoded");
  }
  static std::string query(const std::string& id, const std::string& aid = "", const std::string& token = kToken) {
    // The brackets are percent-encoded, and the server decodes the name back to "auth[token]".
    return "auth%5Btoken%5D=" + token + "&type=qkdid&id=" + id + "&aid=" + aid;
  }

  std::shared_ptr<AidService> aid_ = std::make_shared<AidService>(kConstant);
  LocalService service_;
};

TEST_F(AidServiceTest, KeepsOneAidPerAppAndDevice) {
  EXPECT_EQ(aid_->tokenFor(kApp), kToken);
  // "%2B" arrives as "+", so the aid is kept under "dev+1"; an unescaped "+" would arrive as a
  // space.
  auto first = post(query("dev%2B1"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  const std::string aid = aid_->aidFor(kApp, "dev+1");
  ASSERT_EQ(aid.size(), 32u);
  EXPECT_EQ(first->body, R"({"isError":"false","status":"200","data":{"aid":")" + aid + R"(","action":"new"}})");

  struct Case {
    std::string held;
    std::string action;
  } cases[] = {{aid, "same"}, {"stale", "changed"}, {"", "changed"}};
  for (const auto& c : cases) {
    auto r = post(query("dev%2B1", c.held));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"isError":"false","status":"200","data":{"aid":")" + aid + R"(","action":")" + c.action +
                           "\"}}")
        << c.held;
  }
  // Another device of the app, and the same device under another app, get aids of their own.
  const std::string otherApp = "stepwatch_com_plimbo_other";
  ASSERT_TRUE(post(query("dev%2B2")));
  // The other app needs its own token from tokenFor, because the token hashes the app name.
  ASSERT_TRUE(post(query("dev%2B1", "", aid_->tokenFor(otherApp)), "type=focus-c", otherApp));
  EXPECT_EQ(aid_->aidFor(kApp, "dev+2").size(), 32u);
  EXPECT_EQ(aid_->aidFor(otherApp, "dev+1").size(), 32u);
  EXPECT_NE(aid_->aidFor(kApp, "dev+2"), aid);
  EXPECT_NE(aid_->aidFor(otherApp, "dev+1"), aid);
  EXPECT_EQ(aid_->aidFor(kApp, "dev+1"), aid);
}

TEST_F(AidServiceTest, RefusesWhatDoesNotFit) {
  struct Case {
    std::string app;
    std::string query;
    std::string body;
    int status;
  } cases[] = {
      {kApp, query("d", "", std::string(32, '0')), "type=focus-c", 401},
      {kApp, "type=qkdid&id=d", "type=focus-c", 401},
      {"other_com_plimbo_photos", query("d"), "type=focus-c", 404},
      {kApp, "auth%5Btoken%5D=" + std::string(kToken) + "&type=imei&id=d", "type=focus-c", 400},
      {kApp, query(""), "type=focus-c", 400},
      {kApp, query("d"), "type=focus", 400},
  };
  for (const auto& c : cases) {
    auto r = post(c.query, c.body, c.app);
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->status, c.status) << c.app << "?" << c.query;
    EXPECT_EQ(r->body, R"({"isError":"true","status":")" + std::to_string(c.status) + R"(","message":")" +
                           (c.status == 401 ? "token refused" : c.status == 404 ? "unknown app" : "bad request") +
                           "\"}");
  }
  // No refused request leaves an aid behind for the device.
  EXPECT_EQ(aid_->aidFor(kApp, "d"), "");
}

}  // namespace
}  // namespace localsvc
