// QKModule, QKRuntimeModule and QKModuleManager: the life cycle that every
// component of the usage tracker walks.
//
// A module goes through the steps pre-start, start, pre-stop and stop; a
// runtime module also through background, foreground and crash. Each step
// takes the process-wide recursive lock named "lock" (one lock for every
// module of the process), calls the step's hook (empty in the base classes)
// and then records the step's status value:
//
//   step:   preStart start preStop stop switchBackground switchForeground crashOccurred
//   status:    1       2      3     4          5                6               7
//
// (0 before the first step). So no two module steps ever run at the same
// time, on whatever threads they are called; a step may run further steps
// on the same thread (the manager's fan-out does).
//
// A runtime module reaches the other components through its runtime, which
// it holds weakly: the runtime owns the modules, and a module whose runtime
// is gone answers none.
//
// The module manager keeps the modules in the order they were added and
// passes pre-start, start and foreground to them in that order, background,
// pre-stop and stop from the last to the first. A crash reaches the
// manager's own status only.
//
// Threads: every call from any thread; steps serialise on the lock "lock".
// Ownership: the manager shares its modules with the runtime.
// Failure: none; a null module is ignored by the manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/guarded.h"

class QKRuntime;

enum QKModuleStatus : std::int32_t {
  kQKModuleInitial = 0,
  kQKModulePreStarted = 1,
  kQKModuleStarted = 2,
  kQKModulePreStopped = 3,
  kQKModuleStopped = 4,
  kQKModuleInBackground = 5,
  kQKModuleInForeground = 6,
  kQKModuleCrashed = 7,
};

class QKModule {
 public:
  virtual ~QKModule() = default;

  void preStart();
  void start();
  void preStop();
  void stop();

  std::int32_t mStatus() const { return status_.load(); }
  void setMStatus(std::int32_t status) { status_.store(status); }

  // The lock of every step of every module ("lock").
  static std::recursive_mutex& statusSwitchLock();

 protected:
  virtual void onPreStart() {}
  virtual void onStart() {}
  virtual void onPreStop() {}
  virtual void onStop() {}

  // Runs the hook under the lock, then records the status.
  template <typename Hook>
  void runStep(std::int32_t status, Hook&& hook) {
    std::lock_guard hold(statusSwitchLock());
    hook();
    setMStatus(status);
  }

 private:
  std::atomic<std::int32_t> status_{kQKModuleInitial};
};

class QKRuntimeModule : public QKModule {
 public:
  std::shared_ptr<QKRuntime> mRuntime() const { return runtime_.lock()->lock(); }
  void setMRuntime(const std::shared_ptr<QKRuntime>& runtime) { *runtime_.lock() = runtime; }

  // The session replaces these two steps (and so keeps its status).
  virtual void switchBackground();
  virtual void switchForeground();
  void crashOccurred();

 protected:
  virtual void onSwitchBackground() {}
  virtual void onSwitchForeground() {}
  virtual void onCrashOccurred() {}

 private:
  platform::Guarded<std::weak_ptr<QKRuntime>> runtime_;
};

class QKModuleManager : public QKRuntimeModule {
 public:
  // Gives the module the manager's runtime and appends it.
  void addModule(const std::shared_ptr<QKRuntimeModule>& module);
  void removeModule(const std::shared_ptr<QKRuntimeModule>& module);
  std::vector<std::shared_ptr<QKRuntimeModule>> mModuleList() const { return *modules_.lock(); }

 protected:
  void onPreStart() override;
  void onStart() override;
  void onSwitchForeground() override;
  void onSwitchBackground() override;
  void onPreStop() override;
  void onStop() override;

 private:
  platform::Guarded<std::vector<std::shared_ptr<QKRuntimeModule>>> modules_;
};
