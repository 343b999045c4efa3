/*
 * Drives the full-screen photo viewer end to end inside the browser test fixture. Each test builds
 * a viewer from one of its sources (moment photos, album photos, folder entries or finished
 * download tasks) and pushes it on a navigation. It then taps toolbar buttons, sheets, alerts and
 * bar items, and checks titles, page counts, the local service's albums and drive, and the
 * download-task store. The fixture's helpers set up the service side (albums through gateway
 * calls, stored photo records, persisted tasks, generated JPEG bytes) and wrap the common
 * gestures. Time only moves through the ui driver's advance and settle, so each step waits out the
 * animation it starts. The helpers title(), tapOperation() and page() read `viewer_`, so push()
 * must run first.
 */
#include "browser/PXPhotoViewController.h"

#include <gtest/gtest.h>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Models/QMAlbum.h"
#include "browser/PXInfoView.h"
#include "browser/test_support.h"
#include "platform/foundation/device.h"
#include "platform/image/codec.h"
#include "platform/text/resources.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/status_bar.h"
#include "testing/gateway_call.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"

namespace {

using namespace browsertest;
using platform::localizedString;

// Records each cloud-file deletion answer with the name of the photo in view at that moment, so a
// test can check the delegate is told before the page goes.
class DeletionRecorder : public PXPhotoViewControllerDelegate {
 public:
  void photoViewController(PXPhotoViewController& viewer, bool deleted) override {
    auto photo = viewer.currentPhoto();
    // No photo, or a photo without a name, records an empty string.
    answers.push_back({deleted, photo && photo->name ? *photo->name : std::string()});
  }
  struct Answer {
    bool deleted;
    std::string photoInView;  // the viewer's photo when it told
  };
  std::vector<Answer> answers;
};

class PXPhotoViewControllerTest : public BrowserFixture {
 protected:
  // The information-mode test switches the shared device idiom to tablet, so it is put back to
  // phone after every test.
  void TearDown() override {
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
    BrowserFixture::TearDown();
  }
  // Pushes the viewer on a navigation and waits until it is in view.
  PXPhotoViewController& push(std::shared_ptr<PXPhotoViewController> viewer) {
    // Reuses the fixture's navigation when one is already shown, as the download-task test does to
    // keep a reference to it; otherwise a new one is shown.
    auto& navigation = navigation_ ? *navigation_ : showNavigation();
    navigation.pushViewController(viewer, true);
    // Advancing by the push transition's length finishes the animated push, so the viewer has
    // appeared and its first page is laid out when push returns.
    ui_->advance(platform::kPushTransitionDuration);
    viewer_ = viewer;
    return *viewer;
  }
  std::string title() const { return viewer_->titleView()->titleLabel().text(); }
  void tapOperation(int operation) {
    // The toolbar exists only once the viewer has loaded, so this needs a pushed viewer; settling
    // lets any sheet or alert the button opens come up.
    ui_->tap(*viewer_->toolbar()->btnForOperation(operation));
    ui_->settle();
  }
  void tapBarItem(const std::shared_ptr<platform::BarButtonItem>& item) {
    ASSERT_TRUE(item);
    ui_->tapBarItem(*item);
  }
  // Pages one to the right (delta -1) or left (+1) with a swipe.
  void page(int delta) {
    // A drag of one full page width moves exactly one page: delta -1 drags left and shows the next
    // page to the right. From page 1 of 2, two drags of +1 reach page 0 and then stay there.
    auto& scroll = viewer_->mainPageScroll()->scrollView();
    ui_->drag(scroll, {delta * scroll.bounds().size.width, 0});
    ui_->settle();
  }
  // An album of the service holding `ids`, and its local record.
  std::shared_ptr<QMAlbum> album(const std::vector<std::string>& ids) {
    // The album is first created on the local service, then the ids are added to it by a second
    // gateway call. The local record keeps the service's album id as remoteID, which links the
    // viewer's album operations to the album that serviceAlbumPhotos() reads back.
    auto [errNo, answer] = localsvc::callGateway(
        service_.port(), "addAlbum", platform::Value{{"uid", kUid}, {"sid", sid_}, {"name", "Trip"}}, "127.0.0.1");
    EXPECT_EQ(errNo, "0");
    platform::List list;
    for (const auto& id : ids) list.push_back(id);
    auto [added, ignored] = localsvc::callGateway(
        service_.port(), "setAlbumPhotoByPhotoId",
        platform::Value{{"uid", kUid}, {"sid", sid_}, {"albumId", answer["albumId"].intValue()}, {"setType", 1},
                        {"photoIdList", platform::Value(list)}},
        "127.0.0.1");
    EXPECT_EQ(added, "0");
    auto record = QMAlbum::create();
    record->name = "Trip";
    record->remoteID = answer["albumId"].intValue();
    EXPECT_TRUE(record->save());
    return record;
  }
  std::vector<std::string> serviceAlbumPhotos() {
    auto albums = albums_->albums(kUid);
    // Only the user's first album is read; each test creates at most one.
    return albums.empty() ? std::vector<std::string>{} : albums[0].photoIds;
  }
  // The photos carry only a remote id and a name equal to it, so names double as the album's photo
  // ids in assertions.
  static std::vector<std::shared_ptr<PXPhoto>> storedPhotos(const std::vector<std::string>& ids) {
    std::vector<std::shared_ptr<PXPhoto>> photos;
    for (const auto& id : ids) {
      auto photo = std::make_shared<PXPhoto>();
      photo->remoteID.set(id);
      photo->name = id;
      photos.push_back(photo);
    }
    return photos;
  }
  // Saves a completed, persisted task whose gcid and remote URL come from its id and name: "TX"
  // and "x.jpg" give "GTX" and "/d/x.jpg".
  static std::shared_ptr<QMDownloadTask> finishedTask(const std::string& name, const std::string& tesselId) {
    auto task = QMDownloadTask::create();
    task->fileName = name;
    task->tesselId = tesselId;
    task->gcid = "G" + tesselId;
    task->remoteURL = "/d/" + name;
    task->state = QMDownloadTaskStateCompleted;
    task->options = QMDownloadTaskOptionPersist;
    task->shouldPersist = true;
    EXPECT_TRUE(task->save());
    return task;
  }
  // A solid-colour square of `side` pixels, encoded as JPEG at quality 0.9; different sides give
  // each uploaded file different bytes.
  static std::string jpeg(int side) {
    auto image = platform::Image::withColor(platform::Color::rgba(0.2, 0.5, 0.7), {double(side), double(side)});
    auto bytes = platform::imageJPEGRepresentation(*image, 0.9);
    return std::string(bytes->begin(), bytes->end());
  }
  void deleteWithConfirmation(const char* confirmationKey) {
    // The alert must carry the source's localized confirmation text before its delete button is
    // tapped; the advance lets the dismissal finish.
    EXPECT_EQ(ui_->alert().title(), localizedString(confirmationKey));
    ui_->alert().tap(localizedString("delete"));
    ui_->advance(platform::kAlertAnimationDuration);
  }

  // Held strongly, so the viewer outlives a pop within the test.
  std::shared_ptr<PXPhotoViewController> viewer_;
};

// Five photos opened at the third: "3/5". Deleting P3 moves P4 into index 2, so the position stays
// 3, now of 4.
TEST_F(PXPhotoViewControllerTest, TheAlbumTitleCountsAndFollowsEachDeletion) {
  const std::vector<std::string> ids = {"P1", "P2", "P3", "P4", "P5"};
  auto record = album(ids);
  auto photos = storedPhotos(ids);
  auto viewer = PXPhotoViewController::controllerWithPhoto(photos[2], photos);
  viewer->setAlbum(record);
  push(viewer);
  EXPECT_EQ(viewer->previewType(), PXPhotoPreviewAlbum);
  EXPECT_EQ(viewer->toolbar()->type(), 7u);
  EXPECT_TRUE(dumpHas("text=\"3/5\"")) << ui_->dump();

  // The more sheet's "删除" asks, then deletes: the fourth photo takes the place.
  tapOperation(PXToolbarOperationMore);
  // The sheet's delete entry leads on to the operation's own confirmation, so two alerts are
  // answered in turn.
  ui_->alert().tap("删除");
  ui_->advance(platform::kAlertAnimationDuration);
  deleteWithConfirmation("delete_album_picture_alert");
  waitFor([&] { return title() == "3/4"; }, "the title after the deletion");
  EXPECT_EQ(*viewer->currentPhoto()->name, "P4");
  EXPECT_EQ(serviceAlbumPhotos(), (std::vector<std::string>{"P1", "P2", "P4", "P5"}));
  ui_->advance(5);  // the success message goes

  // The last one deleted: the new last one shows.
  page(-1);
  EXPECT_EQ(title(), "4/4");
  tapOperation(PXToolbarOperationMore);
  ui_->alert().tap("删除");
  ui_->advance(platform::kAlertAnimationDuration);
  deleteWithConfirmation("delete_album_picture_alert");
  waitFor([&] { return title() == "3/3"; }, "the new last photo");
  EXPECT_EQ(*viewer->currentPhoto()->name, "P4");
  EXPECT_TRUE(dumpHas("page=2 pages=3")) << ui_->dump();
  ui_->advance(5);

  // "取消" does nothing.
  tapOperation(PXToolbarOperationMore);
  ui_->alert().tap("取消");
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(viewer->photos().size(), 3u);
  // After the cancel no alert is left in the dump.
  EXPECT_EQ(ui_->dump().find("alerts:"), std::string::npos);
}

// Choosing the cover on the second photo makes C2 the service album's cover, and no page is
// removed.
TEST_F(PXPhotoViewControllerTest, TheMoreSheetSetsTheAlbumsCover) {
  auto record = album({"C1", "C2"});
  auto photos = storedPhotos({"C1", "C2"});
  auto viewer = PXPhotoViewController::controllerWithPhoto(photos[1], photos);
  viewer->setAlbum(record);
  push(viewer);
  tapOperation(PXToolbarOperationMore);
  ui_->alert().tap("设为封面");
  ui_->advance(platform::kAlertAnimationDuration);
  waitFor([&] { return albums_->albums(kUid)[0].coverPhotoId == std::optional<std::string>("C2"); }, "the cover");
  EXPECT_EQ(viewer->photos().size(), 2u);
}

// Of the four entries only a.jpg and b.png are images. Index 2 names b.png in the full list, and
// it becomes page 1 of the two image pages; the folder's file type keeps it out.
TEST_F(PXPhotoViewControllerTest, AFolderListingPagesOverItsImagesOnly) {
  const std::vector<std::shared_ptr<QMFile>> files = {
      entry("/d/notes.txt", "t1", "g1", 10), entry("/d/a.jpg", "t2", "g2", 20), entry("/d/b.png", "t3", "g3", 30),
      [] {
        auto folder = entry("/d/sub", "", "", 0);
        folder->fileType = 1;
        return folder;
      }()};
  auto& viewer = push(PXPhotoViewController::controllerWithFileIndex(2, files));
  EXPECT_EQ(viewer.previewType(), PXPhotoPreviewFiles);
  EXPECT_TRUE(viewer.forBrowsingFiles());
  EXPECT_EQ(viewer.toolbar()->type(), 5u);
  ASSERT_EQ(viewer.photos().size(), 2u);
  EXPECT_EQ(title(), "b.png");
  EXPECT_TRUE(dumpHas("page=1 pages=2")) << ui_->dump();
  page(+1);
  EXPECT_EQ(title(), "a.jpg");
  page(+1);
  // Page 0 has no page before it, so the second swipe leaves the title as it was.
  EXPECT_EQ(title(), "a.jpg");
}

TEST_F(PXPhotoViewControllerTest, ACloudFileDeletionTellsTheDelegateFirstAndAFailureKeepsThePage) {
  auto a = addFile("/d/a.jpg", jpeg(4));
  auto b = addFile("/d/b.jpg", jpeg(5));
  auto recorder = std::make_shared<DeletionRecorder>();
  auto viewer = PXPhotoViewController::controllerWithFileIndex(0, {a, b});
  viewer->setControllerDelegate(recorder);
  push(viewer);

  // Scripts the service's delete call to answer with this error number, so the first deletion
  // fails.
  gateway_->scriptErrno("delete", "10723");
  tapOperation(PXToolbarOperationDelete);
  deleteWithConfirmation("delete_file_picture_alert");
  waitFor([&] { return recorder->answers.size() == 1; }, "the failed deletion");
  EXPECT_FALSE(recorder->answers[0].deleted);
  // a.jpg was still in view when the delegate was told; after the failure the list, the title and
  // the drive entry are unchanged.
  EXPECT_EQ(recorder->answers[0].photoInView, "a.jpg");
  EXPECT_EQ(viewer->photos().size(), 2u);
  EXPECT_EQ(title(), "a.jpg");
  EXPECT_TRUE(drive_->entry(kUid, "/d/a.jpg"));

  // Waits until the failure message has gone before tapping again.
  ui_->advance(5);  // the failure message goes
  tapOperation(PXToolbarOperationDelete);
  deleteWithConfirmation("delete_file_picture_alert");
  waitFor([&] { return recorder->answers.size() == 2; }, "the deletion");
  EXPECT_TRUE(recorder->answers[1].deleted);
  EXPECT_EQ(recorder->answers[1].photoInView, "a.jpg");
  // The success removes a.jpg from the drive and from the pages, and b.jpg takes its place.
  EXPECT_EQ(viewer->photos().size(), 1u);
  EXPECT_EQ(title(), "b.jpg");
  EXPECT_FALSE(drive_->entry(kUid, "/d/a.jpg"));
}

// Only x.jpg of the two tasks is an image, so there is one page. Deleting it removes task TX at
// once with no alert, keeps TR, and pops the viewer because no page is left.
TEST_F(PXPhotoViewControllerTest, ADownloadedPhotoIsDeletedAtOnceAndTheLastOneClosesTheViewer) {
  const std::vector<std::shared_ptr<QMDownloadTask>> tasks = {finishedTask("x.jpg", "TX"),
                                                              finishedTask("report.pdf", "TR")};
  auto& navigation = showNavigation();
  auto viewer = PXPhotoViewController::controllerWithDownloadTaskIndex(0, tasks);
  push(viewer);
  EXPECT_EQ(viewer->toolbar()->type(), 8u);
  ASSERT_EQ(viewer->photos().size(), 1u);
  EXPECT_EQ(title(), "x.jpg");
  tapOperation(PXToolbarOperationDelete);
  EXPECT_EQ(ui_->dump().find("alerts:"), std::string::npos) << "no confirmation";
  EXPECT_FALSE(QMDownloadTask::taskWithTesselId("TX"));
  EXPECT_TRUE(QMDownloadTask::taskWithTesselId("TR"));
  // The pop is animated, so its transition has to finish before the stack is checked.
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_NE(navigation.topViewController(), viewer.get());
  EXPECT_EQ(navigation.viewControllers().size(), 1u);
}

TEST_F(PXPhotoViewControllerTest, ASingleTapTogglesFullScreenAndLeavingShowsTheStatusBar) {
  // The application sets the status bar itself.
  platform::StatusBar::shared().setViewControllerBasedAppearance(false);
  auto photos = storedPhotos({"F1"});
  auto& viewer = push(PXPhotoViewController::controllerWithPhoto(photos[0], photos));
  auto& navigation = *viewer.navigationController();
  auto* page = viewer.currentPhotoPage();
  ASSERT_TRUE(page);
  ui_->tap(*page);
  // Waiting out the double-tap interval makes the tap count as a single tap, not the first half of
  // a double tap.
  ui_->advance(platform::kDoubleTapInterval);
  EXPECT_TRUE(navigation.isNavigationBarHidden());
  EXPECT_TRUE(platform::StatusBar::shared().isHidden());
  EXPECT_TRUE(viewer.toolbar()->isHidden());
  // Full screen turns the page background black; leaving it turns it white again.
  EXPECT_EQ(viewer.mainPageScroll()->scrollView().backgroundColor(), platform::Color::blackColor());

  ui_->tap(*page);
  ui_->advance(platform::kDoubleTapInterval);
  EXPECT_FALSE(navigation.isNavigationBarHidden());
  EXPECT_FALSE(platform::StatusBar::shared().isHidden());
  EXPECT_FALSE(viewer.toolbar()->isHidden());
  EXPECT_EQ(viewer.mainPageScroll()->scrollView().backgroundColor(), platform::Color::whiteColor());

  // Going full screen once more before the pop checks that leaving shows the status bar even when
  // it was hidden.
  ui_->tap(*page);
  ui_->advance(platform::kDoubleTapInterval);
  ASSERT_TRUE(platform::StatusBar::shared().isHidden());
  navigation.popViewControllerAnimated(true);
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_FALSE(platform::StatusBar::shared().isHidden());
}

TEST_F(PXPhotoViewControllerTest, TheLargeImageComesLateThenFromTheCacheAndAFailedLoadKeepsTheLoadingImage) {
  auto file = addFile("/d/big.jpg", jpeg(64));
  auto missing = entry("/d/gone.jpg", "no-such-id", "no-such-gcid", 10);
  auto first = PXPhotoViewController::controllerWithFileIndex(0, {file, missing});
  push(first);
  // Nothing is cached yet, so page 0 starts with the thumbnail or the loading image. The large
  // image, size code 2, is loaded and handed to the page when it comes.
  auto* page = first->mainPageScroll()->pageAtIndex(0);
  ASSERT_TRUE(page);
  EXPECT_NE(page->imageKind(), platform::PhotoImageKind::Full) << "nothing cached yet";
  waitFor([&] { return page->imageKind() == platform::PhotoImageKind::Full; }, "the late large image");
  EXPECT_TRUE(dumpHas("index=0 full")) << ui_->dump();

  // The neighbour's file is gone: its load fails and the loading image stays.
  auto gone = first->photos()[1];
  bool failed = false;
  // Asks the cache directly for the missing photo's large image and waits for it to fail, so a
  // failed load of that photo has been seen before page 1 is checked.
  PXAssetCacheManager::sharedInstance().downloadPhoto(
      *gone, 2, [&](platform::ImagePtr image, platform::OptionalError, platform::ImageCacheType,
                    std::optional<std::string>) { failed = image == nullptr; });
  waitFor([&] { return failed; }, "a failed load of the missing photo");
  auto* second = first->mainPageScroll()->pageAtIndex(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->imageKind(), platform::PhotoImageKind::Loading);
  // No thumbnail exists for the missing file, so the page keeps the loading image.
  EXPECT_EQ(second->imageView().image()->name(), "icon_pic_big_default");
  navigation_->popViewControllerAnimated(false);
  ui_->settle();

  // Opened again: the large image is in the cache and shows at once.
  auto again = PXPhotoViewController::controllerWithFileIndex(0, {file});
  push(again);
  EXPECT_EQ(again->mainPageScroll()->pageAtIndex(0)->imageKind(), platform::PhotoImageKind::Full);
}

TEST_F(PXPhotoViewControllerTest, TheInformationModeChangesTitleAndButtonsOnAPhoneAndIsAPopoverOnATablet) {
  auto photos = storedPhotos({"I1", "I2"});
  auto record = album({"I1", "I2"});
  auto viewer = PXPhotoViewController::controllerWithPhoto(photos[0], photos);
  viewer->setAlbum(record);
  push(viewer);
  // On a phone the information button puts the panel at y 64, below the navigation bar. It also
  // sets the information title, drops the left item and turns the right item into the cancel
  // button.
  tapBarItem(viewer->navigationItem().rightBarButtonItem());
  ASSERT_TRUE(viewer->infoView());
  EXPECT_EQ(viewer->infoView()->frame().origin.y, 64);
  EXPECT_EQ(title(), "详细信息");
  EXPECT_EQ(viewer->navigationItem().leftBarButtonItem(), nullptr);
  ASSERT_TRUE(viewer->navigationItem().rightBarButtonItem());
  EXPECT_EQ(viewer->navigationItem().rightBarButtonItem()->imageName(), "icon_navbar_cancel");
  // Waits until the panel has filled in its device label from the photo's data.
  waitFor([&] { return viewer->infoView()->photoInfoView().deviceLabel().text() == "未知设备"; }, "the panel's data");

  // Cancel removes the panel and puts back the album count, the information button and the left
  // item.
  tapBarItem(viewer->navigationItem().rightBarButtonItem());
  EXPECT_FALSE(viewer->infoView());
  EXPECT_EQ(title(), "1/2");
  EXPECT_EQ(viewer->navigationItem().rightBarButtonItem()->imageName(), "icon_navbar_info");
  EXPECT_TRUE(viewer->navigationItem().leftBarButtonItem());

  // On a tablet the same button opens a 460 × 920 popover instead of a panel in the view, so the
  // title keeps the album count.
  platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  tapBarItem(viewer->navigationItem().rightBarButtonItem());
  ASSERT_TRUE(viewer->infoPopover());
  EXPECT_TRUE(viewer->infoPopover()->isPopoverVisible());
  EXPECT_EQ(viewer->infoPopover()->popoverContentSize(), (platform::Size{460, 920}));
  EXPECT_FALSE(viewer->infoView());
  EXPECT_EQ(title(), "1/2");
}

}  // namespace
