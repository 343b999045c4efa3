/*
 * Tests the notification glue against the real shared FDAnalytics, reading back the records it has
 * queued. A recording QMUsageTracker is installed as the shared one. Posting a notification and
 * running the main loop until idle delivers it to the observers of a local QMFDAnalytics.
 * tracked() then reads the tracker's events queue. SetUp and TearDown reset the tracker and reload
 * the user defaults, so no test sees another's events.
 */
#include "app/Fieldmill/QMFDAnalytics.h"

#include <gtest/gtest.h>

#include "app/Fieldmill/QMUsageTracker.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMUserInfo.h"

namespace {

using platform::Value;

// Records each account passed to updateUserAccount, in call order.
class RecordingUsageTracker : public QMUsageTracker {
 public:
  void updateUserAccount(const std::string& userName, const std::string& userId) override {
    accounts.emplace_back(userName, userId);
  }
  std::vector<std::pair<std::string, std::string>> accounts;
};

class QMFDAnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    // Fixed-length key strings are enough for the tracker to create its shared instance.
    analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
    analytics->setFlushInterval(0);
    analytics->reset();
    // Installed as the shared tracker so the activation observer reports to it. TearDown clears it
    // again.
    QMUsageTracker::setShared(usage);
  }
  void TearDown() override {
    QMUsageTracker::setShared(nullptr);
    analytics->reset();
    analytics->serialQueue()->sync([] {});  // the reset's archive runs before the temporary root goes
    // Runs main-queue work still pending after the reset before the defaults reload.
    platform::MainLoop::shared().runUntilIdle();
    platform::UserDefaults::standard().reload();
  }

  // (event, properties) of the records queued since the last reset.
  std::vector<std::pair<std::string, Value>> tracked() const {
    std::vector<std::pair<std::string, Value>> out;
    // Reads every queued record's event name and properties, in queue order.
    for (const Value& record : analytics->eventsQueue()) out.emplace_back(record["event"].text(), record["properties"]);
    return out;
  }

  // std::nullopt gives a result object without an error number. This differs from `none` in the
  // test below, which has no result object at all.
  static Value resultWith(std::optional<std::string> errNo) {
    auto result = std::make_shared<QMNotification>();
    result->errNo = std::move(errNo);
    return QMNotification::userInfoWith(result);
  }

  platform::LogCapture log_;
  platform::TemporaryRoot root_;
  FDAnalytics::Ptr analytics;
  std::shared_ptr<RecordingUsageTracker> usage = std::make_shared<RecordingUsageTracker>();
};

TEST_F(QMFDAnalyticsTest, EventInPageCarriesThePage) {
  trackEvent(*analytics, 3020, 3000);
  trackEvent(*analytics, 3002, 0);
  const std::vector<std::pair<std::string, Value>> expected{{"E3020", Value{{"P300", "V3000"}}},
                                                            {"E3002", Value{{"P300", "V0"}}}};
  EXPECT_EQ(tracked(), expected);
}

TEST_F(QMFDAnalyticsTest, NotificationsBecomeEvents) {
  QMUserInfo::getInstance().setUserID("1001");
  QMUserInfo::getInstance().setUserName("demo");
  // Created after the user info is set. Its observers end when it goes out of scope at the end of
  // the test.
  QMFDAnalytics glue;
  const Value none;  // no result object at all
  const Value sharedToTV{{"P301", "V3018"}};
  const Value sharedAlbum{{"P301", "V3019"}};
  const struct {
    const char* name;
    Value userInfo;
    const char* event;  // nullptr: nothing tracked
    Value properties;
  } cases[] = {
      {"notifi_activate_site", resultWith("0"), "E3019", {}},
      {"notifi_activate_site", resultWith(std::nullopt), nullptr, {}},  // the test is on the text "0"
      {"notifi_activate_site", resultWith("20001"), nullptr, {}},
      {"qmNotifyLogout", none, "E3020", {}},
      {"notifi_add_album_finish", resultWith("0"), "E3059", {}},
      {"notifi_add_album_finish", resultWith(std::nullopt), nullptr, {}},
      {"QM_NOTIFICATION_SHARE_ALBUM_TV_FINISHED", resultWith(std::nullopt), "E3065", sharedToTV},
      {"QM_NOTIFICATION_SHARE_ALBUM_FINISHED", resultWith("0"), "E3065", sharedAlbum},
      {"QM_NOTIFICATION_SHARE_ALBUM_FINISHED", resultWith("5"), nullptr, {}},
      {"QM_NOTIFICATION_BIND_TV_FINISHED", resultWith(std::nullopt), "E3079", {}},  // isResultOK
      {"QM_NOTIFICATION_BIND_TV_FINISHED", none, nullptr, {}},
      {"QM_NOTIFICATION_UNBIND_TV_FINISHED", resultWith("0"), "E3080", {}},
  };
  for (const auto& c : cases) {
    // Reset before each case so the case sees only the events it caused.
    analytics->reset();
    platform::NotificationCenter::defaultCenter().post(c.name, nullptr, c.userInfo);
    platform::MainLoop::shared().runUntilIdle();
    const auto events = tracked();
    if (!c.event) {
      // The streamed flag shows whether the case carried a result object at all.
      EXPECT_TRUE(events.empty()) << c.name << " " << c.userInfo["notifi_key"].isNull();
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].first, c.event) << c.name;
    EXPECT_EQ(events[0].second, c.properties) << c.name;
  }
  // The activation told the usage tracker the account once; the sign-out identified "0" last.
  EXPECT_EQ(usage->accounts, (std::vector<std::pair<std::string, std::string>>{{"demo", "1001"}}));
}

TEST_F(QMFDAnalyticsTest, IdentityFollowsActivationAndSignOut) {
  QMUserInfo::getInstance().setUserID("1001");
  QMFDAnalytics glue;
  platform::NotificationCenter::defaultCenter().post(kNotifiActivateSite, nullptr, resultWith("0"));
  platform::MainLoop::shared().runUntilIdle();
  tracked();  // waits for the tracker's queue
  // The activation identified the tracker with the user id set on QMUserInfo.
  EXPECT_EQ(analytics->userId(), "1001");
  platform::NotificationCenter::defaultCenter().post(kQMNotifyLogout, nullptr);
  platform::MainLoop::shared().runUntilIdle();
  tracked();
  // Sign-out replaces that id with "0".
  EXPECT_EQ(analytics->userId(), "0");
}

}  // namespace
