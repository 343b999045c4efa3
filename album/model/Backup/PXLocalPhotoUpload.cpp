#include "album/model/Backup/PXLocalPhotoUpload.h"

#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Models/PXBasePhoto.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

const platform::DateFormatter& uploadNameFormatter() {
  static const auto* formatter = new platform::DateFormatter("yyyyMMdd_HHmmss");
  return *formatter;
}

}  // namespace

std::string uploadFileNameOfLocalPhoto(const PXLocalPhoto& photo) {
  const std::string date = uploadNameFormatter().stringFromDate(platform::Date{photo.time});
  return platform::stringWithFormat("%@_%@", date, photo.fileName.value_or(""));
}

std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source) {
  auto manager = QMBackupManager::current();
  return buildUploadTaskWithSource(photo, source,
                                   manager ? manager->safeGetBackupServerPath() : std::string(kDefaultPhotoBackupPath));
}

std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source,
                                                        const std::string& backupFolder) {
  auto task = QMUploadTask::taskForLocalPath(photo.photoID, uploadFileNameOfLocalPhoto(photo), backupFolder);
  task->taskSource = source;
  task->fastHash = photo.fastHash;
  return task;
}

void cancelAllRemainingShareTasks(const std::shared_ptr<QMUploadManager>& engine) {
  auto target = engine ? engine : QMUploadManager::defaultManager();
  for (const auto& group : QMUploadTaskGroup::instancesWhere("taskSource = ?", {QMUploadTaskSourceShare})) {
    target->removeUploadTasksWithGroupId(group->groupId);
  }
}
