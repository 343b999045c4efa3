/*
 * Keeps one process-wide life-cycle hook in a guarded slot, registers it weakly for application
 * notifications, and passes state changes on to the attached objects. `getInstance` creates and
 * registers the hook under the slot's lock, so concurrent first calls share one hook.
 * `clearProcessCache` empties the slot, uninstalls the hook if it is the shared one, and drops its
 * registrations. Both passes walk a copy from `observers()`, so a callback may attach without
 * deadlock. The background pass runs on a global-queue worker inside a background task and calls
 * the log cache last.
 */
#include "tracking/MiniTracker/QKMCSystemHook.h"

#include <algorithm>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/ui/application.h"
#include "tracking/Common/QKBackgroundTask.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"

namespace {

platform::Guarded<std::shared_ptr<QKMCSystemHook>>& instance() {
  // The slot is allocated once and never deleted, so no destructor runs for it at exit.
  static auto* slot = new platform::Guarded<std::shared_ptr<QKMCSystemHook>>();
  return *slot;
}

}  // namespace

std::shared_ptr<QKMCSystemHook> QKMCSystemHook::getInstance() {
  // The lock is held across both creation and registration, so no caller ever sees an unregistered
  // hook.
  auto slot = instance().lock();
  if (!*slot) {
    *slot = std::make_shared<QKMCSystemHook>();
    (*slot)->registerObservers();
  }
  return *slot;
}

void QKMCSystemHook::clearProcessCache() {
  std::shared_ptr<QKMCSystemHook> gone = instance().get();
  instance().set(nullptr);
  // The shared life-cycle hook is cleared only when it is this hook, so a different hook installed
  // elsewhere stays in place.
  if (gone && QKMCLifeCycleHook::shared() == gone) QKMCLifeCycleHook::setShared(nullptr);
  // Clearing the registrations ends the notifications; other owners may still hold the hook
  // object.
  if (gone) gone->mRegistrations.clear();
}

void QKMCSystemHook::registerObservers() {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto observe = [&](const char* name, void (QKMCSystemHook::*step)(const platform::Notification&)) {
    // `bindWeak` keeps the notification center from owning the hook.
    mRegistrations.push_back(center.addObserver(name, nullptr, nullptr, platform::bindWeak(weak_from_this(), step)));
  };
  observe(platform::kApplicationDidFinishLaunchingNotification, &QKMCSystemHook::appDidFinishLaunching);
  observe(platform::kApplicationDidBecomeActiveNotification, &QKMCSystemHook::appBecameActive);
  // The background step is tied to resign-active, so an interruption such as a call runs it too.
  observe(platform::kApplicationWillResignActiveNotification, &QKMCSystemHook::appDIdEnterBackground);
}

void QKMCSystemHook::attach(std::shared_ptr<QKMCLifeCycleProtocol> observer) {
  if (!observer) return;
  std::lock_guard hold(mLock);
  mObservers.push_back(std::move(observer));
}

void QKMCSystemHook::detach(const std::shared_ptr<QKMCLifeCycleProtocol>& observer) {
  std::lock_guard hold(mLock);
  // `std::erase` removes every equal pointer, so an object attached twice is fully removed.
  std::erase(mObservers, observer);
}

std::vector<std::shared_ptr<QKMCLifeCycleProtocol>> QKMCSystemHook::observers() const {
  std::lock_guard hold(mLock);
  return mObservers;
}

void QKMCSystemHook::appDidFinishLaunching(const platform::Notification&) {}

void QKMCSystemHook::appBecameActive(const platform::Notification&) {
  for (const auto& observer : observers()) observer->switchForeGround();
}

void QKMCSystemHook::appDIdEnterBackground(const platform::Notification&) {
  // When nothing is attached or the device has no multitasking, the method returns before any
  // background task is begun.
  if (observers().empty() || !platform::Device::current().isMultitaskingSupported()) return;
  auto task = QKBackgroundTask::begin();
  // The worker holds the task and a strong `self`, so the hook outlives it and `end` is always
  // reached.
  platform::DispatchQueue::global().async([task, self = shared_from_this()] {
    platform::sleepFor(kBackgroundStartDelaySeconds);
    std::shared_ptr<QKMCLifeCycleProtocol> logCache;
    for (const auto& observer : self->observers()) {
      // The log cache is held back so that its save and emergency upload run after every other
      // object's step.
      if (dynamic_cast<QKMCLogCacheManager*>(observer.get())) {
        logCache = observer;
      } else {
        observer->switchBackGround();
      }
    }
    if (logCache) logCache->switchBackGround();
    // The task is held for `kBackgroundHoldSeconds` after the steps before it is ended.
    platform::sleepFor(kBackgroundHoldSeconds);
    task->end();
  });
}
