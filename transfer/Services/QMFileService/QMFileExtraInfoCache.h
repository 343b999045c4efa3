// QMFileExtraInfoCache: which download task belongs to a listed file, cached
// for the file browser, which asks it for every row it draws. Owned by the
// file service (QMFileService::extraInfoCache) for the whole process.
//
// A lookup has three outcomes (QMDownloadTaskLookup): a task; the null
// marker, a null pointer ("known: the file has no task"); and nothing
// ("unknown: ask the database"). Two caches answer:
// - by the path key of a file's remote path (CommonUtil::getKeyWithPath), a
//   memory cache that the platform may empty under memory pressure;
// - while a folder screen is shown, a map from file name to task for that
//   folder, keyed by the folder's path key: only tasks whose remote path lies
//   directly in the folder are in it. A folder's map is never changed in
//   place: every change stores a new map.
// The cache follows the record layer's insert and delete notifications of
// download tasks; a task deleted since it was cached reads as "none". A new
// download folder (QMDownloadDirectoryDidChangeNotification: another user
// signed in) empties both caches, so no user sees another's tasks.
//
// Threads: every call from any thread; the record layer's notifications and
// the folder screens call it on the main thread. The memory cache is
// thread-safe and the folder maps are read and replaced as a whole under a
// lock.
// Failure: none; an empty key answers nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/ui/memory_cache.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"

// nothing: unknown; a null pointer: the file has no task; else its task.
using QMDownloadTaskLookup = std::optional<std::shared_ptr<QMDownloadTask>>;

class QMFileExtraInfoCache {
 public:
  QMFileExtraInfoCache();
  QMFileExtraInfoCache(const QMFileExtraInfoCache&) = delete;
  QMFileExtraInfoCache& operator=(const QMFileExtraInfoCache&) = delete;

  // Under the path key of the task's remote path.
  void cacheDownloadTask(const std::shared_ptr<QMDownloadTask>& task);
  // The task, or the null marker for a null task, under `pathHash`.
  void cacheDownloadTask(const std::shared_ptr<QMDownloadTask>& task, const std::string& pathHash);
  QMDownloadTaskLookup queryDownloadTaskWithPathHash(const std::string& pathHash);

  // Builds the folder's map from the tasks directly in it (and caches every
  // given task by its own path key).
  void retainDownloadTasks(const std::vector<std::shared_ptr<QMDownloadTask>>& tasks,
                           const std::string& folderPathHash);
  void releaseDownloadTasksWithFolderPathHash(const std::string& folderPathHash);
  // For a retained folder: the task under the name, or the null marker;
  // nothing when the folder is not retained or a key is empty.
  QMDownloadTaskLookup queryRetainedDownloadTaskWithFolderPathHash(const std::string& folderPathHash,
                                                                   const std::string& fileName);

  // A deleted task becomes the null marker, and its memory-cache entry (under
  // `pathHash`, else its remote path's key) is removed.
  QMDownloadTaskLookup filterDeletedObject(QMDownloadTaskLookup object, const std::optional<std::string>& pathHash);
  // Puts the task into (or, when deleted, takes it out of) its folder's map,
  // when that folder is retained.
  void setDownloadTaskToFolderCache(const std::shared_ptr<QMDownloadTask>& task);

  void taskDidInsert(const platform::Notification& n);
  void taskDidDelete(const platform::Notification& n);

 private:
  using FolderMap = std::map<std::string, std::shared_ptr<QMDownloadTask>>;
  static std::string folderKeyOf(const QMDownloadTask& task);

  platform::MemoryCache<std::string, std::shared_ptr<QMDownloadTask>> downloadTaskCache_;
  platform::Guarded<std::map<std::string, std::shared_ptr<const FolderMap>>> folderCache_;
  platform::Observation insertObservation_;
  platform::Observation deleteObservation_;
  platform::Observation userObservation_;
};
