/*
 * Keeps the process's single installed QKIPageTracking in a guarded slot, empty until setShared is
 * called.
 */
#include "tracking/MiniTracker/QKIStandalone.h"

#include "platform/core/guarded.h"

namespace {

// Never deleted, so the slot stays readable while the process exits.
platform::Guarded<std::shared_ptr<QKIPageTracking>>& installed() {
  static auto* piece = new platform::Guarded<std::shared_ptr<QKIPageTracking>>();
  return *piece;
}

}  // namespace

std::shared_ptr<QKIPageTracking> QKIPageTracking::shared() { return installed().get(); }

void QKIPageTracking::setShared(std::shared_ptr<QKIPageTracking> tracking) {
  installed().set(std::move(tracking));
}
