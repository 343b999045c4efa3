/*
 * Keeps the single installed usage tracker in a guarded slot that is a function-local static,
 * created on first use; shared reads it and setShared replaces it.
 */
#include "app/Fieldmill/QMUsageTracker.h"

#include "platform/core/guarded.h"

namespace {

platform::Guarded<std::shared_ptr<QMUsageTracker>>& slot() {
  static platform::Guarded<std::shared_ptr<QMUsageTracker>> installed;
  return installed;
}

}  // namespace

std::shared_ptr<QMUsageTracker> QMUsageTracker::shared() { return slot().get(); }

void QMUsageTracker::setShared(std::shared_ptr<QMUsageTracker> tracker) { slot().set(std::move(tracker)); }
