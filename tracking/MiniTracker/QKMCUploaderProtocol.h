// QKMCUploaderProtocol: what the log cache and the upload trigger ask of the
// mini tracker's uploader:
//   - `upload`: one upload of the cache, queued on the upload queue;
//   - `emergencyUpload`: one whole upload on the calling thread (the way to
//     the background);
//   - `abtest`: the AB-test draw made for every newly cached record;
//   - `removeDelayLogFileKeys`: keys the cache trimmed away, which the
//     uploader's list of held-back records forgets;
//   - `clearDelayLogFileKeys`: a new stream strategy arrived, so no record
//     is held back any longer;
//   - `isUploading`: whether an upload runs now (false unless the uploader
//     says so).
// The process has one uploader at a time (`setShared`; none at start, and
// then the callers skip the call): the uploader installs itself, a test
// installs a double.
//
// Threads: `shared` and `setShared` from any thread; the uploader's calls
// from any thread.
// Ownership: the installed uploader is kept until it is replaced.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QKMCUploaderProtocol {
 public:
  virtual ~QKMCUploaderProtocol() = default;
  virtual void upload() = 0;
  virtual void emergencyUpload() = 0;
  virtual void abtest() = 0;
  virtual void removeDelayLogFileKeys(const std::vector<std::string>& keys) = 0;
  virtual void clearDelayLogFileKeys() = 0;
  virtual bool isUploading() const { return false; }

  static std::shared_ptr<QKMCUploaderProtocol> shared();
  static void setShared(std::shared_ptr<QKMCUploaderProtocol> uploader);
};
