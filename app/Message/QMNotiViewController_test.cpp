// The share-folder invitations list, driven through the UI driver against
// the local gateway and drive, with invitations another user made there.
#include "app/Message/QMNotiViewController.h"

#include <gtest/gtest.h>

#include "app/Message/QMMessageViewController.h"
#include "app/Message/QMNotificationCell.h"
#include "app/Message/test_support.h"
#include "app/View/QMLoadingView.h"
#include "platform/core/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

using message_test::kAlice;
using message_test::kBob;

// Each test here first creates the invitations through the service as the inviting user, then
// signs in as the invited user and opens the messages screen.
class InvitationsTest : public message_test::MessagesFixture {
 protected:
  // Alice shares the folders with Bob, by his e-mail address; then Bob is
  // signed in again.
  void inviteBob(const std::vector<std::string>& folders) {
    // The invitations are addressed to this mail, so the drive must map it to the invited user
    // first.
    static constexpr const char* kBobsMail = "bob@example.com";
    drive_->setUserAddresses(kBob, {kBobsMail});
    signIn(kAlice);
    for (const auto& folder : folders) {
      ASSERT_TRUE(drive_->addFolder(kAlice, folder));
      bool done = false, ok = false;
      // Each share is awaited before the next folder is shared, so the invitations are created in
      // the order given.
      QMFileService::sharedService()->createShareGroupWithUsers(
          {kBobsMail}, folder, [&](const XRAPIResponsePtr&, bool success, const platform::Value&) {
            done = true;
            ok = success;
          });
      ASSERT_TRUE(waitUntil([&] { return done; }));
      ASSERT_TRUE(ok);
    }
    signIn(kBob);
  }

  // The messages screen on its invitations, once the service's list is shown.
  QMNotiViewController& open(std::size_t expected) {
    // The screen is the root of a navigation controller, as the side menu presents it. With the
    // default selected index of 0, its invitations list is made at load.
    screen_ = std::make_shared<QMMessageViewController>();
    ui_.window().setRootViewController(std::make_shared<platform::NavigationController>(screen_));
    ui_.settle();
    auto& list = *screen_->notifyControllerIfMade();
    // Waiting for both a list request and the expected count means the rows come from the
    // service's answer, not only from the stored record.
    EXPECT_TRUE(waitUntil([&] {
      return gateway_->callCount("getUnCheckInfoList") >= 1 && list.notifications().size() == expected;
    }));
    ui_.settle();
    return list;
  }

  QMNotificationCell& cell(QMNotiViewController& list, std::int64_t row) {
    // Returns only cells currently on screen. The rows used by these tests fit within the visible
    // area.
    auto* c = dynamic_cast<QMNotificationCell*>(list.notificationTableView()->cellForRowAtIndexPath({0, row}));
    EXPECT_TRUE(c) << "no cell at row " << row;
    return *c;
  }

  static std::vector<std::string> folders(const QMNotiViewController& list) {
    std::vector<std::string> out;
    // Decodes each folder path in list order. A path that does not decode shows as "?", which
    // makes a failed match visible.
    for (const auto& entry : list.notifications())
      out.push_back(CommonUtil::decBase64Str(entry["serverpath"].text()).value_or("?"));
    return out;
  }

  std::shared_ptr<QMMessageViewController> screen_;
};

TEST(QMNotiViewControllerTime, TimeSinceTheInvitation) {
  const double now = 1'500'000'000;
  struct Case {
    double ago;
    const char* shown;
  };
  // 13 days gives 1123200 / 604800, or 1 week. 400 days gives 1 year. 0.4 s, 0 s and a negative
  // age all round down to 0 whole seconds, which is raised to 1.
  const Case cases[] = {{59, "59秒前"},         {60, "1分钟前"},           {3600, "1小时前"},
                        {86400, "1天前"},        {13 * 86400, "1周前"},     {30 * 86400, "1个月前"},
                        {400 * 86400, "1年前"},  {0.4, "1秒前"},            {0, "1秒前"},
                        {-3600, "1秒前"}};  // dated in the future
  for (const Case& c : cases)
    EXPECT_EQ(QMNotiViewController::calculateDisplayTime(now - c.ago, now), c.shown) << c.ago;
}

TEST_F(InvitationsTest, AcceptingTheSecondOfThreeRemovesItAndTheMovedRowAnswersForItself) {
  inviteBob({"/A", "/B", "/C"});
  int listChanges = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kShareFolderListDidChangedNotification, nullptr, nullptr, [&](const platform::Notification&) { ++listChanges; });
  auto& list = open(3);
  EXPECT_EQ(list.pageName(), "msgView");
  EXPECT_FALSE(ui_.withText("共收到3个消息").empty());
  EXPECT_EQ(cell(list, 0).shareAccountLabel()->text(), kAlice);
  EXPECT_EQ(cell(list, 1).shareFolderLabel()->text(), "/B");
  // "秒前" is six bytes in UTF-8, so the last six bytes of a just-made invitation's time text are
  // exactly that suffix.
  EXPECT_EQ(cell(list, 2).shareTimeLabel()->text().substr(cell(list, 2).shareTimeLabel()->text().size() - 6), "秒前");

  // Reset here so that list changes caused by opening the screen are not counted; only the
  // answer's store should raise the count to 1.
  listChanges = 0;
  ui_.tap(*cell(list, 1).acceptButton());
  ASSERT_TRUE(waitUntil([&] { return list.notifications().size() == 2; }));
  EXPECT_EQ(folders(list), (std::vector<std::string>{"/A", "/C"}));
  EXPECT_FALSE(ui_.withText("共收到2个消息").empty());
  EXPECT_EQ(QMUserInfo::getInstance().shareFolderList().size(), 2u);
  EXPECT_EQ(listChanges, 1);
  EXPECT_TRUE(drive_->entry(kBob, "/B"));  // the accepted folder is in Bob's root

  // The former third row now answers for "/C".
  EXPECT_EQ(cell(list, 1).acceptButton()->tag(), 1);
  ui_.tap(*cell(list, 1).rejectButton());
  ASSERT_TRUE(waitUntil([&] { return list.notifications().size() == 1; }));
  EXPECT_EQ(folders(list), (std::vector<std::string>{"/A"}));
  EXPECT_FALSE(drive_->entry(kBob, "/C"));
  observation.remove();
}

TEST_F(InvitationsTest, ASecondAnswerInFlightLeavesTheFirstListed) {
  inviteBob({"/A", "/B", "/C"});
  auto& list = open(3);
  // Holding the gateway's accept action keeps both answers in flight at the same time.
  gateway_->holdAction("acceptShareGroup");
  ui_.tap(*cell(list, 0).acceptButton());
  ASSERT_TRUE(gateway_->waitForHeld("acceptShareGroup", 1));
  ui_.tap(*cell(list, 1).acceptButton());  // cancels the first request
  ASSERT_TRUE(gateway_->waitForHeld("acceptShareGroup", 2));
  gateway_->releaseHeld("acceptShareGroup", 1);
  // After the release only the second tap's folder, "/B", is removed. Once every held request is
  // let go, the first tap's "/A" is still listed.
  ASSERT_TRUE(waitUntil([&] { return list.notifications().size() == 2; }));
  EXPECT_EQ(folders(list), (std::vector<std::string>{"/A", "/C"}));
  gateway_->releaseAction("acceptShareGroup");
  ui_.settle();
  EXPECT_EQ(folders(list), (std::vector<std::string>{"/A", "/C"}));
}

TEST_F(InvitationsTest, UnactivatedMailShowsItsTextAndKeepsTheRow) {
  inviteBob({"/A"});
  auto& list = open(1);
  // The gateway answers the accept with errno 10245, the code that needs an activated mail
  // address.
  gateway_->scriptErrno("acceptShareGroup", "10245");
  const int before = gateway_->callCount("acceptShareGroup");
  ui_.tap(*cell(list, 0).acceptButton());
  ASSERT_TRUE(waitUntil([&] { return overlayMessage() == kQMInviteNeedsActiveMailText; }));
  // Exactly one request goes out. The failure keeps both the row and the stored list.
  EXPECT_EQ(gateway_->callCount("acceptShareGroup"), before + 1);
  EXPECT_EQ(list.notifications().size(), 1u);
  EXPECT_EQ(QMUserInfo::getInstance().shareFolderList().size(), 1u);
}

TEST_F(InvitationsTest, OfflineAnswersAndPullsShowNoNetworkAndSendNothing) {
  inviteBob({"/A"});
  auto& list = open(1);
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  ui_.settle();  // the device hears of it on the main loop
  const auto calls = gateway_->calls().size();
  ui_.tap(*cell(list, 0).rejectButton());
  ui_.settle();
  EXPECT_EQ(overlayMessage(), kQMNoNetworkText);
  // The overlay is dismissed so that the check after the pull sees the pull's own message.
  QMProgressController::dismiss();
  ui_.settle();
  // Refreshing is started by hand so the test can see the offline branch stop it.
  list.refreshControl()->beginRefreshing();
  list.refreshControlDidPull();
  ui_.settle();
  EXPECT_FALSE(list.refreshControl()->isRefreshing());
  EXPECT_EQ(overlayMessage(), kQMNoNetworkText);
  // Neither the answer nor the pull reached the gateway.
  EXPECT_EQ(gateway_->calls().size(), calls);
  EXPECT_EQ(list.notifications().size(), 1u);
}

TEST_F(InvitationsTest, RejectingTheOnlyOneShowsTheEmptyViewAndRemovesTheStoredList) {
  inviteBob({"/A"});
  auto& list = open(1);
  EXPECT_TRUE(list.emptyView()->isHidden());
  ui_.tap(*cell(list, 0).rejectButton());
  ASSERT_TRUE(waitUntil([&] { return list.notifications().empty(); }));
  EXPECT_FALSE(list.emptyView()->isHidden());
  EXPECT_EQ(list.emptyView()->infoLabel()->text(), "暂无消息");
  EXPECT_TRUE(ui_.withText("共收到0个消息").empty());
  // Storing an empty list removes the key from the user defaults, rather than saving an empty
  // value.
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("QMShareFolderList").isNull());
  EXPECT_FALSE(drive_->entry(kBob, "/A"));
}

}  // namespace
