/*
 * Drives each module step through the shared recursive lock and fans the manager's steps out to
 * its modules. Each public step hands `runStep` its status and hook. The manager's hooks call the
 * modules' own public steps, which take the same recursive lock again on the same thread. Fan-outs
 * walk a copy of the module list, so a module added or removed during a step is seen only by the
 * next step.
 */
#include "tracking/Tracker/QKModule.h"

#include <algorithm>

#include "platform/core/named_lock.h"

// Bound on the first call to the named lock; every later call answers that same object.
std::recursive_mutex& QKModule::statusSwitchLock() {
  static std::recursive_mutex& lock = platform::namedLock("lock");
  return lock;
}

void QKModule::preStart() { runStep(kQKModulePreStarted, [this] { onPreStart(); }); }
void QKModule::start() { runStep(kQKModuleStarted, [this] { onStart(); }); }
void QKModule::preStop() { runStep(kQKModulePreStopped, [this] { onPreStop(); }); }
void QKModule::stop() { runStep(kQKModuleStopped, [this] { onStop(); }); }

void QKRuntimeModule::switchBackground() { runStep(kQKModuleInBackground, [this] { onSwitchBackground(); }); }
void QKRuntimeModule::switchForeground() { runStep(kQKModuleInForeground, [this] { onSwitchForeground(); }); }
void QKRuntimeModule::crashOccurred() { runStep(kQKModuleCrashed, [this] { onCrashOccurred(); }); }

// The module takes the manager's runtime as it is at this moment, so a manager without a runtime
// yet gives it none. A module added twice is stepped twice.
void QKModuleManager::addModule(const std::shared_ptr<QKRuntimeModule>& module) {
  if (!module) return;
  module->setMRuntime(mRuntime());
  modules_.lock()->push_back(module);
}

// Erase-remove drops every copy of the module at once.
void QKModuleManager::removeModule(const std::shared_ptr<QKRuntimeModule>& module) {
  if (!module) return;
  auto modules = modules_.lock();
  modules->erase(std::remove(modules->begin(), modules->end(), module), modules->end());
}

namespace {

template <typename Step>
void forward(const std::vector<std::shared_ptr<QKRuntimeModule>>& modules, Step step) {
  for (const auto& module : modules) step(*module);
}

template <typename Step>
void reverse(const std::vector<std::shared_ptr<QKRuntimeModule>>& modules, Step step) {
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) step(**it);
}

}  // namespace

void QKModuleManager::onPreStart() { forward(mModuleList(), [](QKRuntimeModule& m) { m.preStart(); }); }
void QKModuleManager::onStart() { forward(mModuleList(), [](QKRuntimeModule& m) { m.start(); }); }
void QKModuleManager::onSwitchForeground() { forward(mModuleList(), [](QKRuntimeModule& m) { m.switchForeground(); }); }
void QKModuleManager::onSwitchBackground() { reverse(mModuleList(), [](QKRuntimeModule& m) { m.switchBackground(); }); }
void QKModuleManager::onPreStop() { reverse(mModuleList(), [](QKRuntimeModule& m) { m.preStop(); }); }
void QKModuleManager::onStop() { reverse(mModuleList(), [](QKRuntimeModule& m) { m.stop(); }); }
