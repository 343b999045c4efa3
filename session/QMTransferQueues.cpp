#include "session/QMTransferQueues.h"

#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

// The application's own: the transfer services themselves.
class ApplicationTransferQueues : public QMTransferQueues {
 public:
  void pauseQueues() override {
    QMUploadManager::defaultManager()->pauseQueue();
    // The download queue changes its tasks on the main thread only; a
    // sign-out from another thread waits for it there, so the queue is
    // paused before the sign-out goes on.
    platform::MainLoop::shared().sync([] { QMDownloadManager::defaultManager()->pauseQueue(); });
  }
  void setDownloadDirectoryPath(const std::string& folder) override { QMDownloadTask::setDownloadDirectoryPath(folder); }
  std::string downloadDirectoryPath() const override { return QMDownloadTask::downloadDirectoryPath().value_or(""); }
  void ensureServices() override {
    QMTransferService::sharedService();
    QMFileService::sharedService();
  }
};

platform::Guarded<std::shared_ptr<QMTransferQueues>>& slot() {
  static platform::Guarded<std::shared_ptr<QMTransferQueues>> installed;
  return installed;
}

}  // namespace

std::shared_ptr<QMTransferQueues> QMTransferQueues::shared() {
  static const auto own = std::make_shared<ApplicationTransferQueues>();
  if (auto installed = slot().get()) return installed;
  return own;
}

void QMTransferQueues::install(std::shared_ptr<QMTransferQueues> queues) { slot().set(std::move(queues)); }
