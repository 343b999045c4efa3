// Test support of the timeline's kit: moments of plain display photos, and a
// data source and delegate that serve them to an expandable collection view
// laid out by PXMomentLayout, configuring each photo square as the
// timeline's provider does.
//
// Threads: the test's (main) thread. Ownership: the fixture owns the view,
// its source and the moments. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Models/PXMomentWrapper.h"
#include "album/model/Models/PXPhoto.h"
#include "album/screens/PXExpandableCollectionView.h"
#include "album/screens/PXMomentLayout.h"
#include "album/screens/PXPhotoSquareCell.h"
#include "platform/foundation/device.h"
#include "platform/ui/ui_driver.h"

// Builds a moment of `photos` photos with remote ids R0, R1, …, each pointing back at the moment;
// zero gives an empty moment.
inline std::shared_ptr<PXMomentWrapper> makeMoment(std::size_t photos) {
  auto moment = std::make_shared<PXMomentWrapper>();
  for (std::size_t i = 0; i < photos; ++i) {
    auto photo = std::make_shared<PXPhoto>();
    photo->remoteID.set("R" + std::to_string(i));
    photo->moment = moment;
    moment->photoCollection.push_back(photo);
  }
  return moment;
}

class MomentsSource : public PXExpandableCollectionViewDataSource,
                      public PXExpandableCollectionViewDelegate,
                      public PXPhotoSquareCellDelegate {
 public:
  // One section per moment and one item per photo, in order.
  std::vector<std::shared_ptr<PXMomentWrapper>> moments;
  std::vector<std::string> keys;  // one per moment; empty: no keys
  std::shared_ptr<PXMomentLayout> layout;
  std::vector<PXPhotoSquareCell*> longPressed;
  std::vector<platform::IndexPath> expanded;
  // Handed to each cell as its delegate; the owner must set it, as Timeline does, or cells get an
  // expired pointer.
  std::weak_ptr<PXPhotoSquareCellDelegate> self;

  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override {
    return static_cast<std::int64_t>(moments.size());
  }
  std::int64_t collectionViewNumberOfItemsInSection(platform::CollectionView&, std::int64_t section) override {
    return static_cast<std::int64_t>(moments[static_cast<std::size_t>(section)]->photoCollection.size());
  }
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      platform::CollectionView& view, platform::IndexPath path) override {
    // Relies on the view having registered PXPhotoSquareCell under "cell", as Timeline and
    // FakeMomentsScreen do; the static cast does not check.
    auto cell = std::static_pointer_cast<PXPhotoSquareCell>(view.dequeueReusableCellWithReuseIdentifier("cell", path));
    const auto& moment = moments[static_cast<std::size_t>(path.section)];
    cell->setPhoto(moment->photoCollection[static_cast<std::size_t>(path.item())]);
    cell->setDelegate(self);
    cell->setMoment(moment);
    // Cells follow the view's multi-select setting, which FakeMomentsScreen ties to editing.
    cell->switchToMultiSelectMode(view.allowsMultipleSelection());
    auto& expandable = static_cast<PXExpandableCollectionView&>(view);
    // Only in a section not expanded is the cell given its index path and the layout's collapse
    // threshold.
    if (!expandable.isSectionExpanded(path.section)) cell->toggleExpandModeWithIndex(path, layout->collapseThreshold());
    cell->setIndexPath(path);
    return cell;
  }
  std::optional<std::string> collectionViewKeyForSection(platform::CollectionView&, std::int64_t section) override {
    // With no keys every section answers nothing; otherwise keys needs an entry for each section
    // asked.
    if (keys.empty()) return std::nullopt;
    return keys[static_cast<std::size_t>(section)];
  }
  std::int64_t collectionViewCollapseThresholdForSection(platform::CollectionView&, std::int64_t) override {
    // Every section shares the layout's threshold, the one the cells get.
    return layout->collapseThreshold();
  }
  void collectionViewDidExpandItemAtIndexPath(platform::CollectionView&, platform::IndexPath path) override {
    expanded.push_back(path);
  }
  std::optional<platform::Size> collectionViewLayoutSizeForItemAtIndexPath(platform::CollectionView&,
                                                                          platform::CollectionViewLayout&,
                                                                          platform::IndexPath path) override {
    // Sizes come from the same layout that lays the view out.
    return layout->sizeForItemAtIndexPath(path);
  }
  // Keeps the cell's address, good only while the view holds that cell.
  void photoSquareCellDidLongPressed(PXPhotoSquareCell& cell) override { longPressed.push_back(&cell); }
};

// A timeline of `counts` photos per moment, in a full-window collection view
// with the timeline's insets (8 on each side) and 2-point gaps.
struct Timeline {
  std::shared_ptr<MomentsSource> source = std::make_shared<MomentsSource>();
  std::shared_ptr<PXMomentLayout> layout = std::make_shared<PXMomentLayout>();
  std::shared_ptr<PXExpandableCollectionView> view;

  Timeline(platform::UiDriver& ui, const std::vector<std::size_t>& counts) {
    // One moment per entry: {3, 0, 5} gives sections of 3, 0 and 5 photos.
    for (std::size_t n : counts) source->moments.push_back(makeMoment(n));
    source->layout = layout;
    // The source hands itself, weakly, to its cells as their long-press delegate.
    source->self = source;
    // Insets are top 0, left 8, bottom 10, right 8.
    layout->setSectionInset(platform::EdgeInsets{0, 8, 10, 8});
    layout->setMinimumLineSpacing(2);
    layout->setMinimumInteritemSpacing(2);
    view = std::make_shared<PXExpandableCollectionView>(ui.window().bounds(), layout);
    view->registerClassForCellWithReuseIdentifier(platform::CollectionView::cellClass<PXPhotoSquareCell>(), "cell");
    view->setDataSource(source);
    view->setDelegate(source);
    ui.window().addSubview(view);
    // Settling lays out and loads the visible cells, so tests can read them at once.
    ui.settle();
  }
};

// Sets the device's idiom and system version for a test's life.
class ScopedDevice {
 public:
  // Saves the current idiom, system name and version, then sets the idiom and the version while
  // keeping the name.
  ScopedDevice(platform::UserInterfaceIdiom idiom, std::string version)
      : idiom_(platform::Device::current().userInterfaceIdiom()),
        name_(platform::Device::current().systemName()),
        version_(platform::Device::current().systemVersion()) {
    platform::Device::current().setUserInterfaceIdiom(idiom);
    platform::Device::current().setSystem(name_, std::move(version));
  }
  // Restores all three saved values when the test's scope ends.
  ~ScopedDevice() {
    platform::Device::current().setUserInterfaceIdiom(idiom_);
    platform::Device::current().setSystem(name_, version_);
  }

 private:
  platform::UserInterfaceIdiom idiom_;
  std::string name_, version_;
};

// --- The moments screens over a real per-user database ---------------------

#include <atomic>
#include <functional>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/screens/PXMomentsDataProvider.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/test_support.h"
#include "platform/text/date_format.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace momentstest {

// 3 March 2014, 12:00 in Asia/Shanghai, and a day.
inline constexpr double kMarch3Noon = 1'393'819'200;
inline constexpr double kDay = 86'400;

// An asset-library URL whose id is n.
inline std::string assetURL(int n) { return "assets-library://asset/asset.JPG?id=" + std::to_string(n) + "&ext=JPG"; }

// The timeline screen as the provider needs it: a full-screen collection
// view laid out by PXMomentLayout, the pull header, the shared moments cache,
// and a record of what the provider asked of it.
class FakeMomentsScreen : public platform::ViewController, public PXMomentsDataProviderDelegate {
 public:
  std::shared_ptr<PXMomentLayout> layout = std::make_shared<PXMomentLayout>();
  std::shared_ptr<PXExpandableCollectionView> collection;
  std::shared_ptr<PXMomentsDataProvider> provider;
  std::shared_ptr<TavoRefreshTableHeaderView> refresh;
  int reloads = 0;
  int selectionChanges = 0;
  int pulls = 0;
  bool refreshing = false;
  std::vector<PXPhotoSquareCell*> opened;

  void loadView() override { setView(std::make_shared<platform::View>(platform::Screen::main().bounds())); }
  void viewDidLoad() override {
    layout->setSectionInset(platform::EdgeInsets{0, 8, 10, 8});
    layout->setMinimumLineSpacing(2);
    layout->setMinimumInteritemSpacing(2);
    collection = std::make_shared<PXExpandableCollectionView>(view()->bounds(), layout);
    collection->registerClassForCellWithReuseIdentifier(platform::CollectionView::cellClass<PXPhotoSquareCell>(),
                                                        "cell");
    // Bounces even over short content, so a pull can reach the refresh header.
    collection->setAlwaysBounceVertical(true);
    view()->addSubview(collection);
    // The header sits 60 points above the content's top, shown only by pulling past it.
    refresh = std::make_shared<TavoRefreshTableHeaderView>(platform::Rect::make(0, -60, view()->bounds().size.width, 60));
    collection->addSubview(refresh);
    // The provider keeps the screen as its delegate, so the screen must already be held by a
    // shared_ptr when its view loads, as showScreen ensures.
    auto self = std::static_pointer_cast<FakeMomentsScreen>(shared_from_this());
    provider = std::make_shared<PXMomentsDataProvider>(self);
    provider->setMomentCache(PXMomentsCache::sharedMomentCache());
    // The cache is set before controllerDidLoad; the header's delegate is set only after.
    provider->controllerDidLoad();
    refresh->setDelegate(provider);
  }

  void momentsDataProviderSelectedPhotosChanged(PXMomentsDataProvider&) override { ++selectionChanges; }
  void momentsDataProviderDidSelectPhotoCell(PXMomentsDataProvider&, PXPhotoSquareCell& cell) override {
    opened.push_back(&cell);
  }
  std::shared_ptr<PXExpandableCollectionView> tableView() override { return collection; }
  platform::ViewController& momentsViewController() override { return *this; }
  void reloadTableView() override {
    ++reloads;
    // The provider gets the shared cache again on each reload, since the shared instance can be
    // released and made anew.
    provider->setMomentCache(PXMomentsCache::sharedMomentCache());
    collection->reloadData();
  }
  // Selection mode is editing, as the timeline keeps it.
  void setEditing(bool editing, bool animated) override {
    platform::ViewController::setEditing(editing, animated);
    // Editing drives the view's multi-select and the provider's select mode together.
    collection->setAllowsMultipleSelection(editing);
    provider->switchSelectMode(editing);
  }
  void toggleSelectingMode(bool on) override { setEditing(on, false); }
  std::shared_ptr<TavoRefreshTableHeaderView> refreshHeaderView() override { return refresh; }
  // Pulls are only counted; `refreshing` is set by the test.
  void pullToRefresh() override { ++pulls; }
  bool isRefreshing() override { return refreshing; }
};

// A driver, the zone pinned to Asia/Shanghai, a fresh application root with
// a signed-in user's database, and the shared moments cache emptied.
class MomentsScreenTest : public ::testing::Test {
 protected:
  // Order: driver, device zone saved and pinned, temporary root, the user's database, then an
  // empty shared cache.
  void SetUp() override {
    ui_ = std::make_unique<platform::UiDriver>();
    previousZone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    root_ = std::make_unique<platform::TemporaryRoot>();
    ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-moments"));
    PXMomentsCache::releaseSharedInstance();
  }
  void TearDown() override {
    // Teardown runs in reverse: the screen goes first and queued main-loop work runs while the
    // cache and database still exist.
    screen_.reset();
    platform::MainLoop::shared().runUntilIdle();
    PXMomentsCache::releaseSharedInstance();
    QMDBManager::releaseSharedInstance();
    // The record store is closed before its temporary root is removed.
    platform::RecordStore::shared().close();
    root_.reset();
    platform::TimeZone::setDevice(previousZone_);
    ui_.reset();
  }

  platform::UiDriver& ui() { return *ui_; }

  // Saves a local photo with its day string and hash "hash-" plus id; a failed save fails the test
  // yet the photo is still returned.
  static std::shared_ptr<PXLocalPhoto> localPhoto(const std::string& id, double time) {
    auto photo = PXLocalPhoto::create();
    photo->photoID = id;
    photo->time = time;
    photo->dateString = dayStringOfTime(time);
    photo->fastHash = "hash-" + id;
    EXPECT_TRUE(photo->save());
    return photo;
  }
  static std::shared_ptr<QMPicture> picture(const std::string& id, double time) {
    auto photo = QMPicture::create();
    photo->photoID = id;
    photo->time = time;
    photo->dateString = dayStringOfTime(time);
    EXPECT_TRUE(photo->save());
    return photo;
  }
  static std::shared_ptr<PXMoment> moment(std::optional<std::string> remoteID, double startAt,
                                          const std::vector<std::string>& photoIDs) {
    // The moment is saved before its memberships, which carry its id, one per photo id.
    auto m = PXMoment::create();
    m->remoteID = std::move(remoteID);
    m->startAt = startAt;
    m->dateString = dayStringOfTime(startAt);
    EXPECT_TRUE(m->save());
    for (const auto& id : photoIDs) {
      auto membership = PXMomentMembership::create();
      membership->photoID = id;
      membership->momentID = m->id;
      EXPECT_TRUE(membership->save());
    }
    return m;
  }
  // A stored moment of `count` stored pictures starting at `startAt`, one
  // minute apart; the ids are "<prefix>-<n>".
  static std::shared_ptr<PXMoment> storedMoment(const std::string& prefix, double startAt, int count) {
    // ("d0", t, 6) saves d0-0 … d0-5 at t, t + 60, …, t + 300 and moment M-d0.
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      ids.push_back(prefix + "-" + std::to_string(i));
      picture(ids.back(), startAt + 60 * i);
    }
    return moment("M-" + prefix, startAt, ids);
  }

  // Reloads the shared cache from the database and waits for its publication.
  static void reloadCache() {
    auto cache = PXMomentsCache::sharedMomentCache();
    // The callback holds the flag through its own shared_ptr copy.
    auto done = std::make_shared<std::atomic<bool>>(false);
    cache->tickReload([done] { done->store(true); }, false);
    // Waits until the callback has run and status() is 2; a false result from runUntil stops the
    // test.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done->load() && cache->status() == 2; }));
  }

  // The screen in the window over the cache as it is now (inside a
  // navigation controller when one is given).
  FakeMomentsScreen& showScreen(std::function<std::shared_ptr<platform::ViewController>(
                                    std::shared_ptr<FakeMomentsScreen>)> container = {}) {
    // The cache is reloaded before the screen exists, so its viewDidLoad reads the published data.
    reloadCache();
    screen_ = std::make_shared<FakeMomentsScreen>();
    // With a container, its result becomes the root and holds the screen; settling loads the
    // views.
    ui().window().setRootViewController(container ? container(screen_) : screen_);
    ui().settle();
    // The reference holds until screen_ is reset in TearDown or replaced by another showScreen.
    return *screen_;
  }

  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<platform::TemporaryRoot> root_;
  std::shared_ptr<FakeMomentsScreen> screen_;
  // Replaced in SetUp by the device zone, which TearDown restores.
  platform::TimeZone previousZone_ = platform::TimeZone::utc();
};

}  // namespace momentstest
