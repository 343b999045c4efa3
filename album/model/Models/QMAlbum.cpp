/*
 * Implements the album records. QMAlbum rows have a local key but reach their photos through
 * QMAlbumMembership rows that hold the album's remote id, and QMAlbumVO reads one positional album
 * row from the service and builds an unsaved album from it. Most membership changes run inside a
 * transaction and then save the album's count. Cover changes go through setCoverGCID, which splits
 * a combined "gcid|storage id" value, and through requestCover, which hands a photo to the album
 * manager and writes the gcid back in memory only on failure. Photo lookups share one subquery on
 * the membership table, and the cover image is only looked up in the asset cache.
 */
#include "album/model/Models/QMAlbum.h"

#include <algorithm>
#include <map>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMTV.h"
#include "platform/core/log.h"
#include "platform/db/sqlite_database.h"
#include "platform/image/codec.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

// A row value taken as it comes: none for null, else its text.
std::optional<std::string> asItComes(const platform::Value& v) {
  // A null column stays none instead of becoming an empty text.
  if (v.isNull()) return std::nullopt;
  return v.stringValue();
}

// The condition of the album's photos of a photo record class.
constexpr const char* kMemberCondition = "photoID in (SELECT photoID FROM QMAlbumMembership WHERE albumID = ?)";

}  // namespace

// ---------------------------------------------------------------- QMAlbum

platform::RecordSchema QMAlbum::describeRecord() {
  // lastSyncTime and bindedTV_ are not mapped, so they are never stored.
  return platform::RecordSchema::of<QMAlbum>("QMAlbum", {
                                                            {"id", &QMAlbum::id},
                                                            {"name", &QMAlbum::name},
                                                            {"remoteID", &QMAlbum::remoteID},
                                                            {"pictureCount", &QMAlbum::pictureCount},
                                                            {"lastModifyTime", &QMAlbum::lastModifyTime},
                                                            {"coverPath", &QMAlbum::coverPath},
                                                            {"coverGCID", &QMAlbum::coverGCID},
                                                            {"coverTesselID", &QMAlbum::coverTesselID},
                                                            {"isShared", &QMAlbum::isShared},
                                                            {"shareKey", &QMAlbum::shareKey},
                                                            {"shareTime", &QMAlbum::shareTime},
                                                            {"deviceUserId", &QMAlbum::deviceUserId},
                                                        })
      .autoIncrementKey("id");
}

void QMAlbum::mergeAlbums(const std::vector<std::shared_ptr<QMAlbum>>& albums) {
  // An empty list deletes every album row outside any transaction; memberships are left untouched.
  if (albums.empty()) {
    executeUpdate("delete from $T");
    return;
  }
  inTransaction([&](platform::SQLiteDatabase&, bool&) {
    // One read of the table: the first stored album of each remote id.
    std::map<std::int64_t, std::shared_ptr<QMAlbum>> stored;
    // emplace does not overwrite, so with duplicate remote ids the first stored album wins.
    for (auto& album : instancesWhere()) stored.emplace(album->remoteID, std::move(album));
    for (const auto& album : albums) {
      if (!album) continue;
      auto found = stored.find(album->remoteID);
      // A new remote id, or the very object already stored, is saved and recorded, so a later
      // duplicate in the list updates it instead of inserting a second row.
      if (found == stored.end() || found->second == album) {
        if (album->save()) stored.emplace(album->remoteID, album);
        continue;
      }
      // Otherwise the service's values are copied onto the stored object; its sharing fields and
      // deviceUserId are kept.
      QMAlbum& old = *found->second;
      old.name = album->name;
      old.pictureCount = album->pictureCount;
      old.lastModifyTime = album->lastModifyTime;
      old.lastSyncTime = album->lastSyncTime;
      old.coverPath = album->coverPath;
      old.coverGCID = album->coverGCID;
      old.coverTesselID = album->coverTesselID;
      // Saves only when a copied column differs. lastSyncTime is not a column, so the in-memory
      // object takes it either way.
      if (!old.unsavedFieldNames().empty()) old.save();
    }
  });
}

std::shared_ptr<QMAlbum> QMAlbum::instanceWithRemoteID(std::int64_t remoteID) {
  // The first matching row, or none.
  return firstInstanceWhere("remoteID = ?", {remoteID});
}

std::shared_ptr<QMAlbum> QMAlbum::instanceWithName(const std::string& name) {
  return firstInstanceWhere("name = ?", {name});
}

bool QMAlbum::albumNameExisted(const std::string& name) { return countWhere("name = ?", {name}) > 0; }

std::string QMAlbum::autoAlbumNameWithQMTV(const std::shared_ptr<QMTV>& tv) {
  // No box, or a box without a device name, starts from an empty name.
  std::string name = tv ? tv->deviceName.value_or("") : std::string();
  while (albumNameExisted(name)) name += "_1";
  return name;
}

std::vector<std::shared_ptr<QMAlbum>> QMAlbum::instancesWithDeviceUserId(const std::optional<std::string>& userId) {
  // No id returns an empty list without a query; albums with a null deviceUserId come from
  // unbindAlbums.
  if (!userId) return {};
  return instancesWhere("deviceUserId = ?", {*userId});
}

std::vector<std::shared_ptr<QMAlbum>> QMAlbum::unbindAlbums() { return instancesWhere("deviceUserId is null"); }

std::shared_ptr<QMAlbum> QMAlbum::objectFromArray(const platform::Value& row) {
  auto vo = QMAlbumVO::initWithResponseArray(row);
  return vo ? vo->buildAlbum() : nullptr;
}

void QMAlbum::setCoverGCID(const std::optional<std::string>& value) {
  // Equal values, including both none, change nothing, so a stored storage id survives a repeated
  // gcid.
  if (value == coverGCID) return;
  if (!value) {
    coverGCID.reset();
    coverTesselID.reset();
    return;
  }
  // "g1|t7|x" gives gcid "g1" and storage id "t7", "g1|" gives an empty storage id, and "g1" gives
  // none.
  const auto bar = value->find('|');
  if (bar == std::string::npos) {
    coverGCID = *value;
    coverTesselID.reset();
    return;
  }
  coverGCID = value->substr(0, bar);
  const std::string rest = value->substr(bar + 1);
  // With no second "|", find returns npos and substr keeps the whole rest.
  coverTesselID = rest.substr(0, rest.find('|'));
}

std::shared_ptr<QMTV> QMAlbum::bindedTV() {
  // Reads the stored box only when none is held and a device user id exists. A missing box stays
  // null and is read again on the next call.
  if (!bindedTV_ && deviceUserId) bindedTV_ = QMTV::readTVWithDeviceUserId(deviceUserId);
  return bindedTV_;
}

void QMAlbum::setBindedTV(std::shared_ptr<QMTV> tv) { bindedTV_ = std::move(tv); }

void QMAlbum::bindTV(const std::shared_ptr<QMTV>& tv) {
  // Replaces the held box even with null.
  bindedTV_ = tv;
  if (tv) {
    deviceUserId = tv->deviceUserId;
  } else {
    deviceUserId.reset();
  }
}

void QMAlbum::unbindTV() {
  deviceUserId.reset();
  bindedTV_.reset();
}

std::vector<std::shared_ptr<QMPicture>> QMAlbum::fetchAllPictures() const {
  return QMPicture::instancesWhere(kMemberCondition, {remoteID});
}

std::vector<std::shared_ptr<PXLocalPhoto>> QMAlbum::fetchAllLocalPhotos() const {
  return PXLocalPhoto::instancesWhere(kMemberCondition, {remoteID});
}

std::vector<std::shared_ptr<PXPhoto>> QMAlbum::fetchAllRemotePhotos() const {
  std::vector<std::shared_ptr<PXPhoto>> out;
  // Each picture is wrapped as a display photo, in query order.
  for (const auto& picture : fetchAllPictures()) out.push_back(PXPhoto::photoWithDBPhoto(picture));
  return out;
}

std::vector<std::shared_ptr<PXPhoto>> QMAlbum::fetchAllPhotos() const {
  auto out = fetchAllRemotePhotos();
  // Stored pictures come first, then camera-roll photos.
  for (const auto& photo : fetchAllLocalPhotos()) out.push_back(PXPhoto::photoWithDBPhoto(photo));
  return out;
}

std::int64_t QMAlbum::numberOfPictures() const { return QMPicture::countWhere(kMemberCondition, {remoteID}); }

void QMAlbum::requestCover(const std::shared_ptr<PXPhoto>& photo) {
  if (!photo) return;
  // shared_from_this needs the album to be owned by a shared_ptr. The callback holds only a weak
  // reference, so it does not keep the album alive.
  std::weak_ptr<QMAlbum> weak = std::static_pointer_cast<QMAlbum>(shared_from_this());
  QMAlbumManager::sharedInstance().setCoverForAlbum(
      std::static_pointer_cast<QMAlbum>(shared_from_this()), photo, std::string(kQMSetAlbumCoverFinishNotification),
      [weak, gcid = photo->gcid](bool success, const platform::OptionalError&) {
        // On success nothing happens here. On failure the gcid is applied through setCoverGCID but
        // not saved.
        if (success) return;
        if (auto album = weak.lock()) album->setCoverGCID(gcid);
      });
}

void QMAlbum::addPictures(const std::vector<std::shared_ptr<QMPicture>>& pictures) {
  if (pictures.empty()) return;
  // Taken before the count is raised, since the cover request depends on it.
  const bool wasEmpty = pictureCount == 0;
  inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& picture : pictures)
      if (picture) QMAlbumMembership::createWith(picture->photoID, remoteID);
    pictureCount += pictures.size();
    // Saved inside the same transaction as the memberships.
    save();
  });
  // The request goes out once the memberships are committed.
  if (wasEmpty && pictures.front()) requestCover(PXPhoto::photoWithDBPhoto(pictures.front()));
}

void QMAlbum::addLocalPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) {
  if (photos.empty()) return;
  inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& photo : photos)
      if (photo) QMAlbumMembership::createWith(photo->photoID, remoteID);
    pictureCount += photos.size();
    save();
  });
}

void QMAlbum::removePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  if (photos.empty()) return;
  std::vector<std::string> ids;
  for (const auto& photo : photos) {
    if (!photo) continue;
    // A stored photo's membership is by its remote id, a camera-roll photo's
    // by its asset URL (the local membership of an upload in progress).
    if (auto remote = photo->remoteID.get()) {
      ids.push_back(*remote);
    } else if (photo->assetURL) {
      ids.push_back(*photo->assetURL);
    }
  }
  QMAlbumMembership::removePhotoIDs(remoteID, ids);
  // Clamps at zero: a count of 3 with 5 photos removed gives 0.
  pictureCount = pictureCount > photos.size() ? pictureCount - photos.size() : 0;
  std::shared_ptr<PXPhoto> newCover;
  if (pictureCount > 0) {
    // The cover counts as removed when any given photo's gcid equals the cover gcid.
    const bool coverRemoved = coverGCID && std::any_of(photos.begin(), photos.end(), [&](const auto& photo) {
                                return photo && photo->gcid == coverGCID;
                              });
    if (coverRemoved) {
      // Read after the memberships were deleted, so the removed photos are excluded.
      auto remaining = fetchAllRemotePhotos();
      if (remaining.empty()) {
        setCoverGCID(std::nullopt);  // only camera-roll photos remain: no stored cover
      } else {
        // The first remaining stored picture becomes the requested cover.
        newCover = remaining.front();
      }
    }
  } else {
    setCoverGCID(std::nullopt);
  }
  // The count and cover are saved before the new cover is requested.
  save();
  if (newCover) requestCover(newCover);
}

void QMAlbum::removePictures(const std::vector<std::shared_ptr<QMPicture>>& pictures) {
  // Changes neither the count nor the cover.
  std::vector<std::string> ids;
  for (const auto& picture : pictures)
    if (picture) ids.push_back(picture->photoID);
  QMAlbumMembership::removePhotoIDs(remoteID, ids);
}

void QMAlbum::mergeRawPictures(const platform::List& rows) {
  // The new rows go in with one prepared statement (no record objects: a
  // photo list has thousands of rows); the record layer sees the table's
  // change through the connection it shares.
  const std::string insert =
      "INSERT INTO " + QMAlbumMembership::classSchema().tableName() + " (photoID, albumID) VALUES (?, ?)";
  // Copied so the binding lambda uses a plain value.
  const std::int64_t album = remoteID;
  inTransaction([&](platform::SQLiteDatabase& db, bool&) {
    // Every existing membership goes first, so rows missing from the list lose theirs.
    removeAllMemberships();
    for (const auto& row : rows) {
      // Non-list rows and rows of fewer than 9 values are skipped silently.
      if (!row.isList() || row.size() < 9) continue;
      const std::string photoID = row.at(8).stringValue();
      db.executeBinding(insert, [&](sqlite3_stmt* stmt) {
        // SQLITE_STATIC works here because photoID outlives the statement's execution. The first
        // failing return code is returned.
        int rc = sqlite3_bind_text(stmt, 1, photoID.data(), static_cast<int>(photoID.size()), SQLITE_STATIC);
        return rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 2, album) : rc;
      });
    }
  });
}

bool QMAlbum::removeAllMemberships() {
  return QMAlbumMembership::executeUpdate("DELETE FROM $T WHERE albumID = ?", {remoteID});
}

// Same as removeAllMemberships.
bool QMAlbum::removeAllPictureMemberships() { return removeAllMemberships(); }

std::string QMAlbum::description() const {
  // For example "<QMAlbum: 4> Trip 12".
  return "<QMAlbum: " + std::to_string(id) + "> " + name + " " + std::to_string(pictureCount);
}

// ---------------------------------------------------------------- QMAlbumMembership

platform::RecordSchema QMAlbumMembership::describeRecord() {
  return platform::RecordSchema::of<QMAlbumMembership>("QMAlbumMembership",
                                                       {
                                                           {"id", &QMAlbumMembership::id},
                                                           {"photoID", &QMAlbumMembership::photoID},
                                                           {"albumID", &QMAlbumMembership::albumID},
                                                       })
      .autoIncrementKey("id");
}

std::shared_ptr<QMAlbumMembership> QMAlbumMembership::createWith(const std::string& photoID, std::int64_t albumID) {
  auto membership = create();
  membership->photoID = photoID;
  membership->albumID = albumID;
  // Null when the save fails; the add methods ignore this result.
  if (!membership->save()) return nullptr;
  return membership;
}

bool QMAlbumMembership::removePhotoIDs(std::int64_t albumID, const std::vector<std::string>& photoIDs) {
  // An empty list runs no statement and reports success.
  if (photoIDs.empty()) return true;
  bool ok = true;
  // Each piece binds the album's id besides its photo ids.
  qmForEachPiece(
      photoIDs.size(),
      [&](std::size_t start, std::size_t end) {
        platform::List values(photoIDs.begin() + static_cast<std::ptrdiff_t>(start),
                              photoIDs.begin() + static_cast<std::ptrdiff_t>(end));
        // The album id is bound first, then inCondition appends the piece's ids. Pieces are
        // therefore one shorter than kQMExtensionMaxBoundValues, which keeps each statement within
        // that bound.
        platform::List args{albumID};
        const std::string condition = platform::inCondition("photoID", values, args);
        // Every piece runs even after a failure; the result is false if any piece failed.
        ok = executeUpdate("DELETE FROM $T WHERE albumID = ? AND " + condition, args) && ok;
      },
      kQMExtensionMaxBoundValues - 1);
  return ok;
}

// ---------------------------------------------------------------- QMAlbumVO

std::shared_ptr<QMAlbumVO> QMAlbumVO::initWithResponseArray(const platform::Value& row) {
  // Rejects non-list values and rows of fewer than 7 values.
  if (!row.isList() || row.size() < 7) {
    platform::logInfo(kLog, "album row skipped: fewer than 7 values");
    return nullptr;
  }
  auto vo = std::make_shared<QMAlbumVO>();
  vo->remoteID = row.at(0).intValue();
  // A name that does not decode becomes empty; the cover path becomes none.
  vo->name = CommonUtil::decodeBase64Str(row.at(1).stringValue()).value_or("");
  // Negative counts clamp to zero: -3 gives 0.
  vo->pictureCount = static_cast<std::uint64_t>(std::max<std::int64_t>(0, row.at(2).intValue()));
  vo->lastModifyTime = row.at(3).intValue();
  vo->coverPath = CommonUtil::decodeBase64Str(row.at(4).stringValue());
  vo->coverGCID = asItComes(row.at(5));
  // Sharing fields are read only from rows of at least 10 values.
  if (row.size() >= 10) {
    vo->isShared = row.at(7).boolValue();
    vo->shareKey = asItComes(row.at(8));
    vo->shareTime = row.at(9).intValue();
  }
  if (row.size() >= 11) vo->coverTesselID = asItComes(row.at(10));
  // The twelfth value must be a non-empty list whose first value is not "0".
  if (row.size() >= 12 && row.at(11).isList() && row.at(11).size() > 0 && row.at(11).at(0).stringValue() != "0") {
    const platform::Value& pair = row.at(11);
    vo->deviceUserId = pair.at(0).stringValue();
    // Uses the stored box when there is one; otherwise it makes and saves one, and binds it even
    // when the save failed.
    vo->bindedTV = QMTV::readTVWithDeviceUserId(vo->deviceUserId);
    if (!vo->bindedTV) {
      auto tv = QMTV::create();
      tv->deviceUserId = *vo->deviceUserId;
      tv->deviceName = CommonUtil::decodeBase64Str(pair.at(1).stringValue());
      if (!tv->save()) platform::logWarning(kLog, "the TV box of an album row could not be stored");
      vo->bindedTV = tv;
    }
  }
  return vo;
}

std::shared_ptr<QMAlbum> QMAlbumVO::buildAlbum() const {
  auto album = QMAlbum::create();
  album->remoteID = remoteID;
  album->name = name;
  album->pictureCount = pictureCount;
  album->lastModifyTime = lastModifyTime;
  album->coverPath = coverPath;
  album->isShared = isShared;
  album->shareKey = shareKey;
  album->shareTime = shareTime;
  album->setCoverGCID(coverGCID);
  // Overwrites what the split gave. A gcid "g|t" from a row of under 11 values ends with no
  // storage id.
  album->coverTesselID = coverTesselID;
  album->deviceUserId = deviceUserId;
  album->setBindedTV(bindedTV);
  return album;
}

// The size code of a large image (the photo asset cache's).
constexpr int kCoverImageSize = 2;

platform::ImagePtr QMAlbum::cachedCoverImage() const {
  // coverPhotoWithAlbum always returns a new object, so the dereference has a target.
  return PXAssetCacheManager::sharedInstance().cachedImageForPhoto(*coverPhotoWithAlbum(*this), kCoverImageSize);
}

std::optional<platform::Bytes> QMAlbum::coverImageData() const {
  // Without a gcid there is nothing, even when a storage id exists.
  if (!coverGCID) return std::nullopt;
  auto image = cachedCoverImage();
  if (!image) return std::nullopt;
  return platform::imageJPEGRepresentation(*image, 0.1);
}

// Either value is enough, unlike coverImageData, which needs the gcid.
bool QMAlbum::haveCoverImage() const { return coverTesselID.has_value() || coverGCID.has_value(); }

std::shared_ptr<PXPhoto> coverPhotoWithAlbum(const QMAlbum& album) {
  // Only the storage id and gcid are set; every other field keeps PXPhoto's default.
  auto photo = std::make_shared<PXPhoto>();
  photo->tesselId = album.coverTesselID;
  photo->gcid = album.coverGCID;
  return photo;
}
