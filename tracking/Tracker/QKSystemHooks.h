// QKSystemHooks: the usage tracker's module that hears the application's
// life cycle. While started (from `onStart` to `onPreStop`) it observes, on
// the default notification centre and on the posting thread,
// "UIApplicationDidFinishLaunchingNotification" (nothing to do),
// "UIApplicationDidBecomeActiveNotification" (the exec proxy's
// `enterForeground`) and "UIApplicationWillResignActiveNotification" (the
// exec proxy's `enterBackground`). The automatic tracing's hooks are in
// QKTrackHook.h.
//
// Threads: the steps from any thread (under the module lock); the
// notifications arrive on the application's main thread. Ownership: the
// runtime owns the module, the module its observations. Failure: none; a
// notification without a runtime or exec proxy does nothing.
#pragma once

#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "tracking/Tracker/QKModule.h"

class QKSystemHooks : public QKRuntimeModule {
 public:
  void appDidFinishLaunching() {}
  void appBecameActive();
  void appResignActive();

 protected:
  void onStart() override;
  void onPreStop() override;

 private:
  platform::Guarded<std::vector<platform::Observation>> observations_;
};
