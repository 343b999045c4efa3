#include "album/model/Models/QMPictureHashes.h"

#include <cstdint>
#include <functional>

#include "album/model/DB/QMExtension.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"

namespace {

// Calls `row` with the row number and the fast hash of every stored picture
// that has one, in row order, until it answers false (one statement, inside
// the block of an `inDatabase` visit).
void forEachPictureHash(platform::SQLiteDatabase& db, const std::function<bool(std::int64_t, std::string_view)>& row) {
  db.forEachRow("SELECT rowid, fastHash FROM " + QMPicture::classSchema().quotedTable() + " WHERE fastHash IS NOT NULL",
                {}, [&](sqlite3_stmt* stmt) {
                  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
                  if (!text) return true;
                  return row(sqlite3_column_int64(stmt, 0),
                             std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1))));
                });
}

}  // namespace

std::unordered_set<std::string_view> heldFastHashes(const std::unordered_set<std::string_view>& hashes) {
  std::unordered_set<std::string_view> held;
  if (hashes.empty()) return held;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    forEachPictureHash(*db, [&](std::int64_t, std::string_view hash) {
      if (auto found = hashes.find(hash); found != hashes.end()) held.insert(*found);
      return held.size() < hashes.size();
    });
  });
  return held;
}

void findFirstPicturesOfFastHashes(TextViewIndex<std::shared_ptr<QMPicture>>& byHash) {
  std::vector<std::shared_ptr<QMPicture>> none;
  findPicturesByIdAndFirstOfFastHashes(nullptr, 0, byHash, none);
}

void findPicturesByIdAndFirstOfFastHashes(const std::function<bool(std::string_view)>& isWantedId,
                                          std::size_t wantedIds,
                                          TextViewIndex<std::shared_ptr<QMPicture>>& byHash,
                                          std::vector<std::shared_ptr<QMPicture>>& byId) {
  if (!isWantedId) wantedIds = 0;
  if (byHash.empty() && wantedIds == 0) return;
  // What each row wanted was taken for.
  enum : std::uint8_t { kById = 1, kByHash = 2 };
  // The rows wanted and what each was taken for, then the records of those
  // rows, in the same visit of the queue.
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    // Keyed by the index's own views (the row's text is gone at the next row).
    TextViewIndex<bool> taken(byHash.size());
    QMPickedRows picked;
    std::vector<std::uint8_t> reasons;
    std::size_t idsFound = 0;
    // Every row, in row order (the range below relies on seeing each row).
    const std::string sql = std::string(wantedIds ? "SELECT rowid, photoID, fastHash" : "SELECT rowid, NULL, fastHash") +
                            " FROM " + QMPicture::classSchema().quotedTable() + " ORDER BY rowid";
    db->forEachRow(sql, {}, [&](sqlite3_stmt* stmt) {
      std::uint8_t reason = 0;
      // An id is wanted as "photoID IN (?)" finds a bound text: a text of the same bytes.
      if (wantedIds && sqlite3_column_type(stmt, 1) == SQLITE_TEXT) {
        const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        if (isWantedId(std::string_view(id, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1))))) reason = kById;
      }
      if (const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))) {
        const std::string_view hash(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2)));
        if (auto [wanted, entry] = byHash.findEntry(hash); entry && taken.emplace(wanted, true).second) {
          reason |= kByHash;
        }
      }
      picked.pass(sqlite3_column_int64(stmt, 0), reason != 0);
      if (reason) reasons.push_back(reason);
      if (reason & kById) ++idsFound;
      return taken.size() < byHash.size() || idsFound < wantedIds;
    });
    auto records = QMPicture::instancesOfRows(picked);
    // Row by row, as the pass found them (the same visit of the queue: no row
    // came or went in between). Should the counts differ, each record is
    // taken by its own id and hash.
    const bool paired = records.size() == reasons.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
      auto& picture = records[i];
      const std::uint8_t reason = paired ? reasons[i] : (kById | kByHash);
      if ((reason & kById) && (paired || (wantedIds != 0 && isWantedId(picture->photoID)))) byId.push_back(picture);
      if (!(reason & kByHash) || !picture->fastHash) continue;
      auto* found = byHash.find(*picture->fastHash);
      if (found && !*found) *found = std::move(picture);
    }
  });
}
