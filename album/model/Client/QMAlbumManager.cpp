/*
 * Sends the user's album operations to the photo service through invokeAlbumAction and applies
 * accepted results to the local album and membership records, but only inside the answer
 * callbacks, before handing the result to the caller through answerOnMain. Each public operation
 * asserts it runs on the main thread and builds its parameters. Its callback either passes an
 * error through unchanged or changes records and answers success. Adding photos passes one shared
 * AddRequest through three stages: addPhotos filters and sorts the photos on the main thread,
 * lookUpLocalPhotos resolves camera-roll asset URLs on a global queue, and finishAddPhotos returns
 * to the main thread to upload local photos and send stored ids. The constructor subscribes to
 * upload action results, which updataMembershipWithNotificationInfo turns into membership
 * switches, a possible cover request and a membership update notification.
 */
#include "album/model/Client/QMAlbumManager.h"

#include "album/model/Assets/CAAssetExtensions.h"
#include "album/model/Client/QMAlbumCalls.h"
#include "album/model/Client/QMPictureClient.h"
#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/db/sqlite_database.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Common/PhotoProcess.h"
#include "service/Core/Protocol/QMNotification.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

namespace {

// Category under which this file's warnings and info messages are logged.
constexpr platform::LogCategory kLog{"album"};

// Sends the album's remote id as a number value; getPhotosInAlbum instead sends it as decimal
// text, and the tests check both forms.
platform::Value albumIdNumber(const QMAlbum& album) { return platform::Value(album.remoteID); }

}  // namespace

// State of one addPhotos call, shared by pointer between the main thread and the global queue.
// pictures and ids are pushed together, so entry i of ids is the photoID of pictures[i]. assetURLs
// is filled before the hop to the global queue and localPhotos only on it; both are read on the
// main thread after the hop back.
struct QMAlbumManager::AddRequest {
  std::shared_ptr<QMAlbum> album;
  std::string notification;
  BoolCompletion completion;
  std::vector<std::shared_ptr<QMPicture>> pictures;
  platform::List ids;
  std::vector<std::string> assetURLs;
  std::vector<std::shared_ptr<PXLocalPhoto>> localPhotos;
};

// Allocated once and held by a function-local static pointer that this code never deletes, so the
// this captured by the constructor's observer and by the queued lambdas stays valid for the rest
// of the process.
QMAlbumManager& QMAlbumManager::sharedInstance() {
  static QMAlbumManager* manager = new QMAlbumManager();
  return *manager;
}

QMAlbumManager::QMAlbumManager() {
  // Registered once, at construction, so upload results sent before the first sharedInstance call
  // are not seen; results whose user info does not parse into a QMNotification are ignored.
  qm_observe(kUploadAction, [this](const platform::Notification& n) {
    if (auto result = QMNotification::fromUserInfo(n.userInfo)) updataMembershipWithNotificationInfo(*result);
  });
}

// Stored for finishAddPhotos, which hands it to uploadLocalPhotos on each later album upload.
void QMAlbumManager::setUploadManager(std::shared_ptr<QMUploadManager> engine) { engine_ = std::move(engine); }

// --- the album list ------------------------------------------------------------

void QMAlbumManager::getAlbumListCompletion(BoolCompletion completion) {
  platform::assertOnMain();
  invokeAlbumAction(
      "getAlbumListToDevc", platform::Dict{}, std::nullopt,
      [completion = std::make_shared<BoolCompletion>(std::move(completion))](const platform::Value& data,
                                                                              const platform::OptionalError& error) {
        // A transport or service error goes to the caller unchanged and nothing local is touched.
        if (error) return answerOnMain(std::move(*completion), false, error);
        const platform::Value& rows = data["infoList"];
        if (!rows.isList()) {
          // An answer without a list is no list: nothing is merged (an empty
          // list would delete every album).
          platform::logWarning(kLog, "album list without \"infoList\"");
          // Reported as code 0 in the HTTP error domain, the same code an unanswered call gets.
          return answerOnMain(std::move(*completion), false,
                              platform::OptionalError(platform::Error(kQMPicHttpErrorDomain, 0)));
        }
        std::vector<std::shared_ptr<QMAlbum>> albums;
        for (const auto& row : rows.list())
          if (auto vo = QMAlbumVO::initWithResponseArray(row)) albums.push_back(vo->buildAlbum());
        // Merges when at least one row was readable, or when the list itself is empty. Example:
        // infoList [[1,2]] yields no album from its one row, so nothing merges and the three
        // existing albums stay; infoList [] merges an empty set and the table ends empty.
        if (!albums.empty() || rows.list().empty()) {
          QMAlbum::mergeAlbums(albums);
        } else {
          platform::logWarning(kLog, "album list of unreadable rows only: the albums stay");
        }
        // Success is answered on both branches, including when unreadable rows left the table
        // unchanged.
        answerOnMain(std::move(*completion), true, platform::OptionalError());
      });
}

void QMAlbumManager::getMergedAlbumListCompletion(BoolCompletion completion) {
  // Same call and same merge as getAlbumListCompletion.
  getAlbumListCompletion(std::move(completion));
}

void QMAlbumManager::getPhotosInAlbum(const std::shared_ptr<QMAlbum>& album, BoolCompletion completion) {
  platform::assertOnMain();
  // lastTime is always sent as "0", so each call asks for the album's whole photo list rather than
  // the changes since lastSyncTime.
  invokeAlbumAction(
      "getPhotoList", platform::Value{{"albumId", std::to_string(album->remoteID)}, {"lastTime", "0"}}, std::nullopt,
      [album, completion = std::make_shared<BoolCompletion>(std::move(completion))](
          const platform::Value& data, const platform::OptionalError& error) {
        if (error) return answerOnMain(std::move(*completion), false, error);
        const platform::Value& rows = data["infoList"];
        if (!rows.isList()) {
          platform::logWarning(kLog, "photo list without \"infoList\"");
          return answerOnMain(std::move(*completion), false,
                              platform::OptionalError(platform::Error(kQMPicHttpErrorDomain, 0)));
        }
        // The answer's lastTime (77 in the tests) becomes lastSyncTime and is saved before the
        // rows are merged as memberships.
        album->lastSyncTime = data["lastTime"].intValue();
        album->save();
        album->mergeRawPictures(rows.list());
        answerOnMain(std::move(*completion), true, platform::OptionalError());
      });
}

// --- albums --------------------------------------------------------------------

void QMAlbumManager::addAlbum(const std::string& name, AlbumCompletion completion) {
  platform::assertOnMain();
  // Only the Base64 form of the name goes out; the plain name captured here is what the local
  // record stores.
  invokeAlbumAction("addAlbum", platform::Value{{"name", CommonUtil::encBase64Str(name)}},
                    std::string(kNotifiAddAlbumFinish),
                    [name, completion = std::make_shared<AlbumCompletion>(std::move(completion))](
                        const platform::Value& data, const platform::OptionalError& error) {
                      // A failed call answers a null album.
                      if (error) return answerOnMain(std::move(*completion), std::shared_ptr<QMAlbum>(), error);
                      auto album = QMAlbum::create();
                      album->name = name;
                      // The new record's remote id is the answer's albumId; no album list is
                      // fetched to confirm it.
                      album->remoteID = data["albumId"].intValue();
                      album->lastModifyTime = static_cast<std::int64_t>(platform::Clock::now());
                      platform::OptionalError saveError;
                      // The album already exists at the service here; a failed local save still
                      // answers a null album, with the save error.
                      if (!album->save(&saveError)) {
                        return answerOnMain(std::move(*completion), std::shared_ptr<QMAlbum>(), saveError);
                      }
                      answerOnMain(std::move(*completion), album, platform::OptionalError());
                    });
}

void QMAlbumManager::delAlbum(const std::shared_ptr<QMAlbum>& album, BoolCompletion completion) {
  platform::assertOnMain();
  invokeAlbumAction("delAlbum", platform::Value{{"albumId", albumIdNumber(*album)}}, std::nullopt,
                    [album, completion = std::make_shared<BoolCompletion>(std::move(completion))](
                        const platform::Value&, const platform::OptionalError& error) {
                      if (error) return answerOnMain(std::move(*completion), false, error);
                      // Memberships are removed before the album record itself, and only after the
                      // service accepted the deletion.
                      album->removeAllMemberships();
                      album->deleteRecord();
                      answerOnMain(std::move(*completion), true, platform::OptionalError());
                    });
}

void QMAlbumManager::renameAlbum(const std::shared_ptr<QMAlbum>& album, const std::string& name,
                                 BoolCompletion completion) {
  platform::assertOnMain();
  invokeAlbumAction("setAlbumName",
                    platform::Value{{"albumId", albumIdNumber(*album)}, {"name", CommonUtil::encBase64Str(name)}},
                    std::string(kNotifiRenameAlbumFinish),
                    [album, name, completion = std::make_shared<BoolCompletion>(std::move(completion))](
                        const platform::Value&, const platform::OptionalError& error) {
                      if (error) return answerOnMain(std::move(*completion), false, error);
                      // The plain name replaces the old one only after the service accepted the
                      // Base64 form.
                      album->name = name;
                      album->save();
                      answerOnMain(std::move(*completion), true, platform::OptionalError());
                    });
}

// --- photos of an album ----------------------------------------------------------

void QMAlbumManager::addPhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos,
                               const std::shared_ptr<QMAlbum>& album, const std::string& notification,
                               BoolCompletion completion) {
  platform::assertOnMain();
  // Held by shared_ptr because the global-queue lambda, the main-queue lambda and the service
  // callback capture it in turn.
  auto request = std::make_shared<AddRequest>();
  request->album = album;
  request->notification = notification;
  request->completion = std::move(completion);
  // Starts from the album's current photos and grows with each accepted photo, so isEqualToPhoto
  // also catches repeats within photos itself.
  auto held = album->fetchAllPhotos();
  for (const auto& photo : photos) {
    if (!photo) continue;
    const bool isHeld =
        std::any_of(held.begin(), held.end(), [&](const auto& other) { return other->isEqualToPhoto(*photo); });
    if (isHeld) continue;
    held.push_back(photo);  // a photo given twice is added once
    // A photo that converts to a stored picture goes to the service by id. Otherwise, a photo with
    // an asset URL waits for the library lookup. A photo with neither is dropped without a log.
    if (auto picture = photo->convertToPicture()) {
      request->ids.emplace_back(picture->photoID);
      request->pictures.push_back(std::move(picture));
    } else if (photo->assetURL) {
      request->assetURLs.push_back(*photo->assetURL);
    }
  }
  // With no camera-roll photos, finishing runs synchronously on the main thread with no queue hop.
  if (request->assetURLs.empty()) return finishAddPhotos(std::move(request));
  // Captures this, the process-wide manager, and the request, which keeps the lists alive while
  // the lookups run.
  platform::DispatchQueue::global().async([this, request] { lookUpLocalPhotos(request); });
}

void QMAlbumManager::lookUpLocalPhotos(std::shared_ptr<AddRequest> request) {
  // One lookup after the other; each ends (answer, refusal or time limit).
  for (const auto& url : request->assetURLs) {
    platform::OptionalError error;
    // Runs on the global queue; a null asset, with or without an error, skips this URL only.
    auto asset = PhotoProcess::sharedInstance().getAlAssetFromUrl(url, &error);
    if (!asset) {
      platform::logInfo(kLog, "camera-roll photo not added to the album: " + url +
                                  (error ? " (" + error->localizedDescription() + ")" : std::string(" (gone)")));
      continue;
    }
    // Reuses an existing local photo record keyed by the asset's URL; otherwise a new one is
    // filled from the asset.
    auto photo = PXLocalPhoto::findByPrimaryKey(assetURL(*asset));
    if (!photo) {
      photo = PXLocalPhoto::create();
      photo->setAttributesFromAsset(asset);
    }
    request->localPhotos.push_back(std::move(photo));
  }
  // Returns to the main queue, where the record changes and the service call are made.
  platform::DispatchQueue::main().async([this, request] { finishAddPhotos(request); });
}

void QMAlbumManager::finishAddPhotos(std::shared_ptr<AddRequest> request) {
  platform::assertOnMain();
  auto album = request->album;
  // Camera-roll photos are uploaded and added to the album at once, before and independently of
  // the service's answer for stored photos.
  if (!request->localPhotos.empty()) {
    QMPictureClient::sharedClient()->uploadLocalPhotos(request->localPhotos, album, engine_);
    album->addLocalPhotos(request->localPhotos);
  }
  // Also reached when every photo was dropped as already held: the notification is posted here and
  // success is answered without a service call, as the second add of R2 in the tests shows.
  if (request->ids.empty()) {
    platform::NotificationCenter::defaultCenter().post(request->notification);
    return answerOnMain(std::move(request->completion), true, platform::OptionalError());
  }
  // setType 1 adds; removePhotos sends 2 to the same action.
  platform::Value params{{"albumId", albumIdNumber(*album)}, {"setType", 1}, {"photoIdList", request->ids}};
  invokeAlbumAction("setAlbumPhotoByPhotoId", params, request->notification,
                    [request](const platform::Value&, const platform::OptionalError& error) {
                      if (error) return answerOnMain(std::move(request->completion), false, error);
                      // The stored pictures join the album only after the service accepted their
                      // ids.
                      request->album->addPictures(request->pictures);
                      answerOnMain(std::move(request->completion), true, platform::OptionalError());
                    });
}

void QMAlbumManager::removePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos,
                                  const std::shared_ptr<QMAlbum>& album, const std::string& notification,
                                  BoolCompletion completion) {
  platform::assertOnMain();
  // Only photos with a remote id contribute; the call is still made when ids ends empty.
  platform::List ids;
  for (const auto& photo : photos)
    if (photo)
      if (auto remote = photo->remoteID.get()) ids.emplace_back(*remote);
  platform::Value params{{"albumId", albumIdNumber(*album)}, {"setType", 2}, {"photoIdList", std::move(ids)}};
  invokeAlbumAction("setAlbumPhotoByPhotoId", params, notification,
                    [album, photos, completion = std::make_shared<BoolCompletion>(std::move(completion))](
                        const platform::Value&, const platform::OptionalError& error) {
                      if (error) return answerOnMain(std::move(*completion), false, error);
                      // The whole photos list is passed on, including photos that had no remote id
                      // to send.
                      album->removePhotos(photos);
                      answerOnMain(std::move(*completion), true, platform::OptionalError());
                    });
}

void QMAlbumManager::setCoverForAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<PXPhoto>& photo,
                                      const std::optional<std::string>& notification, BoolCompletion completion) {
  platform::assertOnMain();
  // A photo without a remote id sends an empty string as photoId.
  platform::Value params{{"photoId", photo->remoteID.get().value_or("")}, {"albumId", albumIdNumber(*album)}};
  invokeAlbumAction("setAlbumCoverByPhotoId", params, notification,
                    [album, gcid = photo->gcid, tesselId = photo->tesselId,
                     completion = std::make_shared<BoolCompletion>(std::move(completion))](
                        const platform::Value&, const platform::OptionalError& error) {
                      if (error) return answerOnMain(std::move(*completion), false, error);
                      album->coverGCID = gcid;
                      album->coverTesselID = tesselId;
                      album->save();
                      answerOnMain(std::move(*completion), true, platform::OptionalError());
                    });
}

void QMAlbumManager::clearAllAlbumRecords() {
  // Membership rows go first, then album rows; the two deletes are separate statements, not one
  // transaction, and no service call is made.
  QMAlbumMembership::executeUpdate("DELETE FROM $T");
  QMAlbum::executeUpdate("DELETE FROM $T");
}

// --- a finished album upload -------------------------------------------------------

void QMAlbumManager::updataMembershipWithNotificationInfo(const QMNotification& result) {
  platform::assertOnMain();
  const platform::Value& info = result.extraData;
  // Only the remove status and the add status (5 in the tests) go on; others, such as 0, leave
  // everything unchanged.
  const std::int64_t status = info["status"].intValue();
  if (status != QMUploadActionStatusRemoveFromAlbum && status != QMUploadActionStatusAddToAlbum) return;
  const std::int64_t albumId = info["albumId"].intValue();
  const platform::Value& remoteInfo = info["remoteInfo"];
  // A missing or empty remoteInfo ends here, before the result code is looked at.
  if (!remoteInfo.isDict() || remoteInfo.dict().empty()) return;
  // Checked only after the status and remoteInfo tests, so failures that stop earlier are not
  // logged.
  if (!result.isResultOK()) {
    // The service refused the photos: the local memberships stay until the
    // album's next photo list replaces them.
    platform::logInfo(kLog, "album upload follow-up failed: " + result.errNo.value_or(""));
    return;
  }
  // All entries change in one transaction. Example: {l1: S1, l2: S2, l3: S3} with the add status
  // removes the three local rows and creates S1, S2 and S3; with the remove status only the local
  // rows go.
  QMAlbumMembership::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& [local, stored] : remoteInfo.dict()) {
      QMAlbumMembership::removePhotoIDs(albumId, {local});
      if (status == QMUploadActionStatusAddToAlbum) QMAlbumMembership::createWith(stored.stringValue(), albumId);
    }
  });
  // The remove status ends here, without a cover request or a membership notification.
  if (status != QMUploadActionStatusAddToAlbum) return;

  // The cover is requested only when pictureCount equals the number of entries: in the tests, a
  // count of 3 with three entries sets it and a count of 4 does not.
  if (auto album = QMAlbum::instanceWithRemoteID(albumId);
      album && album->pictureCount == remoteInfo.dict().size()) {
    // The first entry in the dict's iteration order supplies the cover; with keys l1, l2 and l3 in
    // the tests, that is S1.
    const std::string first = remoteInfo.dict().begin()->second.stringValue();
    if (auto picture = QMPicture::findByPrimaryKey(first)) {
      // The cover request posts its own finish notification and passes no completion.
      setCoverForAlbum(album, PXPhoto::photoWithDBPhoto(picture), std::string(kQMSetAlbumCoverFinishNotification),
                       nullptr);
    } else {
      platform::logInfo(kLog, "no stored picture yet for the cover of album " + std::to_string(albumId));
    }
  }
  // Posted right after the transaction, while any cover request is still waiting for its answer.
  platform::NotificationCenter::defaultCenter().post(kAlbumMembershipDidUpdateNotification, nullptr,
                                                     platform::Value{{kAlbumMembershipDidUpdateAlbumIdKey, albumId}});
}
