/*
 * Keeps one process-wide state: an atomic foreground flag and a locked list of listeners, each
 * stored with the address of its whole object. The state is built on first use, and building it
 * also subscribes the two application notifications to the notify functions. Each notice writes
 * the flag, then calls the listeners from a copy of the list, so the lock is not held while they
 * run. Removal and clearing move listeners out under the lock and release them after it.
 */
#include "print/Utilities/GLWApp.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/ui/application.h"

namespace {

// Joining and leaving compare identity, so one object registered through different base pointers
// is one entry.
struct Entry {
  std::shared_ptr<AppListener> listener;
  const void* identity;
};

struct State {
  // Atomic, so worker threads read it without taking the list's lock.
  std::atomic<bool> inForeground{true};
  std::recursive_mutex lock;
  std::vector<Entry> listeners;
};

// A dynamic_cast to const void* gives the address of the most-derived object, so `this` from any
// base class of a listener yields the same value.
const void* identityOf(const AppListener* listener) { return dynamic_cast<const void*>(listener); }

// Made once, on the first use of the class, and kept for the process (a
// worker may read the flag while the process ends).
State& state() {
  static State* s = [] {
    auto* made = new State();
    made->listeners.reserve(10);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both observers are registered with the class object and are never removed.
    center.addObserver(platform::classObject<GLWApp>(), platform::kApplicationDidEnterBackgroundNotification,
                       nullptr, nullptr,
                       [](const platform::Notification&) { GLWApp::notifyAllListenersAboutEnteringBackground(); });
    center.addObserver(platform::classObject<GLWApp>(), platform::kApplicationDidBecomeActiveNotification, nullptr,
                       nullptr,
                       [](const platform::Notification&) { GLWApp::notifyAllListenersAboutEnteringForeground(); });
    return made;
  }();
  return *s;
}

// The copy holds strong references, so a listener that leaves during a notice stays alive until
// the walk ends.
std::vector<std::shared_ptr<AppListener>> snapshot() {
  State& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::vector<std::shared_ptr<AppListener>> copy;
  copy.reserve(s.listeners.size());
  for (const auto& entry : s.listeners) copy.push_back(entry.listener);
  return copy;
}

}  // namespace

bool GLWApp::isInBackground() { return !state().inForeground.load(); }

bool GLWApp::isInForeGround() { return state().inForeground.load(); }

void GLWApp::notifyMe(std::shared_ptr<AppListener> listener) {
  // A null listener is ignored, and an object already listening keeps its first entry.
  if (!listener) return;
  State& s = state();
  const void* identity = identityOf(listener.get());
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  for (const auto& entry : s.listeners)
    if (entry.identity == identity) return;
  s.listeners.push_back({std::move(listener), identity});
}

void GLWApp::dontNotifyMe(const AppListener* listener) {
  if (listener) dontNotifyMe(identityOf(listener));
}

void GLWApp::dontNotifyMe(const void* object) {
  State& s = state();
  std::shared_ptr<AppListener> leaving;  // let go outside the lock
  {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    auto it = std::find_if(s.listeners.begin(), s.listeners.end(),
                           [&](const Entry& entry) { return entry.identity == object; });
    if (it == s.listeners.end()) return;
    // Only the first match is removed, which is enough because notifyMe keeps identities unique.
    leaving = std::move(it->listener);
    s.listeners.erase(it);
  }
}

bool GLWApp::isListening(const void* object) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return std::any_of(s.listeners.begin(), s.listeners.end(),
                     [&](const Entry& entry) { return entry.identity == object; });
}

std::size_t GLWApp::listenerCount() {
  State& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.listeners.size();
}

void GLWApp::clearAllListeners() {
  State& s = state();
  std::vector<Entry> leaving;
  {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // The old entries are destroyed when leaving goes out of scope, after the lock is released.
    leaving.swap(s.listeners);
  }
}

void GLWApp::notifyAllListenersAboutEnteringBackground() {
  state().inForeground.store(false);
  for (const auto& listener : snapshot()) listener->appEnteredBackground();
}

void GLWApp::notifyAllListenersAboutEnteringForeground() {
  state().inForeground.store(true);
  for (const auto& listener : snapshot()) listener->appEnteredForeground();
}

void GLWApp::resetForTesting() {
  state().inForeground.store(true);
  clearAllListeners();
}
