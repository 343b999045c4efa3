// QMPictureClient: the client of the photo service, whose actions are gateway
// actions. Callers take `QMPictureClient::sharedClient()` (its own slot of the
// per-class table); every request goes out through the gateway client's own
// shared instance, `QMRPCClient::sharedClient()`, so this instance carries no
// state its actions use.
//
// The call frame:
//   - `qm_invokeAction` sends the action with no options (calls in flight of
//     the same action with EQUAL parameters share one request and its answer,
//     see QMRPCClient.h; calls with other parameters are sent on their own, so
//     a caller never gets the answer to parameters it did not send) and hands
//     the completion, when there is one, a `QMResponse` on the main queue;
//   - `qm_syncInvokeAction` blocks its thread until that reply is there. It is
//     refused on the main thread (which delivers the answers): a failed check,
//     and a reply with "QMPicHttpError" 0 when checks go on. It always ends:
//     with the answer (a cancelled call, or a call ended by the sign-out,
//     answers with its error), or after `kSyncCallTimeLimit` seconds of the
//     platform clock (the gateway request's own time limit) with
//     NSURLErrorDomain -1001, its request then cancelled. A slot answered
//     twice fails a check.
//   - `isResultOK` is the raw success test ("ERRNO" is the text "0") of code
//     that reads the gateway's answer itself; `picHttpErrorOf` its error.
//
// The actions (PARA as sent; "lnglat" is "%.4f,%.4f", longitude first):
//   moments        "getMomentList" {"lastTime": number, "bPhotoSize": "1"};
//                  "getMomentPhotos" {"moments": [[remote id, stored moment's
//                  modification time or 0]...], "fullflag": "1"}, then the
//                  places of the moments through the place lookup, whose
//                  failure becomes the reply (`responseWithError`)
//   places         "getVenueInfoById" {"venueId": ids not stored} (sent also
//                  when empty); "getVenueList" {"keys", "lnglat" ("" for an
//                  invalid or 0,0 coordinate), "momentid"}; "addUserVenue"
//                  {"momentid", "name", "lnglat" ("" for 0,0 only)};
//                  "delUserVenue" {"venueid"}; "setMomentVenue" {"moments":
//                  [[remote id, place id]]}, asynchronous
//   backup         "getPhotoInfo" {"ver": "0"}; "setPhotoPath" {"path":
//                  Base64}; `fetchBackupPath` stores "/导入的照片" when the
//                  service's folder is blank
//   deletion       "delPhotoStreamByPhotoId" {"photoIdList"}
//   sharing        "shareAlbum" {"albumId", "templateId"} (or {"albumId"} with
//                  "QM_NOTIFICATION_SHARE_ALBUM_FINISHED" or a given name);
//                  "sharePhotosByPhotoId" {"photoIdList", "templateId"};
//                  "sharePhotos" {"pathList"} ("QM_NOTIFICATION_SHARE_PICTURES_
//                  FINISHED"); "cancleAlbumShare" {"shareKey"} (spelled so on
//                  the wire; "QM_NOTIFICATION_CANCEL_ALBUM_SHARE_FINISHED")
//   TV boxes       "shareAlbumToTv" {"albumId", "oldTvUid" (the bound box's
//                  user id, "0" for none), "newTvUid"}; "shareAlbumListToDevc"
//                  {"albumIdList", "tvUid"} (both "QM_NOTIFICATION_SHARE_ALBUM_
//                  TV_FINISHED"); "removeAlbum" {"albumId"} ("QM_NOTIFICATION_
//                  REMOVE_ALBUM_TV_FINISHED")
//   album upload   `uploadLocalPhotos`: the camera-roll photos' upload tasks
//                  (source 3) enqueued as one group with the album follow-up
//                  (QMUploadTaskGroup.h), which adds them to the album when
//                  they are uploaded; returns at once
// Album ids travel as numbers. The share and TV actions change the album
// records only after an answer whose "ERRNO" is "0", and save them: a share
// stores its key (shared, share time 0); a cancelled share clears them; a
// binding (one album or a list) stores the box's user id, an unbinding clears
// it. Their completions run on a later turn of the main queue: an album share
// answers (key, nothing) or (nothing, the error), a photo share (key or
// nothing, nothing), a binding (success, nothing); failed cancelling and
// unbinding are told by the request notification only.
// Methods with an error slot write the reply's error there (when given) and
// answer nothing or false; a reply whose DATA is not a dictionary is no
// result. Nothing retries and nothing is shown.
//
// Threads: the synchronous methods from any thread but the main thread (the
// moment sync's queue, global queues); place records are read, filled and
// saved on the calling thread. `qm_invokeAction` and `setMomentVenueInBackground`
// from any thread; their completions run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "album/model/Client/QMResponse.h"
#include "platform/core/callback.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Models/PXMomentVO.h"
#include "album/model/Models/PXVenue.h"
#include "platform/foundation/location.h"
#include "service/RPC/QMRPCClient.h"
#include "session/QMAlbumModule.h"

// The service's view of the user's photo backup.
struct QMBackupInfo {
  std::string backupPath;               // decoded from Base64
  std::set<std::string> backupHashSet;  // fast hashes the service holds
};

// The result of a place search.
struct PXVenueSearchResult {
  std::vector<std::shared_ptr<PXVenue>> commonList;  // near places, nearest first (not saved)
  std::vector<std::shared_ptr<PXVenue>> userList;    // the user's own places, in the service's order
};

// The backup folder stored when the service has none.
inline constexpr const char* kQMDefaultBackupPath = "/导入的照片";

class PXLocalPhoto;
class PXPhoto;
class QMAlbum;
class QMTV;
class QMUploadManager;

inline constexpr const char* kQMShareAlbumFinishedNotification = "QM_NOTIFICATION_SHARE_ALBUM_FINISHED";
inline constexpr const char* kQMSharePicturesFinishedNotification = "QM_NOTIFICATION_SHARE_PICTURES_FINISHED";
inline constexpr const char* kQMCancelAlbumShareFinishedNotification = "QM_NOTIFICATION_CANCEL_ALBUM_SHARE_FINISHED";
inline constexpr const char* kQMShareAlbumTVFinishedNotification = "QM_NOTIFICATION_SHARE_ALBUM_TV_FINISHED";
inline constexpr const char* kQMRemoveAlbumTVFinishedNotification = "QM_NOTIFICATION_REMOVE_ALBUM_TV_FINISHED";

class QMPictureClient : public QMRPCClient {
 public:
  using QMResponseCompletion = std::function<void(const std::shared_ptr<QMResponse>&)>;

  // The longest a synchronous call waits (seconds of the platform clock).
  static constexpr double kSyncCallTimeLimit = 60;

  static std::shared_ptr<QMPictureClient> sharedClient() { return sharedClientOf<QMPictureClient>(); }

  // --- the call frame ---
  XRAPIRequestItemPtr qm_invokeAction(const std::string& action, const platform::Value& params,
                                      QMResponseCompletion completion = {});
  std::shared_ptr<QMResponse> qm_syncInvokeAction(const std::string& action, const platform::Value& params);
  static bool isResultOK(const platform::Value& answer);
  // "QMPicHttpError" with the integer value of the answer's "ERRNO" (0 without one).
  static platform::Error picHttpErrorOf(const platform::Value& answer);
  // "%.4f,%.4f" of longitude and latitude.
  static std::string lnglatText(const platform::CLLocationCoordinate2D& coordinate);

  // --- moments ---
  std::shared_ptr<QMPageResponse> _performFetchMomentsWithtimeStamp(double timeStamp);
  std::optional<std::vector<std::shared_ptr<PXMomentVO>>> performFetchMomentVOArrayWithTimeStamp(
      double timeStamp, platform::OptionalError* error);
  std::shared_ptr<QMResponse> fetchMomentsDetailIntoValueObjects(
      const std::vector<std::shared_ptr<PXMomentVO>>& valueObjects);

  // --- places ---
  std::optional<std::vector<std::shared_ptr<PXVenue>>> queryOrFetchVeunesWithIds(const std::vector<std::string>& ids,
                                                                                 platform::OptionalError* error);
  std::optional<PXVenueSearchResult> queryPOIWithCoordinate(const platform::CLLocationCoordinate2D& coordinate,
                                                            const std::optional<std::string>& keyword,
                                                            const std::string& momentId,
                                                            platform::OptionalError* error);
  std::optional<std::string> addUserVenueWithMomentId(const std::string& momentId, const std::string& name,
                                                      const platform::CLLocationCoordinate2D& coordinate,
                                                      platform::OptionalError* error);
  bool deleteUserVenueWithId(const std::string& venueId, platform::OptionalError* error);
  void setMomentVenueInBackground(const PXMoment& moment, const std::string& venueId,
                                  QMResponseCompletion completion = {});

  // --- backup information ---
  std::shared_ptr<QMBackupInfo> fetchBackupInfo(platform::OptionalError* error);
  std::optional<std::string> fetchBackupPath(platform::OptionalError* error);
  bool setBackupPath(const std::string& path, platform::OptionalError* error);

  // --- deletion ---
  std::shared_ptr<QMResponse> deleteQMPicturesWithIDArray(const std::vector<std::string>& photoIds);

  // --- sharing and TV boxes ---
  using ShareCompletion =
      platform::OnceCallback<void(const std::optional<std::string>& shareKey, const platform::OptionalError& error)>;
  using BindCompletion = platform::OnceCallback<void(bool success, const platform::OptionalError& error)>;

  void shareAlbum(const std::shared_ptr<QMAlbum>& album, std::int64_t templateId, ShareCompletion completion);
  void sharePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, std::int64_t templateId,
                   ShareCompletion completion);
  void cancelSharingOfAlbum(const std::shared_ptr<QMAlbum>& album);
  void shareAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<QMTV>& tv);
  void shareAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<QMTV>& tv, BindCompletion completion);
  void shareAlbums(const std::vector<std::shared_ptr<QMAlbum>>& albums, const std::shared_ptr<QMTV>& tv,
                   BindCompletion completion);
  // `tv` is not sent: the request names the album only.
  void removeAlbum(const std::shared_ptr<QMAlbum>& album, const std::shared_ptr<QMTV>& tv);
  // The share forms nothing calls.
  void shareAlbum(const std::shared_ptr<QMAlbum>& album);
  void shareAlbum(const std::shared_ptr<QMAlbum>& album, const std::string& notification,
                  ShareCompletion completion);
  void sharePictures(const std::vector<std::shared_ptr<QMPicture>>& pictures);
  void sharePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, ShareCompletion completion);

  // --- album upload ---
  // `engine` none: the process's default engine.
  void uploadLocalPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos,
                         const std::shared_ptr<QMAlbum>& album,
                         const std::shared_ptr<QMUploadManager>& engine = nullptr);
};

// The album module's part that the photo client answers: the deletion of
// stored photos for the session (session/QMAlbumModule.h). The module that is
// installed derives from it.
class QMPictureAlbumModule : public QMAlbumModule {
 public:
  // Blocks until the photo service answered (the synchronous call's limit
  // ends the wait); the reply's error, or nothing on success.
  platform::OptionalError deleteQMPicturesWithIDArray(const std::vector<std::string>& photoIds) override;
};
