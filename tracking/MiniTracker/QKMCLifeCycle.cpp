/*
 * Keeps the single installed hook in a function-local guarded slot, so shared and setShared work
 * from any thread.
 */
#include "tracking/MiniTracker/QKMCLifeCycle.h"

#include "platform/core/guarded.h"

namespace {

platform::Guarded<std::shared_ptr<QKMCLifeCycleHook>>& installed() {
  static platform::Guarded<std::shared_ptr<QKMCLifeCycleHook>> hook;
  return hook;
}

}  // namespace

std::shared_ptr<QKMCLifeCycleHook> QKMCLifeCycleHook::shared() { return installed().get(); }

void QKMCLifeCycleHook::setShared(std::shared_ptr<QKMCLifeCycleHook> hook) { installed().set(std::move(hook)); }
