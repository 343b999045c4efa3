#include "tracking/MiniTracker/QKIStandalone.h"

#include "platform/core/guarded.h"

namespace {

template <typename Piece>
platform::Guarded<std::shared_ptr<Piece>>& installed() {
  static auto* piece = new platform::Guarded<std::shared_ptr<Piece>>();
  return *piece;
}

}  // namespace

std::shared_ptr<QKIPageTracking> QKIPageTracking::shared() { return installed<QKIPageTracking>().get(); }

void QKIPageTracking::setShared(std::shared_ptr<QKIPageTracking> tracking) {
  installed<QKIPageTracking>().set(std::move(tracking));
}

std::shared_ptr<QKICrashCapture> QKICrashCapture::shared() { return installed<QKICrashCapture>().get(); }

void QKICrashCapture::setShared(std::shared_ptr<QKICrashCapture> capture) {
  installed<QKICrashCapture>().set(std::move(capture));
}
