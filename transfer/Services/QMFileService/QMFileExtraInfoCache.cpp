/*
 * Keeps, for the file browser, the download task of each listed file in two caches. One is a
 * memory cache keyed by the path key of a task's remote path; the others are per-folder maps from
 * file name to task, which a folder screen retains and releases. Every lookup passes through
 * filterDeletedObject, which turns a task deleted since it was cached into the null marker and
 * evicts it. The constructor subscribes to record inserts and deletes, which refresh both caches
 * through cacheDownloadTask and setDownloadTaskToFolderCache, and to the download-folder change,
 * which empties both. Folder maps are swapped whole under the guard, so a reader holding one keeps
 * a stable snapshot.
 */
#include "transfer/Services/QMFileService/QMFileExtraInfoCache.h"

#include "platform/db/record.h"
#include "platform/text/url.h"
#include "service/Core/Common/CommonUtil.h"

// Observers are registered with no sender filter, so every notification of these names reaches the
// handlers, which filter by record class themselves.
QMFileExtraInfoCache::QMFileExtraInfoCache() {
  auto& center = platform::NotificationCenter::defaultCenter();
  insertObservation_ = center.addObserver(platform::kRecordsDidInsertNotification, nullptr, nullptr,
                                          [this](const platform::Notification& n) { taskDidInsert(n); });
  deleteObservation_ = center.addObserver(platform::kRecordsDidDeleteNotification, nullptr, nullptr,
                                          [this](const platform::Notification& n) { taskDidDelete(n); });
  userObservation_ = center.addObserver(QMDownloadDirectoryDidChangeNotification, nullptr, nullptr,
                                        [this](const platform::Notification&) {
                                          // Both caches are cleared together, so neither can
                                          // answer with a task of the previous download folder.
                                          downloadTaskCache_.removeAllObjects();
                                          folderCache_.lock()->clear();
                                        });
}

// The folder key is the path key of the remote path without its last component: a task at
// /a/b/c.mp4 belongs to the folder keyed by the path /a/b, which retainDownloadTasks and
// setDownloadTaskToFolderCache compare against.
std::string QMFileExtraInfoCache::folderKeyOf(const QMDownloadTask& task) {
  return CommonUtil::getKeyWithPath(platform::deletingLastPathComponent(task.remoteURL));
}

void QMFileExtraInfoCache::cacheDownloadTask(const std::shared_ptr<QMDownloadTask>& task) {
  // A null task is ignored here because it has no remote path to key by; the null marker is stored
  // only through the overload with an explicit key.
  if (task) cacheDownloadTask(task, CommonUtil::getKeyWithPath(task->remoteURL));
}

void QMFileExtraInfoCache::cacheDownloadTask(const std::shared_ptr<QMDownloadTask>& task,
                                             const std::string& pathHash) {
  downloadTaskCache_.setObject(task, pathHash);
}

QMDownloadTaskLookup QMFileExtraInfoCache::queryDownloadTaskWithPathHash(const std::string& pathHash) {
  // An empty key answers nothing without a lookup.
  if (pathHash.empty()) return std::nullopt;
  // The filter gets the key the entry was found by, so a deleted task is evicted under that same
  // key.
  return filterDeletedObject(downloadTaskCache_.objectForKey(pathHash), pathHash);
}

void QMFileExtraInfoCache::retainDownloadTasks(const std::vector<std::shared_ptr<QMDownloadTask>>& tasks,
                                               const std::string& folderPathHash) {
  // A fresh map is built and stored only at the end, so a reader never sees a half-built folder.
  auto map = std::make_shared<FolderMap>();
  for (const auto& task : tasks) {
    if (!task) continue;
    // Only tasks directly in the folder enter the map, keyed by fileName, and a later task with
    // the same name replaces an earlier one; every task still goes into the memory cache.
    if (folderKeyOf(*task) == folderPathHash) map->insert_or_assign(task->fileName, task);
    cacheDownloadTask(task);
  }
  folderCache_.lock()->insert_or_assign(folderPathHash, std::move(map));
}

void QMFileExtraInfoCache::releaseDownloadTasksWithFolderPathHash(const std::string& folderPathHash) {
  folderCache_.lock()->erase(folderPathHash);
}

QMDownloadTaskLookup QMFileExtraInfoCache::queryRetainedDownloadTaskWithFolderPathHash(
    const std::string& folderPathHash, const std::string& fileName) {
  if (folderPathHash.empty() || fileName.empty()) return std::nullopt;
  std::shared_ptr<const FolderMap> map;
  {
    // The lock is held only while the shared pointer is copied; the name lookup runs on that
    // snapshot, which stays valid even if the folder is released or replaced meanwhile.
    auto folders = folderCache_.lock();
    auto it = folders->find(folderPathHash);
    if (it == folders->end()) return std::nullopt;
    map = it->second;
  }
  auto entry = map->find(fileName);
  // A name missing from a retained folder gives the null marker ("no task"), not nothing; with no
  // key passed, a deleted task is evicted under its own remote path's key.
  return filterDeletedObject(entry == map->end() ? nullptr : entry->second, std::nullopt);
}

QMDownloadTaskLookup QMFileExtraInfoCache::filterDeletedObject(QMDownloadTaskLookup object,
                                                               const std::optional<std::string>& pathHash) {
  // Nothing, the null marker and a live task pass through unchanged.
  if (!object || !*object || !(*object)->isDeleted()) return object;
  downloadTaskCache_.removeObjectForKey(pathHash.value_or(CommonUtil::getKeyWithPath((*object)->remoteURL)));
  return std::shared_ptr<QMDownloadTask>();
}

void QMFileExtraInfoCache::setDownloadTaskToFolderCache(const std::shared_ptr<QMDownloadTask>& task) {
  const std::string folderKey = folderKeyOf(*task);
  const std::string name = platform::lastPathComponent(task->remoteURL);
  auto folders = folderCache_.lock();
  auto it = folders->find(folderKey);
  if (it == folders->end()) return;
  // The map is copied and the copy changed because readers may hold the old map outside the lock;
  // a folder that is not retained stays unretained.
  auto copy = std::make_shared<FolderMap>(*it->second);
  if (task->isDeleted()) {
    copy->erase(name);
  } else {
    copy->insert_or_assign(name, task);
  }
  it->second = std::move(copy);
}

void QMFileExtraInfoCache::taskDidInsert(const platform::Notification& n) {
  // Other record classes post these same notification names, so only download-task records are
  // handled.
  if (n.object != platform::classObject<QMDownloadTask>()) return;
  for (const auto& task : platform::recordsIn<QMDownloadTask>(n)) {
    cacheDownloadTask(task);
    setDownloadTaskToFolderCache(task);
  }
}

void QMFileExtraInfoCache::taskDidDelete(const platform::Notification& n) {
  if (n.object != platform::classObject<QMDownloadTask>()) return;
  for (const auto& task : platform::recordsIn<QMDownloadTask>(n)) {
    // The memory-cache entry is overwritten with the null marker rather than removed, so a later
    // lookup answers "no task" without the database.
    cacheDownloadTask(nullptr, CommonUtil::getKeyWithPath(task->remoteURL));
    // The record is erased from a retained folder map only when it reports isDeleted; otherwise it
    // is stored there again.
    setDownloadTaskToFolderCache(task);
  }
}
