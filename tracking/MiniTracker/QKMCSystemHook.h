// QKMCSystemHook: the mini tracker's life-cycle hook (QKMCLifeCycle.h) on the
// application object's notifications. It keeps the attached objects (the
// session, the online configuration, the log cache, the public layer's
// managers), strongly and in the order of attachment (the same object may
// attach twice; `detach` removes every occurrence), and:
//   - "UIApplicationDidBecomeActiveNotification" (`appBecameActive`): on the
//     posting thread, `switchForeGround` of every attached object in order;
//   - "UIApplicationWillResignActiveNotification" (`appDIdEnterBackground`;
//     so an interruption such as a call runs it too): when an object is
//     attached and the device supports multitasking, a platform background
//     task is begun and a worker queued on the global queue; the worker
//     sleeps 0.05 s, calls `switchBackGround` of every attached object in
//     order except the log cache, then the log cache's (its save and
//     emergency upload come last), sleeps 5 s, and ends the task. The task's
//     expiration handler ends it earlier when the platform's time runs out;
//   - "UIApplicationDidFinishLaunchingNotification" (`appDidFinishLaunching`):
//     nothing.
// Both passes walk a copy of the list taken under the hook's lock, and call
// the objects outside it, so an object may attach (or take its own locks)
// from inside its step.
//
// There is one hook per process (`getInstance`; the mini tracker's start puts
// it in place as the life-cycle hook); `clearProcessCache` (tests) forgets it
// and stops its observers, as a new process would.
//
// Threads: every call from any thread; the steps run on the posting thread
// (the main loop) and on a global-queue worker. The worker's sleeps are on
// the platform clock.
// Ownership: the hook holds the attached objects for the process; the
// notification center holds the hook weakly.
// Failure: none.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/notification_center.h"
#include "tracking/MiniTracker/QKMCLifeCycle.h"

class QKMCSystemHook : public QKMCLifeCycleHook, public std::enable_shared_from_this<QKMCSystemHook> {
 public:
  static constexpr double kBackgroundStartDelaySeconds = 0.05;
  static constexpr double kBackgroundHoldSeconds = 5;

  static std::shared_ptr<QKMCSystemHook> getInstance();
  static void clearProcessCache();

  void attach(std::shared_ptr<QKMCLifeCycleProtocol> observer) override;
  void detach(const std::shared_ptr<QKMCLifeCycleProtocol>& observer);

  void appDidFinishLaunching(const platform::Notification& notification);
  void appBecameActive(const platform::Notification& notification);
  void appDIdEnterBackground(const platform::Notification& notification);

  QKMCSystemHook() = default;

 private:
  void registerObservers();
  std::vector<std::shared_ptr<QKMCLifeCycleProtocol>> observers() const;

  mutable std::mutex mLock;
  std::vector<std::shared_ptr<QKMCLifeCycleProtocol>> mObservers;
  std::vector<platform::Observation> mRegistrations;
};
