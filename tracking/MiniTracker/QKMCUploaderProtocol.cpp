/*
 * Keeps the process's installed uploader in a guarded static slot, empty at start, read by shared
 * and replaced by setShared from any thread.
 */
#include "tracking/MiniTracker/QKMCUploaderProtocol.h"

#include "platform/core/guarded.h"

namespace {

platform::Guarded<std::shared_ptr<QKMCUploaderProtocol>>& installed() {
  static platform::Guarded<std::shared_ptr<QKMCUploaderProtocol>> uploader;
  return uploader;
}

}  // namespace

std::shared_ptr<QKMCUploaderProtocol> QKMCUploaderProtocol::shared() { return installed().get(); }

void QKMCUploaderProtocol::setShared(std::shared_ptr<QKMCUploaderProtocol> uploader) {
  installed().set(std::move(uploader));
}
