#include "album/model/Models/PXPhoto.h"

#include <algorithm>
#include <numeric>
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

// Each record's position is looked up once; records of one position keep
// their order (a stable counting sort: positions are indexes into the ids
// asked for, so their range is small).
template <typename Record>
void sortByPosition(std::vector<std::shared_ptr<Record>>& records, const Positions& positions) {
  if (records.size() < 2) return;
  std::vector<std::size_t> keys;
  keys.reserve(records.size());
  std::size_t largest = 0;
  for (const auto& r : records) {
    const std::size_t* found = positions.find(r->photoID);
    keys.push_back(found ? *found : positions.size());
    largest = std::max(largest, keys.back());
  }
  // The first place of each position: the running count of the positions before it.
  std::vector<std::size_t> place(largest + 2, 0);
  for (std::size_t k : keys) ++place[k + 1];
  std::partial_sum(place.begin(), place.end(), place.begin());
  std::vector<std::shared_ptr<Record>> sorted(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) sorted[place[keys[i]]++] = std::move(records[i]);
  records = std::move(sorted);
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

// The stored camera-roll photos of ids asked for, as a first read finds
// them: each row's number, its id's position in the list asked for, its
// stored fast hash, and whether the table may hold another row between it
// and the row before it in row order (always, unless the rows were found by
// a pass over the table).
struct LocalRows {
  struct Row {
    std::int64_t rowid = 0;
    std::size_t position = 0;
    std::size_t hashAt = 0, hashSize = 0;
    bool hasHash = false, gapBefore = true;
  };
  std::vector<Row> rows;  // in row order
  std::string hashText;   // the hashes' bytes, one after the other

  std::optional<std::string_view> hash(const Row& row) const {
    if (!row.hasHash) return std::nullopt;
    return std::string_view(hashText).substr(row.hashAt, row.hashSize);
  }
  // The rows `keep` accepts, to be read whole by their range or numbers.
  template <typename Keep>
  QMPickedRows picked(Keep keep) const {
    QMPickedRows out;
    for (const Row& row : rows) {
      if (row.gapBefore) out.pass(0, false);  // another row may lie before it
      out.pass(row.rowid, keep(row));
    }
    return out;
  }
};

// Whether `asked` camera-roll ids are a third of the table's rows or more:
// then one pass over the table's ids costs less than the temporary index and
// the lookups of a bound "IN" list.
bool cheaperToPassLocalPhotos(platform::SQLiteDatabase& db, std::size_t asked) {
  // At least the number of rows (the table numbers its rows from 1 up).
  const std::int64_t rowsAtMost =
      db.scalar("SELECT max(rowid) FROM " + PXLocalPhoto::classSchema().quotedTable()).intValue();
  return rowsAtMost <= static_cast<std::int64_t>(3 * asked);
}

// Reads the row number, id and fast hash of the camera-roll photos of `ids`
// (distinct, in `positions`), on the database queue: by one pass over the
// table (`pass`), else by key ("photoID IN (...)", the ids bound in byte
// order, in pieces above the limit).
void readLocalRows(platform::SQLiteDatabase& db, std::vector<std::string_view>& ids, const Positions& positions,
                   bool pass, LocalRows& out) {
  if (ids.empty()) return;
  const std::string head = "SELECT rowid, photoID, fastHash FROM " + PXLocalPhoto::classSchema().quotedTable();
  bool lastWanted = false;
  std::size_t left = ids.size();
  const auto row = [&](sqlite3_stmt* stmt, bool passing) {
    bool wanted = false;
    const std::size_t* at = nullptr;
    // Wanted as "photoID IN (?)" finds a bound text: a text of the same bytes.
    if (sqlite3_column_type(stmt, 1) == SQLITE_TEXT) {
      const std::string_view id(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
      at = kPhotoIDIsLocalAsset(id) ? positions.find(id) : nullptr;
      wanted = at != nullptr;
    }
    if (wanted) {
      LocalRows::Row r{sqlite3_column_int64(stmt, 0), *at};
      if (const auto* hash = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))) {
        r.hasHash = true;
        r.hashAt = out.hashText.size();
        r.hashSize = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2));
        out.hashText.append(hash, r.hashSize);
      }
      r.gapBefore = !passing || !lastWanted;
      out.rows.push_back(r);
      --left;
    }
    lastWanted = wanted;
    return !passing || left > 0;
  };
  if (pass) {
    db.forEachRow(head + " ORDER BY rowid", {}, [&](sqlite3_stmt* stmt) { return row(stmt, true); });
    return;
  }
  const platform::List keys = boundInByteOrder(ids);
  qmForEachPiece(keys.size(), [&](std::size_t start, std::size_t end) {
    const platform::List piece(keys.begin() + static_cast<std::ptrdiff_t>(start),
                               keys.begin() + static_cast<std::ptrdiff_t>(end));
    db.forEachRow(head + " WHERE " + platform::inCondition("photoID", piece.size()), piece,
                  [&](sqlite3_stmt* stmt) { return row(stmt, false); });
  });
  std::sort(out.rows.begin(), out.rows.end(), [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
}

// The stored camera-roll photos of `ids` (distinct, in `positions`), in no
// particular order: read whole by key, or, when a pass over the table is
// cheaper (see readLocalRows), the rows it found read whole by their range
// or numbers.
std::vector<std::shared_ptr<PXLocalPhoto>> storedLocalPhotos(std::vector<std::string_view>& ids,
                                                             const Positions& positions) {
  if (ids.empty()) return {};
  std::vector<std::shared_ptr<PXLocalPhoto>> found;
  bool keyed = true;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    if (!cheaperToPassLocalPhotos(*db, ids.size())) return;
    keyed = false;
    LocalRows rows;
    readLocalRows(*db, ids, positions, true, rows);
    found = PXLocalPhoto::instancesOfRows(rows.picked([](const LocalRows::Row&) { return true; }));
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

  // The camera-roll photos' rows and stored hashes first: only those that
  // stay are read whole.
  LocalRows localRows;
  std::vector<std::shared_ptr<QMPicture>> remotes;
  std::vector<std::shared_ptr<PXLocalPhoto>> stayed;
  std::vector<std::shared_ptr<QMPicture>> replacing;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    readLocalRows(*db, localIds, positions, cheaperToPassLocalPhotos(*db, localIds.size()), localRows);

    // The first stored picture of each fast hash (keyed by views of the
    // stored hashes). When any is wanted, the pass over the pictures that
    // finds them also finds the pictures of the stored ids, rather than
    // asking for those by key besides.
    TextViewIndex<std::shared_ptr<QMPicture>> byHash(localRows.rows.size());
    for (const auto& row : localRows.rows) {
      if (auto hash = localRows.hash(row)) byHash.emplace(*hash, nullptr);
    }
    if (byHash.empty()) {
      remotes = QMPicture::instancesWhereColumn("photoID", boundInByteOrder(remoteIds));
    } else {
      const auto isRemoteId = [&positions](std::string_view id) {
        return !kPhotoIDIsLocalAsset(id) && positions.find(id) != nullptr;
      };
      findPicturesByIdAndFirstOfFastHashes(isRemoteId, remoteIds.size(), byHash, remotes);
    }

    // Each camera-roll photo stays unless a picture of its hash takes its
    // place (in the order asked for).
    const auto replacedBy = [&](const LocalRows::Row& row) -> std::shared_ptr<QMPicture> {
      auto hash = localRows.hash(row);
      return hash ? *byHash.find(*hash) : nullptr;
    };
    stayed = PXLocalPhoto::instancesOfRows(localRows.picked([&](const auto& row) { return !replacedBy(row); }));
    auto byPosition = localRows.rows;
    std::sort(byPosition.begin(), byPosition.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    replacing.reserve(byPosition.size());
    for (const auto& row : byPosition) {
      if (auto picture = replacedBy(row)) replacing.push_back(std::move(picture));
    }
  });
  sortByPosition(stayed, positions);
  sortByPosition(remotes, positions);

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
