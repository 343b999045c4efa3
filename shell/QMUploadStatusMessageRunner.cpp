/*
 * Shows photo-backup progress in the status bar. The constructor observes the local-photo-uploaded
 * notification on the main queue. startOrStopTimer runs a repeating timer only while backup can
 * auto-start and pictures are waiting. Both paths call statusBarShouldDisplay, which shows the
 * remaining count or a done message and stops the timer once nothing is waiting. Callbacks hold a
 * weak pointer, so they do nothing after the runner is gone, and the destructor invalidates the
 * timer.
 */
#include "shell/QMUploadStatusMessageRunner.h"

#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMStatusBarHelper.h"
#include "app/VelourViewController/VelourViewController.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/text/format.h"
#include "platform/ui/view.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMSessionService.h"

using namespace platform;

namespace {

std::shared_ptr<QMPhotoBackupManager> sessionBackupManager() {
  auto* session = QMSessionService::sharedService();
  return session ? session->backupManager() : nullptr;
}

// The root container's side menu has its view on screen.
bool menuOnScreen() {
  auto shell = QMApplicationShell::shared();
  auto root = shell ? std::dynamic_pointer_cast<VelourViewController>(shell->drawerController()) : nullptr;
  const auto& menu = root ? root->menuViewController() : nullptr;
  return menu && menu->isViewLoaded() && menu->view()->window() != nullptr;
}

}  // namespace

// The default source asks the session each time, so a missing session yields no manager and no
// message.
QMUploadStatusMessageRunner::QMUploadStatusMessageRunner() : QMUploadStatusMessageRunner(sessionBackupManager) {}

QMUploadStatusMessageRunner::QMUploadStatusMessageRunner(BackupManagerSource source) : source_(std::move(source)) {
  uploaded_ = NotificationCenter::defaultCenter().addObserver(
      kBackupManagerLocalPhotoUploaded, nullptr, DispatchQueue::mainQueue(),
      bindWeak(weakFactory_.weakPtr(),
               [](QMUploadStatusMessageRunner& runner, const Notification&) { runner.statusBarShouldDisplay(); }));
}

QMUploadStatusMessageRunner::~QMUploadStatusMessageRunner() { stopNotifyTimer(); }

void QMUploadStatusMessageRunner::startOrStopTimer() {
  auto manager = source_();
  if (manager && manager->canStartAutoBackup() && manager->getWaitingUploadPictureCount() > 0) {
    startNotifyTimer();
  } else {
    stopNotifyTimer();
  }
}

void QMUploadStatusMessageRunner::startNotifyTimer() {
  // Keeps a single timer when started repeatedly.
  if (statusNotifyTimer_) return;
  statusNotifyTimer_ = Timer::scheduled(
      kQMUploadStatusInterval, true,
      bindWeak(weakFactory_.weakPtr(), [](QMUploadStatusMessageRunner& runner, Timer&) { runner.statusBarShouldDisplay(); }));
  // Shows the message now rather than after the first interval.
  statusBarShouldDisplay();
}

void QMUploadStatusMessageRunner::stopNotifyTimer() {
  if (statusNotifyTimer_) statusNotifyTimer_->invalidate();
  statusNotifyTimer_ = nullptr;
}

void QMUploadStatusMessageRunner::statusBarShouldDisplay() {
  assertOnMain();
  auto manager = source_();
  if (!manager || !manager->canStartAutoBackup()) return;
  if (!QMUserInfo::getInstance().isLogin()) return;
  // Stays silent while the side menu is visible.
  if (menuOnScreen()) return;
  const std::int64_t waiting = manager->getWaitingUploadPictureCount();
  std::string text;
  if (waiting > 0) {
    text = stringWithFormat("正在备份照片 (还剩 %d 张)...", waiting);
  } else {
    // Nothing is left waiting, so the done message is shown once and the timer stops.
    text = "照片已备份完毕!";
    stopNotifyTimer();
  }
  QMStatusBarHelper::sharedHelper().displayStatusMessage(text);
}
