// TabBarController: view controllers chosen by the tabs of a tab bar; the
// selected one's view fills the controller's view, beneath the tab bar at the
// bottom, which shows the controllers' tab-bar items in order.
//
// The controllers are the tab-bar controller's children. Selecting another
// one (`setSelectedIndex`, `setSelectedViewController`, or a tap on its tab)
// while the tab-bar controller has appeared makes, at once: the old one's
// viewWillDisappear, the new one's viewWillAppear (its view loads first),
// the views change places, viewDidDisappear, viewDidAppear. Before the
// controller has appeared, the views only change places. A tap asks the
// delegate's `shouldSelectViewController` and, when it agrees, selects and
// tells the delegate `didSelectViewController` (also when the tab was
// already selected); selecting from code does not ask the delegate.
//
// A new list of controllers keeps the selected controller when it is still in
// the list, else the selected index when it still exists, else selects the
// first; the controllers left out leave (their views go).
//
// The tab bar hides while the selected controller is a navigation controller
// with a controller above its root that has `hidesBottomBarWhenPushed`.
//
// Threads: main thread only. Ownership: the controllers are owned as
// children; the delegate is weak. Failure: an index out of range is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/view_controller.h"

namespace platform {

class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool shouldSelectViewController(TabBarController& tabBarController, ViewController& viewController) {
    return true;
  }
  virtual void didSelectViewController(TabBarController& tabBarController, ViewController& viewController) {}
};

class TabBarController : public ViewController {
 public:
  static constexpr std::size_t kNoSelection = SIZE_MAX;

  TabBarController();

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
  // kNoSelection without controllers.
  std::size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(std::size_t index);
  ViewController* selectedViewController() const;
  void setSelectedViewController(const ViewController* controller);
  TabBar& tabBar() { return *tabBar_; }

  std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadView() override;
  void viewWillLayoutSubviews() override;
  bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
  ViewController* childViewControllerForStatusBarStyle() const override { return selectedViewController(); }
  ViewController* childViewControllerForStatusBarHidden() const override { return selectedViewController(); }

 protected:
  std::vector<ViewController*> childrenShown() const override;

 private:
  friend class NavigationController;
  void updateTabBarHidden();
  void show(std::size_t index);
  void tapped(std::size_t index);

  std::shared_ptr<TabBar> tabBar_;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
  std::size_t selected_ = kNoSelection;
};

}  // namespace platform
