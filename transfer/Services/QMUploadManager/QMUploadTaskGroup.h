// QMUploadTaskGroup: a batch of upload tasks enqueued as one piece of work
// (an upload into an album, a share or print upload), a row of the table
// "QMUploadTaskGroup" that the batch's tasks point to through their
// `groupId`. The group carries, archived in its row, a follow-up operation
// that the upload engine runs once every task of the group has finished, so
// the follow-up survives the end of the process like the uploads do.
//
// States: 0 active, 2 cancelled. A finished group (no unfinished task left)
// runs its follow-up, then the engine deletes its tasks and the group; a
// cancelled group never runs its follow-up, and its rows go at the engine's
// drain clean-up.
//
// Follow-ups (`QMUploadTaskGroupOperation`) archive themselves as keyed
// archives (platform/foundation/keyed_archive.h) naming their class:
// - QMLocalPhotoToAlbumOperation ("albumId"): adds the photo ids of the
//   tasks to the album with the gateway action "setAlbumPhotoByPhotoId"
//   ({"albumId", "setType": 1, "photoIdList"}), answering YES at once. Its
//   answer is posted as the older layer's "upload_action" result with
//   "status" 5, "groupId" and "albumId": error number "0" and "remoteInfo"
//   (asset URL → photo id) on success; on failure the answer's error number
//   (or "-1000" when the failure carried none), so screens can tell the user.
//   No retry.
// - QMLocalPhotoToShareOperation: archives to nothing, does nothing.
//
// Threads: class operations from any thread; `associateWithUploadTasks`
// runs its transaction on the caller's thread; the album answer arrives and
// is posted on the main queue.
// Ownership: records are std::shared_ptr; operations are shared values.
// Failure: a missing or unreadable archive yields no operation; statements
// log (record layer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/db/record.h"

class QMUploadTask;

inline constexpr std::int32_t QMUploadTaskGroupStateActive = 0;
inline constexpr std::int32_t QMUploadTaskGroupStateCancelled = 2;
// "status" of the album follow-up's "upload_action" result.
inline constexpr std::int64_t QMUploadActionStatusAddToAlbum = 5;
// Error number of a follow-up failure whose answer carried none.
inline constexpr const char* QMUploadActionUnknownErrorNumber = "-1000";

class QMUploadTaskGroupOperation {
 public:
  virtual ~QMUploadTaskGroupOperation() = default;
  // Starts the follow-up for the finished group's tasks; answers whether it
  // was started.
  virtual bool processOperationWithTasks(const std::vector<std::shared_ptr<QMUploadTask>>& tasks,
                                         std::int64_t groupId, platform::OptionalError* error) = 0;
  // The archive form (platform::archivedObject with the class name).
  virtual platform::Value archived() const = 0;
  // The operation of an archive form; nullptr for an unknown class.
  static std::shared_ptr<QMUploadTaskGroupOperation> unarchived(const platform::Value& archive);
};

class QMLocalPhotoToAlbumOperation : public QMUploadTaskGroupOperation {
 public:
  std::int64_t albumId = 0;

  static std::shared_ptr<QMLocalPhotoToAlbumOperation> operationForAlbumId(std::int64_t albumId);
  bool processOperationWithTasks(const std::vector<std::shared_ptr<QMUploadTask>>& tasks, std::int64_t groupId,
                                 platform::OptionalError* error) override;
  platform::Value archived() const override;
};

class QMLocalPhotoToShareOperation : public QMUploadTaskGroupOperation {
 public:
  bool processOperationWithTasks(const std::vector<std::shared_ptr<QMUploadTask>>& tasks, std::int64_t groupId,
                                 platform::OptionalError* error) override {
    return true;
  }
  platform::Value archived() const override;
};

class QMUploadTaskGroup : public platform::RecordOf<QMUploadTaskGroup> {
 public:
  std::int64_t groupId = 0;
  std::int64_t groupCreatedTime = 0;  // never set: stays 0
  std::int32_t taskSource = 0;
  std::uint64_t totalTaskCount = 0;
  std::uint64_t completedTaskCount = 0;  // kept at 0: counts come from the tasks
  std::int32_t groupState = QMUploadTaskGroupStateActive;
  std::optional<platform::Bytes> operationArchiveData;

  static platform::RecordSchema describeRecord();

  static std::shared_ptr<QMUploadTaskGroup> groupForGroupId(std::int64_t groupId);
  static std::vector<std::shared_ptr<QMUploadTaskGroup>> groupsForTaskSource(std::int32_t source);
  static std::vector<std::shared_ptr<QMUploadTaskGroup>> canceledGroups();

  // The archived follow-up; nothing without an archive.
  std::shared_ptr<QMUploadTaskGroupOperation> operation() const;
  // Archives the operation; nullptr keeps the stored archive.
  void setOperation(const std::shared_ptr<QMUploadTaskGroupOperation>& operation);
  std::vector<std::shared_ptr<QMUploadTask>> tasks() const;
  std::int64_t numberOfUncompletedTasks() const;
  bool hasUncompletedTask() const { return numberOfUncompletedTasks() != 0; }
  bool isCanceled() const { return groupState == QMUploadTaskGroupStateCancelled; }
  bool isAvailable() const { return !isDeleted() && !isCanceled(); }

  // Saves the group, then ties the tasks to it and saves them, in one transaction.
  void associateWithUploadTasks(const std::vector<std::shared_ptr<QMUploadTask>>& tasks);
  // State cancelled, saved.
  void cancel();

  // Serialised mutation on the engine's mutation queue (QMUploadDispatch.h).
  void inAvaliable(std::function<void()> block, std::function<void()> otherwise, bool waitUntilFinished);
  void inAvaliableAsync(std::function<void()> block);
};
