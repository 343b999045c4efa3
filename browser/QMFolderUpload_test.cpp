// The photo and video multi-picker, the browser's upload of picked assets,
// and the upload screen of a file handed over by another application.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "app/Categories/UIKitExtensions.h"
#include "browser/LumoAssetTablePicker.h"
#include "browser/LumoImagePickerController.h"
#include "browser/QMFileUploadViewController.h"
#include "browser/QMFolderCell.h"
#include "browser/QMFolderViewController.h"
#include "browser/test_support.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/text/date_format.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/durations.h"
#include "platform/ui/modal_registry.h"
#include "platform/text/resources.h"
#include "platform/ui/screen.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

using browsertest::ActionsFixture;
using browsertest::kUid;
using platform::IndexPath;

// What the picker's delegate heard.
struct PickerHeard : public LumoImagePickerControllerDelegate {
  // One entry per delegate call, each listing the picked assets' URLs in the order the picker
  // handed them over.
  std::vector<std::vector<std::string>> picks;  // asset URLs
  int cancels = 0;
  void lumoImagePickerController(LumoImagePickerController&,
                                 const std::vector<std::shared_ptr<platform::ALAsset>>& info) override {
    std::vector<std::string> urls;
    for (const auto& a : info) urls.push_back(a->assetURL());
    picks.push_back(urls);
  }
  // Dismisses the picker itself without animation; the refused-access test relies on this to see
  // the picker gone.
  void lumoImagePickerControllerDidCancel(LumoImagePickerController& picker) override {
    ++cancels;
    picker.dismissViewControllerAnimated(false);
  }
};

std::string urlOf(const std::string& id, const std::string& ext = "JPG") {
  return "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
}

// A photo whose name carries n in four digits (n = 7 gives IMG_0007.JPG), dated date.
photostest::AssetFile photo(const std::string& id, int n, double date) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04d.JPG", n);
  return {id, name, photostest::jpegImage(40 + n, 30), date};
}

// A video asset of 64 bytes that all equal n, dated n seconds after 1700000000, with the given
// duration in seconds.
photostest::AssetFile video(const std::string& id, int n, double duration) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04d.MOV", n);
  photostest::AssetFile v{id, name, platform::Bytes(64, static_cast<std::uint8_t>(n)), 1700000000.0 + n};
  v.type = platform::ALAssetTypeVideo;
  v.duration = duration;
  return v;
}

class PickerTest : public ActionsFixture {
 protected:
  // Access is restored because the refused-access test changes it on the shared default library.
  void TearDown() override {
    defaultAssetsLibrary()->setAccess(platform::ALAssetsLibraryAccess::Granted);
    ActionsFixture::TearDown();
  }
  static std::string library() { return platform::ALAssetsLibrary::defaultFolder(); }
  // The library's answers so far have reached the main queue and were taken.
  void libraryAnswered() {
    // The empty synchronous block returns only after everything already queued on the library's
    // queue has run; settle then runs what those answers posted to the main queue.
    defaultAssetsLibrary()->queue()->sync([] {});
    ui_->settle();
  }
  // The album list is the picker's root and points back to it through setParent. The picker is
  // presented without animation, and the library's first answers are taken in before returning.
  std::shared_ptr<LumoImagePickerController> openPicker(bool videos) {
    auto list = std::make_shared<LumoAlbumPickerController>();
    list->setIsVideo(videos);
    auto picker = std::make_shared<LumoImagePickerController>(list);
    list->setParent(picker);
    picker->setDelegate(heard_);
    showNavigation().presentViewController(picker, false);
    ui_->settle();
    libraryAnswered();
    return picker;
  }
  LumoAlbumPickerController& albums(LumoImagePickerController& picker) {
    return dynamic_cast<LumoAlbumPickerController&>(*picker.viewControllers().front());
  }
  // One text per row of the album table, or "?" where the table gives no cell.
  std::vector<std::string> albumRows(LumoImagePickerController& picker) {
    std::vector<std::string> rows;
    auto& table = albums(picker).tableView();
    for (std::int64_t i = 0; i < table.numberOfRowsInSection(0); ++i) {
      auto* cell = table.cellForRowAtIndexPath({0, i});
      rows.push_back(cell ? cell->textLabel().text() : "?");
    }
    return rows;
  }
  // Taps the album row, lets the push transition finish and returns the grid on top; anything else
  // throws with a dump of the screen.
  LumoAssetTablePicker& openAlbum(LumoImagePickerController& picker, std::int64_t row) {
    ui_->tapRow(albums(picker).tableView(), IndexPath{0, row});
    ui_->advance(platform::kPushTransitionDuration);
    auto* grid = dynamic_cast<LumoAssetTablePicker*>(picker.topViewController());
    if (!grid) throw std::runtime_error("no grid\n" + ui_->dump());
    return *grid;
  }
  // Counts the tiles of each grid row, with 0 where the row has no cell.
  std::vector<std::size_t> rowSizes(LumoAssetTablePicker& grid) {
    std::vector<std::size_t> sizes;
    for (std::int64_t i = 0; i < grid.tableView().numberOfRowsInSection(0); ++i) {
      auto* cell = dynamic_cast<LumoAssetCell*>(grid.tableView().cellForRowAtIndexPath({0, i}));
      sizes.push_back(cell ? cell->rowAssets().size() : 0);
    }
    return sizes;
  }

  std::shared_ptr<PickerHeard> heard_ = std::make_shared<PickerHeard>();
};

TEST_F(PickerTest, NineAssetsFillRowsByTheScreensWidth) {
  std::vector<photostest::AssetFile> nine;
  // Photos P1 to P9, one second apart, so P1 is the oldest.
  for (int i = 1; i <= 9; ++i) nine.push_back(photo("P" + std::to_string(i), i, 1700000000.0 + i));
  photostest::writeLibrary(library(), nine);
  // Each case gives a screen, the expected tiles per row and the first tile's x, for centred
  // 78-point tiles with 2.67-point gaps. On 414 points, five tiles take 390 + 4 × 2.67 = 400.68
  // points, leaving 13.32 and a margin of 6.66. Nine assets then fill rows of 5 and 4.
  struct Case {
    const platform::ScreenProfile& profile;
    std::vector<std::size_t> rows;
    double firstX;
  } cases[] = {
      {platform::ScreenProfile::phone320x480, {4, 4, 1}, (320 - 78 * 4 - 2.67 * 3) / 2},
      {platform::ScreenProfile::phone414x736, {5, 4}, (414 - 78 * 5 - 2.67 * 4) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name);
    // The profile is switched before the picker opens, so the grid lays out for that width.
    platform::Screen::main().useProfile(c.profile);
    auto picker = openPicker(false);
    EXPECT_EQ(albums(*picker).title(), kLumoAlbumPickerPhotosTitle);
    // An album's title carries its asset count.
    EXPECT_EQ(albumRows(*picker), std::vector<std::string>{"Camera Roll (9)"});
    auto& grid = openAlbum(*picker, 0);
    EXPECT_EQ(grid.title(), "Camera Roll (9)");
    EXPECT_EQ(rowSizes(grid), c.rows);
    auto* first = dynamic_cast<LumoAssetCell*>(grid.tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->rowAssets()[0]->frame().origin.x, c.firstX, 1e-9);
    // The second tile starts one tile width plus one gap after the first.
    EXPECT_NEAR(first->rowAssets()[1]->frame().origin.x, c.firstX + 78 + 2.67, 1e-9);
    EXPECT_EQ(first->rowAssets()[0]->asset()->assetURL(), urlOf("P1")) << "oldest first";
    // Dismissed so the next case presents a fresh picker.
    picker->dismissViewControllerAnimated(false);
    ui_->settle();
  }
}

TEST_F(PickerTest, VideoModeListsOnlyAlbumsWithVideosAndTheTilesShowDurations) {
  // Five assets: one photo and four videos of 0.4, 59.9, 60 and 3725 seconds, spread over three
  // groups.
  photostest::writeLibrary(library(),
                           {photo("P1", 1, 1700000000), video("V1", 2, 0.4), video("V2", 3, 59.9), video("V3", 4, 60),
                            video("V4", 5, 3725)},
                           {{"Camera Roll", 16, {"P1", "V1", "V2", "V3", "V4"}},
                            {"Photos only", 2, {"P1"}},
                            {"Clips", 2, {"V1", "V4"}}});
  auto photos = openPicker(false);
  // In photo mode only photos count: Clips holds none and is left out, and Camera Roll counts its
  // one photo.
  EXPECT_EQ(albumRows(*photos), (std::vector<std::string>{"Camera Roll (1)", "Photos only (1)"}));
  photos->dismissViewControllerAnimated(false);
  ui_->settle();

  auto picker = openPicker(true);
  EXPECT_EQ(albums(*picker).title(), kLumoAlbumPickerVideosTitle);
  // In video mode, Photos only drops out and each remaining album counts its videos.
  EXPECT_EQ(albumRows(*picker), (std::vector<std::string>{"Camera Roll (4)", "Clips (2)"}));
  // A video album's row shows its newest video's thumbnail.
  auto* clips = albums(*picker).tableView().cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(clips && clips->imageView().image());
  EXPECT_EQ(clips->imageView().image()->name(), platform::kAssetVideoPlaceholderName);

  auto& grid = openAlbum(*picker, 0);
  std::vector<std::string> texts;
  for (const auto& tile : grid.lumoAssets()) {
    ASSERT_TRUE(tile && tile->durationLabel());
    texts.push_back(tile->durationLabel()->text());
  }
  // Durations read as minutes:seconds with no hours. So 0.4 gives 0:01, 59.9 gives 0:59, 60 gives
  // 1:00, and 3725 = 62 × 60 + 5 gives 62:05.
  EXPECT_EQ(texts, (std::vector<std::string>{"0:01", "0:59", "1:00", "62:05"}));
  EXPECT_TRUE(dumpHas("62:05")) << ui_->dump();
  // Zero also shows as 0:01, just as 0.4 did.
  EXPECT_EQ(LumoAsset::getDurationString(0), "0:01");
}

TEST_F(PickerTest, SelectionsSurviveScrollingAndUploadHandsThemOverInOrder) {
  std::vector<photostest::AssetFile> many;
  // 60 photos, with P60 the newest.
  for (int i = 1; i <= 60; ++i) many.push_back(photo("P" + std::to_string(i), i, 1700000000.0 + i));
  photostest::writeLibrary(library(), many);
  auto picker = openPicker(false);
  auto& grid = openAlbum(*picker, 0);
  // 15 rows of 4: the grid opens on its newest rows, and only the rows shown have tiles.
  ASSERT_EQ(grid.tableView().numberOfRowsInSection(0), 15);
  EXPECT_GT(grid.tableView().contentOffset().y, 0);
  EXPECT_LT(grid.builtTiles(), 60u);
  ASSERT_TRUE(grid.lumoAssets().back());
  EXPECT_FALSE(grid.lumoAssets().front());
  auto newest = grid.lumoAssets().back();
  // Tapping a tile selects it and shows its cover view.
  ui_->tap(*newest);
  EXPECT_TRUE(newest->selected());
  EXPECT_FALSE(newest->coverView().isHidden());

  // Scrolling to minus the top inset reaches the very top, where the oldest tiles get built.
  ui_->scrollTo(grid.tableView(), platform::Point{0, -grid.tableView().contentInset().top});
  auto oldest = grid.lumoAssets().front();
  ASSERT_TRUE(oldest);
  ui_->tap(*oldest);
  ui_->tap(*grid.lumoAssets()[1]);
  // A second tap on the same tile clears it, so P2 is not handed over.
  ui_->tap(*grid.lumoAssets()[1]);  // ticked and unticked
  ui_->scrollTo(grid.tableView(), platform::Point{0, grid.tableView().contentSize().height});
  // Scrolling back finds the very tile object selected earlier, still selected.
  EXPECT_EQ(grid.lumoAssets().back(), newest) << "the same tile, kept";
  EXPECT_TRUE(newest->selected());

  tapBar(kLumoUploadTitle);
  ASSERT_EQ(heard_->picks.size(), 1u);
  // The URLs come in library order, oldest first, although P60 was tapped before P1.
  EXPECT_EQ(heard_->picks[0], (std::vector<std::string>{urlOf("P1"), urlOf("P60")}));
  // After handing over, the picker pops back to its album list.
  EXPECT_EQ(picker->topViewController(), picker->viewControllers().front().get()) << "back at the albums";
}

TEST_F(PickerTest, UploadWithNothingTickedHandsAnEmptyList) {
  photostest::writeLibrary(library(), {photo("P1", 1, 1700000000)});
  auto picker = openPicker(false);
  openAlbum(*picker, 0);
  tapBar(kLumoUploadTitle);
  ASSERT_EQ(heard_->picks.size(), 1u);
  // The delegate is still called, with an empty list.
  EXPECT_TRUE(heard_->picks[0].empty());
}

TEST_F(PickerTest, ALibraryWithoutGroupsKeepsTheLoadingTitle) {
  platform::fileSystem().makeFolder(library());
  // A manifest with no assets and no groups, so the library answers with nothing.
  ASSERT_TRUE(platform::writeFileAtomically(library() + "/manifest.json", R"({"assets": [], "groups": []})"));
  auto picker = openPicker(false);
  // With no group to show, the title never changes to an album-list title.
  EXPECT_EQ(albums(*picker).title(), kLumoAlbumPickerLoadingTitle);
  EXPECT_EQ(albums(*picker).tableView().numberOfRowsInSection(0), 0);
}

TEST_F(PickerTest, RefusedAccessSaysWhyAndItsButtonClosesThePicker) {
  photostest::writeLibrary(library(), {photo("P1", 1, 1700000000)});
  struct Case {
    platform::ALAssetsLibraryAccess access;
    const char* text;
  } cases[] = {
      {platform::ALAssetsLibraryAccess::DeniedByUser, kLumoAccessDeniedByUserText},
      {platform::ALAssetsLibraryAccess::DeniedGlobally, kLumoAccessDeniedGloballyText},
  };
  int cancels = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    defaultAssetsLibrary()->setAccess(c.access);
    auto picker = openPicker(false);
    auto alert = ui_->alert();
    EXPECT_EQ(alert.tag(), kLumoAlbumPickerAlertTag);
    EXPECT_EQ(alert.title(), "出错");
    // Only the message's tail is pinned: it must end with " - " followed by the reason text for
    // that kind of refusal.
    const std::string suffix = std::string(" - ") + c.text;
    ASSERT_GE(alert.message().size(), suffix.size());
    EXPECT_EQ(alert.message().substr(alert.message().size() - suffix.size()), suffix);
    EXPECT_EQ(alert.buttons(), std::vector<std::string>{"我知道了"});
    // The alert's only button closes the picker through the delegate's cancel callback.
    alert.tap("我知道了");
    ui_->settle();
    // Each case adds exactly one cancel.
    EXPECT_EQ(heard_->cancels, ++cancels);
    EXPECT_FALSE(navigation_->presentedViewController()) << "the picker went";
  }
}

TEST_F(PickerTest, AnAlbumRowFramesItsPictureBesideItsTextAndLeadsOn) {
  photostest::writeLibrary(library(), {photo("P1", 1, 1700000000), photo("P2", 2, 1700000001)});
  auto picker = openPicker(false);
  auto& table = albums(*picker).tableView();
  auto* cell = dynamic_cast<LumoAlbumPickCell*>(table.cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->frame().size.height, kLumoAlbumPickRowHeight);
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
  // The frame picture under the album's picture, both where the row puts them.
  const auto& frame = cell->backgroundImageView();
  // The frame picture sits at (12, 5), 68 by 72, stretched with 7-point caps. The album's picture
  // sits at (12, 9), 68 by 69, inside it.
  EXPECT_EQ(frame.frame(), platform::Rect::make(12, 5, 68, 72));
  ASSERT_TRUE(frame.image());
  EXPECT_EQ(frame.image()->name(), kLumoAlbumPickBackgroundImage);
  EXPECT_EQ(frame.image()->capInsets(), (platform::EdgeInsets{7, 7, 7, 7}));
  EXPECT_EQ(cell->imageView().frame(), platform::Rect::make(12, 9, 68, 69));
  ASSERT_TRUE(cell->imageView().image());
  const auto& content = cell->contentView().subviews();
  // Gives a view's index among the content view's subviews, so the two pictures' stacking order
  // can be compared.
  const auto at = [&](const platform::View* v) {
    return std::find_if(content.begin(), content.end(), [&](const auto& s) { return s.get() == v; }) - content.begin();
  };
  EXPECT_LT(at(&frame), at(&cell->imageView())) << "the frame lies below the picture";
  // The text after the picture: 16 points, grey 0.2, on no background.
  EXPECT_EQ(cell->textLabel().text(), "Camera Roll (2)");
  EXPECT_EQ(cell->textLabel().font().pointSize(), 16);
  EXPECT_EQ(cell->textLabel().textColor(), platform::Color::white(0.2, 1));
  EXPECT_EQ(cell->textLabel().backgroundColor(), platform::Color::clearColor());
  // The text label starts at or after the picture's right edge.
  EXPECT_GE(cell->textLabel().frame().minX(), cell->imageView().frame().maxX());
  EXPECT_TRUE(dumpHas(kLumoAlbumPickBackgroundImage)) << ui_->dump();
  EXPECT_TRUE(dumpHas("Camera Roll (2)")) << ui_->dump();
  // The row leads on: tapping it opens the grid, or else openAlbum throws.
  openAlbum(*picker, 0);
}

// What an asset cell's delegate heard.
struct AssetCellHeard : QMAssetCellDelegate {
  // One line per button tap: the button's number and the cell's row at the time of the tap, or "?"
  // if the cell has no index path.
  std::vector<std::string> lines;
  void note(const std::string& which, QMAssetCell& cell) {
    lines.push_back(which + " row " + (cell.indexPath() ? std::to_string(cell.indexPath()->row) : "?"));
  }
  void btn1Clicked(QMAssetCell& cell) override { note("1", cell); }
  void btn2Clicked(QMAssetCell& cell) override { note("2", cell); }
  void btn3Clicked(QMAssetCell& cell) override { note("3", cell); }
};

TEST_F(PickerTest, AnAssetCellTellsItsDelegateWhichButtonOfWhichRow) {
  auto& nav = showNavigation();
  auto cell = std::make_shared<QMAssetCell>();
  cell->setFrame(platform::Rect::make(0, 100, 320, 80));
  nav.topViewController()->view()->addSubview(cell);
  auto heard = std::make_shared<AssetCellHeard>();
  cell->setDelegate(heard);
  cell->setIndexPath(IndexPath{0, 4});
  ui_->settle();
  // All three buttons exist and are squares of kQMAssetButtonSide.
  for (const auto& button : {cell->btn1(), cell->btn2(), cell->btn3()}) {
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame().size, (platform::Size{kQMAssetButtonSide, kQMAssetButtonSide}));
  }
  // The buttons stand left to right without overlapping.
  EXPECT_LT(cell->btn1()->frame().maxX(), cell->btn2()->frame().minX());
  EXPECT_LT(cell->btn2()->frame().maxX(), cell->btn3()->frame().minX());
  ui_->tap(*cell->btn3());
  ui_->tap(*cell->btn1());
  // The row is read when a button is tapped, so the tap after this reports row 7.
  cell->setIndexPath(IndexPath{0, 7});
  ui_->tap(*cell->btn2());
  EXPECT_EQ(heard->lines, (std::vector<std::string>{"3 row 4", "1 row 4", "2 row 7"}));

  // An asset already uploaded says so and takes no touch.
  cell->btn2()->setUploadTag(true);
  EXPECT_TRUE(dumpHas("已上传")) << ui_->dump();
  // The UI driver refuses a tap on a view that takes no touch, and the delegate hears nothing.
  EXPECT_THROW(ui_->tap(*cell->btn2()), platform::UiDriverError);
  EXPECT_EQ(heard->lines.size(), 3u);
  // Without a delegate a tap is nobody's.
  heard.reset();
  // This tap must finish without a failure now that the test holds no reference to the delegate.
  ui_->tap(*cell->btn1());
}

// --- the browser's upload ---

class FolderUploadTest : public PickerTest {
 protected:
  void SetUp() override {
    PickerTest::SetUp();
    // The engine runs the uploads on Wi-Fi (the fixture's network).
    QMUploadManager::defaultManager()->resumeQueue();
  }
  void tapMore() {
    // Finds the navigation bar's more button by its image name, fires its action and settles; the
    // test fails with a dump when no such button is shown.
    for (auto* view : ui_->find<platform::BarButtonItemView>())
      if (auto item = view->item(); item && item->imageName() == "icon_navbar_more") {
        item->sendAction();
        ui_->settle();
        return;
      }
    FAIL() << "no more button\n" << ui_->dump();
  }
  // "上传", "上传照片", the camera roll, the tiles of `ids`, "上传"; back on the browser.
  void pick(QMFolderViewController& screen, const std::vector<std::string>& ids) {
    tapMore();
    ui_->tap(screen.operationView()->uploadButton());
    auto sheet = ui_->alert();
    EXPECT_EQ(sheet.tag(), kQMFolderSheetUpload);
    EXPECT_EQ(sheet.buttons(), (std::vector<std::string>{"上传照片", "上传视频", "取消"}));
    sheet.tap("上传照片");
    ui_->advance(platform::kModalTransitionDuration);
    libraryAnswered();
    auto* picker = dynamic_cast<LumoImagePickerController*>(browserNav_->presentedViewController());
    ASSERT_TRUE(picker) << ui_->dump();
    auto& grid = openAlbum(*picker, 0);
    // Tiles not yet built are null and skipped, so every id must belong to a tile already shown;
    // the libraries used with pick are small enough for that.
    for (const auto& tile : grid.lumoAssets())
      for (const auto& id : ids)
        if (tile && tile->asset()->assetURL() == urlOf(id)) ui_->tap(*tile);
    tapBar(kLumoUploadTitle);
    ui_->advance(platform::kModalTransitionDuration);
    EXPECT_FALSE(browserNav_->presentedViewController()) << "the picker went";
  }
  // Looks up an asset through the library and waits for either callback; the result is null when
  // the lookup fails.
  std::shared_ptr<platform::ALAsset> asset(const std::string& id) {
    std::shared_ptr<platform::ALAsset> found;
    bool done = false;
    defaultAssetsLibrary()->assetForURL(
        urlOf(id), [&](std::shared_ptr<platform::FolderAsset> a) { found = a; done = true; },
        [&](const platform::Error&) { done = true; });
    waitFor([&] { return done; }, "the asset " + id);
    return found;
  }
  // Names of the transfer list's upload tasks, sorted so the comparison ignores queue order; a
  // task without a name gives "".
  std::vector<std::string> queuedNames() {
    std::vector<std::string> out;
    for (const auto& t : QMUploadManager::defaultManager()->tasksOfStoreType(QMUploadTaskStoreTransferList))
      out.push_back(t->fileName.value_or(""));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Waits for the drive to hold `path` with `bytes` as its content.
  void waitForContent(const std::string& path, const platform::Bytes& bytes) {
    // Passes only once the drive has an entry at path and the backend holds exactly bytes under
    // that entry's content id.
    waitFor(
        [&] {
          auto e = drive_->entry(kUid, path);
          if (!e) return false;
          auto stored = backend().contentBytes(e->tesselId);
          return stored && *stored == bytes;
        },
        path + " on the drive with its content");
  }
  static platform::Bytes bytesOf(const photostest::AssetFile& a) { return a.bytes; }
};

TEST_F(FolderUploadTest, PickedPhotosAlreadyInTheFolderAreNotSentAgain) {
  const auto p1 = photo("P1", 1, 1700000000), p2 = photo("P2", 2, 1700000100), p3 = photo("P3", 3, 1700000200);
  photostest::writeLibrary(library(), {p1, p2, p3});
  // fileNameFromAsset gives each upload its name; the test pins only the part after the first 15
  // characters.
  const std::string n1 = CommonUtil::fileNameFromAsset(asset("P1"));
  const std::string n2 = CommonUtil::fileNameFromAsset(asset("P2"));
  const std::string n3 = CommonUtil::fileNameFromAsset(asset("P3"));
  EXPECT_EQ(n2.substr(15), "_IMG_0002.JPG");
  // A file under P2's upload name already lies in /Up, so P2 counts as known.
  addFile("/Up/" + n2, "uploaded before");
  auto screen = showBrowser("/Up");

  pick(*screen, {"P1", "P2", "P3"});
  EXPECT_TRUE(dumpHas(kQMFolderUploadAddedText)) << ui_->dump();
  // Only P1 and P3 were queued.
  EXPECT_EQ(queuedNames(), (std::vector<std::string>{n1, n3}));
  waitForContent("/Up/" + n1, bytesOf(p1));
  waitForContent("/Up/" + n3, bytesOf(p3));
  // The browser shows them once the engine has committed them.
  waitFor([&] { return screen->files().size() == 3; }, "the new rows");
  // Lets the HUD's pending work finish before the second pick.
  flushHud();

  // Only names the folder shows: nothing is queued.
  const auto before = queuedNames();
  // Both P1 and P2 are now in the folder's listing.
  pick(*screen, {"P1", "P2"});
  EXPECT_TRUE(dumpHas(kQMFolderUploadKnownText)) << ui_->dump();
  EXPECT_EQ(queuedNames(), before);
  EXPECT_FALSE(screen->editFile());
}

TEST_F(FolderUploadTest, APhotoWhoseEarlierUploadIsNotLoadedYetIsSentAgainForNoContentBytes) {
  const auto p1 = photo("P1", 1, 1700000000);
  photostest::writeLibrary(library(), {p1});
  const std::string name = CommonUtil::fileNameFromAsset(asset("P1"));
  // Its earlier upload, the same bytes, sorts after the first page of fifty.
  platform::Bytes bytes = bytesOf(p1);
  // The content goes into the backend first, so the backend already holds these bytes under a
  // storage id.
  auto stored = backend().addContent(bytes, name, browsertest::kStorageApp);
  drive_->addFolder(kUid, "/Many");
  // 55 files named 0000.txt to 0054.txt push the folder past its first page.
  for (int i = 0; i < 55; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "%04d.txt", i);
    addFile(std::string("/Many/") + n, n);
  }
  ASSERT_TRUE(drive_->addFile(kUid, "/Many/" + name, stored.gcid, stored.id, static_cast<std::int64_t>(bytes.size())));
  auto screen = showBrowser("/Many");
  const auto loaded = screen->getExistNames();
  // The browser loaded only its first page of 50 names, and the photo's name is not among them.
  ASSERT_EQ(loaded.size(), 50u);
  ASSERT_EQ(std::count(loaded.begin(), loaded.end(), name), 0);

  const auto received = backend().contentBytesReceived();
  pick(*screen, {"P1"});
  EXPECT_TRUE(dumpHas(kQMFolderUploadAddedText)) << ui_->dump();
  // Since the name is not among the loaded ones, the photo is queued again.
  EXPECT_EQ(queuedNames(), std::vector<std::string>{name});
  waitFor(
      [&] {
        for (const auto& t : QMUploadManager::defaultManager()->tasksOfStoreType(QMUploadTaskStoreTransferList))
          if (t->taskState == QMUploadTaskStateCompleted) return true;
        return false;
      },
      "the upload's end");
  // The upload finished without the backend receiving any more content bytes.
  EXPECT_EQ(backend().contentBytesReceived(), received) << "the storage held the content";
  // The drive replaces the entry of that name: still one, with the same content.
  const auto names = drive_->names(kUid, "/Many");
  EXPECT_EQ(std::count(names.begin(), names.end(), name), 1);
  waitForContent("/Many/" + name, bytes);
}

TEST_F(FolderUploadTest, TheUploadChoiceOfflineSaysSoAndOpensNothing) {
  auto screen = showBrowser("/");
  // The network goes down after the browser is shown, so only the upload choice meets the offline
  // state.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  tapMore();
  ui_->tap(screen->operationView()->uploadButton());
  // A notice appears instead, and neither a modal nor a presented screen follows.
  EXPECT_TRUE(dumpHas("网络不可用哦~")) << ui_->dump();
  EXPECT_FALSE(platform::ModalRegistry::front());
  EXPECT_FALSE(browserNav_->presentedViewController());
}

// --- a file handed over by another application ---

class FileUploadScreenTest : public ActionsFixture {
 protected:
  void SetUp() override {
    ActionsFixture::SetUp();
    // The device time zone is saved and set to Shanghai, because uploaded names carry the creation
    // date in local time; TearDown restores it.
    zone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    QMUploadManager::defaultManager()->resumeQueue();
  }
  void TearDown() override {
    platform::TimeZone::setDevice(zone_);
    ActionsFixture::TearDown();
  }
  // A file as another application hands it over, created at `created`.
  std::string handed(const std::string& name, const std::string& content, double created) {
    // Writes the file into Documents/Inbox, replacing any earlier file of that name.
    const std::string folder = platform::Paths::documents() + "/Inbox";
    platform::fileSystem().makeFolder(folder);
    const std::string path = folder + "/" + name;
    platform::fileSystem().remove(path);
    EXPECT_TRUE(photostest::writePlainFile(path, platform::Bytes(content.begin(), content.end())));
    const std::string stamp = std::to_string(static_cast<long long>(created));
    const std::string key = std::string("user.") + platform::kCreationDateAttribute;
    // The creation date goes into an extended attribute named "user." plus the attribute key.
    // Where the file system refuses it, a side file holding the same stamp is written next to the
    // file instead.
    if (::setxattr(path.c_str(), key.c_str(), stamp.data(), stamp.size(), 0) != 0) {
      EXPECT_TRUE(platform::writeFileAtomically(path + platform::kCreationDateSideRecordSuffix, stamp));
    }
    return path;
  }
  // The upload screen as the application's routing shows it.
  QMFileUploadViewController& open(const std::string& path) {
    // The upload screen comes from its storyboard inside a navigation controller; the file URL is
    // set after presenting, and then the modal transition is let finish.
    auto nav = QMBaseViewController::initNavFromStoryboard<QMFileUploadViewController>();
    auto* navigation = dynamic_cast<platform::NavigationController*>(nav.get());
    if (!navigation) throw std::runtime_error("no upload navigation");
    auto* screen = dynamic_cast<QMFileUploadViewController*>(navigation->topViewController());
    navigation_->presentViewController(nav, true);
    screen->setFileURL(*platform::URL::fileURL(path));
    ui_->advance(platform::kModalTransitionDuration);
    return *screen;
  }
  platform::Bytes bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }
  void waitForContent(const std::string& path, const std::string& content) {
    waitFor(
        [&] {
          auto e = drive_->entry(kUid, path);
          if (!e) return false;
          auto stored = backend().contentBytes(e->tesselId);
          return stored && *stored == bytes(content);
        },
        path + " on the drive with its content");
  }

  platform::TimeZone zone_ = platform::TimeZone::utc();
};

// 2015-03-01 08:09:10 in Shanghai.
constexpr double kMarch2015 = 1425168550;

TEST_F(FileUploadScreenTest, AFileIsPreviewedAndArrivesInTheRootUnderItsDatedName) {
  showNavigation();
  const std::string path = handed("report.pdf", "%PDF-1.4 report", kMarch2015);
  auto& screen = open(path);
  EXPECT_EQ(screen.title(), "report.pdf");
  ASSERT_TRUE(screen.previewController());
  EXPECT_TRUE(dumpHas("PDF 文件")) << ui_->dump();
  // The preview begins below a 44-point bar and the 20-point status bar.
  EXPECT_EQ(screen.previewController()->view()->frame().origin.y, 44 + 20);
  // Held weakly so the test can see the preview freed once the screen goes.
  std::weak_ptr<platform::PreviewController> preview = screen.previewController();

  tapBar("上传");
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(navigation_->presentedViewController()) << "the screen went";
  EXPECT_TRUE(preview.expired()) << "and its preview with it";
  EXPECT_FALSE(platform::fileSystem().info(path)) << "moved into the inbox";
  // The root entry's name is the stem, an underscore, the creation time in Shanghai as
  // 20150301_080910, and the extension.
  waitForContent("/report_20150301_080910.pdf", "%PDF-1.4 report");
}

TEST_F(FileUploadScreenTest, TwoFilesOfOneNameBothArriveWithTheirOwnBytes) {
  showNavigation();
  open(handed("notes.txt", "first notes", kMarch2015));
  tapBar("上传");
  ui_->advance(platform::kModalTransitionDuration);
  // Same name, created 60 seconds later, so its stamp reads 081010.
  open(handed("notes.txt", "second, longer notes", kMarch2015 + 60));
  // The second screen previews the second file's own content.
  EXPECT_TRUE(dumpHas("second, longer notes")) << ui_->dump();
  tapBar("上传");
  ui_->advance(platform::kModalTransitionDuration);
  // The first still waited in the inbox: the second took the next free name there.
  waitForContent("/notes_20150301_080910.txt", "first notes");
  waitForContent("/notes-2_20150301_081010.txt", "second, longer notes");
}

TEST_F(FileUploadScreenTest, AMoveThatFailsSaysSoAndQueuesNothing) {
  showNavigation();
  // The inbox cannot be made: a file stands where its folder would be.
  const std::string caches = platform::Paths::join(platform::Paths::library(), "Caches");
  platform::fileSystem().makeFolder(caches);
  ASSERT_TRUE(platform::writeFileAtomically(caches + "/Inbox", std::string("in the way")));
  const std::string path = handed("report.pdf", "%PDF-1.4 report", kMarch2015);
  open(path);
  tapBar("上传");
  // The failure notice shows at once, before the screen goes.
  EXPECT_TRUE(dumpHas(kQMFileUploadFailedText)) << ui_->dump();
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(navigation_->presentedViewController());
  EXPECT_TRUE(QMUploadManager::defaultManager()->tasksOfStoreType(QMUploadTaskStoreTransferList).empty());
  EXPECT_TRUE(platform::fileSystem().info(path)) << "the file stays where it was";
}

TEST_F(FileUploadScreenTest, CancelClosesTheScreenAndSendsNothing) {
  showNavigation();
  const std::string path = handed("report.pdf", "%PDF-1.4 report", kMarch2015);
  auto& screen = open(path);
  std::weak_ptr<platform::PreviewController> preview = screen.previewController();
  // Cancel dismisses the screen and frees its preview; the handed file and the transfer list are
  // left untouched.
  tapBar("取消");
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(navigation_->presentedViewController());
  EXPECT_TRUE(preview.expired());
  EXPECT_TRUE(platform::fileSystem().info(path));
  EXPECT_TRUE(QMUploadManager::defaultManager()->tasksOfStoreType(QMUploadTaskStoreTransferList).empty());
}

}  // namespace

// --- new folder, rename and download from the browser ---

namespace {

class FolderActionsTest : public ActionsFixture {
 protected:
  // Same lookup as the upload fixture's: finds the more button by its image name.
  void tapMore() {
    for (auto* view : ui_->find<platform::BarButtonItemView>())
      if (auto item = view->item(); item && item->imageName() == "icon_navbar_more") {
        item->sendAction();
        ui_->settle();
        return;
      }
    FAIL() << "no more button\n" << ui_->dump();
  }
  // Swipes the row of `table` open and taps its utility button.
  void swipeButton(platform::TableView& table, std::int64_t row, std::size_t index) {
    // Scrolled to the middle first so the row has a cell that can open.
    table.scrollToRowAtIndexPath({0, row}, platform::TableViewScrollPosition::Middle, false);
    ui_->settle();
    auto* cell = dynamic_cast<QMFolderCell*>(table.cellForRowAtIndexPath({0, row}));
    ASSERT_TRUE(cell);
    // Opens the utility buttons without animation; after the tap, the alert's animation is waited
    // out.
    cell->showRightUtilityButtonsAnimated(false);
    ui_->settle();
    ui_->tap(*cell->rightUtilityButtons().at(index));
    ui_->advance(platform::kAlertAnimationDuration);
  }
  // Returns the row of the entry with the given name; when there is none, it records a failure and
  // answers 0 so the test carries on.
  std::int64_t rowOf(const std::vector<std::shared_ptr<QMFile>>& entries, const std::string& name) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i]->fileName == name) return static_cast<std::int64_t>(i);
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  void renameTo(const std::string& name) {
    // Taps the localized rename action, waits out the input screen's transition, types the name
    // and confirms.
    ui_->alert().tap(platform::localizedString("rename"));
    ui_->settle();
    ui_->advance(platform::kModalTransitionDuration);
    ui_->type(name);
    tapBar("确定");
  }
};

TEST_F(FolderActionsTest, ANewFolderReloadsEveryLoadedPageInOneRequest) {
  // 60 files named 000.txt to 059.txt, more than one page.
  for (int i = 0; i < 60; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "%03d.txt", i);
    addFile(std::string("/") + n, n);
  }
  auto screen = showBrowser("/");
  // Scrolling to the bottom fetches the second page.
  ui_->scrollTo(*screen->tableView(), platform::Point{0, screen->tableView()->contentSize().height});
  waitFor([&] { return screen->files().size() == 60 && !screen->isFetching(); }, "the second page");

  tapMore();
  ui_->tap(screen->operationView()->createButton());
  ui_->advance(platform::kModalTransitionDuration);
  ui_->type("Made here");
  tapBar("确定");
  waitFor([&] { return screen->files().size() == 61 && !screen->isFetching(); }, "the new folder in the listing");
  // The reload after the new folder asks from offset 0 for at least 60 entries, covering every
  // page already loaded in one request.
  const auto para = lastPara("getFileListWithSorting");
  EXPECT_EQ(para["limitOffset"].stringValue(), "0");
  EXPECT_GE(std::stoi(para["limitNum"].stringValue()), 60);
  // The input has gone: the browser, seen again, reloads from the first page.
  ui_->advance(platform::kModalTransitionDuration);
  waitUntilLoaded(*screen);
  // Folders are listed before files, so the new folder comes first.
  EXPECT_EQ(screen->files().front()->fileName, "Made here") << "folders first";
  // What the HUD's time lets run (a folder update's reload) ends before the test does.
  flushHud();
  waitUntilLoaded(*screen);
}

TEST_F(FolderActionsTest, RenamingASearchResultSearchesAgain) {
  addFile("/ab1.txt", "1");
  addFile("/ab2.txt", "2");
  addFile("/xy.txt", "3");
  auto screen = showBrowser("/");
  ui_->tap(screen->searchBar()->searchField());
  ui_->settle();
  ui_->type("ab");
  // The search runs only after the input has been quiet for kQMFolderSearchDelay.
  ui_->advance(kQMFolderSearchDelay);
  waitFor([&] { return !screen->isSearching() && screen->searchResults().size() == 2; }, "the search's answer");
  // The number of answers so far, used to tell when a new search has answered.
  const auto answers = screen->searchAnswers();

  // Opens ab2.txt's row in the search results and taps its first utility button.
  swipeButton(*screen->searchTableView(), rowOf(screen->searchResults(), "ab2.txt"), 0);
  renameTo("abz");
  waitFor([&] { return screen->searchAnswers() > answers && !screen->isSearching(); }, "the search again");
  std::vector<std::string> results;
  for (const auto& f : screen->searchResults()) results.push_back(f->fileName);
  std::sort(results.begin(), results.end());
  // Sorted because the results' order is not pinned; the renamed file keeps its .txt and still
  // matches "ab".
  EXPECT_EQ(results, (std::vector<std::string>{"ab1.txt", "abz.txt"}));
  EXPECT_TRUE(exists("/abz.txt"));
}

TEST_F(FolderActionsTest, CancelDownloadRemovesTheTaskAndItsFile) {
  addFile("/a.txt", "downloaded bytes");
  auto screen = showBrowser("/");
  swipeButton(*screen->tableView(), 0, 0);
  // The first utility button opens a sheet whose download action queues the row's file.
  ui_->alert().tap(platform::localizedString("download"));
  ui_->settle();
  EXPECT_TRUE(dumpHas(platform::localizedString("already_added_to_download_queue"))) << ui_->dump();
  waitFor(
      [&] {
        auto tasks = QMDownloadManager::allTasks();
        return tasks.size() == 1 && tasks[0]->state == QMDownloadTaskStateCompleted;
      },
      "the download");
  const auto local = QMDownloadManager::allTasks()[0]->localURL();
  ASSERT_TRUE(local && platform::fileSystem().info(*local));
  flushHud();

  swipeButton(*screen->tableView(), 0, 0);
  const auto buttons = ui_->alert().buttons();
  // Once the file is downloaded, the sheet's second button is the cancel-download action.
  ASSERT_EQ(buttons.at(1), platform::localizedString("cancel_download"));
  ui_->alert().tap(platform::localizedString("cancel_download"));
  ui_->settle();
  EXPECT_TRUE(dumpHas("已成功删除下载任务")) << ui_->dump();
  waitFor([&] { return QMDownloadManager::allTasks().empty(); }, "the task's removal");
  // Removing the task also removes its downloaded file.
  EXPECT_FALSE(platform::fileSystem().info(*local)) << "its file went with it";
}

}  // namespace
