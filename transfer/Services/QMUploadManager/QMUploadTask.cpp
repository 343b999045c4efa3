/*
 * Implements the upload task record: its column schema, creation, SQL queries and bulk updates
 * over the task table, per-task operations, derived values, and the cancellation of transfer tasks
 * for removed remote files. Class-wide queries and statements go through the record layer's
 * firstInstanceWhere, countWhere, instancesWhere and executeUpdate. Instance methods either change
 * the object's fields (resetToFirstPhase, incrementAttempts) or change its row by taskId (cancel).
 * The asset lookup is kept per local path under assetMutex_. Mutations meant for the engine go
 * through QMUploadInAvailable with the task's own shared pointer, so the task must already be
 * owned by a std::shared_ptr when inAvaliable is called.
 */
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

#include <cmath>

#include "platform/core/clock.h"
#include "platform/db/sqlite_database.h"
#include "platform/text/format.h"
#include "platform/text/url.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Common/PhotoProcess.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadDispatch.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

using platform::Value;

// Each column is named after its member except "attempts", which is stored from attemptCount, so
// SQL text must use the column names. taskId is the auto-increment key, so a fresh task still has
// taskId 0 until it is saved.
platform::RecordSchema QMUploadTask::describeRecord() {
  return platform::RecordSchema::of<QMUploadTask>("QMUploadTask",
                                                  {
                                                      {"taskId", &QMUploadTask::taskId},
                                                      {"taskState", &QMUploadTask::taskState},
                                                      {"uploadPhase", &QMUploadTask::uploadPhase},
                                                      {"taskPriority", &QMUploadTask::taskPriority},
                                                      {"taskSource", &QMUploadTask::taskSource},
                                                      {"taskStore", &QMUploadTask::taskStore},
                                                      {"taskCreatedTime", &QMUploadTask::taskCreatedTime},
                                                      {"attempts", &QMUploadTask::attemptCount},
                                                      {"groupId", &QMUploadTask::groupId},
                                                      {"hasCompleted", &QMUploadTask::hasCompleted},
                                                      {"localPath", &QMUploadTask::localPath},
                                                      {"fileName", &QMUploadTask::fileName},
                                                      {"serverDirectoryPath", &QMUploadTask::serverDirectoryPath},
                                                      {"gcid", &QMUploadTask::gcid},
                                                      {"md5", &QMUploadTask::md5},
                                                      {"tesselId", &QMUploadTask::tesselId},
                                                      {"fastHash", &QMUploadTask::fastHash},
                                                      {"photoId", &QMUploadTask::photoId},
                                                      {"lastModifyDate", &QMUploadTask::lastModifyDate},
                                                      {"fileSize", &QMUploadTask::fileSize},
                                                  })
      .autoIncrementKey("taskId")
      .reloadTakesRowValue({"taskState"});
}

// --- creation ---

std::shared_ptr<QMUploadTask> QMUploadTask::taskForLocalPath(const std::string& localPath, const std::string& fileName,
                                                             const std::string& serverDirectoryPath) {
  // create() gives an unsaved record with the member defaults; only the three texts and the
  // creation time are set here, and nothing is written to the database.
  auto task = create();
  task->localPath = localPath;
  task->fileName = fileName;
  task->serverDirectoryPath = serverDirectoryPath;
  // Clock seconds are floored to whole seconds, so 12.7 is stored as 12; tasks created within the
  // same second tie on taskCreatedTime in the phase query's ordering.
  task->taskCreatedTime = static_cast<std::int64_t>(std::floor(platform::Clock::now()));
  return task;
}

std::shared_ptr<QMUploadTask> QMUploadTask::taskForLocalURL(const std::string& localURL, const std::string& fileName,
                                                            const std::string& serverDirectoryPath) {
  // The URL text is stored unchanged in localPath; isAssetTask and isFileTask later tell the kind
  // of task from its prefix.
  return taskForLocalPath(localURL, fileName, serverDirectoryPath);
}

// --- queries and bulk statements ---

std::shared_ptr<QMUploadTask> QMUploadTask::firstInstanceForUploadPhase(std::int32_t phase, std::int32_t state,
                                                                        std::int32_t lowestPriority) {
  // Rows are ordered by highest priority, then newest creation time. Priorities below
  // lowestPriority are excluded, so with lowestPriority 1 the priority-0 backup tasks are never
  // picked.
  return firstInstanceWhere(
      "uploadPhase = ? AND taskState = ? AND taskPriority >= ? ORDER BY taskPriority DESC, taskCreatedTime DESC "
      "LIMIT 1",
      {phase, state, lowestPriority});
}

std::int64_t QMUploadTask::numberOfTasksForPriority(std::int32_t priority) {
  return countWhere("taskPriority = ?", {priority});
}

std::int64_t QMUploadTask::numberOfUncompletedTasksUponPriority(std::int32_t priority) {
  // Counts the rows at or above the priority whose hasCompleted flag is 0, whatever their state.
  return countWhere("taskPriority >= ? AND hasCompleted = ?", {priority, 0});
}

std::int64_t QMUploadTask::numberOfUncompletedTasksFromSource(std::int32_t source) {
  return countWhere("taskSource = ? AND hasCompleted = ?", {source, 0});
}

std::int64_t QMUploadTask::numberOfUncompletedBackupTasks() {
  return numberOfUncompletedTasksFromSource(QMUploadTaskSourceBackup);
}

bool QMUploadTask::deleteAllCompletedTasksInGroup(std::int64_t groupId, std::int32_t storeType) {
  // Only the group's completed rows of the given store are removed; its waiting or running rows
  // stay.
  return executeUpdate("DELETE FROM $T WHERE hasCompleted = ? AND taskStore = ? AND groupId = ?",
                       {1, storeType, groupId});
}

bool QMUploadTask::deleteAllTasksInGroup(std::int64_t groupId) {
  return executeUpdate("DELETE FROM $T WHERE groupId = ?", {groupId});
}

// Every running row goes back to waiting in one statement, so a phase query asking for waiting
// tasks can pick those rows up again.
bool QMUploadTask::setAllRunningTasksToWaiting() {
  return executeUpdate("UPDATE $T SET taskState = ? WHERE taskState = ?",
                       {QMUploadTaskStateWaiting, QMUploadTaskStateRunning});
}

bool QMUploadTask::cancelTasksInGroup(std::int64_t groupId) {
  // Cancels every row of the group, completed ones included, whose state also becomes cancelled.
  return executeUpdate("UPDATE $T SET taskState = ?, hasCompleted = ? WHERE groupId = ?",
                       {QMUploadTaskStateCancelled, 1, groupId});
}

bool QMUploadTask::cancelTasksForAssetUrlFromPhotoStream(const std::string& assetURL) {
  // Rows are matched by the exact asset URL text in localPath.
  return executeUpdate(
      "UPDATE $T SET taskState = ?, hasCompleted = ? WHERE localPath = ? AND taskSource IN (?, ?, ?)",
      {QMUploadTaskStateCancelled, 1, assetURL, QMUploadTaskSourceBackup, QMUploadTaskSourceAlbum,
       QMUploadTaskSourceShare});
}

// --- instance operations ---

bool QMUploadTask::cancel() {
  // Only the row changes; the object's own taskState and hasCompleted are not assigned here. A
  // task that was never saved still has taskId 0 and matches no row.
  return executeUpdate("UPDATE $T SET taskState = ?, hasCompleted = ? WHERE taskId = ?",
                       {QMUploadTaskStateCancelled, 1, taskId});
}

std::uint64_t QMUploadTask::incrementAttempts(platform::OptionalError* error) {
  // The in-memory count is raised before saving and is returned even if the save fails; the
  // failure is reported only through error.
  ++attemptCount;
  save(error);
  return attemptCount;
}

void QMUploadTask::resetToFirstPhase() {
  uploadPhase = QMUploadPhaseHash;
  taskState = QMUploadTaskStateWaiting;
  hasCompleted = false;
  attemptCount = 0;
  // Clearing gcid and the ids makes the hash phase compute them again; fileSize and lastModifyDate
  // keep their values.
  gcid.reset();
  tesselId.reset();
  md5.reset();
  photoId.reset();
}

std::vector<std::shared_ptr<QMUploadTask>> QMUploadTask::similarTasks() const {
  // Absent texts are bound as SQL NULL, and NULL never equals anything, so a task missing its
  // name, local path or folder finds no similar tasks. The taskId condition leaves out the task
  // itself.
  auto rows = instancesWhere("fileName = ? AND localPath = ? AND serverDirectoryPath = ? AND taskId != ?",
                             {fileName ? Value(*fileName) : Value(), localPath ? Value(*localPath) : Value(),
                              serverDirectoryPath ? Value(*serverDirectoryPath) : Value(), taskId});
  return rows;
}

std::shared_ptr<platform::ALAsset> QMUploadTask::asset() {
  // This check also guarantees that localPath holds a value before it is dereferenced below.
  if (!isAssetTask()) return nullptr;
  const std::string url = *localPath;
  std::lock_guard lock(assetMutex_);
  // A new lookup happens when nothing is kept yet or when localPath changed since the last lookup.
  // A lookup that found nothing keeps nothing, so it is tried again on the next call.
  if (!asset_ || assetURL_ != url) {
    std::shared_ptr<platform::ALAsset> found = PhotoProcess::sharedInstance().getAlAssetFromUrl(url);
    // An asset without a default representation is kept as nothing, so callers only get assets
    // whose representation was present at lookup.
    asset_ = found && found->defaultRepresentation() ? found : nullptr;
    assetURL_ = url;
  }
  return asset_;
}

// --- derived values ---

std::optional<std::string> QMUploadTask::path() const {
  if (!serverDirectoryPath) return std::nullopt;
  // An absent file name is joined as empty text.
  return QMFileJoinPath(*serverDirectoryPath, fileName.value_or(""));
}

std::optional<std::string> QMUploadTask::localFilePath() const {
  if (!isFileTask()) return std::nullopt;
  auto url = platform::URL::parse(*localPath);
  // Text that does not parse as a URL, or a URL with another scheme, gives nothing, even though
  // isFileTask accepted the prefix.
  if (!url || !url->isFileURL()) return std::nullopt;
  return url->path();
}

bool QMUploadTask::isAssetTask() const { return localPath && localPath->starts_with("assets-library"); }

bool QMUploadTask::isFileTask() const { return localPath && localPath->starts_with("file"); }

bool QMUploadTask::isAvailable() const {
  return !isDeleted() && taskState != QMUploadTaskStateCancelled && taskState != QMUploadTaskStateStopped;
}

std::shared_ptr<QMUploadTaskGroup> QMUploadTask::group() const {
  // Group id 0 means no group, so no lookup is made.
  if (groupId == 0) return nullptr;
  return QMUploadTaskGroup::groupForGroupId(groupId);
}

platform::Value QMUploadTask::jsonDictionary() const {
  platform::Dict d{
      {"taskId", Value(taskId)},
      {"taskState", Value(taskState)},
      {"uploadPhase", Value(uploadPhase)},
      {"taskPriority", Value(taskPriority)},
      {"taskSource", Value(taskSource)},
      {"taskCreatedTime", Value(taskCreatedTime)},
      {"attempts", Value(attemptCount)},
      {"groupId", Value(groupId)},
      {"hasCompleted", Value(hasCompleted)},
      {"lastModifyDate", Value(lastModifyDate)},
      {"fileSize", Value(fileSize)},
  };
  // An absent optional text leaves its key out instead of storing a null value, so "path" appears
  // only when serverDirectoryPath is set.
  auto put = [&d](const char* key, const std::optional<std::string>& v) {
    if (v) d[key] = Value(*v);
  };
  put("localPath", localPath);
  put("fileName", fileName);
  put("serverDirectoryPath", serverDirectoryPath);
  put("gcid", gcid);
  put("md5", md5);
  put("tesselId", tesselId);
  put("fastHash", fastHash);
  put("photoId", photoId);
  put("path", path());
  return Value(std::move(d));
}

std::string QMUploadTask::description() const {
  auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string("(null)"); };
  return platform::stringWithFormat(
      "<QMUploadTask:0x%x>, taskId:%ld, uploadPhase:%d,taskState:%d, taskPriority:%d, attempts:%d, localPath:%@, "
      "fileName:%@, serverDirectoryPath:%@, gcid:%@, md5:%@, tesselId:%@, fastHash:%@",
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), static_cast<long>(taskId), uploadPhase,
      taskState, taskPriority, static_cast<int>(attemptCount), text(localPath), text(fileName),
      text(serverDirectoryPath), text(gcid), text(md5), text(tesselId), text(fastHash));
}

std::shared_ptr<QMFile> QMUploadTask::temporaryFile() const {
  auto file = std::make_shared<QMFile>();
  file->parentPath = serverDirectoryPath.value_or("");
  file->fileName = fileName.value_or("");
  // Both keys come from CommonUtil::getKeyWithPath applied to the optional folder and joined path.
  // fileType is always 0, and uploaded is true only for a completed task.
  file->parentPathHash = CommonUtil::getKeyWithPath(serverDirectoryPath);
  file->pathHash = CommonUtil::getKeyWithPath(path());
  file->gcid = gcid;
  file->tesselId = tesselId;
  file->fileSize = fileSize;
  file->fileType = 0;
  file->uploaded = taskState == QMUploadTaskStateCompleted;
  return file;
}

// --- serialised mutation ---

void QMUploadTask::inAvaliable(std::function<void()> block, std::function<void()> otherwise, bool waitUntilFinished) {
  // shared_from_this needs the task to be owned by a std::shared_ptr already, or std::bad_weak_ptr
  // is thrown. The cast turns the base pointer back into a QMUploadTask one.
  QMUploadInAvailable(std::static_pointer_cast<QMUploadTask>(shared_from_this()), std::move(block),
                      std::move(otherwise), waitUntilFinished);
}

// Passes no otherwise block and does not ask to wait.
void QMUploadTask::inAvaliableAsync(std::function<void()> block) { inAvaliable(std::move(block), nullptr, false); }

// --- file-list cancellation ---

bool QMUploadTask::folderIsWithin(const std::string& path, const std::string& folder) {
  // With folder "/a/b", the paths "/a/b" and "/a/b/c" are within it but "/a/bc" is not, because a
  // match needs the "/" after the folder name.
  if (path == folder) return true;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  return path.starts_with(prefix);
}

void QMUploadTask::cancelUploadTaskWithFileList(
    const std::vector<std::shared_ptr<QMFile>>& files, const std::shared_ptr<QMUploadTask>& activeTask,
    const std::function<void(const platform::OptionalError&, const std::vector<std::shared_ptr<QMFile>>&)>& completion) {
  // counterpart is captured by reference so it outlives the transaction. Only the first match is
  // taken, so at most one remote file is answered.
  std::shared_ptr<QMFile> counterpart;
  inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& file : files) {
      const std::string path = file->path();
      // Only waiting tasks of the user's own transfers are cancelled by these statements; the
      // active task is handled separately by the in-memory checks below.
      if (file->isDir()) {
        // The folder itself, or a folder below it: exact characters, no
        // wildcards, letter case kept.
        const std::string prefix = path.ends_with('/') ? path : path + "/";
        // For example, removing "/docs" gives the prefix "/docs/", which cancels tasks in "/docs"
        // or "/docs/x" but not those in "/docs2".
        executeUpdate(
            "UPDATE $T SET taskState = ?, hasCompleted = ? WHERE taskSource = ? AND taskState = ? AND "
            "(serverDirectoryPath = ? OR substr(serverDirectoryPath, 1, length(?)) = ?)",
            {QMUploadTaskStateCancelled, 1, QMUploadTaskSourceTransfer, QMUploadTaskStateWaiting, path, prefix,
             prefix});
        // The active task is not waiting, so the statement above never touches it; it is compared
        // in memory against the removed folder instead.
        if (activeTask && !counterpart && activeTask->serverDirectoryPath &&
            folderIsWithin(*activeTask->serverDirectoryPath, path)) {
          counterpart = activeTask->temporaryFile();
        }
      } else {
        executeUpdate(
            "UPDATE $T SET taskState = ?, hasCompleted = ? WHERE taskSource = ? AND taskState = ? AND fileName = ? "
            "AND serverDirectoryPath = ?",
            {QMUploadTaskStateCancelled, 1, QMUploadTaskSourceTransfer, QMUploadTaskStateWaiting, file->fileName,
             file->parentPath});
        // The optional name and folder equal the file's texts only when present and identical;
        // here the removed file itself is the remote entry to delete.
        if (activeTask && !counterpart && activeTask->fileName == file->fileName &&
            activeTask->serverDirectoryPath == file->parentPath) {
          counterpart = file;
        }
      }
    }
    // The active task's row is deleted inside the same transaction as the cancellations.
    if (counterpart) activeTask->deleteRecord();
  });
  std::vector<std::shared_ptr<QMFile>> toDelete;
  if (counterpart) toDelete.push_back(counterpart);
  // The completion always receives no error, whatever the statements did; the list holds zero or
  // one file.
  if (completion) completion(std::nullopt, toDelete);
}
