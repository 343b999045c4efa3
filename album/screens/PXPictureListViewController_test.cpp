// The album content grid over real HTTP against the local album service, on
// a real database file and the virtual clock, in the driver's window; the
// share and print screens through recording modules.
#include "album/screens/PXPictureListViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Client/test_support.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "app/View/test_support.h"
#include "platform/core/notification_center.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "service/Fieldmill/FDAnalytics.h"

namespace {

using platform::IndexPath;
using platform::Value;

// Sharing module that SetUp installs. It records each share as counts and flags, and each album
// whose bound-TV list was asked for, so the tests can check what the grid handed over without
// showing any real share screen.
class PictureSharingRecorder : public QMSharingModule {
 public:
  // One shareObject call, reduced to what the tests compare: photos is the count of photos in the
  // object, and album says whether the object carried an album.
  struct Share {
    std::size_t photos;
    bool album;
    int sourceType;
    int assetSize;
  };
  std::vector<Share> shares;
  std::vector<std::shared_ptr<QMAlbum>> tvLists;
  // Pushes one Share for each call and ignores the view controller it is given, so nothing is
  // presented and the grid stays on top.
  void shareObject(platform::ViewController&, const QMShareObject& object, int sourceType, int assetSize) override {
    shares.push_back({object.photos.size(), object.album != nullptr, sourceType, assetSize});
  }
  // Returns no progress view and never calls the completion.
  std::shared_ptr<platform::View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>&,
                                                                 DownloadCompletion) override {
    return nullptr;
  }
  std::string photoShareURLForKey(const std::string& key) override { return "http://share.local/a/" + key; }
  // Records the album and returns a plain screen titled "bound TVs". The TV test finds that screen
  // on top of the navigation stack by this title.
  std::shared_ptr<platform::ViewController> tvBindedListForAlbum(const std::shared_ptr<QMAlbum>& album) override {
    tvLists.push_back(album);
    auto screen = std::make_shared<platform::ViewController>();
    screen->setTitle("bound TVs");
    return screen;
  }
};

// Print module that records, for each printControllerWithPhotos call, the ids of the photos handed
// over; its other hooks do nothing or report that nothing is saved.
class PicturePrintRecorder : public QMPrintModule {
 public:
  std::vector<std::vector<std::string>> printed;
  bool isPhotoIDSaved(const std::string&) override { return false; }
  void addPhotosToPrint(const std::vector<std::string>&) override {}
  void showPrintListButtonAndRefreshBadge(bool) override {}
  std::shared_ptr<platform::ViewController> animationControllerWithImage(platform::ImagePtr,
                                                                         std::function<void()>) override {
    return nullptr;
  }
  // Each photo is named by its remote id, else its asset URL, else "?", the same naming items()
  // uses. The test then expects a presented controller after printing.
  std::shared_ptr<platform::ViewController> printControllerWithPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos) override {
    std::vector<std::string> ids;
    for (const auto& p : photos) ids.push_back(p->remoteID.get().value_or(p->assetURL.value_or("?")));
    printed.push_back(ids);
    auto screen = std::make_shared<platform::ViewController>();
    screen->setTitle("print");
    return screen;
  }
};

std::string local(int n) { return "assets-library://asset/asset.JPG?id=L" + std::to_string(n) + "&ext=JPG"; }

// Fixture: the album service base, plus a 320x568 phone driver with its window delegate, the album
// screens registered, a fresh moments cache, and both recorders installed.
class PXPictureListTest : public albumtest::AlbumServiceTest {
 protected:
  // Base SetUp runs first, so the service and database exist before the UI and the modules are
  // created.
  void SetUp() override {
    albumtest::AlbumServiceTest::SetUp();
    ui_ = std::make_unique<platform::UiDriver>(platform::ScreenProfile::phone320x568);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    QMRegisterAlbumScreensInterface();
    platform::Resources::registerFolder("browser");  // the toolbar's and the removal's texts
    // Releases the shared moments cache, so the timeline test loads a new cache of its own.
    PXMomentsCache::releaseSharedInstance();
    QMSharingModule::install(sharing_);
    QMPrintModule::install(print_);
  }
  // Undoes SetUp in reverse order: modules are uninstalled, the root is cleared and the navigation
  // controller dropped, then the loop is drained so pending completions run before the cache,
  // delegate and driver go. Base TearDown runs last.
  void TearDown() override {
    QMSharingModule::install(nullptr);
    QMPrintModule::install(nullptr);
    // Guarded so TearDown still runs when ui_ was never created.
    if (ui_) ui_->window().setRootViewController(nullptr);
    nav_.reset();
    // With the screen released, completions that hold it weakly find it gone instead of running
    // into a freed driver.
    loop().runUntilIdle();
    PXMomentsCache::releaseSharedInstance();
    windowDelegate_.reset();
    ui_.reset();
    albumtest::AlbumServiceTest::TearDown();
  }

  // An album at the service holding the stored photos, and its record here
  // with a picture record of each ("g<id>" gcids).
  std::shared_ptr<QMAlbum> storedAlbum(const std::string& name, const std::vector<std::string>& ids) {
    // The album id comes from the service first, because the photo ids are attached to it below.
    const std::int64_t id = serviceAlbum(name);
    platform::List list;
    for (const auto& p : ids) {
      list.push_back(Value(p));
      picture(p, "g" + p);
    }
    // setType 1 adds the whole list in one request; the select-mode test expects setType 2 for a
    // removal. An empty list sends no request at all.
    if (!ids.empty()) call("setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", 1}, {"photoIdList", list}});
    // The local record gets ids.size() as its count; for example, 3 for {"P1","P2","P3"}.
    return album(id, name, ids.size());
  }
  // Camera-roll photos of the album (not at the service).
  static void addLocalPhotos(const std::shared_ptr<QMAlbum>& a, int count) {
    // Numbering starts at 1 so the names match local(1) to local(count). Time and fastHash differ
    // per n, and each membership ties the URL to the album's remote id.
    for (int n = 1; n <= count; ++n) {
      auto p = PXLocalPhoto::create();
      p->photoID = local(n);
      p->time = 1'500'000'000 + n;
      p->fastHash = "hash-" + std::to_string(n);
      EXPECT_TRUE(p->save());
      QMAlbumMembership::createWith(local(n), a->remoteID);
    }
  }
  // Posts with the album id under the key the grid compares with its own album, then drains the
  // loop so any refresh has run before the test looks.
  static void postMembershipUpdate(std::int64_t remoteID) {
    platform::NotificationCenter::defaultCenter().post(kAlbumMembershipDidUpdateNotification, nullptr,
                                                       Value{{kAlbumMembershipDidUpdateAlbumIdKey, remoteID}});
    loop().runUntilIdle();
  }

  // The grid pushed over a root screen; waits for its photo list.
  std::shared_ptr<PXPictureListViewController> open(const std::shared_ptr<PXPictureListViewController>& grid,
                                                    bool expectList = true) {
    // A root titled "albums" makes the grid the second screen, so the back and delete tests can
    // wait for the stack to shrink to 1.
    auto root = std::make_shared<QMBaseViewController>();
    root->setTitle("albums");
    nav_ = std::make_shared<platform::NavigationController>(root);
    ui_->window().setRootViewController(nav_);
    ui_->settle();
    // Pushed without animation; settle lets the grid load and lay out before the wait.
    nav_->pushViewController(grid, false);
    ui_->settle();
    // Normal mode counts the add tile as an item, so this wait also ends for an empty album. Pass
    // false where the list stays empty, or the wait would time out.
    if (expectList) {
      EXPECT_TRUE(runUntil([&] { return !grid->photos().empty(); })) << "the photo list";
      ui_->settle();
    }
    return grid;
  }
  // The items: "+" the add tile, else the photo's id.
  static std::vector<std::string> items(const PXPictureListViewController& grid) {
    // For example, normal mode over P1, P2 and one camera-roll photo gives {"+", "P1", "P2",
    // local(1)}.
    std::vector<std::string> out;
    for (const auto& p : grid.photos())
      out.push_back(!p ? "+" : p->remoteID.get().value_or(p->assetURL.value_or("?")));
    return out;
  }
  // Taps the first bar button view whose item carries that image name, then settles. On failure it
  // prints the whole UI dump, so the missing item can be seen.
  void tapBarItem(const std::string& image) {
    for (auto* view : ui_->find<platform::BarButtonItemView>()) {
      const auto& item = view->item();
      if (item && item->imageName() == image) {
        ui_->tap(*view);
        ui_->settle();
        return;
      }
    }
    FAIL() << "no bar item " << image << "\n" << ui_->dump();
  }
  // Same as tapBarItem, but matches the title, for text items such as "确定".
  void tapBarTitle(const std::string& title) {
    for (auto* view : ui_->find<platform::BarButtonItemView>())
      if (view->item() && view->item()->title() == title) {
        ui_->tap(*view);
        ui_->settle();
        return;
      }
    FAIL() << "no bar item " << title << "\n" << ui_->dump();
  }
  // Searches only the grid's right items and returns the item itself, so a test can read its
  // enabled state after later reloads without tapping it; returns null when no item matches.
  std::shared_ptr<platform::BarButtonItem> barTitled(PXPictureListViewController& grid, const std::string& title) {
    for (const auto& item : grid.navigationItem().rightBarButtonItems())
      if (item->title() == title) return item;
    return nullptr;
  }
  // Opens the album menu with the more button and taps a row (or, for 6 and
  // 7, a button of the strip); the menu closes.
  void menu(PXPictureListViewController& grid, std::int64_t entry) {
    // Opening and closing each advance kPXNavigationMenuDuration, so the menu's animation has
    // ended before the next step.
    tapBarItem("icon_navbar_more");
    ui_->advance(kPXNavigationMenuDuration);
    auto m = grid.navigationMenuView();
    ASSERT_TRUE(m) << ui_->dump();
    // Below 6, the entry is the row index; from 6 up, the link tag picks the strip's link button
    // and any other value picks the TV button.
    if (entry < 6) {
      ui_->tap(*m->buttons()[static_cast<std::size_t>(entry)]);
    } else {
      // The strip is the menu's bottom view; the ASSERT stops the helper when the menu has no
      // PXBottomView.
      auto strip = std::dynamic_pointer_cast<PXBottomView>(m->bottomView());
      ASSERT_TRUE(strip);
      ui_->tap(entry == kPXAlbumMenuLinkTag ? *strip->linkButton() : *strip->tvButton());
    }
    ui_->advance(kPXNavigationMenuDuration);
  }
  // Searches the driver's text dump; the tests use it both for toast texts and for the "items=N"
  // that a collection view shows there.
  bool dumpHas(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }
  // Counts the recorded requests of one service action, so a test can take a count before an
  // action and compare it after.
  std::size_t callsOf(const std::string& action) const { return paras(action).size(); }

  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  // Created with the fixture, so SetUp can install the same objects the tests then read.
  std::shared_ptr<PictureSharingRecorder> sharing_ = std::make_shared<PictureSharingRecorder>();
  std::shared_ptr<PicturePrintRecorder> print_ = std::make_shared<PicturePrintRecorder>();
  std::shared_ptr<platform::NavigationController> nav_;
};

// The cover is set to gP1, so change-cover mode leaves P1 out. Camera-roll photos are added after
// opening and shown by a membership update. Each case enters a mode, checks the items and the
// collection view's count, then leaves.
TEST_F(PXPictureListTest, TheThreeModesShowTheirItems) {
  auto a = storedAlbum("旅行", {"P1", "P2", "P3"});
  a->setCoverGCID(std::string("gP1"));
  ASSERT_TRUE(a->save());
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  addLocalPhotos(a, 2);  // the list's merge keeps only what the service holds
  postMembershipUpdate(a->remoteID);
  ui_->settle();

  struct Case {
    const char* mode;
    std::function<void()> enter;
    std::vector<std::string> items;
    std::function<void()> leave;
  };
  // Normal: "+", three stored and two camera-roll photos, 6 items. Select: only the 3 stored ones.
  // Change cover: stored minus the cover P1, which leaves P2 and P3.
  const Case cases[] = {
      {"normal", [] {}, {"+", "P1", "P2", "P3", local(1), local(2)}, [] {}},
      {"select", [&] { grid->onClickedSelectFileButton(); }, {"P1", "P2", "P3"}, [&] { grid->doCancelEdit(false); }},
      {"change cover", [&] { grid->onClickedChangeCoverButton(); }, {"P2", "P3"}, [&] { grid->doCancelChangeCover(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    c.enter();
    ui_->settle();
    EXPECT_EQ(items(*grid), c.items);
    EXPECT_TRUE(dumpHas("items=" + std::to_string(c.items.size()))) << ui_->dump();
    c.leave();
    ui_->settle();
  }
  // Normal mode: the add tile first; a camera-roll photo shows the uploading icon.
  auto* tile = dynamic_cast<PXPictureCell*>(grid->collectionView().cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
  ASSERT_TRUE(tile);
  EXPECT_FALSE(tile->addPictureView()->isHidden());
  auto* roll = dynamic_cast<PXPictureCell*>(grid->collectionView().cellForItemAtIndexPath(IndexPath::forItem(4, 0)));
  ASSERT_TRUE(roll);
  EXPECT_FALSE(roll->uploadingIconView()->isHidden());
  EXPECT_TRUE(roll->addPictureView()->isHidden());
  // Hidden because the album has photos.
  EXPECT_TRUE(grid->placeholderView()->isHidden());
  // A camera-roll photo opens nothing; a stored one the viewer.
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(4, 0));
  // Tapping local(1) leaves the grid on top.
  EXPECT_EQ(nav_->topViewController(), grid.get());
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(1, 0));
  // Item 1 is P1; after the push transition, another screen is on top.
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_NE(nav_->topViewController(), grid.get());
}

// Each profile gets a new driver, because defaultLayout reads the screen in effect. The sides
// match (width − 10 for insets − the gaps) / columns, rounded down. For 320: (320−10−10)/3 = 100.
// For 414x896: 394/3 = 131.3 → 131. For 736: (414−10−15)/4 = 97.25 → 97.
TEST_F(PXPictureListTest, ThreeColumnsOrFourOnThe736PointPhone) {
  struct Case {
    platform::ScreenProfile profile;
    double side;
  };
  // This profile has the same width as the 736-point phone but a different height, and it gets
  // three columns.
  const platform::ScreenProfile tall414{"phone414x896", {414, 896}, 2, platform::UserInterfaceIdiom::Phone};
  for (const Case& c : {Case{platform::ScreenProfile::phone320x568, 100}, Case{tall414, 131},
                        Case{platform::ScreenProfile::phone414x736, 97}}) {
    SCOPED_TRACE(c.profile.name);
    // The old root and delegate are dropped before the driver they refer to is replaced.
    ui_->window().setRootViewController(nullptr);
    windowDelegate_.reset();
    ui_.reset();
    ui_ = std::make_unique<platform::UiDriver>(c.profile);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    auto layout = PXPictureListViewController::defaultLayout();
    EXPECT_EQ(layout->itemSize(), (platform::Size{c.side, c.side}));
    EXPECT_EQ(layout->minimumLineSpacing(), 5);
    EXPECT_EQ(layout->minimumInteritemSpacing(), 5);
    EXPECT_EQ(layout->sectionInset(), (platform::EdgeInsets{5, 5, 50, 5}));
  }
}

// P9 gets a membership after opening. Notifications for the other album must leave {"+","P1"}; the
// add notification sent by its own album brings in P9, and a membership update with its own id
// brings in P8, for 4 items.
TEST_F(PXPictureListTest, OnlyNotificationsForItsAlbumRefreshIt) {
  auto a = storedAlbum("旅行", {"P1"});
  auto other = storedAlbum("其他", {});
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  EXPECT_EQ(items(*grid), (std::vector<std::string>{"+", "P1"}));
  picture("P9", "gP9");
  QMAlbumMembership::createWith("P9", a->remoteID);

  // The sender is the other album's object, and the grid ignores it.
  platform::NotificationCenter::defaultCenter().post(kAddNewPhotosToAlbumFinishNotification, other.get());
  postMembershipUpdate(other->remoteID);
  EXPECT_EQ(items(*grid), (std::vector<std::string>{"+", "P1"}));

  platform::NotificationCenter::defaultCenter().post(kAddNewPhotosToAlbumFinishNotification, a.get());
  // The post only starts the refresh; draining the loop lets the fetch answer before the items are
  // read.
  loop().runUntilIdle();
  EXPECT_EQ(items(*grid), (std::vector<std::string>{"+", "P1", "P9"}));
  QMAlbumMembership::createWith("P8", a->remoteID);
  picture("P8", "gP8");
  postMembershipUpdate(a->remoteID);
  EXPECT_EQ(items(*grid).size(), 4u);
}

// getPhotoList is scripted to fail with errno 11703. open does not wait for a list, so the test
// settles until the toast appears. The grid then holds no items, not even the add tile.
TEST_F(PXPictureListTest, AFailedPhotoListShowsItsMessageAndAnEmptyGrid) {
  auto a = storedAlbum("旅行", {"P1"});
  gateway_->scriptErrno("getPhotoList", "11703");
  auto grid = open(PXPictureListViewController::initWithAlbum(a), false);
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return dumpHas("获取列表失败");
  })) << ui_->dump();
  EXPECT_TRUE(grid->photos().empty());
  EXPECT_TRUE(dumpHas("items=0")) << ui_->dump();
}

// A stored moment M-1 holds S1 and S2, and the moments cache is reloaded until status 2, so the
// picker can show them. The empty album shows only the add tile and the placeholder.
TEST_F(PXPictureListTest, PhotosPickedOnTheTimelineJoinTheAlbum) {
  auto a = storedAlbum("旅行", {});
  // Two stored photos of one stored moment.
  auto m = PXMoment::create();
  m->remoteID = std::string("M-1");
  m->startAt = 1'500'000'000;
  ASSERT_TRUE(m->save());
  for (const char* id : {"S1", "S2"}) {
    picture(id, std::string("g") + id);
    auto membership = PXMomentMembership::create();
    membership->photoID = id;
    membership->momentID = m->id;
    ASSERT_TRUE(membership->save());
  }
  auto cache = PXMomentsCache::sharedMomentCache();
  // Held by a shared pointer so the completion's copy stays valid however late it runs; the wait
  // reads it atomically.
  auto done = std::make_shared<std::atomic<bool>>(false);
  cache->tickReload([done] { done->store(true); }, false);
  ASSERT_TRUE(runUntil([&] { return done->load() && cache->status() == 2; }));

  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  EXPECT_EQ(items(*grid), std::vector<std::string>{"+"});
  EXPECT_FALSE(grid->placeholderView()->isHidden()) << "an empty album shows the placeholder";
  EXPECT_TRUE(dumpHas("点击来添加照片吧"));
  // The add tile presents, in a navigation controller, a picker for picking up that is tied to
  // this album.
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(0, 0));
  ui_->advance(platform::kModalTransitionDuration);
  auto* presented = dynamic_cast<platform::NavigationController*>(grid->presentedViewController());
  ASSERT_TRUE(presented) << ui_->dump();
  auto picker = std::dynamic_pointer_cast<PXMomentsViewController>(presented->viewControllers().at(0));
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isForPickingUp());
  EXPECT_EQ(picker->album(), a);

  // Ticks S1 and S2 (items 0 and 1 of the picker's grid), then adds them to the album.
  ui_->tapItem(*picker->momentCollectionView(), IndexPath::forItem(0, 0));
  ui_->tapItem(*picker->momentCollectionView(), IndexPath::forItem(1, 0));
  ui_->tap(*picker->addToAlbumButton());
  // Each round advances 0.1 s, so the dismissal and refresh can progress. The wait ends at 3
  // items: "+", S1 and S2.
  ASSERT_TRUE(runUntil([&] {
    ui_->advance(0.1);
    return items(*grid).size() == 3;
  })) << ui_->dump();
  EXPECT_FALSE(grid->presentedViewController());
  auto stored = albums_->albums(albumtest::kAlbumUid);
  ASSERT_EQ(stored.size(), 1u);
  // Sorted, because only the set of ids at the service is compared, not their order.
  std::sort(stored[0].photoIds.begin(), stored[0].photoIds.end());
  EXPECT_EQ(stored[0].photoIds, (std::vector<std::string>{"S1", "S2"}));
  EXPECT_TRUE(grid->placeholderView()->isHidden());
}

// Row 1 enters select mode: a type 2 toolbar, disabled, titled "请选择图片", at window y 568−50 = 518.
// Select mode has no add tile, so item i is P(i+1).
TEST_F(PXPictureListTest, SelectModeSharesPrintsAndRemovesTheTickedPhotos) {
  auto a = storedAlbum("旅行", {"P1", "P2", "P3", "P4"});
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  menu(*grid, 1);
  ASSERT_TRUE(grid->isEditing());
  auto bar = grid->toolBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->type(), 2u);
  EXPECT_FALSE(bar->enabled());
  EXPECT_EQ(grid->title(), "请选择图片");
  EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr), platform::Rect::make(0, 568 - 50, 320, 50))
      << "on the bottom edge of the screen";

  // Ticking three photos sets the title to "已选择3张图片" and enables the bar; ticking them again
  // clears both.
  for (int i : {0, 1, 2}) ui_->tapItem(grid->collectionView(), IndexPath::forItem(i, 0));
  EXPECT_EQ(grid->title(), "已选择3张图片");
  EXPECT_TRUE(bar->enabled());
  for (int i : {0, 1, 2}) ui_->tapItem(grid->collectionView(), IndexPath::forItem(i, 0));
  EXPECT_EQ(grid->title(), "请选择图片");
  EXPECT_FALSE(bar->enabled());

  // Share: the share flow with the photos; the mode stays.
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(1, 0));
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(3, 0));
  ui_->tap(*bar->btnForOperation(PXToolbarOperationShare));
  ASSERT_EQ(sharing_->shares.size(), 1u);
  EXPECT_EQ(sharing_->shares[0].photos, 2u);
  EXPECT_EQ(sharing_->shares[0].sourceType, kQMShareSourcePhotos);
  EXPECT_EQ(sharing_->shares[0].assetSize, 0);
  EXPECT_TRUE(grid->isEditing());

  // Remove: the sheet, setType 2, the refresh on the notification.
  ui_->tap(*bar->btnForOperation(PXToolbarOperationDelete));
  EXPECT_EQ(ui_->alert().title(), platform::localizedString("delete_album_picture_alert"));
  ui_->alert().tap("确定");
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return items(*grid).size() == 3 && dumpHas("删除成功");
  })) << ui_->dump();
  EXPECT_EQ(paras("setAlbumPhotoByPhotoId").back(),
            (Value{{"albumId", a->remoteID}, {"setType", 2}, {"photoIdList", platform::List{"P2", "P4"}}}));
  EXPECT_FALSE(grid->isEditing());
  EXPECT_EQ(items(*grid), (std::vector<std::string>{"+", "P1", "P3"}));
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid)[0].photoIds, (std::vector<std::string>{"P1", "P3"}));

  // Print: the print screen with the ticked photos; the mode ends.
  ui_->advance(3);
  menu(*grid, 1);
  // The items are now P1 and P3, so item 1 is P3. Printing hands {"P3"} to the recorder, presents
  // its screen, ends select mode and restores the album name as title.
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(1, 0));
  ui_->tap(*grid->toolBar()->btnForOperation(PXToolbarOperationPrint));
  ui_->advance(platform::kModalTransitionDuration);
  ASSERT_EQ(print_->printed.size(), 1u);
  EXPECT_EQ(print_->printed[0], std::vector<std::string>{"P3"});
  EXPECT_TRUE(grid->presentedViewController());
  EXPECT_FALSE(grid->isEditing());
  EXPECT_EQ(grid->title(), "旅行");
}

// Thirty photos make the grid long enough to scroll; the tick of item 20 (P20) after scrolling
// must still update the title and the toolbar.
TEST_F(PXPictureListTest, TheToolbarAndTheMenuStayAboveTheCellsWhenTheGridScrollsOrReloads) {
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) ids.push_back("P" + std::to_string(i));
  auto a = storedAlbum("旅行", ids);
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  menu(*grid, 1);
  // The toolbar is checked in window coordinates, so a toolbar placed inside the scrolling content
  // would fail this after 400 points of scroll.
  ui_->scrollTo(grid->collectionView(), {0, 400});
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(20, 0));
  EXPECT_EQ(grid->title(), "已选择1张图片");
  EXPECT_EQ(grid->toolBar()->convertRectToView(grid->toolBar()->bounds(), nullptr),
            platform::Rect::make(0, 568 - 50, 320, 50));
  ui_->tap(*grid->toolBar()->btnForOperation(PXToolbarOperationShare));
  EXPECT_EQ(sharing_->shares.size(), 1u);
  grid->doCancelEdit(false);
  ui_->settle();

  // A refresh while the menu is open: its rows can still be reached.
  tapBarItem("icon_navbar_more");
  ui_->advance(kPXNavigationMenuDuration);
  postMembershipUpdate(a->remoteID);
  ui_->settle();
  // Row 3 ("更换封面") enters change-cover mode.
  ui_->tap(*grid->navigationMenuView()->buttons()[3]);
  ui_->advance(kPXNavigationMenuDuration);
  EXPECT_TRUE(grid->isChangeCoverMode());
}

// Row 3 enters change-cover mode, titled "请选择封面", with "确定" disabled. The album has no cover yet,
// so item 1 is P2. Confirming ends the mode once the service answers.
TEST_F(PXPictureListTest, TheChosenPhotoBecomesTheCoverAndAReloadDisablesTheConfirm) {
  auto a = storedAlbum("旅行", {"P1", "P2", "P3"});
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  menu(*grid, 3);
  ASSERT_TRUE(grid->isChangeCoverMode());
  EXPECT_EQ(grid->title(), "请选择封面");
  auto confirm = barTitled(*grid, "确定");
  ASSERT_TRUE(confirm);
  EXPECT_FALSE(confirm->isEnabled());
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(1, 0));
  EXPECT_TRUE(confirm->isEnabled());
  tapBarTitle("确定");
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return !grid->isChangeCoverMode();
  }));
  // At the service the cover is P2; locally it is gP2, the gcid storedAlbum gave P2.
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid)[0].coverPhotoId, std::optional<std::string>("P2"));
  EXPECT_EQ(a->coverGCID, std::optional<std::string>("gP2"));
  EXPECT_TRUE(dumpHas("更换封面成功"));
  EXPECT_EQ(grid->title(), "旅行");

  // A reload clears the pick: "确定" goes off, and a confirm sends nothing.
  ui_->advance(3);
  menu(*grid, 3);
  EXPECT_EQ(items(*grid), (std::vector<std::string>{"P1", "P3"}));
  ui_->tapItem(grid->collectionView(), IndexPath::forItem(0, 0));
  confirm = barTitled(*grid, "确定");
  EXPECT_TRUE(confirm->isEnabled());
  platform::NotificationCenter::defaultCenter().post(kQMDelPhotosAlbumFinishNotification);
  loop().runUntilIdle();
  ui_->settle();
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_TRUE(grid->collectionView().indexPathsForSelectedItems().empty());
  const auto before = callsOf("setAlbumCoverByPhotoId");
  grid->onClickedConfirmChangeCoverButton();
  loop().runUntilIdle();
  EXPECT_EQ(callsOf("setAlbumCoverByPhotoId"), before);
  EXPECT_TRUE(grid->isChangeCoverMode());
}

// Row 2 opens "修改相册名" with the current name filled in. Each refused text is typed with a trailing
// blank. With blanks removed these become "", "" and "相册", which is the current name, so tapping
// "确定" raises UiDriverError each time.
TEST_F(PXPictureListTest, RenameRefusesAnEmptyNameAndSendsTheBase64) {
  auto a = storedAlbum("相册", {"P1"});
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  menu(*grid, 2);
  EXPECT_EQ(ui_->alert().title(), "修改相册名");
  EXPECT_EQ(ui_->alert().field(0).text(), "相册");
  for (const char* refused : {"", "   ", "相 册"}) {
    SCOPED_TRACE(std::string("\"") + refused + "\"");
    ui_->alert().field(0).setText("");
    ui_->alert().type(std::string(refused) + " ");
    EXPECT_THROW(ui_->alert().tap("确定"), platform::UiDriverError);
  }
  ui_->alert().field(0).setText("");
  // "旅 行" loses its blank; the service gets Base64 of "旅行", and the title changes to it.
  ui_->alert().type("旅 行");
  ui_->alert().tap("确定");
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return grid->title() == "旅行";
  }));
  EXPECT_EQ(paras("setAlbumName").back(),
            (Value{{"albumId", a->remoteID}, {"name", CommonUtil::encBase64Str("旅行")}}));
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid)[0].name, "旅行");
  EXPECT_TRUE(dumpHas("重命名成功"));
}

// Row 5 deletes the album. The test waits until only the root screen is left, then checks that the
// service and the local record both lost the album.
TEST_F(PXPictureListTest, DeletingTheAlbumGoesBack) {
  auto a = storedAlbum("旅行", {"P1"});
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  menu(*grid, 5);
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return nav_->viewControllers().size() == 1;
  }));
  EXPECT_TRUE(albums_->albums(albumtest::kAlbumUid).empty());
  EXPECT_FALSE(QMAlbum::instanceWithRemoteID(a->remoteID));
}

// The service shares the album and returns a key, and the local record is marked shared with that
// key. The link sheet offers three buttons; "复制分享链接" puts the recorder's link on the pasteboard.
TEST_F(PXPictureListTest, TheLinkSheetCopiesTheLinkAndCancelsTheShare) {
  auto a = storedAlbum("旅行", {"P1"});
  const std::string key = call("shareAlbum", Value{{"albumId", a->remoteID}})["shareKey"].stringValue();
  a->isShared = true;
  a->shareKey = key;
  ASSERT_TRUE(a->save());
  auto grid = open(PXPictureListViewController::initWithAlbum(a));

  menu(*grid, kPXAlbumMenuLinkTag);
  EXPECT_EQ(ui_->alert().buttons(), (std::vector<std::string>{"取消分享", "复制分享链接", "取消"}));
  ui_->alert().tap("复制分享链接");
  EXPECT_EQ(platform::GeneralPasteboard::string(), "http://share.local/a/" + key);
  EXPECT_TRUE(dumpHas("复制到剪贴板成功"));

  ui_->advance(3);
  menu(*grid, kPXAlbumMenuLinkTag);
  // Cancelling the share sends cancleAlbumShare with the key; the service clears the key and the
  // local album is no longer shared.
  ui_->alert().tap("取消分享");
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return dumpHas("取消分享成功");
  })) << ui_->dump();
  EXPECT_EQ(paras("cancleAlbumShare").back(), (Value{{"shareKey", key}}));
  EXPECT_FALSE(albums_->albums(albumtest::kAlbumUid)[0].shareKey);
  EXPECT_FALSE(a->isShared);
  // The menu no longer offers the link.
  ui_->advance(3);
  // The reopened menu hides the link button. A second tap on more closes the menu, after which the
  // weak menu pointer is empty.
  tapBarItem("icon_navbar_more");
  auto strip = std::dynamic_pointer_cast<PXBottomView>(grid->navigationMenuView()->bottomView());
  EXPECT_TRUE(strip->linkButton()->isHidden());
  tapBarItem("icon_navbar_more");
  ui_->advance(kPXNavigationMenuDuration);
  EXPECT_FALSE(grid->navigationMenuView());
}

// A device is registered at the service with a Base64 note, the album is shared to its uid, and a
// local QMTV with that uid is bound to the album.
TEST_F(PXPictureListTest, TheTVSheetOpensTheBoundListAndRemovesTheAlbumFromTheBox) {
  auto a = storedAlbum("客厅", {"P1"});
  const Value answer = call("addNewDevc", Value{{"devc_serial", "SER000001"}, {"tv_note", b64("客厅电视")}});
  const std::string uid = answer["userid"].stringValue();
  call("shareAlbumToTv", Value{{"albumId", a->remoteID}, {"oldTvUid", "0"}, {"newTvUid", uid}});
  auto tv = QMTV::findOrCreateByPrimaryKey(Value(uid));
  tv->deviceName = "客厅电视";
  tv->deviceSerial = "SER000001";
  ASSERT_TRUE(tv->save());
  a->bindTV(tv);
  ASSERT_TRUE(a->save());
  auto grid = open(PXPictureListViewController::initWithAlbum(a));

  menu(*grid, kPXAlbumMenuTVTag);
  // "分享到其他电视" pushes the recorder's "bound TVs" screen for this album; the test pops it again
  // before the next menu.
  ui_->alert().tap("分享到其他电视");
  ui_->advance(platform::kPushTransitionDuration);
  ASSERT_EQ(sharing_->tvLists.size(), 1u);
  EXPECT_EQ(sharing_->tvLists[0], a);
  EXPECT_EQ(nav_->topViewController()->title(), "bound TVs");
  nav_->popViewControllerAnimated(false);
  ui_->settle();

  menu(*grid, kPXAlbumMenuTVTag);
  // "取消分享到电视" sends removeAlbum with the album id, clears the service's tvUid and unbinds the
  // local album.
  ui_->alert().tap("取消分享到电视");
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return dumpHas("取消分享到电视成功");
  })) << ui_->dump();
  EXPECT_EQ(paras("removeAlbum").back(), (Value{{"albumId", a->remoteID}}));
  EXPECT_FALSE(albums_->albums(albumtest::kAlbumUid)[0].tvUid);
  EXPECT_FALSE(a->bindedTV());
  ui_->advance(3);
  tapBarItem("icon_navbar_more");
  ui_->advance(kPXNavigationMenuDuration);
  EXPECT_EQ(grid->navigationMenuView()->bounds().size.height, 300) << "no strip: the badge is gone";
}

// An empty album bound to a local TV, with the tip flag set before the push. The stack is root, a
// binding screen, then the grid. The tip names the TV, and "添加照片" presents the picker.
TEST_F(PXPictureListTest, TheBindTVTipOffersToAddPhotosAndBackGoesToTheRoot) {
  auto a = storedAlbum("客厅电视", {});
  auto tv = QMTV::findOrCreateByPrimaryKey(Value("TV1"));
  tv->deviceName = "客厅电视";
  tv->deviceSerial = "SER000001";
  ASSERT_TRUE(tv->save());
  a->bindTV(tv);
  ASSERT_TRUE(a->save());
  auto grid = PXPictureListViewController::initWithAlbum(a);
  grid->setShouldShowBindTVTip(true);
  auto root = std::make_shared<QMBaseViewController>();
  nav_ = std::make_shared<platform::NavigationController>(root);
  ui_->window().setRootViewController(nav_);
  ui_->settle();
  nav_->pushViewController(std::make_shared<QMBaseViewController>(), false);  // the binding screen
  nav_->pushViewController(grid, false);
  ui_->settle();
  EXPECT_EQ(ui_->alert().title(), "提示");
  EXPECT_EQ(ui_->alert().message(),
            "已经绑定了电视\"客厅电视\", 并为它建立了一个相册。在这个相册添加照片即可立即在电视上看到。");
  EXPECT_EQ(ui_->alert().buttons(), (std::vector<std::string>{"等会再说", "添加照片"}));
  ui_->alert().tap("添加照片");
  ui_->advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(grid->presentedViewController());
  grid->dismissViewControllerAnimated(false);
  // Waits for the list that the first fetch answered after the picker was dismissed.
  ASSERT_TRUE(runUntil([&] { return !grid->photos().empty(); }));
  ui_->settle();
  // Back pops both the grid and the binding screen, leaving only the root.
  tapBarItem("icon_navbar_back");
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

TEST_F(PXPictureListTest, EachMenuEntryIsTrackedInTheAlbumPage) {
  // Only the key's and secret's lengths matter here. Reset and a sync on the serial queue leave
  // the event queue empty before the menu is used.
  auto analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
  analytics->setFlushInterval(0);
  analytics->reset();
  analytics->serialQueue()->sync([] {});
  // Syncs first, so records queued by the taps are in eventsQueue; each record becomes "<event>
  // <page>", for example "E3060 V3011".
  auto events = [&] {
    analytics->serialQueue()->sync([] {});
    std::vector<std::string> out;
    for (const Value& record : analytics->eventsQueue())
      out.push_back(record["event"].text() + " " + record["properties"][StringFromQMFDKey(kQMFDPageKey)].text());
    return out;
  };
  auto a = storedAlbum("旅行", {"P1", "P2"});
  auto grid = open(PXPictureListViewController::initWithAlbum(a));
  // Rows 0 to 5 in turn; each opened screen, mode or alert is closed again before the next row.
  menu(*grid, 0);
  ui_->advance(platform::kModalTransitionDuration);
  grid->dismissViewControllerAnimated(false);
  ui_->settle();
  menu(*grid, 1);
  grid->doCancelEdit(false);
  menu(*grid, 2);
  ui_->alert().tap("取消");
  menu(*grid, 3);
  grid->doCancelChangeCover();
  ui_->settle();
  menu(*grid, 4);
  ui_->advance(platform::kModalTransitionDuration);
  grid->dismissViewControllerAnimated(false);
  ui_->settle();
  menu(*grid, 5);
  // Rows 0, 1, 2, 3 and 5 give the five events in order. Row 4 records nothing, though it reached
  // the print recorder once.
  EXPECT_EQ(events(), (std::vector<std::string>{"E3060 V3011", "E3047 V3011", "E3062 V3011", "E3063 V3011",
                                                "E3064 V3011"}));
  EXPECT_EQ(print_->printed.size(), 1u) << "printing the album is not tracked";
  ASSERT_TRUE(runUntil([&] {
    ui_->settle();
    return nav_->viewControllers().size() == 1;
  }));
  // Cleared again, so a later test does not see these events.
  analytics->reset();
  analytics->serialQueue()->sync([] {});
}

}  // namespace
