// QMMomentScanRunner: the camera-roll scan, the second step of a moment sync.
// It finds the photos added to the camera roll since the last scan, records
// each as a `PXLocalPhoto` with its fast hash, decides which of them the
// photo service already holds, places the others into their local day
// moments and hands them to the signed-in user's backup manager.
//
// `execute`, once per runner:
//   1. the service's fast hashes (`_fetchRemoteBackupHashsetIfNeeds`): from
//      "backupinfo.txt" in the user's data folder when it holds at least one,
//      else "getPhotoInfo" (its folder then goes to the backup manager, the
//      set into the file); a failed call fails the run;
//   2. `_scanPhotos`: the saved-photos groups of the photo library, each
//      newest first, down to the first recorded photo whose time is above 0
//      and not above "photoLastScanedAt"; recorded photos above it are
//      skipped, videos too. A new photo is held by the service when its fast
//      hash is in the set or a `QMPicture` has it; a photo the application
//      saved from the cloud ("downloadedPhotoHashes.txt") is dropped;
//   3. no new photo: success, `dataShouldReload` false, nothing stored or
//      posted;
//   4. progress 0.3 once the new photos are listed; in ONE transaction: every
//      new photo's row (the photos' files are read for their attributes and
//      fast hashes by several threads side by side while the transaction
//      saves each as soon as it is read, in the listing's order), the day
//      moments of the photos to back up (`_commitPhotos`), their upload tasks
//      (source 2, priority 0) and "photoLastScanedAt" = the newest photo's
//      time; progress 0.6; the tasks handed to the engine; progress 0.9; all
//      new photos into the asset cache's registry (the larger registry is
//      made beside the transaction once the files are read, and put in place
//      only after the commit); the backup manager's
//      `resumeUpload`; "QMNewPhotosScanedNotificationKey" (no object) on the
//      runner's thread; success with `dataShouldReload` true.
// Because the records, the tasks and the scan mark commit together, a process
// ended at any point leaves either nothing of the scan (the next scan does it
// again) or every new photo recorded with its one task, which the next engine
// runs; a photo the service holds never gets a task.
//
// Waiting: the photo library answers on its own queue while the runner's
// thread waits. Each wait ends with the answer, after `kEnumerationTimeLimit`
// seconds of the platform clock (NSURLErrorDomain -1001), at `cancel`
// (NSURLErrorDomain -999) or at the sign-out ("qmNotifyLogout", -999 too);
// the run then fails with that error, records nothing and leaves
// "photoLastScanedAt" as it was. A cancel or sign-out before the last file
// is read rolls the transaction back and fails the run the same way (-999).
// A refused library fails the run with the library's error.
//
// Threads: `execute` on a queue that is not the main thread (the photo
// service's synchronous call is answered there; on the main thread the run
// fails at once with "QMPicHttpError" 0). `cancel` from any thread. Progress
// and completion reach the delegate on the runner's thread.
// Ownership: the runner holds the backup manager it was given (the signed-in
// user's by default) for its run; without one the run fails
// (QMMomentScanRunnerErrorDomain 1) before anything is recorded.
// Failure: through the result (see above); a failed save rolls the whole
// transaction back and fails the run with the record layer's error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "album/model/Sync/QMRunerBase.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/pending_answer.h"

class PXLocalPhoto;
class QMBackupManager;
namespace platform {
class FolderAsset;
}

inline constexpr const char* QMNewPhotosScanedNotificationKey = "QMNewPhotosScanedNotificationKey";
// The database meta key of the last scan's newest photo time.
inline constexpr const char* kPhotoLastScanedAtKey = "photoLastScanedAt";
// The service's fast hashes, in the user's data folder.
inline constexpr const char* kBackupInfoFileName = "backupinfo.txt";
// No backup manager to hand the photos to (code 1).
inline constexpr const char* QMMomentScanRunnerErrorDomain = "QMMomentScanRunnerErrorDomain";

class QMMomentScanRunner : public QMRunerBase {
 public:
  // The longest wait for one answer of the photo library (platform clock).
  static constexpr double kEnumerationTimeLimit = 60;

  explicit QMMomentScanRunner(std::shared_ptr<QMBackupManager> backupManager);
  // With the signed-in user's backup manager (QMBackupManager::current()).
  QMMomentScanRunner();
  ~QMMomentScanRunner() override;

  // The meta value "photoLastScanedAt"; 0 when absent.
  static std::int64_t lastScanedAt();

  void execute() override;
  // Ends the wait in progress (and every later one) with a cancellation.
  void cancel();
  // The run waits for the photo library now (any thread; what tests wait for).
  bool isWaitingForLibrary() const { return control_->wait.get() != nullptr; }

  const std::optional<std::set<std::string>>& remoteBackupHashset() const { return remoteBackupHashset_; }

  bool _fetchRemoteBackupHashsetIfNeeds(platform::OptionalError* error);
  // The new photos, newest first; with an error, those gathered so far.
  std::vector<std::shared_ptr<PXLocalPhoto>> _scanPhotos(platform::OptionalError* error, double lastScanAt);
  // Places the photos (newest first) into their local day moments; false
  // when a moment or membership could not be saved.
  bool _commitPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos);

 private:
  struct Outcome {
    platform::OptionalError error;
  };
  using Wait = platform::PendingAnswer<Outcome>;
  // The cancellation and the wait in progress, shared with the sign-out's
  // observer (which may run on another thread while the runner goes).
  struct Control {
    std::atomic<bool> cancelled{false};
    platform::Guarded<std::shared_ptr<Wait>> wait;
    void interrupt();
  };
  // The new photos' assets, newest first, before their files are read; with
  // an error, those listed so far.
  std::vector<std::shared_ptr<platform::FolderAsset>> listNewAssets(platform::OptionalError* error, double lastScanAt);
  // A new wait, answered at once when the run was already cancelled.
  std::shared_ptr<Wait> beginWait();
  // Waits; the error that ended it, or nothing on an answer without one.
  platform::OptionalError endWait(const std::shared_ptr<Wait>& wait);

  const std::shared_ptr<QMBackupManager> backupManager_;
  std::optional<std::set<std::string>> remoteBackupHashset_;
  const std::shared_ptr<Control> control_ = std::make_shared<Control>();
  platform::Observation logoutObservation_;
};
