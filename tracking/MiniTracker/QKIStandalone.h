// What the mini tracker's public layer asks of the pieces that run only when
// the tracker runs on its own, not as a submodule of the usage tracker:
//   - `QKIPageTracking`: the page tracking of screens, which makes the
//     foreground/background reporter (`makeSelfStaticsManager`, an object the
//     reporter attaches to the life-cycle hook itself), and takes the page
//     operations of `QKTracker` (on the public layer's serial queue). The
//     process has one at a time (`setShared`; none at start, and then the
//     public layer skips the call): the page tracking installs itself, a test
//     installs a double.
//   - `QKICrashCaughtListener`: what an application hands the crash capture
//     (QKICrashHandler.h) to add entries to the crash record.
//
// Threads: `shared` and `setShared` from any thread; the pieces' calls as
// they say.
// Ownership: the installed pieces are kept until they are replaced.
#pragma once

#include <memory>
#include <string>

#include "platform/core/value.h"
#include "platform/ui/view_controller.h"
#include "tracking/MiniTracker/QKMCLifeCycle.h"

class QKIPageTracking {
 public:
  virtual ~QKIPageTracking() = default;
  virtual std::shared_ptr<QKMCLifeCycleProtocol> makeSelfStaticsManager() = 0;
  virtual void updatePageProperties(const std::shared_ptr<platform::ViewController>& controller,
                                    const platform::Dict& properties) = 0;
  virtual void pageAppear(const std::shared_ptr<platform::ViewController>& controller) = 0;
  virtual void pageDisAppear(const std::shared_ptr<platform::ViewController>& controller) = 0;

  static std::shared_ptr<QKIPageTracking> shared();
  static void setShared(std::shared_ptr<QKIPageTracking> tracking);
};

class QKICrashCaughtListener {
 public:
  virtual ~QKICrashCaughtListener() = default;
  // Extra entries of the crash record for the reason and the call stack.
  virtual platform::Dict onCrashCaught(const std::string& reason, const std::string& callStack) = 0;
};
