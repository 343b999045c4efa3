// The copy of an uploaded file into the file cache of its new remote entry.
#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {
constexpr platform::LogCategory kLog{"upload"};
}

void QMUploadTask::copyToCache() {
  if (!asset()) moveFileToCache();
}

void QMUploadTask::moveFileToCache() {
  auto source = localFilePath();
  if (!source) return;
  auto target = temporaryFile()->storeCachePath();
  if (!target) return;
  platform::FileSystem& fs = platform::fileSystem();
  if (!fs.info(*source)) return;
  platform::OptionalError error;
  if (!fs.rename(*source, *target, &error)) {
    platform::logWarning(kLog, "an uploaded file was not moved into the file cache: " + error->localizedDescription());
  }
}
