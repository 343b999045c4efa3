// The moments timeline over a folder-backed camera roll, a real per-user
// database, the real upload engine and the local gateway, drive, file
// storage and photo service over real HTTP, on the virtual clock; the tabs
// of the storyboard "Pixory" in the driver's window (320 by 568).
#include "album/screens/PXMomentsViewController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Sync/QMMomentSyncManager.h"
#include "album/model/Sync/test_support.h"
#include "album/screens/PXMomentHeaderView.h"
#include "album/screens/PXSyncProgressView.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "browser/PXToolbar.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMAlbumModule.h"
#include "session/QMSessionService.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/View/QMAppInterface.h"
#include "app/View/test_support.h"
#include "browser/PXPhotoViewController.h"
#include "browser/UIViewController+ToobarOperation.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/modal_registry.h"
#include "album/model/Sync/QMMomentFetchRunner.h"
#include "platform/text/date_format.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "service/Fieldmill/FDAnalytics.h"

namespace {

// 2014-03-05 08:00 in Asia/Shanghai, and a day.
constexpr double kDay1 = 1393977600 + 8 * 3600;
// Seconds in one day; the photos and moments below are placed whole multiples of it after kDay1,
// so each multiple lands on a different day.
constexpr double kDay = 86400;

// Builds a camera-roll photo asset dated `date`. The seed is passed to patternBytes both in the
// byte count (2000 + seed) and as its second argument, so photos with different seeds get
// different arguments.
assettest::Asset photo(const std::string& id, double date, std::uint64_t seed) {
  return {id, "IMG_" + id + ".JPG", uploadtest::patternBytes(2'000 + seed, seed), platform::ALAssetTypePhoto, date};
}

// Three photos over two days.
std::vector<assettest::Asset> threePhotos() {
  // A and B are one minute apart on the same day and C is two days later, so a synced timeline
  // shows two day sections, as the first test checks.
  return {photo("A", kDay1, 1), photo("B", kDay1 + 60, 2), photo("C", kDay1 + 2 * kDay, 3)};
}

// Screen tests on top of scantest::ScanTest, which supplies the service, the gateway and the main
// loop used below; each test owns one UI driver, one sync manager and one asset library.
class PXMomentsViewControllerTest : public scantest::ScanTest {
 protected:
  // The order matters. The interfaces are registered before any storyboard is opened. The
  // process-wide permission time is reset so that the first answer of this test is not dropped for
  // falling within kPXPermissionAnswerInterval of an earlier test's answer. The shared cache is
  // released so that each screen starts with no cache.
  void SetUp() override {
    ScanTest::SetUp();
    ui_ = std::make_unique<platform::UiDriver>(platform::ScreenProfile::phone320x568);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    PXMomentsViewController::resetPermissionAnswerTime();
    PXMomentsCache::releaseSharedInstance();
    sync_ = QMMomentSyncManager::reInitializeSharedInstance();
    library_ = platform::ALAssetsLibrary::create();
  }
  // Detaching the root screen first stops it from reacting to what follows. Stalled service
  // requests are released so that running operations can end, and the sync is invalidated and its
  // queue waited on for up to 30 s, before the shared manager goes. Photo access is granted again
  // for the next test.
  void TearDown() override {
    if (ui_) ui_->window().setRootViewController(nullptr);
    tabs_.reset();
    service_->releaseStalls();
    sync_->invalidate();
    loop().runUntil([&] { return sync_->syncQueue()->operationCount() == 0; }, 30);
    settle();
    QMMomentSyncManager::releaseSharedInstance();
    sync_.reset();
    library_->setAuthorized(true);
    ui_.reset();
    ScanTest::TearDown();
  }

  // The photo tabs in the window; the timeline is tab 0's first screen.
  PXMomentsViewController& showTimeline() {
    ui_->window().setRootViewController(nullptr);
    tabs_ = std::dynamic_pointer_cast<platform::TabBarController>(
        platform::Storyboard::storyboardWithName(kPXPixoryStoryboardName)->instantiateInitialViewController());
    EXPECT_TRUE(tabs_);
    ui_->window().setRootViewController(tabs_);
    ui_->settle();
    auto* nav = dynamic_cast<platform::NavigationController*>(tabs_->viewControllers()[0].get());
    timeline_ = std::static_pointer_cast<PXMomentsViewController>(nav->viewControllers()[0]);
    return *timeline_;
  }
  // Both covers are added to the tab-bar controller's view, so they are looked up there by tag;
  // the result is null when the cover is absent.
  platform::View* cover(std::int64_t tag) const { return tabs_->view()->viewWithTag(tag); }
  // Runs the main loop, moving the clock while the workers sleep, until `pred`.
  bool drive(const std::function<bool()>& pred, double step = 1, int turns = 4000) {
    for (int turn = 0; turn < turns; ++turn) {
      if (pred()) return true;
      if (loop().runUntil(pred, 0.02)) return true;
      if (platform::waitUntilWorkersIdle(0.02) && !pred()) ui_->advance(step);
    }
    return pred();
  }
  bool syncIdle() const { return sync_->syncQueue()->operationCount() == 0; }
  // Counts the gateway calls recorded under the action name `action`, across all syncs of the test
  // so far.
  int callsOf(const std::string& action) {
    const auto calls = gateway_->calls();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.action == action; }));
  }
  std::size_t sections() { return static_cast<std::size_t>(timeline_->momentCollectionView()->numberOfSections()); }
  // Any modal at the front of the registry counts as an alert here.
  static bool alertShown() { return platform::ModalRegistry::front() != nullptr; }
  void postMenuPhotoRow() {
    // A full second on the clock puts this start's permission answer beyond
    // kPXPermissionAnswerInterval after the last accepted one, so the screen handles it.
    ui_->advance(1);  // beyond the permission answers' filter
    platform::NotificationCenter::defaultCenter().post(QMMenuDidSelectedPhotoRowNotification);
  }

  std::unique_ptr<platform::UiDriver> ui_;
  std::shared_ptr<QMMomentSyncManager> sync_;
  std::shared_ptr<platform::ALAssetsLibrary> library_;
  std::shared_ptr<platform::TabBarController> tabs_;
  std::shared_ptr<PXMomentsViewController> timeline_;
};

// Never synced, so the first sync runs behind its cover. A second screen then finds the shared
// cache and the stored sync state, takes the normal path and gets no cover.
TEST_F(PXMomentsViewControllerTest, AFirstRunSyncsBehindTheCoverThenShowsTheMomentsAndALaterOneSyncsNormally) {
  assettest::writeLibrary(threePhotos());
  auto& timeline = showTimeline();
  // The loading view is checked before any loop turn: it comes up in viewDidLoad itself, before
  // the permission answer.
  EXPECT_TRUE(qm_loadingView(timeline)) << "loading at once";
  EXPECT_EQ(timeline.titleLabel()->text(), "时光");

  // The cover comes only after the library's answer has hopped back to the main thread, so the
  // loop has to run.
  ASSERT_TRUE(drive([&] { return cover(kPXFirstSyncCoverTag) != nullptr; }));
  // A shared pointer to the cover keeps it alive, so its last progress can still be read after the
  // screen has removed it.
  auto firstCover = std::static_pointer_cast<PXSyncProgressView>(cover(kPXFirstSyncCoverTag)->shared_from_this());
  // The cover fills the tab-bar controller's whole view, so it hides both the bars and the list.
  EXPECT_EQ(firstCover->frame(), tabs_->view()->bounds());
  ASSERT_TRUE(drive([&] { return cover(kPXFirstSyncCoverTag) == nullptr && syncIdle(); }));
  EXPECT_FLOAT_EQ(firstCover->progress(), 1.0f) << "the sync's progress reached the cover";
  EXPECT_EQ(firstCover->detailTextLabel->text(), "正在整理照片 100%");
  EXPECT_TRUE(sync_->haveEverSynced());
  // Exactly one moment-list fetch was made by the first sync.
  EXPECT_EQ(callsOf("getMomentList"), 1);
  ui_->settle();
  // Photos A and B share a day and C is two days later, giving the two sections.
  EXPECT_EQ(sections(), 2u) << "two days";
  EXPECT_FALSE(qm_loadingView(timeline));
  EXPECT_FALSE(qm_emptyView(timeline));
  EXPECT_FALSE(timeline.momentCollectionView()->visibleCells().empty());

  // A later start of a new screen: no cover; the cache, then a normal sync
  // that finds the photo taken since.
  assettest::writeLibrary([] {
    auto photos = threePhotos();
    photos.push_back(photo("D", kDay1 + 5 * kDay, 4));
    return photos;
  }());
  // The answer time is shared by the whole process, so the new screen's answer must come more than
  // 0.3 s after the first screen's or it would be ignored.
  ui_->advance(1);
  auto& again = showTimeline();
  // Waits for the cache, an idle sync queue and the third section together, since the new photo
  // only shows after the normal sync has reloaded the list.
  ASSERT_TRUE(drive([&] { return again.dataProvider()->momentCache() && syncIdle() && sections() == 3u; }));
  EXPECT_FALSE(cover(kPXFirstSyncCoverTag));
  EXPECT_FALSE(qm_loadingView(again));
  EXPECT_EQ(callsOf("getMomentList"), 1) << "a normal sync fetches only after 600 s";
}

// The refresh header path: the provider's trigger reaches pullToRefresh, and the flag clears on
// the virtual clock kPXRefreshEndDelay after the forced sync ends.
TEST_F(PXMomentsViewControllerTest, APullToRefreshEndsRefreshingOneSecondAfterTheSync) {
  assettest::writeLibrary(threePhotos());
  auto& timeline = showTimeline();
  ASSERT_TRUE(drive([&] { return sync_->haveEverSynced() && !cover(kPXFirstSyncCoverTag) && syncIdle(); }));
  ui_->settle();
  const int fetches = callsOf("getMomentList");

  // Triggering through the provider, as a pull of the header would, sets refreshing on the screen
  // at once.
  timeline.dataProvider()->tavoRefreshTableHeaderDidTriggerRefresh(*timeline.refreshHeaderView());
  EXPECT_TRUE(timeline.isRefreshing());
  // Only the loop runs here, not the clock, so the sync ends while the one-second end delay has
  // not started to pass.
  ASSERT_TRUE(loop().runUntil([&] { return syncIdle(); }, 30));
  loop().runUntilIdle();
  EXPECT_EQ(callsOf("getMomentList"), fetches + 1) << "forced";
  EXPECT_TRUE(timeline.isRefreshing());
  // 0.99 s after completion it is still refreshing; the next 0.02 s crosses the one-second delay
  // and ends it.
  ui_->advance(kPXRefreshEndDelay - 0.01);
  EXPECT_TRUE(timeline.isRefreshing());
  ui_->advance(0.02);
  EXPECT_FALSE(timeline.isRefreshing());
  EXPECT_FALSE(qm_loadingView(timeline));
}

TEST_F(PXMomentsViewControllerTest, AFailingSyncShowsTheNetworkFailureAndKeepsTheTimeline) {
  assettest::writeLibrary(threePhotos());
  auto& timeline = showTimeline();
  ASSERT_TRUE(drive([&] { return sync_->haveEverSynced() && !cover(kPXFirstSyncCoverTag) && syncIdle(); }));
  ui_->settle();
  ASSERT_EQ(sections(), 2u);

  // A scripted fault on POST /apple1 closes the connection once, so only the next such request
  // fails.
  localsvc::ScriptedAnswer cut;
  cut.fault = localsvc::Fault::CloseConnection;
  cut.times = 1;
  service_->script("POST", "/apple1", cut);
  timeline.pullToRefresh();
  // The small step keeps the clock from running far past the failure while waiting for the alert.
  ASSERT_TRUE(drive([&] { return syncIdle() && alertShown(); }, 0.1));
  auto alert = ui_->alert();
  EXPECT_EQ(alert.title(), "网络故障");
  EXPECT_EQ(alert.message(), "当前没有网络连接，请确认网络没有问题后重试");
  // The alert's title also appears in the window dump, so it is on screen and not only in the
  // registry.
  EXPECT_NE(ui_->dump().find("网络故障"), std::string::npos);
  alert.tap(0);
  // The failed sync leaves the two sections it found on screen.
  EXPECT_EQ(sections(), 2u) << "what was shown stays";
}

// The fetch retries while someone is signed in to the session; this fixture
// signs in at the service only, so the first attempt's failure ends the
// retries and the sync fails as it would after its last retry.
TEST_F(PXMomentsViewControllerTest, AFailedFirstSyncRemovesTheCoverWithTheAlertAndTheNextMenuChoiceSyncsAgain) {
  assettest::writeLibrary(threePhotos());
  localsvc::ScriptedAnswer cut;
  cut.fault = localsvc::Fault::CloseConnection;
  cut.times = 1;
  service_->script("POST", "/apple1", cut);
  showTimeline();
  ASSERT_TRUE(drive([&] { return cover(kPXFirstSyncCoverTag) != nullptr; }));
  // Stepping by the auto-retry interval lets each retry wait pass in a single turn.
  ASSERT_TRUE(drive([&] { return syncIdle() && !cover(kPXFirstSyncCoverTag); }, QMMomentSyncOperation::kAutoRetryInterval));
  // The failure leaves the never-synced state in place, which is what makes the next start take
  // the first-sync path again.
  EXPECT_FALSE(sync_->haveEverSynced());
  // The alert can come after the cover is gone, so it gets its own short wait of at most 100 small
  // steps.
  ASSERT_TRUE(drive([&] { return alertShown(); }, 0.1, 100));
  EXPECT_EQ(ui_->alert().title(), "网络故障");
  EXPECT_EQ(ui_->alert().message(), "当前没有网络连接，请确认网络没有问题后重试");
  ui_->alert().tap(0);

  // The next choice of the photo row starts the first sync again.
  postMenuPhotoRow();
  ASSERT_TRUE(drive([&] { return cover(kPXFirstSyncCoverTag) != nullptr; }));
  ASSERT_TRUE(drive([&] { return syncIdle() && !cover(kPXFirstSyncCoverTag); }));
  EXPECT_TRUE(sync_->haveEverSynced());
  ui_->settle();
  EXPECT_EQ(sections(), 2u);
  EXPECT_FALSE(alertShown());
}

// Denied first, then checks that an answer 0.2 s later is dropped, that one 0.4 s after the
// accepted answer is handled, and that a repeated denial reuses the one cover.
TEST_F(PXMomentsViewControllerTest, PermissionAnswersWithinPointThreeSecondsAreIgnoredAndADenialBringsTheSameCoverUp) {
  assettest::writeLibrary(threePhotos());
  // Access is refused before the screen loads, so its first permission answer is a denial.
  library_->setAuthorized(false);
  auto& timeline = showTimeline();
  // The 0.01 s step keeps the clock close to the accepted answer, so that the next 0.2 s advance
  // stays below 0.3 s.
  ASSERT_TRUE(drive([&] { return cover(kPXPermissionCoverTag) != nullptr; }, 0.01));
  platform::View* guide = cover(kPXPermissionCoverTag);
  EXPECT_EQ(guide->frame(), tabs_->view()->bounds());
  EXPECT_FALSE(cover(kPXFirstSyncCoverTag)) << "no sync without access";

  // Granted 0.2 s later: ignored, the cover stays and nothing syncs.
  library_->setAuthorized(true);
  ui_->advance(0.2);
  timeline.requestPermissionAndInvokeSyncManagerAndBlockUI(false);
  // The library answers on a worker; waiting for the workers and then settling lets the answer
  // reach the main thread before the checks.
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  ui_->settle();
  // The same view pointer proves the cover was neither removed nor replaced by the ignored answer.
  EXPECT_EQ(cover(kPXPermissionCoverTag), guide);
  EXPECT_FALSE(cover(kPXFirstSyncCoverTag));

  // Denied 0.4 s after the accepted one: handled; the same cover comes to the front.
  library_->setAuthorized(false);
  // A plain view added above the cover makes the bring-to-front step visible in the subview order.
  auto front = std::make_shared<platform::View>(platform::Rect::make(0, 0, 10, 10));
  tabs_->view()->addSubview(front);
  ui_->advance(0.2);
  timeline.requestPermissionAndInvokeSyncManagerAndBlockUI(false);
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  ui_->settle();
  EXPECT_EQ(cover(kPXPermissionCoverTag), guide);
  EXPECT_EQ(tabs_->view()->subviews().back().get(), guide) << "brought to the front";
  // Counts the covers among the direct subviews, so a second cover added beside the first would
  // fail here.
  int guides = 0;
  for (const auto& v : tabs_->view()->subviews()) guides += v->tag() == kPXPermissionCoverTag;
  EXPECT_EQ(guides, 1);

  // Granted later: the cover goes and the first sync starts.
  library_->setAuthorized(true);
  // The second's advance inside postMenuPhotoRow takes this answer past the filter; access is
  // granted, so the cover goes and the first sync follows.
  postMenuPhotoRow();
  ASSERT_TRUE(drive([&] { return cover(kPXPermissionCoverTag) == nullptr; }, 0.01));
  ASSERT_TRUE(drive([&] { return sync_->haveEverSynced() && syncIdle() && !cover(kPXFirstSyncCoverTag); }));
}

// Lays out the synced first screen on the 320 by 568 profile and checks the frames in the window
// dump; the dump is also printed for reading.
TEST_F(PXMomentsViewControllerTest, TheFirstScreenOnASmallPhone) {
  assettest::writeLibrary(threePhotos());
  auto& timeline = showTimeline();
  ASSERT_TRUE(drive([&] { return sync_->haveEverSynced() && syncIdle() && !cover(kPXFirstSyncCoverTag); }));
  ui_->settle();
  const std::string dump = ui_->dump();
  std::cout << dump << std::endl;
  EXPECT_NE(dump.find("Window {{0, 0}, {320, 568}}"), std::string::npos);
  // The list starts 64 points down and is 455 high, so it ends at 519, leaving the bottom 49 of
  // the 568 points for the tab bar.
  EXPECT_NE(dump.find("PXMomentCollectionView {{0, 64}, {320, 455}}"), std::string::npos) << "between the bars";
  // The tip sits in the header slot, at the top of the list, 40 points high.
  EXPECT_NE(dump.find("PXBackupTipView tag=2236962 {{0, 0}, {320, 40}}"), std::string::npos);
  // The first section header is 130 high while the tip shows; the header slot test below sees 90
  // without the tip.
  EXPECT_NE(dump.find("PXMomentHeaderView {{0, 0}, {320, 130}}"), std::string::npos) << "below the tip";
  EXPECT_NE(dump.find("Label text=\"2014年03月07日\""), std::string::npos);
  EXPECT_NE(dump.find("PXMomentHeaderView"), std::string::npos);
  EXPECT_NE(dump.find("PXPhotoSquareCell"), std::string::npos);
  EXPECT_NE(dump.find("时光"), std::string::npos);
  // The loading view's text is absent once the sync has ended.
  EXPECT_EQ(dump.find("正在读取"), std::string::npos) << "no loading view";
  EXPECT_EQ(dump.find("还没有照片呢"), std::string::npos);
  (void)timeline;
}

TEST_F(PXMomentsViewControllerTest, AnEmptyCameraRollShowsTheEmptyViewOnlyOnceLoaded) {
  assettest::writeLibrary({});
  auto& timeline = showTimeline();
  // Right after loading nothing has been read, and the empty view needs a loaded cache with no
  // moment.
  EXPECT_FALSE(qm_emptyView(timeline)) << "loading";
  ASSERT_TRUE(drive([&] { return sync_->haveEverSynced() && syncIdle() && !cover(kPXFirstSyncCoverTag); }));
  ui_->settle();
  EXPECT_TRUE(qm_emptyView(timeline));
  EXPECT_NE(ui_->dump().find(kPXMomentsEmptyText), std::string::npos) << ui_->dump();
  EXPECT_FALSE(qm_loadingView(timeline));
}

// --- stored moments, the picker mode, the header slot and the viewer --------

class PXMomentsStoredTest : public PXMomentsViewControllerTest {
 protected:
  // Saves a moment of `count` photos, 60 s apart from `startAt`. With a remote ID the photos are
  // QMPicture rows; without one they are local photos with a fast hash. The moment is saved before
  // the loop because each membership row needs its id.
  static std::shared_ptr<PXMoment> storedMoment(const std::optional<std::string>& remoteID, const std::string& prefix,
                                                double startAt, int count) {
    auto m = PXMoment::create();
    m->remoteID = remoteID;
    m->startAt = startAt;
    m->dateString = dayStringOfTime(startAt);
    EXPECT_TRUE(m->save());
    for (int i = 0; i < count; ++i) {
      const std::string id = prefix + "-" + std::to_string(i);
      if (remoteID) {
        auto p = QMPicture::create();
        p->photoID = id;
        p->time = startAt + 60 * i;
        p->dateString = dayStringOfTime(p->time);
        EXPECT_TRUE(p->save());
      } else {
        auto p = PXLocalPhoto::create();
        p->photoID = id;
        p->time = startAt + 60 * i;
        p->dateString = dayStringOfTime(p->time);
        p->fastHash = "hash-" + id;
        EXPECT_TRUE(p->save());
      }
      auto membership = PXMomentMembership::create();
      membership->photoID = id;
      membership->momentID = m->id;
      EXPECT_TRUE(membership->save());
    }
    return m;
  }
  // Reloads the shared cache and waits up to ten seconds for both the reload callback and status
  // 2, so a screen shown afterwards finds it ready.
  void loadCache() {
    auto cache = PXMomentsCache::sharedMomentCache();
    auto done = std::make_shared<std::atomic<bool>>(false);
    cache->tickReload([done] { done->store(true); }, false);
    ASSERT_TRUE(loop().runUntil([&] { return done->load() && cache->status() == 2; }, 10));
  }
};

// Three moments are saved, the middle one only on the device; the picker lists the two stored
// ones, newest first.
TEST_F(PXMomentsStoredTest, ThePickerShowsStoredMomentsWithAllTheirPhotosAndNeverSyncs) {
  storedMoment(std::string("M-1"), "S", kDay1, 12);
  storedMoment(std::nullopt, "L", kDay1 + kDay, 3);
  storedMoment(std::string("M-2"), "T", kDay1 + 2 * kDay, 2);
  loadCache();
  // Clears the recorded calls so that any gateway call from now on would come from a sync.
  gateway_->clearCalls();
  auto picker = platform::Storyboard::storyboardWithName(kPXPixoryStoryboardName)
                    ->instantiateViewControllerWithIdentifier(kPXMomentsViewControllerIdentifier);
  auto screen = std::static_pointer_cast<PXMomentsViewController>(picker);
  screen->setIsForPickingUp(true);
  ui_->window().setRootViewController(std::make_shared<QMPictureNav>(screen));
  ui_->settle();
  // The local-only moment is left out, so three saved moments give two sections.
  ASSERT_EQ(screen->momentCollectionView()->numberOfSections(), 2);
  // Section 0 is the newest moment, T with its two photos.
  EXPECT_EQ(screen->momentCollectionView()->numberOfItemsInSection(0), 2);
  // moments()[1] is S, the oldest moment, holding all twelve of its saved photos.
  EXPECT_EQ(screen->dataProvider()->momentCache()->moments()[1]->photoCollection.size(), 12u) << "all its photos";
  EXPECT_TRUE(screen->momentCollectionView()->allowsMultipleSelection());
  EXPECT_EQ(screen->titleLabel()->text(), "请选择图片");
  EXPECT_FALSE(screen->backupTipView());
  EXPECT_FALSE(screen->refreshHeaderView());
  EXPECT_FALSE(screen->momentCollectionView()->headerView());
  ASSERT_TRUE(screen->addToAlbumButton());
  // The button is the full 320-point width and 50 high, along the bottom of the 568-point window.
  EXPECT_EQ(screen->addToAlbumButton()->frame(), platform::Rect::make(0, 568 - 50, 320, 50));
  // A predicate that never holds runs exactly five turns, up to five virtual seconds, giving any
  // sync the chance to start.
  drive([&] { return false; }, 1, 5);
  EXPECT_EQ(gateway_->calls().size(), 0u) << "no sync";
  EXPECT_TRUE(syncIdle());
  EXPECT_FALSE(qm_loadingView(*screen));
  EXPECT_FALSE(qm_emptyView(*screen));

  // With no stored moment at all (only a camera-roll one): still no empty view.
  ASSERT_TRUE(PXMoment::executeUpdate("DELETE FROM $T WHERE remoteID IS NOT NULL"));
  loadCache();
  screen->reloadTableView();
  ui_->settle();
  // With no stored moment the picker has no section, yet the empty view stays off in picker mode.
  EXPECT_EQ(screen->momentCollectionView()->numberOfSections(), 0);
  EXPECT_FALSE(qm_emptyView(*screen));
}

// The tip in the header slot changes the first section header's size; taps on the tip and on a
// photo push their screens.
TEST_F(PXMomentsStoredTest, TheBackupTipMovesTheFirstHeaderAndATappedPhotoOpensTheViewer) {
  storedMoment(std::string("M-1"), "S", kDay1, 3);
  storedMoment(std::string("M-2"), "T", kDay1 + kDay, 2);
  // A fetch time of now makes the screen's normal sync skip the moment-list fetch.
  QMMomentFetchRunner::setLastFetchAt(platform::Clock::now());
  loadCache();
  auto& timeline = showTimeline();
  ASSERT_TRUE(drive([&] { return syncIdle() && timeline.dataProvider()->momentCache() && !cover(kPXFirstSyncCoverTag); }));
  ui_->settle();
  auto list = timeline.momentCollectionView();
  // Reads the size the provider reports for section 0's header, which is where the tip's height
  // shows.
  auto headerHeight = [&] {
    return timeline.dataProvider()
        ->collectionViewLayoutReferenceSizeForHeaderInSection(*list, list->collectionViewLayout(), 0)
        ->height;
  };
  // Backup is off: the tip shows in the slot.
  ASSERT_TRUE(list->headerView());
  EXPECT_EQ(list->headerView(), timeline.backupTipView().get());
  EXPECT_EQ(list->headerView()->frame(), platform::Rect::make(0, 0, 320, 40));
  // With the tip showing, the first header is 130 high.
  EXPECT_EQ(headerHeight(), 130);
  timeline.backupTipViewHideTipViewWithAnimated(*timeline.backupTipView(), true, 1.8);
  EXPECT_FALSE(list->headerView());
  // Hiding drops the first header to 90 straight away, even though the hide call is given a 1.8 s
  // delay.
  EXPECT_EQ(headerHeight(), 90) << "at once";
  timeline.backupTipViewShowTipViewWithAnimated(*timeline.backupTipView(), true);
  // After showing again, the height is checked 0.3 s later.
  ui_->advance(0.3);
  EXPECT_EQ(headerHeight(), 130);

  // Backup is off: a tap on the tip opens the backup settings.
  platform::Storyboard::Definition settings;
  // Registers the backup settings storyboard with a single titled screen, so the push that follows
  // can be recognized by its title.
  settings.scenes[kQMSetPhotoUploadScene] = platform::Storyboard::Scene{
      [] {
        auto screen = std::make_shared<QMBaseViewController>();
        screen->setTitle("backup settings");
        return screen;
      },
      {}};
  platform::Storyboard::registerStoryboard(kQMSetPhotoUploadStoryboard, std::move(settings));
  // The tip's control, spelled tipContorl as the view declares it; backup is off here, so the tap
  // pushes the settings screen.
  ui_->tap(*timeline.backupTipView()->tipContorl());
  ui_->advance(1);
  ASSERT_EQ(timeline.navigationController()->topViewController()->title(), "backup settings");
  timeline.navigationController()->popViewControllerAnimated(false);
  ui_->settle();

  // Selection mode switches the tip off; the URL router's call turns it on once.
  timeline.enterSelectingModeAndReciveDataReloadEvent();
  EXPECT_TRUE(timeline.isSelectingMode());
  EXPECT_FALSE(timeline.backupTipView()->enabled());
  timeline.toggleSelectingMode(false);
  EXPECT_TRUE(timeline.backupTipView()->enabled());

  // A tap on a photo opens the viewer on it, over all the cache's photos.
  ui_->tapItem(*list, platform::IndexPath::forItem(1, 0));
  ui_->advance(1);
  auto* nav = timeline.navigationController();
  auto* viewer = dynamic_cast<PXPhotoViewController*>(nav->topViewController());
  ASSERT_TRUE(viewer);
  const auto all = timeline.dataProvider()->momentCache()->allPhotos();
  const auto tapped = timeline.dataProvider()->momentCache()->moments()[0]->photoCollection[1];
  // The viewer gets every photo of the cache, not only the tapped moment's, and opens on the
  // tapped one.
  EXPECT_EQ(viewer->photos().size(), all.size());
  EXPECT_EQ(viewer->initialPhoto(), tapped);
}

TEST_F(PXMomentsStoredTest, ThePlaceSegueHandsTheMomentToThePlacePicker) {
  storedMoment(std::string("M-1"), "S", kDay1, 3);
  QMMomentFetchRunner::setLastFetchAt(platform::Clock::now());
  loadCache();
  auto& timeline = showTimeline();
  ASSERT_TRUE(drive([&] { return syncIdle() && timeline.dataProvider()->momentCache() && !cover(kPXFirstSyncCoverTag); }));
  // Key and secret are filled with repeated characters. A zero flush interval, a reset and an
  // empty block run on the serial queue drain earlier events, so only the segue's event is left to
  // read.
  auto analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
  analytics->setFlushInterval(0);
  analytics->reset();
  analytics->serialQueue()->sync([] {});
  auto moment = timeline.dataProvider()->momentCache()->moments()[0];
  // The moment is the segue's sender, which prepareForSegue hands on to the place picker.
  timeline.performSegueWithIdentifier(kPXMomentToVenueSegue, platform::Value::object(moment));
  ui_->advance(1);
  // Runs an empty block on the serial queue so the event recorded during the segue is queued
  // before it is read.
  analytics->serialQueue()->sync([] {});
  std::vector<std::string> events;
  for (const platform::Value& record : analytics->eventsQueue())
    events.push_back(record["event"].text() + " " + record["properties"][StringFromQMFDKey(kQMFDPageKey)].text());
  EXPECT_EQ(events, std::vector<std::string>{"E3057 V3008"});
  analytics->reset();
  analytics->serialQueue()->sync([] {});
  // The segue presents a navigation controller from the timeline; the place picker is its first
  // screen.
  auto* nav = dynamic_cast<platform::NavigationController*>(timeline.presentedViewController());
  ASSERT_TRUE(nav);
  auto* venue = dynamic_cast<PXVenueViewController*>(nav->viewControllers().front().get());
  ASSERT_TRUE(venue);
  EXPECT_EQ(venue->moment(), moment);
}


// --- selection mode and its actions ------------------------------------------

class MomentsSharingRecorder : public QMSharingModule {
 public:
  std::vector<std::pair<std::size_t, int>> shares;  // (photos, source type)
  // Records the photo count and the source type of each share; nothing is shown.
  void shareObject(platform::ViewController&, const QMShareObject& object, int sourceType, int) override {
    shares.emplace_back(object.photos.size(), sourceType);
  }
  std::shared_ptr<platform::View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>&,
                                                                 DownloadCompletion) override {
    // No download view is made, so nothing shows.
    return nullptr;
  }
};

class MomentsPrintRecorder : public QMPrintModule {
 public:
  std::vector<std::size_t> printed;
  // Called when the print screen is built, to record whether selection mode was still on at that
  // moment; it must be set before printing.
  std::function<bool()> selectingWhenShown;
  std::vector<bool> shownWhileSelecting;
  bool isPhotoIDSaved(const std::string&) override { return false; }
  void addPhotosToPrint(const std::vector<std::string>&) override {}
  void showPrintListButtonAndRefreshBadge(bool) override {}
  std::shared_ptr<platform::ViewController> animationControllerWithImage(platform::ImagePtr,
                                                                         std::function<void()>) override {
    return nullptr;
  }
  std::shared_ptr<platform::ViewController> printControllerWithPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos) override {
    // Records the photo count and returns a titled plain screen, which the test finds inside the
    // presented navigation controller.
    printed.push_back(photos.size());
    shownWhileSelecting.push_back(selectingWhenShown());
    auto screen = std::make_shared<platform::ViewController>();
    screen->setTitle("print");
    return screen;
  }
};

// Deletes stored photos through the photo client; nothing else.
class DeletingAlbumModule : public QMPictureAlbumModule {
 public:
  // Every override here returns null or does nothing.
  std::shared_ptr<QMPhotoBackupManager> makeBackupManager() override { return nullptr; }
  std::shared_ptr<QMMomentSyncing> reInitializeMomentSync() override { return nullptr; }
  void releaseMomentSync() override {}
  void reloadFastHashAssetURLsFromDB() override {}
  void cancelAllRemainingShareTasks() override {}
};

class PXMomentsSelectionTest : public PXMomentsStoredTest {
 protected:
  void SetUp() override {
    PXMomentsStoredTest::SetUp();
    platform::Resources::registerFolder("browser");  // the toolbar's and the deletion's texts
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);  // the progress overlay's window
  }
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  // The window delegate goes first, then all three installed modules are removed so the recorders
  // do not carry over into later tests.
  void TearDown() override {
    windowDelegate_.reset();
    QMSharingModule::install(nullptr);
    QMPrintModule::install(nullptr);
    QMAlbumModule::install(nullptr);
    PXMomentsStoredTest::TearDown();
  }
  // The timeline over the stored moments, synced.
  PXMomentsViewController& timelineShown() {
    // A fetch time of now and a loaded cache mean the screen shows the saved moments and its
    // normal sync does no fetch.
    QMMomentFetchRunner::setLastFetchAt(platform::Clock::now());
    loadCache();
    auto& timeline = showTimeline();
    EXPECT_TRUE(
        drive([&] { return syncIdle() && timeline.dataProvider()->momentCache() && !cover(kPXFirstSyncCoverTag); }));
    ui_->settle();
    return timeline;
  }
  // Looks for an on-screen header whose moment is the section's moment, skipping the provider's
  // own sectionHeaderView. It returns null when that header is not among the list's subviews,
  // which is why callers scroll to the top before using it.
  PXMomentHeaderView* headerOf(PXMomentsViewController& timeline, std::size_t section) {
    auto list = timeline.momentCollectionView();
    for (const auto& view : list->subviews()) {
      auto* h = dynamic_cast<PXMomentHeaderView*>(view.get());
      if (h && h != timeline.dataProvider()->sectionHeaderView().get() && h->moment() &&
          h->moment() == timeline.dataProvider()->momentCache()->moments()[section])
        return h;
    }
    return nullptr;
  }
  template <typename V>
  static std::size_t subviewsOf(const platform::View& view) {
    std::size_t n = 0;
    for (const auto& v : view.subviews()) n += dynamic_cast<V*>(v.get()) != nullptr;
    return n;
  }
  void tapBarItem(const std::shared_ptr<platform::BarButtonItem>& item) {
    ASSERT_TRUE(item);
    ui_->tapBarItem(*item);
  }
  // Taps the toolbar's button for `operation` and settles; the test fails when selection mode has
  // no toolbar.
  void tapOperation(PXMomentsViewController& timeline, int operation) {
    auto bar = timeline.toolbar();
    ASSERT_TRUE(bar);
    ui_->tap(*bar->btnForOperation(operation));
    ui_->settle();
  }
};

// M-1, one day later with twelve photos, is section 0 and M-2 is section 1; the bars follow the
// mode and the selection.
TEST_F(PXMomentsSelectionTest, TheBarsComeWithTheModeAndTheTitleAndToolbarFollowTheSelection) {
  storedMoment(std::string("M-1"), "S", kDay1 + kDay, 12);
  storedMoment(std::string("M-2"), "T", kDay1, 2);
  auto& timeline = timelineShown();
  auto* nav = timeline.navigationController();
  auto& tabBar = timeline.tabBarController()->tabBar();

  // The URL router's call, twice: one mode, one pair of bars.
  timeline.enterSelectingModeAndReciveDataReloadEvent();
  // A second call while already in the mode must not add a second pair of bars.
  timeline.enterSelectingModeAndReciveDataReloadEvent();
  ui_->settle();
  EXPECT_EQ(subviewsOf<platform::NavigationBar>(nav->navigationBar()), 1u);
  EXPECT_EQ(subviewsOf<PXToolbar>(tabBar), 1u);
  ASSERT_TRUE(timeline.editNavigationBar() && timeline.toolbar());
  // The edit bar covers the navigation bar's bounds exactly, and the toolbar covers the tab bar's.
  EXPECT_EQ(timeline.editNavigationBar()->frame(), nav->navigationBar().bounds());
  EXPECT_EQ(timeline.toolbar()->frame(), tabBar.bounds());
  EXPECT_EQ(timeline.toolbar()->type(), 1u);
  EXPECT_EQ(timeline.editNavigationItem()->title(), "请选择图片");
  // With nothing selected the toolbar is disabled.
  EXPECT_FALSE(timeline.toolbar()->enabled());

  // One photo enables the four buttons, deselecting it disables them again.
  auto list = timeline.momentCollectionView();
  // Item 0 of section 1 is a photo of M-2; tapping the same item again deselects it.
  ui_->tapItem(*list, platform::IndexPath::forItem(0, 1));
  EXPECT_TRUE(timeline.toolbar()->enabled());
  EXPECT_EQ(timeline.editNavigationItem()->title(), "已选中1张图片");
  ui_->tapItem(*list, platform::IndexPath::forItem(0, 1));
  EXPECT_FALSE(timeline.toolbar()->enabled());
  EXPECT_EQ(timeline.editNavigationItem()->title(), "请选择图片");

  // A checked moment counts its photos, not the moments.
  list->setContentOffset({0, 0});
  ui_->settle();
  auto* header = headerOf(timeline, 0);
  if (!header) std::cerr << ui_->dump();
  ASSERT_TRUE(header);
  // The header's select button selects all twelve photos of M-1, and the title counts those
  // photos.
  ui_->tap(header->selectButton());
  ui_->advance(1);
  EXPECT_EQ(timeline.editNavigationItem()->title(), "已选中12张图片");
  EXPECT_NE(ui_->dump().find("已选中12张图片"), std::string::npos) << "on screen";

  // "取消" leaves the mode, the bars go.
  tapBarItem(timeline.editNavigationItem()->rightBarButtonItem());
  EXPECT_FALSE(timeline.isSelectingMode());
  EXPECT_EQ(subviewsOf<platform::NavigationBar>(nav->navigationBar()), 0u);
  EXPECT_EQ(subviewsOf<PXToolbar>(tabBar), 0u);
  // Leaving the mode also clears the selection.
  EXPECT_EQ(timeline.dataProvider()->selectedPhotosCount(), 0u);
}

TEST_F(PXMomentsSelectionTest, ShareAndPrintGoToTheirModulesAndPrintLeavesTheModeFirst) {
  storedMoment(std::string("M-1"), "S", kDay1, 3);
  auto sharing = std::make_shared<MomentsSharingRecorder>();
  auto print = std::make_shared<MomentsPrintRecorder>();
  QMSharingModule::install(sharing);
  QMPrintModule::install(print);
  auto& timeline = timelineShown();
  print->selectingWhenShown = [&] { return timeline.isSelectingMode(); };
  // The header's select button selects all three photos of M-1 before the toolbar is used.
  ui_->tap(headerOf(timeline, 0)->selectButton());
  ui_->advance(1);

  tapOperation(timeline, PXToolbarOperationShare);
  // One share, with three photos and the photos source type.
  EXPECT_EQ(sharing->shares, (std::vector<std::pair<std::size_t, int>>{{3, kQMShareSourcePhotos}}));
  EXPECT_TRUE(timeline.isSelectingMode()) << "the mode stays while sharing";

  tapOperation(timeline, PXToolbarOperationPrint);
  ui_->advance(1);
  EXPECT_EQ(print->printed, std::vector<std::size_t>{3});
  EXPECT_FALSE(timeline.isSelectingMode());
  // The print screen is presented from the tab-bar controller inside a navigation controller.
  auto* presented = dynamic_cast<platform::NavigationController*>(timeline.tabBarController()->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->topViewController()->title(), "print");
  EXPECT_EQ(timeline.dataProvider()->selectedPhotosCount(), 0u) << "back from printing the timeline is unselected";
}

// Only stored photos can go to an album; one device-only photo among five refuses the whole add
// with the alert that matches the backup setting.
TEST_F(PXMomentsSelectionTest, AddingAPhotoOnlyOnTheDeviceShowsTheAlertOfTheBackupStateAndNoPicker) {
  storedMoment(std::string("M-1"), "S", kDay1, 2);
  auto& timeline = timelineShown();
  timeline.toggleSelectingMode(true);
  ui_->settle();
  // Five photos, the third one on the device only.
  auto stored = timeline.dataProvider()->momentCache()->allPhotos();
  ASSERT_GE(stored.size(), 2u);
  // A photo with only an asset URL is not stored, which is what makes the add refuse.
  auto local = std::make_shared<PXPhoto>();
  local->assetURL = "assets-library://asset/asset.JPG?id=L";
  const std::vector<std::shared_ptr<PXPhoto>> photos{stored[0], stored[1], local, stored[0], stored[1]};
  struct Case {
    bool backup;
    const char* message;
    std::vector<std::string> buttons;
  };
  for (const Case& c : {Case{false, kPXBackupOffNotStoredText, {"好的", "开启备份"}},
                        Case{true, kPXBackupOnNotStoredText, {"好的"}}}) {
    SCOPED_TRACE(c.message);
    // Without a backup manager only the backup-off case runs; the backup-on case is skipped.
    if (auto manager = QMBackupManager::current()) manager->autoBackupEnabledProperty().set(c.backup);
    else if (c.backup) continue;
    // Called directly, so the checks do not depend on the selection made in the list.
    timeline.addPhotosToAlbum(photos);
    ui_->settle();
    auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), c.message);
    // The alert has no title; the whole reason is in its message.
    EXPECT_EQ(alerts[0]->title(), "");
    std::vector<std::string> buttons;
    for (long i = 0; i < alerts[0]->numberOfButtons(); ++i) buttons.push_back(alerts[0]->buttonTitleAtIndex(i));
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_FALSE(timeline.tabBarController()->presentedViewController()) << "no picker";
    // After "好的" and the alert's animation the screen is still in selection mode.
    ui_->alert().tap("好的");
    ui_->advance(platform::kAlertAnimationDuration);
    EXPECT_TRUE(timeline.isSelectingMode());
  }
}

TEST_F(PXMomentsSelectionTest, ADeletionEndsTheModeAndARefusedOneKeepsTheSelection) {
  storedMoment(std::string("M-1"), "S", kDay1, 2);
  // The session service is made with the current user info, so the deletion goes through it to the
  // gateway.
  QMAlbumModule::install(std::make_shared<DeletingAlbumModule>());
  QMSessionService::sharedServiceWithUserInfo(QMUserInfo::getInstance());
  auto& timeline = timelineShown();
  ui_->tap(headerOf(timeline, 0)->selectButton());
  ui_->advance(1);

  // The gateway answers the delete action with error number 10001, so the deletion fails after the
  // confirmation.
  gateway_->scriptErrno("delPhotoStreamByPhotoId", "10001");
  tapOperation(timeline, PXToolbarOperationDelete);
  // Confirms in the alert with the localized "delete" title; the progress overlay's text then
  // appears in the window.
  ui_->alert().tap(platform::localizedString("delete"));
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_NE(ui_->dump().find(platform::localizedString("deleting")), std::string::npos);
  // Runs in steps of 0.1 s, at most 400 turns, until the failure text shows in the dump.
  ASSERT_TRUE(drive([&] { return ui_->dump().find(platform::localizedString("delete_failed")) != std::string::npos; },
                    0.1, 400))
      << ui_->dump();
  // The refused deletion keeps both the mode and the two selected photos.
  EXPECT_TRUE(timeline.isSelectingMode());
  EXPECT_EQ(timeline.dataProvider()->selectedPhotosCount(), 2u);

  // Exactly one delete request was sent.
  EXPECT_EQ(callsOf("delPhotoStreamByPhotoId"), 1);

}

}  // namespace

namespace {

// The picker adds the selection to its album: a success posts the album, a refusal only dismisses.
TEST_F(PXMomentsSelectionTest, ThePickerAddsTheSelectionToItsAlbumAndPostsTheAlbumOnceDismissed) {
  storedMoment(std::string("M-1"), "S", kDay1, 2);
  loadCache();
  auto album = QMAlbum::create();
  // The album is saved with remote ID 9 before any picker gets it.
  album->remoteID = 9;
  album->name = "旅行";
  ASSERT_TRUE(album->save());
  std::vector<platform::Value> sent;
  // Records each request's photo id list and answers with an empty dictionary.
  gateway_->addAction("setAlbumPhotoByPhotoId", [&](const platform::Value& para) {
    sent.push_back(para["photoIdList"]);
    return platform::Value(platform::Dict{});
  });
  std::vector<const void*> finished;
  // Records the object of each finish notification, to compare with the album's pointer.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kAddNewPhotosToAlbumFinishNotification, nullptr, nullptr,
      [&](const platform::Notification& n) { finished.push_back(n.object); });

  // A plain root screen presents the picker, so the picker's dismissal can be seen on it.
  auto presenter = std::make_shared<QMBaseViewController>();
  ui_->window().setRootViewController(presenter);
  ui_->settle();
  // Builds a new picker for the album each time and presents it inside a QMPictureNav.
  auto present = [&] {
    auto screen = std::static_pointer_cast<PXMomentsViewController>(
        platform::Storyboard::storyboardWithName(kPXPixoryStoryboardName)
            ->instantiateViewControllerWithIdentifier(kPXMomentsViewControllerIdentifier));
    screen->setIsForPickingUp(true);
    screen->setAlbum(album);
    presenter->presentViewController(std::make_shared<QMPictureNav>(screen), false);
    ui_->settle();
    return screen;
  };

  // Nothing selected: "请选择照片", the picker stays.
  auto picker = present();
  ui_->tap(*picker->addToAlbumButton());
  // With nothing selected the add stops at this alert and sends nothing.
  EXPECT_EQ(ui_->alert().message(), "请选择照片");
  ui_->alert().tap("OK");
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_TRUE(presenter->presentedViewController());

  // Selecting one photo makes the picker's title count it.
  ui_->tapItem(*picker->momentCollectionView(), platform::IndexPath::forItem(0, 0));
  EXPECT_EQ(picker->titleLabel()->text(), "已选中1张图片");
  ui_->tap(*picker->addToAlbumButton());
  // The notification follows the success and the dismissal, so the loop runs until it arrives.
  ASSERT_TRUE(drive([&] { return !finished.empty(); }, 0.1, 400)) << ui_->dump();
  EXPECT_EQ(finished, std::vector<const void*>{album.get()});
  EXPECT_FALSE(presenter->presentedViewController()) << "posted once the picker was gone";
  ASSERT_EQ(sent.size(), 1u);
  // The request's photo id list held just the one selected photo.
  EXPECT_EQ(sent[0].size(), 1u);

  // A refused add: "添加失败", dismissed, no notification.
  ui_->advance(5);
  picker = present();
  // The gateway answers the add action with error number 11703 this time, so it is refused.
  gateway_->scriptErrno("setAlbumPhotoByPhotoId", "11703");
  ui_->tapItem(*picker->momentCollectionView(), platform::IndexPath::forItem(1, 0));
  ui_->tap(*picker->addToAlbumButton());
  ASSERT_TRUE(drive([&] { return ui_->dump().find("添加失败") != std::string::npos; }, 0.1, 400)) << ui_->dump();
  ui_->advance(1);
  // The refused add still dismisses the picker, and no new notification is recorded.
  EXPECT_FALSE(presenter->presentedViewController());
  EXPECT_EQ(finished.size(), 1u);
}

}  // namespace
