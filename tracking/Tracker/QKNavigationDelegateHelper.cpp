/*
 * Makes the one shared helper a navigation observer and relays each will-show and did-show to its
 * weakly held observers while it is enabled. The observer list and the switch live under the
 * non-recursive `mu_`. Relays copy the live observers out first and call them without the lock.
 * Starting registers the runtime's exec proxy and enables the relay; stopping disables it and
 * unregisters the proxy.
 */
#include "tracking/Tracker/QKNavigationDelegateHelper.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/ui/hook_points.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKRuntime.h"

std::shared_ptr<QKNavigationDelegateHelper> QKNavigationDelegateHelper::sharedHelper() {
  // The shared_ptr itself is allocated on the heap and never freed, so the helper outlives static
  // destruction.
  static const auto* helper = new std::shared_ptr<QKNavigationDelegateHelper>(
      std::make_shared<QKNavigationDelegateHelper>());  // heard by the UI model until the process ends
  return *helper;
}

void QKNavigationDelegateHelper::observeNavigationControllers() {
  // The captured shared_ptr keeps the helper alive until a posted add runs; shared_from_this needs
  // the helper to be owned by a shared_ptr already.
  auto add = [self = shared_from_this()] { platform::HookPoints::shared().navigationObservers.add(self); };
  if (platform::onMainSequence()) {
    add();
  } else {
    platform::MainLoop::shared().post(add);
  }
}

void QKNavigationDelegateHelper::registerDelegate(
    const std::shared_ptr<platform::NavigationControllerDelegate>& observer) {
  if (!observer) return;
  std::lock_guard hold(mu_);
  // Expired entries are pruned first, and an observer already present is not added a second time.
  std::erase_if(delegates_, [](const auto& w) { return w.expired(); });
  for (const auto& w : delegates_)
    if (w.lock() == observer) return;
  delegates_.push_back(observer);
}

void QKNavigationDelegateHelper::unregisterDelegate(
    const std::shared_ptr<platform::NavigationControllerDelegate>& observer) {
  std::lock_guard hold(mu_);
  std::erase_if(delegates_, [&](const auto& w) {
    auto o = w.lock();
    return !o || o == observer;
  });
}

bool QKNavigationDelegateHelper::enabled() const {
  std::lock_guard hold(mu_);
  return enabled_;
}

std::size_t QKNavigationDelegateHelper::delegateCount() const { return liveDelegates().size(); }

// Observers are called outside `mu_`, so one may register or unregister from within a show call
// without deadlocking.
std::vector<std::shared_ptr<platform::NavigationControllerDelegate>> QKNavigationDelegateHelper::liveDelegates()
    const {
  std::lock_guard hold(mu_);
  std::vector<std::shared_ptr<platform::NavigationControllerDelegate>> out;
  for (const auto& w : delegates_)
    if (auto o = w.lock()) out.push_back(std::move(o));
  return out;
}

void QKNavigationDelegateHelper::willShowViewController(platform::NavigationController& navigationController,
                                                        platform::ViewController& viewController, bool animated) {
  if (!enabled()) return;
  for (const auto& o : liveDelegates()) o->willShowViewController(navigationController, viewController, animated);
}

void QKNavigationDelegateHelper::didShowViewController(platform::NavigationController& navigationController,
                                                       platform::ViewController& viewController, bool animated) {
  if (!enabled()) return;
  for (const auto& o : liveDelegates()) o->didShowViewController(navigationController, viewController, animated);
}

void QKNavigationDelegateHelper::onStart() {
  auto runtime = mRuntime();
  std::shared_ptr<platform::NavigationControllerDelegate> proxy;
  if (runtime) proxy = runtime->mExecProxy();
  if (proxy) registerDelegate(proxy);
  std::lock_guard hold(mu_);
  // With no runtime or proxy, nothing is registered, but the relay is still enabled.
  registered_ = proxy;
  enabled_ = true;
}

void QKNavigationDelegateHelper::onStop() {
  std::shared_ptr<platform::NavigationControllerDelegate> proxy;
  {
    std::lock_guard hold(mu_);
    enabled_ = false;
    proxy = registered_.lock();
    registered_.reset();
  }
  // The unregister runs after the lock is released because it takes the non-recursive `mu_`
  // itself.
  if (proxy) unregisterDelegate(proxy);
}
