// The road of a print order as a person walks it, driven through the UI
// driver against the local gateway, drive, photo service, file storage and
// print services over real HTTP, on the virtual clock: a signed-in user whose
// camera roll holds three photos, one already stored; the timeline (the tabs
// of "Pixory" inside the side-menu container) selects them and prints; the
// print queue, its removal, the floating button, the upload of the missing
// photo under the progress panel and the kit's order screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Sync/QMMomentFetchRunner.h"
#include "album/model/Sync/QMMomentSyncManager.h"
#include "album/model/Sync/test_support.h"
#include "album/screens/PXMomentHeaderView.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Startup/QMPrintModule.h"
#include "app/VelourViewController/VelourViewController.h"
#include "app/View/QMAppInterface.h"
#include "app/View/test_support.h"
#include "browser/PXToolbar.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/label.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWWidgetController.h"
#include "print/PXPrintListModule.h"
#include "print/PXPrintPhotoService.h"
#include "print/PXPrintPhotoViewController.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWProjectBase.h"
#include "print/screens/checkout_test_support.h"
#include "print/test_support.h"
#include "service/Models/QMConfig.h"
#include "share/QMShareInterface.h"
#include "testing/print_service.h"
#include "testing/print_service_account.h"
#include "testing/storage_service.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

using platform::Value;

// 2014-03-05 08:00 in Asia/Shanghai: the three photos, a minute apart, are one day moment.
constexpr double kDay1 = 1393977600 + 8 * 3600;

assettest::Asset rollPhoto(const std::string& id, int index) {
  return {id, "IMG_" + id + ".JPG", uploadtest::patternBytes(3'000 + index, 70 + index), platform::ALAssetTypePhoto,
          kDay1 + 60 * index};
}

class PrintRoadTest : public scantest::ScanTest {
 protected:
  void addServices(localsvc::LocalService& service) override {
    ScanTest::addServices(service);
    printAccounts_ = std::make_shared<localsvc::PrintAccountService>(gateway_);
    service.addService(printAccounts_);
    service.addService(printKit_);
  }
  void SetUp() override {
    ScanTest::SetUp();
    // The application's hosts and partner: the print kit's, the file storage's
    // (the shared upload and download clients are made from these).
    const std::string base = service_->baseURL();
    QMEnvConfig::overrideTableText(
        "{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
        "'}, 'tessel_api_up_down': {'default': ['" + endpoints_.apiHost + "', '" + endpoints_.uploadHost + "', '" +
        endpoints_.downloadHost + "']}, 'tessel_app_secret': '" + uploadtest::kAppSecret +
        "', 'print_kit': {'endpoint': {'default': '" + base + "/'}, 'app_key': {'default': 'pk'}, 'app_secret': "
        "{'default': 'ps'}, 'developer_site': {'default': '" + base + "'}, 'image_scheme': {'default': 'http'}}}");
    // The application's own storage key, beside the engine fixture's.
    backend_->addApp("plimbo", uploadtest::kAppSecret);
    // The print screen uploads with the application's engine; the backup
    // manager over it books what it stores.
    QMBackupManager::setCurrent(nullptr);
    manager_ = QMBackupManager::create(QMUploadManager::defaultManager());
    QMBackupManager::setCurrent(manager_);

    ui_ = std::make_unique<platform::UiDriver>();
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    QMRegisterShareInterface();
    platform::Resources::registerFolder("print");
    platform::Resources::registerFolder("browser");
    GLWWidgetController::sharedController().resetForTesting();
    PXPrintPhotoService::sharedInstance().resetForTesting();
    QMPrintModule::install(std::make_shared<PXPrintListModule>());
    PXMomentsViewController::resetPermissionAnswerTime();
    PXMomentsCache::releaseSharedInstance();
    sync_ = QMMomentSyncManager::reInitializeSharedInstance();
    printAccounts_->bind(uploadtest::kUid, "g-md5");
  }
  void TearDown() override {
    if (ui_) ui_->window().setRootViewController(nullptr);
    QMApplicationShell::install(nullptr);
    QMPrintModule::install(nullptr);
    shell_.reset();
    tabs_.reset();
    service_->releaseStalls();
    hosts_.upload().releaseStalls();
    gateway_->releaseAction("addFile");
    QMUploadManager::defaultManager()->pauseQueue();
    sync_->invalidate();
    loop().runUntil([&] { return sync_->syncQueue()->operationCount() == 0; }, 30);
    settle();
    QMMomentSyncManager::releaseSharedInstance();
    sync_.reset();
    PXPrintPhotoService::sharedInstance().resetForTesting();
    GLWWidgetController::sharedController().resetForTesting();
    windowDelegate_.reset();
    ui_.reset();
    ScanTest::TearDown();
  }

  // Runs the main loop, moving the clock while the workers sleep, until `pred`.
  bool drive(const std::function<bool()>& pred, double step = 0.5, int turns = 4000) {
    for (int turn = 0; turn < turns; ++turn) {
      if (pred()) return true;
      if (loop().runUntil(pred, 0.02)) return true;
      if (platform::waitUntilWorkersIdle(0.02) && !pred()) ui_->advance(step);
    }
    return pred();
  }

  // The camera roll of three photos, the first of them stored at the photo
  // service already; the side-menu container with the photo tabs as its
  // content; the timeline once its first sync has shown the three.
  PXMomentsViewController& timelineOfThree() {
    const std::vector<assettest::Asset> roll{rollPhoto("A", 0), rollPhoto("B", 1), rollPhoto("C", 2)};
    assettest::writeLibrary(roll);
    holdAtService(roll[0].bytes, roll[0].file);
    tabs_ = std::dynamic_pointer_cast<platform::TabBarController>(
        platform::Storyboard::storyboardWithName(kPXPixoryStoryboardName)->instantiateInitialViewController());
    EXPECT_TRUE(tabs_);
    shell_ = std::make_shared<printtest::DrawerShell>();
    shell_->drawer = std::make_shared<VelourViewController>(tabs_, std::make_shared<platform::ViewController>());
    QMApplicationShell::install(shell_);
    ui_->window().setRootViewController(shell_->drawer);
    ui_->settle();
    auto* nav = dynamic_cast<platform::NavigationController*>(tabs_->viewControllers()[0].get());
    auto timeline = std::static_pointer_cast<PXMomentsViewController>(nav->viewControllers()[0]);
    EXPECT_TRUE(drive([&] {
      auto cache = timeline->dataProvider()->momentCache();
      return sync_->haveEverSynced() && sync_->syncQueue()->operationCount() == 0 &&
             !tabs_->view()->viewWithTag(kPXFirstSyncCoverTag) && cache && cache->allPhotos().size() == 3;
    })) << ui_->dump();
    ui_->settle();
    timeline_ = timeline;
    return *timeline;
  }

  // The moments' headers on screen (the stored photo has a moment of its
  // own beside the camera roll's day moment).
  std::vector<PXMomentHeaderView*> headers(PXMomentsViewController& timeline) {
    std::vector<PXMomentHeaderView*> out;
    for (auto* h : ui_->find<PXMomentHeaderView>())
      if (h != timeline.dataProvider()->sectionHeaderView().get() && h->moment() && h->window()) out.push_back(h);
    return out;
  }
  // The print screen presented over the container, once it rests.
  std::shared_ptr<PXPrintPhotoViewController> printScreen() {
    for (auto* vc = static_cast<platform::ViewController*>(shell_->drawer.get()); vc; vc = vc->presentedViewController()) {
      auto* nav = dynamic_cast<platform::NavigationController*>(vc);
      if (nav && !nav->viewControllers().empty())
        if (auto screen = std::dynamic_pointer_cast<PXPrintPhotoViewController>(nav->viewControllers().front()))
          return screen;
    }
    return nullptr;
  }
  void tapBarItem(const std::shared_ptr<platform::BarButtonItem>& item) {
    ASSERT_TRUE(item);
    for (auto* view : ui_->find<platform::BarButtonItemView>())
      if (view->item() == item) {
        ui_->tap(*view);
        ui_->settle();
        return;
      }
    FAIL() << "no bar item view\n" << ui_->dump();
  }
  // The print screen's print button ("icon_navbar_print" on its right bar).
  void tapPrint() {
    ui_->tap(ui_->oneWithLabel("icon_navbar_print"));
    ui_->settle();
  }
  static std::vector<std::string> listed() { return PXPrintPhotoService::sharedInstance().photoIDsToPrint(); }
  static std::size_t storedInList() {
    const auto ids = listed();
    return static_cast<std::size_t>(
        std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return id.rfind("assets-library", 0) != 0; }));
  }

  // Selects the three in the timeline (the moment's check) and taps print:
  // the print screen, resting.
  std::shared_ptr<PXPrintPhotoViewController> printTheThree() {
    auto& timeline = timelineOfThree();
    timeline.enterSelectingModeAndReciveDataReloadEvent();
    ui_->settle();
    // The first moment by its header's check, the others photo by photo.
    const auto shown = headers(timeline);
    EXPECT_FALSE(shown.empty()) << ui_->dump();
    if (shown.empty()) return nullptr;
    ui_->tap(shown.front()->selectButton());
    ui_->advance(1);
    auto list = timeline.momentCollectionView();
    for (std::int64_t section = 0; section < list->numberOfSections(); ++section)
      for (std::int64_t item = 0; item < list->numberOfItemsInSection(section); ++item) {
        const auto path = platform::IndexPath::forItem(item, section);
        const auto selected = list->indexPathsForSelectedItems();
        if (std::find(selected.begin(), selected.end(), path) == selected.end()) ui_->tapItem(*list, path);
      }
    ui_->advance(1);
    EXPECT_EQ(timeline.dataProvider()->selectedPhotosCount(), 3u);
    ui_->tap(*timeline.toolbar()->btnForOperation(PXToolbarOperationPrint));
    ui_->advance(platform::kModalTransitionDuration);
    EXPECT_TRUE(drive([&] { return printScreen() && !printScreen()->navigationController()->isBeingPresented(); }));
    ui_->settle();
    return printScreen();
  }

  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  std::shared_ptr<QMMomentSyncManager> sync_;
  std::shared_ptr<platform::TabBarController> tabs_;
  std::shared_ptr<PXMomentsViewController> timeline_;
  std::shared_ptr<printtest::DrawerShell> shell_;
  std::shared_ptr<localsvc::PrintAccountService> printAccounts_;
  std::shared_ptr<localsvc::PrintService> printKit_ = std::make_shared<localsvc::PrintService>();
};

TEST_F(PrintRoadTest, TheSelectedPhotosGoThroughTheQueueAndTheUploadToTheKitsOrderScreen) {
  auto screen = printTheThree();
  ASSERT_TRUE(screen) << ui_->dump();
  EXPECT_FALSE(timeline_->isSelectingMode()) << "print left the mode first";
  ASSERT_EQ(listed().size(), 3u);
  EXPECT_EQ(storedInList(), 1u) << "the stored photo is listed by its stored id";
  const std::string grid = ui_->dump();
  EXPECT_NE(grid.find("冲印队列"), std::string::npos) << grid;
  ASSERT_EQ(ui_->find<PXPhotoSquareCell>().size(), 3u) << grid;

  // A long press on a photo only on the device, "从冲印队列删除".
  PXPhotoSquareCell* local = nullptr;
  for (auto* cell : ui_->find<PXPhotoSquareCell>())
    if (cell->photo() && !cell->photo()->remoteID.get()) local = cell;
  ASSERT_TRUE(local);
  const std::string removed = PXPrintPhotoService::printIdOf(*local->photo());
  ui_->longPress(*local);
  ui_->settle();
  ASSERT_TRUE(screen->isSelectingMode());
  ui_->tap(ui_->oneWithText("从冲印队列删除"));
  ui_->settle();
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_FALSE(PXPrintPhotoService::sharedInstance().isPhotoIDSaved(removed));
  EXPECT_EQ(ui_->find<PXPhotoSquareCell>().size(), 2u);

  // Closed, the floating button shows the count and opens the queue again.
  tapBarItem(screen->navigationItem().leftBarButtonItem());
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(printScreen());
  const auto& button = PXPrintPhotoService::sharedInstance().btnPresentPrintController();
  ASSERT_TRUE(button && button->window()) << ui_->dump();
  auto* badge = dynamic_cast<platform::Label*>(button->viewWithTag(kPXPrintBadgeTag));
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), "2");
  ui_->tap(*button);
  ui_->advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(drive([&] { return printScreen() && !printScreen()->navigationController()->isBeingPresented(); }));
  screen = printScreen();
  ui_->settle();
  EXPECT_EQ(ui_->find<PXPhotoSquareCell>().size(), 2u) << ui_->dump();

  // Print: the missing photo goes up under the progress panel (its commit
  // held, so the panel is seen), then the kit's order screen takes a project
  // of two addresses.
  gateway_->holdAction("addFile");
  // The checkout's start-up is its own tests'; here it finds what it needs.
  holdCheckoutStartUpResults();
  tapPrint();
  ASSERT_TRUE(screen->progressView() && screen->progressView()->window());
  const std::string uploading = ui_->dump();
  EXPECT_NE(uploading.find("正在上传冲印照片"), std::string::npos) << uploading;
  gateway_->releaseAction("addFile");
  ASSERT_TRUE(drive([&] { return screen->presentedViewController() != nullptr || ui_->dump().find("上传文件失败") != std::string::npos; }))
      << ui_->dump();
  ASSERT_TRUE(screen->presentedViewController()) << ui_->dump();
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(screen->progressView());
  EXPECT_EQ(storedInList(), 2u) << "the uploaded photo is listed by its stored id now";
  auto project = std::dynamic_pointer_cast<GLWProjectPrints>(GLWWidgetController::sharedController().project());
  ASSERT_TRUE(project);
  ASSERT_EQ(project->photoList().size(), 2u);
  for (const auto& image : project->photoList()) {
    ASSERT_TRUE(image->url());
    EXPECT_EQ(image->url()->absoluteString().rfind("http://" + endpoints_.downloadHost + "/rest/1.0/image?token=", 0),
              0u);
  }
  const std::string kit = ui_->dump();
  const std::string summary = "Label text=\"" + GLWUIUtils::text("ORDER SUMMARY") + "\"";
  EXPECT_NE(kit.find(summary), std::string::npos) << kit;

  // The kit's way back closes it all.
  platform::NotificationCenter::defaultCenter().post(kGLWBackToAppNotification);
  ui_->settle();
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_EQ(shell_->drawer->presentedViewController(), nullptr);
  EXPECT_EQ(tabs_->presentedViewController(), nullptr);
  EXPECT_EQ(ui_->dump().find(summary), std::string::npos);
}

TEST_F(PrintRoadTest, AnUploadTheStorageRefusesShowsTheAlertAndKeepsTheList) {
  auto screen = printTheThree();
  ASSERT_TRUE(screen) << ui_->dump();
  const auto before = listed();
  ASSERT_EQ(before.size(), 3u);
  const localsvc::ScriptedAnswer refusal{.body = localsvc::StorageService::envelope(33, "full")};
  hosts_.upload().script("POST", "/rest/1.0/file", refusal);
  hosts_.upload().script("POST", "/rest/1.0/file/chunk", refusal);
  tapPrint();
  ASSERT_TRUE(drive([&] { return platform::ModalRegistry::front() != nullptr; })) << ui_->dump();
  EXPECT_EQ(ui_->alert().title(), "提示");
  EXPECT_EQ(ui_->alert().message(), "上传文件失败");
  const std::string shown = ui_->dump();
  EXPECT_NE(shown.find("上传文件失败"), std::string::npos) << shown;
  ui_->alert().tap("知道了");
  ui_->settle();
  EXPECT_FALSE(screen->progressView());
  EXPECT_FALSE(screen->presentedViewController()) << "no order without the photos";
  EXPECT_EQ(listed(), before) << "the list is kept";
  EXPECT_EQ(ui_->find<PXPhotoSquareCell>().size(), 3u);
}

TEST_F(PrintRoadTest, AQueueOfThirtyScrollsToItsLastPhoto) {
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) {
    auto picture = QMPicture::create();
    picture->photoID = "S-" + std::to_string(i);
    picture->time = kDay1 + i;
    picture->gcid = "G-" + std::to_string(i);
    picture->tesselId = "T-" + std::to_string(i);
    ASSERT_TRUE(picture->save());
    ids.push_back(picture->photoID);
  }
  PXPrintPhotoService::sharedInstance().addPhotoIDsToPrint(ids);
  ASSERT_EQ(listed().size(), 30u);
  shell_ = std::make_shared<printtest::DrawerShell>();
  shell_->drawer = std::make_shared<VelourViewController>(std::make_shared<platform::ViewController>(),
                                                          std::make_shared<platform::ViewController>());
  QMApplicationShell::install(shell_);
  ui_->window().setRootViewController(shell_->drawer);
  ui_->settle();
  PXPrintPhotoService::sharedInstance().showPrintListButton();
  const auto& button = PXPrintPhotoService::sharedInstance().btnPresentPrintController();
  ASSERT_TRUE(button && button->window());
  EXPECT_EQ(dynamic_cast<platform::Label*>(button->viewWithTag(kPXPrintBadgeTag))->text(), "30");
  ui_->tap(*button);
  ui_->advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(drive([&] { return printScreen() && !printScreen()->navigationController()->isBeingPresented(); }));
  auto screen = printScreen();
  auto& grid = *screen->photoListCollView();
  ui_->settle();
  EXPECT_EQ(grid.numberOfItemsInSection(0), 30);
  const auto inset = grid.contentInset();
  const double end = grid.contentSize().height + inset.bottom - grid.bounds().height();
  ASSERT_GT(end, 0) << "thirty photos are more than a screen";
  ui_->scrollTo(grid, {0, end});
  ui_->settle();
  bool lastShown = false;
  const platform::Rect visible = grid.convertRectToView(grid.bounds(), nullptr);
  for (auto* cell : ui_->find<PXPhotoSquareCell>()) {
    const platform::Rect at = cell->convertRectToView(cell->bounds(), nullptr);
    if (cell->indexPath() && cell->indexPath()->item() == 29 && at.minY() >= visible.minY() &&
        at.maxY() <= visible.maxY())
      lastShown = true;
  }
  EXPECT_TRUE(lastShown) << ui_->dump();
}

}  // namespace
