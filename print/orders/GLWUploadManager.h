// GLWUploadManager: the kit's one shared uploader of the current order's
// photos. It walks the user photo images of the controller's server project
// (surface categories, their surfaces and their images, in order), uploads
// each one not on the service yet with a GLWProjectImageUploadTask, one at a
// time, keeps each image's state (`uploadStatus`: 0 waiting, 1 in flight,
// 2 on the service), gives the failed images one more pass and tells its
// delegate how far it got and how it ended.
//
// - A photo is on the service when its print-service id has the form
//   "<album id>;<picture id>"; such an image is marked 2 without an upload.
//   Another id is not taken as one, so the photo is uploaded.
// - A device-library photo (`hasAssetURL`) is read on DispatchQueue::global()
//   and its bytes come back on the main thread; a photo the library does not
//   deliver (refused, missing, or no answer within the library's time limit)
//   counts as a failed image of the pass, with an error. Photo bytes are
//   sized for the surface spec before they are sent (a library photo from
//   its decoded picture, without a JPEG in between); a photo with a web
//   address that is not in the library goes by reference.
// - Each upload runs inside a background task of the platform
//   (platform::backgroundTaskHost()): begun when an upload starts, ended
//   when its task answers or when the uploads are cancelled; when the
//   background time runs out the uploads are cancelled and the task ended.
//   A step that finds nothing to upload opens none and ends the pass.
// - The pass ends when every image was tried: with failures, the failed
//   images go back to 0 and one more pass runs; failures in that pass too
//   report `imageUploadsFailed` with the last upload's error. Without
//   failures the run reports `imageUploadsSuccessful`.
// - `cancelImageUploads`, under the manager's lock: no new task starts
//   (also not one whose photo is still being read), the running task
//   stops, the delegate hears `imageUploadsCancelled`, in-flight images go
//   back to 0 and the background task ends. Answers of a cancelled run are
//   dropped.
// - `taskList` holds the task in flight: an answered task leaves it, so a
//   run holds one photo's bytes at a time.
//
// GLWBackgroundProcessWrapper runs the same work for an order whose photos
// are left for later: on its own labelled serial queue (the platform has no
// thread with a run loop) it starts the requests whose signing may wait for
// a token; what reads the controller runs on the main thread. Without a real
// user signed in (login state 1) it does nothing. With a server project it
// runs the upload starter (GLWCommonUtilities); else it builds and saves
// the project first. It ends (`isRunning` false, its own reference let go)
// when the uploads succeeded, failed or were cancelled, or the project save,
// the login or a task failed or stopped, and tells the controller's
// processing delegate what it answers.
//
// Threads: main thread; the library read runs on the global queue and the
// worker's task starts on its serial queue. Ownership: the shared manager
// lives until `removeInstance`; it holds its delegate strongly and its tasks
// until the run ends; tasks reach it weakly. Failure: only through the
// delegate, as error values.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/GLWLoginWrapper.h"
#include "print/Utilities/DefaultTaskFactory.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWProjectTasks.h"

class GLWAuthentication;

// The error of an image that could not be read from the device library.
inline constexpr std::int64_t kGLWErrorImageNotDelivered = 62;

class GLWUploadManagerDelegate {
 public:
  virtual ~GLWUploadManagerDelegate() = default;
  virtual void imageUploadsSuccessful() = 0;
  // `error`: the last failed upload's error (none only when nothing said why).
  virtual void imageUploadsFailed(const platform::Value& failed, const platform::OptionalError& error) = 0;
  virtual void imageUploadsCancelled(const platform::Value& cancelled) {}
  virtual void projectImageUploadDidSendBytes(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                              std::int64_t totalBytesExpectedToSend) {}
  virtual bool respondsToUploadingImage() const { return false; }
  virtual void uploadingImage(std::int32_t uploaded, std::int32_t outOf) {}
};

// Who hears of an order's processing in the background (optional operations).
class GLWProcessingDelegate {
 public:
  virtual ~GLWProcessingDelegate() = default;
  virtual bool respondsToImageUploadsFailed() const { return false; }
  virtual void imageUploadsFailed(const platform::Value& failed, const platform::OptionalError& error) {}
  virtual bool respondsToCancelUploadSuccessful() const { return false; }
  virtual void cancelUploadSuccessful() {}
  virtual bool respondsToUploadingImage() const { return false; }
  virtual void uploadingImage(std::int32_t uploaded, std::int32_t outOf) {}
};

class GLWUploadManager : public std::enable_shared_from_this<GLWUploadManager> {
 public:
  static std::shared_ptr<GLWUploadManager> sharedUploadMgr();
  static void removeInstance();

  void setAuth(std::shared_ptr<GLWAuthentication> auth) { auth_ = std::move(auth); }
  const std::shared_ptr<GLWAuthentication>& auth() const { return auth_; }
  void setSurfaceSpec(std::shared_ptr<GLWProjectSpecSurfaceCategory> spec) { surfaceSpec_ = std::move(spec); }
  const std::shared_ptr<GLWProjectSpecSurfaceCategory>& surfaceSpec() const { return surfaceSpec_; }
  void setDelegate(std::shared_ptr<GLWUploadManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<GLWUploadManagerDelegate>& delegate() const { return delegate_; }
  const DefaultTaskFactory& taskFactory() const { return factory_; }

  void startUpload();
  void retryFailedUplaods() { startUpload(); }
  void cancelImageUploads();
  void flushOutValues();
  // Gives the images of the current category whose layout id is `image`'s
  // the status; with no image and status 0, puts every in-flight image of
  // the category back to 0. The number of images changed.
  int updateImage(const std::shared_ptr<GLWUserPhotoImage>& image, int status);

  std::shared_ptr<GLWProjectImageUploadTask> createTaskForImg(const std::shared_ptr<GLWImage>& image,
                                                              const std::string& surfCatgName, std::int64_t surfNum,
                                                              const std::optional<std::string>& layoutId);
  std::shared_ptr<GLWProjectImageUploadTask> createTaskForImgData(GLWUploadImage image,
                                                                  const std::string& surfCatgName,
                                                                  std::int64_t surfNum,
                                                                  const std::optional<std::string>& layoutId);
  // Bytes read for the image in flight: its task made, listed and started
  // (none once the uploads were cancelled).
  void createTaskForImgAndAddToTaskList(std::shared_ptr<const platform::Bytes> data);
  void imageRetrievedFromAssetLibrary(platform::ImagePtr image, std::uint64_t run);

  // Task answers.
  void projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& image);
  void projectImageUploadFailedWithError(const platform::Error& error);
  void projectImageUploadDidSendBytes(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                      std::int64_t totalBytesExpectedToSend);

  void registerTask();
  void endTask();

  // Fields.
  bool isCancelled() const;
  // The tasks started and not yet answered (the one in flight).
  std::int32_t imagesUploaded() const { return imagesUploaded_; }
  std::int32_t failedCount() const { return failedCount_; }
  std::int32_t numberOfRetries() const { return numberOfRetries_; }
  std::uint64_t backgroundTaskId() const { return backgroundTaskId_; }
  double backgroundUploadTimeStart() const { return backgroundUploadTimeStart_; }
  void setBackgroundUploadTimeStart(double seconds) { backgroundUploadTimeStart_ = seconds; }
  const std::string& currentCatgName() const { return currentCatgName_; }
  std::int64_t currentSurfNum() const { return currentSurfNum_; }
  const std::string& currentLayoutId() const { return currentLayoutId_; }
  std::vector<std::shared_ptr<GLWProjectImageUploadTask>> taskList() const;

 private:
  void startNextUploadTask();
  void ideintifyNextUpload();
  void startTask(const std::shared_ptr<GLWProjectImageUploadTask>& task);
  // The task for an image as it stands (already sized).
  std::shared_ptr<GLWProjectImageUploadTask> makeTask(GLWUploadImage image, const std::string& surfCatgName,
                                                      std::int64_t surfNum, const std::optional<std::string>& layoutId);
  void afterAnswer();
  void uploadCompleted();
  static bool isStored(const GLWImage& image);

  std::shared_ptr<GLWAuthentication> auth_;
  std::shared_ptr<GLWProjectSpecSurfaceCategory> surfaceSpec_;
  std::shared_ptr<GLWUploadManagerDelegate> delegate_;
  DefaultTaskFactory factory_;
  mutable std::recursive_mutex lock_;
  std::vector<std::shared_ptr<GLWProjectImageUploadTask>> taskList_;
  bool isCancelled_ = false;
  std::int32_t imagesUploaded_ = 0;
  std::int32_t failedCount_ = 0;
  std::int32_t numberOfRetries_ = 0;
  std::uint64_t backgroundTaskId_ = 0;
  double backgroundUploadTimeStart_ = 0;
  std::string currentCatgName_;
  std::int64_t currentSurfNum_ = 0;
  std::string currentLayoutId_;
  std::shared_ptr<const platform::Bytes> currentUploadData_;
  platform::OptionalError lastError_;
  // Counts the starts and cancels, so answers of an earlier run are dropped.
  std::uint64_t run_ = 0;
  std::shared_ptr<GLWProjectImageUploadTask> inFlight_;
};

class GLWBackgroundProcessWrapper : public GLWLoginWrapperDelegate,
                                    public GLWUploadManagerDelegate,
                                    public GLWSaveProjectTaskDelegate,
                                    public std::enable_shared_from_this<GLWBackgroundProcessWrapper> {
 public:
  GLWBackgroundProcessWrapper();
  void startBackgroundThread();
  void stopBackgroundThread();
  bool isRunning() const { return running_; }
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // GLWLoginWrapperDelegate
  void loginWrapperLoginSucceeded() override;
  void loginWrapperLoginFailedWithError(const platform::Error& error) override;
  void loginWrapperLogoutSucceeded();
  void loginWrapperLogoutFailedWithError(const platform::Error& error);
  // GLWUploadManagerDelegate
  void imageUploadsSuccessful() override;
  void imageUploadsFailed(const platform::Value& failed, const platform::OptionalError& error) override;
  void imageUploadsCancelled(const platform::Value& cancelled) override;
  bool respondsToUploadingImage() const override { return true; }
  void uploadingImage(std::int32_t uploaded, std::int32_t outOf) override;
  // GLWSaveProjectTaskDelegate
  void saveProjectSucceededWithData(const std::shared_ptr<GLWProject>& project) override;
  void saveProjectFailedWithError(const platform::Error& error) override;
  void taskDidStopped() override;

 private:
  void work();
  void createProject();

  std::shared_ptr<platform::DispatchQueue> queue_;
  std::shared_ptr<GLWBackgroundProcessWrapper> keepAlive_;
  bool running_ = false;
};
