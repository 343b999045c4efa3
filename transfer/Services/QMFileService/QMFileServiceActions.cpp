// The file actions of the drive's gateway, the share link and the inbox.
#include <cerrno>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/text/url.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/QMCommonRequestItem.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using platform::DispatchQueue;
using platform::List;
using platform::Value;

namespace {

// Category of the warnings this file logs when an inbox hand-over fails or leaves its source file
// behind.
constexpr platform::LogCategory kLog{"files"};

// The platform's file error for a name that may not be a file's (domain NSCocoaErrorDomain).
constexpr std::int64_t kFileWriteInvalidFileNameError = 514;

// Every path and name sent to the gateway goes through this encoding, such as getVerEx's path list
// and the dstPath of copy and move; the share link instead sends the plain path in its query.
std::string b64(const std::string& text) { return CommonUtil::encBase64Str(text); }

// Guards answer through here, so the completion still runs on the main queue after the call has
// returned, with a null response and empty data, whether or not a request went out.
void answerNow(const XRAPICompletion& completion, bool success) {
  if (!completion) return;
  DispatchQueue::main().async([completion, success] { completion(nullptr, success, Value()); });
}

// [b64(path), "1" | "0"] of each entry.
List sourceList(const std::vector<std::shared_ptr<QMFile>>& files) {
  List out;
  for (const auto& f : files) out.push_back(List{b64(f->path()), f->isDir() ? "1" : "0"});
  return out;
}

}  // namespace

// Plain actions use the shared RPC client with default call options; unlike invokeUnique, no
// option keeps the request apart from others. The returned item is what a caller can later cancel.
XRAPIRequestItemPtr QMFileService::invoke(const std::string& action, const Value& params, XRAPICompletion completion) {
  return QMRPCClient::sharedClient()->invokeAction(action, params, QMRPCCallOptions{}, std::move(completion));
}

void QMFileService::invokeUnique(const std::string& action, const Value& params, XRAPICompletion completion) {
  auto client = QMRPCClient::sharedClient();
  // Takes the action's last item out under the map's lock and leaves null, so two concurrent
  // callers never both receive the same item to cancel; an item that has already finished is not
  // cancelled.
  auto previous = uniqueRequestMap_.with([&](auto& map) { return std::exchange(map[action], nullptr); });
  if (previous && !previous->isFinished()) client->cancelRequestItem(previous);
  // Sent on its own, so that it never joins the request just cancelled.
  QMRPCCallOptions alone;
  alone.combine = false;
  auto item = client->invokeAction(action, params, alone, std::move(completion));
  // Stored after the send, so the map holds the newest item of the action, which the next call of
  // that action cancels if it has not finished.
  uniqueRequestMap_.lock()->insert_or_assign(action, std::move(item));
}

XRAPICompletion QMFileService::droppingRowsOnSuccess(std::vector<std::shared_ptr<QMFile>> files,
                                                     XRAPICompletion completion) {
  // The completion holds the service weakly and carries the entries and the caller's completion
  // into dropRowsThenAnswer, where the response triple follows them as the last arguments.
  return platform::bindWeak(platform::weakFrom(this), &QMFileService::dropRowsThenAnswer, std::move(files),
                            std::move(completion));
}

void QMFileService::dropRowsThenAnswer(const std::vector<std::shared_ptr<QMFile>>& files,
                                       const XRAPICompletion& completion, const XRAPIResponsePtr& response,
                                       bool success, const Value& data) {
  // A failed action leaves the cache untouched and hands the answer on directly, without passing
  // through the service's queue.
  if (!success) {
    if (completion) completion(response, false, data);
    return;
  }
  // The rows go on the service's serial queue, so they never race a listing writing the same
  // records; the caller hears of success only after the deletion, so a listing started from its
  // completion no longer finds the entries.
  queue_->async([files, completion, response, data] {
    QMFile::deleteFiles(files);
    if (completion) DispatchQueue::main().async([completion, response, data] { completion(response, true, data); });
  });
}

void QMFileService::addFile(const QMAddFileParams& file, XRAPICompletion completion) {
  // uploadType is "1" exactly when a fast hash is present, and hash then carries it; gcid and
  // tesselid go out empty when absent, and the path is encoded while the folder kept for the
  // notification stays plain.
  if (file.fileSize == 0) return answerNow(completion, false);
  Value params{{"path", file.path ? b64(*file.path) : std::string()},
               {"gcid", file.gcid.value_or("")},
               {"fileSize", std::to_string(file.fileSize)},
               {"tesselid", file.tesselId.value_or("")},
               {"uploadType", file.fastHash ? "1" : "0"},
               {"hash", file.fastHash.value_or("")}};
  // modifyTime is sent only for a positive date; 0 (unknown) and negative values leave the key
  // out.
  if (file.lastModifyDate > 0) params["modifyTime"] = file.lastModifyDate;
  // Captured by value for the answer: the notification's path is this plain folder, or "" when the
  // task had none.
  const std::string folder = file.serverDirectoryPath.value_or("");
  invoke("addFile", params, [folder, completion](const XRAPIResponsePtr& response, bool success, const Value& data) {
    if (success) {
      // Posted only on success and before the caller's completion runs; a failed commit posts
      // nothing.
      platform::NotificationCenter::defaultCenter().post(QMFileServiceFolderUpdatedNotification, nullptr,
                                                         Value{{QMFileServiceFetchPathKey, folder}});
    }
    if (completion) completion(response, success, data);
  });
}

void QMFileService::addFolder(const std::string& name, const std::string& parentPath, XRAPICompletion completion) {
  // The new folder's full path is the parent joined with the name, encoded like every gateway
  // path.
  invoke("addDir", Value{{"path", b64(QMFileJoinPath(parentPath, name))}}, std::move(completion));
}

void QMFileService::deleteFiles(const std::vector<std::shared_ptr<QMFile>>& files, XRAPICompletion completion) {
  // Files still being uploaded exist only here: they are left out.
  std::vector<std::shared_ptr<QMFile>> listed;
  List fList;
  for (const auto& f : files) {
    // Kept when it is a folder or marked uploaded. For example, of a folder, an uploaded file and
    // a file still uploading, two go into fList and only those two lose their rows.
    if (!f->isDir() && !f->uploaded) continue;
    listed.push_back(f);
    // Each fList pair is the encoded path and the entry's fileType, whereas copy and move send "1"
    // or "0" derived from isDir.
    fList.push_back(List{b64(f->path()), f->fileType});
  }
  // When every entry was skipped there is nothing to tell the server, so the call counts as a
  // success.
  if (listed.empty()) return answerNow(completion, true);
  invoke("delete", Value{{"fList", std::move(fList)}}, droppingRowsOnSuccess(listed, std::move(completion)));
}

void QMFileService::deleteFilesFromRemoteWithPathList(const std::vector<std::string>& paths,
                                                      XRAPICompletion completion) {
  // Paths only: no local rows are dropped here, and fList holds bare encoded paths without a type.
  if (paths.empty()) return answerNow(completion, true);
  List fList;
  for (const auto& p : paths) fList.push_back(b64(p));
  invoke("delete", Value{{"fList", std::move(fList)}}, std::move(completion));
}

void QMFileService::checkFilesVersion(const std::vector<std::shared_ptr<QMFile>>& files, XRAPICompletion completion) {
  // Empty input is a failure here, unlike the delete variants, which treat it as success.
  if (files.empty()) return answerNow(completion, false);
  List pathList;
  for (const auto& f : files) pathList.push_back(b64(f->path()));
  invoke("getVerEx", Value{{"pathList", std::move(pathList)}}, std::move(completion));
}

void QMFileService::copyFiles(const std::vector<std::shared_ptr<QMFile>>& files, const std::string& directory,
                              XRAPICompletion completion) {
  // A copy changes nothing local, so its completion goes straight to the caller; a move drops the
  // source rows on success because the entries leave their folder.
  if (files.empty() || directory.empty()) return answerNow(completion, false);
  invoke("copy", Value{{"srcList", sourceList(files)}, {"dstPath", b64(directory)}}, std::move(completion));
}

void QMFileService::moveFiles(const std::vector<std::shared_ptr<QMFile>>& files, const std::string& directory,
                              XRAPICompletion completion) {
  if (files.empty() || directory.empty()) return answerNow(completion, false);
  invoke("move", Value{{"srcList", sourceList(files)}, {"dstPath", b64(directory)}},
         droppingRowsOnSuccess(files, std::move(completion)));
}

void QMFileService::renameFile(const std::shared_ptr<QMFile>& file, const std::string& newName,
                               XRAPICompletion completion) {
  // The new key is derived now from the parent path and new name, and the old key is captured from
  // pathHash, so the row is found by its old key even though the entry object changes later.
  const std::string newKey = CommonUtil::getKeyWithPath(QMFileJoinPath(file->parentPath, newName));
  // ifDir carries fileType as decimal text.
  invoke("rename",
         Value{{"path", b64(file->path())}, {"newName", b64(newName)}, {"ifDir", std::to_string(file->fileType)}},
         platform::bindWeak(platform::weakFrom(this), &QMFileService::didRename, file, file->pathHash, newKey,
                            newName, std::move(completion)));
}

void QMFileService::didRename(const std::shared_ptr<QMFile>& file, const std::string& oldKey,
                              const std::string& newKey, const std::string& newName,
                              const XRAPICompletion& completion, const XRAPIResponsePtr& response, bool success,
                              const Value& data) {
  if (!success) {
    if (completion) completion(response, false, data);
    return;
  }
  // The row changes first on the service's queue and the entry object only afterwards on the main
  // queue, so the object never carries the new key before its row does.
  queue_->async([file, oldKey, newKey, newName, completion, response, data] {
    // The row changes its key (a stale row under the new key gives way); an
    // entry without a row (a search result) is not stored.
    QMFile::executeUpdate("UPDATE OR REPLACE $T SET pathHash = ?, fileName = ? WHERE pathHash = ?",
                          {newKey, newName, oldKey});
    DispatchQueue::main().async([file, newKey, newName, completion, response, data] {
      // The entry object and the success completion follow whatever the update did to the row.
      file->fileName = newName;
      file->pathHash = newKey;
      if (completion) completion(response, true, data);
    });
  });
}

void QMFileService::createShareGroupWithUsers(const std::vector<std::string>& users, const std::string& path,
                                              XRAPICompletion completion) {
  // User names go out as they are, not encoded, while the shared folder's path is encoded; snote
  // is sent empty.
  List userlist(users.begin(), users.end());
  invoke("createShareGroup", Value{{"spath", b64(path)}, {"userlist", std::move(userlist)}, {"snote", ""}},
         std::move(completion));
}

void QMFileService::getUncheckInfoListWithCompletion(XRAPICompletion completion) {
  // refreshShareFolderList goes through here too, so both share the "getUnCheckInfoList" slot: a
  // refresh cancels a pending plain query and vice versa.
  invokeUnique("getUnCheckInfoList", Value{{"type", "2"}}, std::move(completion));
}

void QMFileService::refreshShareFolderListWithCompletion(XRAPICompletion completion) {
  getUncheckInfoListWithCompletion(
      [completion](const XRAPIResponsePtr& response, bool success, const Value& data) {
        if (success) {
          QMUserInfo& user = QMUserInfo::getInstance();
          // Saved before the caller's completion runs, so the caller already reads the new list.
          user.setShareFolderList(data["sharedlist"].list());
          user.synchronize();
        }
        if (completion) completion(response, success, data);
      });
}

void QMFileService::replyShareGroupInvite(const std::string& invitationId, const std::string& actionType,
                                          XRAPICompletion completion) {
  // Accept and reject share the single "acceptShareGroup" slot: a reject sent while an accept is
  // pending cancels the accept.
  invokeUnique("acceptShareGroup", Value{{"nsid", invitationId}, {"actiontype", actionType}}, std::move(completion));
}

void QMFileService::acceptShareGroupInvite(const std::string& invitationId, XRAPICompletion completion) {
  replyShareGroupInvite(invitationId, "201", std::move(completion));
}

void QMFileService::rejectShareGroupInvite(const std::string& invitationId, XRAPICompletion completion) {
  replyShareGroupInvite(invitationId, "202", std::move(completion));
}

void QMFileService::getFileShareLink(const std::shared_ptr<QMFile>& file, XRAPICompletion completion) {
  QMUserInfo& user = QMUserInfo::getInstance();
  const List servers = user.downloadServerList();
  // hostId indexes the user's download server list; a negative or out-of-range id sends fileHost
  // empty. With 3 servers, hostId 3 gives an empty host.
  const bool hasHost = file->hostId >= 0 && static_cast<std::size_t>(file->hostId) < servers.size();
  char version[32];
  // The OS version goes out as %f text; a version of 14.5 becomes "14.500000".
  std::snprintf(version, sizeof version, "%f", CommonUtil::getIOSVersion());
  // The query the share host expects, the session id with it: the URL is never logged.
  Value query{{"m", "open"},
              {"ip", "127.0.0.1"},
              {"userName", user.userName()},
              {"gcid", file->gcid.value_or("")},
              {"tesselId", file->tesselId.value_or("")},
              {"filePath", file->path()},
              {"fileHost", hasHost ? servers[static_cast<std::size_t>(file->hostId)].stringValue() : std::string()},
              {"fileSize", static_cast<long long>(file->fileSize)},
              {"updateTime", file->lastModifyDate},
              {"platform", "iphone"},
              {"platformVersion", std::string(version)},
              {"protocolVersion", 2}};
  // The credential fields are filled when the request item is built, from the provider it receives
  // then; a provider that is not the RPC one leaves userid and sid empty.
  auto fill = [query](QMCommonRequestItem& item, const std::shared_ptr<XRAPICredentialProvider>& provider) {
    auto credential = std::dynamic_pointer_cast<QMRPCCredentialProvider>(provider);
    item.params = query;
    item.params["userid"] = credential ? credential->userId() : std::string();
    item.params["sid"] = credential ? credential->sessionId() : std::string();
  };
  // The host is the current environment's "share_link" value; the script path is joined onto it.
  const std::string host = QMEnvConfig::defaultConfig()->currentEnvValueForKey("share_link").stringValue();
  QMRPCClient::sharedClient()->sendAPIGetRequestWithPath(
      QMFileJoinPath(host, "interface/sharelink.php"), Value(),
      XRAPIRequestOptions{.itemClass = &QMCommonRequestItem::itemClass(), .extension = QMCommonRequestItem::Hooks{fill, {}}},
      [completion](const XRAPIResponsePtr& response, bool, const Value& answer) {
        const Value& res = answer["res"];
        // With no response at all the caller gets false and the "res" of whatever answer came.
        if (!response) {
          if (completion) completion(response, false, res);
          return;
        }
        // The share service's own "ret" decides: true marks the response successful, while false
        // adds a server error built from res's errorcode and errormsg unless the transport already
        // set one.
        if (answer["ret"].boolValue()) {
          response->success = true;
        } else if (!response->error) {
          response->error = serverErrorWithCode(res["errorcode"], XRAPITextFromJSON(res["errormsg"]));
        }
        // The client's success flag is ignored; success means no error or an error with code 0,
        // and the data handed on is "res", not the whole answer.
        if (completion) completion(response, !response->error || response->error->code == 0, res);
      });
}

// ---------------------------------------------------------------- inbox

namespace {

// Whether an upload task that has not completed names the file of `fileURL`
// as its content (also when the file is gone); nothing when that cannot be
// told (no user's database is open, or the query failed).
std::optional<bool> unfinishedUploadReads(const std::string& fileURL) {
  // Stays empty when no database is open or the count is not a number; callers compare with true
  // or false, and empty matches neither.
  std::optional<bool> reads;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    // Matched as text against the stored localPath; callers pass the fileSchemeURL of the inbox
    // path.
    const Value n = db->scalar("SELECT COUNT(*) FROM QMUploadTask WHERE localPath = ? AND hasCompleted = 0", {fileURL});
    if (n.isNumber()) reads = n.intValue() > 0;
  });
  return reads;
}

// "name-2.ext", "name-3.ext" ... for k = 2, 3 ...; the name itself for k = 1.
std::string numberedName(const std::string& name, int k) {
  if (k == 1) return name;
  const std::string extension = platform::pathExtension(name);
  // The stem drops the extension and its dot, so "report.pdf" with k = 2 gives "report-2.pdf" and
  // a name without an extension just gets "-2".
  const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
  return stem + "-" + std::to_string(k) + (extension.empty() ? "" : "." + extension);
}

// Gives the file `source` the name `target` unless that name is taken, also
// by another process at the same moment: a hard link made there (which fails
// on a taken name), else a copy into a new file; then the source goes. False
// with EEXIST when the name is taken.
bool moveToFreeName(const std::string& source, const std::string& target, platform::OptionalError* error) {
  platform::FileSystem& files = platform::fileSystem();
  platform::OptionalError linkError;
  // A hard link fails with EEXIST on a taken name, which claims the name in one step even against
  // another process; the source is not touched until the target holds the bytes.
  if (!files.link(source, target, &linkError)) {
    const int err = platform::fileErrorNumber(linkError);
    if (err == EEXIST) {
      if (error) *error = linkError;
      return false;
    }
    // Another file system, or one without hard links.
    if (!platform::copyFile(source, target, error)) return false;
  }
  platform::OptionalError removal;
  // A source left behind only logs a warning: the target already holds the file, so the move
  // counts as done.
  if (!files.remove(source, &removal)) {
    platform::logWarning(kLog, "the handed-over file stays at " + source + ": " + removal->localizedDescription());
  }
  return true;
}

// Bounds the names tried: once "name-10000.ext" is taken, the hand-over fails with EEXIST.
constexpr int kMaxInboxNames = 10000;

}  // namespace

std::optional<std::string> QMFileService::moveFileToInboxCache(const std::string& fileURL,
                                                               platform::OptionalError* error) {
  auto fail = [error](const std::string& line, const platform::Error& reason) {
    platform::logWarning(kLog, line + " (" + reason.localizedDescription() + ")");
    if (error) *error = reason;
    return std::nullopt;
  };
  platform::FileSystem& files = platform::fileSystem();
  const std::string inbox = platform::Paths::join(platform::Paths::caches(), "Inbox");
  platform::OptionalError e;
  // The inbox folder is made before the URL is checked, so it exists even when the hand-over then
  // fails.
  if (!files.makeFolder(inbox, &e)) return fail("failed to create inbox in cache directory", *e);
  auto url = platform::URL::parse(fileURL);
  // Only a parsable file URL with a non-empty path goes on; anything else fails with the
  // platform's no-such-file error.
  if (!url || !url->isFileURL() || url->path().empty()) {
    return fail("refusing to move what is no file URL into the inbox",
                platform::Error(platform::kCocoaErrorDomain, platform::kFileReadNoSuchFileError,
                                std::string("not a file URL")));
  }
  const std::string source = url->path();
  const std::string name = platform::lastPathComponent(url->path());
  // The name becomes a path in the inbox: only a plain name may replace what is there.
  if (!CommonUtil::isSafeFileName(name)) {
    return fail("refusing to move a file without a plain name into the inbox",
                platform::Error(platform::kCocoaErrorDomain, kFileWriteInvalidFileNameError,
                                std::string("the file has no plain name")));
  }
  // A folder or an unreadable source fails before the inbox is touched; info gives no error for a
  // folder, so an EISDIR error is built for it.
  const auto sourceInfo = files.info(source, &e);
  if (!sourceInfo || sourceInfo->isDirectory) {
    if (!e) e = platform::fileError(EISDIR, source, false, "Cannot move");
    return fail("failed to move file from:" + source + " to:" + platform::Paths::join(inbox, name), *e);
  }
  const std::string target = platform::Paths::join(inbox, name);
  const auto held = files.info(target);
  // A file of that name that no unfinished upload reads any more is replaced.
  if (held && !held->isDirectory && unfinishedUploadReads(fileSchemeURL(target)) == false) {
    // The rename replaces the held file in one step; only EXDEV (source on another file system)
    // falls back to a copy.
    if (!files.rename(source, target, &e)) {
      if (platform::fileErrorNumber(e) != EXDEV) return fail("failed to move file from:" + source + " to:" + target, *e);
      // Another file system: the copy goes into the old one's place.
      const std::string copy = target + ".handover";
      // A leftover ".handover" from an earlier try is removed first, and the copy is renamed over
      // the target, so the held name never shows a half-written file.
      files.remove(copy);
      if (!platform::copyFile(source, copy, &e) || !files.rename(copy, target, &e)) {
        files.remove(copy);
        return fail("failed to move file from:" + source + " to:" + target, *e);
      }
      files.remove(source);
    }
    return fileSchemeURL(target);
  }
  // Otherwise the file keeps its own name when that is free, else it takes
  // the first free "name-2.ext", "name-3.ext" ...: an upload that waits for a
  // file never finds another file's bytes under its name. A name is free
  // when no file holds it and no unfinished upload names it (its file may be
  // gone, the task still waits for it).
  for (int k = 1; k <= kMaxInboxNames; ++k) {
    // k = 1 tries the plain name first. For example, with "a.txt" read by a pending upload and
    // "a-2.txt" held by a file, k = 1 is skipped by the query, k = 2 fails with EEXIST, and the
    // file lands on "a-3.txt".
    const std::string candidate = platform::Paths::join(inbox, numberedName(name, k));
    // Only a definite true skips a name; with no database open, names are judged by the file
    // system alone.
    if (unfinishedUploadReads(fileSchemeURL(candidate)) == true) continue;
    if (moveToFreeName(source, candidate, &e)) return fileSchemeURL(candidate);
    // Any error other than a taken name, such as a full disk, ends the search at once.
    if (platform::fileErrorNumber(e) != EEXIST) return fail("failed to move file from:" + source + " to:" + candidate, *e);
  }
  // The final error names the plain target, not the last numbered candidate.
  return fail("failed to move file from:" + source + " to:" + target,
              platform::fileError(EEXIST, target, true, "No free name in the inbox for"));
}
