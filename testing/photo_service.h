// PhotoService: the local stand-in of the photo service, behind the gateway
// (gateway_service.h; the gateway has already checked the session, and "uid"
// of "PARA" names the user). Each user's photos, backup folder, moments and
// places live in their own SQLite file beside the drive's
// ("<data folder>/photos-<uid>.sqlite"); every value is bound.
//
// Photo commits: it wraps the drive's "addFile" (drive_service.h; the photo
// service must be added to the local service after the drive). A commit with
// "uploadType" "1" is a photo: the service reads the stored bytes of its
// storage id ("tesselid") from the storage backend and recomputes the fast
// hash (MD5 of the size as a 64-bit little-endian integer and the 16 bytes at
// size / 2, zero-filled past the end; the 200-byte slice of other assets is
// also taken for a name whose extension is not a picture's). A commit whose
// "hash" is neither, or whose content the backend does not hold, is refused
// with ERRNO "10760" and changes nothing. Otherwise the drive commits the file
// and the service records the photo: its id is the Base64 text of the drive
// path (the same id the client derives), with path, gcid, storage id, fast
// hash, size and time; a commit of the same path again updates that record.
// The answer's "photoid" is that id. Other commits keep the drive's answer.
//
// Actions (ERRNO as text; "10001" for parameters of the wrong shape):
//   "getPhotoInfo"  {"ver"} → {"path": Base64 of the backup folder ("" when
//                   none is set), "infoList": the fast hashes of the user's
//                   photos}
//   "setPhotoPath"  {"path": Base64 folder} stores the folder and makes it on
//                   the drive when missing (a name the drive refuses answers
//                   the drive's error and stores nothing)
//   "delPhotoStreamByPhotoId" {"photoIdList"} deletes those photo records and
//                   their drive files; unknown ids are skipped; answers
//                   {"deleted": the ids deleted, in the list's order}
//   "getMomentList" {"lastTime", "bPhotoSize"} → {"totalNum", "moments": the
//                   moment rows whose modification time (position 7) is not
//                   below "lastTime" (a moment of that very second is sent
//                   again), the scripted ones in the order they were added,
//                   then the day moments by day}
//   "getMomentPhotos" {"moments": [[remote id, time]...], "fullflag"} →
//                   {"list": {"moments": {remote id: {"photos": rows}}}} for the
//                   moments that have photo rows
//
// Day moments: beside the scripted moments, the service derives one moment
// per day of the photos it holds: the day of a photo's time in the service's
// zone (`setZoneOffset`, 28,800 s east of Greenwich unless set), remote id
// "day-yyyyMMdd". Each commit and each deletion of a photo stamps the days it
// touches with the service's clock (`now`: the platform clock moved by
// `setClockOffset`, so a test may set the service's clock apart from the
// device's); a day that lost its last photo is answered as deleted
// (position 1 "1", count 0) from then on, until a photo comes back. The row:
// remote id, deleted, "", "", "", "", the earliest photo time of the day (the
// day's first second when deleted), the stamp and the photo count, all as
// text. Its photo rows are the day's photos, oldest first, in the positions
// the client reads: id, path, gcid, storage id, fast hash, "0" (no EXIF
// known), size, time, "0" (no aspect ratio known). Photos that a store held
// before day moments existed get their days stamped at the first list call.
//   "getVenueInfoById" {"venueId": [ids]} → {"list": {id: place row}} of the
//                   known ids
//   "getVenueList"  {"keys", "lnglat", "momentid"} → {"common_list": the
//                   stored places whose name (position 6) holds "keys",
//                   "user_list": the user's own places}
//   "addUserVenue"  {"momentid", "name", "lnglat"} → {"venue_id"}: a user
//                   place "US_<n>" at "lng,lat" (0,0 for empty text); an empty
//                   name answers "10001"
//   "delUserVenue"  {"venueid"} removes a user place (unknown ids: nothing)
//   "setMomentVenue" {"moments": [[remote id, place id]...]} writes the place
//                   id into position 2 of the stored moment rows
// Tests fill the moments, their photo rows and the places (`addMoment`,
// `setMomentPhotos`, `addVenue`, rows in the positions the client reads) and
// read the photo records back (`photos`, `backupPath`, `momentRow`).
//
// Threads: every call from any thread (one lock over the open files; the
// drive and the storage backend are called outside it); handlers run on the
// server's worker threads. The drive and the backend must outlive the
// gateway's handling of requests.
// Failure: a user id that cannot be a file name, or a file that cannot be
// opened, answers ERRNO "10001" (and nothing to the seeding calls).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/storage_service.h"

namespace localsvc {

// ERRNO of a photo commit whose fast hash is not that of its stored content.
inline constexpr const char* kPhotoErrnoHashMismatch = "10760";

class PhotoService : public Service {
 public:
  // One photo record.
  struct Photo {
    std::string id;  // Base64 of the drive path
    std::string path;
    std::string gcid;
    std::string tesselId;
    std::string fastHash;
    std::int64_t size = 0;
    std::int64_t time = 0;
  };

  PhotoService(std::shared_ptr<GatewayService> gateway, std::shared_ptr<DriveService> drive,
               std::shared_ptr<StorageBackend> storage, std::string dataFolder);
  ~PhotoService() override;

  std::string name() const override { return "photo"; }
  void install(LocalService& host) override;

  // The fast hash of content (see above): `slice` 16 for pictures, 200 else.
  static std::string fastHash(const platform::Bytes& content, std::size_t slice = 16);

  // --- seeding and inspection ---
  std::vector<Photo> photos(const std::string& uid);
  std::optional<std::string> backupPath(const std::string& uid);
  bool addMoment(const std::string& uid, const platform::Value& row);
  bool setMomentPhotos(const std::string& uid, const std::string& remoteId, const platform::Value& rows);
  bool addVenue(const std::string& uid, const platform::Value& row, bool userVenue = false);
  std::optional<platform::Value> momentRow(const std::string& uid, const std::string& remoteId);

  // --- day moments ---
  void setZoneOffset(std::int64_t secondsEastOfGreenwich);
  void setClockOffset(double seconds);
  // The service's clock, whole seconds since 1970.
  std::int64_t now() const;
  // The remote id of the day moment of a photo time ("day-yyyyMMdd").
  std::string dayMomentId(std::int64_t photoTime) const;

 private:
  class Store;
  using Reply = GatewayService::Reply;
  using Handler = Reply (PhotoService::*)(Store&, const platform::Value& para);

  Store* storeLocked(const std::string& uid);
  Reply dispatch(Handler handler, const platform::Value& para);
  Reply commit(const platform::Value& para);

  Reply photoInfo(Store& store, const platform::Value& para);
  Reply momentList(Store& store, const platform::Value& para);
  Reply momentPhotos(Store& store, const platform::Value& para);
  Reply venuesById(Store& store, const platform::Value& para);
  Reply venueList(Store& store, const platform::Value& para);
  Reply addUserVenue(Store& store, const platform::Value& para);
  Reply deleteUserVenue(Store& store, const platform::Value& para);
  Reply setMomentVenue(Store& store, const platform::Value& para);
  // These two call the drive, so they take the lock themselves.
  Reply setPhotoPath(const platform::Value& para);
  Reply deletePhotos(const platform::Value& para);

  const std::shared_ptr<GatewayService> gateway_;
  const std::shared_ptr<DriveService> drive_;
  const std::shared_ptr<StorageBackend> storage_;
  const std::string dataFolder_;
  GatewayService::ReplyingAction driveCommit_;
  GatewayService::ReplyingAction driveDelete_;

  // The day number of a photo time in the service's zone.
  std::int64_t dayOf(std::int64_t photoTime) const;
  // Stamps the days with the service's clock (store lock held).
  void touchDaysLocked(Store& store, const std::vector<std::int64_t>& days);

  mutable std::mutex mu_;
  gateway::UserStores<Store> stores_;
  std::int64_t zoneOffset_ = 28800;
  double clockOffset_ = 0;
};

}  // namespace localsvc
