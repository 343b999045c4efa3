/*
 * Stores upload task groups as records and runs the follow-ups archived in them. A group row gets
 * an auto-increment groupId when it is saved, and its tasks point back through their own groupId,
 * so queries on either table find a group's tasks, its uncompleted count and the cancelled groups.
 * A follow-up is kept as keyed-archive bytes in operationArchiveData: setOperation writes them,
 * and operation() reads them back through QMUploadTaskGroupOperation::unarchived, which picks the
 * class by its archived name. The album follow-up sends the tasks' photo ids to an RPC action and
 * posts the outcome as an upload-action notification, while the share follow-up does nothing.
 */
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

#include "platform/core/log.h"
#include "platform/foundation/keyed_archive.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/RPC/QMRPCClient.h"
#include "transfer/Services/QMUploadManager/QMUploadDispatch.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

using platform::Value;

namespace {
constexpr platform::LogCategory kLog{"upload"};
// These names are written into every archive and compared in unarchived, so renaming one leaves
// the archives already stored unreadable as that operation.
constexpr const char* kAlbumOperationClass = "QMLocalPhotoToAlbumOperation";
constexpr const char* kShareOperationClass = "QMLocalPhotoToShareOperation";

// Posts one kUploadAction notification whose extra data carries status
// QMUploadActionStatusAddToAlbum, the group and the album. remoteInfo is added only when given,
// and the only caller gives it on success only.
void postAlbumResult(const std::string& errNo, std::int64_t groupId, std::int64_t albumId,
                     std::optional<Value> remoteInfo) {
  auto result = std::make_shared<QMNotification>();
  result->errNo = errNo;
  Value extra{{"status", Value(QMUploadActionStatusAddToAlbum)}, {"groupId", Value(groupId)},
              {"albumId", Value(albumId)}};
  if (remoteInfo) extra["remoteInfo"] = std::move(*remoteInfo);
  result->extraData = std::move(extra);
  ProtocolNotification::getInstance().sendNotifictionForName(kUploadAction, result);
}
}  // namespace

// --- operations ---

std::shared_ptr<QMUploadTaskGroupOperation> QMUploadTaskGroupOperation::unarchived(const Value& archive) {
  const std::string cls = platform::archivedClassName(archive);
  if (cls == kAlbumOperationClass) {
    const Value* album = archive.find("albumId");
    // An archive without albumId still yields an album operation, for album 0, rather than no
    // operation.
    return QMLocalPhotoToAlbumOperation::operationForAlbumId(album ? album->intValue() : 0);
  }
  if (cls == kShareOperationClass) return std::make_shared<QMLocalPhotoToShareOperation>();
  // Any other class name gives no operation, so operation() answers nullptr for a readable archive
  // of an unknown class.
  return nullptr;
}

std::shared_ptr<QMLocalPhotoToAlbumOperation> QMLocalPhotoToAlbumOperation::operationForAlbumId(std::int64_t albumId) {
  auto op = std::make_shared<QMLocalPhotoToAlbumOperation>();
  op->albumId = albumId;
  return op;
}

Value QMLocalPhotoToAlbumOperation::archived() const {
  return platform::archivedObject(kAlbumOperationClass, {{"albumId", Value(albumId)}});
}

Value QMLocalPhotoToShareOperation::archived() const { return platform::archivedObject(kShareOperationClass); }

bool QMLocalPhotoToAlbumOperation::processOperationWithTasks(const std::vector<std::shared_ptr<QMUploadTask>>& tasks,
                                                             std::int64_t groupId, platform::OptionalError*) {
  // A task without a photoId is left out of both the id list and remoteInfo. remoteInfo is keyed
  // by localPath, with an empty key for a task without one, so when two tasks share a path only
  // the later photo id is kept.
  platform::List photoIds;
  platform::Dict remoteInfo;
  for (const auto& task : tasks) {
    if (!task->photoId) continue;
    photoIds.push_back(Value(*task->photoId));
    remoteInfo[task->localPath.value_or("")] = Value(*task->photoId);
  }
  // The callback captures only these copies and never the operation object, so the answer can be
  // handled after the operation is gone.
  const std::int64_t album = albumId;
  Value params{{"albumId", Value(album)}, {"setType", Value(1)}, {"photoIdList", Value(std::move(photoIds))}};
  // The call only starts the request. This method answers true before the callback runs, so true
  // means "sent", not "added to the album".
  QMRPCClient::sharedClient()->invokeAction(
      "setAlbumPhotoByPhotoId", params, QMRPCCallOptions{},
      [groupId, album, remoteInfo = Value(std::move(remoteInfo))](const XRAPIResponsePtr& response, bool success,
                                                                   const Value&) {
        if (success) {
          postAlbumResult("0", groupId, album, remoteInfo);
          return;
        }
        std::string errNo = QMUploadActionUnknownErrorNumber;
        // Only an error of the RPC server domain gives its numeric code. A transport failure, or a
        // failure with no response or no error, keeps QMUploadActionUnknownErrorNumber.
        if (response && response->error && response->error->domain == QMRPCServerErrorDomain) {
          errNo = std::to_string(response->error->code);
        }
        platform::logWarning(kLog, "adding the uploaded photos to the album failed: " + errNo);
        postAlbumResult(errNo, groupId, album, std::nullopt);
      });
  return true;
}

// --- the group record ---

platform::RecordSchema QMUploadTaskGroup::describeRecord() {
  // groupId is the auto-increment key, so a new group gets its id the first time it is saved. The
  // other fields map to columns of the same names.
  return platform::RecordSchema::of<QMUploadTaskGroup>(
             "QMUploadTaskGroup", {
                                      {"groupId", &QMUploadTaskGroup::groupId},
                                      {"groupCreatedTime", &QMUploadTaskGroup::groupCreatedTime},
                                      {"taskSource", &QMUploadTaskGroup::taskSource},
                                      {"totalTaskCount", &QMUploadTaskGroup::totalTaskCount},
                                      {"completedTaskCount", &QMUploadTaskGroup::completedTaskCount},
                                      {"groupState", &QMUploadTaskGroup::groupState},
                                      {"operationArchiveData", &QMUploadTaskGroup::operationArchiveData},
                                  })
      .autoIncrementKey("groupId");
}

std::shared_ptr<QMUploadTaskGroup> QMUploadTaskGroup::groupForGroupId(std::int64_t groupId) {
  // nullptr when no row has this id.
  return firstInstanceWhere("groupId = ?", {groupId});
}

std::vector<std::shared_ptr<QMUploadTaskGroup>> QMUploadTaskGroup::groupsForTaskSource(std::int32_t source) {
  return instancesWhere("taskSource = ?", {source});
}

// Only the state column decides, so a cancelled group is found whether or not its tasks are still
// there.
std::vector<std::shared_ptr<QMUploadTaskGroup>> QMUploadTaskGroup::canceledGroups() {
  return instancesWhere("groupState = ?", {QMUploadTaskGroupStateCancelled});
}

std::shared_ptr<QMUploadTaskGroupOperation> QMUploadTaskGroup::operation() const {
  // A group that was never given an operation has no archive, and it answers nullptr without
  // logging a warning.
  if (!operationArchiveData) return nullptr;
  platform::OptionalError error;
  auto archive = platform::KeyedUnarchiver::unarchiveObject(*operationArchiveData, &error);
  if (!archive) {
    platform::logWarning(kLog, "the follow-up of an upload group cannot be read: " + error->localizedDescription());
    return nullptr;
  }
  return QMUploadTaskGroupOperation::unarchived(*archive);
}

void QMUploadTaskGroup::setOperation(const std::shared_ptr<QMUploadTaskGroupOperation>& operation) {
  // A null operation leaves operationArchiveData untouched, so the follow-up that was stored
  // earlier stays.
  if (!operation) return;
  // Only the field changes: the group has to be saved before the new archive reaches its row.
  operationArchiveData = platform::KeyedArchiver::archivedData(operation->archived());
}

std::vector<std::shared_ptr<QMUploadTask>> QMUploadTaskGroup::tasks() const {
  // The tasks are read from the table, so a task tied to this group but not yet saved is not among
  // them.
  return QMUploadTask::instancesWhere("groupId = ?", {groupId});
}

std::int64_t QMUploadTaskGroup::numberOfUncompletedTasks() const {
  // The test is hasCompleted = 0, not the state, so a cancelled task (cancel sets hasCompleted) no
  // longer counts as uncompleted.
  return QMUploadTask::countWhere("groupId = ? AND hasCompleted = ?", {groupId, 0});
}

void QMUploadTaskGroup::associateWithUploadTasks(const std::vector<std::shared_ptr<QMUploadTask>>& tasks) {
  inTransaction([&](platform::SQLiteDatabase&, bool&) {
    // The group is saved first so that a new group has its auto-increment groupId before each task
    // copies it. In the reverse order the tasks would store 0. The transaction commits the group
    // and all the tasks together.
    save();
    for (const auto& task : tasks) {
      task->groupId = groupId;
      task->save();
    }
  });
}

void QMUploadTaskGroup::cancel() {
  // Only the group's state changes here; its tasks keep their own states.
  groupState = QMUploadTaskGroupStateCancelled;
  save();
}

void QMUploadTaskGroup::inAvaliable(std::function<void()> block, std::function<void()> otherwise,
                                    bool waitUntilFinished) {
  // shared_from_this requires that the group is already owned by a std::shared_ptr.
  QMUploadInAvailable(std::static_pointer_cast<QMUploadTaskGroup>(shared_from_this()), std::move(block),
                      std::move(otherwise), waitUntilFinished);
}

// Passes no otherwise block and does not wait for the block to run.
void QMUploadTaskGroup::inAvaliableAsync(std::function<void()> block) { inAvaliable(std::move(block), nullptr, false); }
