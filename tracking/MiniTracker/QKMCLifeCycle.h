// The mini tracker's life-cycle protocol and the hook objects attach to.
//
// `QKMCLifeCycleProtocol`: what an object does when the application comes
// back to the foreground or goes to the background (both optional).
// `QKMCLifeCycleHook`: where such objects attach themselves; the hook calls
// their steps, in the order of attachment, holding them strongly. The
// process has one hook at a time (`setShared`; none at start, and then
// `attach` does nothing): the mini tracker's system hook installs itself, a
// test installs a double and calls the steps.
//
// Threads: `shared` and `setShared` from any thread; a hook's own calls as
// the hook says.
// Ownership: the installed hook is kept until it is replaced.
#pragma once

#include <memory>

class QKMCLifeCycleProtocol {
 public:
  virtual ~QKMCLifeCycleProtocol() = default;
  virtual void switchForeGround() {}
  virtual void switchBackGround() {}
};

class QKMCLifeCycleHook {
 public:
  virtual ~QKMCLifeCycleHook() = default;
  virtual void attach(std::shared_ptr<QKMCLifeCycleProtocol> observer) = 0;

  static std::shared_ptr<QKMCLifeCycleHook> shared();
  static void setShared(std::shared_ptr<QKMCLifeCycleHook> hook);
};
