/*
 * Exercises the toolbar operations against the browser fixture's service, gateway, drive and photo
 * library. Three recording doubles stand in for the sharing, album-screen and print modules. Each
 * test calls an operation on the top screen of a navigation stack. It then answers the sheet or
 * alert through the UI driver and waits with waitFor for asynchronous answers. Results are read
 * from the overlay text in the UI dump, the gateway's calls, drive entries and the saved-photos
 * set. TearDown uninstalls all three modules, so a test that installs none sees only the log lines
 * of missing modules.
 */
#include "browser/UIViewController+ToobarOperation.h"

#include <gtest/gtest.h>

#include "album/model/Assets/ALAssetsLibrarySavedPhotos.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Startup/QMAlbumScreensModule.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "browser/test_support.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "platform/foundation/file_util.h"
#include "platform/image/codec.h"
#include "platform/text/encoding.h"
#include "platform/text/resources.h"
#include "platform/ui/durations.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

namespace {

using namespace browsertest;
using platform::localizedString;

// Recording doubles behind the three narrow interfaces.
class SharingDouble : public QMSharingModule {
 public:
  // Records the shared file's name (empty when the object has no file), its source kind and its
  // asset size.
  void shareObject(platform::ViewController&, const QMShareObject& object, int sourceType, int assetSize) override {
    shared.push_back({object.file ? object.file->fileName : std::string(), sourceType, assetSize});
  }
  // Keeps the download completion so the test can end the download itself. It returns a fresh view
  // whose placement the test then checks.
  std::shared_ptr<platform::View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>&,
                                                                  DownloadCompletion completion) override {
    pending = std::move(completion);
    view = std::make_shared<platform::View>();
    return view;
  }
  struct Share {
    std::string name;
    int sourceType;
    int assetSize;
  };
  std::vector<Share> shared;
  DownloadCompletion pending;
  std::shared_ptr<platform::View> view;
};

// Double for the album picker, used to see which photos the operation hands over.
class AlbumScreensDouble : public QMAlbumScreensModule {
 public:
  // Records how many photos were handed over. The picker carries a title so its presentation shows
  // in the dump.
  std::shared_ptr<platform::ViewController> albumPickerForAddPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos) override {
    asked = photos.size();
    auto picker = std::make_shared<platform::ViewController>();
    picker->setTitle("选择相册");
    return picker;
  }
  std::size_t asked = 0;
};

class PrintDouble : public QMPrintModule {
 public:
  // An ID counts as saved once addPhotosToPrint has taken it, which lets a second print of the
  // same photo be refused.
  bool isPhotoIDSaved(const std::string& id) override { return std::count(ids.begin(), ids.end(), id) > 0; }
  void addPhotosToPrint(const std::vector<std::string>& printIds) override {
    ids.insert(ids.end(), printIds.begin(), printIds.end());
  }
  // Keeps each badge refresh flag in call order.
  void showPrintListButtonAndRefreshBadge(bool refresh) override { refreshes.push_back(refresh); }
  // Keeps the end-of-flight callback so the test decides when the flight ends.
  std::shared_ptr<platform::ViewController> animationControllerWithImage(platform::ImagePtr,
                                                                         std::function<void()> completion) override {
    flown = std::move(completion);
    return std::make_shared<platform::ViewController>();
  }
  std::vector<std::string> ids;
  std::vector<bool> refreshes;
  std::function<void()> flown;
};

class ToolbarOperationsTest : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    showNavigation();
    // The screen every operation is called on: the top controller of the navigation shown by the
    // fixture.
    screen_ = top();
  }
  std::shared_ptr<platform::ViewController> top() {
    // Goes through shared_from_this so the operations can later take a weak pointer to the same
    // controller.
    return std::static_pointer_cast<platform::ViewController>(navigation_->topViewController()->shared_from_this());
  }
  // Clears every installed module before the fixture tears down, so no double outlives its test.
  void TearDown() override {
    QMSharingModule::install(nullptr);
    QMAlbumScreensModule::install(nullptr);
    QMPrintModule::install(nullptr);
    BrowserFixture::TearDown();
  }
  // A photo with a remote ID, which the operations treat as stored in the cloud.
  static std::shared_ptr<PXPhoto> storedPhoto(const std::string& id) {
    auto photo = std::make_shared<PXPhoto>();
    photo->remoteID.set(id);
    return photo;
  }
  // A photo with only an asset URL and no remote ID, which the operations treat as not uploaded.
  static std::shared_ptr<PXPhoto> localPhoto(const std::string& url) {
    auto photo = std::make_shared<PXPhoto>();
    photo->assetURL = url;
    return photo;
  }
  // A JPEG file under the root; answers its path.
  std::string jpegFile() {
    // An 8×8 solid-colour image, encoded as JPEG at quality 0.9, so the file decodes as a real
    // image.
    auto image = platform::Image::withColor(platform::Color::rgba(0.2, 0.4, 0.6), {8, 8});
    auto bytes = platform::imageJPEGRepresentation(*image, 0.9);
    const std::string path = root_.path() + "/photo.jpg";
    platform::writeFileAtomically(path, platform::bytesView(*bytes));
    return path;
  }
  // The names of the photo library's albums and their asset counts.
  std::map<std::string, std::size_t> libraryAlbums() {
    std::map<std::string, std::size_t> out;
    bool done = false;
    defaultAssetsLibrary()->enumerateGroupsWithTypes(
        platform::ALAssetsGroupAll,
        [&](std::shared_ptr<platform::ALAssetsGroup> group, bool*) {
          if (group) out[group->name()] = group->numberOfAssets();
          else done = true;
        },
        [&](const platform::Error&) { done = true; });
    waitFor([&] { return done; }, "the library's albums");
    return out;
  }

  std::shared_ptr<platform::ViewController> screen_;
};

TEST_F(ToolbarOperationsTest, ACancelledPhotoDeletionCallsNothing) {
  using Op = std::function<void(platform::ViewController&, QMToolbarCompletion)>;
  // One real file, so the drive entry can be checked to survive all three cancels.
  auto files = std::vector<std::shared_ptr<QMFile>>{addFile("/p/a.jpg", "jpeg")};
  const std::vector<std::pair<const char*, Op>> ops = {
      {"delete_album_picture_alert",
       [](platform::ViewController& c, QMToolbarCompletion done) {
         auto album = QMAlbum::create();
         album->remoteID = 7;
         deletePhotos(c, {storedPhoto("p1")}, album, nullptr, std::move(done));
       }},
      {"delete_moment_picture_alert",
       [](platform::ViewController& c, QMToolbarCompletion done) {
         deleteMomentPhotos(c, {storedPhoto("p1")}, nullptr, std::move(done));
       }},
      {"delete_file_picture_alert",
       [files](platform::ViewController& c, QMToolbarCompletion done) { deleteFilePhotos(c, files, nullptr, done); }},
  };
  // Each deletion is run alone and then cancelled, with its own trace and call counter.
  for (const auto& [title, op] : ops) {
    SCOPED_TRACE(title);
    int called = 0;
    op(*screen_, [&](bool) { ++called; });
    ui_->settle();
    // The sheet's title tells which deletion asked.
    EXPECT_EQ(ui_->alert().title(), localizedString(title));
    // Cancel is not the destructive button, so the sheet's handler returns without a tip, a
    // request or a completion.
    ui_->alert().tap(localizedString("cancel"));
    ui_->advance(platform::kAlertAnimationDuration);
    EXPECT_EQ(called, 0);
  }
  // No deletion reached the gateway and the file is still on the drive.
  EXPECT_TRUE(gateway_->calls().empty());
  EXPECT_TRUE(drive_->entry(kUid, "/p/a.jpg"));
}

TEST_F(ToolbarOperationsTest, ADeletedFileFromTheCloudShowsItsResult) {
  auto file = addFile("/d/old.pdf", "%PDF");
  std::vector<bool> answers;
  // Cancelled: NO, nothing sent.
  deleteFiles(*screen_, {file}, [&](bool ok) { answers.push_back(ok); });
  ui_->settle();
  EXPECT_EQ(ui_->alert().message(), localizedString("are_you_sure_delete_file_from_Plimbo"));
  ui_->alert().tap(localizedString("cancel"));
  ASSERT_EQ(answers, (std::vector<bool>{false}));
  ui_->advance(platform::kAlertAnimationDuration);

  deleteFiles(*screen_, {file}, [&](bool ok) { answers.push_back(ok); });
  ui_->settle();
  // OK shows the "deleting" tip at once, before the service answers.
  ui_->alert().tap(localizedString("ok"));
  EXPECT_TRUE(dumpHas(localizedString("deleting")));
  waitFor([&] { return answers.size() == 2; }, "the deletion");
  EXPECT_TRUE(answers[1]);
  EXPECT_TRUE(dumpHas(localizedString("delete_success"))) << ui_->dump();
  EXPECT_FALSE(drive_->entry(kUid, "/d/old.pdf"));

  // Refused by the service: its ERRNO is the message.
  ui_->advance(5);
  auto again = addFile("/d/again.pdf", "%PDF again");
  // The gateway answers the next delete with errno 10723. deleteFiles shows that ERRNO text as its
  // error message.
  gateway_->scriptErrno("delete", "10723");
  deleteFiles(*screen_, {again}, [&](bool ok) { answers.push_back(ok); });
  ui_->settle();
  ui_->alert().tap(localizedString("ok"));
  waitFor([&] { return answers.size() == 3; }, "the refused deletion");
  EXPECT_FALSE(answers[2]);
  // The dump quotes the overlay text, so the ERRNO appears as text="10723".
  EXPECT_TRUE(dumpHas("text=\"10723\"")) << ui_->dump();
}

TEST_F(ToolbarOperationsTest, ACameraRollOnlyPhotoIsAlreadyInTheLibrary) {
  // With no remote ID the photo exists only on the device. The operation only says it is already
  // in the system album.
  downloadPictureInPreviewWithPXPhoto(*screen_, localPhoto("assets-library://asset/asset.JPG?id=1"));
  ui_->settle();
  EXPECT_TRUE(dumpHas(localizedString("photo_already_exist_in_system_album")));
  // No "alerts:" section in the dump means no sheet was shown.
  EXPECT_EQ(ui_->dump().find("alerts:"), std::string::npos) << "no sheet";
}

TEST_F(ToolbarOperationsTest, AStoredPhotoDownloadsOrIsSavedThroughTheProgressView) {
  auto sharing = std::make_shared<SharingDouble>();
  QMSharingModule::install(sharing);
  auto file = addFile("/p/sea.jpg", "jpeg bytes");
  auto photo = PXPhoto::photoWithQMFile(file);
  int enqueued = 0;
  // Counts enqueue notifications for this file that carry a download task.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kUIQMFileDidEnqueueDownload, file.get(), nullptr, [&](const platform::Notification& n) {
        enqueued += n.userInfo["task"].object<QMDownloadTask>() != nullptr;
      });
  downloadPictureInPreviewWithPXPhoto(*screen_, photo);
  ui_->settle();
  // The first other button confirms and enqueues a download. The test expects the enqueue right
  // after the tap.
  ui_->alert().tap(localizedString("download_to_my_Plimbo"));
  EXPECT_EQ(enqueued, 1);
  EXPECT_TRUE(dumpHas(localizedString("already_added_to_download_queue")));
  ui_->advance(5);

  // Saving a photo not on the device downloads it through the progress view first.
  auto other = addFile("/p/hill.jpg", "other jpeg");
  downloadPictureInPreviewWithPXPhoto(*screen_, PXPhoto::photoWithQMFile(other));
  ui_->settle();
  // The second file is not on the device, so saving goes through the download confirmation and the
  // sharing module's progress view.
  ui_->alert().tap(localizedString("save_to_album"));
  ui_->settle();
  ASSERT_TRUE(sharing->pending);
  // The progress view covers the navigation controller's view, bars included.
  EXPECT_EQ(sharing->view->superview(), navigation_->view().get());
  // A finished task whose local file holds a real JPEG, so the save after the download can
  // succeed.
  auto task = QMDownloadTask::create();
  task->tesselId = "picture01";
  task->filePath = *QMFileIdPath("picture01");
  platform::writeFileAtomically(*task->localURL(), platform::bytesView(*platform::readFile(jpegFile())));
  // A successful completion removes the progress view and saves the task's local file to the
  // library.
  sharing->pending(*sharing->view, true, false, task);
  EXPECT_EQ(sharing->view->superview(), nullptr);
  waitFor([&] { return dumpHas(localizedString("save_success")); }, "the save");
  EXPECT_EQ(savedPhotosHashSet().size(), 1u);
  // A cancelled download says so.
  ui_->advance(5);
  downloadPictureInPreviewWithPXPhoto(*screen_, PXPhoto::photoWithQMFile(other));
  ui_->settle();
  ui_->alert().tap(localizedString("save_to_album"));
  ui_->settle();
  // A failed, cancelled download with no task shows "download failed" and saves nothing.
  sharing->pending(*sharing->view, false, true, nullptr);
  ui_->settle();
  EXPECT_TRUE(dumpHas(localizedString("download_failed")));
}

TEST_F(ToolbarOperationsTest, ASavedPhotoGoesIntoTheAlbumAndTheSavedFromCloudSet) {
  // The "saving..." tip appears before the library's asynchronous answer.
  saveImageToAlbumWithCachePath(*screen_, jpegFile());
  EXPECT_TRUE(dumpHas(localizedString("saving...")));
  waitFor([&] { return dumpHas(localizedString("save_success")); }, "the save");
  const auto saved = savedPhotosHashSet();
  ASSERT_EQ(saved.size(), 1u);
  // The album named in Chinese in the code holds the one saved asset.
  EXPECT_EQ(libraryAlbums()["云舟"], 1u);
  // The camera-roll scan skips what the set holds.
  EXPECT_EQ(saved.begin()->rfind("assets-library", 0), 0u);
}

TEST_F(ToolbarOperationsTest, ARefusingLibrarySaysTheSaveFailedAndRemembersNothing) {
  // The library refuses writes, so the save fails and nothing is added to the saved set.
  defaultAssetsLibrary()->setBehaviour(platform::ALAssetsLibraryRequest::Write, platform::ALAssetsLibraryBehaviour::Fail);
  saveImageToAlbumWithCachePath(*screen_, jpegFile());
  waitFor([&] { return dumpHas(localizedString("save_failed")); }, "the failure");
  EXPECT_FALSE(dumpHas(localizedString("save_success")));
  EXPECT_TRUE(savedPhotosHashSet().empty());
  defaultAssetsLibrary()->setBehaviour(platform::ALAssetsLibraryRequest::Write,
                                       platform::ALAssetsLibraryBehaviour::Answer);
  // Written, but the album refuses it: a failure too; the photo is in the
  // library, so it stays remembered and backup still skips it.
  ui_->advance(5);
  // Now the write succeeds but adding to the album fails; the failure overlay still shows.
  defaultAssetsLibrary()->setBehaviour(platform::ALAssetsLibraryRequest::AddAsset,
                                       platform::ALAssetsLibraryBehaviour::Fail);
  // The photo written here stays in the saved set even though the album refused it.
  saveImageToAlbumWithCachePath(*screen_, jpegFile());
  waitFor([&] { return dumpHas(localizedString("save_failed")); }, "the album's refusal");
  EXPECT_EQ(savedPhotosHashSet().size(), 1u);
  defaultAssetsLibrary()->setBehaviour(platform::ALAssetsLibraryRequest::AddAsset,
                                       platform::ALAssetsLibraryBehaviour::Answer);
  // A file that is no image fails the same way, before the library.
  const std::string notImage = root_.path() + "/note.jpg";
  platform::writeFileAtomically(notImage, "not a picture");
  ui_->advance(5);
  saveImageToAlbumWithCachePath(*screen_, notImage);
  ui_->settle();
  EXPECT_TRUE(dumpHas(localizedString("save_failed")));
}

TEST_F(ToolbarOperationsTest, TheCoverReachesTheServicesAlbum) {
  // Creates the album on the service first, so the local album can carry a real remote ID.
  auto [errNo, answer] = localsvc::callGateway(service_.port(), "addAlbum",
                                               platform::Value{{"uid", kUid}, {"sid", sid_}, {"name", "Trip"}},
                                               "127.0.0.1");
  ASSERT_EQ(errNo, "0");
  auto album = QMAlbum::create();
  album->name = "Trip";
  album->remoteID = answer["albumId"].intValue();
  ASSERT_TRUE(album->save());
  // The photo's remote ID is the Base64 of its cloud path.
  auto photo = storedPhoto(CommonUtil::encBase64Str("/p/cover.jpg"));
  photo->tesselId = "t-cover";
  photo->gcid = "g-cover";
  // The service takes as cover only a photo of that album.
  ASSERT_EQ(localsvc::callGateway(service_.port(), "setAlbumPhotoByPhotoId",
                                  platform::Value{{"uid", kUid},
                                                  {"sid", sid_},
                                                  {"albumId", album->remoteID},
                                                  {"setType", 1},
                                                  {"photoIdList", platform::List{platform::Value(*photo->remoteID.get())}}},
                                  "127.0.0.1")
                .first,
            "0");
  std::vector<bool> answers;
  // No cover matches yet, so the request goes out behind a "setting cover" tip.
  setCoverForAlbum(*screen_, album, photo, [&](bool ok) { answers.push_back(ok); });
  EXPECT_TRUE(dumpHas(localizedString("setting_cover")));
  waitFor([&] { return answers.size() == 1; }, "the cover");
  EXPECT_TRUE(answers[0]);
  EXPECT_TRUE(dumpHas(localizedString("set_cover_success")));
  auto albums = albums_->albums(kUid);
  ASSERT_EQ(albums.size(), 1u);
  // Checks both sides of the change: the service's album now points at the photo, and the local
  // album took its tessel ID.
  EXPECT_EQ(albums[0].coverPhotoId, photo->remoteID.get());
  EXPECT_EQ(album->coverTesselID, "t-cover");

  // Already the cover: nothing sent, YES.
  const auto calls = gateway_->calls().size();
  ui_->advance(5);
  // The album's cover tessel ID now equals the photo's. The operation answers YES at once, before
  // any request, and the gateway count stays the same.
  setCoverForAlbum(*screen_, album, photo, [&](bool ok) { answers.push_back(ok); });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[1]);
  EXPECT_TRUE(dumpHas(localizedString("cover_have_been_set")));
  EXPECT_EQ(gateway_->calls().size(), calls);
}

TEST_F(ToolbarOperationsTest, ShareAddToAlbumAndPrintReachTheInstalledModules) {
  // None installed: a log line each, nothing else.
  {
    // With nothing installed, each operation goes through sharedOrLog, which logs the missing
    // module and its method and returns nothing.
    platform::LogCapture log;
    auto file = entry("/x/a.pdf", "t1", "g1", 1);
    shareWithQMFile(*screen_, file);
    setAlbumPhotos(*screen_, {storedPhoto("p1")});
    printPhotoInPreviewWithPXPhoto(*screen_, storedPhoto("p1"), nullptr);
    EXPECT_TRUE(log.contains("no sharing module installed: shareObject"));
    EXPECT_TRUE(log.contains("no album screens module installed: albumPickerForAddPhotos"));
    EXPECT_TRUE(log.contains("no print module installed: addPhotosToPrint"));
    ui_->settle();
    // No picker or other screen was presented.
    EXPECT_EQ(navigation_->presentedViewController(), nullptr);
  }
  auto sharing = std::make_shared<SharingDouble>();
  auto screens = std::make_shared<AlbumScreensDouble>();
  auto print = std::make_shared<PrintDouble>();
  QMSharingModule::install(sharing);
  QMAlbumScreensModule::install(screens);
  QMPrintModule::install(print);

  shareWithQMFile(*screen_, entry("/x/a.pdf", "t1", "g1", 1));
  ASSERT_EQ(sharing->shared.size(), 1u);
  EXPECT_EQ(sharing->shared[0].name, "a.pdf");
  EXPECT_EQ(sharing->shared[0].sourceType, kQMShareSourceFile);
  // Sharing a file passes the file source kind and an asset size of 0.
  EXPECT_EQ(sharing->shared[0].assetSize, 0);

  setAlbumPhotos(*screen_, {storedPhoto("p1"), storedPhoto("p2")});
  ui_->advance(platform::kModalTransitionDuration);
  // Both photos have remote IDs, so the picker is asked for both and presented after the modal
  // transition.
  EXPECT_EQ(screens->asked, 2u);
  EXPECT_TRUE(dumpHas("选择相册"));
  screen_->dismissViewControllerAnimated(false);
  ui_->settle();

  auto image = platform::Image::withColor(platform::Color::redColor(), {10, 10});
  printPhotoInPreviewWithPXPhoto(*screen_, storedPhoto("p1"), image);
  printPhotoInPreviewWithPXPhoto(*screen_, localPhoto("assets-library://x?id=2"), image);
  // The stored photo is listed by its remote ID and the local one by its asset URL. Each print
  // refreshes the badge with NO.
  EXPECT_EQ(print->ids, (std::vector<std::string>{"p1", "assets-library://x?id=2"}));
  EXPECT_EQ(print->refreshes, (std::vector<bool>{false, false}));
  ASSERT_TRUE(print->flown);
  // Ending the flight refreshes the badge with YES.
  print->flown();
  EXPECT_EQ(print->refreshes.back(), true);
  // Already on the list: refused, nothing added.
  printPhotoInPreviewWithPXPhoto(*screen_, storedPhoto("p1"), image);
  ui_->settle();
  EXPECT_TRUE(dumpHas(localizedString("photo_already_exist_in_print")));
  EXPECT_EQ(print->ids.size(), 2u);
}

TEST_F(ToolbarOperationsTest, AnUnstoredPhotoOpensNoPickerButOffersTheBackupSettings) {
  auto screens = std::make_shared<AlbumScreensDouble>();
  QMAlbumScreensModule::install(screens);
  // Registers the backup-settings scene so the push after the alert can be seen by its title.
  platform::Storyboard::registerStoryboard(
      kQMSetPhotoUploadStoryboard,
      {{}, {{kQMSetPhotoUploadScene, {[] {
               auto settings = std::make_shared<platform::ViewController>();
               settings->setTitle("backup settings");
               return settings;
             }, {}}}}});
  // The second photo has no remote ID. Auto backup is not on, so the alert offers to open the
  // backup settings, and no picker is asked.
  setAlbumPhotos(*screen_, {storedPhoto("p1"), localPhoto("assets-library://y?id=3")});
  ui_->settle();
  EXPECT_EQ(screens->asked, 0u);
  EXPECT_EQ(ui_->alert().message(), "部分照片未上传时不能添加到相册哦，请你开启自动备份后，再进行添加~");
  ui_->alert().tap("开启备份");
  ui_->advance(platform::kPushTransitionDuration);
  EXPECT_EQ(navigation_->topViewController()->title(), "backup settings");
}

TEST_F(ToolbarOperationsTest, OpenInShowsTheOptionsMenuAnsweredWithAnApplication) {
  // Only "Reader" takes PDFs, so it is the one application in the menu for report.pdf.
  platform::setInstalledDocumentApplications({{"Reader", {"pdf"}}, {"Notes", {"txt"}}});
  const std::string path = root_.path() + "/report.pdf";
  platform::writeFileAtomically(path, "%PDF");
  auto url = *platform::URL::fileURL(path);
  openInOtherAppWithLocalURL(*screen_, url);
  ui_->settle();
  // On a phone the menu comes from the screen view's whole bounds, 375×667, not from a caller's
  // rect.
  EXPECT_NE(ui_->dump().find("options file=\"report.pdf\" buttons=[0 \"预览\", 1 \"Reader\", 2 \"取消\" cancel] from rect {{0, 0}, {375, 667}}"),
            std::string::npos)
      << ui_->dump();
  ui_->alert().tap("Reader");
  // The hand-off stays stored on the screen after the menu, so its sends can be read.
  ASSERT_TRUE(docController(*screen_));
  EXPECT_EQ(docController(*screen_)->sentTo().size(), 1u);
  EXPECT_EQ(docController(*screen_)->sentTo()[0].application, "Reader");

  // No path: an error overlay, no menu.
  openInOtherAppWithLocalURL(*screen_, std::nullopt);
  ui_->settle();
  EXPECT_TRUE(dumpHas("文件路径为空!"));

}

TEST_F(ToolbarOperationsTest, OnATabletTheMenuPointsAtTheCallersRect) {
  // Rebuilds the driver with a tablet profile. The window delegate is dropped before the driver it
  // uses and recreated after it, then the navigation is shown again.
  windowDelegate_.reset();
  ui_.reset();
  ui_ = std::make_unique<platform::UiDriver>(platform::ScreenProfile::tablet768x1024);
  windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
  showNavigation();
  screen_ = top();
  platform::setInstalledDocumentApplications({{"Reader", {"pdf"}}});
  const std::string path = root_.path() + "/report.pdf";
  platform::writeFileAtomically(path, "%PDF");
  auto url = *platform::URL::fileURL(path);
  // On a tablet the caller's rect is where the menu points, so it must show in the dump.
  openInOtherAppWithLocalURL(*screen_, std::optional<platform::URL>(url), platform::Rect::make(100, 900, 80, 40));
  ui_->settle();
  const std::string dump = ui_->dump();
  EXPECT_NE(dump.find("from rect {{100, 900}, {80, 40}}"), std::string::npos) << dump;
  // On a tablet the menu is shown as a popover.
  EXPECT_NE(dump.find("popover"), std::string::npos) << dump;
  ui_->alert().tap("Reader");
  EXPECT_EQ(docController(*screen_)->sentTo().size(), 1u);
}

}  // namespace
