/*
 * Drives the preview screen end to end against the fixture's local storage services. Each test
 * adds a cloud file, opens the screen on a navigation stack with `open`, then waits on its status
 * or on the rendered dump while the scripted hosts answer. Download tests follow tasks in the
 * download manager and count enqueue notifications. Encoding tests compare the document link's
 * bytes as hex. Streaming tests script the transcoding status and play-list answers and check
 * which requests each host recorded. Tests that loop over cases pop the screen and drop `preview_`
 * after each case, so the next case starts with no preview on the stack.
 */
#include "browser/preview/QMLoadingViewController.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "browser/UIViewController+ToobarOperation.h"
#include "browser/test_support.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/network_monitor.h"
#include "platform/text/encoding.h"
#include "platform/text/resources.h"
#include "platform/ui/durations.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFile+Download.h"

namespace {

using namespace browsertest;
using platform::MainLoop;

// These are the paths the hosts record. The transcoding status and the commit share one path and
// differ only by GET and POST; the play-list is on the api host and the file download on the
// download host.
constexpr const char* kStreamTask = "/rest/1.2/stream/task";
constexpr const char* kStreamContent = "/rest/1.2/stream/content";
constexpr const char* kFileDownload = "/rest/1.0/file";

// Writes two lowercase hex digits per byte, high nibble first, so tests can compare encoded bytes
// as short strings. An empty input gives an empty string.
std::string hex(const platform::Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Returns the GB 18030 bytes in a std::string. An encoding failure gives an empty string, which
// the hex assertion in the test that uses it then catches.
std::string gb18030(const std::string& text) {
  auto bytes = platform::encode(text, platform::TextEncoding::gb18030);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class QMLoadingViewControllerTest : public BrowserFixture {
 protected:
  // Every test starts on Wi-Fi, so the cellular confirmation only appears when a test switches to
  // WWAN itself. `enqueued` goes up once for each enqueue notification that a confirmed download
  // posts.
  void SetUp() override {
    BrowserFixture::SetUp();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    enqueued_ = platform::NotificationCenter::defaultCenter().addObserver(
        kUIQMFileDidEnqueueDownload, nullptr, nullptr, [this](const platform::Notification&) { ++enqueued; });
  }
  // The observer is removed before the base teardown, so no notification reaches a fixture being
  // torn down. `preview_` is released here as well, in case a loop case stopped before its own
  // reset.
  void TearDown() override {
    enqueued_.remove();
    preview_.reset();
    BrowserFixture::TearDown();
  }

  // Builds the screen from its storyboard scene and sets file and type before the push, because
  // the view loads on push. It then settles the UI, so the first status is already decided when
  // the screen is returned.
  std::shared_ptr<QMLoadingViewController> open(const std::shared_ptr<QMFile>& file,
                                                 unsigned type = kQMLoadingTypeFolder) {
    if (!navigation_) showNavigation();
    auto preview = QMBaseViewController::initControllerFromStoryboard<QMLoadingViewController>();
    EXPECT_TRUE(preview);
    preview->setFile(file);
    preview->setType(type);
    navigation_->pushViewController(preview, false);
    ui_->settle();
    return preview;
  }
  // Polls through the fixture's waitFor, which names the awaited status when it times out.
  void waitForStatus(const QMLoadingViewController& preview, unsigned status) {
    waitFor([&] { return preview.status() == status; }, "status " + std::to_string(status));
  }
  // Keeps the recorded requests with the given path, and with the given method when one is passed;
  // an empty method matches any.
  std::vector<localsvc::RecordedRequest> storageRequests(localsvc::LocalService& host, const std::string& path,
                                                         const std::string& method = {}) {
    std::vector<localsvc::RecordedRequest> out;
    for (auto& r : host.requests())
      if (r.path == path && (method.empty() || r.method == method)) out.push_back(r);
    return out;
  }
  static std::string param(const localsvc::RecordedRequest& r, const std::string& name) {
    const auto& source = r.method == "GET" ? r.queryParams : r.form;
    auto it = source.find(name);
    return it == source.end() ? std::string("<none>") : it->second;
  }
  // Scripts the status request to answer `times` times with a zero-code envelope that carries the
  // given transcoding status and zero progress.
  void scriptStreamStatus(unsigned status, int times = 1) {
    storageHosts().api().script(
        "GET", kStreamTask,
        {.body = localsvc::StorageService::envelope(0, "", platform::Value{{"status", static_cast<std::int64_t>(status)},
                                                                            {"progress", 0}}),
         .times = times});
  }

  std::shared_ptr<QMLoadingViewController> preview_;
  platform::Observation enqueued_;
  int enqueued = 0;
};

// The unknown extension takes the immediate unsupported path, so no link exists; that is why the
// open-in button is hidden and `fileUrl` is empty.
TEST_F(QMLoadingViewControllerTest, AnUnknownTypeNeverDownloadedIsUnsupportedAtOnce) {
  auto file = addFile("/misc/data.xyz", "some bytes");
  auto preview = open(file);
  EXPECT_EQ(preview->status(), QMLoadingStatusUnsupported);
  EXPECT_TRUE(dumpHas(kQMLoadingUnsupportedText)) << ui_->dump();
  EXPECT_TRUE(preview->btnOpenInExternal()->isHidden());
  EXPECT_FALSE(preview->fileUrl());
  // No confirmation, no task, nothing asked of the storage.
  EXPECT_EQ(enqueued, 0);
  EXPECT_TRUE(QMDownloadManager::allTasks().empty());
  EXPECT_TRUE(storageRequests(storageHosts().download(), kFileDownload).empty());
  // Share, download, open in (disabled: nothing on the device), delete.
  ASSERT_TRUE(preview->toolbar());
  // The default type is the folder browser's, whose toolbar set is 3.
  EXPECT_EQ(preview->toolbar()->type(), 3u);
  EXPECT_FALSE(preview->toolbar()->btnForOperation(PXToolbarOperationOpenInOtherApp)->isEnabled());
  EXPECT_EQ(preview->title(), "data.xyz");
  // The generic icon's name carries the upper-cased extension.
  EXPECT_EQ(*preview->defaultImage()->image()->name(), "icon_file_type_custom_160 \"XYZ\"");
}

// On WWAN the cellular confirmation is asked before anything is queued. The archive downloads,
// then shows as unsupported, and because a link exists the open-in button appears.
TEST_F(QMLoadingViewControllerTest, AnArchiveDownloadsAfterTheCellularConfirmationThenOffersOtherApps) {
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  auto file = addFile("/misc/pack.zip", std::string(600'000, 'z'));
  auto preview = open(file);
  EXPECT_EQ(preview->status(), QMLoadingStatusStart);
  EXPECT_TRUE(dumpHas(kQMLoadingPreparingText));
  EXPECT_EQ(ui_->alert().title(), "流量保护提醒");
  ui_->alert().tap("继续");
  // Tapping continue enqueues once and switches to downloading at once, before any byte arrives.
  EXPECT_EQ(enqueued, 1);
  EXPECT_EQ(preview->status(), QMLoadingStatusDownloading);
  waitForStatus(*preview, QMLoadingStatusUnsupported);
  ASSERT_TRUE(preview->fileUrl());
  EXPECT_FALSE(preview->btnOpenInExternal()->isHidden());
  EXPECT_TRUE(preview->toolbar()->btnForOperation(PXToolbarOperationOpenInOtherApp)->isEnabled());
  // The link reads back all 600,000 bytes of the download.
  EXPECT_EQ(platform::readFile(preview->fileUrl()->path())->size(), 600'000u);

  // The button hands the copy to another application.
  platform::setInstalledDocumentApplications({{"Unzipper", {"zip"}}});
  ui_->tap(*preview->btnOpenInExternal());
  EXPECT_NE(ui_->dump().find("options file=\"pack.zip\""), std::string::npos) << ui_->dump();
  ui_->alert().tap("Unzipper");
  ASSERT_TRUE(docController(*preview));
  EXPECT_EQ(docController(*preview)->sentTo().size(), 1u);
}

TEST_F(QMLoadingViewControllerTest, ARefusedConfirmationLeavesTheScreenAsItWas) {
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  auto file = addFile("/misc/big.pdf", std::string(600'000, 'p'));
  auto preview = open(file);
  ui_->alert().tap("取消");
  EXPECT_EQ(preview->status(), QMLoadingStatusStart);
  EXPECT_TRUE(dumpHas(kQMLoadingPreparingText));
  EXPECT_EQ(enqueued, 0);
  EXPECT_TRUE(QMDownloadManager::allTasks().empty());
}

// A task the preview finds stopped or cancelled (in the transfer list) is not
// restarted: the preview says the download failed, and follows the task when
// it is resumed. A failed one starts again at once, as the failure text
// promises.
TEST_F(QMLoadingViewControllerTest, AStoppedTaskIsFollowedNotRestartedAFailedOneStartsAgain) {
  // `restarted` tells whether the preview enqueues a saved task in this state again when the
  // download is confirmed.
  struct Case {
    std::uint64_t state;
    bool restarted;
  };
  const Case cases[] = {
      {QMDownloadTaskStateStopped, false},
      {QMDownloadTaskStateCancelled, false},
      {QMDownloadTaskStateFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Contents of their own: files of one content share their id.
    const std::string name = std::to_string(c.state);
    auto file = addFile("/docs/report" + name + ".pdf", "%PDF-1.4 report " + name);
    auto task = QMDownloadTask::create();
    task->tesselId = *file->tesselId;
    task->gcid = *file->gcid;
    task->fileName = file->fileName;
    task->remoteURL = file->path();
    // The task is saved with the file's id path and the persist option, so the manager finds it as
    // this file's task when the preview opens.
    task->filePath = *QMFileIdPath(task->tesselId);
    task->state = c.state;
    task->options = QMDownloadTaskOptionPersist;
    task->didInit();
    ASSERT_TRUE(task->save());
    // Clearing the requests here makes the download count below count only this case's requests.
    storageHosts().clearRequests();

    preview_ = open(file);
    // A stopped or cancelled task gives status 2 at once with the progress bar hidden. Even after
    // settling, the task keeps its state and no download request is sent.
    if (!c.restarted) {
      EXPECT_EQ(preview_->status(), QMLoadingStatusFailed);
      EXPECT_TRUE(dumpHas(kQMLoadingFailedText)) << ui_->dump();
      EXPECT_TRUE(preview_->progress()->isHidden());
      ui_->settle();
      EXPECT_EQ(task->state, c.state);
      EXPECT_TRUE(storageRequests(storageHosts().download(), kFileDownload).empty());
      // Resumed from the transfer list: the preview follows it to the document.
      QMDownloadManager::defaultManager()->resumeTask(task);
    }
    // Both paths end with exactly one download request and a completed task, which the preview
    // reaches through the change notifications.
    waitForStatus(*preview_, QMLoadingStatusDocument);
    EXPECT_EQ(storageRequests(storageHosts().download(), kFileDownload).size(), 1u);
    EXPECT_TRUE(preview_->previewVC());
    EXPECT_EQ(task->state, QMDownloadTaskStateCompleted);
    navigation_->popViewControllerAnimated(false);
    ui_->settle();
    preview_.reset();
  }
}

TEST_F(QMLoadingViewControllerTest, OnlyThisFilesTaskMovesTheScreen) {
  auto file = addFile("/docs/slow.pdf", "%PDF slow");
  // The download host fails every request (times -1), so the real task never completes and only
  // the notifications posted below move the screen.
  storageHosts().download().script("GET", kFileDownload, {.status = 500, .body = "", .times = -1});
  auto preview = open(file);
  ASSERT_EQ(preview->status(), QMLoadingStatusDownloading);

  // Posts a change notification carrying one task and the "state" field, in the shape the screen
  // observes.
  auto post = [](const std::shared_ptr<QMDownloadTask>& t) {
    platform::NotificationCenter::defaultCenter().post(
        QMDownloadTasksChangedNotification, nullptr,
        platform::Value{{QMDownloadTasksChangedKey, platform::List{platform::Value::object(t)}},
                        {QMDownloadTasksChangedFieldKey, platform::List{"state"}}});
  };
  // A task with another storage id, first failed and then completed, leaves the screen
  // downloading.
  auto other = QMDownloadTask::create();
  other->tesselId = "another-file";
  other->state = QMDownloadTaskStateFailed;
  post(other);
  other->state = QMDownloadTaskStateCompleted;
  post(other);
  ui_->settle();
  EXPECT_EQ(preview->status(), QMLoadingStatusDownloading);

  auto mine = QMDownloadTask::create();
  mine->tesselId = *file->tesselId;
  mine->state = QMDownloadTaskStateRunning;
  mine->percentage = 40;
  post(mine);
  ui_->settle();
  // A percentage of 40 sets the bar to 0.4.
  EXPECT_DOUBLE_EQ(preview->progress()->progress(), 0.4);
  mine->state = QMDownloadTaskStateFailed;
  post(mine);
  ui_->settle();
  EXPECT_EQ(preview->status(), QMLoadingStatusFailed);
  EXPECT_TRUE(dumpHas(kQMLoadingFailedText));
  // Not downloading any more: progress does not move the bar.
  mine->state = QMDownloadTaskStateRunning;
  mine->percentage = 90;
  post(mine);
  ui_->settle();
  // The bar stays at 0.4, the value set by the earlier running update.
  EXPECT_DOUBLE_EQ(preview->progress()->progress(), 0.4);
}

// The storage closes the connection half-way through the file: once, the
// download goes on from its bytes a moment later and the text shows; every
// time, the preview says that the download failed once the queue's attempts
// are used, and opened again (the storage cutting no more) it goes on from
// the bytes held and shows the text.
TEST_F(QMLoadingViewControllerTest, ADownloadCutOffHalfWayShowsTheTextOrItsFailureUntilOpenedAgain) {
  // The guard clears the backend's drop setting even when an assertion ends the test early, so
  // later tests download normally.
  struct ClearDrops {
    localsvc::StorageBackend& storage;
    ~ClearDrops() { storage.clearDownloadDrops(); }
  } clearDrops{backend()};
  // `requests` is the expected number of download requests: 2 when one download is cut (the cut
  // one and the one that goes on), the attempt limit when every download is cut.
  struct Case {
    const char* name;
    int drops;  // downloads cut off half-way; -1: every one
    unsigned status;
    const char* shown;
    std::size_t requests;
  };
  const Case cases[] = {
      {"once", 1, QMLoadingStatusDocument, "note 1", 2},
      {"always", -1, QMLoadingStatusFailed, kQMLoadingFailedText, QMDownloadAttemptLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storageHosts().clearRequests();
    backend().dropDownloadsHalfway(c.drops);
    // Builds about 20,000 bytes of numbered lines, so a half-way cut leaves bytes on both sides.
    // The first line is the case name, so the two files differ.
    std::string text = std::string(c.name) + "\n";
    for (int line = 1; text.size() < 20'000; ++line) text += "note " + std::to_string(line) + "\n";
    const platform::Bytes bytes(text.begin(), text.end());
    auto file = addFile(std::string("/") + c.name + "/notes.txt", text);
    preview_ = open(file);
    // The task can be looked up right after `open`, because on Wi-Fi the download is queued while
    // the screen opens.
    auto task = QMDownloadManager::defaultManager()->cacheTaskWithTesselId(*file->tesselId);
    ASSERT_TRUE(task);
    // Each time the download waits to go on, the clock moves past the wait.
    const auto ended = [&] {
      return preview_->status() == QMLoadingStatusDocument || preview_->status() == QMLoadingStatusFailed;
    };
    // Each pass waits for the end or for `retries` to pass the count seen so far, then moves the
    // clock by the retry delay so the queued retry fires. The loop stops once the status is 3 or
    // 2.
    for (std::uint64_t waits = 0; !ended(); ++waits) {
      waitFor([&] { return ended() || task->retries > waits; }, "the download's end or its next wait");
      if (!ended()) ui_->advance(QMDownloadRetryDelay);
    }
    backend().clearDownloadDrops();
    EXPECT_EQ(preview_->status(), c.status);
    EXPECT_TRUE(dumpHas(c.shown)) << ui_->dump();
    const auto requests = storageRequests(storageHosts().download(), kFileDownload);
    ASSERT_EQ(requests.size(), c.requests);
    // The first request carries no Range header and every later one carries one, which shows that
    // each retry goes on from the bytes already held.
    EXPECT_EQ(requests[0].header("Range"), "");
    for (std::size_t k = 1; k < requests.size(); ++k) EXPECT_NE(requests[k].header("Range"), "") << k;
    if (c.status == QMLoadingStatusFailed) {
      // After the failure nothing is stored for the file yet, and the bar is hidden.
      EXPECT_FALSE(storePath(*file));
      EXPECT_TRUE(preview_->progress()->isHidden());
      // Back to the list, and the file opened again: its download goes on
      // from the bytes held, and the text shows.
      navigation_->popViewControllerAnimated(false);
      ui_->settle();
      preview_.reset();
      storageHosts().clearRequests();
      preview_ = open(file);
      // Opening again enqueues the failed task anew, so right after `open` it is waiting or
      // running and the screen shows downloading.
      ASSERT_TRUE(task->state == QMDownloadTaskStateWaiting || task->state == QMDownloadTaskStateRunning)
          << "task state " << task->state;
      EXPECT_EQ(preview_->status(), QMLoadingStatusDownloading);
      waitForStatus(*preview_, QMLoadingStatusDocument);
      EXPECT_TRUE(dumpHas("note 1")) << ui_->dump();
      const auto resumed = storageRequests(storageHosts().download(), kFileDownload);
      // A single request with a Range header finishes the file.
      ASSERT_EQ(resumed.size(), 1u);
      EXPECT_NE(resumed[0].header("Range"), "");
    }
    // In both cases the stored file holds the original bytes exactly.
    EXPECT_EQ(*platform::readFile(*storePath(*file)), bytes);
    navigation_->popViewControllerAnimated(false);
    ui_->settle();
    preview_.reset();
  }
}

// Only the link is rewritten for display; the stored download keeps the GB 18030 bytes.
TEST_F(QMLoadingViewControllerTest, AGB18030TextShowsAsItsTextAndTheDownloadKeepsItsBytes) {
  const std::string bytes = gb18030("中文");
  // Checks the helper's output before the test relies on it.
  ASSERT_EQ(hex(platform::Bytes(bytes.begin(), bytes.end())), "d6d0cec4");
  auto file = addFile("/Documents/readme.txt", bytes);
  auto preview = open(file);
  waitForStatus(*preview, QMLoadingStatusDocument);
  ASSERT_TRUE(preview->previewVC());
  ASSERT_EQ(preview->previewVC()->shownItems().size(), 1u);
  EXPECT_EQ(preview->previewVC()->shownItems()[0].kind, "text");
  EXPECT_TRUE(dumpHas("中文")) << ui_->dump();
  // Below the toolbar, under the bars.
  EXPECT_EQ(preview->previewVC()->view()->superview(), preview->view().get());
  EXPECT_EQ(preview->previewVC()->view()->frame().origin.y, 64);

  const std::string link = preview->fileUrl()->path();
  // The link holds the rewritten bytes, while the stored file still holds the original ones.
  EXPECT_EQ(hex(*platform::readFile(link)), "fffe2d4e8765");
  EXPECT_EQ(hex(*platform::readFile(*storePath(*file))), "d6d0cec4");
  // An independent reader takes the link for the same text.
  std::string decoded;
  // An external iconv converts the link to UTF-8. If popen fails, `decoded` stays empty and the
  // check below fails.
  if (FILE* pipe = popen(("iconv -f UTF-16 -t UTF-8 '" + link + "'").c_str(), "r")) {
    char buffer[64];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) decoded.append(buffer, n);
    pclose(pipe);
  }
  EXPECT_EQ(decoded, "中文");
}

TEST_F(QMLoadingViewControllerTest, OnlyTxtNamesAreReEncoded) {
  struct Case {
    const char* path;
    std::string content;
    std::string linkHex;
  };
  // The upper-case ".TXT" case shows that the extension match ignores case. The ".rtf" case shows
  // that other extensions keep their bytes even though they also show in the preview.
  const Case cases[] = {
      {"/t/A.TXT", "hi", "fffe68006900"},            // ASCII, read again as GB 18030: the same text
      {"/t/utf8.txt", "é", "fffee900"},               // detected UTF-8
      {"/t/story.rtf", "{\\rtf1 hi}", "7b5c727466312068697d"},  // left alone
      {"/t/broken.txt", "\x81\x30", "8130"},           // neither reading works: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = addFile(c.path, c.content);
    preview_ = open(file);
    // Every case here reaches status 3, so the wait alone tells that each one shows as a document.
    waitForStatus(*preview_, QMLoadingStatusDocument);
    EXPECT_EQ(hex(*platform::readFile(preview_->fileUrl()->path())), c.linkHex);
    navigation_->popViewControllerAnimated(false);
    ui_->settle();
    preview_.reset();
  }
}

// Two files with the same name, previewed at the same time from different stacks, get different
// links.
TEST_F(QMLoadingViewControllerTest, LeavingRemovesOnlyThisPreviewsLink) {
  auto first = addFile("/a/notes.txt", "first");
  auto second = addFile("/b/notes.txt", "second");
  auto a = open(first);
  waitForStatus(*a, QMLoadingStatusDocument);
  const std::string linkA = a->fileUrl()->path();
  // The same name previewed elsewhere at the same time.
  auto other = std::make_shared<platform::NavigationController>(std::make_shared<QMBaseViewController>());
  auto b = QMBaseViewController::initControllerFromStoryboard<QMLoadingViewController>();
  b->setFile(second);
  other->pushViewController(b, false);
  // Asking for the view loads it, which starts this second screen's download without pushing it on
  // the main stack.
  b->view();
  waitFor([&] { return b->status() == QMLoadingStatusDocument; }, "the second preview");
  const std::string linkB = b->fileUrl()->path();
  EXPECT_NE(linkA, linkB);
  EXPECT_TRUE(dumpHas("first"));

  // Popping the first screen and dropping its last reference removes only its own link.
  navigation_->popViewControllerAnimated(false);
  ui_->settle();
  a.reset();
  EXPECT_FALSE(platform::fileSystem().exists(linkA));
  EXPECT_TRUE(platform::fileSystem().exists(linkB));
  // The second link holds little-endian UTF-16 with a byte-order mark: 0xff 0xfe, then each ASCII
  // character followed by a zero byte.
  EXPECT_EQ(*platform::readFile(linkB), platform::Bytes({0xff, 0xfe, 's', 0, 'e', 0, 'c', 0, 'o', 0, 'n', 0, 'd', 0}));
  // The downloaded files stay.
  EXPECT_TRUE(platform::fileSystem().exists(*storePath(*first)));
}

TEST_F(QMLoadingViewControllerTest, ADownloadWhoseNameCannotNameALinkIsUnsupportedWithoutTheButton) {
  auto file = addFile("/misc/ok.pdf", "%PDF");
  // A 300-character name cannot name a local file, so the completed download gets no link.
  file->fileName = std::string(300, 'x') + ".pdf";  // longer than a local name may be
  // The path hash is computed again after the rename, so it matches the file's new path.
  file->pathHash = CommonUtil::getKeyWithPath(file->path());
  // Capture starts before `open`, so the line logged when the link fails is caught.
  platform::LogCapture log;
  auto preview = open(file);
  waitForStatus(*preview, QMLoadingStatusUnsupported);
  EXPECT_FALSE(preview->fileUrl());
  EXPECT_TRUE(preview->btnOpenInExternal()->isHidden());
  EXPECT_TRUE(log.contains("document link could not be made"));
}

TEST_F(QMLoadingViewControllerTest, FromTheDownloadListOnlyOpenInAndDeleteWhichIsEnabled) {
  auto file = addFile("/m/song.mp3", "ID3 music");
  // Downloaded before (the list opens completed downloads).
  auto task = QMDownloadManager::defaultManager()->downloadWithQMFile(*file);
  waitFor([&] { return task->state == QMDownloadTaskStateCompleted; }, "the download");
  auto preview = open(file, kQMLoadingTypeDownloadList);
  EXPECT_EQ(preview->status(), QMLoadingStatusMedia);
  // The download-list type uses toolbar set 4.
  EXPECT_EQ(preview->toolbar()->type(), 4u);
  EXPECT_TRUE(preview->toolbar()->btnForOperation(PXToolbarOperationOpenInOtherApp)->isEnabled());
  EXPECT_EQ(preview->mediaOpenButton()->titleForState(platform::kControlStateNormal), "点击播放");
  ui_->tap(*preview->mediaOpenButton());
  ASSERT_TRUE(preview->player());
  // The player gets the link itself, not a stream.
  EXPECT_EQ(preview->player()->contentURL(), *preview->fileUrl());
  // A local copy never asks the transcoding service.
  EXPECT_TRUE(storageRequests(storageHosts().api(), kStreamTask).empty());
}

// Opened from the folder browser, delete removes the cloud entry and takes the screen off the
// stack.
TEST_F(QMLoadingViewControllerTest, TheToolbarDeletesTheCloudFileAndLeavesOrOnlyTheDownload) {
  auto file = addFile("/d/gone.pdf", "%PDF gone");
  auto preview = open(file);
  waitForStatus(*preview, QMLoadingStatusDocument);
  ui_->tap(*preview->toolbar()->btnForOperation(PXToolbarOperationDelete));
  ui_->alert().tap(platform::localizedString("ok"));
  waitFor([&] { return navigation_->topViewController() != preview.get(); }, "the preview to leave");
  EXPECT_FALSE(drive_->entry(kUid, "/d/gone.pdf"));
  ui_->advance(5);  // the overlay goes

  // Marked as opened from the download list: only the download goes, the screen stays.
  auto kept = addFile("/d/kept.pdf", "%PDF kept");
  auto second = open(kept, kQMLoadingTypeDownloadList);
  // The flag is set after the push and before delete is tapped. With it, delete removes only this
  // file's download task, and the screen and the cloud entry stay.
  second->setIsFromDownloadList(true);
  waitForStatus(*second, QMLoadingStatusDocument);
  // There are two tasks: the first file's and this one's.
  ASSERT_EQ(QMDownloadManager::allTasks().size(), 2u);
  ui_->tap(*second->toolbar()->btnForOperation(PXToolbarOperationDelete));
  ui_->settle();
  EXPECT_EQ(QMDownloadManager::allTasks().size(), 1u);
  EXPECT_EQ(navigation_->topViewController(), second.get());
  EXPECT_TRUE(drive_->entry(kUid, "/d/kept.pdf"));
}

// --- streaming ---

TEST_F(QMLoadingViewControllerTest, TranscodingStatusesShowTheirTextsAndTheDownloadOffer) {
  // In each case the status leaves the screen at 0 with its text and a button that downloads. The
  // status is never asked a second time, even after the download.
  struct Case {
    unsigned status;
    const char* name;
    const char* text;
    const char* button;
  };
  const Case cases[] = {
      {526, "a.mp4", "视频已经开始转码，需要稍候片刻。过一会再来试试吧！", "下载观看"},
      {528, "b.mov", "视频转码失败，请尝试下载观看", "下载观看"},
      {529, "c.rmvb", "视频正在排队等候转码中。", "下载文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = addFile(std::string("/v/") + c.name, "video bytes");
    storageHosts().clearRequests();
    scriptStreamStatus(c.status);
    preview_ = open(file);
    waitFor([&] { return preview_->videoStreamTaskStatusChecked(); }, "the status");
    EXPECT_EQ(preview_->status(), QMLoadingStatusStart);
    EXPECT_TRUE(dumpHas(c.text)) << ui_->dump();
    EXPECT_FALSE(preview_->mediaOpenButton()->isHidden());
    EXPECT_EQ(preview_->mediaOpenButton()->titleForState(platform::kControlStateNormal), c.button);
    auto asked = storageRequests(storageHosts().api(), kStreamTask, "GET");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(param(asked[0], "fileId"), *file->tesselId);
    EXPECT_EQ(param(asked[0], "module"), "mts");
    // The button downloads; the preview then plays the copy.
    ui_->tap(*preview_->mediaOpenButton());
    // Tapping downloads the file; once the copy exists the screen is media-ready, and a second tap
    // plays it.
    waitForStatus(*preview_, QMLoadingStatusMedia);
    EXPECT_EQ(storageRequests(storageHosts().api(), kStreamTask, "GET").size(), 1u);  // asked once
    ui_->tap(*preview_->mediaOpenButton());
    ASSERT_TRUE(preview_->player());
    // The player gets a file URL, that is the local copy.
    EXPECT_TRUE(preview_->player()->contentURL().isFileURL());
    // The player is presented modally. The clock passes the transition before the player is
    // dismissed and the screen popped.
    ui_->advance(platform::kModalTransitionDuration);
    preview_->dismissViewControllerAnimated(false);
    navigation_->popViewControllerAnimated(false);
    ui_->settle();
    preview_.reset();
  }
}

// Status 0 is none of 526 to 529, so the screen commits a transcoding task with tLevel 0 and shows
// the commit text.
TEST_F(QMLoadingViewControllerTest, ANewVideoIsCommittedForTranscoding) {
  auto file = addFile("/v/new.mp4", "video");
  scriptStreamStatus(0);
  auto preview = open(file);
  waitFor([&] { return !storageRequests(storageHosts().api(), kStreamTask, "POST").empty(); }, "the commit");
  waitFor([&] { return dumpHas("已经提交转码，请稍候尝试"); }, "the commit's text");
  auto commit = storageRequests(storageHosts().api(), kStreamTask, "POST").front();
  EXPECT_EQ(param(commit, "fileId"), *file->tesselId);
  EXPECT_EQ(param(commit, "module"), "mts");
  EXPECT_EQ(param(commit, "tLevel"), "0");
  // The backend records the committed task under the file's id and the module.
  EXPECT_EQ(backend().task(*file->tesselId, "mts").value()["tLevel"].stringValue(), "0");
}

TEST_F(QMLoadingViewControllerTest, ATranscodedVideoPlaysTheLastLineOfItsPlayList) {
  auto file = addFile("/v/ready.mp4", "video");
  scriptStreamStatus(527);
  // The play-list ends with empty and whitespace-only lines. The player gets the last non-blank
  // line, which is an absolute address and so is not resolved against the service.
  storageHosts().api().script(
      "GET", kStreamContent,
      {.body = "#EXTM3U\n#EXT-X-TARGETDURATION:10\nhttp://stream.example/ready.m3u8\n\n  \n", .contentType = "text/plain",
       .times = 1});
  auto preview = open(file);
  waitForStatus(*preview, QMLoadingStatusMedia);
  EXPECT_TRUE(preview->videoStreamTransformSuccess());
  EXPECT_EQ(preview->mediaOpenButton()->titleForState(platform::kControlStateNormal), "点击观看");
  ui_->tap(*preview->mediaOpenButton());
  waitFor([&] { return preview->player() != nullptr; }, "the player");
  EXPECT_EQ(preview->player()->contentURL().absoluteString(), "http://stream.example/ready.m3u8");
  auto asked = storageRequests(storageHosts().api(), kStreamContent);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(param(asked[0], "format"), "hls");
  EXPECT_EQ(param(asked[0], "module"), "mts");
  // No file download is requested, because the stream takes its place.
  EXPECT_TRUE(storageRequests(storageHosts().download(), kFileDownload).empty());
}

// An empty play-list fails with 703, which is logged. The status, the button and the missing
// player stay as they were.
TEST_F(QMLoadingViewControllerTest, AnEmptyPlayListPlaysNothingAndTheButtonStays) {
  auto file = addFile("/v/empty.mp4", "video");
  scriptStreamStatus(527);
  storageHosts().api().script("GET", kStreamContent, {.body = "", .contentType = "text/plain", .times = 1});
  auto preview = open(file);
  waitForStatus(*preview, QMLoadingStatusMedia);
  // Capture starts after `open`, so the 703 it waits for comes from the tap.
  platform::LogCapture log;
  ui_->tap(*preview->mediaOpenButton());
  waitFor([&] { return log.contains("703"); }, "the failed play-list");
  EXPECT_FALSE(preview->player());
  EXPECT_FALSE(preview->mediaOpenButton()->isHidden());
  EXPECT_EQ(preview->status(), QMLoadingStatusMedia);
}

TEST_F(QMLoadingViewControllerTest, AFailedStatusRequestFallsBackToTheDownload) {
  auto file = addFile("/v/lost.mkv", "video");
  // A single 500 on the status request makes the screen download instead, and the video then
  // becomes media-ready.
  storageHosts().api().script("GET", kStreamTask, {.status = 500, .body = "", .times = 1});
  auto preview = open(file);
  waitForStatus(*preview, QMLoadingStatusMedia);
  EXPECT_TRUE(preview->videoStreamTaskStatusChecked());
  EXPECT_FALSE(preview->videoStreamTransformSuccess());
  EXPECT_EQ(enqueued, 1);
  // A video without a storage id goes straight to the download.
  storageHosts().clearRequests();
  // This entry shares the first file's content id and size. Its download is still enqueued,
  // raising the count to two, and no status request is sent.
  auto byContent = entry("/v/other.mp4", "", *file->gcid, file->fileSize);
  auto second = open(byContent);
  waitForStatus(*second, QMLoadingStatusMedia);
  EXPECT_EQ(enqueued, 2);
  EXPECT_TRUE(storageRequests(storageHosts().api(), kStreamTask).empty());
}

}  // namespace
