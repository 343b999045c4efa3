// QMDownloadTask: one requested download of a remote file, a row of the
// signed-in user's database (table "QMDownloadTask", made by QMDBManager)
// when it persists.
//
// A task names the file by its file-storage id (`tesselId`) or, when it has
// none, its content id (`gcid`), and keeps the file's name, its remote path,
// its state (QMDownloadTaskState), the attempts and the progress. The file
// lands in the download folder (one path for the whole class, set at every
// sign-in to the user's "Downloads" folder) under `filePath`, a relative path
// made from the id ("ab/ab12" for the id ab12): the server's file name is
// never part of a local path, and an id that is no plain name
// (CommonUtil::isSafePathComponent) gives no local path at all.
//
// Persisting: a task persists when its options have bit 1 (`shouldPersist`);
// `save` of a task that does not persist writes nothing and still announces
// the change (the record layer's update notification with no changed
// fields), so that screens follow previews as they follow listed downloads.
// A deleted task is never saved again.
//
// Threads: the class operations from any thread (statements run on the
// record layer's database queue); the download folder is guarded. A task
// object is not locked: the download queue changes tasks on the main thread
// only (QMDownloadManager.h).
// Failure: lookups answer nothing; `save` answers false when the record layer
// could not write the row (logged there); `localURL` answers nothing while
// no download folder or no relative path is set, or when the file's folder
// cannot be made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/db/record.h"

enum QMDownloadTaskState : std::uint64_t {
  QMDownloadTaskStateWaiting = 1,
  QMDownloadTaskStateRunning = 2,
  QMDownloadTaskStatePaused = 3,
  QMDownloadTaskStateStopped = 4,
  QMDownloadTaskStateCancelled = 5,
  QMDownloadTaskStateCompleted = 6,
  QMDownloadTaskStateFailed = 7,
};

// Posted at once by `setDownloadDirectoryPath` (object: the task class):
// the download queue starts over for the user whose folder it is.
inline constexpr const char* QMDownloadDirectoryDidChangeNotification = "QMDownloadDirectoryDidChangeNotification";

// Bits of `options`.
inline constexpr std::uint64_t QMDownloadTaskOptionAllowWWLAN = 1 << 0;
inline constexpr std::uint64_t QMDownloadTaskOptionPersist = 1 << 1;

class QMDownloadTask : public platform::RecordOf<QMDownloadTask> {
 public:
  // --- stored ---
  std::int64_t taskId = 0;
  std::string tesselId;   // "" when none
  std::string gcid;       // "" when none
  std::string fileName;   // the display name
  std::optional<std::string> filePath;  // relative to the download folder
  std::string remoteURL;  // the remote path; "" when none
  std::uint64_t state = QMDownloadTaskStateWaiting;
  std::uint64_t attempts = 0;
  std::int64_t percentage = 0;  // 0 to 100
  std::int64_t totalBytes = 0;
  std::int64_t createdTime = 0;  // whole seconds since 1970
  std::uint64_t options = 0;
  std::optional<platform::Bytes> data;  // written by nothing

  // --- not stored ---
  std::int64_t speed = 0;           // bytes per second of the last measurement
  double lastReceiveTime = 0;       // seconds since 2001-01-01 of the last stored progress step
  bool shouldPersist = false;       // options bit 1
  bool allowWWLAN = false;          // options bit 0; read by nothing
  platform::OptionalError error;    // the last transfer failure
  std::uint64_t retries = 0;        // transfers the queue started again since a caller's enqueue

  QMDownloadTask();
  static platform::RecordSchema describeRecord();

  // --- class operations ---
  // The first task whose tesselId or gcid is `transferId`.
  static std::shared_ptr<QMDownloadTask> taskWithTesselId(const std::string& transferId);
  // The first task with exactly these three values (nothing counts as "").
  static std::shared_ptr<QMDownloadTask> taskWithTesselId(const std::optional<std::string>& tesselId,
                                                          const std::optional<std::string>& gcid,
                                                          const std::optional<std::string>& remoteURL);
  // Sets the download folder, then posts QMDownloadDirectoryDidChangeNotification.
  static void setDownloadDirectoryPath(const std::optional<std::string>& path);
  static std::optional<std::string> downloadDirectoryPath();

  // Sets `allowWWLAN` and `shouldPersist` from `options` (also for every
  // task the record layer loads).
  void didInit() override;
  bool save(platform::OptionalError* error = nullptr) override;

  // State 1 or 3: a task that `resumeQueue` starts.
  bool isAwait() const;
  // The id the transfer goes by: `tesselId`, else `gcid`; "" when neither.
  const std::string& transferId() const;
  // The download folder joined with `filePath`; the file's folder is made.
  std::optional<std::string> localURL() const;
  // Bytes received; while 0, the size of the local file (kept once read).
  std::int64_t partialBytes();
  void setPartialBytes(std::int64_t bytes) { partialBytes_ = bytes; }

 private:
  std::int64_t partialBytes_ = 0;
};
