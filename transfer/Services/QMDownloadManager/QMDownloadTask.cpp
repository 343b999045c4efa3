/*
 * Implements the download task as a database record whose schema maps each stored field to a
 * column and has the database assign `taskId`. Lookups search the user's tasks by their ids. A
 * single download folder, kept for the whole process, is joined with each task's relative
 * `filePath` to give the file's local path. When the record layer builds a task, `didInit` turns
 * the `options` bits into flags, and `save` then uses `shouldPersist` to decide whether to write
 * the row or only announce the change.
 */
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"

#include "platform/core/clock.h"
#include "platform/core/guarded.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"

using platform::RecordSchema;

namespace {

// A function-local static is built once, on the first call. The guard serializes `set` and `get`
// from different threads. The folder starts out empty, so `localURL` answers nothing until a
// folder is set.
platform::Guarded<std::optional<std::string>>& downloadFolder() {
  static platform::Guarded<std::optional<std::string>> folder;
  return folder;
}

}  // namespace

QMDownloadTask::QMDownloadTask() : createdTime(static_cast<std::int64_t>(platform::Clock::now())) {}

RecordSchema QMDownloadTask::describeRecord() {
  return RecordSchema::of<QMDownloadTask>("QMDownloadTask",
                                          {
                                              {"taskId", &QMDownloadTask::taskId},
                                              {"tesselId", &QMDownloadTask::tesselId},
                                              {"gcid", &QMDownloadTask::gcid},
                                              {"fileName", &QMDownloadTask::fileName},
                                              {"filePath", &QMDownloadTask::filePath},
                                              {"remoteURL", &QMDownloadTask::remoteURL},
                                              {"state", &QMDownloadTask::state},
                                              {"attempts", &QMDownloadTask::attempts},
                                              {"percentage", &QMDownloadTask::percentage},
                                              {"totalBytes", &QMDownloadTask::totalBytes},
                                              {"createdTime", &QMDownloadTask::createdTime},
                                              {"options", &QMDownloadTask::options},
                                              {"data", &QMDownloadTask::data},
                                          })
      .autoIncrementKey("taskId");
}

std::shared_ptr<QMDownloadTask> QMDownloadTask::taskWithTesselId(const std::string& transferId) {
  // Both placeholders take the same id, so a task is found whether the id was stored as its
  // tesselId or as its gcid. When several rows match, only the first is returned.
  return firstInstanceWhere("tesselId = ? OR gcid = ?", {transferId, transferId});
}

std::shared_ptr<QMDownloadTask> QMDownloadTask::taskWithTesselId(const std::optional<std::string>& tesselId,
                                                                 const std::optional<std::string>& gcid,
                                                                 const std::optional<std::string>& remoteURL) {
  // A missing value matches a column stored as "". Because the three tests are joined by AND, a
  // task with gcid "" is found only when `gcid` is passed as nullopt or "".
  return firstInstanceWhere("tesselId = ? AND gcid = ? AND remoteURL = ?",
                            {tesselId.value_or(""), gcid.value_or(""), remoteURL.value_or("")});
}

void QMDownloadTask::setDownloadDirectoryPath(const std::optional<std::string>& path) {
  downloadFolder().set(path);
  // The post comes after the set, so observers that read `downloadDirectoryPath()` already see the
  // new folder.
  platform::NotificationCenter::defaultCenter().post(QMDownloadDirectoryDidChangeNotification,
                                                     platform::classObject<QMDownloadTask>());
}

std::optional<std::string> QMDownloadTask::downloadDirectoryPath() { return downloadFolder().get(); }

void QMDownloadTask::didInit() {
  // For example, options 3 sets both flags, and options 2 sets only `shouldPersist`.
  allowWWLAN = (options & QMDownloadTaskOptionAllowWWLAN) != 0;
  shouldPersist = (options & QMDownloadTaskOptionPersist) != 0;
}

bool QMDownloadTask::save(platform::OptionalError* error) {
  // A deleted task reports success without touching the store.
  if (isDeleted()) return true;
  if (shouldPersist) return Record::save(error);
  // Not written, yet announced like a saved change.
  platform::RecordStore::shared().announce(platform::kRecordsDidUpdateNotification, {shared_from_this()}, {});
  return true;
}

bool QMDownloadTask::isAwait() const {
  return state == QMDownloadTaskStateWaiting || state == QMDownloadTaskStatePaused;
}

const std::string& QMDownloadTask::transferId() const { return tesselId.empty() ? gcid : tesselId; }

std::optional<std::string> QMDownloadTask::localURL() const {
  const std::optional<std::string> folder = downloadDirectoryPath();
  // An empty folder or an empty `filePath` counts as not set.
  if (!folder || folder->empty() || !filePath || filePath->empty()) return std::nullopt;
  const std::string path = platform::Paths::join(*folder, *filePath);
  // The parent is everything before the last '/'. If the joined path is "/r/Downloads/ab/ab12",
  // the folder "/r/Downloads/ab" is made before the path is returned.
  if (!platform::Paths::ensureFolder(path.substr(0, path.rfind('/')))) return std::nullopt;
  return path;
}

std::int64_t QMDownloadTask::partialBytes() {
  // 0 means the size is not known yet, so the file is examined. A missing file leaves the value at
  // 0, and the next call tries again. A value set by `setPartialBytes` is kept until it is
  // changed.
  if (partialBytes_ == 0) {
    if (auto path = localURL()) {
      if (auto info = platform::fileSystem().info(*path)) partialBytes_ = info->size;
    }
  }
  return partialBytes_;
}
