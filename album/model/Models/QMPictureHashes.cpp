#include "album/model/Models/QMPictureHashes.h"

#include <functional>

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
  if (byHash.empty()) return;
  // The row of the first picture of each hash, then the records of those
  // rows alone, in the same visit of the queue.
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    // Keyed by the index's own views (the row's text is gone at the next row).
    TextViewIndex<bool> taken(byHash.size());
    platform::List rows;
    forEachPictureHash(*db, [&](std::int64_t rowid, std::string_view hash) {
      if (auto [wanted, entry] = byHash.findEntry(hash); entry && taken.emplace(wanted, true).second) {
        rows.emplace_back(static_cast<long long>(rowid));
      }
      return taken.size() < byHash.size();
    });
    for (auto& picture : QMPicture::instancesWhereColumn("rowid", std::move(rows))) {
      if (!picture->fastHash) continue;
      auto* found = byHash.find(*picture->fastHash);
      if (found && !*found) *found = std::move(picture);
    }
  });
}
