/*
 * Builds upload tasks for camera-roll photos and clears leftover share uploads. The overloads
 * chain from photo to backup folder to file name, each filling in the value the caller did not
 * supply.
 */
#include "album/model/Backup/PXLocalPhotoUpload.h"

#include <string>
#include <string_view>

#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXNumericDateText.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

const PXNumericDateText& uploadNameFormatter() {
  // Allocated on the first call and never deleted, so the returned reference stays valid until the
  // process ends, static destruction included.
  static const auto* formatter = new PXNumericDateText("yyyyMMdd_HHmmss");
  return *formatter;
}

}  // namespace

std::string uploadFileNameOfLocalPhoto(const PXLocalPhoto& photo) {
  const std::string date = uploadNameFormatter().stringFromDate(platform::Date{photo.time});
  // "%@_%@" of the two.
  std::string name;
  // A missing file name is taken as empty, giving "<date>_".
  const std::string_view file = photo.fileName ? std::string_view(*photo.fileName) : std::string_view();
  name.reserve(date.size() + 1 + file.size());
  return name.append(date).append(1, '_').append(file);
}

std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source) {
  auto manager = QMBackupManager::current();
  // When there is no current backup manager, the default backup path is used.
  return buildUploadTaskWithSource(photo, source,
                                   manager ? manager->safeGetBackupServerPath() : std::string(kDefaultPhotoBackupPath));
}

std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source,
                                                        const std::string& backupFolder) {
  return buildUploadTaskWithSource(photo, source, backupFolder, uploadFileNameOfLocalPhoto(photo));
}

std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source,
                                                        const std::string& backupFolder, const std::string& fileName) {
  // The photo's id serves as the local path; source and fast hash are set afterwards on the
  // returned task.
  auto task = QMUploadTask::taskForLocalPath(photo.photoID, fileName, backupFolder);
  task->taskSource = source;
  task->fastHash = photo.fastHash;
  return task;
}

void cancelAllRemainingShareTasks(const std::shared_ptr<QMUploadManager>& engine) {
  // Groups are chosen by share source from the task-group table, whichever engine then removes
  // them.
  auto target = engine ? engine : QMUploadManager::defaultManager();
  for (const auto& group : QMUploadTaskGroup::instancesWhere("taskSource = ?", {QMUploadTaskSourceShare})) {
    target->removeUploadTasksWithGroupId(group->groupId);
  }
}
