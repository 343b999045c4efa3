// Camera-roll photos added to an album: looked up in the folder photo
// library, uploaded by the real upload engine to the local file-storage
// service and drive, added to the album by the engine's follow-up at the local
// album service, and switched to their stored ids by the album manager.
#include <gtest/gtest.h>

#include <algorithm>

#include "album/model/Assets/test_support.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Models/QMAlbum.h"
#include "platform/core/dispatch.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Common/PhotoProcess.h"
#include "testing/album_service.h"
#include "testing/gateway_call.h"
#include "testing/photo_service.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::List;
using platform::Value;
using namespace uploadtest;

namespace {

// Builds the asset URL that a camera-roll photo is recorded under. SetUp checks that each local
// photo's photoID equals this text, so the tests' expected memberships compare against it
// directly.
std::string urlOf(const std::string& id) { return "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG"; }

// Creates a bare PXPhoto with only the asset URL set, standing for a camera-roll pick with no
// stored id. `addPhotos` has to look it up in the library by that URL.
std::shared_ptr<PXPhoto> cameraRollPhoto(const std::string& id) {
  auto photo = std::make_shared<PXPhoto>();
  photo->assetURL = urlOf(id);
  return photo;
}

// Records the single answer of one `addPhotos` call. The expectation inside the completion fails
// the test if the manager answers a second time.
struct UploadOutcome {
  bool called = false;
  bool success = false;
  // The lambda captures `this`, so the outcome must outlive the call's answer. Each test keeps its
  // outcome on the stack and waits with `runUntil` until `called` is set.
  QMAlbumManager::BoolCompletion completion() {
    return [this](bool ok, const platform::OptionalError&) {
      EXPECT_FALSE(called) << "answered once";
      called = true;
      success = ok;
    };
  }
};

class AlbumUploadTest : public UploadEngineTest {
 protected:
  void SetUp() override {
    UploadEngineTest::SetUp();
    // The photo and album services only add gateway actions: they join the
    // running service here.
    photos_ = std::make_shared<localsvc::PhotoService>(gateway_, drive_, backend_, root_.path() + "/photo-data");
    photos_->install(*service_);
    // The album service is given the photo service, and both use the same photo-data folder under
    // the test root.
    albums_ = std::make_shared<localsvc::AlbumService>(gateway_, photos_, root_.path() + "/photo-data");
    albums_->install(*service_);
    ASSERT_TRUE(drive_->addFolder(kUid, kDefaultPhotoBackupPath));
    // Three library assets with distinct byte patterns and sizes (4,000, 5,000 and 6,000 bytes),
    // so each upload carries different content.
    assettest::writeLibrary({{"P1", "IMG_0001.JPG", patternBytes(4'000, 1)},
                             {"P2", "IMG_0002.JPG", patternBytes(5'000, 2)},
                             {"P3", "IMG_0003.JPG", patternBytes(6'000, 3)}});
    // The photo process reads assets through this library. TearDown sets it back to null after the
    // base teardown.
    PhotoProcess::sharedInstance().setLibrary(platform::ALAssetsLibrary::create());
    // The camera-roll photos are recorded, as the camera-roll scan records them.
    for (const auto& [id, file] : {std::pair{"P1", "IMG_0001.JPG"}, {"P2", "IMG_0002.JPG"}, {"P3", "IMG_0003.JPG"}}) {
      auto photo = PXLocalPhoto::create();
      ASSERT_TRUE(photo->setAttributesFromAsset(assettest::assetWithId(id, file)));
      ASSERT_EQ(photo->photoID, urlOf(id));
      ASSERT_TRUE(photo->save());
    }
    makeEngine();
    QMAlbumManager::sharedInstance().setUploadManager(engine_);
    // The album is created at the album service through the gateway, with its name Base64-encoded.
    // The local QMAlbum saved below then carries the id the service returned.
    auto [errNo, data] = localsvc::callGateway(
        service_->port(), "addAlbum",
        Value{{"uid", kUid}, {"sid", endpoints_.sid}, {"name", CommonUtil::encBase64Str("trip")}}, "127.0.0.1");
    ASSERT_EQ(errNo, "0");
    album_ = QMAlbum::create();
    album_->remoteID = data["albumId"].intValue();
    album_->name = "trip";
    ASSERT_TRUE(album_->save());
  }
  void TearDown() override {
    // Releases a held "addFile", so no upload stays blocked when a test fails before its own
    // release. The manager drops the engine before the base teardown runs.
    gateway_->releaseAction("addFile");
    QMAlbumManager::sharedInstance().setUploadManager(nullptr);
    album_.reset();
    UploadEngineTest::TearDown();
    PhotoProcess::sharedInstance().setLibrary(nullptr);
  }

  // Reads the first of kUid's albums at the service, which is the one SetUp added. `at(0)` throws
  // when the service holds no album.
  std::vector<std::string> serviceAlbumPhotos() { return albums_->albums(kUid).at(0).photoIds; }
  // Returns the "photoIdList" of each "setAlbumPhotoByPhotoId" call the gateway saw, in call
  // order, so each entry is one album call.
  std::vector<Value> albumCalls() {
    std::vector<Value> out;
    for (const auto& c : gateway_->calls())
      if (c.action == "setAlbumPhotoByPhotoId") out.push_back(c.para["photoIdList"]);
    return out;
  }
  std::string memberships() {
    std::string out;
    // Orders the album's local memberships by row id, which is insertion order, with one photoID
    // per line. The result is "" when there are none.
    for (const auto& m : QMAlbumMembership::instancesWhere("albumID = ? ORDER BY id", {album_->remoteID}))
      out += m->photoID + "\n";
    return out;
  }
  // The ids of the photos committed at the photo service, sorted.
  std::vector<std::string> committed() {
    std::vector<std::string> ids;
    for (const auto& p : photos_->photos(kUid)) ids.push_back(p.id);
    // Sorted because the tests compare these ids with other sorted lists, not in the service's
    // order.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::shared_ptr<localsvc::PhotoService> photos_;
  std::shared_ptr<localsvc::AlbumService> albums_;
  std::shared_ptr<QMAlbum> album_;
};

TEST_F(AlbumUploadTest, CameraRollPhotosShowAtOnceAndJoinTheAlbumWhenUploaded) {
  std::vector<Value> updates;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kAlbumMembershipDidUpdateNotification, nullptr, nullptr,
      [&](const platform::Notification& n) { updates.push_back(n.userInfo); });
  // While "addFile" is held, uploads start but cannot commit. This shows what `addPhotos` does
  // before any stored id exists.
  gateway_->holdAction("addFile");  // the uploads cannot finish yet
  UploadOutcome o;
  QMAlbumManager::sharedInstance().addPhotos({cameraRollPhoto("P1"), cameraRollPhoto("P2")}, album_,
                                             kQMAddPhotosAlbumFinishNotification, o.completion());
  // The completion arrives while uploads are still held: `addPhotos` answers once the memberships
  // and tasks exist, not when uploading ends.
  ASSERT_TRUE(runUntil([&] { return o.called; }));
  EXPECT_TRUE(o.success);
  // The memberships use the asset URLs in the order given, and the picture count already includes
  // both photos.
  EXPECT_EQ(memberships(), urlOf("P1") + "\n" + urlOf("P2") + "\n") << "shown at once";
  EXPECT_EQ(album_->pictureCount, 2u);
  EXPECT_EQ(QMUploadTask::countWhere("taskSource = ?", {QMUploadTaskSourceAlbum}), 2);
  // Both tasks sit in one group, whose follow-up later adds the pair to the album in a single
  // call.
  EXPECT_EQ(QMUploadTaskGroup::countWhere(), 1);
  EXPECT_TRUE(albumCalls().empty()) << "no album call before the uploads finish";

  // Adding them again while they upload sends nothing and starts nothing.
  UploadOutcome again;
  QMAlbumManager::sharedInstance().addPhotos({cameraRollPhoto("P2")}, album_, kQMAddPhotosAlbumFinishNotification,
                                             again.completion());
  ASSERT_TRUE(runUntil([&] { return again.called; }));
  // The count stays at 2 because P2 already has an album upload task, so the repeat creates none.
  EXPECT_EQ(QMUploadTask::countWhere("taskSource = ?", {QMUploadTaskSourceAlbum}), 2);

  gateway_->releaseAction("addFile");
  // The first membership update is the sign that the follow-up's result has been applied locally.
  ASSERT_TRUE(runUntil([&] { return !updates.empty(); }));
  const auto stored = committed();
  ASSERT_EQ(stored.size(), 2u);
  // The update's userInfo names only the album's remote id.
  EXPECT_EQ(updates[0], (Value{{kAlbumMembershipDidUpdateAlbumIdKey, album_->remoteID}}));
  std::vector<std::string> atService = serviceAlbumPhotos();
  std::sort(atService.begin(), atService.end());
  EXPECT_EQ(atService, stored) << "every photo once";
  // There is one call for both photos and none for the repeated P2.
  EXPECT_EQ(albumCalls().size(), 1u);
  // The local memberships carry the stored ids now.
  std::vector<std::string> local;
  for (const auto& m : QMAlbumMembership::instancesWhere("albumID = ?", {album_->remoteID})) local.push_back(m->photoID);
  std::sort(local.begin(), local.end());
  EXPECT_EQ(local, stored);
  EXPECT_EQ(album_->pictureCount, 2u);
}

TEST_F(AlbumUploadTest, AMixSendsTheStoredIdsAtOnce) {
  // A picture record with key "R-stored" and a gcid stands for a photo already stored at the
  // service, so it needs no upload.
  auto stored = QMPicture::findOrCreateByPrimaryKey(Value("R-stored"));
  stored->gcid = "g";
  ASSERT_TRUE(stored->save());
  gateway_->holdAction("addFile");
  UploadOutcome o;
  QMAlbumManager::sharedInstance().addPhotos({PXPhoto::photoWithDBPhoto(stored), cameraRollPhoto("P3")}, album_,
                                             kQMAddPhotosAlbumFinishNotification, o.completion());
  ASSERT_TRUE(runUntil([&] { return o.called; }));
  EXPECT_TRUE(o.success);
  // This call is sent before any upload finishes and holds only the stored id. The camera-roll
  // photo waits for its upload's follow-up.
  EXPECT_EQ(albumCalls(), std::vector<Value>{Value(List{"R-stored"})});
  EXPECT_EQ(album_->pictureCount, 2u);
  gateway_->releaseAction("addFile");
  ASSERT_TRUE(runUntil([&] { return serviceAlbumPhotos().size() == 2; }));
  // The follow-up's result switches the local membership before the test ends.
  ASSERT_TRUE(runUntil([&] { return memberships().find("assets-library") == std::string::npos; }));
  ASSERT_EQ(committed().size(), 1u);
  // The stored id comes first because it was sent at once, and the uploaded photo's id is appended
  // later by the follow-up.
  EXPECT_EQ(serviceAlbumPhotos(), (std::vector<std::string>{"R-stored", committed()[0]}));
}

TEST_F(AlbumUploadTest, AFollowUpTheServiceRefusesLeavesTheLocalMemberships) {
  std::vector<std::string> errNos;
  // Keeps the errNo of each upload-action notification whose status is the add-to-album step, so
  // the follow-up's refusal is observed.
  auto observation = QMNotification::addNotificationBlock(
      [&](const std::shared_ptr<QMNotification>& r) {
        if (r && r->extraData["status"].intValue() == QMUploadActionStatusAddToAlbum) errNos.push_back(*r->errNo);
      },
      kUploadAction);
  // From here on, every "setAlbumPhotoByPhotoId" call answers with this errno instead of "0".
  gateway_->scriptErrno("setAlbumPhotoByPhotoId", "11703");
  UploadOutcome o;
  QMAlbumManager::sharedInstance().addPhotos({cameraRollPhoto("P1")}, album_, kQMAddPhotosAlbumFinishNotification,
                                             o.completion());
  ASSERT_TRUE(runUntil([&] { return !errNos.empty(); }));
  EXPECT_EQ(errNos, std::vector<std::string>{"11703"});
  // Lets queued main-queue work run, so any late membership switch would have happened before the
  // checks below.
  loop().runUntilIdle();
  // The membership still carries the asset URL: a refused follow-up does not switch it to the
  // stored id.
  EXPECT_EQ(memberships(), urlOf("P1") + "\n");
  EXPECT_TRUE(serviceAlbumPhotos().empty());
}

TEST_F(AlbumUploadTest, ARefusedOrNeverAnsweringLookupSkipsThePhoto) {
  auto library = PhotoProcess::sharedInstance().library();
  // The cases run in order against one library, and each inherits the access and behaviour the
  // earlier cases set. "gone" relies on the Granted access set by "never answers".
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // True when the lookup can only end by moving the loop clock past
    // `PhotoProcess::kLookupTimeLimit`.
    bool movesTime;
  };
  const Case cases[] = {
      {"refused", [&] { library->setAccess(platform::ALAssetsLibraryAccess::DeniedByUser); }, false},
      {"never answers",
       [&] {
         library->setAccess(platform::ALAssetsLibraryAccess::Granted);
         library->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL,
                               platform::ALAssetsLibraryBehaviour::NeverAnswer);
       },
       true},
      {"gone", [&] {
         // Lookups answer again, but this case asks for the id "NONE", which the library written
         // in SetUp does not hold.
         library->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL, platform::ALAssetsLibraryBehaviour::Answer);
       },
       false},
  };
  int posted = 0;
  // Counts the finish notifications: one for each of the three `addPhotos` calls, whatever the
  // case.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kQMAddPhotosAlbumFinishNotification, nullptr, nullptr, [&](const platform::Notification&) { ++posted; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    UploadOutcome o;
    QMAlbumManager::sharedInstance().addPhotos({cameraRollPhoto(std::string(c.what) == "gone" ? "NONE" : "P1")}, album_,
                                               kQMAddPhotosAlbumFinishNotification, o.completion());
    if (c.movesTime) {
      // Waits for the worker threads to go idle so the lookup has been requested before the clock
      // jumps. Adding 1 puts the clock one past the limit.
      platform::waitUntilWorkersIdle(5);
      loop().advanceTime(PhotoProcess::kLookupTimeLimit + 1);
    }
    ASSERT_TRUE(runUntil([&] { return o.called; }, 20));
    // A skipped photo still counts as success, yet leaves no membership and no upload task.
    EXPECT_TRUE(o.success);
    EXPECT_EQ(memberships(), "");
    EXPECT_EQ(QMUploadTask::countWhere(), 0);
  }
  EXPECT_EQ(posted, 3);
  // No album call is sent, since no case added a photo.
  EXPECT_TRUE(albumCalls().empty());
}

}  // namespace
