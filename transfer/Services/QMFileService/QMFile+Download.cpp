/*
 * Finds a listed file's download task and where its content lies on the device, and keeps a hard
 * link to that content under the file's own name. Each lookup goes through associatedDownloadTask,
 * which asks the extra-info cache and falls back to the database, remembering the database's
 * answer. isDownloaded and storePath build on that lookup and on the file's cached copy.
 * createDocumentLink builds on storePath and docLocation.
 */
#include "transfer/Services/QMFileService/QMFile+Download.h"

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/text/url.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {

constexpr platform::LogCategory kLog{"files"};
constexpr const char* kDocumentLinksFolder = "Links";

}  // namespace

QMDownloadTaskLookup associatedDownloadTaskInCache(const QMFile& file, QMFileExtraInfoCache& cache) {
  // The path-key entry is asked first; only when it holds no answer at all is the retained
  // folder's map asked, by parent key and name.
  if (auto found = cache.queryDownloadTaskWithPathHash(file.pathHash)) return found;
  return cache.queryRetainedDownloadTaskWithFolderPathHash(file.parentPathHash, file.fileName);
}

std::shared_ptr<QMDownloadTask> associatedDownloadTaskInDb(const QMFile& file, QMFileExtraInfoCache& cache) {
  auto task = QMDownloadTask::taskWithTesselId(file.tesselId, file.gcid, file.path());
  // The answer is remembered even when it is null, so a later cache lookup answers "none" without
  // reaching the database again.
  cache.cacheDownloadTask(task, file.pathHash);
  return task;
}

std::shared_ptr<QMDownloadTask> associatedDownloadTask(const QMFile& file, QMFileExtraInfoCache& cache) {
  // A remembered "none" is a present lookup holding null: it is returned as null here, and the
  // database is not asked.
  if (auto cached = associatedDownloadTaskInCache(file, cache)) return *cached;
  return associatedDownloadTaskInDb(file, cache);
}

bool hasAddedToDownload(const QMFile& file, QMFileExtraInfoCache& cache) {
  return associatedDownloadTask(file, cache) != nullptr;
}

std::optional<std::string> assertUrl(const QMFile& file) {
  if (!file.gcid || !file.tesselId) return std::nullopt;
  auto task = QMUploadTask::firstInstanceWhere("gcid = ? and tesselId = ?", {*file.gcid, *file.tesselId});
  if (!task) return std::nullopt;
  return task->localPath;
}

bool isDownloaded(const QMFile& file, QMFileExtraInfoCache& cache) {
  auto task = associatedDownloadTask(file, cache);
  // A completed task counts even if its file has since been removed from disk. A task in any other
  // state does not, and then only an existing cached copy counts.
  if (task && task->state == QMDownloadTaskStateCompleted) return true;
  auto cached = file.storeCachePath();
  return cached && platform::fileSystem().exists(*cached);
}

std::optional<std::string> storePath(const QMFile& file, QMFileExtraInfoCache& cache) {
  // The task's file when the task holds it; else the cached copy (a task
  // still under way has no file yet).
  auto task = associatedDownloadTask(file, cache);
  if (task && task->state == QMDownloadTaskStateCompleted) {
    // With a completed task, its local path is answered without checking the disk; lacking one,
    // the cached-copy path is answered, also unchecked.
    if (auto local = task->localURL()) return local;
    return file.storeCachePath();
  }
  auto cached = file.storeCachePath();
  if (cached && platform::fileSystem().exists(*cached)) return cached;
  return std::nullopt;
}

std::optional<std::string> docLocation(const QMFile& file) {
  // The name comes from the server: only its last component, and only a plain name, names the link.
  const std::string name = platform::lastPathComponent(file.fileName);
  if (!CommonUtil::isSafeFileName(name)) return std::nullopt;
  // One folder per stored file, so that two files of one name never share a link.
  const std::string id = file.tesselId && !file.tesselId->empty() ? *file.tesselId : file.gcid.value_or("");
  if (id.empty() || !CommonUtil::isSafePathComponent(id)) return std::nullopt;
  return platform::Paths::join(platform::Paths::join(platform::Paths::join(platform::Paths::caches(), kDocumentLinksFolder), id), name);
}

void removeDocumentLink(const QMFile& file) {
  auto location = docLocation(file);
  if (!location || !platform::fileSystem().exists(*location)) return;
  platform::OptionalError error;
  if (!platform::fileSystem().remove(*location, &error)) {
    platform::logWarning(kLog, "remove hard link failed: " + error->localizedDescription());
    return;
  }
  // The file's own folder goes with its link (it holds nothing else).
  platform::fileSystem().remove(platform::deletingLastPathComponent(*location), nullptr);
}

std::optional<std::string> createDocumentLink(const QMFile& file, QMFileExtraInfoCache& cache) {
  auto stored = storePath(file, cache);
  auto location = docLocation(file);
  if (!stored || !location || !platform::fileSystem().exists(*stored)) return std::nullopt;
  // Any link already there goes first, so the new one takes its place. Its folder is then made
  // again, since the removal also takes the folder.
  removeDocumentLink(file);
  platform::Paths::ensureFolder(platform::deletingLastPathComponent(*location));
  platform::OptionalError error;
  if (!platform::fileSystem().link(*stored, *location, &error)) {
    platform::logWarning(kLog, "create hard link failed, error:" + error->localizedDescription());
    return std::nullopt;
  }
  return location;
}
