/*
 * Keeps a list of child view controllers and shows the selected one's view beneath a tab bar that
 * lists their items. setViewControllers removes the children left out, adds the new ones and then
 * picks a selection. Each selection change, whether from code, a tap through tapped, or loadView,
 * goes through show. show moves the tab bar's selection, swaps the child views and, once the
 * controller has appeared, drives the appearance transitions itself. selected_ may hold an index
 * before the view exists; loadView clears it and replays it through show.
 */
#include "platform/ui/tab_bar_controller.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/navigation_controller.h"

namespace platform {

TabBarController::TabBarController() : tabBar_(std::make_shared<TabBar>()) {}

ViewController* TabBarController::selectedViewController() const {
  // kNoSelection is SIZE_MAX, so it always falls outside the list and gives null.
  return selected_ < viewControllers().size() ? viewControllers()[selected_].get() : nullptr;
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
  assertOnMain();
  // A copy of the list, because adding and removing children below may change what
  // viewControllers() returns.
  const std::vector<std::shared_ptr<ViewController>> old = viewControllers();
  ViewController* shown = selectedViewController();
  const bool appeared = appearance_ == Appearance::Appeared;
  for (const auto& c : old) {
    if (std::find(controllers.begin(), controllers.end(), c) != controllers.end()) continue;
    // Only the shown controller gets disappear calls, and only after this controller has appeared;
    // its view leaves between begin and end.
    if (appeared && c.get() == shown) c->beginAppearanceTransition(false, false);
    c->willMoveToParentViewController(nullptr);
    // The view is removed only if it is loaded and sits directly in this view, so a view that was
    // never loaded is not forced to load.
    if (c->isViewLoaded() && view_ && c->view()->superview() == view_.get()) c->view()->removeFromSuperview();
    if (appeared && c.get() == shown) c->endAppearanceTransition();
    c->removeFromParentViewController();
    if (c.get() == shown) shown = nullptr;
  }
  for (const auto& c : controllers) {
    if (std::find(old.begin(), old.end(), c) != old.end()) continue;
    addChildViewController(c);
    c->didMoveToParentViewController(this);
  }
  children_ = controllers;
  std::vector<std::shared_ptr<TabBarItem>> items;
  for (const auto& c : controllers) {
    c->tabBarItem();
    items.push_back(c->tabBarItem_);
  }
  tabBar_->setItems(std::move(items));
  // The selected controller stays selected when it is still there, else the
  // selected index when it still exists, else the first.
  std::size_t index = kNoSelection;
  // Old [A, B, C] with B selected and new [C, B] keeps B at index 1. New [D] with an old index of
  // 1 selects index 0.
  auto kept = std::find_if(controllers.begin(), controllers.end(), [&](const auto& c) { return c.get() == shown; });
  if (shown && kept != controllers.end()) {
    index = static_cast<std::size_t>(kept - controllers.begin());
  } else if (!controllers.empty()) {
    index = selected_ < controllers.size() ? selected_ : 0;
  }
  // If the shown controller remains, selected_ points at it, so show sees no change and leaves its
  // view in place. If it left, selected_ is cleared, so show treats the new pick as coming from
  // nothing.
  selected_ = shown ? index : kNoSelection;
  show(index);
}

void TabBarController::setSelectedIndex(std::size_t index) {
  assertOnMain();
  // An out-of-range index is ignored, and no delegate is asked.
  if (index >= viewControllers().size()) return;
  show(index);
}

void TabBarController::setSelectedViewController(const ViewController* controller) {
  const auto& list = viewControllers();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == controller; });
  if (it != list.end()) setSelectedIndex(static_cast<std::size_t>(it - list.begin()));
}

void TabBarController::show(std::size_t index) {
  ViewController* from = selectedViewController();
  ViewController* to = index < viewControllers().size() ? viewControllers()[index].get() : nullptr;
  selected_ = index;
  tabBar_->setSelectedItem(to ? to->tabBarItem_ : nullptr);
  updateTabBarHidden();
  // Reselecting the same controller, or selecting before the view exists, only updates selected_
  // and the tab bar. loadView shows the view later.
  if (from == to || !view_) return;
  const bool appeared = appearance_ == Appearance::Appeared;
  // The incoming view is loaded before any appearance transition begins.
  if (to) to->view();
  if (appeared && from) from->beginAppearanceTransition(false, false);
  if (appeared && to) to->beginAppearanceTransition(true, false);
  if (from && from->isViewLoaded() && from->view()->superview() == view_.get()) from->view()->removeFromSuperview();
  if (to) {
    View& v = *to->view();
    v.setFrame(view_->bounds());
    v.setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    // Placed below the tab bar, so the bar stays on top of the child's view, which fills the whole
    // bounds.
    view_->insertSubviewBelow(to->view(), tabBar_.get());
  }
  if (appeared && from) from->endAppearanceTransition();
  if (appeared && to) to->endAppearanceTransition();
  // The status bar's style and hiding follow the selected child, so they are asked again while the
  // view is on screen.
  if (view_->window()) setNeedsStatusBarAppearanceUpdate();
}

void TabBarController::tapped(std::size_t index) {
  if (index >= viewControllers().size()) return;
  auto controller = viewControllers()[index];
  auto d = delegate();
  // A refusal leaves the selection as it is and reports nothing. didSelect is sent even when the
  // tab was already selected.
  if (d && !d->shouldSelectViewController(*this, *controller)) return;
  show(index);
  if (d) d->didSelectViewController(*this, *controller);
}

void TabBarController::loadView() {
  auto view = std::make_shared<View>(Screen::main().bounds());
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  setView(view);
  std::weak_ptr<ViewController> weak = weak_from_this();
  // The tab bar's action holds the controller weakly, so the tab bar does not keep it alive.
  tabBar_->setSelectAction("_tabBarItemClicked:", [weak](std::size_t index) {
    if (auto self = weak.lock()) static_cast<TabBarController&>(*self).tapped(index);
  });
  tabBar_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  view->addSubview(tabBar_);
  // Clearing selected_ first makes show see no previous controller, so it does the full swap for
  // the remembered index.
  const std::size_t index = selected_;
  selected_ = kNoSelection;
  if (index != kNoSelection) show(index);
  viewWillLayoutSubviews();
}

void TabBarController::viewWillLayoutSubviews() {
  const Rect bounds = view_->bounds();
  // The tab bar spans the bottom kTabBarHeight of the view at full width.
  tabBar_->setFrame(Rect::make(0, bounds.height() - kTabBarHeight, bounds.width(), kTabBarHeight));
}

std::vector<ViewController*> TabBarController::childrenShown() const {
  ViewController* shown = selectedViewController();
  // Reports the selected child only while its loaded view is inside this view.
  if (!shown || !view_ || !shown->isViewLoaded() || !shown->view()->isDescendantOfView(view_.get())) return {};
  return {shown};
}

void TabBarController::updateTabBarHidden() {
  bool hides = false;
  if (auto* nav = dynamic_cast<NavigationController*>(selectedViewController())) {
    const auto& stack = nav->viewControllers();
    // The root at the bottom of the stack is skipped. In [root, detail], the bar hides only if
    // detail hides it.
    hides = std::any_of(stack.begin() + (stack.empty() ? 0 : 1), stack.end(),
                        [](const auto& c) { return c->hidesBottomBarWhenPushed(); });
  }
  tabBar_->setHidden(hides);
}

}  // namespace platform
