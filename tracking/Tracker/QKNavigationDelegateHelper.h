// QKNavigationDelegateHelper: the module of global navigation tracking. It
// hears every navigation controller's will-show and did-show through the UI
// model's navigation observers (platform/ui/hook_points.h), which tell it
// before the controller's own delegate, and passes them on to its
// registered observers while it is started. No navigation controller's
// delegate is touched: `NavigationController::delegate()` answers what the
// application set, and that delegate hears every call as before.
//
// `observeNavigationControllers` puts the one shared helper among the
// navigation observers (the hook registration does, once; from another
// thread it is posted to the main loop). `registerDelegate` adds an observer
// unless it is there, `unregisterDelegate` removes it; observers are held
// weakly (the runtime owns the exec proxy, the helper lives for the
// process). `onStart` registers the runtime's exec proxy and turns the
// passing on; `onStop` turns it off and unregisters the proxy. The exec
// proxy adds the helper to the module manager and starts it when navigation
// tracking is turned on.
//
// Threads: the show calls on the main thread; the observer list and the
// switch may be changed from any thread (the list under the helper's lock).
// Ownership: one shared instance for the process. Failure: none.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/navigation_controller.h"
#include "tracking/Tracker/QKModule.h"

class QKNavigationDelegateHelper : public QKRuntimeModule,
                                   public platform::NavigationControllerDelegate,
                                   public std::enable_shared_from_this<QKNavigationDelegateHelper> {
 public:
  static std::shared_ptr<QKNavigationDelegateHelper> sharedHelper();

  void observeNavigationControllers();
  void registerDelegate(const std::shared_ptr<platform::NavigationControllerDelegate>& observer);
  void unregisterDelegate(const std::shared_ptr<platform::NavigationControllerDelegate>& observer);
  bool enabled() const;
  std::size_t delegateCount() const;

  void willShowViewController(platform::NavigationController& navigationController,
                              platform::ViewController& viewController, bool animated) override;
  void didShowViewController(platform::NavigationController& navigationController,
                             platform::ViewController& viewController, bool animated) override;

 protected:
  void onStart() override;
  void onStop() override;

 private:
  std::vector<std::shared_ptr<platform::NavigationControllerDelegate>> liveDelegates() const;

  mutable std::mutex mu_;
  std::vector<std::weak_ptr<platform::NavigationControllerDelegate>> delegates_;
  bool enabled_ = false;
  std::weak_ptr<platform::NavigationControllerDelegate> registered_;
};
