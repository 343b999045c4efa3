// The share flows of photos, albums and files from a screen, over real HTTP
// against the local gateway, drive, photo and album services and their share
// pages, on the virtual clock; the album grid stand-in in a navigation
// controller in the driver's window.
#include "share/UIViewController+ModeShare.h"

#include <gtest/gtest.h>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Client/test_support.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXMomentsViewController.h"
#include "album/screens/PXPictureListViewController.h"
#include "app/View/QMAppInterface.h"
#include "app/View/ViewUtil.h"
#include "app/View/test_support.h"
#include "browser/PXToolbar.h"
#include "platform/core/notification_center.h"
#include "platform/outside/share_client.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/durations.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/navigation_controller.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "share/PXShareBox.h"
#include "share/PXShareDispatch.h"
#include "share/PXSharePreviewViewController.h"
#include "share/PXShareSelectionView.h"
#include "share/QMShareInterface.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "share/test_support.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

using namespace platform;

namespace {

// Each test gets the env config's apple1, share_link and share_page pointed at the local service,
// a new UI driver, and a navigation controller with the grid as its root.
class ShareFlowTest : public albumtest::AlbumServiceTest {
 protected:
  void SetUp() override {
    AlbumServiceTest::SetUp();
    const std::string base = service_.baseURL();
    // Links and share pages are built from these entries, so every one of them resolves against
    // the local service.
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'share_link': {'default': '" + base +
                                   "'}, 'share_page': {'default': '" + base + "'}}");
    ShareClient::resetAll();
    ui_ = std::make_unique<UiDriver>();
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    QMRegisterShareInterface();
    ComposeRecorder::reset();
    nav_ = std::make_shared<NavigationController>(grid_);
    ui_->window().setRootViewController(nav_);
    ui_->settle();
    ASSERT_TRUE(drive_->addFolder(albumtest::kAlbumUid, "/p"));
  }
  // Clears the window root and settles before the installed dispatch and module are removed. The
  // driver goes last, before the album service's own teardown.
  void TearDown() override {
    ui_->window().setRootViewController(nullptr);
    ui_->settle();
    ViewUtil::sharedInstance()->clear();
    QMShareBox::install(nullptr);
    QMSharingModule::install(nullptr);
    windowDelegate_.reset();
    ui_.reset();
    AlbumServiceTest::TearDown();
  }

  // A display photo of the stored photo at `path` (committed at the service
  // when `stored`); its cover image in the memory cache under its storage id.
  std::shared_ptr<PXPhoto> photo(const std::string& path, std::uint8_t seed, bool stored, int size = 0) {
    // Ids derive from seed: for example, seed 2 gives "T-2" and "G-2". Only a stored photo is
    // committed and gets the base64 of its path as remoteID. Every photo gets a cover cached under
    // its tesselId.
    auto p = std::make_shared<PXPhoto>();
    p->tesselId = "T-" + std::to_string(seed);
    p->gcid = "G-" + std::to_string(seed);
    if (stored) {
      commitPhoto(path, seed);
      p->remoteID.set(b64(path));
    }
    primeCover(*p->tesselId, size);
    return p;
  }
  static void primeCover(const std::string& fileId, int size) {
    PXAssetCacheManager::sharedInstance().imageCache()->storeImage(
        sharetest::noisyPicture(300, 200), CAAssetCacheManager::cache_key_with_id_size(fileId, size), false);
  }
  // Up to 400 turns. Each turn runs the loop for 0.05 seconds of polling and then advances the
  // virtual clock by 0.1. The predicate is asked once more after the last turn.
  bool waitFor(const std::function<bool()>& pred) {
    for (int turn = 0; turn < 400; ++turn) {
      if (pred()) return true;
      if (loop().runUntil(pred, 0.05)) return true;
      ui_->advance(0.1);
    }
    return pred();
  }
  // Tags of the buttons of every share box shown, in order. The result is empty when no box is
  // shown.
  std::vector<std::int64_t> boxCodes() const {
    std::vector<std::int64_t> codes;
    for (auto* box : ui_->find<PXShareBox>())
      for (const auto& b : box->buttons()) codes.push_back(b->tag());
    return codes;
  }
  PXShareSelectionView* sheet() const {
    auto all = ui_->find<PXShareSelectionView>();
    return all.empty() ? nullptr : all.front();
  }
  PXSharePreviewViewController* preview() const {
    // Null unless the navigation's top screen is the preview.
    return dynamic_cast<PXSharePreviewViewController*>(nav_->topViewController());
  }
  bool overlayShows(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }

  std::unique_ptr<UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  std::shared_ptr<PXPictureListViewController> grid_ = std::make_shared<PXPictureListViewController>();
  std::shared_ptr<NavigationController> nav_;
};

TEST_F(ShareFlowTest, PhotosNotAllStoredShowTheHintAndRequestNothing) {
  QMShareObject object;
  // The middle photo is not stored, and that is enough to stop the share.
  object.photos = {photo("/p/1.jpg", 1, true), photo("/p/2.jpg", 2, false), photo("/p/3.jpg", 3, true)};
  shareObject(*grid_, object, kQMShareSourcePhotos, 0);
  ui_->settle();
  EXPECT_EQ(ui_->alert().title(), "分享提示");
  EXPECT_EQ(ui_->alert().message(), "部分照片未上传时不能分享哦，请等待上传后再进行分享~");
  EXPECT_EQ(ui_->alert().buttons(), std::vector<std::string>{"好的"});
  ui_->alert().tap("好的");
  ui_->settle();
  EXPECT_FALSE(sheet());
  EXPECT_EQ(gateway_->callCount("sharePhotosByPhotoId"), 0);
  // The parameters stay on the screen.
  ASSERT_TRUE(PXModeShare::sharedObjectOf(*grid_));
  EXPECT_EQ(PXModeShare::sharedObjectOf(*grid_)->photos.size(), 3u);
  // The source type reads back as 0, which was not what shareObject was given. It is asserted as
  // it stands.
  EXPECT_EQ(PXModeShare::sourceTypeOf(*grid_), 0);
}

TEST_F(ShareFlowTest, StoredPhotosGoThroughTheSheetAndThePreviewToTheBox) {
  QMShareObject object;
  object.photos = {photo("/p/1.jpg", 1, true), photo("/p/2.jpg", 2, true)};

  // A touch beside the buttons ends the share without a request.
  shareObject(*grid_, object, kQMShareSourcePhotos, 0);
  ui_->settle();
  ASSERT_TRUE(sheet());
  // The point (10, 10) in the sheet lies away from its buttons.
  ui_->tap(*sheet(), Point{10, 10});
  ui_->settle();
  EXPECT_FALSE(sheet());
  EXPECT_EQ(gateway_->callCount("sharePhotosByPhotoId"), 0);

  // The normal button: template 0.
  shareObject(*grid_, object, kQMShareSourcePhotos, 0);
  ui_->settle();
  ASSERT_TRUE(sheet());
  ui_->tap(*sheet()->normalButton());
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr; })) << ui_->dump();
  // photoIdList holds the base64 paths in the order of the object's photos.
  EXPECT_EQ(paras("sharePhotosByPhotoId").back(),
            (Value{{"photoIdList", List{b64("/p/1.jpg"), b64("/p/2.jpg")}}, {"templateId", 0}}));
  // Its cancel button leaves the pushed preview.
  ui_->advance(kPushTransitionDuration);
  ui_->tap(ui_->oneWithLabel("icon_navbar_cancel"));
  ui_->advance(kPushTransitionDuration);
  EXPECT_EQ(nav_->topViewController(), grid_.get());

  // The moment button: template 1; the preview shows the share page. The
  // photos are shared from the grid's selection.
  grid_->onClickedSelectFileButton();
  ui_->settle();
  ASSERT_TRUE(grid_->isEditing() && grid_->toolBar());
  shareObject(*grid_, object, kQMShareSourcePhotos, 0);
  ui_->settle();
  ui_->tap(*sheet()->momentButton());
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr; })) << ui_->dump();
  EXPECT_EQ(paras("sharePhotosByPhotoId").back()["templateId"], Value(1));
  auto* shown = preview();
  const std::string key = shown->shareModel()->shareKey();
  // The preview URL is the base URL, "/a/", the share key and "?preview=1".
  EXPECT_EQ(shown->previewURL(), service_.baseURL() + "/a/" + key + "?preview=1");
  ASSERT_TRUE(waitFor([&] { return shown->webView().page() && !shown->webView().isLoading(); }));
  EXPECT_EQ(shown->webView().page()->statusCode, 200);
  EXPECT_EQ(shown->webView().page()->title, "分享预览 - 照片分享");
  EXPECT_EQ(shown->title(), "分享预览");
  // One more second of virtual time lets the loading tip go.
  ui_->advance(1);
  EXPECT_FALSE(overlayShows("正在获取分享链接")) << "the loading tip went";

  // "下一步" opens the box without TV over the preview.
  ui_->tap(ui_->oneWithText("下一步"));
  ui_->settle();
  EXPECT_EQ(boxCodes(), (std::vector<std::int64_t>{8, 9, 10}));
  // ViewUtil's current controller is the preview, the screen the box is shown over.
  EXPECT_EQ(ViewUtil::sharedInstance()->viewController().get(), shown);
  ui_->tap(ui_->oneWithText("取消"));
  ui_->settle();

  // A failed share changes nothing; a share that succeeded pops the preview
  // and ends the grid's selection (as the URL routing hands it to the top screen).
  shown->handleOpenURLResponse(QMOpenURLResponse::responseWithCode(1));
  ui_->settle();
  EXPECT_EQ(preview(), shown);
  EXPECT_TRUE(grid_->isEditing() && grid_->toolBar()) << "the selection stays";
  shown->handleOpenURLResponse(QMOpenURLResponse::responseWithCode(0));
  ui_->advance(kPushTransitionDuration);
  EXPECT_EQ(nav_->topViewController(), grid_.get());
  // The grid shows itself out of selection: no toolbar, no "请选择图片",
  // its share and more buttons back.
  EXPECT_FALSE(grid_->isEditing());
  EXPECT_FALSE(grid_->selectedPhotos());
  EXPECT_TRUE(ui_->find<PXToolbar>().empty()) << ui_->dump();
  EXPECT_FALSE(overlayShows("请选择图片")) << ui_->dump();
  EXPECT_TRUE(overlayShows("icon_navbar_share")) << ui_->dump();
}

TEST_F(ShareFlowTest, APhotoShareWithoutKeyShowsTheShareError) {
  QMShareObject object;
  object.photos = {photo("/p/1.jpg", 1, true)};
  // With this error number the gateway returns no key, so no preview is pushed.
  gateway_->scriptErrno("sharePhotosByPhotoId", "10001");
  shareObject(*grid_, object, kQMShareSourcePhotos, 0);
  ui_->settle();
  ui_->tap(*sheet()->normalButton());
  ASSERT_TRUE(waitFor([&] { return overlayShows("分享时出错，请稍后重试"); })) << ui_->dump();
  EXPECT_FALSE(preview());
}

TEST_F(ShareFlowTest, AlbumsGoToTheBoxWithTVOrToTheBoundList) {
  // An album with pictures: template 0, the cover, the box with TV.
  const auto id = serviceAlbum("旅行");
  auto full = album(id, "旅行", 3);
  full->coverTesselID = "T-cover";
  full->coverGCID = "G-cover";
  ASSERT_TRUE(full->save());
  // The cover is cached at size 2, the same size passed as assetSize to shareObject.
  primeCover("T-cover", 2);
  QMShareObject object;
  object.album = full;
  shareObject(*grid_, object, kQMShareSourceAlbum, 2);
  ASSERT_TRUE(waitFor([&] { return !boxCodes().empty(); })) << ui_->dump();
  ui_->settle();
  EXPECT_FALSE(sheet()) << "albums never see the sheet";
  EXPECT_EQ(paras("shareAlbum").back(), (Value{{"albumId", id}, {"templateId", 0}}));
  // An album's box has one more code than the photo and file boxes.
  EXPECT_EQ(boxCodes(), (std::vector<std::int64_t>{8, 9, 0, 10}));
  ASSERT_TRUE(full->shareKey);
  // Fetches the album's share page over HTTP, using the key the share stored on the album.
  auto page = httplib::Client("127.0.0.1", service_.port()).Get("/a/" + *full->shareKey);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  ui_->tap(ui_->oneWithText("分享到电视"));
  ui_->settle();
  auto* list = dynamic_cast<QMTVBindedListViewController*>(nav_->topViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->album()->remoteID, id);
  // Pops without animation, so the grid is on top for the empty album.
  nav_->popViewControllerAnimated(false);
  ui_->settle();

  // An empty album: the key, then the bound list for it; no box.
  const auto emptyId = serviceAlbum("空");
  object.album = album(emptyId, "空", 0);
  shareObject(*grid_, object, kQMShareSourceAlbum, 2);
  ASSERT_TRUE(waitFor([&] { return dynamic_cast<QMTVBindedListViewController*>(nav_->topViewController()); }));
  // The bound list keeps the very album object that was shared.
  EXPECT_EQ(static_cast<QMTVBindedListViewController*>(nav_->topViewController())->album(), object.album);
  EXPECT_TRUE(boxCodes().empty());
}

TEST_F(ShareFlowTest, AlbumShareFailuresShowTheirAlerts) {
  const auto id = serviceAlbum("旅行");
  QMShareObject object;
  object.album = album(id, "旅行", 0);

  // Refused: the server-error alert.
  gateway_->scriptErrno("shareAlbum", "11703");
  shareObject(*grid_, object, kQMShareSourceAlbum, 2);
  ASSERT_TRUE(waitFor([&] { return !AlertView::visibleAlerts().empty(); })) << ui_->dump();
  EXPECT_EQ(ui_->alert().title(), "网络故障");
  ui_->alert().tap(0);
  ui_->settle();
  // Dismissing the alert leaves the grid on top, and nothing was pushed.
  EXPECT_EQ(nav_->topViewController(), grid_.get());

  // Neither key nor error: the share error.
  gateway_->scriptErrno("shareAlbum", "0");
  shareObject(*grid_, object, kQMShareSourceAlbum, 2);
  ASSERT_TRUE(waitFor([&] { return overlayShows("分享时出错，请稍后重试"); })) << ui_->dump();
  EXPECT_EQ(nav_->topViewController(), grid_.get());
  // Two calls in all: each attempt reached the gateway once.
  EXPECT_EQ(gateway_->callCount("shareAlbum"), 2);
}

TEST_F(ShareFlowTest, AFileSharesItsLinkWithTheAppPicture) {
  ASSERT_TRUE(drive_->addFolder(albumtest::kAlbumUid, "/Docs"));
  // addFile's arguments match the QMFile built below: gcid GR, tesselId TR, size 77 and the same
  // modify time.
  ASSERT_TRUE(drive_->addFile(albumtest::kAlbumUid, "/Docs/r.pdf", "GR", "TR", 77, 1'420'000'000));
  auto file = std::make_shared<QMFile>();
  file->fileName = "r.pdf";
  file->parentPath = "/Docs";
  file->gcid = "GR";
  file->tesselId = "TR";
  file->fileSize = 77;
  file->lastModifyDate = 1'420'000'000;
  QMShareObject object;
  object.file = file;
  shareObject(*grid_, object, kQMShareSourceFile, 0);
  ASSERT_TRUE(waitFor([&] { return !boxCodes().empty(); })) << ui_->dump();
  ui_->settle();
  EXPECT_EQ(boxCodes(), (std::vector<std::int64_t>{8, 9, 10}));
  auto asked = service_.lastRequest();
  ASSERT_TRUE(asked);
  // The link comes from sharelink.php with 14 query parameters, and filePath is the file's full
  // path.
  EXPECT_EQ(asked->path, "/interface/sharelink.php");
  EXPECT_EQ(asked->queryParams.size(), 14u);
  EXPECT_EQ(asked->queryValue("filePath"), "/Docs/r.pdf");

  // The message carries the link of the file's page and the picture "icon29".
  ui_->tap(ui_->oneWithText("短信"));
  ui_->settle();
  auto sms = ComposeRecorder::last();
  ASSERT_TRUE(sms);
  // The body starts with the share text, followed by the base URL and "/f/".
  const std::string prefix = "我通过《云舟》给你分享了文件，快来看看吧！" + service_.baseURL() + "/f/";
  EXPECT_EQ(sms->body.substr(0, prefix.size()), prefix);
  ASSERT_EQ(sms->attachments.size(), 1u);
  EXPECT_EQ(sharetest::pictureInfo(*sms->attachments[0].bytes), "JPEG 200 200");
  // Fetches the page at the path taken from the message body, and its body must name the file.
  auto page = httplib::Client("127.0.0.1", service_.port()).Get(sms->body.substr(sms->body.find("/f/")));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("r.pdf"), std::string::npos);
  ui_->advance(kModalTransitionDuration);
  // Finishes the composer as cancelled, so the next share starts with no composer shown.
  ui_->finishComposer(static_cast<long>(MessageComposeResult::Cancelled));
  ui_->advance(kModalTransitionDuration);

  // A file the drive does not hold: "获取分享链接失败".
  file->parentPath = "/Gone";
  // The drive holds nothing under /Gone, so the link request fails.
  shareObject(*grid_, object, kQMShareSourceFile, 0);
  ASSERT_TRUE(waitFor([&] { return overlayShows("获取分享链接失败"); })) << ui_->dump();
}

}  // namespace

namespace {

TEST_F(ShareFlowTest, TheScreensDefaultAnswersToTheUploadPanel) {
  auto helper = PXModeShare::forScreen(*grid_);
  // A second call for the same screen returns the same helper.
  EXPECT_EQ(PXModeShare::forScreen(*grid_), helper) << "one helper per screen";
  auto group = QMUploadTaskGroup::create();
  group->groupId = 5;
  group->totalTaskCount = 1;
  std::vector<std::int64_t> removed;
  // Only the remove callback is given, and it records each group id removed.
  PXProgressLoadingTransfers transfers{[&](std::int64_t id) { removed.push_back(id); }, nullptr, nullptr};
  // Each panel fills the grid's view and watches the group with id 5.
  auto show = [&] {
    auto panel = PXProgressLoadingView::instanceWithDelegate(helper, group, transfers);
    panel->setFrame(grid_->view()->bounds());
    grid_->view()->addSubview(panel);
    ui_->settle();
    return panel;
  };
  // Posts with no sender, then advances 0.02 seconds so the observers run.
  auto post = [&](const char* name, Value info) {
    NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
    ui_->advance(0.02);
  };

  // All finished: the panel goes and the selection sheet comes.
  auto finished = show();
  // completedCount equals totalCount (1 of 1), so the group counts as finished.
  post(QMUploadTaskGroupUpdatedNotification, Value(Dict{{"groupId", 5}, {"completedCount", 1}, {"totalCount", 1}}));
  EXPECT_FALSE(finished->superview());
  ASSERT_TRUE(sheet());
  ui_->tap(*sheet()->cancelButton());
  ui_->settle();
  EXPECT_FALSE(sheet());
  finished.reset();

  // Failed: the panel goes, its group is removed, "上传文件失败".
  auto failed = show();
  post(QMUploadTaskFailedNotification, Value(Dict{{"groupId", 5}}));
  EXPECT_FALSE(failed->superview());
  // The failure removed group 5 through the given callback.
  EXPECT_EQ(removed, std::vector<std::int64_t>{5});
  EXPECT_EQ(ui_->alert().title(), "提示");
  EXPECT_EQ(ui_->alert().message(), "上传文件失败");
  EXPECT_EQ(ui_->alert().buttons(), std::vector<std::string>{"知道了"});
  ui_->alert().tap("知道了");
  ui_->settle();
  failed.reset();

  // Cancel: the panel goes.
  auto cancelled = show();
  // A cancel tap takes the panel away without bringing up the sheet.
  ui_->tap(*cancelled->cancelButton());
  ui_->settle();
  EXPECT_FALSE(cancelled->superview());
  EXPECT_FALSE(sheet());
}

}  // namespace
