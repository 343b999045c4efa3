// QMUploadTask: one file to be uploaded, a row of the table "QMUploadTask" of
// the signed-in user's database and at the same time the job that the upload
// engine's three phase queues carry (QMUploadManager.h). Everything the engine
// knows about an upload lives in this record, so an upload survives the end of
// the process and resumes from its last finished phase.
//
// A task is made unsaved (`taskForLocalPath`, `taskForLocalURL`: state
// waiting, phase hash, priority 1, source none, store 0), given its source,
// store, priority, fast hash or size by its creator and handed to the engine,
// which saves it. States: waiting, running, cancelled, completed, failed,
// stopped; phases: hash, storage upload, commit, done (constants below).
// Rows end by deletion (the engine's clean-ups, a dropped task, the user
// deleting a transfer-list task).
//
// Bulk statements reload the tasks held in memory from their rows: a field
// without unsaved changes takes the row's value; of the fields with unsaved
// changes only `taskState` takes the row's value, so a cancelled or stopped
// row is seen as such by the engine.
//
// The steps of the phases (hash, storage upload with its checksum check,
// commit) are the task's own operations, in QMUploadTaskSteps.cpp; the copy
// of an uploaded file into the file cache in QMUploadTaskCache.cpp.
//
// Threads: the class operations may be called from any thread (statements run
// on the record layer's database queue). A record object is shared by the
// engine's queues and the screens; the engine changes tasks only on its
// mutation queue (`inAvaliable`). The in-memory progress fields are guarded.
// Ownership: records are std::shared_ptr; the kept asset is the task's.
// Failure: statements log and leave rows as they were; steps answer errors
// in QMUploadTaskLocalErrorDomain / QMUploadTaskRemoteErrorDomain (see
// QMUploadTaskSteps) or pass the storage client's error on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/db/record.h"
#include "platform/photos/asset.h"
#include "transfer/Services/QMUploadManager/JNQueue.h"
#include "transfer/Tessel/HttpTesselClient.h"

class QMFile;
class QMFileService;
class QMUploadTaskGroup;

inline constexpr std::int32_t QMUploadTaskStateWaiting = 0;
inline constexpr std::int32_t QMUploadTaskStateRunning = 1;
inline constexpr std::int32_t QMUploadTaskStateCancelled = 2;
inline constexpr std::int32_t QMUploadTaskStateCompleted = 3;
inline constexpr std::int32_t QMUploadTaskStateFailed = 4;
inline constexpr std::int32_t QMUploadTaskStateStopped = 5;

inline constexpr std::int32_t QMUploadPhaseHash = 0;
inline constexpr std::int32_t QMUploadPhaseTesselUpload = 1;
inline constexpr std::int32_t QMUploadPhaseCommit = 2;
inline constexpr std::int32_t QMUploadPhaseDone = 3;

inline constexpr std::int32_t QMUploadTaskSourceNone = 0;
inline constexpr std::int32_t QMUploadTaskSourceTransfer = 1;  // the user's own uploads
inline constexpr std::int32_t QMUploadTaskSourceBackup = 2;    // automatic camera-roll backup
inline constexpr std::int32_t QMUploadTaskSourceAlbum = 3;
inline constexpr std::int32_t QMUploadTaskSourceShare = 4;  // share and print uploads

inline constexpr std::int32_t QMUploadTaskStoreNone = 0;
inline constexpr std::int32_t QMUploadTaskStoreTransferList = 1;

inline constexpr const char* QMUploadTaskLocalErrorDomain = "QMUploadTaskLocalErrorDomain";
inline constexpr const char* QMUploadTaskRemoteErrorDomain = "QMUploadTaskRemoteErrorDomain";
inline constexpr std::int64_t QMUploadTaskErrorNoContent = 1000;
inline constexpr std::int64_t QMUploadTaskErrorNoStream = 1001;
inline constexpr std::int64_t QMUploadTaskErrorNoDigest = 1002;
inline constexpr std::int64_t QMUploadTaskErrorMismatch = 1003;
// The content is empty: neither the file storage nor the drive takes it, so
// the task can never be uploaded (the engine ends it as failed).
inline constexpr std::int64_t QMUploadTaskErrorEmptyContent = 1004;
inline constexpr std::int64_t QMUploadTaskErrorCommitFailed = 0;  // remote domain

inline constexpr const char* QMUploadTaskLocalPathKey = "localPath";
inline constexpr const char* QMUploadTaskGCIDKey = "gcid";
inline constexpr const char* QMUploadTaskTesselIdKey = "tesselId";
inline constexpr const char* QMUploadTaskPhotoIdKey = "photoId";
inline constexpr const char* QMUploadTaskLastModifyDateKey = "lastModifyDate";
inline constexpr const char* QMUploadTaskFileSizeKey = "fileSize";
inline constexpr const char* QMUploadTaskPathKey = "path";

// Data-collection events of the checksum check.
inline constexpr unsigned long QMUploadGcidMismatchEvent = 3087;
inline constexpr unsigned long QMUploadNoDigestEvent = 3088;

class QMUploadTask : public platform::RecordOf<QMUploadTask>, public JNJob {
 public:
  using Completion = std::function<void(bool success, const platform::OptionalError& error)>;

  // --- persisted fields ---
  std::int64_t taskId = 0;
  std::int32_t taskState = QMUploadTaskStateWaiting;
  std::int32_t uploadPhase = QMUploadPhaseHash;
  std::int32_t taskPriority = 1;  // higher runs first; backup tasks 0
  std::int32_t taskSource = QMUploadTaskSourceNone;
  std::int32_t taskStore = QMUploadTaskStoreNone;
  std::int64_t taskCreatedTime = 0;  // whole seconds since 1970
  std::uint64_t attemptCount = 0;    // column "attempts": failed runs counted in the current phase
  std::int64_t groupId = 0;          // 0: none
  bool hasCompleted = false;         // set with state cancelled or completed
  std::optional<std::string> localPath;  // "assets-library..." or "file..." URL text
  std::optional<std::string> fileName;
  std::optional<std::string> serverDirectoryPath;
  std::optional<std::string> gcid;  // 40 upper-case hex digits after hashing
  std::optional<std::string> md5;   // 32 upper-case hex digits after hashing
  std::optional<std::string> tesselId;
  std::optional<std::string> fastHash;
  std::optional<std::string> photoId;
  std::int64_t lastModifyDate = 0;  // whole seconds since 1970; 0 before the checksum step
  std::uint64_t fileSize = 0;

  // --- in memory only: the running storage upload ---
  struct Progress {
    std::int64_t speed = 0;       // bytes per second
    std::int64_t percentage = 0;  // 0 to 100
    std::int64_t totalBytes = 0;
    std::int64_t partialBytes = 0;
    double lastReceiveTime = 0;  // clock seconds of the last accepted report
  };
  platform::Guarded<Progress> progress;

  static platform::RecordSchema describeRecord();

  // --- creation (unsaved; created now) ---
  static std::shared_ptr<QMUploadTask> taskForLocalPath(const std::string& localPath, const std::string& fileName,
                                                        const std::string& serverDirectoryPath);
  static std::shared_ptr<QMUploadTask> taskForLocalURL(const std::string& localURL, const std::string& fileName,
                                                       const std::string& serverDirectoryPath);

  // --- queries and bulk statements ---
  // The waiting task of the phase with the highest priority at or above the
  // lowest, the newest among equals.
  static std::shared_ptr<QMUploadTask> firstInstanceForUploadPhase(std::int32_t phase, std::int32_t state,
                                                                   std::int32_t lowestPriority);
  static std::int64_t numberOfTasksForPriority(std::int32_t priority);
  static std::int64_t numberOfUncompletedTasksUponPriority(std::int32_t priority);
  static std::int64_t numberOfUncompletedTasksFromSource(std::int32_t source);
  static std::int64_t numberOfUncompletedBackupTasks();
  static bool deleteAllCompletedTasksInGroup(std::int64_t groupId, std::int32_t storeType);
  static bool deleteAllTasksInGroup(std::int64_t groupId);
  static bool setAllRunningTasksToWaiting();
  static bool cancelTasksInGroup(std::int64_t groupId);
  // Cancels the backup, album and share tasks of the asset (not the user's own).
  static bool cancelTasksForAssetUrlFromPhotoStream(const std::string& assetURL);

  // --- instance operations ---
  // State cancelled and completed-flag set, by statement.
  bool cancel();
  // Adds one attempt and saves; answers the new count (the save's failure
  // in `error`).
  std::uint64_t incrementAttempts(platform::OptionalError* error = nullptr);
  // Phase hash, waiting, attempts 0, digests, ids and photo id cleared (the
  // fast hash is kept); not saved.
  void resetToFirstPhase();
  // The other tasks with the same name, local path and folder.
  std::vector<std::shared_ptr<QMUploadTask>> similarTasks() const;
  // The photo-library asset of an asset task (looked up once and kept);
  // nothing for other tasks, a vanished asset or one without representation.
  std::shared_ptr<platform::ALAsset> asset();

  // --- derived values ---
  std::optional<std::string> path() const;  // folder joined with the name; none without folder
  std::optional<std::string> localFilePath() const;  // the file path of a file task's URL
  bool isAssetTask() const;
  bool isFileTask() const;
  bool isAvailable() const;  // not deleted, not cancelled, not stopped
  std::shared_ptr<QMUploadTaskGroup> group() const;
  platform::Value jsonDictionary() const;
  std::string description() const;
  // The remote entry the content lands in (unsaved).
  std::shared_ptr<QMFile> temporaryFile() const;

  // --- serialised mutation on the engine's mutation queue (QMUploadDispatch.h) ---
  void inAvaliable(std::function<void()> block, std::function<void()> otherwise, bool waitUntilFinished);
  void inAvaliableAsync(std::function<void()> block);

  // Cancels the waiting uploads of the user's own transfers that go into the
  // given remote files and folders, in one transaction: a folder entry the
  // tasks whose remote folder is the folder itself or lies below it, a file
  // entry the tasks with its name and folder. When `activeTask` (the task the
  // commit queue was running) lies in a removed folder or is the removed
  // file, its row is deleted and the remote file it may have registered is
  // answered for deletion. The completion gets no error and the remote files
  // to delete.
  static void cancelUploadTaskWithFileList(
      const std::vector<std::shared_ptr<QMFile>>& files, const std::shared_ptr<QMUploadTask>& activeTask,
      const std::function<void(const platform::OptionalError&, const std::vector<std::shared_ptr<QMFile>>&)>& completion);
  // Whether a remote folder path lies in `folder` (is it, or below it).
  static bool folderIsWithin(const std::string& path, const std::string& folder);

  // --- steps (QMUploadTaskSteps.cpp) ---
  // Computes and stores `gcid` and `md5` from one read of the content;
  // empty content fails with QMUploadTaskErrorEmptyContent.
  bool calcMD5AndGCIDWithError(platform::OptionalError* error);
  // The content's date: the asset's date, or the file's modification date.
  std::optional<std::int64_t> fetchLastModifyDate();
  void uploadFileToTesselWithTesselClient(const HttpTesselClient::Ptr& client, Completion completion);
  void checksumWithTesselTransaction(const std::optional<TesselTransaction>& transaction, Completion completion);
  void commitToServerWithCompletion(const std::shared_ptr<QMFileService>& fileService, Completion completion);
  // The synchronous forms: block the calling thread until the completion.
  bool uploadFileToTesselWithTesselClientSynchronously(const HttpTesselClient::Ptr& client,
                                                       platform::OptionalError* error);
  bool commitToServerSynchronouslyWithError(const std::shared_ptr<QMFileService>& fileService,
                                            platform::OptionalError* error);

  // --- the file cache (QMUploadTaskCache.cpp) ---
  // After success: a file task's file moves into its remote entry's cache.
  void copyToCache();
  // (a photo-library task keeps no copy).
  void moveFileToCache();

  // JNJob
  std::uint64_t attempts() const override { return attemptCount; }
  void setAttempts(std::uint64_t attempts) override { attemptCount = attempts; }

 private:
  // A step's result is stored before the step answers: a save that fails
  // (a full disk) answers the record layer's error (kSQLiteErrorDomain).
  void saveAndComplete(const Completion& completion);

  std::mutex assetMutex_;
  std::shared_ptr<platform::ALAsset> asset_;
  std::string assetURL_;  // the local path the kept asset was looked up for
};
