/*
 * Drives the folder browser screen through a UI driver against scripted file services and checks
 * its listing pages, error and empty views, cache and folder-update reloads, pull to refresh, row
 * taps, cells, alerts and search. The fixture builds each screen from the storyboard, makes it the
 * root of a navigation in the driver's window and waits until its first listing has answered.
 * Helpers then read back what reached the listing gateway (as offset and limit pairs) and the
 * search endpoint (as query texts). Tests run their checks only after the main loop has settled.
 * TearDown releases anything held and drains all in-flight work before it destroys the UI.
 */
#include "browser/QMFolderViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMAppInterface.h"
#include "app/View/test_support.h"
#include "platform/http/running_requests.h"
#include "browser/QMFolderCell.h"
#include "browser/preview/QMLoadingViewController.h"
#include "platform/foundation/network_monitor.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMFileService/test_support.h"

namespace {

using namespace file_service_test;
using platform::IndexPath;

// The listing action's name: ranges() counts only calls to it, and tests hold, release or script
// errors on it by this name.
constexpr const char* kList = "getFileListWithSorting";
// The search endpoint: searchQueries() keeps only requests to this path, and the late-answer test
// scripts a stalled reply on it.
constexpr const char* kSearchPath = "/api/v1/files/search";

// Holds the UI driver, the HUD's window delegate and the navigation that shows the screen under
// test; the driver must outlive both.
class QMFolderViewControllerTest : public DriveFixture {
 protected:
  // The window delegate takes the driver by reference, so the driver is made first. The network
  // starts reachable because listings, pulls and searches behave differently offline.
  void SetUp() override {
    DriveFixture::SetUp();
    ui_ = std::make_unique<platform::UiDriver>();
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);  // the HUD's window
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    QMRegisterAppInterface();  // the empty view's nib and picture
    QMRegisterBrowserInterface();
  }
  // Held listings and stalled requests are released first; otherwise the wait for zero in-flight
  // listings and running requests could only end at its limit of 30. The navigation, the delegate
  // and the driver then go in reverse order of creation. The shared network monitor is reset
  // because several tests leave it unreachable.
  void TearDown() override {
    gateway_->releaseAction(kList);
    service_->releaseStalls();
    auto shared = QMFileService::sharedService();
    platform::MainLoop::shared().runUntil(
        [&] { return shared->listingsInFlight() == 0 && platform::RunningRequests::count() == 0; }, 30);
    platform::MainLoop::shared().runUntilIdle();
    nav_.reset();
    windowDelegate_.reset();
    ui_.reset();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    DriveFixture::TearDown();
  }

  // A folder of `count` text files "f000.txt" ... below `folder`.
  void addFiles(const std::string& folder, int count, const std::string& prefix = "f") {
    // The root already exists, so only other folders are added. A failed ASSERT here returns from
    // this helper only, not from the calling test.
    if (folder != "/") {
      ASSERT_TRUE(drive_->addFolder(file_service_test::kUid, folder));
    }
    for (int i = 0; i < count; ++i) {
      char name[32];
      // Three-digit padding keeps names in row order, e.g. prefix "f" and i = 7 give "f007.txt".
      std::snprintf(name, sizeof name, "%s%03d.txt", prefix.c_str(), i);
      const std::string id = folder + "/" + name;
      // For the root the folder part is empty, so the path is "/f007.txt" rather than
      // "//f007.txt". The last two texts differ per file and per folder, e.g. "/F120/f007.txt"
      // gives "G7f" and "T7f14" (14 being that id's length). The size is 100 + i.
      ASSERT_TRUE(drive_->addFile(file_service_test::kUid, (folder == "/" ? "" : folder) + "/" + name, "G" + std::to_string(i) + prefix,
                                  "T" + std::to_string(i) + prefix + std::to_string(id.size()), 100 + i));
    }
  }
  // The browser of `path` as the root of a navigation, once its first listing answered.
  std::shared_ptr<QMFolderViewController> show(const std::string& path) {
    // Only the root gets a current file; every other folder is given by its path alone.
    auto screen = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
    if (path == "/") screen->setCurrentFile(QMFile::rootFile());
    screen->setCurrentPath(path);
    // Replacing nav_ drops any screen from an earlier loop pass, so each case starts from a fresh
    // navigation.
    nav_ = std::make_shared<QMFolderNav>(screen);
    ui_->window().setRootViewController(nav_);
    ui_->settle();
    waitUntilLoaded(*screen);
    return screen;
  }
  // The screen can report that it has loaded while the service still counts a listing in flight,
  // so all three conditions must hold together. A timeout fails with the UI dump, and the final
  // settle lays out the new rows.
  void waitUntilLoaded(QMFolderViewController& screen) {
    auto shared = QMFileService::sharedService();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return screen.hasLoaded() && !screen.isFetching() && shared->listingsInFlight() == 0; }, 30))
        << ui_->dump();
    ui_->settle();
  }
  // The listing ranges the gateway received, as "offset,limit".
  std::vector<std::string> ranges() const {
    std::vector<std::string> out;
    // Each listing call becomes "offset,limit", e.g. the first page is "0,50".
    for (const auto& c : gateway_->calls())
      if (c.action == kList) out.push_back(c.para["limitOffset"].stringValue() + "," + c.para["limitNum"].stringValue());
    return out;
  }
  // Shows the row at the bottom of the list, scrolled as a finger would.
  void showRow(QMFolderViewController& screen, std::int64_t row) {
    auto& table = *screen.tableView();
    // Bottom puts the row at the lower edge of the visible table, which is where the prefetch
    // distance is measured from.
    ui_->scrollTo(table, table.offsetShowingRow({0, row}, platform::TableViewScrollPosition::Bottom));
  }
  std::vector<std::string> searchQueries() const {
    std::vector<std::string> out;
    // Keeps the q value of each request to the search path, in the order it was sent.
    for (const auto& r : service_->requests())
      if (r.path == kSearchPath) out.push_back(r.queryValue("q"));
    return out;
  }
  // A plain substring search of the driver's text dump of the window.
  bool dumpHas(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }
  void waitFor(const std::function<bool()>& done, const std::string& what) {
    // On timeout the message names what was awaited and includes the dump.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(done, 30)) << "waited in vain for " << what << "\n" << ui_->dump();
    ui_->settle();
  }

  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  std::shared_ptr<QMFolderNav> nav_;
};

// --- listing ---

TEST_F(QMFolderViewControllerTest, PagesOfFiftyAreAskedTenRowsBeforeTheEndUntilTheListingHasAllItsPages) {
  // entries is the folder's size, afterRow40 and afterRow90 are the gateway ranges expected once
  // those rows are shown, and rows is the final row count.
  struct Case {
    int entries;
    std::vector<std::string> afterRow40, afterRow90;
    std::int64_t rows;
  };
  // With 120 entries, showing row 40 (ten rows before 50) asks 50,50 and showing row 90 asks
  // 100,50, which returns the last 20 rows.
  const Case cases[] = {
      {120, {"0,50", "50,50"}, {"0,50", "50,50", "100,50"}, 120},
      // A full second page: the third is asked, comes back empty, inserts nothing.
      {100, {"0,50", "50,50"}, {"0,50", "50,50", "100,50"}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // A distinct folder per case, because files added in an earlier pass are still on the drive.
    const std::string folder = "/F" + std::to_string(c.entries);
    addFiles(folder, c.entries);
    // Clears the calls so that ranges() sees only this screen's requests, starting with its first
    // page.
    gateway_->clearCalls();
    auto screen = show(folder);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"0,50"}));
    showRow(*screen, 39);
    // 50 − 39 = 11 rows remain, one more than the prefetch distance.
    EXPECT_EQ(ranges().size(), 1u) << "row 39 is not within ten rows of 50";
    showRow(*screen, 40);
    waitUntilLoaded(*screen);
    EXPECT_EQ(ranges(), c.afterRow40);
    // Two full pages are loaded, whichever case is running.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 100);
    showRow(*screen, 90);
    waitUntilLoaded(*screen);
    EXPECT_EQ(ranges(), c.afterRow90);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), c.rows);
    // Once the listing has all its pages, reaching the last row must not ask for more, and the
    // footer stays hidden.
    EXPECT_TRUE(screen->fetchResult()->hasAllPages());
    showRow(*screen, c.rows - 1);
    ui_->settle();
    EXPECT_EQ(ranges(), c.afterRow90) << "nothing more is asked";
    EXPECT_TRUE(screen->footerView()->isHidden());
    char last[16];
    // The last row's name, e.g. rows 120 gives "f119.txt" and rows 100 gives "f099.txt".
    std::snprintf(last, sizeof last, "f%03lld.txt", static_cast<long long>(c.rows - 1));
    EXPECT_TRUE(dumpHas(last)) << ui_->dump();
  }
}

TEST_F(QMFolderViewControllerTest, AFailedFirstLoadSaysTheServerDidNotAnswerAndShowsTheEmptyView) {
  // Every listing answers with this error number, so the first load fails.
  gateway_->scriptErrno(kList, "10500");
  auto screen = show("/");
  EXPECT_EQ(screen->lastErrorMessage(), kQMFolderServerNoAnswerText);
  // Passes whether the loading view was released or only removed from its superview.
  EXPECT_FALSE(screen->loadingView() && screen->loadingView()->superview()) << "the loading view is gone";
  ASSERT_TRUE(screen->emptyView());
  EXPECT_TRUE(dumpHas(kQMFolderEmptyText)) << ui_->dump();
  EXPECT_TRUE(dumpHas(kQMFolderServerNoAnswerText)) << "the HUD shows it\n" << ui_->dump();
}

TEST_F(QMFolderViewControllerTest, AnEmptyFolderShowsTheEmptyViewThatSaysWhetherTheNetworkIsThere) {
  // The same empty root is shown online and offline, and the empty view's text differs between the
  // two.
  for (bool online : {true, false}) {
    SCOPED_TRACE(online);
    platform::NetworkMonitor::shared().setStatus(online ? platform::NetworkStatus::ReachableViaWiFi
                                                        : platform::NetworkStatus::NotReachable);
    auto screen = show("/");
    ASSERT_TRUE(screen->emptyView());
    EXPECT_TRUE(dumpHas(online ? kQMFolderEmptyText : kQMFolderNoNetworkText)) << ui_->dump();
    EXPECT_TRUE(dumpHas("icon_file_empty"));
    // The empty view sits inside the table rather than over the screen.
    EXPECT_EQ(screen->emptyView()->superview(), screen->tableView().get());
    EXPECT_EQ(screen->title(), platform::localizedString("myplimbo"));
  }
}

TEST_F(QMFolderViewControllerTest, AStaleCacheReloadsTheLoadedRangeWithoutAMessage) {
  addFiles("/S", 60);
  // 60 entries give one full page of 50; the second page holds the remaining 10.
  auto screen = show("/S");
  // The folder changes on the server: the next page no longer fits the cache.
  ASSERT_TRUE(drive_->addFile(file_service_test::kUid, "/S/zz.txt", "Gzz", "Tzz", 5));
  gateway_->clearCalls();
  // Row 45 is within ten rows of 50, which triggers the 50,50 request.
  showRow(*screen, 45);
  waitFor([&] { return screen->fetchResult()->numberOfTotalEntries() == 61 && !screen->isFetching(); },
          "the fresh listing");
  auto asked = ranges();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], "50,50");
  // After the mismatch the screen asks again for the range it had already loaded, and shows no
  // message for it.
  EXPECT_EQ(asked[1], "0,50") << "the loaded range, again; asked " << ::testing::PrintToString(asked) << " message " << screen->lastErrorMessage();
  EXPECT_EQ(screen->lastErrorMessage(), "");
  EXPECT_FALSE(dumpHas(kQMFolderServerNoAnswerText));
}

TEST_F(QMFolderViewControllerTest, AFolderUpdateOfThisPathReloadsEverythingLoadedInOneRequest) {
  addFiles("/U", 70);
  auto screen = show("/U");
  // Loads the second page, so 70 entries are loaded over two pages.
  showRow(*screen, 45);
  waitUntilLoaded(*screen);
  ASSERT_EQ(screen->fetchResult()->numberOfTotalEntries(), 70u);
  gateway_->clearCalls();
  auto& center = platform::NotificationCenter::defaultCenter();
  // An update for a different path must leave this screen's listing alone.
  center.post(QMFileServiceFolderUpdatedNotification, nullptr,
              platform::Value(platform::Dict{{QMFileServiceFetchPathKey, platform::Value("/other")}}));
  ui_->settle();
  EXPECT_TRUE(ranges().empty()) << "another folder changes nothing here";

  // The next listing is held so that the screen stays fetching while the pull below happens.
  gateway_->holdAction(kList);
  center.post(QMFileServiceFolderUpdatedNotification, nullptr,
              platform::Value(platform::Dict{{QMFileServiceFetchPathKey, platform::Value("/U")}}));
  ui_->settle();
  ASSERT_TRUE(gateway_->waitForHeld(kList, 1));
  // The reload covers everything loaded in one request: offset 0 and limit 100, the two pages of
  // 50.
  EXPECT_EQ(ranges(), (std::vector<std::string>{"0,100"}));
  EXPECT_TRUE(screen->isFetching());

  // A pull while that request is out sends nothing; the header ends with it.
  ui_->scrollTo(*screen->tableView(), {0, 0});
  // Twice the trigger threshold always starts a pull; it sets reloading but sends no second
  // listing while one is out.
  ui_->drag(*screen->tableView(), {0, 2 * kTavoRefreshTriggerThreshold});
  EXPECT_TRUE(screen->reloading());
  ui_->settle();
  EXPECT_EQ(ranges().size(), 1u);
  gateway_->releaseAction(kList);
  // The pull ends together with the held reload, and still only the one request was sent.
  waitFor([&] { return !screen->isFetching() && !screen->reloading(); }, "the reload and the pull to end");
  EXPECT_EQ(ranges().size(), 1u);
  EXPECT_EQ(screen->fetchResult()->numberOfTotalEntries(), 70u);
}

// --- pull to refresh ---

TEST_F(QMFolderViewControllerTest, APullOfSixtyFivePointsRefreshesTheFirstPageAndTheHeaderRests) {
  addFiles("/", 3);
  auto screen = show("/");
  auto& table = *screen->tableView();
  auto& header = *screen->refreshHeaderView();
  // The header sits entirely above the content, as wide as the window.
  EXPECT_EQ(header.frame(), platform::Rect::make(0, -200, 375, 200));
  gateway_->clearCalls();

  ui_->drag(table, {0, 80});  // a pull of 40 points
  // A pull below the threshold moves the indicator's stripes but leaves the header in its normal
  // state.
  EXPECT_NE(header.indicator()->stripeOffset(), 0) << "the stripes move with the pull";
  EXPECT_EQ(header.state(), TavoRefreshNormal);
  ui_->advance(platform::kScrollDecelerationDuration);
  EXPECT_TRUE(ranges().empty()) << "40 points do not trigger";

  // The refresh's listing is held so the loading state can be checked while it is out.
  gateway_->holdAction(kList);
  ui_->drag(table, {0, 2 * kTavoRefreshTriggerThreshold});
  EXPECT_EQ(header.state(), TavoRefreshLoading);
  EXPECT_EQ(table.contentInset().top, kTavoRefreshLoadingInset);
  ASSERT_TRUE(gateway_->waitForHeld(kList, 1));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"0,50"}));
  // Even after the scroll deceleration the table keeps the loading inset and its offset, so the
  // header stays visible until the listing answers.
  ui_->advance(platform::kScrollDecelerationDuration);  // the list has sprung back while the listing is out
  EXPECT_EQ(table.contentInset().top, kTavoRefreshLoadingInset) << "held while loading";
  EXPECT_EQ(table.contentOffset().y, -kTavoRefreshLoadingInset) << "the header stays in view";
  EXPECT_TRUE(header.indicator()->isAnimating());
  EXPECT_TRUE(dumpHas("inset={60, 0, 0, 0}"));
  gateway_->releaseAction(kList);
  waitFor([&] { return !screen->isFetching() && !screen->reloading(); }, "the refresh");
  // After the refresh ends, the inset animates back to 0 over kTavoRefreshInsetOutDuration.
  ui_->advance(kTavoRefreshInsetOutDuration);
  EXPECT_EQ(table.contentInset().top, 0) << "back to 0 within 0.3 s";
  EXPECT_EQ(table.contentOffset().y, 0);
  EXPECT_FALSE(header.indicator()->isAnimating());
}

TEST_F(QMFolderViewControllerTest, APullThatStartsOnARowOpensNothing) {
  addFiles("/", 12);
  auto screen = show("/");
  // The first pull starts on the list and must refresh without pushing a screen or selecting a
  // row.
  ui_->drag(*screen->tableView(), {0, 2 * kTavoRefreshTriggerThreshold});
  waitFor([&] { return !screen->isFetching() && !screen->reloading(); }, "the refresh");
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_EQ(nav_->topViewController(), screen.get());
  EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());

  // A finger that rests on a row before it drags scrolls and selects nothing.
  std::vector<platform::PanSample> samples{{{0, 0}, platform::kScrollContentTouchDelay * 2}};
  // Ten steps of 20 points each, one per 1/60 s, drag 200 points upward.
  for (int i = 1; i <= 10; ++i) samples.push_back({{0, -20.0 * i}, 1.0 / 60});
  ui_->pan(*screen->tableView(), samples);
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_EQ(nav_->topViewController(), screen.get());
  EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

TEST_F(QMFolderViewControllerTest, APullWithoutNetworkAsksNothingAndEndsASecondLater) {
  addFiles("/", 3);
  auto screen = show("/");
  gateway_->clearCalls();
  // Going offline after the first load makes the next pull fail at once, before any request.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  ui_->drag(*screen->tableView(), {0, 2 * kTavoRefreshTriggerThreshold});
  EXPECT_EQ(screen->lastErrorMessage(), kQMFolderNetworkUnavailableText);
  EXPECT_TRUE(screen->reloading());
  // The pull's end is delayed by kQMFolderOfflinePullEndDelay rather than ending immediately.
  ui_->advance(kQMFolderOfflinePullEndDelay);
  EXPECT_FALSE(screen->reloading());
  EXPECT_TRUE(ranges().empty());
}

// --- taps ---

TEST_F(QMFolderViewControllerTest, TapsOpenTheSubfolderTheViewerOrThePreviewAndNothingForAnEntryNotUploaded) {
  // A tree of /A/B holding two images, a document and one more file.
  ASSERT_TRUE(drive_->addFolder(file_service_test::kUid, "/A"));
  ASSERT_TRUE(drive_->addFolder(file_service_test::kUid, "/A/B"));
  ASSERT_TRUE(drive_->addFile(file_service_test::kUid, "/A/B/IMG_1.JPG", "G1", "T1", 10));
  ASSERT_TRUE(drive_->addFile(file_service_test::kUid, "/A/B/IMG_2.JPG", "G2", "T2", 10));
  ASSERT_TRUE(drive_->addFile(file_service_test::kUid, "/A/B/readme.pdf", "G3", "T3", 10));
  ASSERT_TRUE(drive_->addFile(file_service_test::kUid, "/A/B/upload.doc", "G4", "T4", 10));
  auto root = show("/");
  // The root holds only A, so row 0 is A.
  ui_->tapRow(*root->tableView(), {0, 0});
  ui_->advance(platform::kPushTransitionDuration);
  auto* a = dynamic_cast<QMFolderViewController*>(nav_->topViewController());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->currentPath(), "/A");
  waitUntilLoaded(*a);
  ui_->tapRow(*a->tableView(), {0, 0});
  ui_->advance(platform::kPushTransitionDuration);
  auto* b = dynamic_cast<QMFolderViewController*>(nav_->topViewController());
  ASSERT_TRUE(b && b != a);
  EXPECT_EQ(b->currentPath(), "/A/B");
  EXPECT_EQ(b->title(), "B");
  waitUntilLoaded(*b);
  ASSERT_EQ(b->files().size(), 4u);

  // An image: the viewer at its index among the rows.
  ui_->tapRow(*b->tableView(), {0, 1});
  ui_->advance(platform::kPushTransitionDuration);
  auto* viewer = dynamic_cast<PXPhotoViewController*>(nav_->topViewController());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(viewer->currentPhoto());
  EXPECT_EQ(viewer->currentPhoto()->name, "IMG_2.JPG");
  EXPECT_EQ(viewer->controllerDelegate().get(), static_cast<PXPhotoViewControllerDelegate*>(b));
  nav_->popViewControllerAnimated(false);
  ui_->settle();

  // An entry not uploaded: nothing opens and no row stays selected.
  b->files()[3]->uploaded = false;
  ui_->tapRow(*b->tableView(), {0, 3});
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_EQ(nav_->topViewController(), b);
  EXPECT_FALSE(b->tableView()->indexPathForSelectedRow());

  // A document: the preview.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  ui_->tapRow(*b->tableView(), {0, 2});
  ui_->advance(platform::kPushTransitionDuration);
  auto* preview = dynamic_cast<QMLoadingViewController*>(nav_->topViewController());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->file()->fileName, "readme.pdf");
  EXPECT_FALSE(b->tableView()->indexPathForSelectedRow());
}

// --- rows ---

TEST_F(QMFolderViewControllerTest, RowsShowIconsMetaLinesAndARenamedEntrysNewName) {
  // The demo tree gives the root four entries, with the folder "Documents" in row 0 and
  // "notes.txt" in row 3.
  drive_->seedDemoTreeIfEmpty(file_service_test::kUid);
  auto screen = show("/");
  ASSERT_EQ(screen->files().size(), 4u);
  auto* folderCell = dynamic_cast<QMFolderCell*>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(folderCell);
  EXPECT_EQ(folderCell->title().text(), "Documents");
  EXPECT_EQ(folderCell->info().text(), "") << "a folder has no meta line";
  auto* fileCell = dynamic_cast<QMFolderCell*>(screen->tableView()->cellForRowAtIndexPath({0, 3}));
  ASSERT_TRUE(fileCell);
  EXPECT_EQ(fileCell->title().text(), "notes.txt");
  // The meta line equals the file's metaInfo; "?" stands in when it has none.
  EXPECT_EQ(fileCell->info().text(), screen->files()[3]->metaInfo().value_or("?"));
  EXPECT_TRUE(dumpHas("image=\"icon_file_type_")) << ui_->dump();

  // The rename changes the very entry the table holds; the row shows it.
  Answer renamed;
  // The rename goes to the same shared entry that the table holds, so reloading the data is enough
  // for the cell to show the new name.
  QMFileService::sharedService()->renameFile(screen->files()[3], "renamed.txt", capture(renamed));
  DriveFixture::waitFor(renamed);
  ASSERT_TRUE(renamed.success);
  screen->tableView()->reloadData();
  ui_->settle();
  fileCell = dynamic_cast<QMFolderCell*>(screen->tableView()->cellForRowAtIndexPath({0, 3}));
  ASSERT_TRUE(fileCell);
  EXPECT_EQ(fileCell->title().text(), "renamed.txt");
  EXPECT_TRUE(dumpHas("renamed.txt"));
}

TEST_F(QMFolderViewControllerTest, AMessageAlertHasNoTitleAndTheOneButtonOkAndNoMessageShowsNothing) {
  auto screen = show("/");
  // With no message, no alert appears.
  screen->showAlertViewWithMessage(std::nullopt);
  ui_->settle();
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << ui_->dump();

  screen->showAlertViewWithMessage(std::string("文件名不能包含特殊字符"));
  ui_->settle();
  auto alert = ui_->alert();
  EXPECT_EQ(alert.title(), "");
  EXPECT_EQ(alert.message(), "文件名不能包含特殊字符");
  // Exactly one button, and tapping it dismisses the alert.
  EXPECT_EQ(alert.buttons(), (std::vector<std::string>{"确定"}));
  alert.tap("确定");
  ui_->settle();
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << ui_->dump();
}

// --- search ---

class QMFolderSearchTest : public QMFolderViewControllerTest {
 protected:
  // Root files ab000–ab002 and xy000–xy001; tapping the field enters search mode.
  std::shared_ptr<QMFolderViewController> showSearchable() {
    addFiles("/", 3, "ab");
    addFiles("/", 2, "xy");
    auto screen = show("/");
    ui_->tap(screen->searchBar()->searchField());
    ui_->settle();
    return screen;
  }
  static std::vector<std::string> resultNames(const QMFolderViewController& screen) {
    std::vector<std::string> out;
    // Names in the order the screen keeps its search results.
    for (const auto& f : screen.searchResults()) out.push_back(f->fileName);
    return out;
  }
};

TEST_F(QMFolderSearchTest, TwoLettersWithinTheDelaySendOneRequestAndResultsColourTheMatch) {
  auto screen = showSearchable();
  EXPECT_TRUE(screen->isSearchResult());
  ui_->type("a");
  // Typing sets the searching state and shows the searching text at once, before any request is
  // sent.
  EXPECT_TRUE(screen->isSearching());
  EXPECT_TRUE(dumpHas(kQMFolderSearchingText)) << ui_->dump();
  // The second letter comes within the delay, so only the combined text "ab" is sent.
  ui_->advance(kQMFolderSearchDelay / 2);
  ui_->type("b");
  ui_->advance(kQMFolderSearchDelay);
  waitFor([&] { return !screen->isSearching(); }, "the search's answer");
  EXPECT_EQ(searchQueries(), (std::vector<std::string>{"ab"}));
  const auto request = *service_->lastRequest();
  // The search asks for 100 results from offset 0, within the current path "/".
  EXPECT_EQ(request.queryValue("offset"), "0");
  EXPECT_EQ(request.queryValue("limit"), "100");
  EXPECT_EQ(request.queryValue("match_mode"), "0");
  EXPECT_EQ(request.queryValue("scope"), "21");
  EXPECT_EQ(request.queryValue("path"), "/");
  EXPECT_EQ(resultNames(*screen), (std::vector<std::string>{"ab000.txt", "ab001.txt", "ab002.txt"}));
  EXPECT_TRUE(dumpHas("ab001.txt")) << ui_->dump();

  // Cancelling empties the results and shows the listing again.
  ui_->tap(screen->searchBar()->cancelButton());
  ui_->settle();
  EXPECT_FALSE(screen->isSearchResult());
  EXPECT_TRUE(screen->searchResults().empty());
  EXPECT_EQ(screen->currentTableView(), screen->tableView().get());
}

TEST_F(QMFolderSearchTest, AnAnswerForOlderKeywordsIsNotShownAndTheLoadingRowStays) {
  auto screen = showSearchable();
  // times = 1 stalls only the first search, for "a", with a reply naming late.txt.
  localsvc::ScriptedAnswer late;
  late.fault = localsvc::Fault::Stall;
  late.times = 1;
  late.body = R"({"code": 0, "msg": "", "data": {"totalMatchNum": 1, "listNodeInfoNew": [{"sPathName": "late.txt",
      "sPath": "/late.txt", "sGcid": "GL", "sTesselId": "TL", "dir": 0, "size": 1, "time": 0, "shareId": "0",
      "hostId": 0}]}})";
  service_->script("GET", kSearchPath, late);
  ui_->type("a");
  ui_->advance(kQMFolderSearchDelay);
  // Waits until the service has received the stalled request before typing.
  ASSERT_TRUE(service_->waitForRequests(service_->requestCount()));
  waitFor([&] { return searchQueries().size() == 1; }, "the first search to arrive");
  ui_->type("b");
  // The answer count lets the test wait for the late reply itself, since the searching state does
  // not change when it arrives.
  const auto answers = screen->searchAnswers();
  service_->releaseStalls();
  waitFor([&] { return screen->searchAnswers() == answers + 1; }, "the late answer");
  // The reply for "a" is dropped because the text is now "ab", so the results stay empty and the
  // loading row stays.
  EXPECT_TRUE(screen->isSearching()) << "the loading row stays";
  EXPECT_TRUE(screen->searchResults().empty());
  ui_->advance(kQMFolderSearchDelay);
  waitFor([&] { return !screen->isSearching(); }, "the answer for both letters");
  EXPECT_EQ(searchQueries(), (std::vector<std::string>{"a", "ab"}));
  EXPECT_EQ(resultNames(*screen), (std::vector<std::string>{"ab000.txt", "ab001.txt", "ab002.txt"}));
  EXPECT_FALSE(dumpHas("late.txt"));
}

TEST_F(QMFolderSearchTest, InBatchModeTheLoadedEntriesAreFilteredInAnyCaseAndNothingIsSent) {
  // 57 root entries in all; the first page loads 50 of them, and which of the two images is among
  // them depends on the listing order.
  addFiles("/", 55, "n");  // the first page holds n000 ... n049 only
  ASSERT_TRUE(drive_->addFile(file_service_test::kUid, "/Photo.JPG", "GP", "TP", 10));
  ASSERT_TRUE(drive_->addFile(file_service_test::kUid, "/zz.jpg", "GZ", "TZ", 10));
  auto screen = show("/");
  ASSERT_EQ(screen->files().size(), 50u);
  // zz.jpg matches only if it was loaded, so the expected results are built from what the first
  // page holds.
  const bool zzLoaded = std::any_of(screen->files().begin(), screen->files().end(),
                                    [](const auto& f) { return f->fileName == "zz.jpg"; });
  // In batch mode the placeholder says the search covers this folder only, and the cancel button
  // reads as done.
  screen->setBatchEditing(true);
  ui_->tap(screen->searchBar()->searchField());
  ui_->settle();
  EXPECT_EQ(screen->searchBar()->placeholder(), kQMFolderSearchHereOnlyText);
  EXPECT_TRUE(screen->showsSearchDoneButton());
  EXPECT_EQ(screen->searchBar()->cancelButton().titleForState(platform::kControlStateNormal),
            platform::localizedString("search_done"));
  ui_->type("JPG");
  ui_->advance(kQMFolderSearchDelay);
  std::vector<std::string> expected{"Photo.JPG"};
  // "JPG" also matches "zz.jpg", so the filter ignores case; no request reaches the search
  // endpoint.
  if (zzLoaded) expected.push_back("zz.jpg");
  EXPECT_EQ(resultNames(*screen), expected);
  EXPECT_TRUE(searchQueries().empty());
}

// The navigation bar stays while a search runs, so the bar stays right
// under it and the results list right under the bar.
TEST_F(QMFolderSearchTest, TheSearchBarKeepsItsPlaceUnderTheNavigationBarWhileSearchingAndAfter) {
  addFiles("/", 3, "ab");
  auto screen = show("/");
  const auto inWindow = [&](const platform::View& v) { return v.convertRectToView(v.bounds(), &ui_->window()); };
  const platform::SearchBar& bar = *screen->searchBar();
  const double width = ui_->window().bounds().width();
  // The bar's resting frame: 44 points high, directly below a 44-point navigation bar under the
  // status bar.
  const platform::Rect atRest = platform::Rect::make(0, platform::kStatusBarHeight + 44, width, 44);
  ASSERT_EQ(inWindow(nav_->navigationBar()).maxY(), atRest.minY());
  EXPECT_EQ(inWindow(bar), atRest) << ui_->dump();

  ui_->tap(bar.searchField());
  ui_->settle();
  ASSERT_TRUE(screen->isSearchResult());
  // The navigation bar stays visible, which is what keeps the bar in place.
  EXPECT_FALSE(nav_->isNavigationBarHidden());
  EXPECT_EQ(inWindow(bar), atRest) << ui_->dump();

  ui_->type("ab");
  ui_->advance(kQMFolderSearchDelay);
  waitFor([&] { return !screen->isSearching(); }, "the search's answer");
  ASSERT_TRUE(screen->searchDisplay()->isShowingResults());
  EXPECT_EQ(inWindow(bar), atRest) << ui_->dump();
  // The results table starts at the bar's bottom edge.
  EXPECT_EQ(inWindow(*screen->searchTableView()).minY(), atRest.maxY()) << ui_->dump();

  ui_->tap(bar.cancelButton());
  ui_->settle();
  ASSERT_FALSE(screen->isSearchResult());
  EXPECT_EQ(inWindow(bar), atRest) << ui_->dump();
}

TEST_F(QMFolderSearchTest, AnEmptyTextSendsNothing) {
  auto screen = showSearchable();
  // Committing with empty text, then pressing return, must send nothing even after the delay.
  screen->commitSearch();
  ui_->tap(screen->searchBar()->searchField());
  ui_->pressReturn();
  ui_->advance(kQMFolderSearchDelay);
  EXPECT_TRUE(searchQueries().empty());
}

TEST_F(QMFolderSearchTest, WithoutNetworkTheSearchListSaysSoAndNothingIsSent) {
  auto screen = showSearchable();
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  ui_->settle();
  ui_->type("a");
  // The offline text appears after kQMFolderNoNetworkLabelDelay, and still no request is sent once
  // the search delay has passed.
  ui_->advance(kQMFolderNoNetworkLabelDelay);
  EXPECT_TRUE(dumpHas(kQMFolderSearchOfflineText)) << ui_->dump();
  ui_->advance(kQMFolderSearchDelay);
  EXPECT_TRUE(searchQueries().empty());

  // A search committed after the network went away ends its loading row.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  ui_->settle();
  // The letter is typed online, but the network goes away before the delay ends, so the committed
  // search finds it offline.
  ui_->type("b");
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  ui_->settle();
  ui_->advance(kQMFolderSearchDelay);
  // That search ends its loading row and shows the offline text instead of the searching text.
  EXPECT_FALSE(screen->isSearching());
  EXPECT_FALSE(dumpHas(kQMFolderSearchingText)) << ui_->dump();
  EXPECT_TRUE(dumpHas(kQMFolderSearchOfflineText)) << ui_->dump();
  EXPECT_TRUE(searchQueries().empty());
}

}  // namespace
