// The album list and its swipeable cell over real HTTP against the local
// album service, on a real database file and the virtual clock, in the
// driver's window inside a tab bar; the share and print screens through
// recording modules. One road through the screens as a person takes it
// (create, fill from the timeline picker, share and copy the link, rename,
// delete), the service and the SQLite rows compared after each step and the
// list's dump kept in testdata/album_list_road.txt (PLIMBO_WRITE_GOLDEN=1
// writes it again).
#include "album/screens/PXAlbumListViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Client/test_support.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/screens/PXMomentsViewController.h"
#include "album/screens/PXPictureListViewController.h"
#include "album/screens/test_support.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "platform/core/notification_center.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "service/Fieldmill/FDAnalytics.h"

namespace {

using platform::IndexPath;
using platform::Rect;
using platform::Value;

// Records every shareObject call (album name, sourceType, assetSize) and presents nothing. The
// other hooks return nullptr, except the link builder, which returns a fixed prefix followed by
// the key so that a copied link can be predicted from the key alone.
class SharingRecorder : public QMSharingModule {
 public:
  // One recorded share; album is empty when the share object carries no album.
  struct Share {
    std::string album;
    int sourceType;
    int assetSize;
  };
  std::vector<Share> shares;
  void shareObject(platform::ViewController&, const QMShareObject& object, int sourceType, int assetSize) override {
    // The album pointer can be null; the empty name keeps one record per call, so shares.size()
    // still counts the calls.
    shares.push_back({object.album ? object.album->name : "", sourceType, assetSize});
  }
  std::shared_ptr<platform::View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>&,
                                                                 DownloadCompletion) override {
    return nullptr;
  }
  std::string photoShareURLForKey(const std::string& key) override { return "http://share.local/a/" + key; }
  std::shared_ptr<platform::ViewController> tvBindedListForAlbum(const std::shared_ptr<QMAlbum>&) override {
    return nullptr;
  }
};

// Keeps the remote IDs of each batch passed to printControllerWithPhotos, one entry per batch. It
// reports no photo as saved, and its other print hooks do nothing.
class PrintRecorder : public QMPrintModule {
 public:
  std::vector<std::vector<std::string>> printed;
  bool isPhotoIDSaved(const std::string&) override { return false; }
  void addPhotosToPrint(const std::vector<std::string>&) override {}
  void showPrintListButtonAndRefreshBadge(bool) override {}
  std::shared_ptr<platform::ViewController> animationControllerWithImage(platform::ImagePtr,
                                                                         std::function<void()>) override {
    return nullptr;
  }
  std::shared_ptr<platform::ViewController> printControllerWithPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos) override {
    std::vector<std::string> ids;
    // A photo without a remote ID is recorded as "?", so it still counts in the batch and shows up
    // in a failure message.
    for (const auto& p : photos) ids.push_back(p->remoteID.get().value_or("?"));
    printed.push_back(ids);
    // A plain titled screen is returned so the test can find its title in the dump once the modal
    // transition has run.
    auto screen = std::make_shared<platform::ViewController>();
    screen->setTitle("print stand-in");
    return screen;
  }
};

// Adds UI to the album-service fixture: a phone-sized driver, a window delegate, the registered
// album screens and the two recorders installed as global modules. list_, nav_ and tabs_ hold the
// screens that open() builds, and TearDown releases them in order.
class PXAlbumListTest : public albumtest::AlbumServiceTest {
 protected:
  void SetUp() override {
    // The service fixture comes up first; the UI pieces are built on top of it and torn down
    // before it.
    albumtest::AlbumServiceTest::SetUp();
    ui_ = std::make_unique<platform::UiDriver>(platform::ScreenProfile::phone320x568);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    QMRegisterAlbumScreensInterface();
    platform::Resources::registerFolder("browser");
    // The recorders are installed globally so that the list's share and print actions reach them;
    // TearDown uninstalls them so that no later test sees this fixture's objects.
    QMSharingModule::install(sharing_);
    QMPrintModule::install(print_);
  }
  void TearDown() override {
    QMSharingModule::install(nullptr);
    QMPrintModule::install(nullptr);
    // ui_ is null if SetUp stopped before creating it. Clearing the root first takes the screens
    // out of the window before the references below are dropped.
    if (ui_) ui_->window().setRootViewController(nullptr);
    tabs_.reset();
    nav_.reset();
    list_.reset();
    // Drains work the released controllers left queued while the driver and the service still
    // exist; only then are the driver and the service fixture destroyed.
    loop().runUntilIdle();
    windowDelegate_.reset();
    ui_.reset();
    albumtest::AlbumServiceTest::TearDown();
  }

  // An album at the service and its stored record, changed at `modified`.
  // Each a minute after the one before, so that the service's list orders them.
  std::shared_ptr<QMAlbum> stored(const std::string& name, const std::vector<std::string>& photos = {}) {
    // Moves the virtual clock a minute before each album, so lastModifyTime grows with every call:
    // three calls stamp now+60, now+120 and now+180, and the list shows the last one first.
    ui_->advance(60);
    const std::int64_t id = serviceAlbum(name, {});
    for (const auto& p : photos) picture(p, "g" + p);
    // The photos are created and attached at the service in one call, and only when there are any.
    if (!photos.empty()) {
      platform::List ids(photos.begin(), photos.end());
      call("setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", 1}, {"photoIdList", ids}});
    }
    // The local record carries the service id and the photo count. Saving it lets the list show
    // the album from the database before any fetch answers.
    auto a = album(id, name, photos.size());
    a->lastModifyTime = static_cast<std::int64_t>(platform::Clock::now());
    EXPECT_TRUE(a->save());
    return a;
  }

  // The list in the second tab of a tab bar, selected; waits for the first fetch.
  void open(bool waitForFetch = true) {
    // Counting earlier fetches lets the wait below tell this list's first fetch from those of a
    // previous open().
    const std::size_t before = callsOf("getAlbumListToDevc");
    list_ = std::make_shared<PXAlbumListViewController>();
    // The list sits at the root of a QMPictureNav in the second tab. The first tab is a plain
    // navigation stack, so the list is reached only by selecting index 1.
    nav_ = std::make_shared<QMPictureNav>(list_);
    auto first = std::make_shared<platform::ViewController>();
    first->setTitle("时光");
    tabs_ = std::make_shared<platform::TabBarController>();
    tabs_->setViewControllers({std::make_shared<platform::NavigationController>(first), nav_});
    tabs_->setSelectedIndex(1);
    // Setting the root loads the selected tab's views, which starts the list's fetch.
    ui_->window().setRootViewController(tabs_);
    ui_->settle();
    if (waitForFetch) {
      // Past the loading view's delay, its going means the fetch answered.
      settleFor(kQMLoadingViewDelay);
      EXPECT_TRUE(waitFor([&] { return callsOf("getAlbumListToDevc") > before && !qm_loadingView(*list_); }));
      // Waiting out the pull-end delay lets the refresh header finish returning before the test
      // looks at the table.
      settleFor(kPXAlbumListPullEndDelay);
    }
  }
  void settleFor(double seconds) {
    ui_->advance(seconds);
    ui_->settle();
  }
  // Settles the UI on each round so that asynchronous completions reach the screens before pred is
  // checked; false means runUntil gave up.
  bool waitFor(const std::function<bool()>& pred) {
    return runUntil([&] {
      ui_->settle();
      return pred();
    });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& a : list_->albums()) out.push_back(a->name);
    return out;
  }
  // Each album is its own section with a single row, so row 0 of a section is that album's cell.
  // The driver's dump is printed when no such cell is visible.
  PXAlbumListCell& cell(std::int64_t section) {
    auto* c = dynamic_cast<PXAlbumListCell*>(list_->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, section)));
    EXPECT_TRUE(c) << ui_->dump();
    return *c;
  }
  void swipeOpen(std::int64_t section) {
    std::vector<platform::PanSample> samples;
    // Six samples move left in 20-point steps to −120, and a seventh repeats −120 so that the pan
    // ends without movement. 120 points is past the 100-point button strip checked in the cell
    // test.
    for (int i = 1; i <= 6; ++i) samples.push_back(platform::PanSample{platform::Point{-120.0 * i / 6, 0}});
    samples.push_back(platform::PanSample{platform::Point{-120, 0}});
    ui_->pan(cell(section), samples);
    // Waits out the deceleration so the row has come to rest, open or closed, before the caller
    // looks at it.
    settleFor(platform::kScrollDecelerationDuration);
  }
  void more(std::int64_t section) {
    // A result overlay goes first (its delay grows with its text).
    for (int i = 0; i < 100 && QMProgressController::hasProgressShowing(); ++i) settleFor(kQMProgressAnimationDuration);
    swipeOpen(section);
    // The more button is only reachable once the row is open, which is why the swipe comes first.
    ui_->tap(*cell(section).moreButton());
    ui_->settle();
  }
  bool dumpHas(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }
  // Each recorded call of the action at the service counts as one.
  std::size_t callsOf(const std::string& action) const { return paras(action).size(); }

  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  std::shared_ptr<SharingRecorder> sharing_ = std::make_shared<SharingRecorder>();
  std::shared_ptr<PrintRecorder> print_ = std::make_shared<PrintRecorder>();
  std::shared_ptr<PXAlbumListViewController> list_;
  std::shared_ptr<QMPictureNav> nav_;
  std::shared_ptr<platform::TabBarController> tabs_;
};

// A delegate that notes the taps of its cells.
class TapLog : public PXAlbumCellDelegate {
 public:
  std::vector<std::string> taps;
  void onClickedShareButton(PXAlbumListCell& cell, platform::Button& b) override {
    taps.push_back("share " + cell.album()->name + " " + std::to_string(b.tag()));
  }
  void onClickedMoreButton(PXAlbumListCell& cell, platform::Button& b) override {
    taps.push_back("more " + cell.album()->name + " " + std::to_string(b.tag()));
  }
};

// Each case builds a bare cell outside any table, at a given reuse identifier and height, and
// checks where its utility buttons sit. In cover style the two buttons share the height left after
// a 30-point margin at top and bottom: at 220, (220 − 60) / 2 = 80, so share spans 30–110 and more
// spans 110–190; at 500 each is 220 tall. In list style they sit side by side, 45 wide at x 5 and
// 50, the full 82 high.
TEST(PXAlbumListCellTest, TheButtonsStackInCoverStyleAndSitSideBySideInListStyle) {
  platform::UiDriver ui;
  QMRegisterAlbumScreensInterface();
  struct Case {
    const char* identifier;
    double height;
    Rect share, more;
    bool cover;
  };
  const Case cases[] = {
      {kPXAlbumCoverCellIdentifier, 220, Rect::make(0, 30, 100, 80), Rect::make(0, 110, 100, 80), true},
      {kPXAlbumCoverCellIdentifier, 500, Rect::make(0, 30, 100, 220), Rect::make(0, 250, 100, 220), true},
      {kPXAlbumListCellIdentifier, 82, Rect::make(5, 0, 45, 82), Rect::make(50, 0, 45, 82), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.identifier) + " " + std::to_string(c.height));
    auto cell = PXAlbumListCell::cellWithReuseId(c.identifier);
    auto log = std::make_shared<TapLog>();
    cell->setTapDelegate(log);
    auto a = QMAlbum::create();
    a->name = "旅行";
    cell->setAlbum(a);
    cell->setFrame(Rect::make(0, 0, 320, c.height));
    ui.window().addSubview(cell);
    ui.settle();
    EXPECT_EQ(cell->rightUtilityButtonWidth(), 100);
    EXPECT_EQ(cell->rightUtilityButtons().size(), 1u);
    // The button strip starts at x = 320, the cell's width, just past the right edge, until the
    // row is opened.
    EXPECT_EQ(cell->rightButtonsView()->frame(), Rect::make(320, 0, 100, c.height));
    EXPECT_EQ(cell->shareButton()->frame(), c.share);
    EXPECT_EQ(cell->moreButton()->frame(), c.more);
    EXPECT_EQ(cell->albumView()->frame(), cell->contentView().bounds());
    // Only the cover identifier gives a PXAlbumCoverView; the list identifier gives some other
    // album view.
    EXPECT_EQ(dynamic_cast<PXAlbumCoverView*>(cell->albumView().get()) != nullptr, c.cover);
    EXPECT_EQ(cell->albumView()->album(), a);

    // Opens the row without animation so that both buttons are on screen for the taps that follow.
    cell->showRightUtilityButtonsAnimated(false);
    ui.settle();
    ui.tap(*cell->shareButton());
    ui.tap(*cell->moreButton());
    EXPECT_EQ(log->taps, (std::vector<std::string>{"share 旅行 10000", "more 旅行 10001"}));
    // Selecting and then deselecting, with the scroll animation waited out, must bring the row
    // back to its centre.
    cell->setSelected(true, false);
    cell->setSelected(false, false);
    ui.advance(platform::kScrollAnimationDuration);
    EXPECT_EQ(cell->cellState(), platform::SwipeableCellState::Center) << "deselection hides the buttons";
    cell->removeFromSuperview();
  }
}

TEST_F(PXAlbumListTest, TheSecondTabOfThePixoryTabBarIsTheAlbumList) {
  // The storyboard's tab bar must hold exactly two stacks, the second a QMPictureNav whose root is
  // the album list.
  auto tabs = std::dynamic_pointer_cast<platform::TabBarController>(
      platform::Storyboard::storyboardWithName(kPXPixoryStoryboardName)
          ->instantiateViewControllerWithIdentifier(kPXPixoryTabBarIdentifier));
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->viewControllers().size(), 2u);
  auto* nav = dynamic_cast<QMPictureNav*>(tabs->viewControllers()[1].get());
  ASSERT_TRUE(nav);
  EXPECT_TRUE(dynamic_cast<PXAlbumListViewController*>(nav->viewControllers().front().get()));
}

// Three albums stored a minute apart. The cover row height depends on the idiom: 500 on a pad, and
// 220 on a phone or an unspecified idiom. The list style is 82 high for all three.
TEST_F(PXAlbumListTest, AlbumsShowNewestChangeFirstInBothStylesOnPhoneAndPad) {
  stored("old");
  stored("mid");
  stored("new");
  struct Case {
    platform::UserInterfaceIdiom idiom;
    double cover;
  };
  for (const Case& c : {Case{platform::UserInterfaceIdiom::Phone, 220}, Case{platform::UserInterfaceIdiom::Pad, 500},
                        Case{platform::UserInterfaceIdiom::Unspecified, 220}}) {
    SCOPED_TRACE(c.cover);
    // Sets the device idiom and system version for this iteration only.
    ScopedDevice device(c.idiom, "7.0");
    open();
    EXPECT_EQ(names(), (std::vector<std::string>{"new", "mid", "old"}));
    EXPECT_EQ(list_->tableView()->rowHeight(), c.cover);
    EXPECT_EQ(cell(0).reuseIdentifier(), kPXAlbumCoverCellIdentifier);
    EXPECT_EQ(cell(0).album()->name, "new");
    EXPECT_TRUE(list_->placeholderView()->isHidden());
    EXPECT_TRUE(dumpHas("封面")) << ui_->dump();
    // The style buttons switch the table between list and cover rows; the albums keep their order.
    ui_->tap(*ui_->withText("列表").front());
    EXPECT_EQ(list_->tableView()->rowHeight(), 82);
    EXPECT_EQ(cell(0).reuseIdentifier(), kPXAlbumListCellIdentifier);
    EXPECT_EQ(names(), (std::vector<std::string>{"new", "mid", "old"}));
    EXPECT_EQ(cell(2).album()->name, "old");
    ui_->tap(*ui_->withText("封面").front());
    EXPECT_EQ(list_->tableView()->rowHeight(), c.cover);
    EXPECT_EQ(cell(1).album()->name, "mid");
    // Gray 5-point gaps stand between the albums.
    EXPECT_EQ(list_->tableView()->rectForSection(1).height(), c.cover + 10);
    // Clearing the root lets the next iteration's open() build a fresh list under its own device.
    ui_->window().setRootViewController(nullptr);
    ui_->settle();
  }
}

TEST_F(PXAlbumListTest, WithNoAlbumThePlaceholderOpensTheCreateAlert) {
  open();
  // With nothing stored and nothing at the service, the placeholder is shown, and its button opens
  // the create alert.
  EXPECT_FALSE(list_->placeholderView()->isHidden());
  EXPECT_TRUE(dumpHas("点击添加相册")) << ui_->dump();
  ui_->tap(*list_->placeholderView()->button());
  EXPECT_EQ(ui_->alert().title(), "新建相簿");
  EXPECT_EQ(ui_->alert().message(), "请为此相簿输入名称");
  ui_->alert().tap("取消");
}

// The fetch is held, so only the database can fill the list. The loading view must appear after
// its delay and stay until the held fetch is released.
TEST_F(PXAlbumListTest, StoredAlbumsShowAtOnceAndTheLoadingViewStaysUntilTheFetchAnswers) {
  stored("旅行");
  hold("getAlbumListToDevc");
  open(false);
  EXPECT_EQ(names(), (std::vector<std::string>{"旅行"}));
  settleFor(kQMLoadingViewDelay);
  EXPECT_TRUE(qm_loadingView(*list_)) << ui_->dump();
  gateway_->releaseAction("getAlbumListToDevc");
  ASSERT_TRUE(waitFor([&] { return qm_loadingView(*list_) == nullptr; })) << ui_->dump();
  EXPECT_EQ(names(), (std::vector<std::string>{"旅行"}));
}

TEST_F(PXAlbumListTest, AFailedFetchWithNothingStoredShowsThePlaceholderUnderTheAlertAndEndsThePull) {
  open();
  // The next list fetch fails with this errno; the code is passed through as given.
  gateway_->scriptErrno("getAlbumListToDevc", "10001");
  // Starts a pull-style reload by hand; reloading() is true from here until the pull ends.
  list_->reloadTableViewDataSource();
  EXPECT_TRUE(list_->reloading());
  ASSERT_TRUE(waitFor([&] {
    // Advancing a tenth of a second per round lets the failure's timers run until its alert shows.
    ui_->advance(0.1);
    return dumpHas("网络故障");
  })) << ui_->dump();
  EXPECT_FALSE(list_->placeholderView()->isHidden());
  ui_->alert().tap("确定");
  settleFor(kPXAlbumListPullEndDelay);
  EXPECT_FALSE(list_->reloading());
  // Once the pull has ended, the refresh header sits 200 points above the table, out of view.
  EXPECT_EQ(list_->refreshHeaderView()->frame(), Rect::make(0, -200, 320, 200));
}

TEST_F(PXAlbumListTest, CreatingFollowsTheFieldSendsTheNameWithoutSpacesAndPushesTheGridOnTop) {
  open();
  // The last bar button on the list's bar is the one that opens the create alert.
  ui_->tap(*ui_->find<platform::BarButtonItemView>().back());
  struct Step {
    const char* typed;
    bool enabled;
  };
  // The save button follows the field: it is disabled for empty and all-space text and enabled as
  // soon as a non-space character is typed.
  for (const Step& s : {Step{"", false}, Step{"  ", false}, Step{"a b", true}}) {
    ui_->alert().field(0).setText("");
    ui_->alert().type(s.typed);
    auto* alert = dynamic_cast<platform::AlertView*>(&ui_->alert().item());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->isFirstOtherButtonEnabled(), s.enabled) << '"' << s.typed << '"';
  }
  ui_->alert().tap("存储");
  ASSERT_TRUE(waitFor([&] { return nav_->viewControllers().size() == 2; })) << ui_->dump();
  // Spaces are removed before sending, so "a b" goes out as "ab", base64-encoded in addAlbum's
  // name.
  EXPECT_EQ(paras("addAlbum").back()["name"].text(), CommonUtil::encBase64Str("ab"));
  auto* grid = dynamic_cast<PXPictureListViewController*>(nav_->topViewController());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->album()->name, "ab");

  // Another screen on top: no push, the album shows at the next appearance.
  nav_->popToRootViewControllerAnimated(false);
  auto other = std::make_shared<platform::ViewController>();
  nav_->pushViewController(other, false);
  ui_->settle();
  list_->onClickedAddAlbumBtn();
  ui_->alert().type("冬天");
  ui_->alert().tap("存储");
  ASSERT_TRUE(waitFor([&] { return albums_->albums(albumtest::kAlbumUid).size() == 2; }));
  ASSERT_TRUE(waitFor([&] { return dumpHas("创建成功"); })) << ui_->dump();
  EXPECT_EQ(nav_->topViewController(), other.get());
  nav_->popViewControllerAnimated(false);
  ui_->settle();
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(PXAlbumListTest, TheMoreSheetOffersPrintAndCoverOnlyForAlbumsWithPictures) {
  stored("empty");
  stored("full", {"P1"});
  open();
  struct Case {
    std::int64_t section;
    std::vector<std::string> buttons;
  };
  // "full" was stored after "empty", so it is newest and takes section 0. Only that album gets the
  // print and cover entries.
  for (const Case& c : {Case{0, {"删除相册", "修改相册名称", "冲印相册", "更换封面", "取消"}},
                        Case{1, {"删除相册", "修改相册名称", "取消"}}}) {
    more(c.section);
    EXPECT_EQ(ui_->alert().buttons(), c.buttons);
    ui_->alert().tap("取消");
    settleFor(platform::kScrollAnimationDuration);
    // Closing the sheet also closes the row that was swiped open.
    EXPECT_EQ(cell(c.section).cellState(), platform::SwipeableCellState::Center) << "the sheet closes the row";
  }
}

TEST_F(PXAlbumListTest, DeletingRemovesTheSectionAtOnceAndTheLastBringsThePlaceholder) {
  stored("a");
  stored("b");
  open();
  // "b" is newest, so it is section 0 and "a" is section 1. The album object and the cell are kept
  // to show that deleting touches neither.
  const QMAlbum* kept = list_->albums()[1].get();
  const PXAlbumListCell* keptCell = &cell(1);
  more(0);
  ui_->alert().tap("删除相册");
  ASSERT_TRUE(waitFor([&] { return names().size() == 1; }));
  EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(list_->tableView()->numberOfSections(), 1);
  // The same object means the list removed the section locally rather than fetching the albums
  // again.
  EXPECT_EQ(list_->albums()[0].get(), kept) << "the list was not read again";
  EXPECT_EQ(&cell(0), keptCell) << "the surviving row keeps its cell";
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).size(), 1u);
  // The deleted album's local row is gone as well.
  EXPECT_TRUE(QMAlbum::instancesWhere("name = ?", {Value("b")}).empty());
  more(0);
  ui_->alert().tap("删除相册");
  ASSERT_TRUE(waitFor([&] { return names().empty(); }));
  EXPECT_FALSE(list_->placeholderView()->isHidden());
  EXPECT_TRUE(albums_->albums(albumtest::kAlbumUid).empty());
}

TEST_F(PXAlbumListTest, RenamingRefusesEmptyAndBlankNames) {
  stored("相册");
  open();
  more(0);
  ui_->alert().tap("修改相册名称");
  EXPECT_EQ(ui_->alert().title(), "修改相册名");
  EXPECT_EQ(ui_->alert().field(0).text(), "相册");
  // Refused names are empty text, blank text, the current name, and the current name with spaces,
  // since " 相 册 " loses its spaces and becomes "相册". For each one, the driver throws on the tap of
  // the confirm button.
  for (const char* refused : {"", "   ", "相册", " 相 册 "}) {
    ui_->alert().field(0).setText("");
    ui_->alert().type(refused);
    EXPECT_THROW(ui_->alert().tap("确定"), platform::UiDriverError) << '"' << refused << '"';
  }
  ui_->alert().field(0).setText("");
  // "旅 行" is accepted and stored without its space as "旅行", at the service and in the cell, after
  // a single setAlbumName call.
  ui_->alert().type("旅 行");
  ui_->alert().tap("确定");
  ASSERT_TRUE(waitFor([&] { return dumpHas("重命名成功"); })) << ui_->dump();
  EXPECT_EQ(paras("setAlbumName").size(), 1u);
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).name, "旅行");
  EXPECT_EQ(cell(0).album()->name, "旅行");
}

TEST_F(PXAlbumListTest, PrintingFetchesThePhotosAndChangingTheCoverPresentsTheGridEachTracked) {
  // The shared analytics instance, with a zero flush interval and emptied by reset, keeps this
  // test's events in its queue to be read.
  auto analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
  analytics->setFlushInterval(0);
  analytics->reset();
  // A no-op sync on the serial queue returns only after the work queued before it has run, here
  // the reset.
  analytics->serialQueue()->sync([] {});
  // Reads each queued record's event and page property after the queue has drained; an event
  // without a page gives an empty second part.
  auto events = [&] {
    analytics->serialQueue()->sync([] {});
    std::vector<std::string> out;
    for (const Value& record : analytics->eventsQueue())
      out.push_back(record["event"].text() + " " + record["properties"][StringFromQMFDKey(kQMFDPageKey)].text());
    return out;
  };
  stored("full", {"P1", "P2"});
  open();

  more(0);
  ui_->alert().tap("冲印相册");
  ASSERT_TRUE(waitFor([&] { return !print_->printed.empty(); })) << ui_->dump();
  EXPECT_EQ(print_->printed.back(), (std::vector<std::string>{"P1", "P2"}));
  settleFor(platform::kModalTransitionDuration);
  EXPECT_TRUE(dumpHas("print stand-in")) << ui_->dump();
  list_->dismissViewControllerAnimated(false);
  ui_->settle();

  // The next photo-list fetch fails with this errno, so the second print attempt must show the
  // failure and leave the recorder at one batch.
  gateway_->scriptErrno("getPhotoList", "11703");
  more(0);
  ui_->alert().tap("冲印相册");
  ASSERT_TRUE(waitFor([&] { return dumpHas("获取相册照片列表失败"); })) << ui_->dump();
  EXPECT_EQ(print_->printed.size(), 1u);

  more(0);
  ui_->alert().tap("更换封面");
  settleFor(platform::kModalTransitionDuration);
  // Changing the cover presents a navigation stack modally, with the grid in change-cover mode at
  // its root.
  auto* presented = dynamic_cast<platform::NavigationController*>(list_->presentedViewController());
  ASSERT_TRUE(presented);
  auto* grid = dynamic_cast<PXPictureListViewController*>(presented->viewControllers().front().get());
  ASSERT_TRUE(grid);
  EXPECT_TRUE(grid->isChangeCoverMode());
  list_->dismissViewControllerAnimated(false);
  ui_->settle();

  more(0);
  ui_->alert().tap("修改相册名称");
  ui_->alert().tap("取消");
  more(0);
  ui_->alert().tap("删除相册");
  ASSERT_TRUE(waitFor([&] { return names().empty(); }));
  // The events are compared as one sequence, one record each in the order the steps above produced
  // them.
  EXPECT_EQ(events(), (std::vector<std::string>{"E3063 V3011", "E3085 ", "E3063 V3011", "E3063 V3011",
                                                "E3062 V3011", "E3064 V3011"}));
  // Emptied again so no event queued here reaches a later test.
  analytics->reset();
  analytics->serialQueue()->sync([] {});
}

TEST_F(PXAlbumListTest, TheSwipesShareStartsTheAlbumShareAndASwipeClosesAnotherRow) {
  stored("a");
  // "b" is stored last, so it takes section 0, and "a" is in section 1.
  stored("b", {"P1"});
  open();
  swipeOpen(0);
  EXPECT_EQ(cell(0).cellState(), platform::SwipeableCellState::Right);
  swipeOpen(1);
  EXPECT_EQ(cell(1).cellState(), platform::SwipeableCellState::Right);
  // Opening a second row closes the row that was open before it.
  EXPECT_EQ(cell(0).cellState(), platform::SwipeableCellState::Center) << "one row open at a time";
  ui_->tap(*cell(1).shareButton());
  // The driver throws because a closed row's button cannot be reached.
  EXPECT_THROW(ui_->tap(*cell(0).shareButton()), platform::UiDriverError) << "a closed row's button is out of reach";
  ASSERT_EQ(sharing_->shares.size(), 1u);
  // The share tapped in section 1 is the share of "a", passed with the album source type and the
  // asset size as the list gives them.
  EXPECT_EQ(sharing_->shares[0].album, "a");
  EXPECT_EQ(sharing_->shares[0].sourceType, kQMShareSourceAlbum);
  EXPECT_EQ(sharing_->shares[0].assetSize, 2);
}

TEST_F(PXAlbumListTest, AMembershipUpdateFetchesTheListAgainAndARowOpensItsGrid) {
  stored("a");
  open();
  const std::size_t before = callsOf("getAlbumListToDevc");
  // Only the service gets "b", so it can reach the list only through a new fetch.
  serviceAlbum("b");
  // A membership update for any album must make the list fetch again.
  platform::NotificationCenter::defaultCenter().post(kAlbumMembershipDidUpdateNotification, nullptr,
                                                     Value{{kAlbumMembershipDidUpdateAlbumIdKey, 1}});
  ASSERT_TRUE(waitFor([&] { return callsOf("getAlbumListToDevc") > before && names().size() == 2; }))
      << ui_->dump();
  ui_->tapRow(*list_->tableView(), IndexPath::forRow(0, 1));
  settleFor(platform::kPushTransitionDuration);
  auto* grid = dynamic_cast<PXPictureListViewController*>(nav_->topViewController());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->album()->name, names()[1]);
}

// --- one road through the screens ---

// Shares as the application's share flow does at the service: the album's
// link is made ("shareAlbum") and kept on its record; the links are the
// recorder's.
class LinkSharing : public SharingRecorder {
 public:
  std::shared_ptr<std::vector<std::string>> keys = std::make_shared<std::vector<std::string>>();
  void shareObject(platform::ViewController& from, const QMShareObject& object, int sourceType,
                   int assetSize) override {
    SharingRecorder::shareObject(from, object, sourceType, assetSize);
    if (!object.album) return;
    QMPictureClient::sharedClient()->shareAlbum(
        object.album, 0, [keys = keys](const std::optional<std::string>& key, const platform::OptionalError&) {
          keys->push_back(key.value_or(""));
        });
  }
};

// Adds a timeline cache and a sharing module that really creates links. The moments cache instance
// is released before and after each test so that none built here carries over; LinkSharing
// replaces the recorder the base fixture installed.
class PXAlbumRoadTest : public PXAlbumListTest {
 protected:
  void SetUp() override {
    PXAlbumListTest::SetUp();
    PXMomentsCache::releaseSharedInstance();
    QMSharingModule::install(linkSharing_);
  }
  void TearDown() override {
    PXAlbumListTest::TearDown();
    PXMomentsCache::releaseSharedInstance();
  }

  // Stored photos of one stored moment, in the timeline's cache.
  void storedMoment(const std::vector<std::string>& ids) {
    auto m = PXMoment::create();
    m->remoteID = std::string("M-1");
    m->startAt = 1'500'000'000;
    ASSERT_TRUE(m->save());
    for (const auto& id : ids) {
      picture(id, "g" + id);
      auto membership = PXMomentMembership::create();
      membership->photoID = id;
      membership->momentID = m->id;
      ASSERT_TRUE(membership->save());
    }
    auto cache = PXMomentsCache::sharedMomentCache();
    auto done = std::make_shared<std::atomic<bool>>(false);
    cache->tickReload([done] { done->store(true); }, false);
    // Both conditions are needed: the callback alone may come before the cache status has been
    // updated.
    ASSERT_TRUE(runUntil([&] { return done->load() && cache->status() == 2; }));
  }

  // The service's albums and the SQLite rows say the same: names, share
  // keys, members and counts.
  void expectServiceAndRowsAgree(const std::string& step) {
    SCOPED_TRACE(step);
    const auto remote = albums_->albums(albumtest::kAlbumUid);
    const auto rows = QMAlbum::instancesWhere();
    ASSERT_EQ(rows.size(), remote.size());
    for (const auto& r : remote) {
      std::vector<std::shared_ptr<QMAlbum>> row;
      for (const auto& a : rows)
        if (a->remoteID == r.id) row.push_back(a);
      ASSERT_EQ(row.size(), 1u) << r.name;
      EXPECT_EQ(row[0]->name, r.name);
      EXPECT_EQ(row[0]->shareKey, r.shareKey);
      EXPECT_EQ(row[0]->isShared, r.shareKey.has_value());
      std::vector<std::string> members, expected = r.photoIds;
      for (const auto& m : QMAlbumMembership::instancesWhere("albumID = ?", {Value(r.id)}))
        members.push_back(m->photoID);
      // Both ID lists are sorted because neither the service nor the rows promise an order.
      std::sort(members.begin(), members.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(members, expected);
      EXPECT_EQ(row[0]->pictureCount, r.photoIds.size());
    }
    // With no album left anywhere, no membership row may be left either.
    if (remote.empty()) {
      EXPECT_TRUE(QMAlbumMembership::instancesWhere().empty()) << "no membership outlives its album";
    }
  }

  // The dump against testdata/<name>.txt (PLIMBO_WRITE_GOLDEN=1 writes it).
  static void expectGolden(const std::string& name, const std::string& dump) {
    const char* source = std::getenv("PLIMBO_SOURCE_DIR");
    ASSERT_TRUE(source) << "PLIMBO_SOURCE_DIR";
    const std::string path = std::string(source) + "/album/screens/testdata/" + name + ".txt";
    if (std::getenv("PLIMBO_WRITE_GOLDEN")) {
      std::ofstream(path, std::ios::trunc) << dump;
      return;
    }
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(golden.str(), dump) << "golden " << path;
  }

  // The list's pushed grid, or nullptr.
  PXPictureListViewController* grid() const {
    // The cast gives nullptr whenever the top screen is not a grid, for example the list itself.
    return dynamic_cast<PXPictureListViewController*>(nav_->topViewController());
  }
  // The grid's items: "+" the add tile, else the photo's id.
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    if (auto* g = grid())
      for (const auto& p : g->photos()) out.push_back(!p ? "+" : p->remoteID.get().value_or("?"));
    return out;
  }
  void waitForOverlays() {
    // Lets any result overlay finish, so that taps reach the screens beneath it.
    for (int i = 0; i < 100 && QMProgressController::hasProgressShowing(); ++i) settleFor(kQMProgressAnimationDuration);
  }

  std::shared_ptr<LinkSharing> linkSharing_ = std::make_shared<LinkSharing>();
};

TEST_F(PXAlbumRoadTest, CreateFillShareRenameAndDeleteAnAlbumFromTheAlbumTab) {
  // Three photos in the timeline's cache for the picker to offer.
  storedMoment({"S1", "S2", "S3"});

  // The album tab of the photo module's tab bar.
  tabs_ = std::dynamic_pointer_cast<platform::TabBarController>(
      platform::Storyboard::storyboardWithName(kPXPixoryStoryboardName)
          ->instantiateViewControllerWithIdentifier(kPXPixoryTabBarIdentifier));
  ASSERT_TRUE(tabs_);
  ui_->window().setRootViewController(tabs_);
  ui_->settle();
  // Its buttons show images only; the second is the albums'.
  auto buttons = ui_->find<platform::TabBarButton>();
  ASSERT_EQ(buttons.size(), 2u) << ui_->dump();
  ASSERT_TRUE(buttons[1]->item());
  EXPECT_EQ(buttons[1]->item().get(), &tabs_->viewControllers()[1]->tabBarItem());
  // The tab button's item must be the second stack's own tabBarItem; tapping it selects the album
  // tab.
  ui_->tap(*buttons[1]);
  // selectedViewController gives a plain pointer, and shared_from_this turns it into the owning
  // pointer the fixture keeps.
  nav_ = std::dynamic_pointer_cast<QMPictureNav>(tabs_->selectedViewController()->shared_from_this());
  ASSERT_TRUE(nav_);
  list_ = std::dynamic_pointer_cast<PXAlbumListViewController>(nav_->viewControllers().front());
  ASSERT_TRUE(list_);
  // Waits out the loading delay and the first fetch, as open() does for the fixture's own tabs.
  settleFor(kQMLoadingViewDelay);
  ASSERT_TRUE(waitFor([&] { return callsOf("getAlbumListToDevc") > 0 && !qm_loadingView(*list_); }));
  settleFor(kPXAlbumListPullEndDelay);
  EXPECT_TRUE(dumpHas("点击添加相册")) << ui_->dump();
  expectServiceAndRowsAgree("no album");

  // Create "旅行": its empty grid is pushed.
  ui_->tap(*ui_->find<platform::BarButtonItemView>().back());
  ASSERT_EQ(ui_->alert().title(), "新建相簿");
  ui_->alert().type("旅行");
  ui_->alert().tap("存储");
  // The new grid holds at least its add tile, so a non-empty list means the album has loaded.
  ASSERT_TRUE(waitFor([&] { return grid() && !grid()->photos().empty(); })) << ui_->dump();
  settleFor(platform::kPushTransitionDuration);
  EXPECT_EQ(grid()->album()->name, "旅行");
  // A new album's grid holds only the add tile.
  EXPECT_EQ(items(), std::vector<std::string>{"+"});
  expectServiceAndRowsAgree("created");

  // Three stored photos from the timeline picker.
  waitForOverlays();
  // Item 0 is the add tile; tapping it presents the timeline picker modally.
  ui_->tapItem(grid()->collectionView(), IndexPath::forItem(0, 0));
  settleFor(platform::kModalTransitionDuration);
  auto* presented = dynamic_cast<platform::NavigationController*>(grid()->presentedViewController());
  ASSERT_TRUE(presented) << ui_->dump();
  auto picker = std::dynamic_pointer_cast<PXMomentsViewController>(presented->viewControllers().at(0));
  ASSERT_TRUE(picker && picker->isForPickingUp());
  // The first three items of the moment are S1, S2 and S3.
  for (std::int64_t i = 0; i < 3; ++i) ui_->tapItem(*picker->momentCollectionView(), IndexPath::forItem(i, 0));
  ui_->tap(*picker->addToAlbumButton());
  ASSERT_TRUE(runUntil([&] {
    ui_->advance(0.1);
    // Four items means the add tile plus the three photos, and the picker must have closed.
    return items().size() == 4 && !grid()->presentedViewController();
  })) << ui_->dump();
  expectServiceAndRowsAgree("three photos added");

  // Back on the list: share the album from its row, then copy its link in
  // the grid's menu.
  waitForOverlays();
  nav_->popViewControllerAnimated(true);
  settleFor(platform::kPushTransitionDuration);
  ASSERT_EQ(names(), std::vector<std::string>{"旅行"});
  swipeOpen(0);
  // LinkSharing makes the link at the service; its key arrives asynchronously.
  ui_->tap(*cell(0).shareButton());
  ASSERT_TRUE(waitFor([&] { return !linkSharing_->keys->empty(); }));
  const std::string key = linkSharing_->keys->back();
  ASSERT_FALSE(key.empty());
  ASSERT_EQ(linkSharing_->shares.size(), 1u);
  EXPECT_EQ(linkSharing_->shares[0].album, "旅行");
  expectServiceAndRowsAgree("shared");

  settleFor(platform::kScrollAnimationDuration);
  // A tap on the row closes its buttons; the next opens the album.
  if (cell(0).cellState() != platform::SwipeableCellState::Center) {
    ui_->tapRow(*list_->tableView(), IndexPath::forRow(0, 0));
    settleFor(platform::kScrollAnimationDuration);
  }
  ASSERT_EQ(cell(0).cellState(), platform::SwipeableCellState::Center);
  ui_->tapRow(*list_->tableView(), IndexPath::forRow(0, 0));
  settleFor(platform::kPushTransitionDuration);
  ASSERT_TRUE(grid()) << ui_->dump();
  ASSERT_TRUE(waitFor([&] { return items().size() == 4; }));
  // The grid's menu button is found by its image name, since the bar can hold other buttons.
  for (auto* view : ui_->find<platform::BarButtonItemView>())
    if (view->item() && view->item()->imageName() == "icon_navbar_more") {
      ui_->tap(*view);
      break;
    }
  // The menu opens with an animation; advancing by its duration lets it appear.
  ui_->advance(kPXNavigationMenuDuration);
  auto menu = grid()->navigationMenuView();
  ASSERT_TRUE(menu) << ui_->dump();
  auto strip = std::dynamic_pointer_cast<PXBottomView>(menu->bottomView());
  // The link button is visible only now that the album has a share key.
  ASSERT_TRUE(strip && !strip->linkButton()->isHidden()) << ui_->dump();
  ui_->tap(*strip->linkButton());
  ui_->advance(kPXNavigationMenuDuration);
  ui_->alert().tap("复制分享链接");
  // The pasteboard holds the recorder's link for the key the service returned.
  EXPECT_EQ(platform::GeneralPasteboard::string(), "http://share.local/a/" + key);
  EXPECT_TRUE(dumpHas("复制到剪贴板成功"));
  expectServiceAndRowsAgree("link copied");

  // Rename it "海边" from the list's row.
  waitForOverlays();
  nav_->popViewControllerAnimated(true);
  settleFor(platform::kPushTransitionDuration);
  more(0);
  ui_->alert().tap("修改相册名称");
  ui_->alert().field(0).setText("");
  ui_->alert().type("海边");
  ui_->alert().tap("确定");
  ASSERT_TRUE(waitFor([&] { return dumpHas("重命名成功"); })) << ui_->dump();
  EXPECT_EQ(names(), std::vector<std::string>{"海边"});
  expectServiceAndRowsAgree("renamed");
  waitForOverlays();
  settleFor(platform::kScrollAnimationDuration);
  // The dump is taken after the overlays and the row animation have finished, so the golden file
  // holds the list at rest.
  expectGolden("album_list_road", ui_->dump());

  // Delete it: the placeholder comes back.
  more(0);
  ui_->alert().tap("删除相册");
  // Both the list and the service must be empty before the rows are compared.
  ASSERT_TRUE(waitFor([&] { return names().empty() && albums_->albums(albumtest::kAlbumUid).empty(); }));
  EXPECT_FALSE(list_->placeholderView()->isHidden());
  expectServiceAndRowsAgree("deleted");
}

}  // namespace
