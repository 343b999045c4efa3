/*
 * Tests PXPrintPhotoService and the screens around it through the PrintListTest fixture, which
 * seeds photos with picture() and local() and reads the stored ids back with listed(). The print
 * list is stored as a keyed archive in each user's data folder. Adding goes through the photo
 * loader, which sets the order, maps a camera-roll photo to its stored copy and drops ids that
 * name no photo. A damaged file reads as empty and the next add repairs it. The floating button
 * and badge follow the list length, order notifications become status-bar texts, and the
 * flying-photo animation refreshes the badge only when it ends.
 */
#include "print/PXPrintPhotoService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/Utilities/QMStatusBarHelper.h"
#include "platform/core/log.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/status_bar_message.h"
#include "print/PXPhotoAnimationViewController.h"
#include "print/PXPrintListModule.h"
#include "print/test_support.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace {

using printtest::PrintListTest;

class PXPrintPhotoServiceTest : public PrintListTest {
 protected:
  // Looks the id up through the same loader the service uses, so the result is what the service
  // would see; an unknown id gives nullptr.
  static std::shared_ptr<PXPhoto> displayOf(const std::string& id) {
    auto photos = PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos({id});
    return photos.empty() ? nullptr : photos.front();
  }
  // The badge is found by kPXPrintBadgeTag inside the button. The button must already exist, and a
  // view with that tag that is not a Label makes the reference cast throw.
  platform::Label& badge() {
    return dynamic_cast<platform::Label&>(*service().btnPresentPrintController()->viewWithTag(kPXPrintBadgeTag));
  }
  // Returns an empty string when no message is showing, so cases can expect "" to mean nothing was
  // shown.
  static std::string shown() {
    return platform::StatusBarMessage::shared().isShowing() ? platform::StatusBarMessage::shared().text() : "";
  }
};

TEST_F(PXPrintPhotoServiceTest, TheListFileIsAKeyedArchiveOfIdsInTheUsersFolder) {
  picture("R1", "H1");
  local("assets-library://a", "HA");
  service().addPhotoIDsToPrint({"R1", "assets-library://a"});
  auto path = service().listFilePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, *QMDBManager::sharedInstance()->ensuredUserDataFolder() + "/photosToPrint.txt");
  auto root = platform::KeyedUnarchiver::unarchiveObjectWithFile(*path);
  ASSERT_TRUE(root);
  // The archive follows the loader's order rather than the order of the call: R1 was passed first,
  // yet the asset URL comes first.
  EXPECT_EQ(*root, platform::Value(platform::List{platform::Value("assets-library://a"), platform::Value("R1")}));
  // Emptying writes an empty list; the file stays.
  service().removeAllPhotosFromPrintList();
  root = platform::KeyedUnarchiver::unarchiveObjectWithFile(*path);
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, platform::Value(platform::List{}));
}

TEST_F(PXPrintPhotoServiceTest, AddingFollowsTheLoaderAndSkipsWhatIsListed) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> add;
    std::vector<std::string> after;
  };
  // "a" has a stored copy R-HA; "b" has none; R1 and R2 are stored; "gone"
  // and "R-gone" name no photo.
  local("assets-library://a", "HA", 1);
  // std::nullopt means "b" has no hash, so it has no stored copy to stand in for it.
  local("assets-library://b", std::nullopt, 2);
  picture("R1", "H1", 3);
  picture("R2", "H2", 4);
  picture("R-HA", "HA", 5);
  // Each case writes its "before" list as raw ids, which are not checked against the loader, then
  // adds and compares the whole list.
  const std::vector<Case> cases = {
      {"known by remote id", {"R1"}, {"R1"}, {"R1"}},
      {"known by asset URL", {"assets-library://b"}, {"assets-library://b"}, {"assets-library://b"}},
      {"the same photo twice", {}, {"R2", "R2"}, {"R2"}},
      {"a camera-roll photo with a stored copy", {}, {"assets-library://a"}, {"R-HA"}},
      {"its stored copy already listed", {"R-HA"}, {"assets-library://a"}, {"R-HA"}},
      {"a deleted id drops out", {"R-gone", "R1"}, {"R2"}, {"R1", "R2"}},
      {"appended in the loader's order", {"R2"}, {"assets-library://b", "R1"}, {"R2", "assets-library://b", "R1"}},
      {"an unknown candidate adds nothing", {"R1"}, {"assets-library://gone"}, {"R1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // writePhotoIDsToPrint stores ids as given, which is how "R-gone" can sit in the file until an
    // add rebuilds the list.
    ASSERT_TRUE(service().writePhotoIDsToPrint(c.before));
    service().addPhotoIDsToPrint(c.add);
    EXPECT_EQ(listed(), c.after);
  }
  // From display photos: the id is the remote id, else the asset URL.
  service().removeAllPhotosFromPrintList();
  // The null entry is ignored. "b" has no remote id, so its asset URL becomes its id.
  service().addPhotosToPrint({displayOf("R1"), displayOf("assets-library://b"), nullptr});
  EXPECT_EQ(listed(), (std::vector<std::string>{"assets-library://b", "R1"}));
  EXPECT_TRUE(service().isPhotoIDSaved("R1"));
  // Ids match whole: "R" is a prefix of the listed "R1" but is not itself saved.
  EXPECT_FALSE(service().isPhotoIDSaved("R"));
}

TEST_F(PXPrintPhotoServiceTest, ADamagedOrTruncatedFileReadsAsEmptyWithALogLine) {
  picture("R1", "H1");
  service().addPhotoIDsToPrint({"R1"});
  const std::string path = *service().listFilePath();
  // A valid one-id archive is built here only so that its first half can serve as a truncated
  // file.
  const auto bytes = platform::KeyedArchiver::archivedData(platform::Value(platform::List{platform::Value("R1")}));
  for (const std::string& damaged :
       {std::string("not an archive"), std::string(bytes.begin(), bytes.begin() + bytes.size() / 2)}) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged; }
    // The capture only sees lines logged from here on, so each kind of damage must log on its own.
    platform::LogCapture capture;
    EXPECT_TRUE(listed().empty());
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const platform::LogLine& l) {
      return l.message.find("the print list file cannot be read") != std::string::npos;
    }));
    // The next add writes a sound list again.
    service().addPhotoIDsToPrint({"R1"});
    EXPECT_EQ(listed(), std::vector<std::string>{"R1"});
  }
}

// The list file lies in the current user's folder, so switching users swaps the whole list, and
// switching back to U-album finds R1 still stored.
TEST_F(PXPrintPhotoServiceTest, AnotherUserSeesOnlyTheirOwnList) {
  picture("R1", "H1");
  service().addPhotoIDsToPrint({"R1"});
  const int logouts = service().logoutCount();
  service().logoutGlimperaWidget();
  EXPECT_EQ(service().logoutCount(), logouts + 1);
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-other"));
  EXPECT_TRUE(listed().empty());
  picture("R9", "H9");
  service().addPhotoIDsToPrint({"R9"});
  EXPECT_EQ(listed(), std::vector<std::string>{"R9"});
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-album"));
  EXPECT_EQ(listed(), std::vector<std::string>{"R1"});
}

TEST_F(PXPrintPhotoServiceTest, TheButtonAndItsBadge) {
  // An empty list leaves the button alone (not even made).
  service().showPrintListButton();
  EXPECT_FALSE(service().btnPresentPrintController());
  EXPECT_EQ(service().printListButtonFrame(), platform::Rect{});

  struct Case {
    int ids;
    std::string text;
    platform::Rect frame;
  };
  // The badge's width grows by 10 per digit from 20, and its x moves left by half as much, so its
  // centre stays at x 40, the right edge of the 40-wide button. For example, 10 gives a width of
  // 30 at x 25, and 25 + 15 = 40. A y of -10 sets it partly above the button.
  for (const auto& c : std::vector<Case>{{9, "9", {30, -10, 20, 20}},
                                         {10, "10", {25, -10, 30, 20}},
                                         {100, "100", {20, -10, 40, 20}}}) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> ids;
    for (int i = 0; i < c.ids; ++i) ids.push_back("R" + std::to_string(i));
    ASSERT_TRUE(service().writePhotoIDsToPrint(ids));
    service().showPrintListButton();
    auto button = service().btnPresentPrintController();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->superview(), content->view().get());
    // The button sits 10 points in from the left and 100 up from the bottom of the content view;
    // the dump below shows y 567, so that view is 667 high.
    EXPECT_EQ(button->frame(), (platform::Rect{10, content->view()->frame().size.height - 100, 40, 40}));
    EXPECT_EQ(badge().text(), c.text);
    EXPECT_EQ(badge().frame(), c.frame);
    EXPECT_FALSE(badge().isHidden());
  }
  // Refresh NO shows the button but keeps the badge.
  ASSERT_TRUE(service().writePhotoIDsToPrint({"R1", "R2"}));
  service().hidePrintListButton();
  EXPECT_EQ(service().btnPresentPrintController()->superview(), nullptr);
  // With false, the button is put back but the badge text stays "100" even though only two ids are
  // now listed.
  service().showPrintListButtonAndRefreshBadge(false);
  EXPECT_EQ(service().btnPresentPrintController()->superview(), content->view().get());
  EXPECT_EQ(badge().text(), "100");
  // An empty list later leaves the shown button where it was.
  service().removeAllPhotosFromPrintList();
  service().showPrintListButton();
  EXPECT_EQ(service().btnPresentPrintController()->superview(), content->view().get());
  EXPECT_EQ(badge().text(), "100");
  ui->settle();
  const std::string dump = ui->dump();
  EXPECT_NE(dump.find("Button {{10, 567}, {40, 40}}"), std::string::npos) << dump;
  EXPECT_NE(dump.find("icon_show_print_list"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label tag=888 text=\"100\" {{20, -10}, {40, 20}}"), std::string::npos) << dump;
}

TEST_F(PXPrintPhotoServiceTest, OrderNotificationsBecomeStatusBarTextsAndTheStartEmptiesTheListOnce) {
  picture("R1", "H1");
  struct Case {
    const char* name;
    platform::Value userInfo;
    bool emptied;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"0.089", {{"glwOrderId", "101"}, {"glwProgress", 0.089}, {"glwProgressIndicator", "上传中"}}, false,
       "冲印订单101,上传中"},
      {"0.09", {{"glwOrderId", "102"}, {"glwProgress", 0.09}, {"glwProgressIndicator", "上传中"}}, true,
       "冲印订单102,上传中"},
      {"0.1", {{"glwOrderId", "103"}, {"glwProgress", 0.1}, {"glwProgressIndicator", "上传中"}}, true,
       "冲印订单103,上传中"},
      {"0.11", {{"glwOrderId", "104"}, {"glwProgress", 0.11}, {"glwProgressIndicator", "上传中"}}, true,
       "冲印订单104,上传中"},
      {"0.111", {{"glwOrderId", "105"}, {"glwProgress", 0.111}, {"glwProgressIndicator", "上传中"}}, false,
       "冲印订单105,上传中"},
      {"0.5", {{"glwOrderId", "106"}, {"glwProgress", 0.5}, {"glwProgressIndicator", "上传中"}}, false,
       "冲印订单106,上传中"},
      {"no indicator", {{"glwOrderId", "107"}, {"glwProgress", 0.1}}, true, ""},
      {"a second 0.1 of the same order", {{"glwOrderId", "107"}, {"glwProgress", 0.1}}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is refilled before every case, so a case that does not empty it is told apart from
    // one that does.
    ASSERT_TRUE(service().writePhotoIDsToPrint({"R1"}));
    // Clears the previous case's message so shown() reflects only this notification.
    platform::StatusBarMessage::shared().dismiss(false);
    platform::NotificationCenter::defaultCenter().post("glwOrderProcessing", nullptr, c.userInfo);
    ui->settle();
    ui->advance(kQMStatusMessageDelay);
    EXPECT_EQ(listed().empty(), c.emptied);
    EXPECT_EQ(shown(), c.text);
  }
  // Each of these kinds carries only the order id, which is set into its own fixed text.
  const std::vector<std::pair<const char*, std::string>> others = {
      {"glwOrderCompleted", "冲印订单7下单成功"},
      {"glwOrderCancelling", "冲印订单7正在取消"},
      {"glwOrderCancelSucceeded", "冲印订单7取消成功,闪鹬会自动退款给您"},
      {"glwOrderCancelFailed", "冲印订单7取消失败"},
  };
  for (const auto& [name, text] : others) {
    SCOPED_TRACE(name);
    platform::NotificationCenter::defaultCenter().post(name, nullptr, platform::Value{{"glwOrderId", "7"}});
    ui->settle();
    ui->advance(kQMStatusMessageDelay);
    EXPECT_EQ(shown(), text);
  }
}

// The flight's completion is what refreshes the badge: before it ends the badge still shows the
// old count, even though the list already holds two ids.
TEST_F(PXPrintPhotoServiceTest, TheFlightEndsOnTheButtonThenTheBadgeChanges) {
  QMPrintModule::install(std::make_shared<PXPrintListModule>());
  auto module = QMPrintModule::shared();
  picture("R1", "H1");
  picture("R2", "H2");
  module->addPhotosToPrint({"R1"});
  module->showPrintListButton();
  ASSERT_EQ(badge().text(), "1");
  module->addPhotosToPrint({"R2"});
  // With false, the badge stays at "1" after R2 is added, leaving the refresh to the completion
  // below.
  module->showPrintListButtonAndRefreshBadge(false);
  int completions = 0;
  std::string badgeAtCompletion;
  auto flying = module->animationControllerWithImage(
      platform::Image::withColor(platform::Color::redColor(), {20, 20}), [&] {
        ++completions;
        badgeAtCompletion = badge().text();
        module->showPrintListButtonAndRefreshBadge(true);
      });
  ui->window().addSubview(flying->view());
  auto* screen = dynamic_cast<PXPhotoAnimationViewController*>(flying.get());
  ASSERT_TRUE(screen);
  ui->settle();
  // Just short of kPXPhotoFlightDuration, the completion has not run and the flying view is still
  // attached.
  ui->advance(kPXPhotoFlightDuration - 0.01);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(badge().text(), "1");
  EXPECT_NE(flying->view()->superview(), nullptr);
  ui->advance(0.01);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(badgeAtCompletion, "1");
  EXPECT_EQ(badge().text(), "2");
  // The image ends exactly on the button's frame, and the view detaches itself without the
  // completion having to remove it.
  EXPECT_EQ(screen->imageView()->frame(), service().printListButtonFrame());
  EXPECT_EQ(flying->view()->superview(), nullptr);
  ui->advance(1);
  // The completion runs once only, even well after the flight.
  EXPECT_EQ(completions, 1);
}

TEST_F(PXPrintPhotoServiceTest, TheFlyingPhotoStartsCentredAndWithoutACompletionTheViewStillGoes) {
  auto screen = std::make_shared<PXPhotoAnimationViewController>(
      platform::Image::withColor(platform::Color::redColor(), {20, 20}), nullptr);
  screen->view()->setFrame(ui->window().bounds());
  ui->window().addSubview(screen->view());
  // The 80x80 image is centred in the window: (375 - 80) / 2 = 147.5 and (667 - 80) / 2 = 293.5.
  EXPECT_EQ(screen->imageView()->frame(), (platform::Rect{147.5, 293.5, 80, 80}));
  screen->startAnimations();
  ui->advance(kPXPhotoFlightDuration);
  EXPECT_EQ(screen->view()->superview(), nullptr);
}

}  // namespace
