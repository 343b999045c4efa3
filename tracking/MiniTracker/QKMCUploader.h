// QKMCUploader: the mini tracker's uploader. It sends the cached logs
// (QKMCLogCacheManager.h) to the collection server's upload URL and runs the
// AB-test draw.
//
// An upload action (`uploadAction`) holds the process-wide lock
// "S_UPLOADING_LOCK" and the uploading flag for its whole run and makes three
// passes. Each pass asks the protocol (QKMCProtocol.h) for the streams of at
// most `window` entries (only the white-listed event ids until the first
// configuration sync has ended, the globals' sync status), posts them as one
// signed multipart request (QKMCUrlWrapper::signUploadUrl,
// QKMCHttpHelper::post kind 1), and on a success answer
// (QKMCUtils::isSuccessResponse) removes the sent logs from the cache and
// saves it; the first success with a page event marks the device old (the
// globals' flag and the user-defaults boolean "_qkmc_is_old_device_"). A pass
// with nothing to send posts nothing. After every post the window follows the
// round-trip time t (milliseconds, on the platform clock), from n:
//   t <= 500: 2n while n < 200;  501-1000: 9n/10 when n > 10;
//   1001-2000: 7n/10 when n > 10;  more: n/2 for 5 <= n <= 10, 10 for n > 10;
// otherwise n; then at most 200 and at least 1. The window starts at 20 and is
// never stored. A failed post keeps the logs for a later pass.
//
// `upload` queues an action on the globals' upload queue unless one runs;
// `emergencyUpload` runs one on the calling thread (the way to the
// background). `abtest` draws a random number and, one time in a hundred
// (remainder 1), queues the AB-test fetch on the upload queue: unless an
// upload runs, it posts {"logid": a new UUID} to the signed AB-test URL (kind
// 2, no body) and, on a success answer, adds the AB-test record (`abtestLog`:
// PAGE "ABTest", EVENTID "6677", ARG1 the log id, the answer's number "t" as
// RECORD_TIMESTAMP, else the local time in milliseconds and ARG2 "l") to the
// log cache.
//
// There is one uploader per process: `getInstance` makes it and installs it
// as the cache's uploader (QKMCUploaderProtocol::setShared);
// `clearProcessCache` (tests) forgets it, as a new process.
//
// Threads: every call from any thread. An action holds "S_UPLOADING_LOCK"
// across its posts, each ending within the 35-second limit of the request;
// the AB-test fetch holds it only to test and set the flag. Queued work holds
// the uploader weakly.
// Ownership: the uploader owns its protocol; the log cache and the globals
// are the process's.
// Failure: nothing is reported; outcomes show in the logger. A failure thrown
// inside an action or fetch ends it quietly, the flag cleared and the lock
// left.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "tracking/MiniTracker/QKMCProtocol.h"
#include "tracking/MiniTracker/QKMCUploaderProtocol.h"

class QKMCUploader : public QKMCUploaderProtocol, public std::enable_shared_from_this<QKMCUploader> {
 public:
  static constexpr int kInitialWindow = 20;
  static constexpr int kPasses = 3;

  static std::shared_ptr<QKMCUploader> getInstance();
  static void clearProcessCache();

  void upload() override;
  void emergencyUpload() override;
  void uploadAction();
  bool isUploading() const override { return mIsUploading; }
  static int nextUploadWindowSize(int window, std::int64_t responseMillis);
  int uploadLogNumber() const { return mUploadLogNumber; }

  void abtest() override;
  // The AB-test record; nothing for an empty log id.
  static std::optional<platform::Dict> abtestLog(const std::string& logId, std::int64_t timeStamp,
                                                 bool isServerTimeStamp);
  static std::string uuid();

  void clearDelayLogFileKeys() override;
  void removeDelayLogFileKeys(const std::vector<std::string>& keys) override;

  QKMCProtocol& protocol() { return mUploadProtocol; }

 private:
  void uploadPasses();
  void abtestFetch();

  std::atomic<bool> mIsUploading{false};
  std::atomic<int> mUploadLogNumber{kInitialWindow};
  QKMCProtocol mUploadProtocol;
};
