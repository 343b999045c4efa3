// The add-a-TV screen and the bound-TV list over real HTTP against the local
// gateway and album service, on a per-user SQLite file, in a navigation
// controller driven through the UI driver on the virtual clock.
#include <gtest/gtest.h>

#include "album/model/Client/test_support.h"
#include "album/model/Models/QMAlbum.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXMomentsViewController.h"
#include "album/screens/PXPictureListViewController.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "app/View/QMAppInterface.h"
#include "app/View/test_support.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "share/TVViewController/QMTVUserGuideViewController.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "share/QMShareInterface.h"
#include "share/TVModule/QMTVManager.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "share/TVViewController/QMTVNumberInputViewController.h"

using namespace platform;

namespace {

class TVScreensTest : public albumtest::AlbumServiceTest {
 protected:
  // The base set-up runs first so the album service and gateway exist. The navigation controller
  // becomes the window's root, and settle() lays it out before any test pushes a screen over the
  // titled root.
  void SetUp() override {
    AlbumServiceTest::SetUp();
    ui_ = std::make_unique<UiDriver>(ScreenProfile::phone320x568);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    QMRegisterShareInterface();
    root_ = std::make_shared<ViewController>();
    root_->setTitle("root");
    nav_ = std::make_shared<NavigationController>(root_);
    ui_->window().setRootViewController(nav_);
    ui_->settle();
  }
  // This undoes SetUp in reverse order. Clearing the alert registry keeps one test's alerts out of
  // the next test's ui_->alert(). The root is detached and settled before the window delegate and
  // driver are destroyed, and the base is torn down last.
  void TearDown() override {
    AlertView::resetRegistry();
    ui_->window().setRootViewController(nullptr);
    ui_->settle();
    windowDelegate_.reset();
    ui_.reset();
    AlbumServiceTest::TearDown();
  }

  // Each turn checks pred, runs the main loop for up to 0.05 s waiting for it, then advances the
  // virtual clock 0.1 s so timers and animations move. That bounds a wait at 400 × 0.1 = 40 s of
  // virtual time. The last pred() still counts a predicate that turned true on the final advance.
  bool waitFor(const std::function<bool()>& pred) {
    for (int turn = 0; turn < 400; ++turn) {
      if (pred()) return true;
      if (loop().runUntil(pred, 0.05)) return true;
      ui_->advance(0.1);
    }
    return pred();
  }
  // Gives the navigation stack's top controller as T, or null when the top is another type. Tests
  // compare it with a screen's raw pointer to tell which screen is showing.
  template <typename T>
  T* top() const {
    return dynamic_cast<T*>(nav_->topViewController());
  }
  // Searches the driver's text dump of the whole window, so it matches alert, toast and cell text
  // alike.
  bool shows(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }
  // The push is not animated, and settle() loads and lays out the screen before the test inspects
  // it.
  void push(std::shared_ptr<ViewController> screen) {
    nav_->pushViewController(std::move(screen), false);
    ui_->settle();
  }

  // A box bound at the service; answers its user id.
  std::string serviceBox(const std::string& serial, const std::string& name) {
    // Only the service records the box; the local store learns of it through refreshBoxes(). The
    // name goes out base64-encoded as tv_note.
    return call("addNewDevc", Value{{"devc_serial", serial}, {"tv_note", b64(name)}})["userid"].stringValue();
  }
  // The stored boxes made again from the service's list.
  void refreshBoxes() {
    // Blocks on runUntil until the manager's list completion has fired. A failed list or a
    // completion that never comes fails the test.
    bool done = false;
    QMTVManager::sharedInstance()->listBindedTVsCompletion([&](bool ok, const OptionalError&) {
      EXPECT_TRUE(ok);
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
  }
  // Returns the tvUid the album service holds for the album with this id among kAlbumUid's albums,
  // or nullopt when there is no such album.
  std::optional<std::string> serviceBoxOf(std::int64_t albumId) const {
    for (const auto& a : albums_->albums(albumtest::kAlbumUid))
      if (a.id == albumId) return a.tvUid;
    return std::nullopt;
  }
  // The album and TV actions sent, in order.
  std::vector<std::string> tvActions() const {
    // Keeps the gateway's recorded calls in order, restricted to these four actions. Tests can
    // then assert both which ones were sent and their sequence, for example {"removeAlbum",
    // "shareAlbumToTv"} for a move.
    std::vector<std::string> out;
    for (const auto& c : gateway_->calls())
      if (c.action == "shareAlbumToTv" || c.action == "removeAlbum" || c.action == "addNewDevc" ||
          c.action == "addAlbum")
        out.push_back(c.action);
    return out;
  }

  // Types into a field as a person: a tap on it, what it holds deleted, the text.
  void typeInto(TextField& field, const std::string& text) {
    // Taps only when the field is not already focused. Forty backspaces clear anything up to 40
    // characters (the longest text typed here is 13). An empty text leaves the field empty.
    if (!field.isFirstResponder()) ui_->tap(field);
    ui_->backspace(40);
    if (!text.empty()) ui_->type(text);
  }

  void tapBarItem(const std::shared_ptr<BarButtonItem>& item) {
    // A missing item stops the helper here instead of being dereferenced.
    ASSERT_TRUE(item);
    ui_->tapBarItem(*item);
  }

  // Declared before windowDelegate_, but TearDown resets the delegate first explicitly.
  std::unique_ptr<UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  std::shared_ptr<ViewController> root_;
  std::shared_ptr<NavigationController> nav_;
};

// ------------------------------------------------------------ add a TV

TEST_F(TVScreensTest, TheConfirmButtonFollowsTheCodeAndTheName) {
  // A fresh input screen focuses the code field and keeps confirm disabled while both fields are
  // empty.
  auto input = QMTVNumberInputViewController::init();
  push(input);
  EXPECT_TRUE(input->numberTextField()->isFirstResponder());
  EXPECT_FALSE(input->confirmButton()->isEnabled());
  // Each field and the button are inset 30 on both sides, so their width is the view width − 60.
  // The tops sit at 124, 180 and 236, and a disabled-state background image is set.
  const double w = input->view()->bounds().size.width - 60;
  EXPECT_EQ(input->numberTextField()->frame(), Rect::make(30, 124, w, 26));
  EXPECT_EQ(input->nameTextField()->frame(), Rect::make(30, 180, w, 26));
  EXPECT_EQ(input->confirmButton()->frame(), Rect::make(30, 236, w, 45));
  EXPECT_TRUE(input->confirmButton()->backgroundImageForState(kControlStateDisabled));

  // Each case types a code, then a name, then reads the button. In the table only nine-character
  // codes enable it (8 and 10 do not). The name must be non-empty, and six CJK characters or
  // twelve Latin letters pass while seven or thirteen do not.
  struct Case {
    const char* code;
    std::string name;
    bool enabled;
  };
  std::string seven, six;
  for (int i = 0; i < 6; ++i) six += "我";
  seven = six + "我";
  const Case cases[] = {
      {"12345678", "客厅", false},        {"123456789", "客厅", true},   {"1234567890", "客厅", false},
      {"123456789", "", false},           {"123456789", six, true},      {"123456789", seven, false},
      {"123456789", "abcdefghijkl", true}, {"TV0000001", "abcdefghijklm", false},
  };
  // The fields carry over from case to case, which is why typeInto clears each one before typing.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.name);
    typeInto(*input->numberTextField(), c.code);
    typeInto(*input->nameTextField(), c.name);
    EXPECT_EQ(input->confirmButton()->isEnabled(), c.enabled);
  }
}

TEST_F(TVScreensTest, AnAlreadyBoundCodeShowsTheAlertAndSendsNothing) {
  // Binding at the service and then refreshing puts the box in the local store, which the input
  // screen checks before sending anything.
  serviceBox("TV0000001", "客厅");
  refreshBoxes();
  auto input = QMTVNumberInputViewController::init();
  push(input);
  typeInto(*input->numberTextField(), "TV0000001");
  typeInto(*input->nameTextField(), "客厅");
  ui_->tap(*input->confirmButton());
  EXPECT_EQ(ui_->alert().message(), "该设备码对应的电视已经绑定");
  EXPECT_EQ(ui_->alert().buttons(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(shows("该设备码对应的电视已经绑定"));
  // Dismissing the single-button alert leaves the input screen on top.
  EXPECT_EQ(gateway_->callCount("addNewDevc"), 1);  // the set-up's own
  ui_->alert().tap("确定");
  EXPECT_EQ(top<QMTVNumberInputViewController>(), input.get());
}

TEST_F(TVScreensTest, ATypedCodeBindsAndReturnsToTheList) {
  // With no boxes bound, the list has zero rows, and only its header offers the add control.
  auto list = std::make_shared<QMTVBindedListViewController>();
  push(list);
  ASSERT_TRUE(waitFor([&] { return gateway_->callCount("getDevcList") >= 1; }));
  EXPECT_EQ(list->tableView().numberOfRowsInSection(0), 0);  // the header row alone
  EXPECT_TRUE(shows("添加新电视"));

  // The header view's last subview is the control that opens the add-a-TV screen.
  ui_->tap(*list->tableHeaderView()->subviews().back());
  auto* input = top<QMTVNumberInputViewController>();
  ASSERT_TRUE(input) << ui_->dump();
  typeInto(*input->numberTextField(), "TV0000001");
  typeInto(*input->nameTextField(), "客厅");
  ui_->tap(*input->confirmButton());
  // A successful bind returns to this same list instance; it is not a new one. The list then
  // reloads to one entry.
  ASSERT_TRUE(waitFor([&] { return top<QMTVBindedListViewController>() == list.get(); })) << ui_->dump();
  ASSERT_TRUE(waitFor([&] { return list->dataList().size() == 1; }));
  EXPECT_EQ(paras("addNewDevc"), (std::vector<Value>{Value{{"devc_serial", "TV0000001"}, {"tv_note", b64("客厅")}}}));
  EXPECT_TRUE(waitFor([&] { return shows("客厅"); })) << ui_->dump();
  // sqlite3() returns each row as columns joined by '|' and ending in '\n'.
  EXPECT_EQ(sqlite3("SELECT deviceName, deviceSerial FROM QMTV"), "客厅|TV0000001\n");
}

TEST_F(TVScreensTest, TheAddRowTheGuideButtonAndTheBindTrackTheirEvents) {
  // The flush interval of 0 and reset() start the shared analytics instance empty. Syncing the
  // serial queue lets pending work finish before events are read.
  auto analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
  analytics->setFlushInterval(0);
  analytics->reset();
  analytics->serialQueue()->sync([] {});
  // Syncs the serial queue first so that asynchronously tracked events are in eventsQueue, then
  // collects each record's "event" text in order.
  const auto events = [&] {
    analytics->serialQueue()->sync([] {});
    std::vector<std::string> out;
    for (const Value& record : analytics->eventsQueue()) out.push_back(record["event"].text());
    return out;
  };
  serviceBox("TV0000009", "书房");
  refreshBoxes();
  auto list = std::make_shared<QMTVBindedListViewController>();
  push(list);
  ui_->tap(*list->tableHeaderView()->subviews().back());
  auto* input = top<QMTVNumberInputViewController>();
  ASSERT_TRUE(input);
  tapBarItem(input->navigationItem().rightBarButtonItem());
  ASSERT_TRUE(waitFor([&] { return top<QMTVUserGuideViewController>(); }));
  // Opening the add screen from the list and then its guide button records these two events, in
  // this order.
  EXPECT_EQ(events(), (std::vector<std::string>{"E3071", "E3072"}));
  nav_->popViewControllerAnimated(false);
  ui_->settle();

  // An already-bound code tracks nothing; a bind tracks its event.
  typeInto(*input->numberTextField(), "TV0000009");
  // This code is already stored locally, so the alert comes up; dismissing it leaves the event
  // list unchanged.
  typeInto(*input->nameTextField(), "客厅");
  ui_->tap(*input->confirmButton());
  ui_->alert().tap("确定");
  EXPECT_EQ(events(), (std::vector<std::string>{"E3071", "E3072"}));
  // Only the code changes here; the name field still holds the name typed above.
  typeInto(*input->numberTextField(), "TV0000001");
  ui_->tap(*input->confirmButton());
  ASSERT_TRUE(waitFor([&] { return top<QMTVBindedListViewController>() == list.get(); }));
  const auto all = events();
  // The size check guards all[2]. More events may follow, so only the third is checked.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[2], "E3079");
  // Resetting again leaves the shared analytics instance empty for later tests.
  analytics->reset();
  analytics->serialQueue()->sync([] {});
}

TEST_F(TVScreensTest, AScannedCodeWithAnUnboundAlbumOpensThePickerForTheNewBox) {
  // One stored album that is on no box. The service call made to create it is the addAlbum counted
  // below.
  album(serviceAlbum("旅行"), "旅行");
  // initWithDeviceId pre-fills the code and locks the field, so only the name decides whether
  // confirm is enabled.
  auto input = QMTVNumberInputViewController::initWithDeviceId("TV0000001");
  push(input);
  EXPECT_EQ(input->numberTextField()->text(), "TV0000001");
  EXPECT_FALSE(input->numberTextField()->isUserInteractionEnabled());
  EXPECT_FALSE(input->confirmButton()->isEnabled());
  typeInto(*input->nameTextField(), "客厅");
  ASSERT_TRUE(input->confirmButton()->isEnabled());
  ui_->tap(*input->confirmButton());
  // With an unbound album present, the bind goes on to the album picker in mode 0 for the new box,
  // and no further album is created.
  ASSERT_TRUE(waitFor([&] { return top<PXSelectAlbumViewController>(); })) << ui_->dump();
  auto* picker = top<PXSelectAlbumViewController>();
  EXPECT_EQ(picker->mode(), 0u);
  ASSERT_TRUE(picker->tv());
  EXPECT_EQ(picker->tv()->deviceSerial, "TV0000001");
  EXPECT_EQ(gateway_->callCount("addAlbum"), 1);  // the set-up's own
}

TEST_F(TVScreensTest, AScannedCodeWithoutUnboundAlbumsShowsANewAlbumNamedAfterTheBox) {
  struct Case {
    bool nameTaken;
    const char* expected;
  };
  // With no unbound album, the flow creates one named after the box. If that name is already used,
  // "_1" is appended.
  for (const Case& c : {Case{false, "客厅"}, Case{true, "客厅_1"}}) {
    SCOPED_TRACE(c.expected);
    if (c.nameTaken) {
      // An album "客厅" already shown on another box.
      const auto other = serviceBox("SER000009", "卧室");
      // An album with the box's name, shown on another box, leaves unbindAlbums() empty, so the
      // flow cannot pick an existing album.
      const auto id = serviceAlbum("客厅");
      call("shareAlbumToTv", Value{{"albumId", id}, {"oldTvUid", "0"}, {"newTvUid", other}});
      refreshBoxes();
      ASSERT_TRUE(QMAlbum::unbindAlbums().empty());
    }
    // Both cases run in one test, so the second needs a serial the first did not bind.
    const std::string serial = c.nameTaken ? "TV0000002" : "TV0000001";
    auto input = QMTVNumberInputViewController::initWithDeviceId(serial);
    push(input);
    typeInto(*input->nameTextField(), "客厅");
    ui_->tap(*input->confirmButton());
    // The new album's picture grid opens with the bind-TV tip, the input screen directly beneath
    // it. The album is tied to the new box both at the service and in the local QMAlbum row.
    ASSERT_TRUE(waitFor([&] { return top<PXPictureListViewController>(); })) << ui_->dump();
    auto* grid = top<PXPictureListViewController>();
    ASSERT_TRUE(grid->album());
    EXPECT_EQ(grid->album()->name, c.expected);
    EXPECT_TRUE(grid->shouldShowBindTVTip());
    EXPECT_EQ(nav_->viewControllers().at(nav_->viewControllers().size() - 2).get(), input.get());
    auto box = QMTV::tvWithDeviceSerial(serial);
    ASSERT_TRUE(box);
    EXPECT_EQ(serviceBoxOf(grid->album()->remoteID), box->deviceUserId);
    EXPECT_EQ(sqlite3("SELECT deviceUserId FROM QMAlbum WHERE name = '" + std::string(c.expected) + "'"),
              box->deviceUserId + "\n");
    // Popping to the root gives the next case a clean stack.
    nav_->popToRootViewControllerAnimated(false);
    ui_->settle();
  }
}

TEST_F(TVScreensTest, ABoxMissingAfterTheRefreshStopsBeforeTheShare) {
  // The overridden list returns no boxes, so the refresh after the bind does not find the new one.
  // The flow then stops after addNewDevc and addAlbum, sends no shareAlbumToTv, shows the share
  // failure and stays on the input screen.
  gateway_->addAction("getDevcList", [](const Value&) { return Value(List{}); });
  auto input = QMTVNumberInputViewController::initWithDeviceId("TV0000001");
  push(input);
  typeInto(*input->nameTextField(), "客厅");
  ui_->tap(*input->confirmButton());
  ASSERT_TRUE(waitFor([&] { return shows("分享到电视失败"); })) << ui_->dump();
  EXPECT_EQ(tvActions(), (std::vector<std::string>{"addNewDevc", "addAlbum"}));
  EXPECT_EQ(top<QMTVNumberInputViewController>(), input.get());
}

TEST_F(TVScreensTest, AFailedBindShowsItsMessage) {
  // The box is unknown to the local store, so the local check passes. The service's addNewDevc is
  // then sent, and its failure text is shown while the input screen stays on top.
  serviceBox("TV0000001", "客厅");  // bound at the service, not stored here
  auto input = QMTVNumberInputViewController::init();
  push(input);
  typeInto(*input->numberTextField(), "TV0000001");
  typeInto(*input->nameTextField(), "客厅");
  ui_->tap(*input->confirmButton());
  ASSERT_TRUE(waitFor([&] { return shows("绑定电视失败"); })) << ui_->dump();
  EXPECT_EQ(top<QMTVNumberInputViewController>(), input.get());
}

// ------------------------------------------------------------ the bound list

class BoundListTest : public TVScreensTest {
 protected:
  // Boxes A and B are bound only at the service, and openList's list request loads them. Clearing
  // the calls leaves each test counting only the calls it causes.
  void SetUp() override {
    TVScreensTest::SetUp();
    a_ = serviceBox("SER00000A", "客厅");
    b_ = serviceBox("SER00000B", "卧室");
    albumId_ = serviceAlbum("旅行");
    gateway_->clearCalls();
  }
  // The album shown on box A at the service and here.
  void showOnA() {
    // oldTvUid "0" marks an album that was on no box. The refresh stores A locally together with
    // the album's binding.
    call("shareAlbumToTv", Value{{"albumId", albumId_}, {"oldTvUid", "0"}, {"newTvUid", a_}});
    refreshBoxes();
    gateway_->clearCalls();
  }
  std::shared_ptr<QMAlbum> storedAlbum() {
    // Reads the local album with the service id, and stores a new one under that id when there is
    // none.
    auto found = QMAlbum::instanceWithRemoteID(albumId_);
    return found ? found : album(albumId_, "旅行");
  }
  std::shared_ptr<QMTVBindedListViewController> openList(std::shared_ptr<QMAlbum> album) {
    // A list opened for an album chooses a box for it, and a null album opens the plain list. Each
    // wait needs at least one list request and both boxes in dataList.
    auto list = album ? QMTVBindedListViewController::initWithAlbum(std::move(album))
                      : std::make_shared<QMTVBindedListViewController>();
    push(list);
    EXPECT_TRUE(waitFor([&] { return gateway_->callCount("getDevcList") >= 1 && list->dataList().size() == 2; }));
    ui_->settle();
    return list;
  }
  TableViewCell* row(QMTVBindedListViewController& list, long index) {
    // Every row is in section 0, in dataList order, so row 0 is box A and row 1 is box B.
    return list.tableView().cellForRowAtIndexPath(IndexPath{0, index});
  }

  std::string a_, b_;
  std::int64_t albumId_ = 0;
};

TEST_F(BoundListTest, AnAlbumOnNoBoxIsShownOnTheTappedOne) {
  // An album on no box checks no row. Tapping B shares it with oldTvUid "0", shows the success
  // text and pops back to the root.
  auto list = openList(storedAlbum());
  EXPECT_EQ(list->tableView().numberOfRowsInSection(0), 2);
  for (long i : {0L, 1L}) EXPECT_EQ(row(*list, i)->accessoryType(), TableViewCellAccessoryType::None);
  ui_->tapRow(list->tableView(), IndexPath{0, 1});
  ASSERT_TRUE(waitFor([&] { return shows("分享到相册成功"); })) << ui_->dump();
  ASSERT_TRUE(waitFor([&] { return top<ViewController>() == root_.get(); }));
  EXPECT_EQ(paras("shareAlbumToTv"),
            (std::vector<Value>{Value{{"albumId", albumId_}, {"oldTvUid", "0"}, {"newTvUid", b_}}}));
  EXPECT_EQ(serviceBoxOf(albumId_), b_);
}

TEST_F(BoundListTest, MovingAnAlbumRemovesItThenSharesItAndSurvivesARestart) {
  showOnA();
  auto album = storedAlbum();
  auto list = openList(album);
  ASSERT_EQ(list->dataList().at(0)->deviceUserId, a_);
  // Only the album's current box, A, carries a checkmark.
  EXPECT_EQ(row(*list, 0)->accessoryType(), TableViewCellAccessoryType::Checkmark);
  EXPECT_EQ(row(*list, 1)->accessoryType(), TableViewCellAccessoryType::None);

  // Its own box: nothing happens.
  ui_->tapRow(list->tableView(), IndexPath{0, 0});
  EXPECT_TRUE(AlertView::visibleAlerts().empty());

  // Tapping another box asks for confirmation, naming the current box.
  ui_->tapRow(list->tableView(), IndexPath{0, 1});
  EXPECT_EQ(ui_->alert().title(), "提示");
  EXPECT_EQ(ui_->alert().message(), "该相册正在被分享到电视\"客厅\"，确定要停止当前分享并将该相册分享到其它电视吗？");
  ui_->alert().tap("确定");
  ASSERT_TRUE(waitFor([&] { return shows("分享到相册成功"); })) << ui_->dump();
  ASSERT_TRUE(waitFor([&] { return top<ViewController>() == root_.get(); }));
  // A move removes the album first and then shares it. The share therefore still sends oldTvUid
  // "0".
  EXPECT_EQ(tvActions(), (std::vector<std::string>{"removeAlbum", "shareAlbumToTv"}));
  EXPECT_EQ(paras("shareAlbumToTv"),
            (std::vector<Value>{Value{{"albumId", albumId_}, {"oldTvUid", "0"}, {"newTvUid", b_}}}));
  EXPECT_EQ(paras("removeAlbum"), (std::vector<Value>{Value{{"albumId", albumId_}}}));
  EXPECT_EQ(serviceBoxOf(albumId_), b_);

  // The list and album handles are dropped, and the store is released and reopened for the same
  // user. The reread album is then built from the database file.
  list.reset();
  album.reset();
  QMDBManager::releaseSharedInstance();
  RecordStore::shared().close();
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId(albumtest::kAlbumUid));
  EXPECT_EQ(sqlite3("SELECT deviceUserId FROM QMAlbum"), b_ + "\n");
  auto reread = QMAlbum::instanceWithRemoteID(albumId_);
  ASSERT_TRUE(reread && reread->bindedTV());
  EXPECT_EQ(reread->bindedTV()->deviceUserId, b_);
}

TEST_F(BoundListTest, CancellingTheMoveClosesTheList) {
  // Cancelling pops back to the root, sends nothing and leaves the album on A at the service.
  showOnA();
  auto list = openList(storedAlbum());
  ui_->tapRow(list->tableView(), IndexPath{0, 1});
  ui_->alert().tap("取消");
  ASSERT_TRUE(waitFor([&] { return top<ViewController>() == root_.get(); }));
  EXPECT_TRUE(tvActions().empty());
  EXPECT_EQ(serviceBoxOf(albumId_), a_);
}

TEST_F(BoundListTest, ResultsOfOtherScreensOperationsAreLeftAlone) {
  showOnA();
  auto album = storedAlbum();
  auto list = openList(album);
  std::vector<std::string> seen;
  // Records errNo for each share-finished notification ("none" when it carries no object) and
  // "removed" for each removal.
  auto observation = QMNotification::addNotificationBlock(
      [&](const std::shared_ptr<QMNotification>& r) { seen.push_back(r ? r->errNo.value_or("") : "none"); },
      kQMShareAlbumTVFinishedNotification);
  auto removal = QMNotification::addNotificationBlock(
      [&](const std::shared_ptr<QMNotification>& r) { seen.push_back("removed"); }, kQMRemoveAlbumTVFinishedNotification);

  // The grid's TV sheet takes the album off its box while the list is beneath.
  QMPictureClient::sharedClient()->removeAlbum(album, album->bindedTV());
  // A removal sent straight through the client while the list is open: one removeAlbum goes out
  // and the list stays on top. advance(1) gives any reaction time to run.
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
  ui_->advance(1);
  EXPECT_EQ(tvActions(), std::vector<std::string>{"removeAlbum"});
  EXPECT_EQ(top<QMTVBindedListViewController>(), list.get());

  // Another screen shows it on B: the list does not pop.
  QMPictureClient::sharedClient()->shareAlbum(album, QMTV::readTVWithDeviceUserId(b_));
  // A share to B from outside the list succeeds with errNo "0", yet the list neither pops nor
  // shows its success text.
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
  ui_->advance(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"removed", "0"}));
  EXPECT_EQ(top<QMTVBindedListViewController>(), list.get());
  EXPECT_FALSE(shows("分享到相册成功"));
}

TEST_F(BoundListTest, AnAlbumWithoutAServiceIdSendsNothing) {
  // An album stored with service id 0 cannot be shared. Tapping a box shows the share failure,
  // sends nothing and leaves the list on top.
  auto local = album(0, "本地");
  auto list = openList(local);
  ui_->tapRow(list->tableView(), IndexPath{0, 0});
  ASSERT_TRUE(waitFor([&] { return shows("分享到电视失败"); })) << ui_->dump();
  EXPECT_TRUE(tvActions().empty());
  EXPECT_EQ(top<QMTVBindedListViewController>(), list.get());
}

TEST_F(BoundListTest, WithoutAnAlbumABoxOpensItsAlbumsAndTheHeaderAddsABox) {
  showOnA();
  // Without an album no row is checked, even though the album is on A.
  auto list = openList(nullptr);
  EXPECT_EQ(row(*list, 0)->accessoryType(), TableViewCellAccessoryType::None);
  EXPECT_TRUE(shows("客厅"));
  EXPECT_TRUE(shows("卧室"));
  // Tapping a box opens the album picker in mode 1 for that box and sends nothing.
  ui_->tapRow(list->tableView(), IndexPath{0, 0});
  ASSERT_TRUE(waitFor([&] { return top<PXSelectAlbumViewController>(); }));
  EXPECT_EQ(top<PXSelectAlbumViewController>()->mode(), 1u);
  EXPECT_EQ(top<PXSelectAlbumViewController>()->tv()->deviceUserId, a_);
  EXPECT_TRUE(tvActions().empty());
  nav_->popViewControllerAnimated(false);
  ui_->settle();

  // With the picker popped, the header's last subview opens the add-a-TV screen.
  ui_->tap(*list->tableHeaderView()->subviews().back());
  EXPECT_TRUE(top<QMTVNumberInputViewController>());
}

TEST_F(BoundListTest, TheListFollowsTheListNotification) {
  // A refresh run outside the list brings a third box, and the open list follows it to three
  // entries.
  auto list = openList(nullptr);
  serviceBox("SER00000C", "书房");
  refreshBoxes();
  ASSERT_TRUE(waitFor([&] { return list->dataList().size() == 3; }));
  EXPECT_TRUE(waitFor([&] { return shows("书房"); }));
}

}  // namespace
