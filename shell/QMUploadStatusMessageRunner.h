// QMUploadStatusMessageRunner: reports the automatic photo backup in the
// status bar (QMStatusBarHelper) while it exists.
//
// `startOrStopTimer` starts the 5-second repeating report when the backup
// manager may back up now and has photos waiting, and stops it otherwise;
// `startNotifyTimer` reports once at once and then on the timer (no second
// timer while one runs). Each upload of a camera-roll photo
// ("kBackupManagerLocalPhotoUploaded") reports once. A report says nothing
// without a backup manager or while it may not back up, while no user is
// signed in, or while the side menu's view (the root container's menu) is
// in a window; else "正在备份照片 (还剩 %d 张)..." with the waiting count, or
// at 0 "照片已备份完毕!", which stops the timer.
//
// The backup manager is the session service's (`QMSessionService`
// `backupManager`) unless the maker hands another source.
//
// Threads: main thread only; the timer and the observer run on the main
// loop. Ownership: the runner owns its timer and observer; both hold it
// weakly and end with it. Failure: none.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/notification_center.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"
#include "session/QMAlbumModule.h"

inline constexpr double kQMUploadStatusInterval = 5;

class QMUploadStatusMessageRunner {
 public:
  using BackupManagerSource = std::function<std::shared_ptr<QMPhotoBackupManager>()>;

  // The session service's backup manager as the source.
  QMUploadStatusMessageRunner();
  explicit QMUploadStatusMessageRunner(BackupManagerSource source);
  ~QMUploadStatusMessageRunner();
  QMUploadStatusMessageRunner(const QMUploadStatusMessageRunner&) = delete;
  QMUploadStatusMessageRunner& operator=(const QMUploadStatusMessageRunner&) = delete;

  void startOrStopTimer();
  void startNotifyTimer();
  void stopNotifyTimer();
  bool isTimerRunning() const { return statusNotifyTimer_ != nullptr; }

 private:
  void statusBarShouldDisplay();

  BackupManagerSource source_;
  std::shared_ptr<platform::Timer> statusNotifyTimer_;
  platform::Observation uploaded_;
  platform::WeakPtrFactory<QMUploadStatusMessageRunner> weakFactory_{this};
};
