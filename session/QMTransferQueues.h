// QMTransferQueues: what the session service and the sign-out ask of the
// transfer side: pause the upload queue and the download queue, point the
// downloads of every task at the signed-in user's "Downloads" folder, and
// make sure the transfer facade and the file service exist.
//
// `shared()` answers the installed implementation, else the application's
// own, which calls the transfer services themselves. Tests install a double
// to see the calls in order with the session's other steps.
//
// Threads: `shared` and `install` from any thread (guarded); the calls on
// the main thread.
// Failure: none reported.
#pragma once

#include <memory>
#include <string>

class QMTransferQueues {
 public:
  virtual ~QMTransferQueues() = default;

  static std::shared_ptr<QMTransferQueues> shared();
  // nullptr: back to the application's own.
  static void install(std::shared_ptr<QMTransferQueues> queues);

  // Pauses the upload queue, then the download queue.
  virtual void pauseQueues() = 0;
  // The folder every download task's local path is taken from.
  virtual void setDownloadDirectoryPath(const std::string& folder) = 0;
  virtual std::string downloadDirectoryPath() const = 0;
  // Makes the transfer facade and the file service exist.
  virtual void ensureServices() = 0;
};
