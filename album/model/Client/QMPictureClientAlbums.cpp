// The photo client's sharing, TV-box and album-upload actions (QMPictureClient.h).
#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Client/QMAlbumCalls.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "album/model/Models/QMTV.h"
#include "platform/core/check.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

using ShareCompletion = QMPictureClient::ShareCompletion;
using BindCompletion = QMPictureClient::BindCompletion;

// Marks the album shared with the answer's key and saves it.
void markShared(QMAlbum& album, const platform::Value& data) {
  // The flag is set even when the answer carries no key, so an album can be stored as shared with
  // an empty shareKey; shareTime is reset to 0 on every share, the same value a cancellation
  // writes.
  album.isShared = true;
  // A null "shareKey" in the answer stores std::nullopt, not an empty string, so callers and the
  // row can tell "no key" apart from a key.
  album.shareKey = data["shareKey"].isNull() ? std::nullopt : std::optional<std::string>(data["shareKey"].stringValue());
  album.shareTime = 0;
  album.save();
}

// "shareAlbum" with the parameters; a success marks the album shared; the
// completion gets the album's key, or no key and the error.
void sendAlbumShare(const std::shared_ptr<QMAlbum>& album, platform::Value params,
                    const std::optional<std::string>& notification, ShareCompletion completion) {
  // The completion is moved into a shared_ptr so the callback copies only the pointer; it is moved
  // out exactly once, on either branch.
  invokeAlbumAction("shareAlbum", params, notification,
                    [album, completion = std::make_shared<ShareCompletion>(std::move(completion))](
                        const platform::Value& data, const platform::OptionalError& error) {
                      // On failure markShared is skipped, so an album shared before keeps its flag
                      // and key (the test's refused share leaves "1|key" in the row); the
                      // completion gets no key and the request's error.
                      if (error) return answerOnMain(std::move(*completion), std::optional<std::string>(), error);
                      markShared(*album, data);
                      // The key handed back is the one just stored by markShared, so it can be
                      // empty with no error when the answer held a null key.
                      answerOnMain(std::move(*completion), album->shareKey, platform::OptionalError());
                    });
}

// Keeps the callers' order and skips null photos and photos whose remoteID.get() yields nothing,
// so the list can come out shorter than the input, or empty.
platform::List remoteIdsOf(const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  platform::List ids;
  for (const auto& photo : photos)
    if (photo)
      if (auto id = photo->remoteID.get()) ids.emplace_back(*id);
  return ids;
}

}  // namespace

// No notification is posted for this overload; the template id goes out with the album id, e.g.
// templateId 3 sends {"albumId": id, "templateId": 3}.
void QMPictureClient::shareAlbum(const std::shared_ptr<QMAlbum>& album, std::int64_t templateId,
                                 ShareCompletion completion) {
  // Must be called on the main thread; the platform check fails otherwise.
  platform::assertOnMain();
  sendAlbumShare(album, platform::Value{{"albumId", album->remoteID}, {"templateId", templateId}}, std::nullopt,
                 std::move(completion));
}

void QMPictureClient::shareAlbum(const std::shared_ptr<QMAlbum>& album) {
  // Posts the shared-album notification and passes no completion.
  shareAlbum(album, kQMShareAlbumFinishedNotification, nullptr);
}

void QMPictureClient::shareAlbum(const std::shared_ptr<QMAlbum>& album, const std::string& notification,
                                 ShareCompletion completion) {
  platform::assertOnMain();
  // Unlike the template overload, the parameters carry no "templateId" key, and the result is also
  // posted under the given notification name.
  sendAlbumShare(album, platform::Value{{"albumId", album->remoteID}}, notification, std::move(completion));
}

// Nothing is stored locally for photo shares; the photos go out as their remote ids, in order.
void QMPictureClient::sharePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, std::int64_t templateId,
                                  ShareCompletion completion) {
  platform::assertOnMain();
  invokeAlbumAction("sharePhotosByPhotoId",
                    platform::Value{{"photoIdList", remoteIdsOf(photos)}, {"templateId", templateId}}, std::nullopt,
                    [completion = std::make_shared<ShareCompletion>(std::move(completion))](
                        const platform::Value& data, const platform::OptionalError& error) {
                      std::optional<std::string> key;
                      // A key is taken only when the call succeeded and the answer's shareKey is
                      // not null.
                      if (!error && !data["shareKey"].isNull()) key = data["shareKey"].stringValue();
                      // The error is never passed on, so callers can tell a failure only by the
                      // missing key (the test's errno 10001 yields no key and no error).
                      answerOnMain(std::move(*completion), key, platform::OptionalError());
                    });
}

void QMPictureClient::sharePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, ShareCompletion completion) {
  // The default template id is 0, and it is sent explicitly.
  sharePhotos(photos, 0, std::move(completion));
}

// Sends each non-null picture's photoID as the path list; there is no callback, so the outcome
// reaches callers only as the shared-pictures notification.
void QMPictureClient::sharePictures(const std::vector<std::shared_ptr<QMPicture>>& pictures) {
  platform::assertOnMain();
  platform::List paths;
  for (const auto& picture : pictures)
    if (picture) paths.emplace_back(picture->photoID);
  invokeAlbumAction("sharePhotos", platform::Value{{"pathList", std::move(paths)}},
                    std::string(kQMSharePicturesFinishedNotification), nullptr);
}

void QMPictureClient::cancelSharingOfAlbum(const std::shared_ptr<QMAlbum>& album) {
  platform::assertOnMain();
  // An album with no key sends an empty string as the shareKey.
  invokeAlbumAction("cancleAlbumShare", platform::Value{{"shareKey", album->shareKey.value_or("")}},
                    std::string(kQMCancelAlbumShareFinishedNotification),
                    [album](const platform::Value&, const platform::OptionalError& error) {
                      // On failure the album keeps its shared state; the test shows a "stale" key
                      // staying in the row after errNo -1000.
                      if (error) return;
                      // All three share fields are cleared together and saved, so the row reads
                      // isShared 0, shareKey NULL, shareTime 0.
                      album->isShared = false;
                      album->shareKey.reset();
                      album->shareTime = 0;
                      album->save();
                    });
}

void QMPictureClient::shareAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<QMTV>& tv) {
  shareAlbum(album, tv, BindCompletion());
}

void QMPictureClient::shareAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<QMTV>& tv,
                                 BindCompletion completion) {
  platform::assertOnMain();
  // The current binding is read before the request, because the service is told which box the
  // album leaves: "0" when unbound, and an empty newTvUid when tv is null.
  auto old = album->bindedTV();
  platform::Value params{{"albumId", album->remoteID},
                         {"oldTvUid", old ? old->deviceUserId : std::string("0")},
                         {"newTvUid", tv ? tv->deviceUserId : std::string()}};
  invokeAlbumAction("shareAlbumToTv", params, std::string(kQMShareAlbumTVFinishedNotification),
                    [album, tv, completion = std::make_shared<BindCompletion>(std::move(completion))](
                        const platform::Value&, const platform::OptionalError& error) {
                      if (!error) {
                        // Stored at once, as the list binding does: the row
                        // and the queries agree, and the binding survives a
                        // restart.
                        album->bindTV(tv);
                        album->save();
                      }
                      // Only the success flag carries the outcome; the error slot is always empty,
                      // even when the call failed.
                      answerOnMain(std::move(*completion), !error, platform::OptionalError());
                    });
}

void QMPictureClient::shareAlbums(const std::vector<std::shared_ptr<QMAlbum>>& albums,
                                  const std::shared_ptr<QMTV>& tv, BindCompletion completion) {
  platform::assertOnMain();
  platform::List ids;
  for (const auto& album : albums)
    if (album) ids.emplace_back(album->remoteID);
  invokeAlbumAction("shareAlbumListToDevc",
                    platform::Value{{"albumIdList", std::move(ids)}, {"tvUid", tv ? tv->deviceUserId : std::string()}},
                    std::string(kQMShareAlbumTVFinishedNotification),
                    [albums, tv, completion = std::make_shared<BindCompletion>(std::move(completion))](
                        const platform::Value&, const platform::OptionalError& error) {
                      if (!error) {
                        // On success every non-null album is bound to the same box and saved one
                        // by one; on failure none is touched.
                        for (const auto& album : albums) {
                          if (!album) continue;
                          album->bindTV(tv);
                          album->save();
                        }
                      }
                      answerOnMain(std::move(*completion), !error, platform::OptionalError());
                    });
}

void QMPictureClient::removeAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<QMTV>&) {
  platform::assertOnMain();
  // Only the album id is sent; the result reaches callers through the remove-from-TV notification.
  invokeAlbumAction("removeAlbum", platform::Value{{"albumId", album->remoteID}},
                    std::string(kQMRemoveAlbumTVFinishedNotification),
                    [album](const platform::Value&, const platform::OptionalError& error) {
                      // A refused removal keeps the album's binding; a success unbinds it and
                      // saves the row.
                      if (error) return;
                      album->unbindTV();
                      album->save();
                    });
}

void QMPictureClient::uploadLocalPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos,
                                        const std::shared_ptr<QMAlbum>& album,
                                        const std::shared_ptr<QMUploadManager>& engine) {
  QMUploadManager::TaskList tasks;
  // Each non-null photo becomes one upload task tagged as coming from an album.
  for (const auto& photo : photos)
    if (photo) tasks.push_back(buildUploadTaskWithSource(*photo, QMUploadTaskSourceAlbum));
  // With no tasks nothing is enqueued, so no operation is created for the album.
  if (tasks.empty()) return;
  // A null engine falls back to the default upload manager.
  auto target = engine ? engine : QMUploadManager::defaultManager();
  // The whole list is queued as one batch under an operation keyed by the album's remote id.
  target->enqueueUploadTaskList(tasks, QMLocalPhotoToAlbumOperation::operationForAlbumId(album->remoteID));
}
