/*
 * Tests the upload task record and its helpers against the test database and engine provided by
 * UploadEngineTest. The first part covers new tasks and their dictionary form, similar tasks and
 * phase reset, and bulk cancellation by asset URL, by removed folder and by the file under commit.
 * It also covers group follow-ups kept across archives and the engine's start after a crash. The
 * second part checks the image helpers behind cached asset copies: making a photo upright,
 * resizing it to cover a target and the preview path built from a content id. It also checks
 * copying photos and videos from a written photo library into the caches, with a preview for
 * photos only.
 */
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

#include <array>
#include <functional>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/photos/asset.h"
#include "platform/photos/asset_library.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadTask+Cache.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;
using namespace uploadtest;

namespace {

class UploadTaskTest : public UploadEngineTest {
 protected:
  // Saves a task straight to the table with the given folder, name, source, state and local URL.
  // Every database case below builds its rows this way.
  static std::shared_ptr<QMUploadTask> saved(const std::string& folder, const std::string& name,
                                             std::int32_t source = QMUploadTaskSourceTransfer,
                                             std::int32_t state = QMUploadTaskStateWaiting,
                                             const std::string& local = "file:///local/a.jpg") {
    auto task = QMUploadTask::taskForLocalPath(local, name, folder);
    task->taskSource = source;
    task->taskState = state;
    EXPECT_TRUE(task->save());
    return task;
  }
  // An unsaved remote entry; fileType is 1 for a folder and 0 for a file.
  static std::shared_ptr<QMFile> entry(const std::string& parent, const std::string& name, bool folder) {
    auto file = std::make_shared<QMFile>();
    file->parentPath = parent;
    file->fileName = name;
    file->fileType = folder ? 1 : 0;
    return file;
  }
};

TEST_F(UploadTaskTest, AFreshTaskAndItsDictionaryForm) {
  auto task = QMUploadTask::taskForLocalPath("file:///local/a.jpg", "a.jpg", "/Photos");
  EXPECT_EQ(task->taskState, QMUploadTaskStateWaiting);
  EXPECT_EQ(task->uploadPhase, QMUploadPhaseHash);
  EXPECT_EQ(task->taskPriority, 1);
  EXPECT_EQ(task->taskCreatedTime, static_cast<std::int64_t>(platform::Clock::now()));
  EXPECT_TRUE(task->isFileTask());
  EXPECT_FALSE(task->isAssetTask());
  EXPECT_EQ(task->path(), "/Photos/a.jpg");
  Value json = task->jsonDictionary();
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.dict()) keys.push_back(k);
  // Pins the exact keys of the dictionary form. gcid, md5, tesselId, photoId and fastHash are not
  // among them.
  EXPECT_EQ(keys, (std::vector<std::string>{"attempts", "fileName", "fileSize", "groupId", "hasCompleted",
                                            "lastModifyDate", "localPath", "path", "serverDirectoryPath",
                                            "taskCreatedTime", "taskId", "taskPriority", "taskSource", "taskState",
                                            "uploadPhase"}));
  EXPECT_EQ(json["taskId"], Value(task->taskId));
  // Keys come one more than the highest of the table and of unsaved tasks.
  auto next = QMUploadTask::taskForLocalPath("file:///local/b.jpg", "b.jpg", "/Photos");
  EXPECT_EQ(next->taskId, task->taskId + 1);
}

TEST_F(UploadTaskTest, SimilarTasksResetAndTheReloadRule) {
  auto a = saved("/F", "x.jpg");
  auto b = saved("/F", "x.jpg");
  saved("/G", "x.jpg");
  // Only b shares both folder and name with a; neither a itself nor the task in /G counts as
  // similar.
  auto similar = a->similarTasks();
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_EQ(similar[0], b);

  a->gcid = "G";
  a->md5 = "M";
  a->tesselId = "T";
  a->photoId = "P";
  a->fastHash = "F";
  a->uploadPhase = QMUploadPhaseCommit;
  a->attemptCount = 2;
  // Clears the phase, the attempt count and the four remote-related ids, but keeps fastHash.
  a->resetToFirstPhase();
  EXPECT_EQ(a->uploadPhase, QMUploadPhaseHash);
  EXPECT_EQ(a->attemptCount, 0u);
  EXPECT_FALSE(a->gcid || a->md5 || a->tesselId || a->photoId);
  EXPECT_EQ(a->fastHash, "F");

  // A bulk statement: the row's state wins over an unsaved one, other unsaved fields stay.
  b->taskState = QMUploadTaskStateRunning;
  b->fileName = "renamed.jpg";
  // cancel answers true and also writes the cancelled state and hasCompleted into the object.
  ASSERT_TRUE(b->cancel());
  EXPECT_EQ(b->taskState, QMUploadTaskStateCancelled);
  EXPECT_TRUE(b->hasCompleted);
  EXPECT_EQ(b->fileName, "renamed.jpg");
  EXPECT_FALSE(b->isAvailable());
}

TEST_F(UploadTaskTest, CancellingAPhotoLeavesTheUsersOwnUploadsOfIt) {
  const std::string url = "assets-library://asset/asset.JPG?id=1&ext=JPG";
  std::vector<std::shared_ptr<QMUploadTask>> tasks;
  // One task for each source from QMUploadTaskSourceNone through QMUploadTaskSourceShare, all for
  // the same asset URL.
  for (std::int32_t source = QMUploadTaskSourceNone; source <= QMUploadTaskSourceShare; ++source)
    tasks.push_back(saved("/F", "p" + std::to_string(source), source, QMUploadTaskStateWaiting, url));
  ASSERT_TRUE(QMUploadTask::cancelTasksForAssetUrlFromPhotoStream(url));
  for (const auto& t : tasks) {
    SCOPED_TRACE(t->taskSource);
    // Only sources at or above QMUploadTaskSourceBackup are cancelled; the lower sources stay
    // waiting.
    EXPECT_EQ(t->taskState == QMUploadTaskStateCancelled, t->taskSource >= QMUploadTaskSourceBackup);
  }
}

TEST_F(UploadTaskTest, RemovingAFolderCancelsTheWaitingUploadsIntoItAndBelowItOnly) {
  struct Case {
    const char* folder;
    std::int32_t state;
    bool cancelled;
  } cases[] = {
      {"/a", QMUploadTaskStateWaiting, true},       {"/a/b", QMUploadTaskStateWaiting, true},
      {"/a/b/c", QMUploadTaskStateWaiting, true},   {"/ab", QMUploadTaskStateWaiting, false},
      {"/A", QMUploadTaskStateWaiting, false},      {"/a_", QMUploadTaskStateWaiting, false},
      {"/", QMUploadTaskStateWaiting, false},
      {"/a", QMUploadTaskStateRunning, false},      {"/a/b", QMUploadTaskStateCompleted, false},
  };
  std::vector<std::shared_ptr<QMUploadTask>> tasks;
  for (const auto& c : cases) tasks.push_back(saved(c.folder, "f.txt", QMUploadTaskSourceTransfer, c.state));
  // A folder whose name holds wildcard characters matches only itself.
  auto wild = saved("/a%", "g.txt");
  auto wildSibling = saved("/ab%", "g.txt");

  // Starts non-empty, so the emptiness check below proves the callback ran and handed back no
  // remote files when no committing task is given.
  std::vector<std::shared_ptr<QMFile>> toDelete{std::make_shared<QMFile>()};
  // The checks follow the call directly, so the callback has to run before
  // cancelUploadTaskWithFileList returns.
  QMUploadTask::cancelUploadTaskWithFileList({entry("/", "a", true), entry("/", "a%", true)}, nullptr,
                                             [&](const platform::OptionalError& e, const auto& remote) {
                                               EXPECT_FALSE(e);
                                               toDelete = remote;
                                             });
  EXPECT_TRUE(toDelete.empty());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].folder) + " state " + std::to_string(cases[i].state));
    EXPECT_EQ(tasks[i]->taskState == QMUploadTaskStateCancelled, cases[i].cancelled);
  }
  EXPECT_EQ(wild->taskState, QMUploadTaskStateCancelled);
  EXPECT_EQ(wildSibling->taskState, QMUploadTaskStateWaiting);
}

TEST_F(UploadTaskTest, RemovingTheFileACommitWritesHandsItsRemoteCounterpartBack) {
  struct Case {
    const char* name;
    std::shared_ptr<QMFile> removed;
    bool matches;
  } cases[] = {
      {"the file itself", entry("/d", "f.txt", false), true},
      {"its folder", entry("/", "d", true), true},
      {"a sibling folder", entry("/", "dd", true), false},
      {"another file", entry("/d", "g.txt", false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes its own running task and passes it as the committing task, so no case
    // affects the next.
    auto committing = saved("/d", "f.txt", QMUploadTaskSourceTransfer, QMUploadTaskStateRunning);
    std::vector<std::shared_ptr<QMFile>> remote;
    QMUploadTask::cancelUploadTaskWithFileList({c.removed}, committing,
                                               [&](const platform::OptionalError&, const auto& r) { remote = r; });
    // A match hands back exactly one remote file, at the path the commit writes, and deletes the
    // committing task's row. No match hands back nothing and leaves the row.
    ASSERT_EQ(remote.size(), c.matches ? 1u : 0u);
    EXPECT_EQ(committing->isDeleted(), c.matches);
    if (c.matches) {
      EXPECT_EQ(remote[0]->path(), "/d/f.txt");
    }
  }
}

TEST_F(UploadTaskTest, AGroupKeepsItsFollowUpAcrossArchives) {
  auto group = QMUploadTaskGroup::create();
  // A new group has no archive, so it has no operation.
  EXPECT_FALSE(group->operation());
  group->setOperation(QMLocalPhotoToAlbumOperation::operationForAlbumId(4711));
  group->setOperation(nullptr);  // keeps the archive
  ASSERT_TRUE(group->save());
  auto tasks = std::vector{saved("/F", "1.jpg"), saved("/F", "2.jpg")};
  // The group is saved again inside associateWithUploadTasks, and both tasks take its groupId.
  group->associateWithUploadTasks(tasks);
  EXPECT_EQ(tasks[1]->groupId, group->groupId);
  EXPECT_EQ(tasks[0]->group(), group);
  // Both tasks are still waiting, so both count as uncompleted.
  EXPECT_EQ(group->numberOfUncompletedTasks(), 2);

  auto album = std::dynamic_pointer_cast<QMLocalPhotoToAlbumOperation>(group->operation());
  ASSERT_TRUE(album);
  EXPECT_EQ(album->albumId, 4711);
  group->setOperation(std::make_shared<QMLocalPhotoToShareOperation>());
  EXPECT_TRUE(std::dynamic_pointer_cast<QMLocalPhotoToShareOperation>(group->operation()));
  // An unreadable archive yields no operation.
  group->operationArchiveData = platform::Bytes{1, 2, 3};
  EXPECT_FALSE(group->operation());
  // No group for id 0, even when a row with key 0 exists.
  auto none = saved("/F", "3.jpg");
  EXPECT_FALSE(none->group());
}

TEST_F(UploadTaskTest, AnEngineStartingAfterACrashSetsRunningTasksBackToWaiting) {
  auto running = saved("/F", "1.jpg", QMUploadTaskSourceTransfer, QMUploadTaskStateRunning);
  running->uploadPhase = QMUploadPhaseCommit;
  ASSERT_TRUE(running->save());
  auto done = saved("/F", "2.jpg", QMUploadTaskSourceTransfer, QMUploadTaskStateCompleted);
  // WWAN reachability stops the engine from starting uploads, so the states checked below are
  // exactly what its start-up leaves.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);  // nothing starts
  auto engine = makeEngine();
  // Start-up moves running tasks back to waiting but keeps their phase, so this task resumes at
  // commit rather than hashing again. Completed tasks are untouched.
  EXPECT_EQ(running->taskState, QMUploadTaskStateWaiting);
  EXPECT_EQ(running->uploadPhase, QMUploadPhaseCommit);
  EXPECT_EQ(done->taskState, QMUploadTaskStateCompleted);
  // Without Wi-Fi an enqueued task is saved and waits.
  auto task = fileTask(writeFile("w.txt", patternBytes(10)), "/F");
  engine->enqueueUploadTask(task);
  settle();
  // The enqueued task is saved and left waiting, and all the queues report paused.
  EXPECT_TRUE(task->isSaved());
  EXPECT_EQ(task->taskState, QMUploadTaskStateWaiting);
  EXPECT_TRUE(engine->isAllQueuePaused());
}

}  // namespace

// ---- the asset copies and their previews ----

namespace {

using platform::Bitmap;
using platform::Image;
using platform::ImageOrientation;
using platform::ImagePtr;

// A bitmap whose every pixel has its own colour (x in red, y in green).
Bitmap numbered(int width, int height) {
  // Red is 40 * x + 1 and green is 40 * y + 1. For example, (2, 1) is (81, 41, 7, 255), so every
  // pixel of a 3 x 2 bitmap differs and a wrong mapping shows.
  Bitmap b = Bitmap::filled(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(40 * x + 1);
      p[1] = static_cast<std::uint8_t>(40 * y + 1);
      p[2] = 7;
      p[3] = 255;
    }
  return b;
}

// Left half red, right half blue.
Bitmap halves(int width, int height) {
  // Starts all red, then turns the columns from width / 2 onward blue; in a 4-wide bitmap that is
  // columns 2 and 3.
  Bitmap b = Bitmap::filled(width, height, {255, 0, 0, 255});
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x) {
      std::uint8_t* p = b.pixel(x, y);
      p[0] = 0;
      p[2] = 255;
    }
  return b;
}

TEST(UploadTaskImageTest, AnImageIsMadeUprightAsItsOrientationShowsIt) {
  const int W = 3, H = 2;
  const Bitmap stored = numbered(W, H);
  // Where the pixel shown at (x, y) is stored, by the orientation's meaning.
  struct Case {
    ImageOrientation orientation;
    bool turned;
    std::function<std::pair<int, int>(int x, int y)> storedAt;
  };
  // Each lambda maps a shown pixel to the stored one. For Right, shown (0, 0) is stored (0, 1),
  // the bottom-left of the stored 3 x 2, so the stored left column becomes the shown top row.
  const Case cases[] = {
      {ImageOrientation::Up, false, [](int x, int y) { return std::pair{x, y}; }},
      {ImageOrientation::Down, false, [](int x, int y) { return std::pair{W - 1 - x, H - 1 - y}; }},
      {ImageOrientation::Left, true, [](int x, int y) { return std::pair{W - 1 - y, x}; }},
      {ImageOrientation::Right, true, [](int x, int y) { return std::pair{y, H - 1 - x}; }},
      {ImageOrientation::UpMirrored, false, [](int x, int y) { return std::pair{W - 1 - x, y}; }},
      {ImageOrientation::DownMirrored, false, [](int x, int y) { return std::pair{x, H - 1 - y}; }},
      {ImageOrientation::LeftMirrored, true, [](int x, int y) { return std::pair{y, x}; }},
      {ImageOrientation::RightMirrored, true, [](int x, int y) { return std::pair{W - 1 - y, H - 1 - x}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    ImagePtr image = Image::withBitmap(stored, 1, c.orientation);
    // The orientation argument is not what decides.
    ImagePtr upright = fixRotationWithImage(image, ImageOrientation::Up);
    ASSERT_TRUE(upright);
    if (c.orientation == ImageOrientation::Up) {
      EXPECT_EQ(upright, image) << "an upright image is answered itself";
      continue;
    }
    EXPECT_EQ(upright->imageOrientation(), ImageOrientation::Up);
    EXPECT_EQ(upright->scale(), 1);
    // Turned orientations swap the sides, so the stored 3 x 2 is shown as 2 x 3.
    const int w = c.turned ? H : W, h = c.turned ? W : H;
    ASSERT_EQ(upright->pixelWidth(), w);
    ASSERT_EQ(upright->pixelHeight(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto [sx, sy] = c.storedAt(x, y);
        EXPECT_EQ(upright->bitmap().rgba(x, y), stored.rgba(sx, sy)) << "shown at " << x << "," << y;
      }
  }
  // A null image gives no result.
  EXPECT_FALSE(fixRotationWithImage(nullptr, ImageOrientation::Right));
}

TEST(UploadTaskImageTest, AResizedImageCoversTheTargetAtScaleOne) {
  struct Case {
    const char* name;
    int width, height;
    double scale;
    ImageOrientation orientation;
    platform::Size target;
    int pixelWidth, pixelHeight;  // of the result
  };
  // The result covers the target: both sides are scaled by the larger of target / shown size, in
  // points. Wide: max(160/640, 160/320) = 0.5 gives 320 x 160. Tall: max(160/300, 160/400) = 0.533
  // gives 160 x 213.3, which comes out as 214. 80 x 40 is enlarged by 4 to 320 x 160. At scale 2,
  // 640 x 320 pixels are 320 x 160 points, so the factor is 1. A 400 x 400 image on a 200 x 100
  // target is scaled by 0.5.
  const Case cases[] = {
      {"wide", 640, 320, 1, ImageOrientation::Up, {160, 160}, 320, 160},
      {"tall", 300, 400, 1, ImageOrientation::Up, {160, 160}, 160, 214},  // 213.3 points
      {"square", 320, 320, 1, ImageOrientation::Up, {160, 160}, 160, 160},
      {"smaller than the target", 80, 40, 1, ImageOrientation::Up, {160, 160}, 320, 160},
      {"turned: its shown size counts", 640, 320, 1, ImageOrientation::Right, {160, 160}, 160, 320},
      {"at scale 2: its points count", 640, 320, 2, ImageOrientation::Up, {160, 160}, 320, 160},
      {"a wide target", 400, 400, 1, ImageOrientation::Up, {200, 100}, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr resized =
        reSizeImage(Image::withBitmap(halves(c.width, c.height), c.scale, c.orientation), c.target);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->scale(), 1);
    EXPECT_EQ(resized->imageOrientation(), ImageOrientation::Up);
    EXPECT_EQ(resized->pixelWidth(), c.pixelWidth);
    EXPECT_EQ(resized->pixelHeight(), c.pixelHeight);
    // Samples one pixel in from the left and right edges, inside the red and blue halves.
    if (c.orientation == ImageOrientation::Up) {
      EXPECT_EQ(resized->bitmap().rgba(1, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
      EXPECT_EQ(resized->bitmap().rgba(c.pixelWidth - 2, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    } else {
      // Turned a quarter clockwise: the stored left half is shown on top.
      EXPECT_EQ(resized->bitmap().rgba(1, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
      EXPECT_EQ(resized->bitmap().rgba(1, c.pixelHeight - 2), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    }
  }
  ImagePtr image = Image::withBitmap(halves(4, 4));
  // A target side of zero or below, or a null image, gives no result.
  EXPECT_FALSE(reSizeImage(image, {0, 160}));
  EXPECT_FALSE(reSizeImage(image, {160, -1}));
  EXPECT_FALSE(reSizeImage(nullptr, {160, 160}));
}

TEST(UploadTaskImageTest, ThePreviewPathLiesInTheContentIdsFolder) {
  const std::string gcid = "AB0123456789ABCDEF0123456789ABCDEF0123EF";
  // The path is caches/first two characters/last two characters/id/id followed by the number, here
  // AB, EF and 5.
  const auto path = getStorePathWithGcid(gcid, 5);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, platform::Paths::caches() + "/AB/EF/" + gcid + "/" + gcid + "5");
  // With 12 the path is one character longer, so the text from the old length minus one is exactly
  // the suffix "12".
  EXPECT_EQ(getStorePathWithGcid(gcid, 12)->substr(path->size() - 1), "12");
  // Empty and too-short ids, and ids that would climb out of the caches or nest extra folders, are
  // refused.
  for (const char* bad : {"", "ABC", "../../etc/x", "AB/CD/EF"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(getStorePathWithGcid(bad, 5));
  }
}

class UploadTaskAssetCopyTest : public UploadTaskTest {
 protected:
  struct LibraryAsset {
    std::string id, file, type;
    int orientation;
    platform::Bytes bytes;
  };
  // The default photo library, holding `assets`; answers their URLs.
  std::vector<std::string> writeLibrary(const std::vector<LibraryAsset>& assets) {
    // Writes each asset file, and a manifest.json that lists the assets plus one Camera Roll group
    // of them, into the default library folder.
    const std::string folder = platform::ALAssetsLibrary::defaultFolder();
    platform::fileSystem().makeFolder(folder);
    platform::List list, ids;
    std::vector<std::string> urls;
    for (const auto& a : assets) {
      platform::writeFileAtomically(platform::Paths::join(folder, a.file),
                                    std::string_view(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()));
      list.push_back(
          Value{{"id", a.id}, {"file", a.file}, {"type", a.type}, {"date", 1700000000}, {"orientation", a.orientation}});
      ids.push_back(a.id);
      // The extension is the text after the last dot and appears twice in the URL; IMG_0001.JPG
      // with id P1 gives asset.JPG?id=P1&ext=JPG.
      const std::string ext = a.file.substr(a.file.rfind('.') + 1);
      urls.push_back("assets-library://asset/asset." + ext + "?id=" + a.id + "&ext=" + ext);
    }
    const Value manifest{{"assets", list},
                         {"groups", platform::List{Value{{"name", "Camera Roll"}, {"type", 16}, {"assets", ids}}}}};
    platform::writeFileAtomically(platform::Paths::join(folder, "manifest.json"),
                                  *platform::JSONSerialization::stringWithJSONObject(manifest));
    return urls;
  }
  static std::shared_ptr<QMUploadTask> assetTask(const std::string& url, const std::string& gcid) {
    auto task = QMUploadTask::taskForLocalURL(url, "IMG.JPG", "/Photos");
    task->gcid = gcid;
    return task;
  }
  static std::string copyPath(const std::string& gcid) {
    // Mirrors getStorePathWithGcid without the number suffix, for a 40-character id: the first two
    // and the last two characters name the folders.
    return platform::Paths::caches() + "/" + gcid.substr(0, 2) + "/" + gcid.substr(38) + "/" + gcid + "/" + gcid;
  }
  static bool exists(const std::string& path) { return platform::fileSystem().exists(path); }
};

TEST_F(UploadTaskAssetCopyTest, APhotoIsCopiedWithAnUprightPreviewAndAVideoWithoutOne) {
  // Stored 400 x 300, shown turned a quarter clockwise: 300 x 400, the stored left half on top.
  const platform::Bytes photo = *platform::imageJPEGRepresentation(*Image::withBitmap(halves(400, 300)), 0.9);
  const platform::Bytes video = patternBytes(50'000, 3);
  const platform::Bytes broken = patternBytes(20'000, 4);
  // P2 is typed as a photo but holds pattern bytes rather than an image, so it gets a copy but no
  // preview.
  const auto urls = writeLibrary({{"P1", "IMG_0001.JPG", platform::ALAssetTypePhoto, 3, photo},
                                  {"V1", "IMG_0002.MOV", platform::ALAssetTypeVideo, 0, video},
                                  {"P2", "IMG_0003.JPG", platform::ALAssetTypePhoto, 0, broken}});
  const std::string photoGcid(40, 'A'), videoGcid(40, 'B'), brokenGcid(40, 'C');
  auto photoTask = assetTask(urls[0], photoGcid);
  auto videoTask = assetTask(urls[1], videoGcid);
  auto brokenTask = assetTask(urls[2], brokenGcid);

  // On the upload's success path nothing is copied.
  photoTask->copyToCache();
  EXPECT_FALSE(exists(copyPath(photoGcid)));

  platform::LogCapture logs;
  // The copies finish later. The loop waits, with a limit of 30, for the photo's preview, the
  // video's copy and the log line about the unreadable photo.
  copyAssetToCache(photoTask);
  copyAssetToCache(videoTask);
  copyAssetToCache(brokenTask);
  const std::string preview = *getStorePathWithGcid(photoGcid, 5);
  ASSERT_TRUE(loop().runUntil(
      [&] {
        return exists(preview) && exists(copyPath(videoGcid)) && logs.contains("no preview of the asset copy of " + brokenGcid);
      },
      30));
  // Each copy is the library file byte for byte, the unreadable photo included.
  EXPECT_EQ(platform::readFile(copyPath(photoGcid)), photo);
  EXPECT_EQ(platform::readFile(copyPath(videoGcid)), video);
  EXPECT_EQ(platform::readFile(copyPath(brokenGcid)), broken);
  // The video and the unreadable photo get no preview.
  EXPECT_FALSE(exists(*getStorePathWithGcid(videoGcid, 5)));
  EXPECT_FALSE(exists(*getStorePathWithGcid(brokenGcid, 5)));

  // The preview: a JPEG of 160 x 214 shown as stored, red on top, blue below.
  const auto previewBytes = platform::readFile(preview);
  ASSERT_TRUE(previewBytes);
  ImagePtr shown = Image::imageWithData(*previewBytes);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->imageOrientation(), ImageOrientation::Up);
  EXPECT_EQ(shown->pixelWidth(), 160);
  // 214 as in the tall resize case: the shown 300 x 400 photo scaled by 160 / 300.
  EXPECT_EQ(shown->pixelHeight(), 214);
  // Samples near the top and the bottom of the middle column. The loose bounds allow for JPEG
  // loss.
  const auto top = shown->bitmap().rgba(80, 20), bottom = shown->bitmap().rgba(80, 190);
  EXPECT_GT(top[0], 200);
  EXPECT_LT(top[2], 60);
  EXPECT_LT(bottom[0], 60);
  EXPECT_GT(bottom[2], 200);

  // A copy that exists is kept as it is, and no preview is made again.
  ASSERT_TRUE(platform::fileSystem().remove(preview));
  // With the preview deleted but the copy present, copying again changes neither.
  copyPhotoToCache(*photoTask);
  EXPECT_FALSE(exists(preview));
  EXPECT_EQ(platform::readFile(copyPath(photoGcid)), photo);

  // A file task, and an asset task without a usable content id, copy nothing.
  auto fileTask = QMUploadTask::taskForLocalPath("file://" + writeFile("f.jpg", photo), "f.jpg", "/F");
  fileTask->gcid = std::string(40, 'D');
  copyAssetToCache(fileTask);
  // A content id containing ../ must not create any file outside the caches folder.
  auto unnamed = assetTask(urls[0], "../../x");
  copyPhotoToCache(*unnamed);
  copyVideoToCache(*unnamed);
  EXPECT_FALSE(exists(copyPath(std::string(40, 'D'))));
  EXPECT_FALSE(exists(platform::Paths::caches() + "/../x"));
}

}  // namespace
