// QMFileService: the file service of the signed-in user: folder listing
// through the listing cache (QMFile.h), the file actions of the drive's API
// gateway, the share link, the web search, and the inbox of files handed
// over by other applications.
//
// Listing (`fetchFilesWithPath`): the cached page of the folder answers at
// once when it has entries or the folder is fully cached; the server is asked
// when the cache cannot answer, and for every first page (offset 0) with the
// folder's stored stamp, so that an unchanged folder costs one small request
// ("status" "0", no rows). A first page whose folder changed replaces the
// folder's rows, and since the caller's completion was spent on the cached
// answer, the fresh page arrives as QMFileServiceFolderUpdatedNotification
// (user info: "fetchResult" the result, unless the new listing failed, and
// "path"). A later page asked with stamp "0" while the folder's stamp moved
// fails with QMFileListErrorDomain -1000 and stores nothing. A listing
// without a completion still stores its page and posts the notification. A
// page that arrives after the signed-in user's database was replaced is
// dropped. Creating the service removes folders not listed for 30 days
// (their rows and records), over the database open at that moment.
//
// Actions send one gateway action each (QMRPCClient, credential required)
// and keep the cache in step where the answer allows: a delete or a move
// removes the local rows of the entries (and of everything below folders), a
// rename renames the entry's row. `getUncheckInfoList` and
// `replyShareGroupInvite` keep one request of their action in flight: a
// second call cancels the first (whose caller gets the cancellation error).
// The share link and the search are web-API requests that carry the session
// id in their query, as their peers expect; their URLs are never logged.
//
// Download association: the service owns the extra-info cache
// (QMFileExtraInfoCache.h) that tells each listed file its download task;
// a folder screen retains its folder's tasks while it is shown
// (`fetchExtraInfoToCacheWithParentPath`) and releases them when it goes.
// The upload engine commits through `addFile` (QMAddFileParams are its
// task's fields).
//
// Threads: every operation may be called from any thread. The listing's
// database work, the cache clearing and the row updates after delete, move
// and rename run on the service's own serial background queue (so two of
// them never change one record at once); completions and the notification
// run on the main queue. `cleanFiles*` wait for that queue.
// Ownership: the shared service lives for the whole process; completions
// hold it weakly.
// Failure: guards answer at once without a request, as each operation says;
// gateway and transport failures reach the completion as the response's
// error (QMRPCServerErrorDomain, NSURLErrorDomain); a listing's failure is
// dropped when its completion was already spent on the cached answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"
#include "transfer/Services/QMFileService/QMFileExtraInfoCache.h"

class QMFile;
class QMFileListPage;

inline constexpr const char* QMFileListErrorDomain = "QMFileListErrorDomain";
inline constexpr std::int64_t QMFileListLocalCacheIsDirtyError = -1000;
inline constexpr const char* QMFileServiceFolderUpdatedNotification = "QMFileServiceFolderUpdatedNotification";
inline constexpr const char* QMFileServiceFetchResultKey = "fetchResult";
inline constexpr const char* QMFileServiceFetchPathKey = "path";

// What an upload commit registers ("addFile"): the upload task's fields.
struct QMAddFileParams {
  std::optional<std::string> path;                 // the remote folder joined with the file name
  std::optional<std::string> serverDirectoryPath;  // the remote folder
  std::optional<std::string> gcid;
  std::uint64_t fileSize = 0;
  std::optional<std::string> tesselId;
  std::optional<std::string> fastHash;
  std::int64_t lastModifyDate = 0;  // seconds since 1970; 0: unknown
};

class QMFileService : public std::enable_shared_from_this<QMFileService> {
 public:
  static std::shared_ptr<QMFileService> sharedService();
  // A new, unshared service (tests, tools); runs the expiry like the shared one.
  static std::shared_ptr<QMFileService> create();
  ~QMFileService();

  // --- listing ---
  // Completion (response or null, success, QMFetchResult) on the main queue.
  void fetchFilesWithPath(const std::string& path, QMFetchRange range, XRAPICompletion completion);
  // The listing action alone; the completion's data is the QMFileListPage.
  XRAPIRequestItemPtr fetchFilesFromRemoteWithPath(const std::string& path, const std::string& cacheStamp,
                                                   QMFetchRange range, XRAPICompletion completion);
  // Applies a server page to the cache (on the service's queue); the
  // completion, when the page's case has one, runs on that queue.
  void syncDBWithRemoteFiles(std::shared_ptr<QMFileListPage> page, XRAPICompletion completion);
  // Clear a folder's cache: its record gets stamp "0", not fully cached,
  // count 0; its rows are deleted.
  void cleanFilesWithPath(const std::string& path);
  void cleanFilesWithParentPathHash(const std::string& parentPathHash);
  // Stores the entries as new rows with server order offset, offset + 1 ...;
  // a row that cannot be inserted is skipped.
  static void saveFiles(const std::vector<std::shared_ptr<QMFile>>& files, std::uint64_t offset);
  // Listings asked for (counted from the call, also while they wait for the
  // service's queue) that ask the server and whose answer is not applied yet
  // (diagnostics and tests: an unchanged folder's stamp check ends silently).
  std::size_t listingsInFlight() const { return listingsInFlight_.load(); }

  // --- actions (completions on the main queue) ---
  // "addFile"; size 0 answers (null, false, null) at once. On success posts
  // QMFileServiceFolderUpdatedNotification with {"path": the folder or ""}.
  void addFile(const QMAddFileParams& file, XRAPICompletion completion);
  void addFolder(const std::string& name, const std::string& parentPath, XRAPICompletion completion);
  // "delete" of the folders and uploaded files; nothing to delete answers
  // (null, true, null) at once.
  void deleteFiles(const std::vector<std::shared_ptr<QMFile>>& files, XRAPICompletion completion);
  void deleteFilesFromRemoteWithPathList(const std::vector<std::string>& paths, XRAPICompletion completion);
  // "getVerEx"; no entries answer (null, false, null).
  void checkFilesVersion(const std::vector<std::shared_ptr<QMFile>>& files, XRAPICompletion completion);
  // "copy" / "move"; no entries or no target answer (null, false, null).
  void copyFiles(const std::vector<std::shared_ptr<QMFile>>& files, const std::string& directory,
                 XRAPICompletion completion);
  void moveFiles(const std::vector<std::shared_ptr<QMFile>>& files, const std::string& directory,
                 XRAPICompletion completion);
  // "rename"; on success the entry's row (when it has one) takes the new
  // name and path key, then the entry object itself (on the main queue),
  // then the completion.
  void renameFile(const std::shared_ptr<QMFile>& file, const std::string& newName, XRAPICompletion completion);
  void createShareGroupWithUsers(const std::vector<std::string>& users, const std::string& path,
                                 XRAPICompletion completion);
  void getUncheckInfoListWithCompletion(XRAPICompletion completion);
  // As above; on success the answer's "sharedlist" becomes the user record's
  // share folder list (saved).
  void refreshShareFolderListWithCompletion(XRAPICompletion completion);
  void replyShareGroupInvite(const std::string& invitationId, const std::string& actionType,
                             XRAPICompletion completion);
  void acceptShareGroupInvite(const std::string& invitationId, XRAPICompletion completion);  // "201"
  void rejectShareGroupInvite(const std::string& invitationId, XRAPICompletion completion);  // "202"
  // The share-link service's "interface/sharelink.php"; completion
  // (response, success, the answer's "res").
  void getFileShareLink(const std::shared_ptr<QMFile>& file, XRAPICompletion completion);

  // --- search ---
  // The web API's "v1/files/search"; completion (response, success,
  // QMSearchFileResult).
  XRAPIRequestItemPtr searchFileAtPath(const std::string& path, const std::string& keywords,
                                       std::uint64_t startPosition, std::uint64_t length, std::uint64_t searchMode,
                                       std::uint64_t searchScope, XRAPICompletion completion);

  // --- download association ---
  QMFileExtraInfoCache& extraInfoCache() { return extraInfoCache_; }
  // Retains the download tasks of the folder's files (the download queue's
  // tasks below the path), for the folder screen that shows it.
  void fetchExtraInfoToCacheWithParentPath(const std::string& path);
  void releaseExtraInfoFromCacheWithParentPath(const std::string& path);

  // --- local files ---
  // Moves the file of a "file://" URL into <library>/Caches/Inbox (made when
  // missing) and answers the new file's URL. A file of the same name there
  // is replaced only when no unfinished upload task of the open user's
  // database reads it; otherwise (also when no database is open) the file
  // takes the first free name "name-2.ext", "name-3.ext" ...: one that no
  // file holds and no unfinished upload task names (its file may be gone),
  // claimed so that two processes never take one name. Make the task of the answered URL
  // before the next hand-over of the same name. Nothing (and `error`, and a
  // log line) when a step failed (the file system's error: 640 for a full
  // disk) or the file's name may not be a local name
  // (CommonUtil::isSafeFileName); the file then stays where it was.
  static std::optional<std::string> moveFileToInboxCache(const std::string& fileURL, platform::OptionalError* error);

  QMFileService(const QMFileService&) = delete;
  QMFileService& operator=(const QMFileService&) = delete;

 private:
  QMFileService();
  // Removes folders whose last listing is older than 30 days.
  void expireCaches();
  // Counted in `listingsInFlight_` by its caller before it runs.
  void listOnQueue(const std::string& path, QMFetchRange range, XRAPICompletion completion);
  // The listing action's answer (main queue), then its page applied on the
  // service's queue when the database it was asked for is still open.
  void didFetchPage(const std::string& path, const std::string& database, const XRAPICompletion& kept,
                    const XRAPIResponsePtr& response, bool success, const platform::Value& data);
  void applyPage(const std::shared_ptr<QMFileListPage>& page, const std::string& database,
                 const XRAPICompletion& outcome);
  void syncOnQueue(const std::shared_ptr<QMFileListPage>& page, const XRAPICompletion& completion);
  void cleanOnQueue(const std::string& parentPathHash);
  // The completion of a delete or move: on success the entries' rows (and
  // those below folders) are deleted on the service's queue, then the
  // caller's completion runs on the main queue.
  XRAPICompletion droppingRowsOnSuccess(std::vector<std::shared_ptr<QMFile>> files, XRAPICompletion completion);
  void dropRowsThenAnswer(const std::vector<std::shared_ptr<QMFile>>& files, const XRAPICompletion& completion,
                          const XRAPIResponsePtr& response, bool success, const platform::Value& data);
  // A successful rename: the row takes the new name and key on the service's
  // queue, then the entry object and the completion on the main queue.
  void didRename(const std::shared_ptr<QMFile>& file, const std::string& oldKey, const std::string& newKey,
                 const std::string& newName, const XRAPICompletion& completion, const XRAPIResponsePtr& response,
                 bool success, const platform::Value& data);
  XRAPIRequestItemPtr invoke(const std::string& action, const platform::Value& params, XRAPICompletion completion);
  void invokeUnique(const std::string& action, const platform::Value& params, XRAPICompletion completion);

  platform::DispatchQueuePtr queue_;
  std::atomic<std::size_t> listingsInFlight_{0};
  // The last request of each invitation action (one in flight).
  platform::Guarded<std::map<std::string, XRAPIRequestItemPtr>> uniqueRequestMap_;
  QMFileExtraInfoCache extraInfoCache_;
};
