// The engine's reports: begin, success, failure, group progress, transfer
// states, the older layer's "upload_action" results, and the throttled
// progress of the running storage upload.
#include <cmath>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "service/Core/Protocol/QMNotification.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

using platform::Value;

namespace {
// Shared with the download queue, which posts its own states under them.
constexpr const char* kTransferTaskStateNotification = "QMTransferTaskStateNotification";
// The key under which postTransferStateNotification puts the state in the notification's user
// info.
constexpr const char* kTransferTaskStateKey = "QMTransferTaskStateKey";
// A progress report goes on after this many seconds even without 1 percent more.
constexpr double kProgressInterval = 0.5;

// Posts at once when the caller is already on the main queue, so observers have run before this
// returns. From any other thread the notification is copied into a block queued on main, so
// observers run on main either way, after the caller has moved on.
void postOnMain(const char* name, Value userInfo, const void* object = nullptr) {
  platform::Notification n{name, object, std::move(userInfo)};
  platform::DispatchQueue& main = platform::DispatchQueue::main();
  if (main.isCurrent()) {
    platform::NotificationCenter::defaultCenter().post(n);
  } else {
    main.async([n] { platform::NotificationCenter::defaultCenter().post(n); });
  }
}
}  // namespace

void QMUploadManager::uploadBeginWithJob(const std::shared_ptr<QMUploadTask>& task) {
  // Each storage upload announces its progress from 0, whatever an earlier
  // paused, failed or cancelled upload had reached.
  currentTesselProgress_.store(0);
  *task->progress.lock() = QMUploadTask::Progress{};
  // The legacy begin report carries progress 0. The task's JSON notification follows it.
  postLegacyNotificationWithStatus(QMUploadActionStatusBegin, task, 0);
  postOnMain(QMUploadTaskBeginNotification, task->jsonDictionary());
}

void QMUploadManager::setUploadSucessWithJob(const std::shared_ptr<QMUploadTask>& task) {
  currentTesselProgress_.store(0);
  // Reports 100 directly rather than through the mark in sendUploadPercentage. Scaled values there
  // stop at 99: a percentage of 100 becomes 100 / 100 * 99 = 99.
  notifyProgressUpdated(100, task->progress.lock()->speed);
  postLegacyNotificationWithStatus(QMUploadActionStatusSuccess, task, 0);
  postOnMain(QMUploadTaskSuccessNotification, task->jsonDictionary());
  // A groupId of 0 means the task has no group, so no group progress is posted. The completion
  // check on the next line runs for every task regardless.
  if (task->groupId != 0) notifyGroupProgressUpdatedWithTask(task);
  processGroupIfCompletedWithTask(task);
  task->copyToCache();
}

void QMUploadManager::setUploadFailWithJob(const std::shared_ptr<QMUploadTask>& task,
                                           const platform::OptionalError& reason) {
  postLegacyNotificationWithStatus(QMUploadActionStatusFailure, task, 0);
  Value info = task->jsonDictionary();
  // The error text is added only when a reason is given. Without one the failure notification
  // carries the task's JSON alone.
  if (reason) info[QMUploadTaskFailedErrorKey] = Value(reason->localizedDescription());
  postOnMain(QMUploadTaskFailedNotification, std::move(info));
}

void QMUploadManager::notifyGroupProgressUpdatedWithTask(const std::shared_ptr<QMUploadTask>& task) {
  auto group = task->group();
  if (!group) return;
  const std::uint64_t total = group->totalTaskCount;
  // Completed is derived from what is still open. For example, a total of 2 with 1 uncompleted
  // task reports completedCount 1.
  const std::uint64_t completed = total - static_cast<std::uint64_t>(group->numberOfUncompletedTasks());
  postOnMain(QMUploadTaskGroupUpdatedNotification, Value{{QMUploadTaskGroupUpdatedGroupIdKey, Value(group->groupId)},
                                                         {QMUploadTaskGroupUpdatedTotalTaskCountKey, Value(total)},
                                                         {QMUploadTaskGroupUpdatedCompletedTaskCountKey, Value(completed)}});
}

void QMUploadManager::notifyProgressUpdated(std::uint64_t progress, std::int64_t speed) {
  postOnMain(QMUploadTaskUpdatedNotification,
             Value{{QMUploadTaskUpdatedProgressKey, Value(progress)}, {QMUploadTaskUpdatedSpeedKey, Value(speed)}});
}

void QMUploadManager::postTransferStateNotification(std::int64_t state) {
  // Sent with the upload task class as the object, so an observer of this shared name can tell
  // upload states from the download queue's.
  postOnMain(kTransferTaskStateNotification, Value{{kTransferTaskStateKey, Value(state)}},
             platform::classObject<QMUploadTask>());
}

// Every legacy report has errNo "0". tPath is added to all statuses except progress.
void QMUploadManager::postLegacyNotificationWithStatus(std::int64_t status, const std::shared_ptr<QMUploadTask>& task,
                                                       std::int64_t progress) {
  auto result = std::make_shared<QMNotification>();
  result->errNo = "0";
  Value extra{{"status", Value(status)},
              {"progress", Value(progress)},
              {"filePath", Value(task->serverDirectoryPath.value_or(""))},
              {"fileName", Value(task->fileName.value_or(""))},
              {"groupId", Value(task->groupId)},
              {"source", Value(task->taskSource)}};
  if (status != QMUploadActionStatusProgress) extra["tPath"] = Value(task->localPath.value_or(""));
  result->extraData = std::move(extra);
  Value userInfo = QMNotification::userInfoWith(result);
  // Progress reports post on the calling thread, without a hop to main; all other statuses go
  // through postOnMain.
  if (status == QMUploadActionStatusProgress) {
    platform::NotificationCenter::defaultCenter().post(kUploadAction, nullptr, std::move(userInfo));
  } else {
    postOnMain(kUploadAction, std::move(userInfo));
  }
}

// Drops reports unless the running upload is still running, not deleted, and the engine isn't
// paused. After that, a throttle, a speed estimate, the transfer-list observer, a monotonic mark
// for the 0–99 scaled report, and the legacy progress report run in that order.
void QMUploadManager::sendUploadPercentage(double percentage, std::int64_t partialBytes, std::int64_t totalBytes) {
  auto task = runningUpload();
  if (!task || task->taskState != QMUploadTaskStateRunning || task->isDeleted() ||
      status() == QMUploadManagerStatusPaused) {
    return;
  }
  const double now = platform::Clock::now();
  std::int64_t accepted = 0;
  std::int64_t speed = 0;
  {
    auto p = task->progress.lock();
    // Accepts a report only when it is more than 1 percent ahead or 0.5 s have passed. With 10
    // stored, 11.5 after 0.2 s passes; 11 after 0.3 s is dropped, since 1 is not more than 1.
    if (!(percentage - static_cast<double>(p->percentage) > 1 || now - p->lastReceiveTime > kProgressInterval)) return;
    const double elapsed = now - p->lastReceiveTime;
    // Speed is bytes since the last accepted report over the elapsed time: 500,000 bytes over 0.5
    // s gives 1,000,000 per second. Without an earlier report or with no new bytes, the old speed
    // stays.
    if (p->lastReceiveTime > 0 && partialBytes - p->partialBytes >= 1 && elapsed > 0) {
      p->speed = static_cast<std::int64_t>(static_cast<double>(partialBytes - p->partialBytes) / elapsed);
    }
    p->lastReceiveTime = now;
    p->partialBytes = partialBytes;
    p->totalBytes = totalBytes;
    p->percentage = static_cast<std::int64_t>(percentage);
    accepted = p->percentage;
    speed = p->speed;
  }
  if (task->taskStore == QMUploadTaskStoreTransferList) {
    if (auto block = observeBlock_.get()) block({task});
  }
  std::uint64_t mark = currentTesselProgress_.load();
  // The mark only rises. compare_exchange_weak reloads mark on failure, and the loop ends without
  // posting once another thread has already reached accepted. Reaching 50 posts 49.5, cut to 49.
  while (accepted > 0 && static_cast<std::uint64_t>(accepted) > mark) {
    if (currentTesselProgress_.compare_exchange_weak(mark, static_cast<std::uint64_t>(accepted))) {
      const float share = static_cast<float>(accepted) / 100.0f * 99.0f;
      notifyProgressUpdated(static_cast<std::uint64_t>(share), speed);
      break;
    }
  }
  // The legacy report goes out for every accepted report, with the unscaled percentage, whether or
  // not the mark moved.
  postLegacyNotificationWithStatus(QMUploadActionStatusProgress, task, accepted);
}

void QMUploadManager::taskDidChange(const platform::Notification& notification) {
  // Forwards the records carried by a change notification to the observe block, if one is set.
  auto block = observeBlock_.get();
  if (!block) return;
  auto records = platform::recordsIn<QMUploadTask>(notification);
  block(TaskList(records.begin(), records.end()));
}
