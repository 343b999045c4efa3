// Albums: named sets of photos kept by the photo service, stored in the
// signed-in user's database (QMDBManager made the tables).
//
// `QMAlbum` (table "QMAlbum", local key `id`): the album record. `remoteID`
// is the service's id, which the memberships and every service call use.
// `lastSyncTime` and the bound TV box (`bindedTV`) live in memory only; the
// box is read back through `deviceUserId` when none is held.
// `QMAlbumMembership` (table "QMAlbumMembership"): one photo of one album,
// `albumID` being the album's REMOTE id; a photo id names a stored picture or
// a camera-roll photo (PXBasePhoto.h), so an album's photos are the pictures
// and local photos whose ids have a membership with its remote id.
// `QMAlbumVO`: one album row of the service's album list, read by position:
//   0 remote id (64-bit integer value)    6 (not read)
//   1 name, Base64                        7 shared (boolean value of the text)
//   2 picture count                       8 share key (as it comes)
//   3 last modification (seconds)         9 share time
//   4 cover path, Base64                 10 cover storage id (as it comes)
//   5 cover gcid, as it comes: it may    11 TV pair [device user id ("0": none),
//     join a gcid and a storage id "|"      box name in Base64]
// A row of fewer than 7 values gives nothing; 7 to 9 are read only from rows
// of at least 10 values, 10 from rows of at least 11, the TV pair from rows
// of at least 12 whose twelfth value is a list whose first value is not "0".
// Reading a TV pair whose box is not stored makes and saves that box.
// `buildAlbum` sets, in order: remote id, name, count, last modification,
// cover path, shared flag, share key, share time, then the cover gcid through
// the splitting setter, then `coverTesselID` from index 10 (none for shorter
// rows), which replaces what the split gave, then the TV binding.
//
// Class operations:
// - `mergeAlbums`: an empty list deletes every album row (memberships stay);
//   otherwise, in one transaction, each album of the list updates the stored
//   album of its remote id (name, count, last modification, last sync time,
//   cover path, gcid and storage id; saved only when that changed a column)
//   or is saved as new. Sharing fields and the TV binding of stored albums
//   are kept, and stored albums missing from the list stay.
// - lookups by remote id, by name, by TV box ("deviceUserId = ?"; none for no
//   id), the unbound albums ("deviceUserId is null"), and a free name for a
//   new TV box's album (the box's name, then "_1" appended while taken).
//
// Membership changes (each after the service accepted the change):
// - `addPictures`: one transaction saves a membership per picture, raises the
//   count and saves the album; an album that held no photo then asks the album
//   manager to make the first picture its cover; when that request fails, the
//   picture's gcid becomes the cover gcid in memory only.
// - `addLocalPhotos`: memberships, count raised, album saved; no cover.
// - `removePhotos`: deletes the memberships of the given display photos (a
//   stored photo by its remote id, a camera-roll photo by its asset URL),
//   lowers the count (not below 0); when the cover photo was among them and
//   photos remain, the first remaining stored picture is asked for as cover
//   (failure: its gcid in memory), or, when only camera-roll photos remain,
//   the cover is cleared; when none remains the cover is cleared. Saved.
// - `removePictures`: deletes the pictures' memberships only.
// - `mergeRawPictures`: replaces every membership of the album by one per
//   photo row of at least 9 values (photo id at index 8), in one transaction.
// - The cover image (`cachedCoverImage`, `coverImageData`): the cover's
//   display photo (`coverPhotoWithAlbum`) looked up in the photo asset cache
//   at size code 2; nothing is loaded.
// Every value of every statement is bound.
//
// Threads: any thread (every statement runs on the record layer's queue; the
// transactions are synchronous there); the cover requests go to the album
// manager, whose answers arrive on the main queue. A record object is not
// locked: the live object of a row is shared by all its readers.
// Ownership: records are shared (the record layer's identity map); an album
// holds its bound box strongly, a box reads its albums on each call.
// Failure: as the record layer (false or nothing, logged); rows of the wrong
// shape give nothing; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/DB/QMExtension.h"
#include "album/model/Models/PXBasePhoto.h"
#include "platform/core/value.h"
#include "platform/db/record.h"
#include "platform/image/image.h"

class PXPhoto;
class QMTV;

// The request notification of a cover asked for by the album records and by
// the membership update of a finished album upload.
inline constexpr const char* kQMSetAlbumCoverFinishNotification = "QM_NOTIFICATION_SET_ALBUM_COVER_FINISH";

class QMAlbum : public platform::RecordOf<QMAlbum>, public QMExtension<QMAlbum> {
 public:
  std::int64_t id = 0;  // the local key, auto-increment
  std::string name;
  std::int64_t remoteID = 0;
  std::uint64_t pictureCount = 0;
  std::int64_t lastModifyTime = 0;  // seconds
  std::optional<std::string> coverPath;
  // Written through `setCoverGCID` (which splits "gcid|storage id"); the
  // field itself is the column.
  std::optional<std::string> coverGCID;
  std::optional<std::string> coverTesselID;
  bool isShared = false;
  std::optional<std::string> shareKey;
  std::int64_t shareTime = 0;  // seconds
  std::optional<std::string> deviceUserId;
  // In memory only: 0 when made; the service's "lastTime" of the last photo list.
  std::int64_t lastSyncTime = 0;

  static platform::RecordSchema describeRecord();

  // --- class operations ---
  static void mergeAlbums(const std::vector<std::shared_ptr<QMAlbum>>& albums);
  static std::shared_ptr<QMAlbum> instanceWithRemoteID(std::int64_t remoteID);
  static std::shared_ptr<QMAlbum> instanceWithName(const std::string& name);
  static bool albumNameExisted(const std::string& name);
  static std::string autoAlbumNameWithQMTV(const std::shared_ptr<QMTV>& tv);
  static std::vector<std::shared_ptr<QMAlbum>> instancesWithDeviceUserId(const std::optional<std::string>& userId);
  static std::vector<std::shared_ptr<QMAlbum>> unbindAlbums();
  // A new unsaved album read from an album row as `QMAlbumVO` reads it;
  // nothing for a row of fewer than 7 values. Nothing calls it.
  static std::shared_ptr<QMAlbum> objectFromArray(const platform::Value& row);

  // --- the cover ---
  // Nothing when equal to the current value; else the first part before "|"
  // becomes the gcid and the second, when there is one, the storage id (none
  // otherwise).
  void setCoverGCID(const std::optional<std::string>& value);

  // --- the TV box ---
  // The bound box: the one held, else the stored box of `deviceUserId` (kept).
  std::shared_ptr<QMTV> bindedTV();
  // Holds the box in memory; nothing else changes.
  void setBindedTV(std::shared_ptr<QMTV> tv);
  // The box and its device user id (nothing when `tv` is none); not saved.
  void bindTV(const std::shared_ptr<QMTV>& tv);
  // Device user id and box become none; not saved.
  void unbindTV();

  // --- photos ---
  std::vector<std::shared_ptr<QMPicture>> fetchAllPictures() const;
  std::vector<std::shared_ptr<PXLocalPhoto>> fetchAllLocalPhotos() const;
  // Display photos: the stored pictures, then the camera-roll photos.
  std::vector<std::shared_ptr<PXPhoto>> fetchAllPhotos() const;
  std::vector<std::shared_ptr<PXPhoto>> fetchAllRemotePhotos() const;
  // The number of its stored pictures, counted in the database.
  std::int64_t numberOfPictures() const;

  // --- memberships ---
  void addPictures(const std::vector<std::shared_ptr<QMPicture>>& pictures);
  void addLocalPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos);
  void removePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos);
  void removePictures(const std::vector<std::shared_ptr<QMPicture>>& pictures);
  void mergeRawPictures(const platform::List& rows);
  bool removeAllMemberships();
  bool removeAllPictureMemberships();

  // "<QMAlbum: local id> <name> <picture count>".
  std::string description() const;

  // --- the cover image ---
  // The cover's large image (size code 2) as the photo asset cache holds it,
  // or nothing; looked up, never loaded.
  platform::ImagePtr cachedCoverImage() const;
  // That image as JPEG data of quality 0.1; nothing without a cover gcid or
  // a cached image.
  std::optional<platform::Bytes> coverImageData() const;
  // Whether the album has a cover storage id or a cover gcid.
  bool haveCoverImage() const;

 private:
  // Asks the album manager for the photo as cover; on failure the photo's
  // gcid becomes the cover gcid in memory.
  void requestCover(const std::shared_ptr<PXPhoto>& photo);

  std::shared_ptr<QMTV> bindedTV_;
};

class QMAlbumMembership : public platform::RecordOf<QMAlbumMembership>, public QMExtension<QMAlbumMembership> {
 public:
  std::int64_t id = 0;  // auto-increment
  std::string photoID;
  std::int64_t albumID = 0;  // the album's remote id

  static platform::RecordSchema describeRecord();

  // A new membership, saved; nothing when it could not be saved.
  static std::shared_ptr<QMAlbumMembership> createWith(const std::string& photoID, std::int64_t albumID);
  // Deletes the album's memberships of these photo ids (every value bound).
  static bool removePhotoIDs(std::int64_t albumID, const std::vector<std::string>& photoIDs);
};

class QMAlbumVO {
 public:
  std::int64_t remoteID = 0;
  std::string name;
  std::uint64_t pictureCount = 0;
  std::int64_t lastModifyTime = 0;
  std::optional<std::string> coverPath;
  std::optional<std::string> coverGCID;
  std::optional<std::string> coverTesselID;
  bool isShared = false;
  std::optional<std::string> shareKey;
  std::int64_t shareTime = 0;
  std::optional<std::string> deviceUserId;
  std::shared_ptr<QMTV> bindedTV;

  // Nothing for a value that is not a list of at least 7 values.
  static std::shared_ptr<QMAlbumVO> initWithResponseArray(const platform::Value& row);
  // A new unsaved album (key given, see record.h).
  std::shared_ptr<QMAlbum> buildAlbum() const;
};

// The display photo of an album's cover: storage id and gcid, nothing else.
std::shared_ptr<PXPhoto> coverPhotoWithAlbum(const QMAlbum& album);
