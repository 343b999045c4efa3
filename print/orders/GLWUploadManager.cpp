/*
 * Uploads the photos of the controller's server project one at a time, and runs that upload as a
 * worker that keeps itself alive, saving the project first when there is none. startUpload bumps
 * the run counter. ideintifyNextUpload then marks the first waiting photo in flight, opens a
 * background task and builds its upload task, reading library photos on the global queue first.
 * Each answer passes through afterAnswer, which drops the task, ends the background task, and
 * either starts the next photo or calls uploadCompleted. The run counter and isCancelled_ are
 * shared under lock_ with the answer wrappers and the library read, so answers from a stale run
 * are dropped.
 */
#include "print/orders/GLWUploadManager.h"

#include "platform/core/background_task.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/image/codec.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/orders/GLWImageUtilities.h"
#include "print/orders/GLWOrderWrapper.h"
#include "print/orders/GLWProductInfo.h"

using platform::Bytes;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// The background time the uploads give themselves, once a start time is set.
constexpr double kBackgroundUploadTimeLimit = 150;

// A function-local static, so the lock exists on its first use from sharedUploadMgr whatever the
// order of static initialisation.
std::mutex& classLock() {
  static std::mutex lock;
  return lock;
}

// Holds the one shared manager; once removeInstance clears it, the next sharedUploadMgr call
// builds a fresh manager with zeroed counters.
std::shared_ptr<GLWUploadManager>& instance() {
  static std::shared_ptr<GLWUploadManager> shared;
  return shared;
}

// The answers of one upload task, for the manager while it lives and only
// for the run that started the task.
class TaskAnswers : public GLWProjectImageUploadTaskDelegate {
 public:
  // current is asked on every answer; makeTask passes a check that the manager's run counter still
  // equals the one captured when the task was built and that no cancel happened.
  TaskAnswers(std::weak_ptr<GLWUploadManager> manager, std::function<bool()> current)
      : manager_(std::move(manager)), current_(std::move(current)) {}
  void projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& image) override {
    if (auto m = live()) m->projectImageUploadSucceededWithData(image);
  }
  void projectImageUploadFailedWithError(const platform::Error& error) override {
    if (auto m = live()) m->projectImageUploadFailedWithError(error);
  }
  void projectImageUploadDidSendBytes(std::int64_t a, std::int64_t b, std::int64_t c) override {
    if (auto m = live()) m->projectImageUploadDidSendBytes(a, b, c);
  }

 private:
  // Yields null when the manager is gone or its run is over, which turns each forwarding call
  // above into a no-op.
  std::shared_ptr<GLWUploadManager> live() const {
    auto m = manager_.lock();
    return m && current_() ? m : nullptr;
  }
  std::weak_ptr<GLWUploadManager> manager_;
  std::function<bool()> current_;
};

// Numeric text is read with atoll, so "12abc" gives 12; other text, and any value that is neither
// number nor text, gives 0.
std::int64_t integerOf(const Value& v) { return v.isNumber() ? v.intValue() : (v.isText() ? std::atoll(v.text().c_str()) : 0); }

}  // namespace

// Under the class lock, the first call builds the manager and passes it to its own task factory as
// load manager; later calls return the same pointer.
std::shared_ptr<GLWUploadManager> GLWUploadManager::sharedUploadMgr() {
  std::lock_guard guard(classLock());
  if (!instance()) {
    instance() = std::make_shared<GLWUploadManager>();
    instance()->factory_.setLoadManager(instance());
  }
  return instance();
}

void GLWUploadManager::removeInstance() { instance().reset(); }

bool GLWUploadManager::isCancelled() const {
  std::lock_guard guard(lock_);
  return isCancelled_;
}

std::vector<std::shared_ptr<GLWProjectImageUploadTask>> GLWUploadManager::taskList() const {
  std::lock_guard guard(lock_);
  return taskList_;
}

// Example: an id "12;345" counts as stored and "12345" does not; an image without an id is never
// stored.
bool GLWUploadManager::isStored(const GLWImage& image) {
  return image.hasGlimperaId() && image.glimperaId()->find(';') != std::string::npos;
}

// Bumping run_ makes every answer still pending from an earlier run fail the current_ check in
// TaskAnswers and the run check in imageRetrievedFromAssetLibrary.
void GLWUploadManager::startUpload() {
  {
    std::lock_guard guard(lock_);
    isCancelled_ = false;
    ++run_;
  }
  startNextUploadTask();
}

void GLWUploadManager::startNextUploadTask() {
  // A start time of 0 means no limit. Example: with the start set at 1000 s, a step at 1150 s or
  // later cancels the uploads instead of starting one.
  if (backgroundUploadTimeStart_ > 0 &&
      platform::Clock::now() - backgroundUploadTimeStart_ >= kBackgroundUploadTimeLimit) {
    cancelImageUploads();
    return;
  }
  ideintifyNextUpload();
}

void GLWUploadManager::ideintifyNextUpload() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& project = controller.serverProject();
  // Without a server project the delegate hears imageUploadsFailed with an empty value, and no
  // background task is opened.
  if (!project) {
    platform::logWarning(kLog, "upload: there is no server project to upload to");
    if (delegate_)
      delegate_->imageUploadsFailed(Value(), GLWImageUtilities::validationError(kGLWErrorImageNotDelivered,
                                                                                "There is no project to upload to"));
    return;
  }
  std::shared_ptr<GLWUserPhotoImage> next;
  // Scans category, then surface, then photo for the first photo at status 0; stored photos met on
  // the way are marked 2 and skipped, so one call may mark several.
  if (project->surfaceCategories) {
    for (const auto& category : *project->surfaceCategories) {
      if (!category || !category->surfaces) continue;
      for (const auto& surface : *category->surfaces) {
        if (!surface || !surface->userPhotoImages) continue;
        for (const auto& photo : *surface->userPhotoImages) {
          if (!photo || photo->uploadStatus != 0) continue;
          // The current category, surface and layout id are set for every waiting photo tried,
          // stored ones included, and updateImage later searches only that category.
          const std::string name = category->name.value_or("");
          const std::int64_t number = integerOf(surface->surfaceNumber);
          currentCatgName_ = name;
          currentSurfNum_ = number;
          // A missing layout id is built from category name and surface number, e.g. category
          // "cover", surface 3 gives "cover_3", and is written back into the photo.
          if (!photo->layoutId) photo->layoutId = name + "_" + std::to_string(number);
          currentLayoutId_ = *photo->layoutId;
          if (photo->img && isStored(*photo->img)) {
            photo->uploadStatus = 2;
            continue;
          }
          photo->uploadStatus = 1;
          next = photo;
          break;
        }
        if (next) break;
      }
      if (next) break;
    }
  }
  if (!next) {
    // Nothing left to try: the pass ends here rather than waiting for an
    // answer that no upload will give.
    uploadCompleted();
    return;
  }
  // The background task opens before the photo is read, so a slow library read also runs under it.
  registerTask();
  // The run is captured now so that a photo arriving after a cancel or restart is recognised as
  // stale.
  const std::uint64_t run = run_;
  // The library callback holds the manager weakly, so a photo read for a manager already released
  // is dropped.
  if (next->img && next->img->hasAssetURL()) {
    std::weak_ptr<GLWUploadManager> weak = weak_from_this();
    auto url = next->img->url();
    platform::DispatchQueue::global().async([weak, url, run] {
      GLWImageUtilities::requestAssetImage(url, false, [weak, run](platform::ImagePtr image) {
        if (auto self = weak.lock()) self->imageRetrievedFromAssetLibrary(std::move(image), run);
      });
    });
    return;
  }
  // Other photos get their task at once; a null task (no image or no data) is reported as a
  // failure by startTask.
  auto task = createTaskForImg(next->img, currentCatgName_, currentSurfNum_, currentLayoutId_);
  startTask(task);
}

void GLWUploadManager::imageRetrievedFromAssetLibrary(platform::ImagePtr image, std::uint64_t run) {
  {
    std::lock_guard guard(lock_);
    // A stale photo is dropped without counting a failure, since the cancel already put its image
    // back to 0.
    if (run != run_ || isCancelled_) {
      platform::logInfo(kLog, "upload: a photo read for a cancelled run is dropped");
      return;
    }
  }
  // The decoded photo is sized for the surface at once (the same JPEG as
  // sizing its full-quality JPEG would give, without decoding it again).
  std::optional<Bytes> data;
  // With a surface spec the decoded picture is sized directly; without one it becomes a
  // full-quality JPEG, which createTaskForImgData also leaves unsized because it needs the same
  // spec.
  const bool sized = image && surfaceSpec_;
  if (image) data = sized ? GLWImageUtilities::sizeImage(*image, *surfaceSpec_) : platform::imageJPEGRepresentation(*image, 1.0);
  // A null picture, or sizing or encoding that produced nothing, counts as a failed upload, so the
  // pass moves on to the next photo.
  if (!data) {
    platform::logWarning(kLog, "upload: the device library did not deliver the photo of " + currentLayoutId_);
    projectImageUploadFailedWithError(GLWImageUtilities::validationError(kGLWErrorImageNotDelivered,
                                                                         "The photo could not be read"));
    return;
  }
  // This reference to the decoded picture is let go before the upload starts; only the encoded
  // bytes are kept in currentUploadData_.
  image.reset();
  currentUploadData_ = std::make_shared<const Bytes>(std::move(*data));
  if (sized)
    startTask(makeTask(currentUploadData_, currentCatgName_, currentSurfNum_, currentLayoutId_));
  else
    createTaskForImgAndAddToTaskList(currentUploadData_);
}

void GLWUploadManager::createTaskForImgAndAddToTaskList(std::shared_ptr<const Bytes> data) {
  startTask(createTaskForImgData(std::move(data), currentCatgName_, currentSurfNum_, currentLayoutId_));
}

// A cancelled manager neither starts nor reports anything. A listed task becomes inFlight_, which
// afterAnswer removes, and the task is started outside the lock.
void GLWUploadManager::startTask(const std::shared_ptr<GLWProjectImageUploadTask>& task) {
  {
    std::lock_guard guard(lock_);
    if (isCancelled_) return;
    if (task) {
      taskList_.push_back(task);
      inFlight_ = task;
    }
  }
  // A missing task is answered as a failure straight away, which moves the pass on through
  // afterAnswer.
  if (!task) {
    projectImageUploadFailedWithError(GLWImageUtilities::validationError(kGLWErrorImageNotDelivered,
                                                                         "The photo has no data"));
    return;
  }
  task->start();
}

std::shared_ptr<GLWProjectImageUploadTask> GLWUploadManager::createTaskForImg(
    const std::shared_ptr<GLWImage>& image, const std::string& surfCatgName, std::int64_t surfNum,
    const std::optional<std::string>& layoutId) {
  if (!image) return nullptr;
  // A web address that is not in the device library goes by reference; anything else is read as
  // data, and no data gives a null task.
  if (image->hasURL() && !image->hasAssetURL()) return createTaskForImgData(*image->url(), surfCatgName, surfNum, layoutId);
  auto data = image->getImageData();
  if (!data) return nullptr;
  return createTaskForImgData(std::make_shared<const Bytes>(std::move(*data)), surfCatgName, surfNum, layoutId);
}

std::shared_ptr<GLWProjectImageUploadTask> GLWUploadManager::createTaskForImgData(
    GLWUploadImage image, const std::string& surfCatgName, std::int64_t surfNum,
    const std::optional<std::string>& layoutId) {
  // Only byte images are sized, and only when a spec is set; if sizing yields nothing, the
  // original bytes are sent.
  if (auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&image); bytes && *bytes && surfaceSpec_) {
    if (auto sized = GLWImageUtilities::sizeImageData(**bytes, *surfaceSpec_))
      *bytes = std::make_shared<const Bytes>(std::move(*sized));
  }
  return makeTask(std::move(image), surfCatgName, surfNum, layoutId);
}

std::shared_ptr<GLWProjectImageUploadTask> GLWUploadManager::makeTask(GLWUploadImage image,
                                                                      const std::string& surfCatgName,
                                                                      std::int64_t surfNum,
                                                                      const std::optional<std::string>& layoutId) {
  // The default layout matches the one ideintifyNextUpload builds, e.g. "cover_3".
  const std::string layout = layoutId.value_or(surfCatgName + "_" + std::to_string(surfNum));
  auto& controller = GLWWidgetController::sharedController();
  const auto& project = controller.serverProject();
  // Without a server project the task gets project id 0.
  const std::int64_t projectId = project ? integerOf(project->projectId) : 0;
  std::weak_ptr<GLWUploadManager> weak = weak_from_this();
  const std::uint64_t run = run_;
  // The check reads run_ and isCancelled_ under lock_, so a cancel made on another thread is seen
  // before an answer is forwarded.
  auto answers = std::make_shared<TaskAnswers>(weak, [weak, run] {
    auto m = weak.lock();
    if (!m) return false;
    std::lock_guard guard(m->lock_);
    return m->run_ == run && !m->isCancelled_;
  });
  return std::make_shared<GLWProjectImageUploadTask>(std::move(image), projectId, surfCatgName, surfNum, layout,
                                                     controller.auth(), answers);
}

void GLWUploadManager::projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& image) {
  // Progress is reported against the project's total image count; the photo with the same layout
  // id in the current category is then marked 2.
  ++imagesUploaded_;
  if (delegate_ && delegate_->respondsToUploadingImage()) {
    const auto& project = GLWWidgetController::sharedController().project();
    delegate_->uploadingImage(imagesUploaded_, project ? project->getImageCount() : 0);
  }
  updateImage(image, 2);
  afterAnswer();
}

void GLWUploadManager::projectImageUploadFailedWithError(const platform::Error& error) {
  ++failedCount_;
  // Only the latest error is kept, and it is the one imageUploadsFailed reports if the retry pass
  // fails too.
  lastError_ = error;
  afterAnswer();
}

void GLWUploadManager::projectImageUploadDidSendBytes(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                                      std::int64_t totalBytesExpectedToSend) {
  if (delegate_) delegate_->projectImageUploadDidSendBytes(bytesSent, totalBytesSent, totalBytesExpectedToSend);
}

void GLWUploadManager::afterAnswer() {
  {
    // An answered task leaves the list, and with it its photo's bytes: the
    // list holds the task in flight only, so a run keeps one photo at a time.
    std::lock_guard guard(lock_);
    std::erase(taskList_, inFlight_);
    inFlight_.reset();
  }
  // This photo's background task ends before the next photo opens its own.
  endTask();
  const auto& project = GLWWidgetController::sharedController().project();
  // Photos to upload are image count minus media item count. Example: 10 images, 2 media items, 5
  // uploaded and 2 failed gives 7 < 8, so the next photo starts.
  const std::int64_t toUpload =
      project ? static_cast<std::int64_t>(project->getImageCount()) - static_cast<std::int64_t>(project->getMediaItemCount())
              : 0;
  if (imagesUploaded_ + failedCount_ < toUpload)
    startNextUploadTask();
  else
    uploadCompleted();
}

void GLWUploadManager::uploadCompleted() {
  // After a pass with failures, the in-flight images of the current category go back to 0. The
  // first time, one retry pass runs; the second time, the retry flag resets and the delegate hears
  // the last error.
  if (failedCount_ > 0) {
    failedCount_ = 0;
    updateImage(nullptr, 0);
    if (numberOfRetries_ > 0) {
      numberOfRetries_ = 0;
      auto error = lastError_;
      lastError_.reset();
      if (delegate_) delegate_->imageUploadsFailed(Value(), error);
    } else {
      numberOfRetries_ = 1;
      sharedUploadMgr()->retryFailedUplaods();
    }
    return;
  }
  // Without failures, any image still marked in flight is put back to 0 and a new run picks it up;
  // only when none changed does the run report success.
  if (updateImage(nullptr, 0) > 0) {
    startUpload();
    return;
  }
  {
    std::lock_guard guard(lock_);
    taskList_.clear();
  }
  // The counters are reset for the next order; failedCount_ is already 0 on this path.
  imagesUploaded_ = 0;
  lastError_.reset();
  if (delegate_) delegate_->imageUploadsSuccessful();
}

int GLWUploadManager::updateImage(const std::shared_ptr<GLWUserPhotoImage>& image, int status) {
  const auto& project = GLWWidgetController::sharedController().serverProject();
  if (!project || !project->surfaceCategories) return 0;
  int changed = 0;
  for (const auto& category : *project->surfaceCategories) {
    if (!category || category->name.value_or("") != currentCatgName_ || !category->surfaces) continue;
    for (const auto& surface : *category->surfaces) {
      if (!surface || !surface->userPhotoImages) continue;
      for (const auto& photo : *surface->userPhotoImages) {
        if (!photo) continue;
        // A match ends the scan of its surface only, so matching layout ids in other surfaces of
        // the category change too; with an image given, the reset branch below never fires unless
        // status is 0.
        if (image && photo->layoutId == image->layoutId) {
          photo->uploadStatus = status;
          ++changed;
          break;
        }
        if (photo->uploadStatus == 1 && status == 0) {
          photo->uploadStatus = 0;
          ++changed;
        }
      }
    }
  }
  return changed;
}

void GLWUploadManager::cancelImageUploads() {
  std::vector<std::shared_ptr<GLWProjectImageUploadTask>> tasks;
  {
    std::lock_guard guard(lock_);
    // Setting the flag and bumping run_ under the lock makes pending library reads and task
    // answers of this run drop; only tasks started and not completed are stopped.
    isCancelled_ = true;
    ++run_;
    tasks = taskList_;
    for (const auto& task : tasks)
      if (task && task->started() && !task->completed()) task->stop();
    inFlight_.reset();
  }
  // The delegate hears of the cancel before the images are reset and the background task ends.
  if (delegate_) delegate_->imageUploadsCancelled(Value());
  updateImage(nullptr, 0);
  endTask();
}

// Clears only the upload count and the task list; failures, the retry flag and the last error
// stay.
void GLWUploadManager::flushOutValues() {
  imagesUploaded_ = 0;
  std::lock_guard guard(lock_);
  taskList_.clear();
}

// Without a background task host nothing is opened and endTask does nothing; an open task is ended
// first, so at most one is held.
void GLWUploadManager::registerTask() {
  auto* host = platform::backgroundTaskHost();
  if (!host) return;
  if (backgroundTaskId_ != platform::kBackgroundTaskIdInvalid) endTask();
  std::weak_ptr<GLWUploadManager> weak = weak_from_this();
  // The expiry handler cancels, which already ends the task; the second endTask then finds the id
  // cleared and returns.
  backgroundTaskId_ = host->beginBackgroundTask("GLWUploadManager", [weak] {
    if (auto self = weak.lock()) {
      platform::logInfo(kLog, "upload: the background time ran out; the uploads are cancelled");
      self->cancelImageUploads();
      self->endTask();
    }
  });
}

void GLWUploadManager::endTask() {
  if (backgroundTaskId_ == platform::kBackgroundTaskIdInvalid) return;
  const std::uint64_t id = backgroundTaskId_;
  // The id is cleared before the host is told, so a repeated call ends the task only once.
  backgroundTaskId_ = platform::kBackgroundTaskIdInvalid;
  if (auto* host = platform::backgroundTaskHost()) host->endBackgroundTask(id);
}

// ---- the background worker ----

GLWBackgroundProcessWrapper::GLWBackgroundProcessWrapper()
    : queue_(platform::DispatchQueue::serial("com.glimpera.GLWBackgroundProcessWrapper")) {}

// keepAlive_ keeps the worker alive until stopBackgroundThread; work is queued on the serial queue
// and then run on the main thread, where the controller is read.
void GLWBackgroundProcessWrapper::startBackgroundThread() {
  running_ = true;
  keepAlive_ = shared_from_this();
  auto self = keepAlive_;
  queue_->async([self] { platform::DispatchQueue::main().async([self] { self->work(); }); });
}

void GLWBackgroundProcessWrapper::stopBackgroundThread() {
  running_ = false;
  keepAlive_.reset();
}

void GLWBackgroundProcessWrapper::work() {
  // Login state 1 is required; in any other state the worker stops at once.
  if (GLWAuthUtils::currentLoggedInState() != 1) {
    platform::logInfo(kLog, "background upload: no user is signed in; nothing to do");
    stopBackgroundThread();
    return;
  }
  if (GLWWidgetController::sharedController().serverProject())
    GLWCommonUtilities().uploadImagesToProjectWithDelegate(shared_from_this());
  else
    createProject();
}

// Clears the server project, then builds one from the controller's project, with the product name
// looked up by merchant id and the selected contacts as recipients, and saves it from the serial
// queue.
void GLWBackgroundProcessWrapper::createProject() {
  auto& controller = GLWWidgetController::sharedController();
  controller.setServerProject(nullptr);
  const auto& base = controller.project();
  if (!base) {
    stopBackgroundThread();
    return;
  }
  const std::int64_t mrchId = base->getMrchId();
  auto info = controller.productInfoUtil() ? controller.productInfoUtil()->getProductInfoWithMrchId(mrchId) : nullptr;
  auto project = std::make_shared<GLWProject>(info ? info->sdkProductName : std::nullopt, mrchId, 1,
                                              controller.publisherAppVersion());
  GLWOrderWrapper::fillServerProject(*project, *base);
  if (controller.selectedContactsList()) {
    std::vector<std::shared_ptr<GLWRecipient>> recipients;
    for (const auto& contact : *controller.selectedContactsList()) {
      auto recipient = std::make_shared<GLWRecipient>();
      recipient->type = kGLWRecipientLegacy;
      // A null contact still adds a recipient, just without an address id.
      if (contact) recipient->address_id = contact->contactId;
      recipients.push_back(recipient);
    }
    project->recipients = std::move(recipients);
  }
  GLWProjectWrapper::addRecipientsToProject(*project);
  auto task = std::make_shared<GLWSaveProjectTask>(controller.auth(), project, shared_from_this());
  queue_->async([task] { task->start(); });
}

void GLWBackgroundProcessWrapper::saveProjectSucceededWithData(const std::shared_ptr<GLWProject>& project) {
  auto& controller = GLWWidgetController::sharedController();
  controller.setServerProject(project);
  // The saved project becomes the server project and gets the local images mapped in before the
  // upload starts with this worker as delegate.
  if (controller.project()) GLWImageUtilities::updateServerProjectWithImages(controller.project()->getCategoryImageMapping());
  GLWCommonUtilities().uploadImagesToProjectWithDelegate(shared_from_this());
}

void GLWBackgroundProcessWrapper::saveProjectFailedWithError(const platform::Error& error) {
  platform::logWarning(kLog, "background upload: the project could not be saved: " + error.localizedDescription());
  stopBackgroundThread();
}

void GLWBackgroundProcessWrapper::taskDidStopped() { stopBackgroundThread(); }

void GLWBackgroundProcessWrapper::loginWrapperLoginSucceeded() { createProject(); }

void GLWBackgroundProcessWrapper::loginWrapperLoginFailedWithError(const platform::Error&) { stopBackgroundThread(); }

// Both logout answers throw GLWException, since logout notifications are not expected by this
// worker.
void GLWBackgroundProcessWrapper::loginWrapperLogoutSucceeded() {
  throw GLWException("GLWException",
                     "logout callbacks should not be handled here, should never even receive those notifications!!!");
}

void GLWBackgroundProcessWrapper::loginWrapperLogoutFailedWithError(const platform::Error&) {
  loginWrapperLogoutSucceeded();
}

void GLWBackgroundProcessWrapper::imageUploadsSuccessful() {
  GLWWidgetController::sharedController().setUploadStatus(2);
  stopBackgroundThread();
}

void GLWBackgroundProcessWrapper::imageUploadsFailed(const Value& failed, const platform::OptionalError& error) {
  auto& controller = GLWWidgetController::sharedController();
  // Status 3 is set only when an upload status was already set, i.e. nonzero; the processing
  // delegate hears the failure after the worker stops.
  if (controller.uploadStatus() != 0) controller.setUploadStatus(3);
  auto self = shared_from_this();  // the report below may be the last reference's end
  stopBackgroundThread();
  if (auto d = controller.processingDelegate(); d && d->respondsToImageUploadsFailed()) d->imageUploadsFailed(failed, error);
}

void GLWBackgroundProcessWrapper::imageUploadsCancelled(const Value&) {
  auto& controller = GLWWidgetController::sharedController();
  // As with failure, status 4 replaces only a nonzero status, and the processing delegate is told
  // after the worker stops.
  if (controller.uploadStatus() != 0) controller.setUploadStatus(4);
  auto self = shared_from_this();
  stopBackgroundThread();
  if (auto d = controller.processingDelegate(); d && d->respondsToCancelUploadSuccessful()) d->cancelUploadSuccessful();
}

void GLWBackgroundProcessWrapper::uploadingImage(std::int32_t uploaded, std::int32_t outOf) {
  // Progress goes to the processing delegate only when it declares it takes it.
  if (auto d = GLWWidgetController::sharedController().processingDelegate(); d && d->respondsToUploadingImage())
    d->uploadingImage(uploaded, outOf);
}
