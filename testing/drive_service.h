// DriveService: the local stand-in of the drive itself: each user's file tree,
// kept in its own SQLite file under the service's data folder
// ("<data folder>/drive-<uid>.sqlite"), so that every change survives a
// restart of the service.
//
// The drive answers, behind the gateway (gateway_service.h; the gateway has
// already checked the session, and "uid" of "PARA" names the user), the file
// actions. Paths and names travel as Base64 of their UTF-8 text; a path is
// "/" for the root, "/a/b" below it (empty components are skipped, "." and
// ".." are refused).
//   "getFileListWithSorting"  {"orderType", "limitOffset", "limitNum", "path",
//                              "modiTime"} → {"acInfo": {"total", "used"},
//                              "modiTime": the folder's stamp, "ifDel": "0",
//                              "status": "0" when "modiTime" was that stamp
//                              (then no rows) else "1", "fList": rows}; a row
//                              is [b64(name), isDir, nodeId, parentNodeId,
//                              gcid, size, uploadTime, shareId, hostId,
//                              modifyTime, tesselId]; folders first, then by
//                              name (every "orderType")
//   "addFile"    {"path", "gcid", "fileSize", "tesselid", "uploadType", "hash",
//                 ["modifyTime"]} → {"photoid"}; a file of that name is replaced
//   "addDir"     {"path"}
//   "delete"     {"fList": [[b64(path), type]...] or [b64(path)...]}; paths that
//                 do not exist are skipped
//   "copy", "move" {"srcList": [[b64(path), "1"|"0"]...], "dstPath"}
//   "rename"     {"path", "newName", "ifDir"}
//   "getVerEx"   {"pathList"} → {"verList": [{"path", "modiTime", "gcid"}]}
//   "createShareGroup" {"spath", "userlist", "snote"} → {"shareId"}: the folder
//                 gets the share id, and each invitee (a user id or an address
//                 given to `setUserAddresses`) a pending invitation; "snote"
//                 must be the empty text and each "userlist" entry an e-mail
//                 address or an 11-digit mobile number (10001 otherwise); the
//                 log line "createShareGroup <path> for <invitees>" shows the
//                 decoded path; a folder that is missing or the root 10723
//   "getUnCheckInfoList" {"type"} → {"sharedlist": [{"nsid", "createtime",
//                 "invitename", "serverpath"}]}: the user's pending invitations
//                 (the inviter's id and the folder's path in Base64)
//   "acceptShareGroup" {"nsid", "actiontype"}: "201" accepts (a folder of the
//                 shared folder's name, with its share id, appears in the
//                 user's root; its content is not shared), "202" rejects
//   "getUserInfoById" {"sign"} → {"total", "used" (bytes of every file),
//                 "pictureInfo": [photo count, photo bytes]}, all as texts;
//                 photos are the files named .jpg, .jpeg, .png, .gif, .heic
//                 or .bmp (any case)
// Every change moves the stamp of each folder whose direct entries changed
// to the tree's next revision, so a client's cached stamp tells whether the
// folder changed. Failures answer the gateway's error numbers: 10723 a path
// that does not exist, 10725 a name that is not allowed ("", ".", "..", or
// one holding "/" or NUL), 10721 a name longer than 255 bytes, 10724 / 10731 a
// folder / file of that name exists, 10715 a folder moved or copied into
// itself, 10717 entries moved into the folder they are in, 10001 bad
// parameters, 14503 an unknown invitation.
//
// Web routes, answering from the same tree (the session is given in the
// query and checked with the gateway):
//   GET .../v1/files/search  ?sid&uid&path&offset&limit&q&match_mode&scope →
//       {"code": 0, "msg", "data": {"totalMatchNum", "listNodeInfoNew":
//       [{"sPathName", "sPath" (full path), "sGcid", "sTesselId", "dir",
//       "size", "time", "shareId", "hostId"}]}}: the entries below the folder
//       whose name holds every blank-separated keyword (ASCII letters without
//       regard to case), in path order; "match_mode" and "scope" are accepted
//       and not used; a bad session answers code 10401.
//   GET .../interface/sharelink.php ?userid&sid&m&ip&userName&gcid&tesselId&
//       filePath&fileHost&fileSize&updateTime&platform&platformVersion&
//       protocolVersion (all fourteen present; "m" "open", "platform"
//       "iphone", "protocolVersion" "2", size and time whole numbers, else
//       errorcode 10001) → {"ret": true, "res": {"shareKey", "shareUrl" (the
//       page "/f/<key>" on this host), "url" and "code" (the older names)}}
//       for an entry of the tree, else {"ret": false, "res": {"errorcode",
//       "errormsg"}}.
//   GET /f/<key>: the file's share page, a small HTML page titled "文件分享"
//       with the file's name; 404 for an unknown key (keys are indexed in
//       "<data folder>/shares.sqlite").
//
// With `setFailingRelistings` (plimbo_service --failing-relistings), a
// folder whose stamp a listing has answered as changed can no longer be
// listed from its start: every later listing of it with "modiTime" "0"
// answers 10001, as a drive that loses a folder's listing just after
// telling a client that it changed.
//
// Tests seed and read the tree directly (`addFolder`, `addFile`, `entry`,
// `names`, `folderStamp`) and may plant an entry whose name a faulty server
// would answer (`plantEntry`); faults and delays are scripted in front of the
// drive as before (GatewayService::scriptErrno, LocalService::script).
//
// Threads: every call from any thread (one lock over the open files);
// handlers run on the server's worker threads. The drive must outlive the
// gateway's handling of requests (the gateway calls into it).
// Failure: a user id that cannot be a file name, or a file that cannot be
// opened, answers ERRNO 10001 (and false / nothing to the seeding calls).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace localsvc {

class DriveService : public Service {
 public:
  // One entry of a tree.
  struct Entry {
    std::int64_t nodeId = 0;
    std::int64_t parentId = 0;
    std::string name;
    bool isDir = false;
    std::string gcid;
    std::string tesselId;
    std::int64_t size = 0;
    std::int64_t uploadTime = 0;
    std::int64_t modifyTime = 0;
    std::string shareId = "0";
    std::int64_t hostId = 0;
    std::int64_t stamp = 0;  // folders: revision of their last change
  };

  DriveService(std::shared_ptr<GatewayService> gateway, std::string dataFolder);
  ~DriveService() override;

  std::string name() const override { return "drive"; }
  void install(LocalService& host) override;

  // --- seeding and inspection ---
  // Make a folder (with its missing parents) / a file; false when a name is
  // not allowed or a file stands in the way.
  bool addFolder(const std::string& uid, const std::string& path);
  bool addFile(const std::string& uid, const std::string& path, const std::string& gcid, const std::string& tesselId,
               std::int64_t size, std::int64_t modifyTime = 0);
  // Puts an entry into an existing folder without checking its name.
  bool plantEntry(const std::string& uid, const std::string& folderPath, const std::string& name, bool isDir);
  // A few folders and files, when the user's tree is empty.
  void seedDemoTreeIfEmpty(const std::string& uid);
  std::optional<Entry> entry(const std::string& uid, const std::string& path);
  // Names of a folder's entries in listing order.
  std::vector<std::string> names(const std::string& uid, const std::string& folderPath);
  // The folder's stamp as the listing answers it ("" when there is none).
  std::string folderStamp(const std::string& uid, const std::string& folderPath);
  // Addresses (e-mail, phone) under which the user is invited to share groups.
  void setUserAddresses(const std::string& uid, std::vector<std::string> addresses);
  // Fails the listings of a folder from its start once its stamp was answered as changed.
  void setFailingRelistings(bool failing);

 private:
  class Tree;
  using Reply = GatewayService::Reply;
  using Handler = Reply (DriveService::*)(Tree&, const platform::Value& para);

  // The open tree of a user (made on first use); nullptr when it cannot be.
  Tree* treeLocked(const std::string& uid);
  platform::SQLiteDatabase* sharesLocked();
  Reply dispatch(Handler handler, const platform::Value& para);

  Reply list(Tree& tree, const platform::Value& para);
  Reply addFileAction(Tree& tree, const platform::Value& para);
  Reply addDir(Tree& tree, const platform::Value& para);
  Reply remove(Tree& tree, const platform::Value& para);
  Reply copy(Tree& tree, const platform::Value& para);
  Reply move(Tree& tree, const platform::Value& para);
  Reply rename(Tree& tree, const platform::Value& para);
  Reply versions(Tree& tree, const platform::Value& para);
  Reply createShareGroup(Tree& tree, const platform::Value& para);
  Reply pendingInvitations(Tree& tree, const platform::Value& para);
  Reply answerInvitation(Tree& tree, const platform::Value& para);
  Reply userInfo(Tree& tree, const platform::Value& para);
  Reply copyOrMove(Tree& tree, const platform::Value& para, bool isMove);

  void search(const httplib::Request& req, httplib::Response& res);
  void shareLink(const httplib::Request& req, httplib::Response& res);
  void linkPage(const httplib::Request& req, httplib::Response& res);

  const std::shared_ptr<GatewayService> gateway_;
  const std::string dataFolder_;

  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Tree>> trees_;
  std::unique_ptr<platform::SQLiteDatabase> shares_;
  std::map<std::string, std::vector<std::string>> addresses_;
  bool failingRelistings_ = false;
  std::set<std::pair<std::string, std::int64_t>> changedFolders_;  // (uid, node id) answered as changed
};

}  // namespace localsvc
