/*
 * Connects the app to the upload and download managers. It builds upload tasks from assets or
 * local file URLs and queues them, forwards downloads, deletions and cancellations keyed by the
 * file's tesselId or gcid, and counts unfinished work. create constructs the service and calls
 * start, which registers three observers through weak bindings. Network changes pause or resume
 * both queues, and inserts of task records are reposted on the main thread. Task state changes
 * made while the app is in the background become local notifications.
 */
#include "transfer/Services/QMTransferService/QMTransferService.h"

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/file_system.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Models/QMUserInfo.h"
#include "service/XRFramework/Utilities/XRDevice.h"
#include "transfer/Services/QMFileService/QMFile.h"

namespace {

constexpr platform::LogCategory kLog{"transfer"};
// The network status value that resumes the queues; any other value pauses them.
constexpr std::int64_t kNetworkStatusWiFi = 2;
constexpr const char* kDownloadsFinishedText = "下载已完成，点击此处进入查看";
constexpr const char* kUploadsFinishedText = "上传已完成，点击此处进入查看";
constexpr const char* kTransferFailedText = "有传输任务失败，点击此处进入查看";
constexpr const char* kDownloadTaskClassName = "QMDownloadTask";
constexpr const char* kUploadTaskClassName = "QMUploadTask";

// The platform's name of the default sound of a local notification.
constexpr const char* kDefaultSoundName = "UILocalNotificationDefaultSoundName";

// A missing server folder means the root "/".
std::string folderOrRoot(const std::optional<std::string>& folder) { return folder.value_or("/"); }

}  // namespace

// One service for the process, over the default managers, created and started on the first call.
std::shared_ptr<QMTransferService> QMTransferService::sharedService() {
  static const std::shared_ptr<QMTransferService> service =
      create(QMUploadManager::defaultManager(), QMDownloadManager::defaultManager());
  return service;
}

std::shared_ptr<QMTransferService> QMTransferService::create(std::shared_ptr<QMUploadManager> uploads,
                                                             std::shared_ptr<QMDownloadManager> downloads) {
  // Going through create makes every service made this way observe notifications from the start.
  auto service = std::make_shared<QMTransferService>(Token{}, std::move(uploads), std::move(downloads));
  service->start();
  return service;
}

QMTransferService::QMTransferService(Token, std::shared_ptr<QMUploadManager> uploads,
                                     std::shared_ptr<QMDownloadManager> downloads)
    : uploads_(std::move(uploads)), downloads_(std::move(downloads)) {}

void QMTransferService::start() {
  auto weak = platform::weakFrom(this);
  auto& center = platform::NotificationCenter::defaultCenter();
  networkObservation_ = center.addObserver(XRDeviceNetworkStatusNotification, nullptr, nullptr,
                                           platform::bindWeak(weak, &QMTransferService::networkDidChange));
  insertObservation_ = center.addObserver(platform::kRecordsDidInsertNotification, nullptr, nullptr,
                                          platform::bindWeak(weak, &QMTransferService::transferTaskDidInsert));
  stateObservation_ = center.addObserver(QMTransferTaskStateNotification, nullptr, nullptr,
                                         platform::bindWeak(weak, &QMTransferService::transferTaskStateDidChanged));
}

// ---------------------------------------------------------------- uploads

std::optional<QMTransferService::UploadTaskList> QMTransferService::uploadAssets(
    const std::vector<std::shared_ptr<platform::ALAsset>>& assets,
    const std::optional<std::string>& serverDirectoryPath) {
  // An empty list gives no value rather than an empty list, and nothing is queued.
  if (assets.empty()) return std::nullopt;
  const std::string folder = folderOrRoot(serverDirectoryPath);
  UploadTaskList tasks;
  for (const auto& asset : assets) {
    // A null asset, or one without a representation, still gets a task, with an empty local path.
    auto representation = asset ? asset->defaultRepresentation() : nullptr;
    auto task = QMUploadTask::taskForLocalPath(representation ? representation->url() : std::string(),
                                               CommonUtil::fileNameFromAsset(asset), folder);
    task->taskSource = QMUploadTaskSourceTransfer;
    task->taskStore = QMUploadTaskStoreTransferList;
    tasks.push_back(std::move(task));
  }
  // All tasks are queued in one call, after each has its source and store set.
  uploads_->enqueueUploadTaskList(tasks);
  return tasks;
}

std::shared_ptr<QMUploadTask> QMTransferService::uploadFile(const std::string& fileURL,
                                                            const std::optional<std::string>& serverDirectoryPath,
                                                            const std::optional<std::string>& newFileName) {
  auto url = platform::URL::parse(fileURL);
  // Only a file URL yields a path; any other string leaves the path empty for the lookup below.
  const std::string path = url && url->isFileURL() ? url->path() : std::string();
  platform::OptionalError error;
  auto info = platform::fileSystem().info(path, &error);
  if (!info || info->isDirectory) {
    // A directory gives no error from the lookup, so an EISDIR error is made here for the log.
    if (!error) error = platform::fileError(EISDIR, path, false, "Not a file");
    platform::logError(kLog, "file error: " + error->localizedDescription());
    return nullptr;
  }
  std::string name;
  if (newFileName) {
    name = *newFileName;
  } else {
    const std::string base = platform::lastPathComponent(path);
    const std::string extension = platform::pathExtension(base);
    // The stem drops the extension and its dot, so "IMG.jpg" gives "IMG" and "jpg".
    const std::string stem = extension.empty() ? base : base.substr(0, base.size() - extension.size() - 1);
    // The creation date is used, or the modification date when there is none, so "IMG.jpg" becomes
    // "IMG_<yyyyMMdd_HHmmss>.jpg".
    const std::string stamp =
        platform::DateFormatter("yyyyMMdd_HHmmss", "en_US_POSIX")
            .stringFromDate(info->creationDate.value_or(info->modificationDate));
    name = platform::stringWithFormat("%@_%@", stem, stamp);
    if (!extension.empty()) name += "." + extension;
  }
  auto task = QMUploadTask::taskForLocalURL(fileURL, name, folderOrRoot(serverDirectoryPath));
  task->taskSource = QMUploadTaskSourceTransfer;
  task->taskStore = QMUploadTaskStoreTransferList;
  // The size comes from the file info read above.
  task->fileSize = static_cast<std::uint64_t>(info->size);
  uploads_->enqueueUploadTask(task);
  return task;
}

// ---------------------------------------------------------------- downloads

QMDownloadTaskPtr QMTransferService::downloadFile(const QMFile& file) { return downloads_->downloadWithQMFile(file); }

// The second argument is ignored; shouldPersist selects the persist option, and otherwise no
// options are passed.
QMDownloadTaskPtr QMTransferService::downloadFile(const QMFile& file, const std::string&, bool shouldPersist) {
  return downloads_->downloadWithTesselId(file.tesselId, file.gcid, file.path(), file.fileName,
                                          shouldPersist ? QMDownloadTaskOptionPersist : 0);
}

namespace {

std::string downloadKey(const QMFile& file) {
  // An empty tesselId counts as absent, so the gcid keys the task; with neither id the key is
  // empty.
  if (file.tesselId && !file.tesselId->empty()) return *file.tesselId;
  return file.gcid.value_or("");
}

}  // namespace

void QMTransferService::deleteDownloadFile(const QMFile& file) { downloads_->deleteTaskWithTesselId(downloadKey(file)); }

void QMTransferService::cancelDownloadFile(const QMFile& file) { downloads_->cancelTaskWithTesselId(downloadKey(file)); }

std::uint64_t QMTransferService::uncompleteNumberOfTransferTask() const {
  // Downloads count all unfinished tasks, uploads only those in the transfer list store.
  return QMDownloadManager::numberOfUncompletedTasks() +
         static_cast<std::uint64_t>(QMUploadManager::numberOfUncompletedTasksOfStoreType(QMUploadTaskStoreTransferList));
}

// ---------------------------------------------------------------- observers

void QMTransferService::networkDidChange(const platform::Notification& n) {
  const platform::Value* status = n.userInfo.find(XRDeviceNetworkStatusKey);
  // A missing status pauses both queues, like any status other than kNetworkStatusWiFi.
  if (status && status->intValue() == kNetworkStatusWiFi) {
    // Nobody signed in: the queues stay as the sign-out left them.
    if (!QMUserInfo::getInstance().isLogin()) return;
    uploads_->resumeQueue();
    downloads_->resumeQueue();
  } else {
    uploads_->pauseQueue();
    downloads_->pauseQueue();
  }
}

void QMTransferService::transferTaskDidInsert(const platform::Notification& n) {
  // Only inserts of the two task classes are reposted; inserts of other records are ignored.
  if (n.object != platform::classObject<QMUploadTask>() && n.object != platform::classObject<QMDownloadTask>()) return;
  platform::NotificationCenter::defaultCenter().postOnMain(QMTransferTaskDidInsertNotification, n.object);
}

void QMTransferService::transferTaskStateDidChanged(const platform::Notification& n) {
  // Local notifications are posted only while the app is in the background.
  if (platform::Application::shared().applicationState() != platform::ApplicationState::Background) return;
  const platform::Value* state = n.userInfo.find(QMTransferTaskStateKey);
  if (!state) return;
  platform::Value info{{QMTransferTaskStateKey, *state}};
  const bool download = n.object == platform::classObject<QMDownloadTask>();
  const bool upload = n.object == platform::classObject<QMUploadTask>();
  switch (state->intValue()) {
    case QMTransferTaskStateFinished:
      // The class name lets whoever handles the notice tell a download from an upload.
      if (download || upload) info[QMTransferTaskObjectKey] = download ? kDownloadTaskClassName : kUploadTaskClassName;
      // A finished download notifies only when no download is still running; a finished upload
      // notifies only when no transfer-list upload is running.
      if (download && QMDownloadManager::runningTasks().empty()) {
        postLocalNotification(kDownloadsFinishedText, info);
      } else if (upload && QMUploadManager::runningTasksOfStoreType(QMUploadTaskStoreTransferList).empty()) {
        postLocalNotification(kUploadsFinishedText, info);
      }
      break;
    case QMTransferTaskStateFailed:
      // Any failure notifies, whichever object posted it, and its info carries only the state.
      postLocalNotification(kTransferFailedText, info);
      break;
    default:
      break;
  }
}

void QMTransferService::postLocalNotification(const std::string& text, const platform::Value& userInfo) {
  platform::LocalNotification notice;
  notice.alertBody = text;
  notice.soundName = kDefaultSoundName;
  notice.userInfo = userInfo;
  platform::Application::shared().presentLocalNotificationNow(std::move(notice));
}
