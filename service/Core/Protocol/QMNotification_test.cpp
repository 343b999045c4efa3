/*
 * Tests the success check and error messages of a result object, and the delivery of notification
 * blocks on the main queue. Also tests the round trip of a result under "notifi_key", the token
 * handling of the login wrapper and the key the upload wrapper reads. The fixture binds the shared
 * main loop to the test thread so main-queue observers run there, and drains the loop after each
 * test.
 */
#include "service/Core/Protocol/QMNotification.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

namespace {

// Builds a result object whose only set field is errNo.
std::shared_ptr<QMNotification> withErrNo(std::optional<std::string> errNo) {
  auto n = std::make_shared<QMNotification>();
  n->errNo = std::move(errNo);
  return n;
}

TEST(QMNotification, ResultAndMessage) {
  struct Case {
    std::optional<std::string> errNo;
    bool ok;
    const char* message;
  };
  // "00" and "abc" both fail isResultOK. Yet both parse to 0 and give the no-connection text, just
  // as an absent errNo does.
  const Case cases[] = {
      {std::nullopt, true, "当前没有网络连接，请确认网络没有问题后重试"},
      {"0", true, "当前没有网络连接，请确认网络没有问题后重试"},
      {"-1000", false, "网络连接超时"},
      {"abc", false, "当前没有网络连接，请确认网络没有问题后重试"},
      {"10246", false, "验证码不正确"},
      {"77777", false, "服务器开小差了，请重试"},
      {"00", false, "当前没有网络连接，请确认网络没有问题后重试"},
  };
  for (const auto& c : cases) {
    auto n = withErrNo(c.errNo);
    EXPECT_EQ(n->isResultOK(), c.ok) << c.errNo.value_or("(none)");
    EXPECT_EQ(n->msgFromErrorCode(), c.message) << c.errNo.value_or("(none)");
  }
}

class ProtocolNotificationTest : public ::testing::Test {
 protected:
  // Main-queue observers run on the test thread only once the loop is bound here and then drained.
  void SetUp() override { platform::MainLoop::shared().bindToCurrentThread(); }
  // Drains pending deliveries so none spill into the next test.
  void TearDown() override { platform::MainLoop::shared().runUntilIdle(); }
};

TEST_F(ProtocolNotificationTest, NotificationBlocksRunOnTheMainQueueWhileTheirObservationIsKept) {
  std::vector<std::shared_ptr<QMNotification>> seen;
  auto observation = QMNotification::addNotificationBlock(
      [&](const std::shared_ptr<QMNotification>& result) {
        EXPECT_TRUE(platform::isMainThread());
        seen.push_back(result);
      },
      kNotifiActivateSite);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(kNotifiActivateSite, nullptr, QMNotification::userInfoWith(withErrNo("0")));
  // A post without user info calls the block with nullptr.
  center.post(kNotifiActivateSite);
  EXPECT_TRUE(seen.empty()) << "delivered on a later turn of the main loop";
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->errNo, "0");
  EXPECT_EQ(seen[1], nullptr) << "no result object under notifi_key";

  // Once the observation is removed, later posts no longer reach the block.
  observation.remove();
  center.post(kNotifiActivateSite, nullptr, QMNotification::userInfoWith(withErrNo("0")));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ProtocolNotificationTest, ResultObjectTravelsUnderNotifiKey) {
  std::vector<std::shared_ptr<QMNotification>> seen;
  auto& center = platform::NotificationCenter::defaultCenter();
  // A null queue makes delivery happen inside the post call, so the result is checked without
  // running the loop.
  auto obs = center.addObserver(kNotifiRefreshToken, nullptr, nullptr,
                                [&](const platform::Notification& n) { seen.push_back(QMNotification::fromUserInfo(n.userInfo)); });
  QMNotification::postNotification(kNotifiRefreshToken, 10221, std::string(""), std::string("/a/b"));
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->errNo, "10221");
  // An empty message is kept as an empty status, not dropped.
  EXPECT_EQ(seen[0]->status, "");
  EXPECT_EQ(seen[0]->extraData, platform::Value(platform::Dict{{"path", platform::Value("/a/b")}}));
}

TEST_F(ProtocolNotificationTest, SecondLoginObserverReplacesTokenFirstStays) {
  auto& pn = ProtocolNotification::getInstance();
  int first = 0, second = 0;
  pn.addLoginNotification([&](const std::shared_ptr<QMNotification>&) { ++first; });
  // The singleton keeps its state across tests, so the first token is saved to remove that
  // observer at the end.
  std::uint64_t firstToken = pn.loginNotification();
  pn.addLoginNotification([&](const std::shared_ptr<QMNotification>& r) {
    ++second;
    EXPECT_EQ(r->errNo, "0");
  });
  EXPECT_NE(pn.loginNotification(), firstToken);

  pn.sendLoginNotification(withErrNo("0"));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  pn.removeLoginNotification();  // removes the second only
  pn.sendLoginNotification(withErrNo("0"));
  pn.sendLoginNotification(nullptr);  // nothing posted
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
  // Removes the first observer by hand, since removeLoginNotification only reaches the latest
  // token.
  pn.removeObserver(firstToken);
}

TEST_F(ProtocolNotificationTest, UploadWrapperUsesItsOwnKey) {
  auto& un = UploadNotification::getInstance();
  std::vector<platform::Value> seen;
  un.addUploadNotification([&](const platform::Value& v) { seen.push_back(v); });
  un.sendUploadNotification(platform::Value("payload"));
  // The live posters of "upload_action" use "notifi_key": this wrapper's observers get null.
  platform::NotificationCenter::defaultCenter().post(kUploadAction, nullptr,
                                                     QMNotification::userInfoWith(withErrNo("0")));
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(seen.size(), 2u);
  // Only the wrapper's own post carries a value under "upload_notification_key".
  EXPECT_EQ(seen[0], platform::Value("payload"));
  EXPECT_TRUE(seen[1].isNull());
  un.removeUploadNotification();
}

}  // namespace
