/*
 * Handles photo backup actions on the gateway: `install` keeps the gateway's own addFile and
 * delete handlers, intercepts addFile to check a fast hash against the stored content before
 * recording the photo in a per-user SQLite store, and registers the photo, moment and venue
 * actions, most of them through `dispatch`, which holds `mu_` and finds the user's Store. Photos
 * are grouped into day moments by their time shifted by `zoneOffset_`; commits and deletions stamp
 * a dayMoment row with the clock plus `clockOffset_`, and `momentList` reports the days stamped
 * since the caller's lastTime after the seeded moments. The remaining public methods seed moments
 * and venues and read photos and settings back. `mu_` guards the stores and offsets, and it is
 * released around calls to the drive.
 */
#include "testing/photo_service.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/core/clock.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "testing/digest.h"

namespace localsvc {
namespace {

using platform::List;
using platform::SQLiteDatabase;
using platform::Value;
using Reply = GatewayService::Reply;

using gateway::decode;
using gateway::encode;
using gateway::failure;
using gateway::success;
using gateway::json;
using gateway::parseJSON;


// True for a name whose extension is a picture's.
bool isPictureName(const std::string& path) {
  // Takes the text after the last dot and compares it without regard to case: "a.JPG" is a
  // picture; "archive" and "dir.d/file" are not.
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const kPictures[] = {"jpg", "jpeg", "png", "gif", "bmp", "heic", "tif", "tiff"};
  return std::any_of(std::begin(kPictures), std::end(kPictures), [&](const char* p) { return ext == p; });
}

// Seconds per day; day numbers count whole days of zone-shifted time since the epoch.
constexpr std::int64_t kDay = 86400;
constexpr const char* kDayMomentPrefix = "day-";

// The day number of a time already moved into the zone (floor division).
std::int64_t floorDay(std::int64_t t) { return t >= 0 ? t / kDay : -((-t + kDay - 1) / kDay); }

// "yyyyMMdd" of a day number.
std::string dayText(std::int64_t day) {
  // The day number is read as days since the epoch in the civil calendar, which makes this the
  // inverse of `dayOfMomentId`.
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

// The day number of a day moment's remote id, or nothing for any other id.
std::optional<std::int64_t> dayOfMomentId(const std::string& id) {
  const std::string prefix = kDayMomentPrefix;
  // Only ids of exactly the prefix plus eight digits are accepted.
  if (id.size() != prefix.size() + 8 || id.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = id.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{std::stoi(digits.substr(0, 4))},
                                        std::chrono::month{static_cast<unsigned>(std::stoi(digits.substr(4, 2)))},
                                        std::chrono::day{static_cast<unsigned>(std::stoi(digits.substr(6, 2)))}};
  // A month of 13, or a day past the month's end, fails `ok()` and is refused.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

}  // namespace

// One user's file.
class PhotoService::Store {
 public:
  // Each statement uses IF NOT EXISTS, so an existing file is opened without change. Moment and
  // venue rows are stored as JSON text, the moment's photo list separately, and a dayMoment row
  // keeps one day's last stamp and whether it was empty then.
  static const std::vector<const char*>& schema() {
    static const std::vector<const char*> statements = {
        "CREATE TABLE IF NOT EXISTS photo (id TEXT PRIMARY KEY, path TEXT NOT NULL, gcid TEXT, tesselId TEXT, "
        "hash TEXT NOT NULL, size INTEGER, time INTEGER)",
        "CREATE TABLE IF NOT EXISTS setting (key TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE IF NOT EXISTS moment (remoteId TEXT PRIMARY KEY, position INTEGER, row TEXT NOT NULL, "
        "photos TEXT)",
        "CREATE TABLE IF NOT EXISTS venue (id TEXT PRIMARY KEY, position INTEGER, row TEXT NOT NULL, "
        "isUser INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS dayMoment (day INTEGER PRIMARY KEY, modifyAt INTEGER NOT NULL, "
        "deleted INTEGER NOT NULL)",
    };
    return statements;
  }
  explicit Store(std::unique_ptr<SQLiteDatabase> db) : db_(std::move(db)) {}

  SQLiteDatabase& db() { return *db_; }

  // Rows come in rowid order; a commit to an existing id updates its row in place, so a photo
  // keeps its first place. A failed query gives an empty list.
  std::vector<Photo> photos() {
    std::vector<Photo> out;
    for (const auto& r : db_->query("SELECT id, path, gcid, tesselId, hash, size, time FROM photo ORDER BY rowid")
                             .value_or(std::vector<platform::SQLiteRow>{}))
      out.push_back(Photo{r["id"].stringValue(), r["path"].stringValue(), r["gcid"].stringValue(),
                          r["tesselId"].stringValue(), r["hash"].stringValue(), r["size"].intValue(),
                          r["time"].intValue()});
    return out;
  }
  // A failed query and an unknown id both give nothing.
  std::optional<Photo> photo(const std::string& id) {
    auto rows = db_->query("SELECT id, path, gcid, tesselId, hash, size, time FROM photo WHERE id = ?", {id});
    if (!rows || rows->empty()) return std::nullopt;
    const auto& r = rows->front();
    return Photo{r["id"].stringValue(), r["path"].stringValue(), r["gcid"].stringValue(),
                 r["tesselId"].stringValue(), r["hash"].stringValue(), r["size"].intValue(), r["time"].intValue()};
  }
  // A key with no row, or with a NULL value, gives nothing.
  std::optional<std::string> setting(const std::string& key) {
    Value v = db_->scalar("SELECT value FROM setting WHERE key = ?", {key});
    if (v.isNull()) return std::nullopt;
    return v.stringValue();
  }
  bool setSetting(const std::string& key, const std::string& value) {
    return db_->execute("INSERT OR REPLACE INTO setting (key, value) VALUES (?, ?)", {key, value});
  }
  // Returns 1 for an empty table, otherwise one past the highest position, so new rows sort last.
  // The table name is pasted into the SQL and is only given literals here.
  std::int64_t nextPosition(const char* table) {
    return db_->scalar(std::string("SELECT IFNULL(MAX(position), 0) + 1 FROM ") + table).intValue();
  }

 private:
  std::unique_ptr<SQLiteDatabase> db_;
};

PhotoService::PhotoService(std::shared_ptr<GatewayService> gateway, std::shared_ptr<DriveService> drive,
                           std::shared_ptr<StorageBackend> storage, std::string dataFolder)
    : gateway_(std::move(gateway)),
      drive_(std::move(drive)),
      storage_(std::move(storage)),
      dataFolder_(std::move(dataFolder)),
      stores_(dataFolder_, "photos-", Store::schema()) {}

PhotoService::~PhotoService() = default;

// The drive's addFile handler is read before `addAction` replaces addFile with `commit`, which
// forwards to it.
void PhotoService::install(LocalService&) {
  driveCommit_ = gateway_->action("addFile");
  driveDelete_ = gateway_->action("delete");
  gateway_->addAction("addFile", [this](const Value& para) { return commit(para); });
  const std::pair<const char*, Handler> actions[] = {
      {"getPhotoInfo", &PhotoService::photoInfo},
      {"getMomentList", &PhotoService::momentList},
      {"getMomentPhotos", &PhotoService::momentPhotos},
      {"getVenueInfoById", &PhotoService::venuesById},
      {"getVenueList", &PhotoService::venueList},
      {"addUserVenue", &PhotoService::addUserVenue},
      {"delUserVenue", &PhotoService::deleteUserVenue},
      {"setMomentVenue", &PhotoService::setMomentVenue},
  };
  // setPhotoPath and deletePhotos are registered apart from these because they release `mu_`
  // around drive calls instead of holding it throughout.
  for (const auto& [name, handler] : actions)
    gateway_->addAction(name, [this, handler = handler](const Value& para) { return dispatch(handler, para); });
  gateway_->addAction("setPhotoPath", [this](const Value& para) { return setPhotoPath(para); });
  gateway_->addAction("delPhotoStreamByPhotoId", [this](const Value& para) { return deletePhotos(para); });
}

// Hashes the content's size as eight little-endian bytes followed by `slice` bytes from the
// middle, zero-padded. For 10 bytes and slice 16: offset 5, five bytes copied, then eleven zeros.
// Empty content hashes eight zero bytes plus `slice` zeros.
std::string PhotoService::fastHash(const platform::Bytes& content, std::size_t slice) {
  std::string message(8 + slice, '\0');
  const auto size = static_cast<std::uint64_t>(content.size());
  for (int i = 0; i < 8; ++i) message[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
  const std::size_t offset = content.size() / 2;
  const std::size_t available = std::min(slice, content.size() - offset);
  std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), available, message.begin() + 8);
  return md5Hex(message);
}

// Callers hold `mu_`.
PhotoService::Store* PhotoService::storeLocked(const std::string& uid) { return stores_.get(uid); }

// The handler runs with `mu_` held throughout, against the store of the request's "uid".
GatewayService::Reply PhotoService::dispatch(Handler handler, const Value& para) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(para["uid"].stringValue());
  if (!store) return failure("10001", "no photo store for this user");
  return (this->*handler)(*store, para);
}

// ---------------------------------------------------------------- commits

GatewayService::Reply PhotoService::commit(const Value& para) {
  // Uploads of any type other than "1", and paths that do not decode, go to the drive unchecked so
  // it gives its own answer.
  if (!driveCommit_) return failure("10001", "no drive");
  if (para["uploadType"].stringValue() != "1") return driveCommit_(para);
  const auto path = decode(para["path"]);
  if (!path) return driveCommit_(para);  // the drive refuses the path

  std::optional<platform::Bytes> bytes;
  if (storage_) {
    if (auto content = storage_->contentByIdOrGcid(para["tesselid"].stringValue()))
      bytes = storage_->contentBytes(content->id);
  }
  // Content that the storage backend cannot find by tesselid is treated as a hash mismatch.
  if (!bytes) return failure(kPhotoErrnoHashMismatch, "the stored content is unknown");
  std::string claimed = para["hash"].stringValue();
  std::transform(claimed.begin(), claimed.end(), claimed.begin(), [](unsigned char c) { return std::tolower(c); });
  // The claimed hash is lowercased first. Pictures must match the 16-byte slice; other files may
  // match either the 16- or the 200-byte slice.
  const bool matches = claimed == fastHash(*bytes, 16) || (!isPictureName(*path) && claimed == fastHash(*bytes, 200));
  if (!matches) return failure(kPhotoErrnoHashMismatch, "the fast hash does not match the content");

  // The photo is recorded only after the drive accepted the file, and `mu_` is not held during
  // that call.
  Reply answer = driveCommit_(para);
  if (answer.errNo != "0") return answer;
  // The id is the encoded path, so committing the same path again updates the existing row.
  const std::string id = encode(*path);
  {
    std::lock_guard lock(mu_);
    Store* store = storeLocked(para["uid"].stringValue());
    if (!store) return failure("10001", "no photo store for this user");
    const std::int64_t time =
        para.find("modifyTime") ? para["modifyTime"].intValue() : static_cast<std::int64_t>(platform::Clock::now());
    std::vector<std::int64_t> days{dayOf(time)};
    // A recommit that moves a photo to another day stamps both the old and the new day.
    if (auto previous = store->photo(id)) days.push_back(dayOf(previous->time));
    if (!store->db().execute("INSERT INTO photo (id, path, gcid, tesselId, hash, size, time) VALUES (?, ?, ?, ?, ?, ?, ?) "
                             "ON CONFLICT (id) DO UPDATE SET path = excluded.path, gcid = excluded.gcid, "
                             "tesselId = excluded.tesselId, hash = excluded.hash, size = excluded.size, "
                             "time = excluded.time",
                             {id, *path, para["gcid"].stringValue(), para["tesselid"].stringValue(), claimed,
                              static_cast<std::int64_t>(bytes->size()), time}))
      return failure("10001", "storage failure");
    touchDaysLocked(*store, days);
  }
  // The drive's answer is returned with the photo id added to its data.
  answer.data["photoid"] = id;
  return answer;
}

// ---------------------------------------------------------------- backup

GatewayService::Reply PhotoService::photoInfo(Store& store, const Value&) {
  List hashes;
  for (const auto& p : store.photos()) hashes.emplace_back(p.fastHash);
  // Hashes in insertion order; the path is empty while no backup path is set.
  return success(Value{{"path", encode(store.setting("backupPath").value_or(""))}, {"infoList", std::move(hashes)}});
}

GatewayService::Reply PhotoService::setPhotoPath(const Value& para) {
  const std::string uid = para["uid"].stringValue();
  const auto path = decode(para["path"]);
  // Only paths that decode to an absolute path are taken.
  if (!path || path->empty() || path->front() != '/') return failure("10001", "bad path");
  {
    std::lock_guard lock(mu_);
    // The store is checked before creating the folder, released for the drive call, then looked up
    // again to save the setting.
    if (!storeLocked(uid)) return failure("10001", "no photo store for this user");
  }
  if (!drive_ || !drive_->addFolder(uid, *path)) return failure("10725", "the folder cannot be made");
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  if (!store || !store->setSetting("backupPath", *path)) return failure("10001", "storage failure");
  return success();
}

GatewayService::Reply PhotoService::deletePhotos(const Value& para) {
  // Ids that are not text, and ids with no photo, are skipped without error.
  if (!para["photoIdList"].isList()) return failure("10001", "no photoIdList");
  const std::string uid = para["uid"].stringValue();
  std::vector<Photo> found;
  {
    std::lock_guard lock(mu_);
    Store* store = storeLocked(uid);
    if (!store) return failure("10001", "no photo store for this user");
    for (const auto& id : para["photoIdList"].list())
      if (auto p = id.isText() ? store->photo(id.text()) : std::nullopt) found.push_back(*p);
  }
  List deleted;
  for (const auto& p : found) {
    if (driveDelete_) {
      Reply r = driveDelete_(Value{{"uid", uid}, {"fList", List{Value(encode(p.path))}}});
      // The first drive failure ends the request with the drive's reply; photos handled before it
      // stay deleted.
      if (r.errNo != "0") return r;
    }
    std::lock_guard lock(mu_);
    Store* store = storeLocked(uid);
    if (!store || !store->db().execute("DELETE FROM photo WHERE id = ?", {p.id}))
      return failure("10001", "storage failure");
    // The photo's day is stamped again, marked deleted if it now holds no photos.
    touchDaysLocked(*store, {dayOf(p.time)});
    deleted.emplace_back(p.id);
  }
  return success(Value{{"deleted", std::move(deleted)}});
}

// ---------------------------------------------------------------- moments and places

GatewayService::Reply PhotoService::momentList(Store& store, const Value& para) {
  const double lastTime = para["lastTime"].doubleValue();
  List rows;
  for (const auto& r :
       store.db().query("SELECT row FROM moment ORDER BY position").value_or(std::vector<platform::SQLiteRow>{})) {
    Value row = parseJSON(r["row"]);
    // Seeded rows with more than seven fields are kept only if field 7 is at least lastTime;
    // shorter rows are always kept.
    if (row.size() > 7 && row.at(7).doubleValue() < lastTime) continue;
    rows.push_back(std::move(row));
  }

  // The days of the photos held: count and earliest time.
  struct DayStat {
    std::int64_t count = 0;
    std::int64_t start = 0;
  };
  std::map<std::int64_t, DayStat> stats;
  for (const auto& r : store.db().query("SELECT time FROM photo").value_or(std::vector<platform::SQLiteRow>{})) {
    const std::int64_t time = r["time"].intValue();
    DayStat& stat = stats[dayOf(time)];
    // Tracks each day's photo count and earliest photo time.
    stat.start = stat.count == 0 ? time : std::min(stat.start, time);
    ++stat.count;
  }
  std::set<std::int64_t> known;
  for (const auto& r : store.db().query("SELECT day FROM dayMoment").value_or(std::vector<platform::SQLiteRow>{}))
    known.insert(r["day"].intValue());
  std::vector<std::int64_t> unstamped;
  for (const auto& [day, stat] : stats)
    if (!known.count(day)) unstamped.push_back(day);
  // Days that hold photos but have no dayMoment row yet are stamped now, so a first listing
  // reports them.
  touchDaysLocked(store, unstamped);

  // Only days stamped at or after lastTime are reported, in day order.
  for (const auto& r : store.db()
                           .query("SELECT day, modifyAt, deleted FROM dayMoment WHERE modifyAt >= ? ORDER BY day",
                                  {lastTime})
                           .value_or(std::vector<platform::SQLiteRow>{})) {
    const std::int64_t day = r["day"].intValue();
    const bool deleted = r["deleted"].intValue() != 0;
    const auto stat = stats.find(day);
    // A deleted or empty day starts at its local midnight: with zone offset 28800, day d starts at
    // d * 86400 - 28800 seconds.
    const std::int64_t start = deleted || stat == stats.end() ? day * kDay - zoneOffset_ : stat->second.start;
    const std::int64_t count = deleted || stat == stats.end() ? 0 : stat->second.count;
    // Nine fields, with modifyAt at index 7, the same index that the lastTime filter reads in
    // seeded rows.
    rows.push_back(List{kDayMomentPrefix + dayText(day), deleted ? "1" : "0", "", "", "", "", std::to_string(start),
                        std::to_string(r["modifyAt"].intValue()), std::to_string(count)});
  }
  // The total counts the rows returned after filtering, seeded and day moments together.
  const auto total = static_cast<std::int64_t>(rows.size());
  return success(Value{{"totalNum", total}, {"moments", std::move(rows)}});
}

GatewayService::Reply PhotoService::momentPhotos(Store& store, const Value& para) {
  if (!para["moments"].isList()) return failure("10001", "no moments");
  platform::Dict moments;
  // Each element's first entry is a moment id; a seeded moment whose photos are set is answered
  // from them.
  for (const auto& pair : para["moments"].list()) {
    const std::string id = pair.at(0).stringValue();
    Value photos = store.db().scalar("SELECT photos FROM moment WHERE remoteId = ?", {id});
    if (!photos.isNull()) {
      moments[id] = Value{{"photos", parseJSON(photos)}};
      continue;
    }
    // Ids that are neither a seeded moment with photos nor a valid day id are left out of the
    // answer.
    const auto day = dayOfMomentId(id);
    if (!day) continue;
    // Takes the photos in the day's zone-shifted window, in time order and then in insertion
    // order; a day with no photos is left out.
    const std::int64_t from = *day * kDay - zoneOffset_;
    List rows;
    for (const auto& r : store.db()
                             .query("SELECT id, path, gcid, tesselId, hash, size, time FROM photo "
                                    "WHERE time >= ? AND time < ? ORDER BY time, rowid",
                                    {from, from + kDay})
                             .value_or(std::vector<platform::SQLiteRow>{}))
      rows.push_back(List{r["id"].stringValue(), r["path"].stringValue(), r["gcid"].stringValue(),
                          r["tesselId"].stringValue(), r["hash"].stringValue(), "0",
                          std::to_string(r["size"].intValue()), std::to_string(r["time"].intValue()), "0"});
    if (!rows.empty()) moments[id] = Value{{"photos", std::move(rows)}};
  }
  return success(Value{{"list", Value{{"moments", Value(std::move(moments))}}}});
}

// ---------------------------------------------------------------- day moments

void PhotoService::setZoneOffset(std::int64_t secondsEastOfGreenwich) {
  std::lock_guard lock(mu_);
  zoneOffset_ = secondsEastOfGreenwich;
}

void PhotoService::setClockOffset(double seconds) {
  std::lock_guard lock(mu_);
  clockOffset_ = seconds;
}

// The adjusted clock, rounded down to whole seconds.
std::int64_t PhotoService::now() const {
  double offset;
  {
    std::lock_guard lock(mu_);
    offset = clockOffset_;
  }
  return static_cast<std::int64_t>(std::floor(platform::Clock::now() + offset));
}

std::string PhotoService::dayMomentId(std::int64_t photoTime) const {
  std::lock_guard lock(mu_);
  return kDayMomentPrefix + dayText(dayOf(photoTime));
}

// Reads `zoneOffset_` without locking; callers hold `mu_`. With zone offset 28800, time 57600
// becomes 86400, day 1; time -1 with no offset gives day -1.
std::int64_t PhotoService::dayOf(std::int64_t photoTime) const { return floorDay(photoTime + zoneOffset_); }

void PhotoService::touchDaysLocked(Store& store, const std::vector<std::int64_t>& days) {
  // Reads `clockOffset_` directly, as `mu_` is held.
  const auto stamp = static_cast<std::int64_t>(std::floor(platform::Clock::now() + clockOffset_));
  // Duplicate days are stamped once.
  for (const std::int64_t day : std::set<std::int64_t>(days.begin(), days.end())) {
    const std::int64_t from = day * kDay - zoneOffset_;
    const std::int64_t count =
        store.db().scalar("SELECT COUNT(*) FROM photo WHERE time >= ? AND time < ?", {from, from + kDay}).intValue();
    const bool known = !store.db().scalar("SELECT day FROM dayMoment WHERE day = ?", {day}).isNull();
    // A day with no photos and no row is skipped, since there is nothing to report; an emptied day
    // that has a row is kept and marked deleted.
    if (count == 0 && !known) continue;
    store.db().execute(
        "INSERT INTO dayMoment (day, modifyAt, deleted) VALUES (?, ?, ?) "
        "ON CONFLICT (day) DO UPDATE SET modifyAt = excluded.modifyAt, deleted = excluded.deleted",
        {day, stamp, count == 0 ? 1 : 0});
  }
}

GatewayService::Reply PhotoService::venuesById(Store& store, const Value& para) {
  if (!para["venueId"].isList()) return failure("10001", "no venueId");
  platform::Dict list;
  for (const auto& id : para["venueId"].list()) {
    Value row = store.db().scalar("SELECT row FROM venue WHERE id = ?", {id.stringValue()});
    // Unknown ids are left out of the list.
    if (!row.isNull()) list[id.stringValue()] = parseJSON(row);
  }
  return success(Value{{"list", Value(std::move(list))}});
}

GatewayService::Reply PhotoService::venueList(Store& store, const Value& para) {
  const std::string keys = para["keys"].stringValue();
  List common, user;
  for (const auto& r : store.db()
                           .query("SELECT row, isUser FROM venue ORDER BY position")
                           .value_or(std::vector<platform::SQLiteRow>{})) {
    Value row = parseJSON(r["row"]);
    // User venues are always listed; common venues only when "keys" is empty or appears in field
    // 6, the name.
    if (r["isUser"].intValue()) {
      user.push_back(std::move(row));
    } else if (keys.empty() || row.at(6).stringValue().find(keys) != std::string::npos) {
      common.push_back(std::move(row));
    }
  }
  return success(Value{{"common_list", std::move(common)}, {"user_list", std::move(user)}});
}

GatewayService::Reply PhotoService::addUserVenue(Store& store, const Value& para) {
  const std::string name = para["name"].stringValue();
  if (name.empty()) return failure("10001", "no name");
  double lng = 0, lat = 0;
  const std::string lnglat = para["lnglat"].stringValue();
  // "lnglat" is optional as "lng,lat"; when it is empty both stay 0.
  if (!lnglat.empty() && std::sscanf(lnglat.c_str(), "%lf,%lf", &lng, &lat) != 2)
    return failure("10001", "bad lnglat");
  const std::int64_t position = store.nextPosition("venue");
  // The id follows the next position: position 5 gives "US_5".
  const std::string id = "US_" + std::to_string(position);
  // Twelve fields, with the name at index 6 where `venueList` filters.
  const Value row = List{id, "", "", "", "", "", name, lng, lat, 0, 0, ""};
  if (!store.db().execute("INSERT INTO venue (id, position, row, isUser) VALUES (?, ?, ?, 1)",
                          {id, position, json(row)}))
    return failure("10001", "storage failure");
  return success(Value{{"venue_id", id}});
}

GatewayService::Reply PhotoService::deleteUserVenue(Store& store, const Value& para) {
  // Only user venues are removed; an unknown id still succeeds.
  if (!store.db().execute("DELETE FROM venue WHERE id = ? AND isUser = 1", {para["venueid"].stringValue()}))
    return failure("10001", "storage failure");
  return success();
}

GatewayService::Reply PhotoService::setMomentVenue(Store& store, const Value& para) {
  if (!para["moments"].isList()) return failure("10001", "no moments");
  // Field 2 of each moment's row is replaced by the pair's second entry. Unknown ids and rows with
  // fewer than three fields are skipped; the first storage failure stops the loop, leaving earlier
  // updates in place.
  for (const auto& pair : para["moments"].list()) {
    const std::string id = pair.at(0).stringValue();
    Value text = store.db().scalar("SELECT row FROM moment WHERE remoteId = ?", {id});
    if (text.isNull()) continue;
    List row = parseJSON(text).list();
    if (row.size() < 3) continue;
    row[2] = pair.at(1).stringValue();
    if (!store.db().execute("UPDATE moment SET row = ? WHERE remoteId = ?", {json(Value(std::move(row))), id}))
      return failure("10001", "storage failure");
  }
  return success();
}

// ---------------------------------------------------------------- seeding and inspection

std::vector<PhotoService::Photo> PhotoService::photos(const std::string& uid) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  return store ? store->photos() : std::vector<Photo>{};
}

std::optional<std::string> PhotoService::backupPath(const std::string& uid) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  return store ? store->setting("backupPath") : std::nullopt;
}

bool PhotoService::addMoment(const std::string& uid, const Value& row) {
  if (!row.isList() || row.size() == 0) return false;
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  // The subselect reads the existing photos before the replace, so a moment that is seeded again
  // keeps its photos but takes a new position at the end.
  return store && store->db().execute(
                      "INSERT OR REPLACE INTO moment (remoteId, position, row, photos) VALUES (?, ?, ?, "
                      "(SELECT photos FROM moment WHERE remoteId = ?))",
                      {row.at(0).stringValue(), store->nextPosition("moment"), json(row), row.at(0).stringValue()});
}

bool PhotoService::setMomentPhotos(const std::string& uid, const std::string& remoteId, const Value& rows) {
  if (!rows.isList()) return false;
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  return store && store->db().execute("UPDATE moment SET photos = ? WHERE remoteId = ?", {json(rows), remoteId}) &&
         store->db().changes() == 1;
}

bool PhotoService::addVenue(const std::string& uid, const Value& row, bool userVenue) {
  if (!row.isList() || row.size() == 0) return false;
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  // Replacing a venue gives it a new position, moving it to the end of the lists.
  return store && store->db().execute("INSERT OR REPLACE INTO venue (id, position, row, isUser) VALUES (?, ?, ?, ?)",
                                      {row.at(0).stringValue(), store->nextPosition("venue"), json(row),
                                       userVenue ? 1 : 0});
}

std::optional<Value> PhotoService::momentRow(const std::string& uid, const std::string& remoteId) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  if (!store) return std::nullopt;
  Value text = store->db().scalar("SELECT row FROM moment WHERE remoteId = ?", {remoteId});
  if (text.isNull()) return std::nullopt;
  return parseJSON(text);
}

}  // namespace localsvc
