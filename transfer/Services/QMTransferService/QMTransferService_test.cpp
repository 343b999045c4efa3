/*
 * Tests of the transfer facade, built over the upload engine's fixture. Each test drives the
 * facade through notifications posted on the default center or through its own calls, then runs
 * the loop (`settle`, `runUntil`, `runUntilIdle`) before checking the result, because observers
 * and queue work finish asynchronously. SetUp signs a user in and points the download folder at
 * the temporary root. TearDown undoes this in reverse order and leaves the application active, so
 * no test starts in the background.
 */
#include "transfer/Services/QMTransferService/QMTransferService.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/text/date_format.h"
#include "platform/ui/application.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/XRFramework/Utilities/XRDevice.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;

namespace {

// The upload engine's fixture (a signed-in user, the drive and the
// file-storage service on loopback), with a download queue over the same
// storage client and the facade over both.
class QMTransferServiceTest : public uploadtest::UploadEngineTest {
 protected:
  // Both tokens are set so that `isLogin` holds. The network policy resumes the queues only for a
  // signed-in user, and the assertion stops the test early if that premise fails.
  void SetUp() override {
    UploadEngineTest::SetUp();
    QMUserInfo& user = QMUserInfo::getInstance();
    user.setAccessToken(std::string("access"));
    user.setRefreshToken(std::string("refresh"));
    ASSERT_TRUE(user.isLogin());
    // The folder is set before the download queue is made, so task paths and `localURL` fall under
    // the temporary root, as the last test checks with its "/Downloads/" prefix.
    QMDownloadTask::setDownloadDirectoryPath(root_.path() + "/Downloads");
    downloads_ = QMDownloadManager::create(client_);
    facade_ = QMTransferService::create(makeEngine(), downloads_);
  }
  void TearDown() override {
    facade_.reset();
    downloads_.reset();
    // The application state is restored before the base teardown. A test that ends in the
    // background would otherwise start the next one there.
    setApplicationState(platform::ApplicationState::Active);
    UploadEngineTest::TearDown();
    QMDownloadTask::setDownloadDirectoryPath(std::nullopt);
  }
  // Running the loop until idle lets observers of the state change run before the test posts
  // anything.
  static void setApplicationState(platform::ApplicationState state) {
    platform::Application::shared().setApplicationState(state);
    loop().runUntilIdle();
  }
  // What XRDevice posts after a network report.
  static void reportNetwork(std::int64_t status) {
    platform::NotificationCenter::defaultCenter().post(XRDeviceNetworkStatusNotification, nullptr,
                                                       Value{{XRDeviceNetworkStatusKey, Value(status)}});
  }
  // `pathHash` comes from the entry's full path through `CommonUtil::getKeyWithPath`. Two entries
  // with the same folder and name therefore share a key.
  static std::shared_ptr<QMFile> entry(const std::string& folder, const std::string& name, const std::string& id) {
    auto f = std::make_shared<QMFile>();
    f->parentPath = folder;
    f->fileName = name;
    f->tesselId = id;
    f->pathHash = CommonUtil::getKeyWithPath(f->path());
    return f;
  }
  // A stored download task in `state`.
  static QMDownloadTaskPtr storedDownload(const std::string& id, std::uint64_t state) {
    auto t = QMDownloadTask::create();
    t->tesselId = id;
    t->remoteURL = "/" + id;
    t->filePath = QMDownloadManager::filePathForTask(*t);
    t->state = state;
    t->options = QMDownloadTaskOptionPersist;
    t->didInit();
    // This is an EXPECT rather than an ASSERT: gtest's ASSERT macros only work in functions that
    // return void, and this helper returns the task.
    EXPECT_TRUE(t->save());
    return t;
  }
  static std::vector<std::string> noticeTexts() {
    std::vector<std::string> out;
    for (const auto& n : platform::Application::shared().presentedLocalNotifications()) out.push_back(n.alertBody);
    return out;
  }

  std::shared_ptr<QMDownloadManager> downloads_;
  std::shared_ptr<QMTransferService> facade_;
};

// The steps run in order and share one download task that starts paused. Only the last step signs
// the user out, so its Wi-Fi report must leave both queues paused.
TEST_F(QMTransferServiceTest, BothQueuesRunOnlyOnWiFiAndOnlyWhileAUserIsSignedIn) {
  const auto stored = backend_->addContent(uploadtest::patternBytes(20'000, 1), "w.bin");
  auto download = storedDownload(stored.id, QMDownloadTaskStatePaused);
  struct Step {
    const char* name;
    std::int64_t status;
    bool signedIn;
    bool running;
  };
  const Step steps[] = {
      {"cellular pauses", 1, true, false},
      {"Wi-Fi resumes", 2, true, true},
      {"no network pauses", 0, true, false},
      {"Wi-Fi without a signed-in user resumes nothing", 2, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (!s.signedIn) QMUserInfo::getInstance().reset();
    reportNetwork(s.status);
    settle();
    // The engine's pause flag and the download's state are checked together, because the policy
    // switches both queues on the same report.
    EXPECT_EQ(engine_->isAllQueuePaused(), !s.running);
    EXPECT_EQ(download->state == QMDownloadTaskStatePaused, !s.running);
    if (s.running) {
      // After a running step, the test waits for completion, then returns the task to paused and
      // removes the downloaded file. The next step's pause check then starts from the same point.
      ASSERT_TRUE(runUntil([&] { return download->state == QMDownloadTaskStateCompleted; }));
      // Back to a task that waits for the next report.
      download->state = QMDownloadTaskStatePaused;
      ASSERT_TRUE(download->save());
      platform::fileSystem().remove(*download->localURL());
    }
  }
}

TEST_F(QMTransferServiceTest, AssetsAndFilesBecomeTransferListUploadsWithTheirNames) {
  const std::string library = root_.path() + "/PhotoLibrary";
  // The two assets' creation times are 3600 seconds apart (1700000000 and 1700003600), so their
  // date prefixes differ.
  photostest::writeLibrary(library, {{"A1", "IMG_0001.JPG", uploadtest::patternBytes(1000, 2), 1700000000},
                                     {"A2", "IMG_0002.PNG", uploadtest::patternBytes(2000, 3), 1700003600}});
  auto photos = platform::ALAssetsLibrary::create(library);
  std::vector<std::shared_ptr<platform::ALAsset>> assets;
  for (const char* url : {"assets-library://asset/asset.JPG?id=A1&ext=JPG", "assets-library://asset/asset.PNG?id=A2&ext=PNG"}) {
    std::shared_ptr<platform::ALAsset> asset;
    bool done = false;
    // Both callbacks set `done`, so the loop ends on success or failure alike.
    // `ASSERT_TRUE(asset)` then tells the two apart.
    photos->assetForURL(url, [&](std::shared_ptr<platform::FolderAsset> a) { asset = a; done = true; },
                        [&](const platform::Error&) { done = true; });
    ASSERT_TRUE(loop().runUntil([&] { return done; }));
    ASSERT_TRUE(asset);
    assets.push_back(asset);
  }
  // An empty asset list yields `nullopt`, not an empty list.
  EXPECT_FALSE(facade_->uploadAssets({}, std::nullopt));
  auto tasks = facade_->uploadAssets(assets, std::nullopt);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 2u);
  EXPECT_EQ(*(*tasks)[0]->localPath, "assets-library://asset/asset.JPG?id=A1&ext=JPG");
  EXPECT_EQ((*tasks)[0]->fileName, CommonUtil::fileNameFromAsset(assets[0]));
  // `substr(15)` skips the 15-character "yyyyMMdd_HHmmss" prefix. What remains is "_" followed by
  // the representation's file name.
  EXPECT_EQ((*tasks)[1]->fileName->substr(15), "_IMG_0002.PNG");
  for (const auto& t : *tasks) {
    // No folder was given, so every task's folder defaults to "/".
    EXPECT_EQ(t->serverDirectoryPath, "/");
    EXPECT_EQ(t->taskSource, QMUploadTaskSourceTransfer);
    EXPECT_EQ(t->taskStore, QMUploadTaskStoreTransferList);
  }

  // Files: the name keeps the extension at its end after the date, unless a name is given.
  const std::string report = writeFile("report.final.pdf", uploadtest::patternBytes(3000, 4));
  const std::string plain = writeFile("README", uploadtest::patternBytes(10, 5));
  struct Case {
    std::string path;
    std::optional<std::string> folder, name;
    std::string stem, extension;
  };
  // "report.final.pdf" splits only at its last dot, giving "report.final_<date>.pdf". "README" has
  // no extension, giving "README_<date>". A given name is used exactly as given.
  const Case cases[] = {
      {report, "/docs", std::nullopt, "report.final_", ".pdf"},
      {plain, std::nullopt, std::nullopt, "README_", ""},
      {report, "/docs", "given.txt", "given.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto task = facade_->uploadFile(platform::URL::fileURL(c.path)->absoluteString(), c.folder, c.name);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->serverDirectoryPath, c.folder.value_or("/"));
    EXPECT_EQ(task->fileSize, static_cast<std::uint64_t>(platform::fileSystem().info(c.path)->size));
    EXPECT_EQ(task->taskStore, QMUploadTaskStoreTransferList);
    if (c.name) {
      EXPECT_EQ(task->fileName, *c.name);
    } else {
      // <stem>_yyyyMMdd_HHmmss<extension>, the file's creation date as the file system seam answers it
      const std::string name = task->fileName.value_or("");
      EXPECT_EQ(name.substr(0, c.stem.size()), c.stem);
      const auto created = platform::fileSystem().info(c.path)->creationDate;
      ASSERT_TRUE(created);
      // The date is formatted from the same file information the facade reads. The fixed
      // "en_US_POSIX" locale keeps the digits independent of the user's settings.
      EXPECT_EQ(name.substr(c.stem.size(), 15),
                platform::DateFormatter("yyyyMMdd_HHmmss", "en_US_POSIX").stringFromDate(*created));
      // For example, 13 characters of "report.final_" plus 15 of date plus 4 of ".pdf" make 32.
      EXPECT_EQ(name.size(), c.stem.size() + 15 + c.extension.size());
      EXPECT_EQ(name.substr(name.size() - c.extension.size()), c.extension);
    }
  }
  // The log is captured before the call, so the "file error: " line written for the missing file
  // can be checked afterwards.
  platform::LogCapture log;
  EXPECT_FALSE(facade_->uploadFile(platform::URL::fileURL(root_.path() + "/missing.txt")->absoluteString(),
                                   std::nullopt, std::nullopt));
  EXPECT_TRUE(log.contains("file error: "));
}

// Three kinds of rows are saved, but only the download task and the upload task are announced, in
// the order they were saved. The `QMFile` row produces no announcement. `settle` is needed because
// the announcements are re-posted on the main thread asynchronously.
TEST_F(QMTransferServiceTest, NewTransferRowsAreAnnouncedAgainOnTheMainThread) {
  std::vector<const void*> announced;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      QMTransferTaskDidInsertNotification, nullptr, nullptr,
      [&](const platform::Notification& n) { announced.push_back(n.object); });
  storedDownload("ab1234", QMDownloadTaskStateWaiting);
  auto upload = uploadtest::fileTask(writeFile("u.bin", uploadtest::patternBytes(10, 6)), "/");
  ASSERT_TRUE(upload->save());
  auto listed = entry("/", "x", "cd5678");
  auto row = QMFile::create();
  row->pathHash = listed->pathHash;
  ASSERT_TRUE(row->save());
  settle();
  EXPECT_EQ(announced, (std::vector<const void*>{platform::classObject<QMDownloadTask>(),
                                                 platform::classObject<QMUploadTask>()}));
}

// The cases run in order and may change the application state between them. Each case counts the
// notices presented before it posts and compares only the new ones.
TEST_F(QMTransferServiceTest, InTheBackgroundFinishedAndFailedTransfersAreNoticed) {
  auto post = [](const void* cls, std::int64_t state) {
    platform::NotificationCenter::defaultCenter().post(QMTransferTaskStateNotification, cls,
                                                       Value{{QMTransferTaskStateKey, Value(state)}});
  };
  const void* download = platform::classObject<QMDownloadTask>();
  const void* upload = platform::classObject<QMUploadTask>();
  struct Case {
    const char* name;
    bool background;
    const void* cls;
    std::int64_t state;
    bool otherRunning;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"a finished download in the foreground", false, download, 4, false, std::nullopt},
      {"the last finished download", true, download, 4, false, "下载已完成，点击此处进入查看"},
      {"a finished download while another runs", true, download, 4, true, std::nullopt},
      {"the last finished upload", true, upload, 4, false, "上传已完成，点击此处进入查看"},
      {"a finished upload while another runs", true, upload, 4, true, std::nullopt},
      {"a failed download while another runs", true, download, 3, true, "有传输任务失败，点击此处进入查看"},
      {"a failed download in the foreground", false, download, 3, false, std::nullopt},
      {"a transfer begins", true, download, 1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = platform::Application::shared().presentedLocalNotifications().size();
    setApplicationState(c.background ? platform::ApplicationState::Background : platform::ApplicationState::Active);
    QMDownloadTaskPtr running;
    std::shared_ptr<QMUploadTask> uploading;
    if (c.otherRunning) {
      // With `otherRunning` set, one download and one upload are stored as running, so "another
      // runs" holds for both kinds. Both are deleted at the end of the case, so the next case
      // starts with none.
      running = storedDownload("run1234", QMDownloadTaskStateRunning);
      uploading = uploadtest::fileTask(writeFile("r.bin", uploadtest::patternBytes(10, 7)), "/");
      uploading->taskState = QMUploadTaskStateRunning;
      ASSERT_TRUE(uploading->save());
    }
    post(c.cls, c.state);
    auto notices = platform::Application::shared().presentedLocalNotifications();
    // Notices presented by earlier cases are dropped by position.
    notices.erase(notices.begin(), notices.begin() + static_cast<std::ptrdiff_t>(before));
    if (!c.text) {
      EXPECT_TRUE(notices.empty());
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].alertBody, *c.text);
      EXPECT_EQ(notices[0].userInfo[QMTransferTaskStateKey].intValue(), c.state);
      // Only finished cases check the object key. The failed case's notice is checked for its text
      // and state alone.
      if (c.state == 4) {
        EXPECT_EQ(notices[0].userInfo[QMTransferTaskObjectKey].stringValue(),
                  c.cls == download ? "QMDownloadTask" : "QMUploadTask");
      }
    }
    if (running) running->deleteRecord();
    if (uploading) uploading->deleteRecord();
  }
}

TEST_F(QMTransferServiceTest, DownloadsOfListedFilesGoThroughTheQueue) {
  const auto stored = backend_->addContent(uploadtest::patternBytes(30'000, 8), "d.bin");
  auto file = entry("/docs", "d.bin", stored.id);
  auto task = facade_->downloadFile(*file);
  ASSERT_TRUE(task);
  // The one-argument form persists the task.
  EXPECT_TRUE(task->shouldPersist);
  // The count is 1 while the download is pending and 0 once it completes.
  EXPECT_EQ(facade_->uncompleteNumberOfTransferTask(), 1u);
  ASSERT_TRUE(runUntil([&] { return task->state == QMDownloadTaskStateCompleted; }));
  EXPECT_EQ(facade_->uncompleteNumberOfTransferTask(), 0u);
  // Asking again for the same file returns the same task pointer, and the given local path plays
  // no part.
  EXPECT_EQ(facade_->downloadFile(*file, "/ignored/path", true), task);
  facade_->cancelDownloadFile(*file);
  EXPECT_EQ(task->state, QMDownloadTaskStateCancelled);
  // Cancel comes first, then delete. Deletion removes the stored task, so `allTasks` is empty
  // afterwards.
  facade_->deleteDownloadFile(*file);
  EXPECT_TRUE(task->isDeleted());
  EXPECT_TRUE(QMDownloadManager::allTasks().empty());

  // Not persisting: downloaded all the same, into the download folder, stored nowhere.
  auto preview = facade_->downloadFile(*entry("/other", "d.bin", stored.id), "/ignored/path", false);
  EXPECT_FALSE(preview->shouldPersist);
  ASSERT_TRUE(runUntil([&] { return preview->state == QMDownloadTaskStateCompleted; }));
  EXPECT_EQ(preview->localURL()->rfind(root_.path() + "/Downloads/", 0), 0u);
  EXPECT_TRUE(QMDownloadManager::allTasks().empty());
}

}  // namespace
