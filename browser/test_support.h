// The browser tests' fixture: a clean UI model (virtual time) with an
// application delegate whose window is the driver's, a fresh application
// root, a signed-in user's database and download folder, and the local
// services on loopback: the gateway with the drive, the photo service and the
// album service (fresh for each test), and the file-storage hosts (one set
// for the program, since the application's file-storage clients are made
// once from the environment table; each test's scripted answers, stalls and
// recorded requests there are cleared when it ends), the environment table
// pointed at them.
//
// `ActionsFixture` adds, for the tests of the name input, the operation
// overlay, the directory chooser and batch mode, helpers to show a folder
// browser, tap bar buttons by their text, wait for texts and read the
// drive; `Heard` records what a delegate of the input or the chooser heard.
//
// Threads: the test's thread is the main thread; the services answer on
// their own workers. Ownership: the fixture owns the per-test services; the
// storage hosts live for the program. Failure: a service that cannot start
// fails the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/View/test_support.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMProgressController.h"
#include "browser/QMChooseDirViewController.h"
#include "browser/QMFolderViewController.h"
#include "browser/QMInputViewController.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/url.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/album_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMFileService/QMFile.h"

namespace browsertest {

inline constexpr const char* kUid = "U-preview";
inline constexpr const char* kStorageApp = "plimbo";
inline constexpr const char* kStorageSecret = "local-storage-secret";

// The file-storage hosts of the whole program.
inline localsvc::ProgramStorage& programStorage() { return localsvc::programStorage(kStorageApp, kStorageSecret); }

class BrowserFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = std::make_unique<platform::UiDriver>();
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    platform::UserDefaults::standard().reload();
    auto& storage = programStorage();
    ASSERT_TRUE(storage.started);
    gateway_ = std::make_shared<localsvc::GatewayService>(nullptr, "127.0.0.1");
    drive_ = std::make_shared<localsvc::DriveService>(gateway_, data_.path());
    photos_ = std::make_shared<localsvc::PhotoService>(gateway_, drive_, storage.backend, data_.path());
    albums_ = std::make_shared<localsvc::AlbumService>(gateway_, photos_, data_.path());
    service_.addService(gateway_);
    service_.addService(drive_);
    service_.addService(photos_);
    service_.addService(albums_);
    ASSERT_TRUE(service_.start());
    const std::string base = service_.baseURL();
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
                                   "/api'}, 'tessel_api_up_down': {'default': ['" + storage.hosts.apiHost() + "', '" +
                                   storage.hosts.uploadHost() + "', '" + storage.hosts.downloadHost() +
                                   "']}, 'tessel_app_secret': '" + kStorageSecret + "'}");
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setUserName("preview");
    user.setUserID(kUid);
    ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId(kUid));
    QMDownloadTask::setDownloadDirectoryPath(platform::Paths::root() + "/Downloads");
    sid_ = gateway_->openSession(kUid);
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(kUid);
    credential->setSessionId(sid_);
    QMRegisterBrowserInterface();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  }

  void TearDown() override {
    ui_->settle();
    service_.releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
    service_.stop();
    // The storage hosts outlive the test: what it scripted there goes with it.
    auto& hosts = programStorage().hosts;
    for (localsvc::LocalService* host : {&hosts.api(), &hosts.upload(), &hosts.download()}) {
      host->clearScripts();
      host->releaseStalls();
    }
    hosts.clearRequests();
    QMEnvConfig::overrideTableText(std::nullopt);
    QMDownloadTask::setDownloadDirectoryPath(std::nullopt);
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    windowDelegate_.reset();
    ui_.reset();
  }

  static localsvc::StorageBackend& backend() { return *programStorage().backend; }
  static localsvc::StorageHosts& storageHosts() { return programStorage().hosts; }

  // Stores `content` and puts a file of it at `path` of the drive; answers
  // the entry as a listing gives it.
  std::shared_ptr<QMFile> addFile(const std::string& path, const std::string& content) {
    platform::Bytes bytes(content.begin(), content.end());
    const std::string name = platform::lastPathComponent(path);
    auto stored = backend().addContent(bytes, name, kStorageApp);
    const std::string folder = platform::deletingLastPathComponent(path);
    if (folder != "/" && !folder.empty()) drive_->addFolder(kUid, folder);
    EXPECT_TRUE(drive_->addFile(kUid, path, stored.gcid, stored.id, static_cast<std::int64_t>(bytes.size())));
    return entry(path, stored.id, stored.gcid, bytes.size());
  }
  // An entry of the drive's tree as the client knows it (not stored).
  static std::shared_ptr<QMFile> entry(const std::string& path, const std::string& tesselId,
                                       const std::string& gcid, std::uint64_t size) {
    auto file = std::make_shared<QMFile>();
    file->fileName = platform::lastPathComponent(path);
    file->parentPath = platform::deletingLastPathComponent(path);
    if (file->parentPath.empty()) file->parentPath = "/";
    file->tesselId = tesselId;
    file->gcid = gcid;
    file->fileSize = size;
    file->shareId = "0";
    file->uploaded = true;
    file->pathHash = CommonUtil::getKeyWithPath(file->path());
    file->parentPathHash = CommonUtil::getKeyWithPath(file->parentPath);
    return file;
  }

  // Shows a base screen in a navigation controller as the window's root.
  platform::NavigationController& showNavigation() {
    auto root = std::make_shared<QMBaseViewController>();
    root->setTitle("root");
    navigation_ = std::make_shared<platform::NavigationController>(root);
    ui_->window().setRootViewController(navigation_);
    ui_->settle();
    return *navigation_;
  }

  // Runs the main loop until `done`; the limit only ends a wait whose event never comes.
  template <typename Pred>
  void waitFor(Pred done, const std::string& what) {
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(done, 30)) << "waited in vain for " << what << "\n"
                                                                 << ui_->dump();
    ui_->settle();
  }
  bool dumpHas(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }

  platform::TemporaryRoot root_;
  platform::TemporaryFolder data_;
  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::DriveService> drive_;
  std::shared_ptr<localsvc::PhotoService> photos_;
  std::shared_ptr<localsvc::AlbumService> albums_;
  std::shared_ptr<platform::NavigationController> navigation_;
  std::string sid_;
};

// What a delegate of the input or the chooser heard.
struct Heard : public QMInputVCDelegate, public QMChooseDirDelegate {
  std::vector<std::string> lines;
  void inputFinish(const std::string& name) override { lines.push_back("finish " + name); }
  void inputCancel() override { lines.push_back("cancel"); }
  void moveSuccess(const std::string& path) override { lines.push_back("moved " + path); }
  void copySuccess(const std::string& path) override { lines.push_back("copied " + path); }
};

class ActionsFixture : public BrowserFixture {
 protected:
  void TearDown() override {
    platform::MainLoop::shared().runUntil(
        [] { return QMFileService::sharedService()->listingsInFlight() == 0; }, 30);
    QMProgressController::dismiss();
    ui_->advance(1);
    browserNav_.reset();
    BrowserFixture::TearDown();
  }

  // The browser of `path` as the root of a navigation, once its listing answered.
  std::shared_ptr<QMFolderViewController> showBrowser(const std::string& path) {
    auto screen = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
    if (path == "/") screen->setCurrentFile(QMFile::rootFile());
    screen->setCurrentPath(path);
    browserNav_ = std::make_shared<QMFolderNav>(screen);
    ui_->window().setRootViewController(browserNav_);
    ui_->settle();
    waitUntilLoaded(*screen);
    return screen;
  }
  void waitUntilLoaded(QMFolderViewController& screen) {
    waitFor([&] { return screen.hasLoaded() && !screen.isFetching() &&
                         QMFileService::sharedService()->listingsInFlight() == 0; },
            "the listing");
  }
  // The bar button item of the navigation bar shown with this text.
  platform::BarButtonItem& barItem(const std::string& text) {
    for (auto* view : ui_->find<platform::BarButtonItemView>())
      if (view->displayedText() == text && view->item()) return *view->item();
    throw std::runtime_error("no bar button " + text + "\n" + ui_->dump());
  }
  void tapBar(const std::string& text) {
    auto& item = barItem(text);
    ASSERT_TRUE(item.isEnabled()) << text;
    item.sendAction();
    ui_->settle();
  }
  void waitForText(const std::string& text) {
    waitFor([&] { return dumpHas(text); }, "\"" + text + "\"");
  }
  void flushHud() {
    QMProgressController::dismiss();
    ui_->advance(1);
  }
  std::vector<std::string> names(const std::string& folder) { return drive_->names(kUid, folder); }
  bool exists(const std::string& path) { return drive_->entry(kUid, path).has_value(); }
  platform::Value lastPara(const std::string& action) const {
    platform::Value para;
    for (const auto& c : gateway_->calls())
      if (c.action == action) para = c.para;
    return para;
  }

  std::shared_ptr<QMFolderNav> browserNav_;
};


}  // namespace browsertest
