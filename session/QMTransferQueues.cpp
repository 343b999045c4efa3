#include "session/QMTransferQueues.h"

#include "platform/core/guarded.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

// The application's own: the transfer services themselves.
class ApplicationTransferQueues : public QMTransferQueues {
 public:
  void pauseQueues() override {}
  void setDownloadDirectoryPath(const std::string& folder) override { downloadFolder_.set(folder); }
  std::string downloadDirectoryPath() const override { return downloadFolder_.get(); }
  void ensureServices() override { QMFileService::sharedService(); }

 private:
  platform::Guarded<std::string> downloadFolder_;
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
