/*
 * Keeps each user's file tree in its own SQLite file and serves the drive's gateway actions and
 * three web routes over it. install registers each action with the gateway. Every action call then
 * goes through dispatch, which takes the service mutex, opens or reuses the user's Tree and runs
 * the handler in one transaction that rolls back when errNo is not "0". A second database, shared
 * by all users, holds share groups, invitations and link-page codes. Whenever a folder's direct
 * entries change, its stamp is set from a per-tree revision counter, and list compares that stamp
 * with the client's modiTime.
 */
#include "testing/drive_service.h"

#include <algorithm>
#include <cctype>

#include <openssl/rand.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"

namespace localsvc {
namespace {

using platform::List;
using platform::SQLiteDatabase;
using platform::Value;
using Reply = GatewayService::Reply;

// The root row the schema inserts with parent 0. resolve starts from it, and pathOf and isWithin
// stop at it.
constexpr std::int64_t kRootId = 1;
constexpr const char* kTotalSpace = "10737418240";  // 10 GiB for every account
// select reads these columns by index 0 to 11, so the order here and there must change together.
constexpr const char* kColumns =
    "id, parent, name, isDir, gcid, tesselId, size, uploadTime, modifyTime, shareId, hostId, stamp";

using gateway::decode;
using gateway::encode;
using gateway::failure;
using gateway::isSafeUid;
using gateway::success;

// The components of a path; nothing when one is "." or "..".
std::optional<std::vector<std::string>> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // The '<=' makes the loop read the piece after the last slash too. Empty pieces are dropped:
  // 'a//b/' gives [a, b], and '' or '/' gives no parts, which means the root.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view c = path.substr(i, slash - i);
    if (c == "." || c == "..") return std::nullopt;
    if (!c.empty()) out.emplace_back(c);
    i = slash + 1;
  }
  return out;
}

// The error number of a name no entry may have, or "".
std::string nameProblem(std::string_view name) {
  // An empty result means the name is allowed, and callers test it with empty(). The 255 limit
  // counts bytes, not characters.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return "10725";
  if (name.size() > 255) return "10721";
  return "";
}

std::string text(sqlite3_stmt* stmt, int c) {
  // The text pointer is fetched before the byte count, so the count is of that text. Using the
  // count keeps embedded NUL bytes, and a NULL column gives an empty string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))) : std::string();
}

std::int64_t now() { return static_cast<std::int64_t>(platform::Clock::now()); }

}  // namespace

// One user's tree: the open file and the queries over it. Used under the
// drive's lock only.
class DriveService::Tree {
 public:
  // Every statement is idempotent (IF NOT EXISTS, INSERT OR IGNORE), so reopening an existing file
  // keeps its rows. The first failing statement makes the open fail.
  static std::unique_ptr<Tree> open(const std::string& uid, const std::string& file) {
    auto db = SQLiteDatabase::open(file);
    if (!db) return nullptr;
    // UNIQUE (parent, name) backs every name-clash check. The root row is id 1 with stamp 1, and
    // the revision starts at 1, so the first change stamps 2.
    static const char* const kSchema[] = {
        "PRAGMA journal_mode = WAL",
        "PRAGMA synchronous = NORMAL",
        "CREATE TABLE IF NOT EXISTS node (id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, "
        "isDir INTEGER NOT NULL, gcid TEXT NOT NULL DEFAULT '', tesselId TEXT NOT NULL DEFAULT '', "
        "size INTEGER NOT NULL DEFAULT 0, uploadTime INTEGER NOT NULL DEFAULT 0, "
        "modifyTime INTEGER NOT NULL DEFAULT 0, shareId TEXT NOT NULL DEFAULT '0', "
        "hostId INTEGER NOT NULL DEFAULT 0, stamp INTEGER NOT NULL DEFAULT 0, UNIQUE (parent, name))",
        "CREATE INDEX IF NOT EXISTS node_listing ON node (parent, isDir DESC, name)",
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS link (code TEXT PRIMARY KEY, node INTEGER NOT NULL)",
        "INSERT OR IGNORE INTO meta VALUES ('revision', 1)",
        "INSERT OR IGNORE INTO node (id, parent, name, isDir, stamp) VALUES (1, 0, '', 1, 1)",
    };
    for (const char* sql : kSchema) {
      if (!db->execute(sql)) return nullptr;
    }
    return std::unique_ptr<Tree>(new Tree(uid, std::move(db)));
  }

  // The tree's owner. It is stored as a share group's owner and used to look up the owner's
  // invitation addresses.
  const std::string uid;
  SQLiteDatabase& db() { return *db_; }

  // Runs `action` in one transaction, kept only when it succeeds.
  Reply inTransaction(const std::function<Reply()>& action) {
    // Cleared first, so this transaction's first revision() call bumps the counter once and every
    // stamp written in it shares that value. A value kept from before would reuse an older
    // revision.
    revision_.reset();
    if (!db_->beginTransaction()) return failure("10001", "storage failure");
    Reply reply = action();
    // When errNo is not "0", everything the action wrote is rolled back, such as the deletes
    // remove made for earlier items before a later item failed. A failed commit turns a success
    // into a storage failure.
    if (reply.errNo == "0") {
      if (!db_->commit()) return failure("10001", "storage failure");
    } else {
      db_->rollback();
    }
    return reply;
  }

  std::vector<Entry> select(const std::string& where, const List& args) {
    std::vector<Entry> out;
    // where is pasted in as SQL, so callers pass fixed text with '?' placeholders and put the
    // values in args. The callback returns true to keep reading rows.
    db_->forEachRow(std::string("SELECT ") + kColumns + " FROM node WHERE " + where, args, [&](sqlite3_stmt* s) {
      Entry e;
      e.nodeId = sqlite3_column_int64(s, 0);
      e.parentId = sqlite3_column_int64(s, 1);
      e.name = text(s, 2);
      e.isDir = sqlite3_column_int64(s, 3) != 0;
      e.gcid = text(s, 4);
      e.tesselId = text(s, 5);
      e.size = sqlite3_column_int64(s, 6);
      e.uploadTime = sqlite3_column_int64(s, 7);
      e.modifyTime = sqlite3_column_int64(s, 8);
      e.shareId = text(s, 9);
      e.hostId = sqlite3_column_int64(s, 10);
      e.stamp = sqlite3_column_int64(s, 11);
      out.push_back(std::move(e));
      return true;
    });
    return out;
  }
  std::optional<Entry> first(const std::string& where, const List& args) {
    auto found = select(where + " LIMIT 1", args);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
  }
  std::optional<Entry> byId(std::int64_t id) { return first("id = ?", {id}); }
  std::optional<Entry> child(std::int64_t parent, const std::string& name) {
    return first("parent = ? AND name = ?", {parent, name});
  }
  std::vector<Entry> children(std::int64_t parent, std::int64_t offset, std::int64_t limit) {
    // A limit of -1 means no limit in SQLite, and names and copyInto pass it. Folders come first,
    // then names in SQLite's default byte order, which matches the node_listing index.
    return select("parent = ? ORDER BY isDir DESC, name LIMIT ? OFFSET ?", {parent, limit, offset});
  }
  // The entry at a path; nothing when it is not there (or the path is bad).
  std::optional<Entry> resolve(std::string_view path) {
    // Does one child lookup per component, starting from the root. For '/Documents/plan.pdf' it
    // looks up 'Documents' under 1, then 'plan.pdf' under that folder. A file part-way down, or a
    // missing part, gives nothing.
    auto parts = components(path);
    if (!parts) return std::nullopt;
    std::optional<Entry> at = byId(kRootId);
    for (const auto& name : *parts) {
      if (!at || !at->isDir) return std::nullopt;
      at = child(at->nodeId, name);
    }
    return at;
  }
  // The folder and the allowed name of a new entry at a Base64 path; nothing
  // (and the failure) when the path is bad, its folder does not exist (10723)
  // or the name is not allowed.
  std::optional<std::pair<Entry, std::string>> newEntryPlace(const Value& base64Path, Reply& refused) {
    auto path = decode(base64Path);
    // An undecodable path, '.' or '..', and a path with no parts such as '/' are all refused as
    // 10725.
    auto parts = path ? components(*path) : std::nullopt;
    if (!parts || parts->empty()) {
      refused = failure("10725", "name not allowed");
      return std::nullopt;
    }
    // '/Photos/2015/beach.jpg' splits into the name 'beach.jpg' and the folder path
    // '/Photos/2015'. The folder is checked before the name, so a missing folder is reported
    // first.
    std::string name = parts->back();
    parts->pop_back();
    std::string folderPath;
    for (const auto& p : *parts) folderPath += "/" + p;
    auto folder = resolve(folderPath);
    if (!folder || !folder->isDir) {
      refused = failure("10723", "no such folder");
      return std::nullopt;
    }
    // components already rejects '.', '..' and slashes, so here only a NUL byte or a name over 255
    // bytes is caught.
    if (auto problem = nameProblem(name); !problem.empty()) {
      refused = failure(problem, "name not allowed");
      return std::nullopt;
    }
    return std::make_pair(std::move(*folder), std::move(name));
  }
  // The path of an entry.
  std::string pathOf(std::int64_t id) {
    std::string path;
    // Climbs parent links one query per level, prepending each name, until it reaches the root.
    // The root itself gives '/'.
    for (auto e = byId(id); e && e->nodeId != kRootId; e = byId(e->parentId)) path = "/" + e->name + path;
    return path.empty() ? "/" : path;
  }
  // True when `id` is `ancestor` or lies below it.
  bool isWithin(std::int64_t id, std::int64_t ancestor) {
    // Climbs parent links until the root's parent 0 ends the walk. copyOrMove uses it to refuse
    // placing a folder inside its own subtree.
    for (auto e = byId(id); e; e = e->parentId ? byId(e->parentId) : std::nullopt) {
      if (e->nodeId == ancestor) return true;
    }
    return false;
  }

  // Folders start with this change's revision as their stamp, and files with 0. Returns 0 on any
  // failure, including a UNIQUE clash.
  std::int64_t insert(const Entry& e) {
    bool ok = db_->execute(
        "INSERT INTO node (parent, name, isDir, gcid, tesselId, size, uploadTime, modifyTime, shareId, hostId, "
        "stamp) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {e.parentId, e.name, e.isDir ? 1 : 0, e.gcid, e.tesselId, e.size, e.uploadTime, e.modifyTime, e.shareId,
         e.hostId, e.isDir ? revision() : 0});
    return ok ? db_->lastInsertRowId() : 0;
  }
  // A copy of the entry (and of everything below a folder) in `folder`.
  bool copyInto(const Entry& e, std::int64_t folder) {
    // Copies depth first. Each copy gets a new id but keeps the source's gcid, tesselId, times and
    // shareId. Copying a folder into its own subtree would keep finding the new copies and never
    // end, which is why copyOrMove checks isWithin first.
    Entry copy = e;
    copy.parentId = folder;
    std::int64_t id = insert(copy);
    if (!id) return false;
    if (!e.isDir) return true;
    for (const auto& c : children(e.nodeId, 0, -1)) {
      if (!copyInto(c, id)) return false;
    }
    return true;
  }
  bool removeWithContent(std::int64_t id) {
    // The recursive query gathers the entry and every entry below it, so one statement deletes a
    // whole subtree.
    return db_->execute(
        "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT node.id FROM node JOIN sub ON node.parent = sub.id) "
        "DELETE FROM node WHERE id IN sub",
        {id});
  }
  // The folder's direct entries changed.
  void touch(std::int64_t folder) { db_->execute("UPDATE node SET stamp = ? WHERE id = ?", {revision(), folder}); }
  // TOTAL gives 0 rather than NULL when there are no files, so an empty tree reports 0 used. Every
  // file counts, copies included.
  std::int64_t usedSpace() { return db_->scalar("SELECT TOTAL(size) FROM node WHERE isDir = 0").intValue(); }
  // The photos of the tree (files named as pictures): their count and bytes.
  std::pair<std::int64_t, std::int64_t> photos() {
    std::int64_t count = 0, bytes = 0;
    for (const auto& e : select("isDir = 0", {})) {
      // The extension is what follows the last dot, lower-cased, so 'IMG.JPG' counts while a name
      // without a dot does not. Every file of the tree is read on each call.
      const auto dot = e.name.rfind('.');
      if (dot == std::string::npos) continue;
      std::string ext = e.name.substr(dot + 1);
      for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif" || ext == "heic" || ext == "bmp") {
        ++count;
        bytes += e.size;
      }
    }
    return {count, bytes};
  }

 private:
  Tree(std::string u, std::unique_ptr<SQLiteDatabase> db) : uid(std::move(u)), db_(std::move(db)) {}

  // The revision of the running change: one more than the last, once per change.
  std::int64_t revision() {
    // Bumps the stored counter once per transaction. With meta at 7, the first touch or folder
    // insert of a change writes 8, and later ones in the same change reuse 8.
    if (!revision_) {
      db_->execute("UPDATE meta SET value = value + 1 WHERE key = 'revision'");
      revision_ = db_->scalar("SELECT value FROM meta WHERE key = 'revision'").intValue();
    }
    return *revision_;
  }

  std::unique_ptr<SQLiteDatabase> db_;
  std::optional<std::int64_t> revision_;
};

// Nothing is opened here. Each user's tree and the shares database open on first use.
DriveService::DriveService(std::shared_ptr<GatewayService> gateway, std::string dataFolder)
    : gateway_(std::move(gateway)), dataFolder_(std::move(dataFolder)) {}

DriveService::~DriveService() = default;

void DriveService::install(LocalService& host) {
  const std::pair<const char*, Handler> actions[] = {
      {"getFileListWithSorting", &DriveService::list},
      {"addFile", &DriveService::addFileAction},
      {"addDir", &DriveService::addDir},
      {"delete", &DriveService::remove},
      {"copy", &DriveService::copy},
      {"move", &DriveService::move},
      {"rename", &DriveService::rename},
      {"getVerEx", &DriveService::versions},
      {"createShareGroup", &DriveService::createShareGroup},
      {"getUnCheckInfoList", &DriveService::pendingInvitations},
      {"acceptShareGroup", &DriveService::answerInvitation},
      {"getUserInfoById", &DriveService::userInfo},
  };
  for (const auto& [name, handler] : actions) {
    // Each action captures this, so the service must outlive the gateway's use of these actions.
    gateway_->addAction(name, [this, handler = handler](const Value& para) { return dispatch(handler, para); });
  }
  // The leading '.*' lets the first two routes match under any path prefix. linkPage reads its
  // code from the capture group.
  host.route("GET", ".*/v1/files/search",
             [this](const httplib::Request& req, httplib::Response& res) { search(req, res); });
  host.route("GET", ".*/interface/sharelink\\.php",
             [this](const httplib::Request& req, httplib::Response& res) { shareLink(req, res); });
  host.route("GET", "/f/([^/?]+)", [this](const httplib::Request& req, httplib::Response& res) { linkPage(req, res); });
}

DriveService::Tree* DriveService::treeLocked(const std::string& uid) {
  // The uid becomes part of a file name, so only uids that isSafeUid accepts are used. Opened
  // trees stay cached in trees_, and a failed open is erased so a later call tries again. The
  // caller must hold mu_.
  if (!isSafeUid(uid)) return nullptr;
  auto& slot = trees_[uid];
  if (!slot) {
    std::error_code ec;
    std::filesystem::create_directories(dataFolder_, ec);
    slot = Tree::open(uid, (std::filesystem::path(dataFolder_) / ("drive-" + uid + ".sqlite")).string());
    if (!slot) {
      trees_.erase(uid);
      return nullptr;
    }
  }
  return slot.get();
}

SQLiteDatabase* DriveService::sharesLocked() {
  // One database for all users. After a failure shares_ stays null, so the next call retries.
  if (!shares_) {
    std::error_code ec;
    std::filesystem::create_directories(dataFolder_, ec);
    auto db = SQLiteDatabase::open((std::filesystem::path(dataFolder_) / "shares.sqlite").string());
    if (!db || !db->execute("CREATE TABLE IF NOT EXISTS share_group (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, "
                            "path TEXT NOT NULL)") ||
        !db->execute("CREATE TABLE IF NOT EXISTS invitation (nsid INTEGER PRIMARY KEY, groupId INTEGER NOT NULL, "
                     "invitee TEXT NOT NULL, createTime INTEGER NOT NULL)") ||
        !db->execute("CREATE TABLE IF NOT EXISTS link_page (code TEXT PRIMARY KEY, uid TEXT NOT NULL)"))
      return nullptr;
    shares_ = std::move(db);
  }
  return shares_.get();
}

// The uid comes from the request's para. The whole handler runs under mu_, so actions for all
// users run one at a time.
GatewayService::Reply DriveService::dispatch(Handler handler, const Value& para) {
  std::lock_guard lock(mu_);
  Tree* tree = treeLocked(para["uid"].stringValue());
  if (!tree) return failure("10001", "no drive for this user");
  return tree->inTransaction([&] { return (this->*handler)(*tree, para); });
}

// ---------------------------------------------------------------- actions

GatewayService::Reply DriveService::list(Tree& tree, const Value& para) {
  // An empty path means the root, and any other path is Base64. When the folder's stamp, as text,
  // equals the client's modiTime, status is '0' and no rows are sent; otherwise status is '1' with
  // the page of children. For example, stamp 5 and modiTime '5' give an empty fList.
  auto path = para["path"].stringValue().empty() ? std::optional<std::string>("/") : decode(para["path"]);
  auto folder = path ? tree.resolve(*path) : std::nullopt;
  if (!folder || !folder->isDir) return failure("10723", "no such folder");
  // The values go to LIMIT and OFFSET unchanged, so a limit of 0 lists nothing.
  const std::int64_t offset = para["limitOffset"].intValue(), limit = para["limitNum"].intValue();
  if (offset < 0 || limit < 0) return failure("10001", "bad range");
  const std::string stamp = std::to_string(folder->stamp);
  const bool matched = para["modiTime"].stringValue() == stamp;
  // A test switch. Once a folder has been listed with a stale nonzero modiTime, a later full
  // listing of it (modiTime '0') is refused until setFailingRelistings is called again.
  if (failingRelistings_) {
    const std::pair<std::string, std::int64_t> folderKey{para["uid"].stringValue(), folder->nodeId};
    if (para["modiTime"].stringValue() == "0" && changedFolders_.contains(folderKey))
      return failure("10001", "the folder's listing is not available");
    if (!matched && para["modiTime"].stringValue() != "0") changedFolders_.insert(folderKey);
  }
  List rows;
  if (!matched) {
    const std::string parentId = std::to_string(folder->nodeId);
    const auto children = tree.children(folder->nodeId, offset, limit);
    rows.reserve(children.size());
    for (const auto& e : children) {
      // Each row is a positional list: the Base64 name, 1 or 0 for a folder, id, parent id, gcid,
      // size, upload time, shareId, hostId, modify time and tesselId.
      rows.push_back(List{encode(e.name), e.isDir ? 1 : 0, std::to_string(e.nodeId), parentId, e.gcid, e.size,
                          e.uploadTime, e.shareId, e.hostId, e.modifyTime, e.tesselId});
    }
  }
  // used is summed over the whole tree, not just this folder.
  return success(Value{{"acInfo", Value{{"total", kTotalSpace}, {"used", std::to_string(tree.usedSpace())}}},
                       {"modiTime", stamp},
                       {"ifDel", "0"},
                       {"status", matched ? "0" : "1"},
                       {"fList", std::move(rows)}});
}

GatewayService::Reply DriveService::userInfo(Tree& tree, const Value&) {
  // pictureInfo is [count, bytes] for files with a picture extension, both as text.
  const auto [count, bytes] = tree.photos();
  return success(Value{{"total", kTotalSpace},
                       {"used", std::to_string(tree.usedSpace())},
                       {"pictureInfo", List{std::to_string(count), std::to_string(bytes)}}});
}

GatewayService::Reply DriveService::addFileAction(Tree& tree, const Value& para) {
  Reply refused;
  auto at = tree.newEntryPlace(para["path"], refused);
  if (!at) return refused;
  auto& [folder, name] = *at;
  Entry e;
  e.parentId = folder.nodeId;
  e.name = name;
  e.gcid = para["gcid"].stringValue();
  e.tesselId = para["tesselid"].stringValue();
  e.size = para["fileSize"].intValue();
  e.uploadTime = now();
  e.modifyTime = para.find("modifyTime") ? para["modifyTime"].intValue() : e.uploadTime;
  std::int64_t id = 0;
  // A file of the same name is overwritten in place and keeps its node id, which is returned as
  // photoid. A folder of that name refuses the upload.
  if (auto existing = tree.child(folder.nodeId, name)) {
    if (existing->isDir) return failure("10724", "a folder of that name exists");
    id = existing->nodeId;
    tree.db().execute("UPDATE node SET gcid = ?, tesselId = ?, size = ?, uploadTime = ?, modifyTime = ? WHERE id = ?",
                      {e.gcid, e.tesselId, e.size, e.uploadTime, e.modifyTime, id});
  } else {
    id = tree.insert(e);
  }
  if (!id) return failure("10001", "storage failure");
  // The folder is touched in both cases, so its next listing shows the new or changed file.
  tree.touch(folder.nodeId);
  return success(Value{{"photoid", std::to_string(id)}});
}

GatewayService::Reply DriveService::addDir(Tree& tree, const Value& para) {
  Reply refused;
  auto at = tree.newEntryPlace(para["path"], refused);
  if (!at) return refused;
  auto& [folder, name] = *at;
  // Any existing entry refuses the new folder: 10724 when it is a folder, 10731 when it is a file.
  if (auto existing = tree.child(folder.nodeId, name))
    return failure(existing->isDir ? "10724" : "10731", "an entry of that name exists");
  Entry e;
  e.parentId = folder.nodeId;
  e.name = name;
  e.isDir = true;
  e.uploadTime = e.modifyTime = now();
  if (!tree.insert(e)) return failure("10001", "storage failure");
  tree.touch(folder.nodeId);
  return success();
}

GatewayService::Reply DriveService::remove(Tree& tree, const Value& para) {
  if (!para["fList"].isList()) return failure("10001", "no list");
  for (const auto& item : para["fList"].list()) {
    // An item is either the Base64 path or a list whose first element is that path. Paths that
    // resolve to nothing are skipped. The root refuses the whole request, which undoes earlier
    // deletes too.
    auto path = decode(item.isList() ? item.at(0) : item);
    auto e = path ? tree.resolve(*path) : std::nullopt;
    if (!e) continue;
    if (e->nodeId == kRootId) return failure("10001", "the root cannot be deleted");
    if (!tree.removeWithContent(e->nodeId)) return failure("10001", "storage failure");
    tree.touch(e->parentId);
  }
  return success();
}

GatewayService::Reply DriveService::copy(Tree& tree, const Value& para) { return copyOrMove(tree, para, false); }
GatewayService::Reply DriveService::move(Tree& tree, const Value& para) { return copyOrMove(tree, para, true); }

GatewayService::Reply DriveService::copyOrMove(Tree& tree, const Value& para, bool isMove) {
  // Checks run per item in list order, and the first refusal rolls back every item already done.
  // Copy does not rename, so copying into the source's own folder fails on the name clash, while
  // move refuses that case as 10717.
  auto dstPath = decode(para["dstPath"]);
  auto dst = dstPath ? tree.resolve(*dstPath) : std::nullopt;
  if (!dst || !dst->isDir) return failure("10723", "no such folder");
  if (!para["srcList"].isList()) return failure("10001", "no list");
  for (const auto& item : para["srcList"].list()) {
    auto path = decode(item.at(0));
    auto src = path ? tree.resolve(*path) : std::nullopt;
    if (!src) return failure("10723", "no such entry");
    if (src->nodeId == kRootId) return failure("10001", "the root cannot be moved");
    if (isMove && src->parentId == dst->nodeId) return failure("10717", "already in that folder");
    // Refuses a folder going into itself or below itself: moving /A into /A/B gives 10715.
    if (src->isDir && tree.isWithin(dst->nodeId, src->nodeId)) return failure("10715", "a folder into itself");
    if (auto existing = tree.child(dst->nodeId, src->name))
      return failure(existing->isDir ? "10724" : "10731", "an entry of that name exists");
    if (isMove) {
      // Only the parent changes. Everything below follows, since children point at the moved entry
      // by id. The old parent is touched here, and the destination once after the loop.
      if (!tree.db().execute("UPDATE node SET parent = ? WHERE id = ?", {dst->nodeId, src->nodeId}))
        return failure("10001", "storage failure");
      tree.touch(src->parentId);
    } else if (!tree.copyInto(*src, dst->nodeId)) {
      return failure("10001", "storage failure");
    }
  }
  tree.touch(dst->nodeId);
  return success();
}

GatewayService::Reply DriveService::rename(Tree& tree, const Value& para) {
  auto path = decode(para["path"]);
  auto newName = decode(para["newName"]);
  auto e = path ? tree.resolve(*path) : std::nullopt;
  if (!e) return failure("10723", "no such entry");
  if (e->nodeId == kRootId || !newName) return failure("10001", "bad parameters");
  if (auto problem = nameProblem(*newName); !problem.empty()) return failure(problem, "name not allowed");
  // Renaming to the current name passes, since the clash found is the entry itself. The parent is
  // touched because its listing holds the name.
  if (auto existing = tree.child(e->parentId, *newName); existing && existing->nodeId != e->nodeId)
    return failure(existing->isDir ? "10724" : "10731", "an entry of that name exists");
  if (!tree.db().execute("UPDATE node SET name = ? WHERE id = ?", {*newName, e->nodeId}))
    return failure("10001", "storage failure");
  tree.touch(e->parentId);
  return success();
}

GatewayService::Reply DriveService::versions(Tree& tree, const Value& para) {
  List out;
  // Paths that resolve to nothing are left out, so verList can be shorter than pathList. Each path
  // is echoed as it was sent, still in Base64.
  for (const auto& item : para["pathList"].list()) {
    auto path = decode(item);
    auto e = path ? tree.resolve(*path) : std::nullopt;
    if (!e) continue;
    out.push_back(Value{{"path", item}, {"modiTime", std::to_string(e->modifyTime)}, {"gcid", e->gcid}});
  }
  return success(Value{{"verList", std::move(out)}});
}

namespace {
constexpr platform::LogCategory kDriveLog{"localsvc"};

// An invitee is an e-mail address (something@domain.tld) or an 11-digit mobile number.
bool isInviteeAddress(const std::string& text) {
  if (text.size() == 11 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return true;
  const auto at = text.find('@');
  if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos) return false;
  const auto dot = text.rfind('.');
  if (dot == std::string::npos || dot < at + 2 || dot + 1 >= text.size()) return false;
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}
}  // namespace

GatewayService::Reply DriveService::createShareGroup(Tree& tree, const Value& para) {
  auto path = decode(para["spath"]);
  auto folder = path ? tree.resolve(*path) : std::nullopt;
  // The root cannot be shared. The note must be text and empty, and anything else is refused.
  if (!folder || !folder->isDir || folder->nodeId == kRootId) return failure("10723", "no such folder");
  if (!para["userlist"].isList()) return failure("10001", "no invitees");
  if (!para["snote"].isText() || !para["snote"].stringValue().empty()) return failure("10001", "bad note");
  std::string recipients;
  // Every invitee is checked before anything is written, so one bad address stores nothing.
  for (const auto& invitee : para["userlist"].list()) {
    if (!invitee.isText() || !isInviteeAddress(invitee.stringValue())) return failure("10001", "bad invitee");
    recipients += (recipients.empty() ? "" : ", ") + invitee.stringValue();
  }
  platform::logInfo(kDriveLog, "createShareGroup " + *path + " for " + recipients);
  SQLiteDatabase* shares = sharesLocked();
  // These rows go to the shares database, which is outside the tree's transaction, so a rollback
  // of the tree does not remove them.
  if (!shares || !shares->execute("INSERT INTO share_group (owner, path) VALUES (?, ?)",
                                  {tree.uid, tree.pathOf(folder->nodeId)}))
    return failure("10001", "storage failure");
  const std::string groupId = std::to_string(shares->lastInsertRowId());
  for (const auto& invitee : para["userlist"].list()) {
    shares->execute("INSERT INTO invitation (groupId, invitee, createTime) VALUES (?, ?, ?)",
                    {groupId, invitee.stringValue(), now()});
  }
  // The folder carries the group id as its shareId, and its parent is touched so listings show it.
  tree.db().execute("UPDATE node SET shareId = ? WHERE id = ?", {groupId, folder->nodeId});
  tree.touch(folder->parentId);
  return success(Value{{"shareId", groupId}});
}

namespace {
// "invitee IN (?, ?...)" over the user id and the user's addresses.
std::pair<std::string, List> inviteeCondition(const std::string& uid, const std::vector<std::string>& addresses) {
  // An invitation matches when it names the uid itself or any address given through
  // setUserAddresses.
  List invitees{uid};
  invitees.insert(invitees.end(), addresses.begin(), addresses.end());
  List args;
  std::string condition = platform::inCondition("invitee", invitees, args);
  return {condition, args};
}
}  // namespace

GatewayService::Reply DriveService::pendingInvitations(Tree& tree, const Value& para) {
  SQLiteDatabase* shares = sharesLocked();
  if (!shares) return failure("10001", "storage failure");
  auto [condition, args] = inviteeCondition(tree.uid, addresses_[tree.uid]);
  List list;
  shares->forEachRow(
      "SELECT nsid, createTime, owner, path FROM invitation JOIN share_group ON share_group.id = groupId WHERE " +
          condition + " ORDER BY nsid",
      args, [&](sqlite3_stmt* s) {
        list.push_back(Value{{"nsid", std::to_string(sqlite3_column_int64(s, 0))},
                             {"createtime", std::to_string(sqlite3_column_int64(s, 1))},
                             {"invitename", encode(text(s, 2))},
                             {"serverpath", encode(text(s, 3))}});
        return true;
      });
  return success(Value{{"sharedlist", std::move(list)}});
}

GatewayService::Reply DriveService::answerInvitation(Tree& tree, const Value& para) {
  SQLiteDatabase* shares = sharesLocked();
  if (!shares) return failure("10001", "storage failure");
  const std::string type = para["actiontype"].stringValue();
  if (type != "201" && type != "202") return failure("10001", "unknown action type");
  auto [condition, args] = inviteeCondition(tree.uid, addresses_[tree.uid]);
  // nsid goes first because its '?' comes before the IN list in the query.
  args.insert(args.begin(), para["nsid"].intValue());
  std::optional<std::pair<std::string, std::string>> group;  // id, path
  shares->forEachRow(
      "SELECT groupId, path FROM invitation JOIN share_group ON share_group.id = groupId WHERE nsid = ? AND " +
          condition,
      args, [&](sqlite3_stmt* s) {
        group.emplace(std::to_string(sqlite3_column_int64(s, 0)), text(s, 1));
        return false;
      });
  if (!group) return failure("14503", "no such invitation");
  // '201' accepts the invitation by adding an empty folder at the root, named after the shared
  // path's last component and carrying the group's shareId. A clash at the root refuses it and
  // keeps the invitation. '202' only removes the invitation.
  if (type == "201") {
    auto parts = components(group->second);
    Entry e;
    e.parentId = kRootId;
    e.name = parts && !parts->empty() ? parts->back() : "shared";
    e.isDir = true;
    e.shareId = group->first;
    e.uploadTime = e.modifyTime = now();
    if (tree.child(kRootId, e.name)) return failure("10724", "a folder of that name exists");
    if (!tree.insert(e)) return failure("10001", "storage failure");
    tree.touch(kRootId);
  }
  shares->execute("DELETE FROM invitation WHERE nsid = ?", {para["nsid"].intValue()});
  return success();
}

// ---------------------------------------------------------------- web routes

namespace {
void replyJSON(httplib::Response& res, const Value& body) {
  // The status is 200 even for error codes, which go in the body. A body that cannot be serialized
  // is sent as '{}'.
  res.status = 200;
  res.set_content(platform::JSONSerialization::stringWithJSONObject(body).value_or("{}"), "application/json");
}
std::string query(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}
// "%keyword%" for LIKE ... ESCAPE '\'.
std::string likePattern(const std::string& keyword) {
  // Escapes the wildcards and the escape character, then wraps the word in '%': '50%_off' becomes
  // '%50\%\_off%'.
  std::string out = "%";
  for (char c : keyword) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}
}  // namespace

void DriveService::search(const httplib::Request& req, httplib::Response& res) {
  const std::string uid = query(req, "uid");
  // The session is checked before the lock is taken. Unlike the gateway actions, path here is
  // plain text, not Base64.
  if (gateway_->userOfSession(query(req, "sid")) != uid) {
    replyJSON(res, Value{{"code", 10401}, {"msg", "session expired"}});
    return;
  }
  std::lock_guard lock(mu_);
  Tree* tree = treeLocked(uid);
  auto folder = tree ? tree->resolve(query(req, "path")) : std::nullopt;
  if (!folder || !folder->isDir) {
    replyJSON(res, Value{{"code", 10723}, {"msg", "no such folder"}});
    return;
  }
  const std::string folderPath = tree->pathOf(folder->nodeId);
  std::string where = "1";
  // The first '?' prefixes the folder's children. For '/Photos' it is '/Photos/', so children read
  // '/Photos/2015' and grandchildren '/Photos/2015/beach.jpg'; for the root it is '/'. The folder
  // itself is not in the results.
  List args{folderPath == "/" ? folderPath : folderPath + "/", folder->nodeId};
  std::string q = query(req, "q");
  std::size_t i = 0;
  // Each word, split on spaces or tabs, adds one LIKE, so a name must contain every word in any
  // order. Runs of separators give empty words, which are skipped.
  while (i < q.size()) {
    std::size_t end = q.find_first_of(" \t", i);
    if (end == std::string::npos) end = q.size();
    if (end > i) {
      where += " AND node.name LIKE ? ESCAPE '\\'";
      args.push_back(likePattern(q.substr(i, end - i)));
    }
    i = end + 1;
  }
  List matches;
  tree->db().forEachRow(
      "WITH RECURSIVE sub(id, path) AS (SELECT id, ? || name FROM node WHERE parent = ? UNION ALL "
      "SELECT node.id, sub.path || '/' || node.name FROM node JOIN sub ON node.parent = sub.id) "
      "SELECT node.name, sub.path, node.gcid, node.tesselId, node.isDir, node.size, node.modifyTime, node.shareId, "
      "node.hostId FROM sub JOIN node ON node.id = sub.id WHERE " +
          where + " ORDER BY sub.path",
      args, [&](sqlite3_stmt* s) {
        matches.push_back(Value{{"sPathName", text(s, 0)},
                                {"sPath", text(s, 1)},
                                {"sGcid", text(s, 2)},
                                {"sTesselId", text(s, 3)},
                                {"dir", sqlite3_column_int64(s, 4)},
                                {"size", sqlite3_column_int64(s, 5)},
                                {"time", sqlite3_column_int64(s, 6)},
                                {"shareId", Value(text(s, 7)).intValue()},
                                {"hostId", sqlite3_column_int64(s, 8)}});
        return true;
      });
  // Every match is read and then paged here, and totalMatchNum counts them all. Negative values
  // become 0, and a limit of 0 gives an empty page.
  const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(0, Value(query(req, "offset")).intValue()));
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, Value(query(req, "limit")).intValue()));
  List page;
  for (std::size_t k = offset; k < matches.size() && page.size() < limit; ++k) page.push_back(matches[k]);
  replyJSON(res, Value{{"code", 0},
                       {"msg", ""},
                       {"data", Value{{"totalMatchNum", static_cast<long long>(matches.size())},
                                      {"listNodeInfoNew", std::move(page)}}}});
}

void DriveService::shareLink(const httplib::Request& req, httplib::Response& res) {
  auto refuse = [&res](long long code, const char* message) {
    replyJSON(res, Value{{"ret", false}, {"res", Value{{"errorcode", code}, {"errormsg", message}}}});
  };
  const std::string uid = query(req, "userid");
  if (gateway_->userOfSession(query(req, "sid")) != uid) return refuse(10401, "session expired");
  // The query of the share link: all fourteen fields, the fixed ones as the client sends them.
  for (const char* field : {"m", "ip", "userName", "gcid", "tesselId", "filePath", "fileHost", "fileSize",
                            "updateTime", "platform", "platformVersion", "protocolVersion"})
    if (!req.has_param(field)) return refuse(10001, "bad parameters");
  auto isNumber = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  // Only filePath picks the entry. The other fields are checked for presence, and some for fixed
  // values or digits, but are not otherwise used.
  if (query(req, "m") != "open" || query(req, "platform") != "iphone" || query(req, "protocolVersion") != "2" ||
      !isNumber(query(req, "fileSize")) || !isNumber(query(req, "updateTime")))
    return refuse(10001, "bad parameters");
  std::lock_guard lock(mu_);
  Tree* tree = treeLocked(uid);
  auto e = tree ? tree->resolve(query(req, "filePath")) : std::nullopt;
  if (!e || e->nodeId == kRootId) return refuse(10723, "no such file");
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return refuse(10001, "no randomness");
  char code[17];
  // Eight random bytes give sixteen hex digits. Each snprintf writes two digits and a NUL that the
  // next call overwrites, leaving the final NUL at code[16].
  for (std::size_t k = 0; k < sizeof random; ++k) std::snprintf(code + 2 * k, 3, "%02x", random[k]);
  SQLiteDatabase* pages = sharesLocked();
  // The tree's link row maps the code to the node, and link_page in the shared database maps it to
  // the uid; linkPage uses the second to find the right tree.
  if (!tree->db().execute("INSERT INTO link (code, node) VALUES (?, ?)", {std::string(code), e->nodeId}) || !pages ||
      !pages->execute("INSERT INTO link_page (code, uid) VALUES (?, ?)", {std::string(code), uid}))
    return refuse(10001, "storage failure");
  // "shareKey" and "shareUrl" (the file's page), as the client reads them; "url" and "code" of the older form.
  const std::string host = "http://" + req.get_header_value("Host");
  replyJSON(res, Value{{"ret", true},
                       {"res", Value{{"url", host + "/s/" + code},
                                     {"code", std::string(code)},
                                     {"shareUrl", host + "/f/" + code},
                                     {"shareKey", std::string(code)}}}});
}

void DriveService::linkPage(const httplib::Request& req, httplib::Response& res) {
  const std::string code = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  std::optional<std::string> name;
  {
    std::lock_guard lock(mu_);
    SQLiteDatabase* pages = sharesLocked();
    // Each lookup needs the one before: code to uid, uid to tree, code to node, node to entry. Any
    // miss leaves name empty and gives the 404 page. The lock is held only for these lookups.
    const Value uid = pages ? pages->scalar("SELECT uid FROM link_page WHERE code = ?", {code}) : Value();
    Tree* tree = uid.isText() ? treeLocked(uid.stringValue()) : nullptr;
    const Value node = tree ? tree->db().scalar("SELECT node FROM link WHERE code = ?", {code}) : Value();
    if (auto e = node.isNumber() ? tree->byId(node.intValue()) : std::nullopt) name = e->name;
  }
  if (!name) {
    res.status = 404;
    res.set_content("<html><head><title>分享不存在</title></head><body>分享不存在</body></html>", "text/html; charset=utf-8");
    return;
  }
  std::string safe;
  // Replaces the four HTML-special characters so the name shows as text in the page.
  for (char c : *name) {
    switch (c) {
      case '&': safe += "&amp;"; break;
      case '<': safe += "&lt;"; break;
      case '>': safe += "&gt;"; break;
      case '"': safe += "&quot;"; break;
      default: safe += c;
    }
  }
  res.set_content("<html><head><meta charset=\"utf-8\"><title>文件分享</title></head><body><h1>文件分享</h1><p>" + safe +
                      "</p></body></html>",
                  "text/html; charset=utf-8");
}

// ---------------------------------------------------------------- seeding and inspection

bool DriveService::addFolder(const std::string& uid, const std::string& path) {
  std::lock_guard lock(mu_);
  Tree* tree = treeLocked(uid);
  // Creates each missing folder along the path and reuses existing ones. A file in the way, or a
  // bad name, undoes every folder this call made. An empty or '/' path succeeds with nothing made.
  auto parts = components(path);
  if (!tree || !parts) return false;
  Reply r = tree->inTransaction([&] {
    std::int64_t at = kRootId;
    for (const auto& name : *parts) {
      if (auto problem = nameProblem(name); !problem.empty()) return failure(problem, "name not allowed");
      if (auto existing = tree->child(at, name)) {
        if (!existing->isDir) return failure("10731", "a file stands in the way");
        at = existing->nodeId;
        continue;
      }
      Entry e;
      e.parentId = at;
      e.name = name;
      e.isDir = true;
      e.uploadTime = e.modifyTime = now();
      std::int64_t id = tree->insert(e);
      if (!id) return failure("10001", "storage failure");
      // Each new folder stamps its parent, so listings of the parent see it.
      tree->touch(at);
      at = id;
    }
    return success();
  });
  return r.errNo == "0";
}

bool DriveService::addFile(const std::string& uid, const std::string& path, const std::string& gcid,
                           const std::string& tesselId, std::int64_t size, std::int64_t modifyTime) {
  // Goes through dispatch and addFileAction, so it follows the gateway action's rules and locking.
  // The path is Base64-encoded because newEntryPlace decodes it. A modifyTime of 0 or less is left
  // out, so the upload time is used instead.
  Value para{{"uid", uid}, {"path", encode(path)}, {"gcid", gcid}, {"tesselid", tesselId}, {"fileSize", size}};
  if (modifyTime > 0) para["modifyTime"] = modifyTime;
  return dispatch(&DriveService::addFileAction, para).errNo == "0";
}

bool DriveService::plantEntry(const std::string& uid, const std::string& folderPath, const std::string& name,
                              bool isDir) {
  std::lock_guard lock(mu_);
  Tree* tree = treeLocked(uid);
  if (!tree) return false;
  Reply r = tree->inTransaction([&] {
    // Unlike addFile, this checks no names, and a clash is caught only by the UNIQUE constraint.
    // Files get a fixed gcid and tesselId and a size of 1.
    auto folder = tree->resolve(folderPath);
    if (!folder || !folder->isDir) return failure("10723", "no such folder");
    Entry e;
    e.parentId = folder->nodeId;
    e.name = name;
    e.isDir = isDir;
    e.gcid = isDir ? "" : "0123456789ABCDEF0123456789ABCDEF01234567";
    e.tesselId = isDir ? "" : "../../escape";
    e.size = isDir ? 0 : 1;
    if (!tree->insert(e)) return failure("10001", "storage failure");
    tree->touch(folder->nodeId);
    return success();
  });
  return r.errNo == "0";
}

void DriveService::seedDemoTreeIfEmpty(const std::string& uid) {
  {
    std::lock_guard lock(mu_);
    Tree* tree = treeLocked(uid);
    // Seeds only a root with no entries. The lock is released before seeding because addFolder and
    // addFile take it themselves.
    if (!tree || tree->first("parent = ?", {kRootId})) return;
  }
  for (const char* folder : {"/Documents", "/Photos/2015", "/Music"}) addFolder(uid, folder);
  struct File {
    const char* path;
    const char* gcid;
    std::int64_t size;
  };
  const File files[] = {
      {"/Documents/readme.txt", "3F1C5A0B9E2D47C8816A0F5B2C9D3E4F5A6B7C8D", 1'536},
      {"/Documents/plan.pdf", "A41D8CD98F00B204E9800998ECF8427E12345678", 245'760},
      {"/Photos/2015/beach.jpg", "9B2E6F1A3C4D5E6F708192A3B4C5D6E7F8091A2B", 2'621'440},
      {"/Music/song.mp3", "C0FFEE00C0FFEE00C0FFEE00C0FFEE00C0FFEE00", 5'242'880},
      {"/notes.txt", "0F0E0D0C0B0A09080706050403020100F0E0D0C0", 512},
  };
  // Results are not checked. Each file's tesselId is 't' plus its gcid, and all files share the
  // same modify time.
  for (const auto& f : files) addFile(uid, f.path, f.gcid, std::string("t") + f.gcid, f.size, 1'420'070'400);
}

std::optional<DriveService::Entry> DriveService::entry(const std::string& uid, const std::string& path) {
  std::lock_guard lock(mu_);
  Tree* tree = treeLocked(uid);
  return tree ? tree->resolve(path) : std::nullopt;
}

std::vector<std::string> DriveService::names(const std::string& uid, const std::string& folderPath) {
  std::lock_guard lock(mu_);
  Tree* tree = treeLocked(uid);
  auto folder = tree ? tree->resolve(folderPath) : std::nullopt;
  std::vector<std::string> out;
  if (!folder) return out;
  // Names come in listing order, folders first. A file's path gives an empty list.
  for (const auto& e : tree->children(folder->nodeId, 0, -1)) out.push_back(e.name);
  return out;
}

std::string DriveService::folderStamp(const std::string& uid, const std::string& folderPath) {
  auto folder = entry(uid, folderPath);
  return folder && folder->isDir ? std::to_string(folder->stamp) : std::string();
}

void DriveService::setUserAddresses(const std::string& uid, std::vector<std::string> addresses) {
  std::lock_guard lock(mu_);
  addresses_[uid] = std::move(addresses);
}

void DriveService::setFailingRelistings(bool failing) {
  std::lock_guard lock(mu_);
  failingRelistings_ = failing;
  // Clears the recorded folders, so each switch starts with none.
  changedFolders_.clear();
}

}  // namespace localsvc
