/*
 * Serves album, share and TV-box actions through the gateway, and share pages over HTTP, keeping
 * each user's data in a SQLite store of its own. install() registers every action with dispatch(),
 * which takes mu_, picks the store from the request's "uid" and calls the member handler. Handlers
 * validate their parameters, read or write that store, and answer gateway success or failure
 * replies. Photo details come from PhotoService by id, and share keys also go into one shared page
 * index so GET /a/<key> can find the owning user's store.
 */
#include "testing/album_service.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <openssl/rand.h>

#include "platform/core/clock.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/json.h"
#include "platform/text/utf16.h"

namespace localsvc {
namespace {

using platform::List;
using platform::SQLiteDatabase;
using platform::SQLiteRow;
using platform::Value;
using Reply = GatewayService::Reply;

using gateway::decode;
using gateway::encode;
using gateway::failure;
using gateway::success;
using gateway::json;
using gateway::parseJSON;


// A parameter sent as a number (an integer, or a real without fraction).
std::optional<std::int64_t> numberParam(const Value& para, const char* key) {
  // Accepts 3 and 3.0 but refuses 3.5 and the text "3"; a real without a fraction is read through
  // intValue.
  const Value* v = para.find(key);
  if (!v) return std::nullopt;
  if (v->isInteger()) return v->intValue();
  if (v->isReal() && std::floor(v->doubleValue()) == v->doubleValue()) return v->intValue();
  return std::nullopt;
}

std::optional<std::string> textParam(const Value& para, const char* key) {
  const Value* v = para.find(key);
  if (!v || !v->isText()) return std::nullopt;
  return v->text();
}

// A list of texts; nothing when it is no list or holds another type.
std::optional<std::vector<std::string>> textsParam(const Value& para, const char* key) {
  // ["a","b"] gives both texts; ["a", 1], a non-list or a missing key gives nothing.
  const Value* v = para.find(key);
  if (!v || !v->isList()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : v->list()) {
    if (!item.isText()) return std::nullopt;
    out.push_back(item.text());
  }
  return out;
}

Reply badParameter(const char* key) { return failure(kAlbumErrnoBadParameter, std::string("bad ") + key); }
Reply storageFailure() { return failure(kAlbumErrnoBadParameter, "storage failure"); }

// A failed query reads as no rows, so lookups after a failure behave like empty results.
std::vector<SQLiteRow> rowsOf(std::optional<std::vector<SQLiteRow>> rows) { return rows.value_or(std::vector<SQLiteRow>{}); }

}  // namespace

class AlbumService::Store {
 public:
  // Members get a store-wide autoincrement position and a unique (album, photo) pair; the box
  // position and the counter table back box order and box ids.
  static const std::vector<const char*>& schema() {
    static const std::vector<const char*> statements = {
        "CREATE TABLE IF NOT EXISTS album (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
        "modifyTime INTEGER NOT NULL, coverPhotoId TEXT, shareKey TEXT, shareTime INTEGER NOT NULL DEFAULT 0, "
        "tvUid TEXT)",
        "CREATE TABLE IF NOT EXISTS member (albumId INTEGER NOT NULL, photoId TEXT NOT NULL, "
        "position INTEGER PRIMARY KEY AUTOINCREMENT, UNIQUE (albumId, photoId))",
        "CREATE TABLE IF NOT EXISTS share (key TEXT PRIMARY KEY, albumId INTEGER, photoIds TEXT, templateId INTEGER)",
        "CREATE TABLE IF NOT EXISTS box (uid TEXT PRIMARY KEY, serial TEXT NOT NULL, name TEXT NOT NULL, "
        "position INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS counter (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    };
    return statements;
  }
  explicit Store(std::unique_ptr<SQLiteDatabase> db) : db_(std::move(db)) {}

  SQLiteDatabase& db() { return *db_; }

  bool albumExists(std::int64_t id) { return db_->scalar("SELECT COUNT(*) FROM album WHERE id = ?", {id}).intValue() > 0; }
  bool boxExists(const std::string& uid) {
    return db_->scalar("SELECT COUNT(*) FROM box WHERE uid = ?", {uid}).intValue() > 0;
  }
  // The next number of a named counter (keys and box ids never repeat).
  std::int64_t next(const std::string& name) {
    // Upsert then read: the first call for a name returns 1, then 2, 3 and so on, and values never
    // go back even after the rows that used them are deleted.
    db_->execute("INSERT INTO counter (name, value) VALUES (?, 1) ON CONFLICT (name) DO UPDATE SET value = value + 1",
                 {name});
    return db_->scalar("SELECT value FROM counter WHERE name = ?", {name}).intValue();
  }
  std::vector<std::string> photoIds(std::int64_t albumId) {
    std::vector<std::string> out;
    // Ordering by the autoincrement position lists photos in the order they were first added.
    for (const auto& r : rowsOf(db_->query("SELECT photoId FROM member WHERE albumId = ? ORDER BY position", {albumId})))
      out.push_back(r["photoId"].stringValue());
    return out;
  }
  void touch(std::int64_t albumId) {
    // modifyTime is stored as whole seconds of platform::Clock.
    db_->execute("UPDATE album SET modifyTime = ? WHERE id = ?",
                 {static_cast<std::int64_t>(platform::Clock::now()), albumId});
  }

 private:
  std::unique_ptr<SQLiteDatabase> db_;
};

AlbumService::AlbumService(std::shared_ptr<GatewayService> gateway, std::shared_ptr<PhotoService> photos,
                           std::string dataFolder)
    : gateway_(std::move(gateway)),
      photos_(std::move(photos)),
      dataFolder_(std::move(dataFolder)),
      stores_(dataFolder_, "albums-", Store::schema()) {}

AlbumService::~AlbumService() = default;

void AlbumService::install(LocalService& host) {
  host.route("GET", "/a/([^/?]+)", [this](const httplib::Request& req, httplib::Response& res) { sharePage(req, res); });
  const std::pair<const char*, Handler> actions[] = {
      {"getAlbumListToDevc", &AlbumService::albumList},
      {"getPhotoList", &AlbumService::photoList},
      {"addAlbum", &AlbumService::addAlbum},
      {"delAlbum", &AlbumService::deleteAlbum},
      {"setAlbumName", &AlbumService::renameAlbum},
      {"setAlbumPhotoByPhotoId", &AlbumService::setPhotos},
      {"setAlbumCoverByPhotoId", &AlbumService::setCover},
      {"shareAlbum", &AlbumService::shareAlbum},
      {"sharePhotosByPhotoId", &AlbumService::sharePhotoIds},
      {"sharePhotos", &AlbumService::sharePaths},
      {"cancleAlbumShare", &AlbumService::cancelShare},
      {"shareAlbumToTv", &AlbumService::bindAlbum},
      {"shareAlbumListToDevc", &AlbumService::bindAlbums},
      {"removeAlbum", &AlbumService::unbindAlbum},
      {"getDevcList", &AlbumService::boxList},
      {"addNewDevc", &AlbumService::addBox},
      {"unBindDevc", &AlbumService::removeBox},
      {"renameDevc", &AlbumService::renameBox},
  };
  // Each lambda holds its own copy of the member pointer and captures this, so the service must
  // outlive the gateway's use of these actions.
  for (const auto& [name, handler] : actions)
    gateway_->addAction(name, [this, handler = handler](const Value& para) { return dispatch(handler, para); });
}

AlbumService::Store* AlbumService::storeLocked(const std::string& uid) { return stores_.get(uid); }

GatewayService::Reply AlbumService::dispatch(Handler handler, const Value& para) {
  std::lock_guard lock(mu_);
  // A request without a uid text passes an empty string; a null store answers a failure instead of
  // calling the handler.
  Store* store = storeLocked(para["uid"].stringValue());
  if (!store) return failure(kAlbumErrnoBadParameter, "no album store for this user");
  return (this->*handler)(*store, para);
}

std::optional<PhotoService::Photo> AlbumService::photoOf(const std::string& uid, const std::string& photoId) {
  // The photo service never calls back here, so its lock is taken under ours.
  if (!photos_) return std::nullopt;
  // A linear scan over the user's photos on each lookup; an id the photo service does not list
  // gives nothing.
  for (auto& p : photos_->photos(uid))
    if (p.id == photoId) return p;
  return std::nullopt;
}

// ---------------------------------------------------------------- albums

GatewayService::Reply AlbumService::albumList(Store& store, const Value& para) {
  // With unusableAlbumList_ set, infoList is a text instead of a list.
  if (unusableAlbumList_) return success(Value{{"infoList", "unusable"}});
  const std::string uid = para["uid"].stringValue();
  List rows;
  for (const auto& r : rowsOf(store.db().query(
           "SELECT a.id, a.name, a.modifyTime, a.coverPhotoId, a.shareKey, a.shareTime, a.tvUid, b.name AS tvName "
           "FROM album a LEFT JOIN box b ON b.uid = a.tvUid ORDER BY a.id"))) {
    const std::int64_t id = r["id"].intValue();
    const auto count = static_cast<std::int64_t>(store.photoIds(id).size());
    std::string coverPath, coverGcid, coverTessel;
    // A cover the photo service does not know leaves all three cover fields empty.
    if (!r["coverPhotoId"].isNull()) {
      if (auto cover = photoOf(uid, r["coverPhotoId"].stringValue())) {
        coverPath = cover->path;
        coverGcid = cover->gcid + "|" + cover->tesselId;
        coverTessel = cover->tesselId;
      }
    }
    const bool bound = !r["tvUid"].isNull();
    // Each row is a positional list: id, encoded name, photo count, modify time, encoded cover
    // path, the cover's "gcid|tesselId", an empty field, "1" when shared and "0" when not, share
    // key, share time, cover tessel id, and a [box uid, encoded box name] pair, which is ["0", ""]
    // for an album on no box.
    rows.push_back(List{id, encode(r["name"].stringValue()), count, r["modifyTime"].intValue(), encode(coverPath),
                        coverGcid, "", r["shareKey"].isNull() ? "0" : "1", r["shareKey"].stringValue(),
                        r["shareTime"].intValue(), coverTessel,
                        List{bound ? r["tvUid"].stringValue() : std::string("0"),
                             bound ? encode(r["tvName"].stringValue()) : std::string()}});
  }
  return success(Value{{"infoList", std::move(rows)}});
}

GatewayService::Reply AlbumService::photoList(Store& store, const Value& para) {
  const auto text = textParam(para, "albumId");
  // Both albumId and lastTime must be texts; lastTime's value is not read otherwise.
  if (!text || !textParam(para, "lastTime")) return badParameter("albumId or lastTime");
  char* end = nullptr;
  const std::int64_t id = std::strtoll(text->c_str(), &end, 10);
  // strtoll must consume the whole text: "12" passes, while "" and "12a" are refused.
  if (text->empty() || *end != '\0') return badParameter("albumId");
  if (!store.albumExists(id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  const std::string uid = para["uid"].stringValue();
  List rows;
  for (const auto& photoId : store.photoIds(id)) {
    // A member the photo service does not know still gets a row with default fields and its photo
    // id.
    const auto p = photoOf(uid, photoId).value_or(PhotoService::Photo{});
    rows.push_back(List{p.gcid, p.tesselId, encode(p.path), p.fastHash, p.size, p.time, "0", "0", photoId});
  }
  return success(Value{{"lastTime", static_cast<std::int64_t>(platform::Clock::now())}, {"infoList", std::move(rows)}});
}

GatewayService::Reply AlbumService::addAlbum(Store& store, const Value& para) {
  const auto name = decode(para["name"]);
  // The client takes every space out of a new name; one that still holds a
  // space, or nothing, is refused.
  if (!textParam(para, "name") || !name || name->empty() || name->find(' ') != std::string::npos)
    return badParameter("name");
  if (!store.db().execute("INSERT INTO album (name, modifyTime) VALUES (?, ?)",
                          {*name, static_cast<std::int64_t>(platform::Clock::now())}))
    return storageFailure();
  // The id comes from an AUTOINCREMENT rowid, so ids of deleted albums are not handed out again.
  return success(Value{{"albumId", store.db().lastInsertRowId()}});
}

GatewayService::Reply AlbumService::deleteAlbum(Store& store, const Value& para) {
  const auto id = numberParam(para, "albumId");
  if (!id) return badParameter("albumId");
  if (!store.albumExists(*id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  // Member rows are deleted before the album row.
  if (!store.db().execute("DELETE FROM member WHERE albumId = ?", {*id}) ||
      !store.db().execute("DELETE FROM album WHERE id = ?", {*id}))
    return storageFailure();
  return success();
}

GatewayService::Reply AlbumService::renameAlbum(Store& store, const Value& para) {
  const auto id = numberParam(para, "albumId");
  const auto name = decode(para["name"]);
  if (!id || !textParam(para, "name") || !name || name->empty()) return badParameter("albumId or name");
  if (!store.albumExists(*id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  if (!store.db().execute("UPDATE album SET name = ? WHERE id = ?", {*name, *id})) return storageFailure();
  // Renaming updates modifyTime; setCover does not.
  store.touch(*id);
  return success();
}

GatewayService::Reply AlbumService::setPhotos(Store& store, const Value& para) {
  const auto id = numberParam(para, "albumId");
  const auto type = numberParam(para, "setType");
  const auto ids = textsParam(para, "photoIdList");
  // setType 1 adds the listed photos and 2 removes them. Any other value, a non-number, or a list
  // with a non-text item is refused before any write.
  if (!id || !type || (*type != 1 && *type != 2) || !ids) return badParameter("albumId, setType or photoIdList");
  if (!store.albumExists(*id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  for (const auto& photoId : *ids) {
    // INSERT OR IGNORE on the unique pair makes re-adding a photo a no-op that keeps its first
    // position.
    const bool ok = *type == 1
                        ? store.db().execute("INSERT OR IGNORE INTO member (albumId, photoId) VALUES (?, ?)", {*id, photoId})
                        : store.db().execute("DELETE FROM member WHERE albumId = ? AND photoId = ?", {*id, photoId});
    // A failed write stops the loop, and ids earlier in the list stay applied.
    if (!ok) return storageFailure();
  }
  if (*type == 2) {
    // After a removal, a cover that is no longer a member is cleared; an album with no cover is
    // untouched because NULL NOT IN matches nothing.
    store.db().execute(
        "UPDATE album SET coverPhotoId = NULL WHERE id = ? AND coverPhotoId NOT IN (SELECT photoId FROM member WHERE "
        "albumId = ?)",
        {*id, *id});
  }
  store.touch(*id);
  return success();
}

GatewayService::Reply AlbumService::setCover(Store& store, const Value& para) {
  const auto id = numberParam(para, "albumId");
  const auto photoId = textParam(para, "photoId");
  if (!id || !photoId) return badParameter("albumId or photoId");
  if (!store.albumExists(*id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  const auto members = store.photoIds(*id);
  // The cover must be a current member of the album.
  if (std::find(members.begin(), members.end(), *photoId) == members.end())
    return failure(kAlbumErrnoNotInAlbum, "the photo is not in this album");
  if (!store.db().execute("UPDATE album SET coverPhotoId = ? WHERE id = ?", {*photoId, *id})) return storageFailure();
  return success();
}

// ---------------------------------------------------------------- shares

GatewayService::Reply AlbumService::shareAlbum(Store& store, const Value& para) {
  const auto id = numberParam(para, "albumId");
  // templateId is optional here, but when present it must be a whole number.
  if (!id || (para.find("templateId") && !numberParam(para, "templateId"))) return badParameter("albumId or templateId");
  if (!store.albumExists(*id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  const auto templateId = numberParam(para, "templateId");
  const std::string key = newShareKey('A');
  if (key.empty()) return storageFailure();
  // Each call makes a new key, which becomes the album's shareKey with shareTime set to now;
  // templateId is stored as NULL when absent.
  if (!store.db().execute("INSERT INTO share (key, albumId, templateId) VALUES (?, ?, ?)",
                          {key, *id, templateId ? Value(*templateId) : Value()}) ||
      !store.db().execute("UPDATE album SET shareKey = ?, shareTime = ? WHERE id = ?",
                          {key, static_cast<std::int64_t>(platform::Clock::now()), *id}))
    return storageFailure();
  // The page index maps the key to the uid so sharePage can open this user's store.
  if (!indexPageLocked(key, para["uid"].stringValue())) return storageFailure();
  return success(Value{{"shareKey", key}});
}

GatewayService::Reply AlbumService::sharePhotoIds(Store& store, const Value& para) {
  const auto ids = textsParam(para, "photoIdList");
  const auto templateId = numberParam(para, "templateId");
  // Here templateId is required and must be 0 or 1, and the list must not be empty.
  if (!ids || ids->empty() || !templateId) return badParameter("photoIdList or templateId");
  if (*templateId != 0 && *templateId != 1) return badParameter("templateId");
  const std::string uid = para["uid"].stringValue();
  for (const auto& id : *ids)
    if (!photoOf(uid, id)) return failure(kAlbumErrnoNoPhoto, "no such photo");
  const std::string key = newShareKey('P');
  if (key.empty() ||
      !store.db().execute("INSERT INTO share (key, photoIds, templateId) VALUES (?, ?, ?)",
                          {key, json(para["photoIdList"]), *templateId}) ||
      !indexPageLocked(key, uid))
    return storageFailure();
  return success(Value{{"shareKey", key}});
}

GatewayService::Reply AlbumService::sharePaths(Store& store, const Value& para) {
  // Paths are not checked against the photo service; the list is kept as JSON in the same photoIds
  // column.
  const auto ids = textsParam(para, "pathList");
  if (!ids || ids->empty()) return badParameter("pathList");
  const std::string key = newShareKey('P');
  if (key.empty() ||
      !store.db().execute("INSERT INTO share (key, photoIds) VALUES (?, ?)", {key, json(para["pathList"])}) ||
      !indexPageLocked(key, para["uid"].stringValue()))
    return storageFailure();
  return success(Value{{"shareKey", key}});
}

GatewayService::Reply AlbumService::cancelShare(Store& store, const Value& para) {
  const auto key = textParam(para, "shareKey");
  if (!key) return badParameter("shareKey");
  // The key must exist in this user's store.
  if (store.db().scalar("SELECT COUNT(*) FROM share WHERE key = ?", {*key}).intValue() == 0)
    return failure(kAlbumErrnoNoShare, "no such share");
  // The page index entry goes first; a failure to open or delete there is not reported.
  if (SQLiteDatabase* pages = pagesLocked()) pages->execute("DELETE FROM page WHERE key = ?", {*key});
  if (!store.db().execute("DELETE FROM share WHERE key = ?", {*key}) ||
      !store.db().execute("UPDATE album SET shareKey = NULL, shareTime = 0 WHERE shareKey = ?", {*key}))
    return storageFailure();
  return success();
}

std::string AlbumService::newShareKey(char kind) {
  unsigned char random[8];
  // A failed RAND_bytes answers an empty key, which every caller turns into a storage failure.
  if (RAND_bytes(random, sizeof random) != 1) return {};
  std::string key(1, kind);
  char hex[3];
  for (unsigned char byte : random) {
    // Each byte gives two lower-case hex digits, and hex holds those plus the terminating NUL; a
    // key is the kind letter followed by 16 digits, 17 characters in all.
    std::snprintf(hex, sizeof hex, "%02x", byte);
    key += hex;
  }
  return key;
}

SQLiteDatabase* AlbumService::pagesLocked() {
  // Opened on first use; after a failure pages_ stays empty and the next call tries again.
  if (!pages_) {
    std::error_code ec;
    std::filesystem::create_directories(dataFolder_, ec);
    auto db = SQLiteDatabase::open((std::filesystem::path(dataFolder_) / "album-share-pages.sqlite").string());
    if (!db || !db->execute("CREATE TABLE IF NOT EXISTS page (key TEXT PRIMARY KEY, uid TEXT NOT NULL)")) return nullptr;
    pages_ = std::move(db);
  }
  return pages_.get();
}

bool AlbumService::indexPageLocked(const std::string& key, const std::string& uid) {
  SQLiteDatabase* pages = pagesLocked();
  // OR REPLACE points an existing key at the given uid.
  return pages && pages->execute("INSERT OR REPLACE INTO page (key, uid) VALUES (?, ?)", {key, uid});
}

namespace {

// Escapes the five HTML-special characters so user names appear as text in the page.
std::string escapeHTML(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

void AlbumService::sharePage(const httplib::Request& req, httplib::Response& res) {
  // The first regex capture is the key; with no capture the empty key finds no page.
  const std::string key = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  const bool preview = req.has_param("preview") && req.get_param_value("preview") == "1";
  std::string title, detail;
  {
    std::lock_guard lock(mu_);
    SQLiteDatabase* pages = pagesLocked();
    // Lookup runs key to uid, to store, to share row; any missing link leaves title empty, which
    // answers 404 below.
    const Value uid = pages ? pages->scalar("SELECT uid FROM page WHERE key = ?", {key}) : Value();
    Store* store = uid.isText() ? storeLocked(uid.stringValue()) : nullptr;
    const auto rows = store ? rowsOf(store->db().query("SELECT albumId, photoIds FROM share WHERE key = ?", {key}))
                            : std::vector<SQLiteRow>{};
    if (!rows.empty()) {
      const auto& row = rows.front();
      // An album share has a numeric albumId. A photo share holds a JSON list, whose length is
      // shown, or 0 when it cannot be read.
      if (row["albumId"].isNumber()) {
        const Value name = store->db().scalar("SELECT name FROM album WHERE id = ?", {row["albumId"].intValue()});
        // The count is the album's current membership, not its size when shared.
        const auto count = store->photoIds(row["albumId"].intValue()).size();
        title = "相册分享";
        detail = name.stringValue() + " · " +
                 std::to_string(count) + " 张照片";
      } else {
        const auto ids = platform::JSONSerialization::JSONObjectWithString(row["photoIds"].stringValue());
        title = "照片分享";
        detail = std::to_string(ids && ids->isList() ? ids->size() : 0) + " 张照片";
      }
    }
  }
  // The response is built after the lock is released.
  if (title.empty()) {
    res.status = 404;
    res.set_content("<html><head><title>分享不存在</title></head><body>分享不存在</body></html>", "text/html; charset=utf-8");
    return;
  }
  // Only preview=1 marks a preview; other values are ignored.
  if (preview) title = "分享预览 - " + title;
  res.set_content("<html><head><meta charset=\"utf-8\"><title>" + escapeHTML(title) + "</title></head><body><h1>" +
                      escapeHTML(title) + "</h1><p>" + escapeHTML(detail) + "</p></body></html>",
                  "text/html; charset=utf-8");
}

// ---------------------------------------------------------------- TV boxes

GatewayService::Reply AlbumService::bindAlbum(Store& store, const Value& para) {
  const auto id = numberParam(para, "albumId");
  const auto oldUid = textParam(para, "oldTvUid");
  const auto newUid = textParam(para, "newTvUid");
  if (!id || !oldUid || !newUid) return badParameter("albumId, oldTvUid or newTvUid");
  if (!store.albumExists(*id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  if (!store.boxExists(*newUid)) return failure(kAlbumErrnoNoBox, "no such box");
  // The old box must be the album's own ("0" for an album on no box).
  const auto rows = rowsOf(store.db().query("SELECT tvUid FROM album WHERE id = ?", {*id}));
  // An album on no box counts as "0", so binding an unbound album needs oldTvUid "0".
  const std::string current = rows.empty() || rows[0]["tvUid"].isNull() ? std::string("0") : rows[0]["tvUid"].stringValue();
  if (*oldUid != current) return failure(kAlbumErrnoNoBox, "not the album's box");
  if (!store.db().execute("UPDATE album SET tvUid = ? WHERE id = ?", {*newUid, *id})) return storageFailure();
  return success();
}

GatewayService::Reply AlbumService::bindAlbums(Store& store, const Value& para) {
  const Value* list = para.find("albumIdList");
  const auto uid = textParam(para, "tvUid");
  if (!list || !list->isList() || !uid) return badParameter("albumIdList or tvUid");
  std::vector<std::int64_t> ids;
  for (const auto& v : list->list()) {
    // Unlike numberParam, only integer values are accepted here, so 3.0 is refused.
    if (!v.isInteger()) return badParameter("albumIdList");
    ids.push_back(v.intValue());
  }
  if (!store.boxExists(*uid)) return failure(kAlbumErrnoNoBox, "no such box");
  // All albums are checked before any update, so one unknown id leaves every album unchanged.
  for (auto id : ids)
    if (!store.albumExists(id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  for (auto id : ids)
    if (!store.db().execute("UPDATE album SET tvUid = ? WHERE id = ?", {*uid, id})) return storageFailure();
  return success();
}

GatewayService::Reply AlbumService::unbindAlbum(Store& store, const Value& para) {
  const auto id = numberParam(para, "albumId");
  if (!id) return badParameter("albumId");
  if (!store.albumExists(*id)) return failure(kAlbumErrnoNoAlbum, "no such album");
  if (!store.db().execute("UPDATE album SET tvUid = NULL WHERE id = ?", {*id})) return storageFailure();
  return success();
}

GatewayService::Reply AlbumService::boxList(Store& store, const Value&) {
  List rows;
  // Boxes are listed by position, which is the counter value given when each was added.
  for (const auto& b : rowsOf(store.db().query("SELECT uid, serial, name FROM box ORDER BY position"))) {
    List albums;
    for (const auto& a :
         rowsOf(store.db().query("SELECT id, name FROM album WHERE tvUid = ? ORDER BY id", {b["uid"].stringValue()})))
      albums.push_back(List{a["id"].intValue(), encode(a["name"].stringValue())});
    rows.push_back(
        List{b["uid"].stringValue(), encode(b["name"].stringValue()), b["serial"].stringValue(), std::move(albums)});
  }
  // The body is a bare list, not an object.
  return success(Value(std::move(rows)));
}

GatewayService::Reply AlbumService::addBox(Store& store, const Value& para) {
  const auto serial = textParam(para, "devc_serial");
  const auto name = decode(para["tv_note"]);
  // The serial must be 9 UTF-16 code units long, and a name that fails decoding is refused.
  if (!serial || platform::utf16Length(*serial) != 9 || !textParam(para, "tv_note") || !name)
    return badParameter("devc_serial or tv_note");
  if (store.db().scalar("SELECT COUNT(*) FROM box WHERE serial = ?", {*serial}).intValue() > 0)
    return failure(kAlbumErrnoBoxBound, "this box is bound already");
  // The third box ever added to this store gets "TV3"; numbers of removed boxes are not reused.
  const std::int64_t n = store.next("box");
  const std::string uid = "TV" + std::to_string(n);
  if (!store.db().execute("INSERT INTO box (uid, serial, name, position) VALUES (?, ?, ?, ?)", {uid, *serial, *name, n}))
    return storageFailure();
  Reply reply = success(Value{{"userid", uid}});
  // The uid is answered both inside the data and at the reply's top level.
  reply.topLevel["userid"] = uid;
  return reply;
}

GatewayService::Reply AlbumService::removeBox(Store& store, const Value& para) {
  const auto uid = textParam(para, "userid");
  if (!uid) return badParameter("userid");
  if (!store.boxExists(*uid)) return failure(kAlbumErrnoNoBox, "no such box");
  // Albums on the box are unbound before the box is deleted, so none keeps the uid of a missing
  // box.
  if (!store.db().execute("UPDATE album SET tvUid = NULL WHERE tvUid = ?", {*uid}) ||
      !store.db().execute("DELETE FROM box WHERE uid = ?", {*uid}))
    return storageFailure();
  return success();
}

GatewayService::Reply AlbumService::renameBox(Store& store, const Value& para) {
  const auto uid = textParam(para, "userid");
  const auto name = decode(para["newName"]);
  if (!uid || !textParam(para, "newName") || !name) return badParameter("userid or newName");
  if (!store.boxExists(*uid)) return failure(kAlbumErrnoNoBox, "no such box");
  if (!store.db().execute("UPDATE box SET name = ? WHERE uid = ?", {*name, *uid})) return storageFailure();
  return success();
}

// ---------------------------------------------------------------- inspection

std::vector<AlbumService::Album> AlbumService::albums(const std::string& uid) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  std::vector<Album> out;
  // A user without a store gets an empty list.
  if (!store) return out;
  for (const auto& r : rowsOf(store->db().query("SELECT id, name, coverPhotoId, shareKey, tvUid FROM album ORDER BY id"))) {
    Album a;
    a.id = r["id"].intValue();
    a.name = r["name"].stringValue();
    a.photoIds = store->photoIds(a.id);
    if (!r["coverPhotoId"].isNull()) a.coverPhotoId = r["coverPhotoId"].stringValue();
    if (!r["shareKey"].isNull()) a.shareKey = r["shareKey"].stringValue();
    if (!r["tvUid"].isNull()) a.tvUid = r["tvUid"].stringValue();
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<AlbumService::Box> AlbumService::tvs(const std::string& uid) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  std::vector<Box> out;
  if (!store) return out;
  for (const auto& r : rowsOf(store->db().query("SELECT uid, serial, name FROM box ORDER BY position")))
    out.push_back(Box{r["uid"].stringValue(), r["serial"].stringValue(), r["name"].stringValue()});
  return out;
}

std::vector<AlbumService::Share> AlbumService::shares(const std::string& uid) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  std::vector<Share> out;
  if (!store) return out;
  // rowid order is the order in which shares were made.
  for (const auto& r : rowsOf(store->db().query("SELECT key, albumId, photoIds, templateId FROM share ORDER BY rowid"))) {
    Share s;
    s.key = r["key"].stringValue();
    if (!r["albumId"].isNull()) s.albumId = r["albumId"].intValue();
    // The stored JSON holds photo ids or paths, depending on which action made the share.
    if (!r["photoIds"].isNull()) s.photoIds = parseJSON(r["photoIds"]);
    if (!r["templateId"].isNull()) s.templateId = r["templateId"].intValue();
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace localsvc
