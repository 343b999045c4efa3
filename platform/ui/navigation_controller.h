// NavigationController: a stack of view controllers; the top one's view fills
// the controller's view, beneath a navigation bar built from the stack's
// navigation items and a toolbar that shows the top controller's toolbar
// items.
//
// The stack's controllers are the navigation controller's children
// (`viewControllers`, bottom to top). Changing the top controller (push, pop,
// pop to a controller or to the root, a new stack) while the navigation
// controller has appeared runs a transition with the appearance calls of the
// "push" and "pop" rows of docs/ARCHITECTURE.md (view_controller.h):
//   - push: the new controller's `willMoveToParentViewController`, its view
//     loads, the delegate's `willShowViewController`, the old top's
//     viewWillDisappear, the new top's viewWillAppear, the new view enters;
//     when the transition ends the old view leaves, viewDidDisappear,
//     viewDidAppear, the new top's `didMoveToParentViewController` and the
//     delegate's `didShowViewController`;
//   - pop: the popped controllers' `willMoveToParentViewController(nullptr)`,
//     `willShowViewController`, the popped top's viewWillDisappear, the new
//     top's viewWillAppear, its view enters beneath; when the transition ends
//     the popped view leaves, viewDidDisappear, viewDidAppear, the popped
//     controllers' `didMoveToParentViewController(nullptr)` and
//     `didShowViewController`.
// The stack changes at once; only the calls wait. Animated, the new view
// slides in from the right over kPushTransitionDuration while the old one
// moves a third of the width to the left (a pop the other way round); not
// animated, the transition ends on a later main-loop turn, after the layout
// pass. A stack change during a transition first ends the running one at
// once. When the navigation controller has not appeared, views change places
// without calls (the top gets its calls with the navigation controller's own).
// A new stack (`setViewControllers`) whose top was not in the old one is a
// push, otherwise a pop; controllers left out of it leave as popped ones.
//
// The bar holds the navigation items of the stack (bars.h); its back button
// pops, animated. `setNavigationBarHidden` and `setToolbarHidden` slide the
// bar up (the toolbar down) out of the view over kNavigationBarHideShowDuration
// when animated. The navigation bar lies below the status bar when the
// controller's view starts at the top of its window and the status bar shows;
// the toolbar, hidden at first, lies at the bottom.
//
// Interactive pop: a screen-edge pan from the left edge
// (`interactivePopGestureRecognizer`, on the controller's view) begins only
// while the stack holds two or more controllers and no transition runs (its
// own delegate's rule; a delegate the application sets decides instead, and
// a pop still needs two controllers). When it begins the pop starts (the
// popped controller's `willMoveToParentViewController(nullptr)`,
// `willShowViewController`, viewWillDisappear, the one below
// viewWillAppear); the views follow the finger. A pan that ends moving right,
// or at rest past half the width, completes the pop (the rest of the way
// animated, then the end of a pop); any other end turns it back: the one
// below gets viewWillDisappear and the top viewWillAppear, then
// viewDidDisappear and viewDidAppear, and the top stays, with
// `didMoveToParentViewController(this)`.
//
// Inside a tab-bar controller the tab bar hides while a controller above the
// root of the stack has `hidesBottomBarWhenPushed`.
//
// Status bar: hiding follows the top controller; the style follows the top
// controller while the bar is hidden, else the bar's style (black: light
// content).
//
// Threads: main thread only. Ownership: the stack owns its controllers and a
// transition keeps the controllers it moves until it ends; the delegate is
// weak. Failure: pushing a controller that is in the stack, or a navigation
// controller, raises platform::Exception (kInvalidArgumentException); popping
// the root does nothing and answers nullptr.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"

namespace platform {

class NavigationController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void willShowViewController(NavigationController& navigationController, ViewController& viewController,
                                      bool animated) {}
  virtual void didShowViewController(NavigationController& navigationController, ViewController& viewController,
                                     bool animated) {}
};

class NavigationController : public ViewController {
 public:
  NavigationController();
  explicit NavigationController(std::shared_ptr<ViewController> rootViewController);
  ~NavigationController() override;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
  ViewController* topViewController() const;
  // The top controller, or what it (or its ancestors) presents.
  ViewController* visibleViewController() const;

  virtual void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  NavigationBar& navigationBar();
  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  Toolbar& toolbar();
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);
  const std::shared_ptr<ScreenEdgePanGestureRecognizer>& interactivePopGestureRecognizer();

  void loadView() override;
  void viewWillLayoutSubviews() override;
  bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
  StatusBarStyle preferredStatusBarStyle() const override;
  ViewController* childViewControllerForStatusBarStyle() const override;
  ViewController* childViewControllerForStatusBarHidden() const override;

 protected:
  std::vector<ViewController*> childrenShown() const override;
  void childToolbarItemsChanged(ViewController& child, bool animated) override;

 private:
  struct Transition;
  class PopGestureDelegate;

  void changeTop(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool push,
                 std::vector<std::shared_ptr<ViewController>> leaving, bool animated);
  void finishTransition(const std::shared_ptr<Transition>& transition);
  void finishRunningTransition();
  void popGestureChanged(GestureRecognizer& recognizer);
  void setBarHidden(const std::shared_ptr<View>& bar, bool NavigationController::*hiddenFlag, bool hidden,
                    bool animated);
  void layOutBars();
  void updateBars();
  void updateTabBar();
  Rect contentFrame() const;

  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::shared_ptr<NavigationBar> navigationBar_;
  std::shared_ptr<Toolbar> toolbar_;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> popGesture_;
  std::shared_ptr<PopGestureDelegate> popGestureDelegate_;
  std::shared_ptr<Transition> transition_;
  bool navigationBarHidden_ = false;
  bool toolbarHidden_ = true;
};

}  // namespace platform
