/*
 * Keeps the process alive in the background while a photo backup is pending, by holding a
 * background task and, near its expiry, starting a silent audio player. `create` builds the
 * manager and then calls `start`, which configures the shared audio session and registers
 * notification observers that hold the manager weakly. Entering the background starts a polling
 * loop on a global queue that checks the remaining background time and hops to the main queue to
 * start the player. Becoming active ends the task and clears the flag the loop polls.
 */
#include "shell/QMAudioSessionManager.h"

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "service/Core/Common/CommonUtil.h"
#include "session/QMSessionService.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"shell"};

// Null when no session exists, which the caller treats the same as a backup manager with nothing
// pending.
std::shared_ptr<QMPhotoBackupManager> sessionBackupManager() {
  auto* session = QMSessionService::sharedService();
  return session ? session->backupManager() : nullptr;
}

}  // namespace

std::shared_ptr<QMAudioSessionManager> QMAudioSessionManager::sharedInstance() {
  // Heap-allocated and never freed, so the shared manager and its observers outlive static
  // destruction for the whole process.
  static auto* shared = new std::shared_ptr<QMAudioSessionManager>(create());
  return *shared;
}

std::shared_ptr<QMAudioSessionManager> QMAudioSessionManager::create(BackupManagerSource source) {
  // An empty source falls back to the signed-in session's backup manager. `start` runs only after
  // make_shared, because weak_from_this is empty inside the constructor and the observers need it.
  auto manager = std::make_shared<QMAudioSessionManager>(Private{}, source ? std::move(source) : sessionBackupManager);
  manager->start();
  return manager;
}

QMAudioSessionManager::QMAudioSessionManager(Private, BackupManagerSource source) : backupManager_(std::move(source)) {}

QMAudioSessionManager::~QMAudioSessionManager() { inBackground_.store(false); }

void QMAudioSessionManager::start() {
  auto& session = AudioSession::sharedInstance();
  session.setCategory(kAudioSessionCategoryPlayback);
  session.setCategoryOverride(fourCharCode("cspk"), 1);
  session.setCategoryOverride(fourCharCode("cmix"), 1);
  auto& center = NotificationCenter::defaultCenter();
  const std::weak_ptr<QMAudioSessionManager> weak = weak_from_this();
  if (!CommonUtil::isIOS5()) {
    observers_.push_back(center.addObserver(kAudioSessionInterruptionNotification, nullptr, nullptr,
                                            [](const Notification&) { logInfo(kLog, "audio session interupted"); }));
  }
  observers_.push_back(center.addObserver(kApplicationDidEnterBackgroundNotification, nullptr, nullptr,
                                          bindWeak(weak, [](QMAudioSessionManager& m, const Notification&) {
                                            m.didEnterBackground();
                                          })));
  observers_.push_back(center.addObserver(kApplicationDidBecomeActiveNotification, nullptr, nullptr,
                                          bindWeak(weak, [](QMAudioSessionManager& m, const Notification&) {
                                            m.didBecomeActive();
                                          })));
}

void QMAudioSessionManager::didEnterBackground() {
  assertOnMain();
  inBackground_.store(true);
  auto manager = backupManager_();
  if (!manager || !manager->appNeedsBackground()) return;
  const std::weak_ptr<QMAudioSessionManager> weak = weak_from_this();
  auto& app = Application::shared();
  // One task at a time: entering the background again while a task is still held does not begin a
  // second one.
  if (bgtaskId_.load() == kBackgroundTaskInvalid) {
    bgtaskId_.store(app.beginBackgroundTask(bindWeak(weak, [](QMAudioSessionManager& m) { m.endBackgroundTask(); })));
  }
  // The loop locks the manager only around each check and releases it before sleeping. A released
  // manager is therefore noticed within one 5 s wake interval rather than kept alive by the loop.
  DispatchQueue::globalQueue()->async([weak] {
    while (true) {
      {
        auto self = weak.lock();
        if (!self || !self->inBackground_.load()) return;
      }
      sleepFor(kQMKeepAliveWakeInterval);
      auto self = weak.lock();
      if (!self || !self->inBackground_.load()) return;
      // Once fewer than 15 s remain, each later 5 s wake queues one more player start, until the
      // app becomes active or the manager is gone.
      if (Application::shared().backgroundTimeRemaining() < kQMKeepAliveRemainingLimit) {
        DispatchQueue::mainQueue()->async(bindWeak(weak, &QMAudioSessionManager::startMutePlayer));
      }
    }
  });
}

void QMAudioSessionManager::startMutePlayer() {
  OptionalError error;
  auto player = AudioPlayer::withResource("mute", "mp3", &error);
  if (!player) {
    logWarning(kLog, "no keep-alive player: " + (error ? error->localizedDescription() : std::string("unknown")));
    return;
  }
  // Holding the player in the guarded slot keeps it alive while it plays and releases the previous
  // one.
  player_.set(player);
  player->play();
}

void QMAudioSessionManager::endBackgroundTask() {
  // The exchange makes ending idempotent. The expiry handler and didBecomeActive may both call it,
  // but only the first sees a valid id and ends the task.
  const auto id = bgtaskId_.exchange(kBackgroundTaskInvalid);
  if (id != kBackgroundTaskInvalid) Application::shared().endBackgroundTask(id);
}

void QMAudioSessionManager::didBecomeActive() {
  assertOnMain();
  endBackgroundTask();
  // Cleared after the task ends; the background loop sees the cleared flag at its next wake and
  // returns.
  inBackground_.store(false);
}
