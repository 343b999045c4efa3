/*
 * Drives the periodic upload and answers the count-based check. `initWithTimer` chooses the queue
 * and schedules `startTimer` after `kFirstDelaySeconds`. `startTimer` makes a repeating timer that
 * fires at once and then every `kIntervalSeconds`, each firing calling `upload`. Both callbacks
 * hold the trigger weakly, so a dropped trigger never starts its timer or stops firing.
 * `shouldUpload` reads the cache size and the installed uploader's busy state.
 */
#include "tracking/MiniTracker/QKMCTimeAndCountShouldUpload.h"

#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUploaderProtocol.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {
constexpr const char* kTag = "QKMCTimeAndCountShouldUpload:upload";
constexpr const char* kShouldUploadTag = "QKMCTimeAndCountShouldUpload:shouldUpload";
}

QKMCTimeAndCountShouldUpload::QKMCTimeAndCountShouldUpload(platform::DispatchQueuePtr queue)
    : mQueue(std::move(queue)) {}

std::shared_ptr<QKMCTimeAndCountShouldUpload> QKMCTimeAndCountShouldUpload::initWithTimer(
    platform::DispatchQueuePtr queue) {
  // A null queue means the globals' upload serial queue.
  if (!queue) queue = QKMCGlobalVariables::getInstance().upLoadDispatchSerialQueue();
  auto trigger = std::make_shared<QKMCTimeAndCountShouldUpload>(std::move(queue));
  QKMCLogger::d(2, kTag, "UploadTimer init time:%lld", static_cast<long long>(QKMCUtils::millseconds()));
  // A weak capture means a trigger dropped within the first 5 s never starts its timer.
  trigger->mQueue->after(kFirstDelaySeconds, [weak = std::weak_ptr(trigger)] {
    if (auto self = weak.lock()) self->startTimer();
  });
  return trigger;
}

void QKMCTimeAndCountShouldUpload::startTimer() {
  platform::TimerSourcePtr timer = platform::TimerSource::create(mQueue);
  // `kNow` with a 30 s interval and zero leeway, after the 5 s delay, gives firings near 5, 35, 65
  // s.
  timer->setTimer(platform::TimerSource::kNow, kIntervalSeconds, 0);
  timer->setEventHandler([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->upload();
  });
  // Keeping the timer in `mTimer` lets it live exactly as long as the trigger.
  mTimer.set(timer);
  timer->resume();
}

void QKMCTimeAndCountShouldUpload::upload() {
  QKMCLogger::d(2, kTag, "UploadTimer executed time:%lld", static_cast<long long>(QKMCUtils::millseconds()));
  // Without an installed uploader a firing only logs.
  if (auto uploader = QKMCUploaderProtocol::shared()) uploader->upload();
}

bool QKMCTimeAndCountShouldUpload::shouldUpload() const {
  const std::size_t count = QKMCLogCacheManager::getInstance()->size();
  // With 44 cached records this returns false; 45 goes on to the busy check.
  if (count < static_cast<std::size_t>(kUploadCountThreshold)) return false;
  // While an upload runs, no second one is triggered, whatever the count.
  if (auto uploader = QKMCUploaderProtocol::shared(); uploader && uploader->isUploading()) {
    QKMCLogger::d(2, kShouldUploadTag, "isUploading!!,so can not trigger another upload");
    return false;
  }
  QKMCLogger::d(2, kShouldUploadTag, "Upload occured by log number(%d) threshold(%d)", static_cast<int>(count),
                kUploadCountThreshold);
  return true;
}
