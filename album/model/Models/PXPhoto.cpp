#include "album/model/Models/PXPhoto.h"

#include <algorithm>
#include <type_traits>

#include "album/model/Models/QMPictureHashes.h"
#include "album/model/Models/TextViewIndex.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/db/sqlite_database.h"
#include "platform/text/format.h"
#include "service/Core/Common/PhotoProcess.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

// The first position of each id in the list asked for (views of its ids).
using Positions = TextViewIndex<std::size_t>;

// Each record's position is looked up once, not at every comparison.
template <typename Record>
void sortByPosition(std::vector<std::shared_ptr<Record>>& records, const Positions& positions) {
  std::vector<std::pair<std::size_t, std::shared_ptr<Record>>> keyed;
  keyed.reserve(records.size());
  for (auto& r : records) {
    const std::size_t* found = positions.find(r->photoID);
    keyed.emplace_back(found ? *found : positions.size(), std::move(r));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) records[i] = std::move(keyed[i].second);
}

// The display photos of records whose class is known here (as
// photoWithDBPhoto makes them, without asking each record's class).
template <typename Record>
void appendPhotos(std::vector<std::shared_ptr<PXPhoto>>& out, const std::vector<std::shared_ptr<Record>>& records) {
  static_assert(std::is_same_v<Record, QMPicture> || std::is_same_v<Record, PXLocalPhoto>);
  for (const auto& record : records) {
    auto display = std::make_shared<PXPhoto>();
    if constexpr (std::is_same_v<Record, QMPicture>) {
      display->setFromPicture(*record);
    } else {
      display->setFromLocalPhoto(*record);
    }
    out.push_back(std::move(display));
  }
}

// Splits ids into camera-roll and stored ones (views of `ids`), each id once.
void splitIds(const std::vector<std::string>& ids, std::vector<std::string_view>& local,
              std::vector<std::string_view>& remote, Positions& positions) {
  positions = Positions(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!positions.emplace(ids[i], i).second) continue;
    (kPhotoIDIsLocalAsset(ids[i]) ? local : remote).push_back(ids[i]);
  }
}

// The ids as values to bind, in byte order: the database copies a bound "IN"
// list into a temporary index, which takes values in order at its end rather
// than searching it for each (the answers are put in the order asked for
// afterwards).
platform::List boundInByteOrder(std::vector<std::string_view>& ids) {
  std::sort(ids.begin(), ids.end());
  platform::List values;
  values.reserve(ids.size());
  for (std::string_view id : ids) values.emplace_back(std::string(id));
  return values;
}

// The stored camera-roll photos of `ids` (distinct, in `positions`), in no
// particular order. By key ("photoID IN (...)", the ids bound in byte order);
// but when the ids are a third of the table's rows or more, one pass over
// the rows' numbers and ids costs less than the temporary index and the
// lookups of a bound list, and then only the rows found are read whole.
std::vector<std::shared_ptr<PXLocalPhoto>> storedLocalPhotos(std::vector<std::string_view>& ids,
                                                             const Positions& positions) {
  if (ids.empty()) return {};
  std::vector<std::shared_ptr<PXLocalPhoto>> found;
  bool keyed = true;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    const std::string& table = PXLocalPhoto::classSchema().quotedTable();
    // At least the number of rows (the table numbers its rows from 1 up).
    const std::int64_t rowsAtMost = db->scalar("SELECT max(rowid) FROM " + table).intValue();
    if (rowsAtMost > static_cast<std::int64_t>(3 * ids.size())) return;
    keyed = false;
    QMPickedRows picked;
    std::size_t left = ids.size();
    db->forEachRow("SELECT rowid, photoID FROM " + table + " ORDER BY rowid", {}, [&](sqlite3_stmt* stmt) {
      bool wanted = false;
      // Wanted as "photoID IN (?)" finds a bound text: a text of the same bytes.
      if (sqlite3_column_type(stmt, 1) == SQLITE_TEXT) {
        const std::string_view id(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
        wanted = kPhotoIDIsLocalAsset(id) && positions.find(id) != nullptr;
      }
      picked.pass(sqlite3_column_int64(stmt, 0), wanted);
      if (wanted) --left;
      return left > 0;
    });
    found = PXLocalPhoto::instancesOfRows(picked);
  });
  if (!keyed) return found;
  return PXLocalPhoto::instancesWhereColumn("photoID", boundInByteOrder(ids));
}

}  // namespace

bool kPhotoIDIsLocalAsset(std::string_view photoID) { return photoID.starts_with("assets-library"); }

// ---------------------------------------------------------------- making

std::shared_ptr<PXPhoto> PXPhoto::photoWithDBPhoto(const std::shared_ptr<PXBasePhoto>& photo) {
  auto display = std::make_shared<PXPhoto>();
  if (photo) display->setFromDBPhoto(*photo);
  return display;
}

void PXPhoto::setFromDBPhoto(const PXBasePhoto& photo) {
  if (const auto* picture = dynamic_cast<const QMPicture*>(&photo)) {
    setFromPicture(*picture);
  } else if (const auto* local = dynamic_cast<const PXLocalPhoto*>(&photo)) {
    setFromLocalPhoto(*local);
  } else {
    setCommonFields(photo);
  }
}

void PXPhoto::setCommonFields(const PXBasePhoto& photo) {
  aspectRatio = photo.aspectRatio;
  fastHash = photo.fastHash;
  time = photo.time;
}

void PXPhoto::setFromPicture(const QMPicture& picture) {
  setCommonFields(picture);
  remoteID.set(picture.photoID);
  gcid = picture.gcid;
  tesselId = picture.tesselId;
}

void PXPhoto::setFromLocalPhoto(const PXLocalPhoto& photo) {
  setCommonFields(photo);
  assetURL = photo.photoID;
}

std::shared_ptr<PXPhoto> PXPhoto::photoWithQMFile(const std::shared_ptr<QMFile>& file) {
  auto display = std::make_shared<PXPhoto>();
  display->setFromQMFile(file);
  return display;
}

void PXPhoto::setFromQMFile(const std::shared_ptr<QMFile>& file) {
  if (!file) return;
  gcid = file->gcid;
  tesselId = file->tesselId;
  remoteID.set(CommonUtil::encBase64Str(file->parentPath));
  time = static_cast<double>(file->lastModifyDate);
  relatedQMFile = file;
  name = file->fileName;
}

std::shared_ptr<PXPhoto> PXPhoto::photoWithDownloadTask(const QMDownloadTask& task) {
  auto display = std::make_shared<PXPhoto>();
  display->tesselId = task.tesselId;
  display->gcid = task.gcid;
  display->localURL = task.localURL();
  display->name = task.fileName;
  return display;
}

std::shared_ptr<PXPhoto> PXPhoto::photoWithUploadTask(const QMUploadTask& task) {
  auto display = std::make_shared<PXPhoto>();
  display->tesselId = task.tesselId;
  display->gcid = task.gcid;
  display->assetURL = task.localPath;
  display->name = task.fileName;
  return display;
}

// ---------------------------------------------------------------- loading

std::vector<std::shared_ptr<PXPhoto>> PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(
    const std::vector<std::string>& photoIDs) {
  std::vector<std::string_view> localIds, remoteIds;
  Positions positions;
  splitIds(photoIDs, localIds, remoteIds, positions);

  auto locals = storedLocalPhotos(localIds, positions);
  sortByPosition(locals, positions);

  // The first stored picture of each fast hash (keyed by views of the
  // hashes of `locals`, which live to the end). When any is wanted, the pass
  // over the pictures that finds them also finds the pictures of the stored
  // ids, rather than asking for those by key besides.
  TextViewIndex<std::shared_ptr<QMPicture>> byHash(locals.size());
  for (const auto& local : locals) {
    if (local->fastHash) byHash.emplace(*local->fastHash, nullptr);
  }
  std::vector<std::shared_ptr<QMPicture>> remotes;
  if (byHash.empty()) {
    remotes = QMPicture::instancesWhereColumn("photoID", boundInByteOrder(remoteIds));
  } else {
    const auto isRemoteId = [&positions](std::string_view id) {
      return !kPhotoIDIsLocalAsset(id) && positions.find(id) != nullptr;
    };
    findPicturesByIdAndFirstOfFastHashes(isRemoteId, remoteIds.size(), byHash, remotes);
  }
  sortByPosition(remotes, positions);

  std::vector<std::shared_ptr<PXLocalPhoto>> stayed;
  std::vector<std::shared_ptr<QMPicture>> replacing;
  stayed.reserve(locals.size());
  replacing.reserve(locals.size());
  for (auto& local : locals) {
    std::shared_ptr<QMPicture> picture = local->fastHash ? *byHash.find(*local->fastHash) : nullptr;
    if (picture) {
      replacing.push_back(std::move(picture));
    } else {
      stayed.push_back(std::move(local));
    }
  }

  std::vector<std::shared_ptr<PXPhoto>> out;
  out.reserve(stayed.size() + remotes.size() + replacing.size());
  appendPhotos(out, stayed);
  appendPhotos(out, remotes);
  appendPhotos(out, replacing);
  return out;
}

std::vector<std::shared_ptr<PXPhoto>> PXPhoto::loadPhotosWithIDArray(const std::vector<std::string>& photoIDs,
                                                                     bool sort) {
  std::vector<std::string_view> localIds, remoteIds;
  Positions positions;
  splitIds(photoIDs, localIds, remoteIds, positions);
  auto locals = storedLocalPhotos(localIds, positions);
  sortByPosition(locals, positions);
  auto remotes = QMPicture::instancesWhereColumn("photoID", boundInByteOrder(remoteIds));
  sortByPosition(remotes, positions);

  std::vector<std::shared_ptr<PXPhoto>> out;
  out.reserve(locals.size() + remotes.size());
  appendPhotos(out, locals);
  appendPhotos(out, remotes);
  if (sort) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->time > b->time; });
  }
  return out;
}

// ---------------------------------------------------------------- instance

bool PXPhoto::isEqualToPhoto(const PXPhoto& other) const {
  const auto mine = remoteID.get();
  const auto theirs = other.remoteID.get();
  if (mine && theirs) return *mine == *theirs;
  if (assetURL && other.assetURL) return *assetURL == *other.assetURL;
  return false;
}

std::shared_ptr<QMPicture> PXPhoto::convertToPicture() const {
  const auto id = remoteID.get();
  if (!id) return nullptr;
  return QMPicture::findOrCreateByPrimaryKey(*id);
}

bool PXPhoto::isExistInLibrary() const {
  if (!assetURL || assetURL->empty()) return false;
  if (platform::isMainThread()) {
    platform::logWarning(kLog, "isExistInLibrary: not asked on the main thread: " + *assetURL);
    return false;
  }
  return PhotoProcess::sharedInstance().getAlAssetFromUrl(*assetURL) != nullptr;
}

std::string PXPhoto::dateTimeString() const {
  const platform::Date date{time};
  return platform::stringWithFormat("%@ %@", kCAPicMomentDateFormater().stringFromDate(date),
                                    kCAMomentSubtitleHourMinuteFormater().stringFromDate(date));
}

std::string PXPhoto::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return platform::stringWithFormat("<PXPhoto: %@> %@ %@", std::string(address), remoteID.get(), assetURL);
}

QMDeletedPhoto PXPhoto::deletedPhoto() const { return QMDeletedPhoto{remoteID.get(), assetURL.value_or("")}; }

// ---------------------------------------------------------------- collection

void PXPhotoCollection::sortByDefaultOrder() {
  std::stable_sort(photos.begin(), photos.end(), [](const auto& a, const auto& b) { return a->time > b->time; });
}

std::shared_ptr<PXPhoto> PXPhotoCollection::selectPhotoByHash(const std::string& fastHash) const {
  auto found = fastHashIndex.find(fastHash);
  return found == fastHashIndex.end() ? nullptr : found->second;
}
