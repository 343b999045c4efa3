// QMTransferService: the screens' one entry to the user's own transfers. It
// turns photo-library assets and local files into upload tasks of the
// transfer list and hands them to the upload engine (QMUploadManager), starts
// and removes downloads of listed files through the download queue
// (QMDownloadManager), runs both queues only on Wi-Fi, re-announces newly
// stored transfer tasks on the main thread, and, while the application is in
// the background, tells the user by a local notification that transfers
// finished or one failed.
//
// Names of uploads: an asset's task is named "<creation date as
// yyyyMMdd_HHmmss>_<its representation's file name>" with the asset URL as
// local path; a file's "<name without extension>_<creation date>.<extension>"
// unless a name is given. No folder means "/".
//
// Network policy: Wi-Fi resumes the upload engine, then the download queue,
// but only while a user is signed in (QMUserInfo::isLogin), so the queues of
// a user who signed out never start again; any other status pauses both.
//
// Background notices (texts in the .cpp): a finished download when no
// download runs, a finished upload when no upload of the transfer list runs,
// and any failed download; nothing while the application is active.
//
// Threads: observers run on the main thread (network reports, transfer
// states and the re-posted insert notices arrive there); the upload
// operations may be called from any thread; the download operations on the
// main thread (the download queue's rule).
// Ownership: the shared facade lives for the whole process, its observers
// registered from its first use (at the first sign-in).
// Failure: a file whose attributes cannot be read makes no task (a log line
// "file error: ..."); an empty asset list gives nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/photos/asset.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

class QMFile;

inline constexpr const char* QMTransferTaskDidInsertNotification = "QMTransferTaskDidInsertNotification";
// Keys of a background notice's user info: the state and the task class's name.
inline constexpr const char* QMTransferTaskObjectKey = "QMTransferTaskObjectKey";

class QMTransferService : public std::enable_shared_from_this<QMTransferService> {
 public:
  using UploadTaskList = std::vector<std::shared_ptr<QMUploadTask>>;

  // The facade of the application's engine and download queue, made on first use.
  static std::shared_ptr<QMTransferService> sharedService();
  // A facade of its own over these queues (tests, tools).
  static std::shared_ptr<QMTransferService> create(std::shared_ptr<QMUploadManager> uploads,
                                                   std::shared_ptr<QMDownloadManager> downloads);

  const std::shared_ptr<QMUploadManager>& uploadManager() const { return uploads_; }
  const std::shared_ptr<QMDownloadManager>& downloadManager() const { return downloads_; }

  // --- uploads ---
  // One task per asset, in order, enqueued as one list; nothing for no assets.
  std::optional<UploadTaskList> uploadAssets(const std::vector<std::shared_ptr<platform::ALAsset>>& assets,
                                             const std::optional<std::string>& serverDirectoryPath);
  // One task for the file of a "file://" URL, enqueued; nothing when the file
  // cannot be read. Answers the task (or nothing).
  std::shared_ptr<QMUploadTask> uploadFile(const std::string& fileURL,
                                           const std::optional<std::string>& serverDirectoryPath,
                                           const std::optional<std::string>& newFileName);

  // --- downloads ---
  QMDownloadTaskPtr downloadFile(const QMFile& file);
  // Persisting or not; the file goes to the download folder whatever
  // `localPath` says.
  QMDownloadTaskPtr downloadFile(const QMFile& file, const std::string& localPath, bool shouldPersist);
  // By the entry's storage id, else its gcid.
  void deleteDownloadFile(const QMFile& file);
  void cancelDownloadFile(const QMFile& file);

  // Unfinished downloads plus unfinished transfer-list uploads.
  std::uint64_t uncompleteNumberOfTransferTask() const;

  // --- observers (public for tests) ---
  void networkDidChange(const platform::Notification& n);
  void transferTaskDidInsert(const platform::Notification& n);
  void transferTaskStateDidChanged(const platform::Notification& n);
  // Presents a local notification at once: the text, the default sound, the user info.
  static void postLocalNotification(const std::string& text, const platform::Value& userInfo);

  QMTransferService(const QMTransferService&) = delete;
  QMTransferService& operator=(const QMTransferService&) = delete;
  struct Token {};
  QMTransferService(Token, std::shared_ptr<QMUploadManager> uploads, std::shared_ptr<QMDownloadManager> downloads);

 private:
  void start();

  std::shared_ptr<QMUploadManager> uploads_;
  std::shared_ptr<QMDownloadManager> downloads_;
  platform::Observation networkObservation_;
  platform::Observation insertObservation_;
  platform::Observation stateObservation_;
};
