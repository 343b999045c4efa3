// QKEngine: the root of the usage tracker. The public class makes one,
// pre-starts it, starts it once and stops it when a crash is reported.
//
// `preStart` makes the runtime (once) and creates its components.
// `start`: false without a runtime, while running, or when the runtime's
// `preInit` refuses (no app key); otherwise it commits the start events,
// starts every module, counts the launch and answers true. Start events go
// through the exec proxy's queue (they wait there until dispatch is on):
// on the first launch ever page "Page_QKInit", event 1002, arg1
// "Foreground", args {"dsc": "0", "isJailBroken": "YES"|"NO"}; on later
// launches event 1003 with "dsc" the number of earlier successful starts (a
// number); then event 1009 with args {"_as": "IA"|"B"} (none while the
// application is active). The launch count is "DSC" of the common store,
// raised after a successful start and written with the store's next commit.
// `stop`: false unless running; otherwise pre-stops the modules, flushes the
// package path at level 5, commits page "Page_QKUninit", event 1010 with
// arg1 the milliseconds since the session's last switch to the foreground
// on the executor itself (not through the queue), flushes at level 8, turns
// the crash handler off, stops the modules, releases the runtime and
// answers true. A stopped engine is not started again.
//
// Threads: `start` may run on any thread (the public class runs it on a
// global queue); the running flag and the runtime reference are guarded.
// Ownership: the engine owns the runtime.
// Failure: the false answers above; an absent or unreadable "DSC" counts as 0.
#pragma once

#include <atomic>
#include <memory>

#include "platform/core/guarded.h"
#include "tracking/Tracker/QKRuntime.h"

class QKEngine {
 public:
  explicit QKEngine(QKRuntimeOptions options = {});

  void preStart();
  bool start();
  bool startTask();
  bool stop();
  void stopTask();

  std::shared_ptr<QKRuntime> mRuntime() const { return *runtime_.lock(); }
  bool mIsRunning() const { return running_.load(); }

 private:
  QKRuntimeOptions options_;
  platform::Guarded<std::shared_ptr<QKRuntime>> runtime_;
  std::atomic<bool> running_{false};
};
