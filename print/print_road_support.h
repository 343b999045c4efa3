// Test support of the print road as a person walks it, driven through the
// UI driver against the local gateway, drive, photo service, file storage and
// print services over real HTTP, on the virtual clock (`printtest::PrintRoadTest`):
// a signed-in user whose camera roll holds three photos, one already stored;
// the timeline (the tabs of "Pixory" inside the side-menu container) that
// selects them and prints; the print screen and its print button. Its print
// service knows the application's partner ("pk"/"ps") with guest checkout
// on, and no print account is signed in.
// The payment page and the routing of the application's URLs to the kit are
// print/test_support.h's.
//
// Threads: the test's (main) thread. The fixture owns its services, the
// driver and the shell; the shell, print module and backup manager slots are
// emptied at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

namespace printtest {

inline constexpr double kDay1 = 1393977600 + 8 * 3600;

inline assettest::Asset rollPhoto(const std::string& id, int index) {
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
        "{'default': 'ps'}, 'developer_site': {'default': '" + base + "'}, 'image_scheme': {'default': 'http'}" +
        printKitEntries() + "}}");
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
    printKit_->addClient("pk", "ps");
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
    // The checkout's start-up calls may still be on their way: their answers
    // end them (and free the screen that waits for them).
    waitForCallsInFlight();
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

  // More entries of the print kit's configuration (", 'key': {...}" each).
  virtual std::string printKitEntries() const { return ""; }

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
  std::shared_ptr<PXPrintPhotoViewController> printTheThree() { return printAllOf(timelineOfThree()); }
  // The same in the timeline already shown (a later order of the same run).
  std::shared_ptr<PXPrintPhotoViewController> printAllOf(PXMomentsViewController& timeline) {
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

}  // namespace printtest
