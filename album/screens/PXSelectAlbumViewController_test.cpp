// The album cover and row views, and the album picker in its three modes over
// real HTTP against the local album service, on a real database file; the
// box calls through a recording sharing module.
#include "album/screens/PXSelectAlbumViewController.h"

#include <gtest/gtest.h>

#include "album/model/Client/test_support.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Startup/QMSharingModule.h"
#include "app/View/test_support.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"

namespace {

using platform::Value;

// Stands in for the sharing module: each unbind or rename is recorded, such as "unbind TV1" or
// "rename TV1 我我我我我我", and completed at once with `succeed` and no error.
class BoxCalls : public QMSharingModule {
 public:
  std::vector<std::string> calls;
  // Passed to every completion; every test here keeps it true, so the picker takes its success
  // paths.
  bool succeed = true;
  void shareObject(platform::ViewController&, const QMShareObject&, int, int) override {}
  std::shared_ptr<platform::View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>&,
                                                                 DownloadCompletion) override {
    return nullptr;
  }
  void unBindTV(const std::shared_ptr<QMTV>& tv, TVCompletion completion) override {
    calls.push_back("unbind " + tv->deviceUserId);
    // The completion runs inside the call, so the picker handles the result within the same tap.
    completion(succeed, std::nullopt);
  }
  void renameTV(const std::shared_ptr<QMTV>& tv, const std::string& name, TVCompletion completion) override {
    calls.push_back("rename " + tv->deviceUserId + " " + name);
    completion(succeed, std::nullopt);
  }
};

// Adds to the album service fixture a phone-sized UI driver, the picker's registration and the
// recording module as the installed sharing module.
class PXSelectAlbumTest : public albumtest::AlbumServiceTest {
 protected:
  void SetUp() override {
    // The service comes up first, so pickers made later find it ready.
    albumtest::AlbumServiceTest::SetUp();
    ui_ = std::make_unique<platform::UiDriver>(platform::ScreenProfile::phone320x568);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    PXRegisterAlbumPicker();
    QMSharingModule::install(boxes_);
  }
  void TearDown() override {
    // Teardown runs in reverse: the module is uninstalled and the screens leave the window before
    // the driver and service go.
    QMSharingModule::install(nullptr);
    if (ui_) ui_->window().setRootViewController(nullptr);
    windowDelegate_.reset();
    ui_.reset();
    albumtest::AlbumServiceTest::TearDown();
  }

  // The picker as the root of a navigation stack under `root`, its list loaded.
  std::shared_ptr<platform::NavigationController> show(const std::shared_ptr<PXSelectAlbumViewController>& picker,
                                                       const std::function<bool()>& listed) {
    // A plain root under the picker, so a pop back leaves the stack with one controller, which the
    // binding and box tests check.
    auto root = std::make_shared<QMBaseViewController>();
    root->setTitle("root");
    auto nav = std::make_shared<platform::NavigationController>(root);
    ui_->window().setRootViewController(nav);
    ui_->settle();
    nav->pushViewController(picker, false);
    ui_->settle();
    // A failed wait is recorded but the stack is still returned, so the test goes on with what it
    // got.
    EXPECT_TRUE(runUntil(listed)) << "the list's answer";
    ui_->settle();
    return nav;
  }
  void tapBarItem(const std::shared_ptr<platform::BarButtonItem>& item) {
    // An ASSERT here leaves only this helper; the caller carries on.
    ASSERT_TRUE(item);
    ui_->tapBarItem(*item);
  }
  bool dumpHas(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }
  static platform::AlertView& frontAlert() {
    auto alerts = platform::AlertView::visibleAlerts();
    EXPECT_FALSE(alerts.empty());
    return *alerts.back();
  }
  // Saves a box with the given id and name and the serial "SER-" plus the id, e.g. "TV1" gets
  // "SER-TV1".
  std::shared_ptr<QMTV> storedBox(const std::string& uid, const std::string& name) {
    auto tv = QMTV::findOrCreateByPrimaryKey(Value(uid));
    tv->deviceName = name;
    tv->deviceSerial = "SER-" + uid;
    EXPECT_TRUE(tv->save());
    return tv;
  }

  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  std::shared_ptr<BoxCalls> boxes_ = std::make_shared<BoxCalls>();
};

TEST_F(PXSelectAlbumTest, TheCoverAndRowViewsShowTheCountNameAndBadges) {
  PXRegisterAlbumViewNibs();
  auto tv = storedBox("TV1", "客厅");
  struct Case {
    const char* name;
    bool shared;
    bool bound;
    bool tipShown;
    const char* first;
    const char* second;
  };
  auto cover = PXAlbumCoverView::albumCoverView();
  auto row = PXAlbumListView::albumListView();
  ASSERT_TRUE(cover && row);
  // Shared puts the link badge first; bound puts the TV badge second, or first when alone.
  for (const Case& c : {Case{"shared and bound", true, true, true, "icon_album_cover_link", "icon_album_cover_tv"},
                        Case{"shared", true, false, true, "icon_album_cover_link", nullptr},
                        Case{"bound", false, true, true, "icon_album_cover_tv", nullptr},
                        Case{"plain", false, false, false, "icon_album_cover_tv", nullptr}}) {
    SCOPED_TRACE(c.name);
    auto a = album(1, c.name, 12);
    a->isShared = c.shared;
    if (c.bound) a->bindTV(tv);
    else a->unbindTV();
    for (PXAlbumContentView* view : std::initializer_list<PXAlbumContentView*>{cover.get(), row.get()}) {
      view->setAlbum(a);
      EXPECT_EQ(view->tipBgView->isHidden(), !c.tipShown);
      auto name = [](const platform::ImageView& v) { return v.image() ? v.image()->name() : std::string(); };
      // A plain album leaves the places as the bound one before left them.
      EXPECT_EQ(name(*view->firstTip), c.first);
      EXPECT_EQ(name(*view->secondTip), c.second ? c.second : "");
    }
    EXPECT_EQ(row->textLabel->text(), c.name);
    EXPECT_EQ(row->detailTextLabel->text(), "12");
    // The cover joins name and count with two spaces, e.g. "plain  12", while the row splits them
    // over two labels.
    EXPECT_EQ(cover->textLabel->text(), std::string(c.name) + "  12");
    const auto runs = cover->textLabel->attributedText().runs();
    ASSERT_EQ(runs.size(), 2u);
    // The second run spans 4 characters, as many as the two spaces and "12".
    EXPECT_EQ(runs[1].range.length, 4u);
  }

  // Without a cover: the placeholder, centred, nothing loaded; a storage id
  // alone loads the cover.
  auto plain = album(2, "空", 0);
  row->setAlbum(plain);
  EXPECT_EQ(row->centerImageView->contentMode(), platform::ContentMode::Center);
  EXPECT_EQ(row->centerImageView->image()->name(), "icon_album_list_default");
  cover->setAlbum(plain);
  EXPECT_EQ(cover->centerImageView->image()->name(), "icon_album_cover_default");
  // An unset "ca_currentImageLoad" attribute means no cover load began.
  EXPECT_TRUE(cover->centerImageView->attributes().get("ca_currentImageLoad").isNull());
  plain->coverTesselID = "T-1";
  cover->setAlbum(plain);
  EXPECT_FALSE(cover->centerImageView->attributes().get("ca_currentImageLoad").isNull()) << "a load started";
  EXPECT_EQ(cover->centerImageView->image()->name(), "icon_album_cover_default") << "until it comes";
}

TEST_F(PXSelectAlbumTest, BindingModeSelectsUnboundAlbumsAndBindsThemToTheBox) {
  // Registers a box with the service; the user id it returns keys the stored box, and the note is
  // its name in base64.
  const std::string uid =
      call("addNewDevc", Value{{"devc_serial", "SER000001"}, {"tv_note", b64("客厅")}})["userid"].stringValue();
  auto tv = storedBox(uid, "客厅");
  const auto a = serviceAlbum("旅行"), b = serviceAlbum("家人"), bound = serviceAlbum("已绑定");
  // Binds the third album to the box, from no box ("0"), so the picker lists only the other two.
  call("shareAlbumToTv", Value{{"albumId", bound}, {"oldTvUid", "0"}, {"newTvUid", uid}});

  auto picker = PXSelectAlbumViewController::initForBindOtherAlbumWihtTV(tv);
  auto nav = show(picker, [&] { return !picker->albums().empty(); });
  ASSERT_EQ(picker->albums().size(), 2u) << "only the albums bound to no box";
  auto select = picker->navigationItem().rightBarButtonItems().at(0);
  // With nothing selected the bind button is off and the title asks for a choice.
  EXPECT_FALSE(select->isEnabled());
  EXPECT_EQ(picker->title(), "请选择相册");

  ui_->tapRow(*picker->talbleView(), platform::IndexPath::forRow(0, 0));
  ui_->tapRow(*picker->talbleView(), platform::IndexPath::forRow(1, 0));
  EXPECT_TRUE(select->isEnabled());
  EXPECT_EQ(picker->title(), "选择2个");
  // A second tap on row 1 deselects it, 2 down to 1; the fourth tap selects it again, so both
  // albums are bound.
  ui_->tapRow(*picker->talbleView(), platform::IndexPath::forRow(1, 0));
  EXPECT_EQ(picker->title(), "选择1个");
  ui_->tapRow(*picker->talbleView(), platform::IndexPath::forRow(1, 0));

  tapBarItem(select);
  // Binding ends by popping to the root, so a one-controller stack marks it done.
  ASSERT_TRUE(runUntil([&] { return nav->viewControllers().size() == 1; })) << ui_->dump();
  const auto sent = paras("shareAlbumListToDevc");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["tvUid"], Value(uid));
  std::set<std::int64_t> ids;
  for (const auto& id : sent[0]["albumIdList"].list()) ids.insert(id.intValue());
  // Compared as a set, so the order the picker sends the ids in does not matter.
  EXPECT_EQ(ids, (std::set<std::int64_t>{a, b}));
  EXPECT_EQ(QMAlbum::unbindAlbums().size(), 0u);
  // No stored album is left unbound, and the box holds all three: the one bound before plus the
  // two.
  EXPECT_EQ(tv->albumList().size(), 3u);
}

TEST_F(PXSelectAlbumTest, TheBoxModeRenamesWithinTwelveCountedCharactersAndUnbindsAndPops) {
  auto tv = storedBox("TV1", "客厅");
  auto picker = PXSelectAlbumViewController::initForListBindedAlbumsWithTV(tv);
  // A box may have no albums, so the wait is for the list request and the end of the loading view.
  auto nav = show(picker, [&] { return !paras("getAlbumListToDevc").empty() && !qm_loadingView(*picker); });
  EXPECT_EQ(picker->title(), "客厅");

  // Rename: the blank-free text counts 1 to 12.
  tapBarItem(picker->navigationItem().rightBarButtonItems().at(0));
  ui_->alert().tap("修改电视名称");
  // The name alert appears only after the sheet's animation, hence the advance.
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(ui_->alert().title(), "修改电视名称");
  struct Case {
    const char* text;
    bool enabled;
  };
  // Latin letters pass at 12 and fail at 13, while six 我 pass and seven fail, so one 我 weighs more
  // than one letter; blanks alone leave nothing and fail.
  for (const Case& c : {Case{"   ", false}, Case{"我我我我我我我", false}, Case{"abcdefghijklm", false},
                        Case{"abcdefghijkl", true}, Case{"我我我 我我我", true}}) {
    SCOPED_TRACE(c.text);
    // Emptied first so each case is judged on its own text.
    ui_->alert().field(0).setText("");
    ui_->alert().type(c.text);
    EXPECT_EQ(frontAlert().isFirstOtherButtonEnabled(), c.enabled);
  }
  // The last case's text is sent with its blank removed and becomes the title.
  ui_->alert().tap("确定");
  ui_->settle();
  EXPECT_EQ(boxes_->calls, std::vector<std::string>{"rename TV1 我我我我我我"});
  EXPECT_EQ(picker->title(), "我我我我我我");

  // Unbind: confirmed, then one screen back.
  ui_->advance(5);
  tapBarItem(picker->navigationItem().rightBarButtonItems().at(0));
  ui_->alert().tap("取消绑定");
  ui_->advance(platform::kAlertAnimationDuration);
  // The confirmation still names the box "客厅" after the rename above.
  EXPECT_NE(ui_->alert().message().find("解除\"客厅\"的绑定后"), std::string::npos);
  ui_->alert().tap("确定");
  ui_->advance(1);
  EXPECT_EQ(boxes_->calls.back(), "unbind TV1");
  // Unbinding pops one screen, back to the root alone.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(PXSelectAlbumTest, AddingModeCreatesWithoutBlanksAddsThePhotosAndPostsTheDismissal) {
  commitPhoto("/a.jpg", 1);
  const auto stored = photos_->photos(albumtest::kAlbumUid);
  ASSERT_EQ(stored.size(), 1u);
  auto photo = std::make_shared<PXPhoto>();
  // The picker gets a photo carrying only the service's id for the committed one.
  photo->remoteID.set(stored[0].id);

  auto picker = PXSelectAlbumViewController::initForAddPhotos({photo});
  auto presenter = std::make_shared<QMBaseViewController>();
  ui_->window().setRootViewController(presenter);
  ui_->settle();
  // Presented in its own navigation controller, so the self-dismissal shows as no presented
  // controller.
  presenter->presentViewController(std::make_shared<platform::NavigationController>(picker), false);
  ui_->settle();
  // The service has no album yet, so the list ends with the placeholder showing.
  ASSERT_TRUE(runUntil([&] { return picker->placeholderView() && !picker->placeholderView()->isHidden(); }));
  ui_->settle();
  ASSERT_TRUE(picker->placeholderView());
  EXPECT_FALSE(picker->placeholderView()->isHidden()) << "no album yet";
  EXPECT_TRUE(dumpHas("点击添加相册"));

  // The placeholder opens the creation; the name loses its blanks.
  ui_->tap(*picker->placeholderView()->button());
  EXPECT_EQ(ui_->alert().title(), "新建相册");
  ui_->alert().type("   ");
  EXPECT_FALSE(frontAlert().isFirstOtherButtonEnabled());
  ui_->alert().type("旅 行");
  EXPECT_TRUE(frontAlert().isFirstOtherButtonEnabled());
  ui_->alert().tap("确定");
  ASSERT_TRUE(runUntil([&] { return picker->albums().size() == 1; }));
  // The request carries the name with its blank removed, in base64.
  EXPECT_EQ(paras("addAlbum").back(), (Value{{"name", b64("旅行")}}));
  EXPECT_EQ(picker->albums()[0]->name, "旅行");
  EXPECT_TRUE(picker->placeholderView()->isHidden());

  int dismissals = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      PXShareBoxDismissNotifiction, nullptr, nullptr, [&](const platform::Notification&) { ++dismissals; });
  ui_->advance(5);
  // Row 0 is the new album; a tap adds the photo to it.
  ui_->tapRow(*picker->talbleView(), platform::IndexPath::forRow(0, 0));
  ASSERT_TRUE(runUntil([&] { return dismissals == 1; }));
  ui_->advance(1);
  EXPECT_FALSE(presenter->presentedViewController()) << "the picker dismissed itself";
  // The service album now lists exactly the committed photo's id.
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).photoIds, std::vector<std::string>{stored[0].id});
}

TEST_F(PXSelectAlbumTest, AFailedListShowsTheNetworkAlertAndAnEmptyList) {
  // A stored album that the failed answer must not bring into the list.
  album(5, "本地");
  // The list call is scripted to fail with the error number "10001".
  gateway_->scriptErrno("getAlbumListToDevc", "10001");
  auto picker = PXSelectAlbumViewController::initForAddPhotos({});
  show(picker, [&] {
    ui_->advance(0.1);  // the alert comes a moment after the answer
    return !platform::AlertView::visibleAlerts().empty();
  });
  EXPECT_EQ(ui_->alert().title(), "网络故障");
  EXPECT_TRUE(picker->albums().empty());
  // Though the list is empty, the failure keeps the placeholder hidden.
  EXPECT_TRUE(picker->placeholderView()->isHidden());
}

}  // namespace
