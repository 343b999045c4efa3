// QMAlbumManager: the user's album operations against the photo service
// (gateway actions through `QMRPCClient::sharedClient()`), applied to the
// album tables (Models/QMAlbum.h) once the service accepted them.
//
//   operation                  action                   PARA
//   getAlbumListCompletion     "getAlbumListToDevc"     {}
//   getPhotosInAlbum           "getPhotoList"           {"albumId": text, "lastTime": "0"}
//   addAlbum                   "addAlbum"               {"name": Base64}  ("notifi_add_album_finish")
//   delAlbum                   "delAlbum"               {"albumId": number}
//   renameAlbum                "setAlbumName"           {"albumId", "name": Base64}  ("notifi_rename_album_finish")
//   addPhotos / removePhotos   "setAlbumPhotoByPhotoId" {"albumId", "setType": 1 / 2, "photoIdList"}
//   setCoverForAlbum           "setAlbumCoverByPhotoId" {"photoId", "albumId"}
// (names in brackets: the request notification the gateway client posts with
// the result object under "notifi_key"; the photo operations and the cover
// post the name their caller gives.) Names travel as Base64 of their UTF-8
// bytes. An answer succeeded when its "ERRNO" is the text "0"; any other
// answer, or none, changes nothing locally and answers an error of
// "QMPicHttpError" whose code is the ERRNO's integer value (0 without answer).
// Completions run on the main queue, on a later turn than the local changes.
//
// Adding photos: photos the album already holds (equal remote id, else equal
// asset URL) are dropped; stored photos go to the service by id; camera-roll
// photos are looked up in the photo library one after another off the main
// thread (a lookup that is refused, finds nothing or never answers within its
// limit skips the photo), recorded from their assets, handed to the photo
// client's `uploadLocalPhotos` (album upload with the album follow-up) and
// added to the album at once. With no stored photo left, the notification is
// posted and the completion answers success without a call.
//
// Finishing an album upload: from its creation the manager observes the
// engine's "upload_action" results. For status 4 and 5 with a "remoteInfo"
// (local id → stored photo id): status 4 drops those local memberships;
// status 5 with error number "0" switches each to the stored id in one
// transaction, asks for the first uploaded photo as cover when the album
// holds exactly these photos (and its picture record is stored), and posts
// "AlbumMembershipDidUpdate" (user info {"albumId": remote id}). A status 5
// that failed leaves the local memberships: the album's next photo list
// replaces them.
//
// Calls with different parameters never share an answer (the gateway client
// joins equal calls only).
//
// Threads: main thread (checked), answers and local changes on the main
// queue; the asset lookups on a global queue.
// Ownership: one manager for the process (`sharedInstance`); completions hold
// the records they change.
// Failure: as above; nothing is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "app/Categories/QMObservers.h"
#include "app/Fieldmill/QMFDAnalytics.h"  // kNotifiAddAlbumFinish
#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

class QMNotification;
class QMUploadManager;

inline constexpr const char* kAlbumMembershipDidUpdateNotification = "AlbumMembershipDidUpdate";
inline constexpr const char* kAlbumMembershipDidUpdateAlbumIdKey = "albumId";
inline constexpr const char* kNotifiRenameAlbumFinish = "notifi_rename_album_finish";
inline constexpr const char* kQMAddPhotosAlbumFinishNotification = "QM_NOTIFICATION_ADD_PHOTOS_ALBUM_FINISH";
inline constexpr const char* kQMDelPhotosAlbumFinishNotification = "QM_NOTIFICATION_DEL_PHOTOS_ALBUM_FINISH";
// "status" of the engine's result that drops local memberships.
inline constexpr std::int64_t QMUploadActionStatusRemoveFromAlbum = 4;

class QMAlbumManager : public QMObservers {
 public:
  using BoolCompletion = platform::OnceCallback<void(bool success, const platform::OptionalError& error)>;
  using AlbumCompletion =
      platform::OnceCallback<void(const std::shared_ptr<QMAlbum>& album, const platform::OptionalError& error)>;

  // Made on first use, on the main thread.
  static QMAlbumManager& sharedInstance();

  void getAlbumListCompletion(BoolCompletion completion);
  void getMergedAlbumListCompletion(BoolCompletion completion);
  void getPhotosInAlbum(const std::shared_ptr<QMAlbum>& album, BoolCompletion completion);
  void addAlbum(const std::string& name, AlbumCompletion completion);
  void delAlbum(const std::shared_ptr<QMAlbum>& album, BoolCompletion completion);
  void renameAlbum(const std::shared_ptr<QMAlbum>& album, const std::string& name, BoolCompletion completion);
  void addPhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, const std::shared_ptr<QMAlbum>& album,
                 const std::string& notification, BoolCompletion completion);
  void removePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, const std::shared_ptr<QMAlbum>& album,
                    const std::string& notification, BoolCompletion completion);
  void setCoverForAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<PXPhoto>& photo,
                        const std::optional<std::string>& notification, BoolCompletion completion);
  // Deletes every membership row, then every album row.
  void clearAllAlbumRecords();

  // The membership update of one "upload_action" result (see above).
  void updataMembershipWithNotificationInfo(const QMNotification& result);

  // The upload engine of album uploads (none: the process's default engine).
  void setUploadManager(std::shared_ptr<QMUploadManager> engine);

 private:
  QMAlbumManager();
  struct AddRequest;
  void lookUpLocalPhotos(std::shared_ptr<AddRequest> request);
  void finishAddPhotos(std::shared_ptr<AddRequest> request);

  std::shared_ptr<QMUploadManager> engine_;
};
