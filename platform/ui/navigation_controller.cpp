/*
 * Keeps a stack of child view controllers whose top view fills this controller's view, under a
 * navigation bar and above a toolbar. Each stack change first ends any running transition, then
 * edits the children at once and hands the old and new top to changeTop. changeTop records them in
 * a Transition kept in transition_ and, once the controller has appeared, animates the views,
 * leaving finishTransition to make the closing appearance and parent calls. The pop gesture builds
 * the same record by hand, marked interactive, and moves the views with the finger; a pop it turns
 * back puts the popped controller back on top in finishTransition. layOutBars places the bars on
 * every layout from the status bar and the fixed-height flag.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/durations.h"
#include "platform/ui/exception.h"
#include "platform/ui/hook_points.h"
#include "platform/ui/navigation_bar_fixed_height.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace platform {

// One change of the top controller while it runs.
struct NavigationController::Transition {
  std::shared_ptr<ViewController> from;  // may be null (a first controller)
  std::shared_ptr<ViewController> to;
  // True when `to` entered the stack; finishTransition then sends its
  // didMoveToParentViewController(this).
  bool push = false;
  std::vector<std::shared_ptr<ViewController>> leaving;  // popped: their move ends with the transition
  // Set only when the caller asked for animation and the controller had appeared.
  bool animated = false;
  bool appeared = false;     // the navigation controller had appeared: appearance calls are made
  bool interactive = false;  // driven by the pop gesture
  bool decided = false;      // the pop gesture has ended
  bool turnedBack = false;   // an interactive pop that does not complete
};

// The pop gesture's own rule: two or more controllers and no transition.
class NavigationController::PopGestureDelegate : public GestureRecognizerDelegate {
 public:
  explicit PopGestureDelegate(NavigationController& owner) : owner_(owner) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    // An application delegate can replace this rule, which is why popGestureChanged checks the
    // same conditions again on Began.
    return owner_.viewControllers().size() >= 2 && !owner_.transition_;
  }

 private:
  NavigationController& owner_;
};

NavigationController::NavigationController()
    : navigationBar_(std::make_shared<NavigationBar>()),
      toolbar_(std::make_shared<Toolbar>()),
      popGestureDelegate_(std::make_shared<PopGestureDelegate>(*this)) {
  // Starts hidden to match toolbarHidden_'s initial true.
  toolbar_->setHidden(true);
  popGesture_ = std::make_shared<ScreenEdgePanGestureRecognizer>();
  popGesture_->edges = ScreenEdgePanGestureRecognizer::EdgeLeft;
  popGesture_->setDelegate(popGestureDelegate_);
}

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController)
    : NavigationController() {
  // A null root leaves the stack empty.
  if (rootViewController) {
    addChildViewController(rootViewController);
    // The root joins without a transition, so it gets its move call at once.
    rootViewController->didMoveToParentViewController(this);
  }
}

NavigationController::~NavigationController() = default;

ViewController* NavigationController::topViewController() const {
  return viewControllers().empty() ? nullptr : viewControllers().back().get();
}

ViewController* NavigationController::visibleViewController() const {
  if (ViewController* presented = presentedViewController()) return presented;
  return topViewController();
}

NavigationBar& NavigationController::navigationBar() { return *navigationBar_; }
Toolbar& NavigationController::toolbar() { return *toolbar_; }

const std::shared_ptr<ScreenEdgePanGestureRecognizer>& NavigationController::interactivePopGestureRecognizer() {
  return popGesture_;
}

void NavigationController::loadView() {
  auto view = std::make_shared<View>(Screen::main().bounds());
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  setView(view);
  // The back action and the gesture target are stored in objects this controller owns, so
  // capturing it strongly would keep it alive through its own members.
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationBar_->setBackAction({"popViewControllerAnimated:", [weak] {
                                   if (auto self = weak.lock()) {
                                     static_cast<NavigationController&>(*self).popViewControllerAnimated(true);
                                   }
                                 }});
  popGesture_->addTarget([weak](GestureRecognizer& r) {
    if (auto self = weak.lock()) static_cast<NavigationController&>(*self).popGestureChanged(r);
  });
  navigationBar_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  toolbar_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  view->addSubview(navigationBar_);
  view->addSubview(toolbar_);
  view->addGestureRecognizer(popGesture_);
  // A stack set before the view loaded puts its top view at index 0, beneath both bars.
  if (ViewController* top = topViewController()) {
    View& content = *top->view();
    content.setFrame(contentFrame());
    content.setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    view->insertSubviewAtIndex(top->view(), 0);
  }
  updateBars();
  layOutBars();
}

void NavigationController::viewWillLayoutSubviews() { layOutBars(); }

// Before the view loads, the screen bounds stand in for the content area.
Rect NavigationController::contentFrame() const { return view_ ? view_->bounds() : Screen::main().bounds(); }

void NavigationController::layOutBars() {
  if (!view_) return;
  const Rect bounds = view_->bounds();
  double top = 0;
  bool atTop = false;
  if (Window* window = view_->window()) {
    // The bar moves below the status bar only when this view starts at or above the window's top.
    atTop = view_->convertPointToView({0, 0}, window).y <= 0;
    if (atTop) top = StatusBar::shared().height();
  }
  if (!navigationBarHidden_) {
    // The extra height applies only at the top of the window, with the flag set and the status bar
    // hidden. For example, 44 + 20 = 64 points in the navigation bar test.
    const bool fixed = atTop && fixedHeightWhenStatusBarHidden(*navigationBar_) && StatusBar::shared().isHidden();
    navigationBar_->setFrame(Rect::make(0, top, bounds.width(), fixed ? kBarHeight + kStatusBarHeight : kBarHeight));
  }
  // The toolbar sits on the bottom edge, kBarHeight high.
  if (!toolbarHidden_) toolbar_->setFrame(Rect::make(0, bounds.height() - kBarHeight, bounds.width(), kBarHeight));
}

void NavigationController::updateBars() {
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (const auto& c : viewControllers()) {
    // The accessor's result is discarded and navigationItem_ is read right after, so the call
    // comes first for its own effect.
    c->navigationItem();
    items.push_back(c->navigationItem_);
  }
  navigationBar_->setItems(std::move(items));
  ViewController* top = topViewController();
  toolbar_->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{});
}

void NavigationController::updateTabBar() {
  if (TabBarController* tabs = tabBarController()) tabs->updateTabBarHidden();
}

void NavigationController::childToolbarItemsChanged(ViewController& child, bool animated) {
  // Only the top controller's toolbar items are shown. The others' changes wait until updateBars
  // runs with them on top.
  if (&child == topViewController()) toolbar_->setItems(child.toolbarItems(), animated);
}

std::vector<ViewController*> NavigationController::childrenShown() const {
  ViewController* top = topViewController();
  // The top counts as shown only while its view is inside this view's tree; otherwise no child is.
  if (!top || !view_ || !top->isViewLoaded() || !top->view()->isDescendantOfView(view_.get())) return {};
  return {top};
}

// Stack operations.

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  assertOnMain();
  // A null controller is ignored without raising.
  if (!controller) return;
  if (dynamic_cast<NavigationController*>(controller.get())) {
    throw Exception(kInvalidArgumentException, "Pushing a navigation controller is not supported");
  }
  if (std::find(viewControllers().begin(), viewControllers().end(), controller) != viewControllers().end()) {
    throw Exception(kInvalidArgumentException, "Pushing the same view controller instance more than once is not supported (" +
                                                   controller->description() + ")");
  }
  // Ending the running transition first makes `from` the settled top rather than one still moving.
  finishRunningTransition();
  std::shared_ptr<ViewController> from = viewControllers().empty() ? nullptr : viewControllers().back();
  // The new child joins before the transition. Its didMoveToParentViewController comes from
  // finishTransition, since push is true.
  addChildViewController(controller);
  changeTop(std::move(from), std::move(controller), true, {}, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  assertOnMain();
  finishRunningTransition();
  // With one controller or none, nothing changes.
  if (viewControllers().size() < 2) return nullptr;
  auto popped = viewControllers().back();
  popped->willMoveToParentViewController(nullptr);
  // The stack drops the popped controller now, so back() on the next line is the one below, the
  // new top.
  forgetChild(popped.get());
  changeTop(popped, viewControllers().back(), false, {popped}, animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* controller,
                                                                                        bool animated) {
  assertOnMain();
  finishRunningTransition();
  const auto& stack = viewControllers();
  auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; });
  // An unknown controller, or one already on top, pops nothing. For example, stack A, B, C with
  // popToViewController(A) pops {B, C}, from C to A.
  if (it == stack.end() || it + 1 == stack.end()) return {};
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
  auto target = *it;
  for (const auto& p : popped) {
    p->willMoveToParentViewController(nullptr);
    forgetChild(p.get());
  }
  // popped.back() is the old top, whose view the transition moves out.
  changeTop(popped.back(), target, false, popped, animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (viewControllers().empty()) return {};
  return popToViewController(viewControllers().front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
  assertOnMain();
  finishRunningTransition();
  // A copy, because children_ is replaced below while the old list is still compared against.
  const std::vector<std::shared_ptr<ViewController>> old = viewControllers();
  std::shared_ptr<ViewController> from = old.empty() ? nullptr : old.back();
  std::shared_ptr<ViewController> to = controllers.empty() ? nullptr : controllers.back();
  auto in = [](const auto& list, const auto& c) { return std::find(list.begin(), list.end(), c) != list.end(); };
  std::vector<std::shared_ptr<ViewController>> leaving;
  // Controllers in the old stack but not the new one leave as popped ones.
  for (const auto& c : old) {
    if (in(controllers, c)) continue;
    c->willMoveToParentViewController(nullptr);
    forgetChild(c.get());
    leaving.push_back(c);
  }
  std::vector<std::shared_ptr<ViewController>> added;
  for (const auto& c : controllers) {
    if (in(old, c)) continue;
    addChildViewController(c);
    added.push_back(c);
  }
  // Assigned directly so kept controllers take their new order too.
  children_ = controllers;  // the new order
  for (const auto& c : added) {
    // Added controllers get their move call now, except a new top that changes. That one runs as a
    // push, and finishTransition sends its call.
    if (c != to || to == from) c->didMoveToParentViewController(this);
  }
  // Same top: no transition. Leaving controllers are removed at once and the bars refresh.
  if (to == from) {
    for (const auto& c : leaving) c->removeFromParentViewController();
    updateBars();
    updateTabBar();
    return;
  }
  // An empty new stack just takes the old top's view out, with no appearance calls.
  if (!to) {
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    for (const auto& c : leaving) c->removeFromParentViewController();
    updateBars();
    return;
  }
  // For example, old A, B and new A, C is a push of C with B leaving; old A, B, C and new A, B is
  // a pop with C leaving.
  changeTop(from, to, !in(old, to), std::move(leaving), animated);
}

// Transitions.

void NavigationController::changeTop(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                     bool push, std::vector<std::shared_ptr<ViewController>> leaving, bool animated) {
  updateBars();
  updateTabBar();
  auto t = std::make_shared<Transition>();
  t->from = std::move(from);
  t->to = std::move(to);
  t->push = push;
  t->leaving = std::move(leaving);
  // A transition begun before the controller has appeared is never animated and makes no begin/end
  // appearance pairs.
  t->appeared = appearance_ == Appearance::Appeared;
  t->animated = animated && t->appeared;
  transition_ = t;
  // With no view, only the observers hear of the change, and the transition finishes at once.
  if (!isViewLoaded()) {
    HookPoints::shared().navigationObservers.willShow(*this, *t->to, false);
    finishTransition(t);
    return;
  }
  View& toView = *t->to->view();
  HookPoints::shared().navigationObservers.willShow(*this, *t->to, t->animated);
  if (t->appeared) {
    if (t->from) t->from->beginAppearanceTransition(false, t->animated);
    t->to->beginAppearanceTransition(true, t->animated);
  } else if (t->from && appearance_ == Appearance::Appearing) {
    // The old top had begun to appear with this controller: it turns back;
    // the new one catches up when this controller has appeared.
    t->from->beginAppearanceTransition(false, false);
    t->from->endAppearanceTransition();
  } else if (t->from) {
    t->from->endAppearanceTransition();
  }

  const Rect frame = contentFrame();
  const double width = frame.width();
  toView.setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // Animated, the new view starts one width to the right on a push, or a third of the width to the
  // left on a pop (x 375 or -125 for a width of 375).
  toView.setFrame(t->animated ? frame.offsetBy(push ? width : -width / 3, 0) : frame);
  // The old view counts only while it is a direct subview; otherwise the new view goes to index 0,
  // beneath the bars.
  View* fromView = t->from && t->from->isViewLoaded() && t->from->view()->superview() == view_.get()
                       ? t->from->view().get()
                       : nullptr;
  if (!fromView) {
    view_->insertSubviewAtIndex(t->to->view(), 0);
  } else if (push) {
    view_->insertSubviewAbove(t->to->view(), fromView);
  } else {
    view_->insertSubviewBelow(t->to->view(), fromView);
  }
  // Before appearing, the views just change places and the transition finishes now.
  if (!t->appeared) {
    finishTransition(t);
    return;
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  ui_internal::runTransition(
      t->animated, kPushTransitionDuration,
      [&toView, fromView, frame, width, push] {
        toView.setFrame(frame);
        if (fromView) fromView->setFrame(frame.offsetBy(push ? -width / 3 : width, 0));
      },
      [weak, t] {
        // Holding `t` keeps the moved controllers alive until the end. If this controller is gone
        // by then, finishTransition is skipped.
        if (auto self = weak.lock()) static_cast<NavigationController&>(*self).finishTransition(t);
      });
}

void NavigationController::finishRunningTransition() {
  // Copied first, because finishTransition clears transition_.
  if (auto running = transition_) finishTransition(running);
}

void NavigationController::finishTransition(const std::shared_ptr<Transition>& t) {
  // A transition already finished, for instance by a later stack change, ignores its late
  // completion callback.
  if (transition_ != t) return;
  transition_.reset();
  // An interactive pop ended before its gesture turns back.
  if (t->interactive && !t->decided) {
    t->turnedBack = true;
    t->from->movingFromParent_ = false;
    if (t->appeared) {
      t->to->beginAppearanceTransition(false, true);
      t->from->beginAppearanceTransition(true, true);
    }
  }
  const Rect frame = contentFrame();
  // Turned back: the lower view leaves, the popped one stays in place, and the popped controller
  // goes back on top of children_ with its move call.
  if (t->turnedBack) {
    if (t->to->isViewLoaded()) {
      t->to->view()->removeFromSuperview();
      t->to->view()->setFrame(frame);
    }
    if (t->from->isViewLoaded()) t->from->view()->setFrame(frame);
    if (t->appeared) {
      t->to->endAppearanceTransition();
      t->from->endAppearanceTransition();
    }
    children_.push_back(t->from);
    t->from->didMoveToParentViewController(this);
    updateBars();
    updateTabBar();
    return;
  }
  if (t->from && t->from->isViewLoaded()) {
    View& fromView = *t->from->view();
    // Removed only if it is still a direct subview, so a view someone else has taken is left where
    // it is.
    if (fromView.superview() == view_.get()) fromView.removeFromSuperview();
    fromView.setFrame(frame);
  }
  if (t->to->isViewLoaded()) t->to->view()->setFrame(frame);
  if (t->appeared) {
    if (t->from) t->from->endAppearanceTransition();
    t->to->endAppearanceTransition();
  }
  // Leaving controllers stay children until here, which keeps their removal after their
  // disappearance calls.
  for (const auto& c : t->leaving) c->removeFromParentViewController();
  if (t->push) t->to->didMoveToParentViewController(this);
  // The gesture path refreshes only the tab bar when it begins, so the bar items change when the
  // pop completes.
  if (t->interactive) updateBars();
  HookPoints::shared().navigationObservers.didShow(*this, *t->to, t->animated);
}

void NavigationController::popGestureChanged(GestureRecognizer& recognizer) {
  auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
  const double width = contentFrame().width();
  const auto state = recognizer.state();
  if (state == GestureRecognizerState::Began) {
    // Rechecked here because an application delegate may have let the gesture begin anyway.
    if (viewControllers().size() < 2 || transition_ || !isViewLoaded()) return;
    auto popped = viewControllers().back();
    popped->willMoveToParentViewController(nullptr);
    forgetChild(popped.get());
    auto t = std::make_shared<Transition>();
    t->from = popped;
    t->to = viewControllers().back();
    t->leaving = {popped};
    t->appeared = appearance_ == Appearance::Appeared;
    // Always animated and always interactive; `decided` stays false until the pan ends.
    t->animated = true;
    t->interactive = true;
    transition_ = t;
    updateTabBar();
    View& toView = *t->to->view();
    HookPoints::shared().navigationObservers.willShow(*this, *t->to, true);
    if (t->appeared) {
      popped->beginAppearanceTransition(false, true);
      t->to->beginAppearanceTransition(true, true);
    }
    toView.setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    // The lower view starts a third of the width to the left, beneath the popped one.
    toView.setFrame(contentFrame().offsetBy(-width / 3, 0));
    view_->insertSubviewBelow(t->to->view(), popped->view().get());
    return;
  }
  auto t = transition_;
  // Later states act only on the running interactive transition. Once a stack change has ended it,
  // they do nothing.
  if (!t || !t->interactive) return;
  // Clamped to 0 through width. For example, with width 375 and a move of 150, the popped view is
  // at x 150 and the lower one at -125 + 50 = -75.
  const double moved = std::clamp(pan.translationInView(view_.get()).x, 0.0, width);
  const Rect frame = contentFrame();
  if (state == GestureRecognizerState::Changed) {
    t->from->view()->setFrame(frame.offsetBy(moved, 0));
    t->to->view()->setFrame(frame.offsetBy(-width / 3 + moved / 3, 0));
    return;
  }
  if (state != GestureRecognizerState::Ended && state != GestureRecognizerState::Cancelled) return;
  const double velocity = pan.velocityInView(view_.get()).x;
  // Ended with rightward velocity completes. At zero velocity it completes only past half the
  // width. Leftward velocity or Cancelled turns back.
  const bool completes =
      state == GestureRecognizerState::Ended && (velocity > 0 || (velocity == 0 && moved > width / 2));
  // The time scales with the distance left. Completing from 300 of 375 takes 0.2 of
  // kPushTransitionDuration; turning back from there takes 0.8.
  const double duration = kPushTransitionDuration * (completes ? 1 - moved / width : moved / width);
  // Marked decided so finishTransition does not reverse the appearance calls a second time.
  t->decided = true;
  if (!completes) {
    t->turnedBack = true;
    // The popped controller stops counting as moving from its parent, and the two controllers'
    // appearance transitions are reversed before the views slide back.
    t->from->movingFromParent_ = false;
    if (t->appeared) {
      t->to->beginAppearanceTransition(false, true);
      t->from->beginAppearanceTransition(true, true);
    }
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  View& fromView = *t->from->view();
  View& toView = *t->to->view();
  ui_internal::runTransition(
      true, duration,
      [&fromView, &toView, frame, width, completes] {
        fromView.setFrame(completes ? frame.offsetBy(width, 0) : frame);
        toView.setFrame(completes ? frame : frame.offsetBy(-width / 3, 0));
      },
      [weak, t] {
        if (auto self = weak.lock()) static_cast<NavigationController&>(*self).finishTransition(t);
      });
}

// Bars.

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  // Both bars share setBarHidden; the member pointer picks which flag to keep.
  setBarHidden(navigationBar_, &NavigationController::navigationBarHidden_, hidden, animated);
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
  setBarHidden(toolbar_, &NavigationController::toolbarHidden_, hidden, animated);
}

void NavigationController::setBarHidden(const std::shared_ptr<View>& bar, bool NavigationController::*hiddenFlag,
                                        bool hidden, bool animated) {
  assertOnMain();
  // Setting the current value does nothing.
  if (hidden == this->*hiddenFlag) return;
  this->*hiddenFlag = hidden;
  // Before the view loads only the bar's hidden state changes; layOutBars sets its frame when the
  // view loads.
  if (!isViewLoaded()) {
    bar->setHidden(hidden);
    return;
  }
  // Lays the bars out first so `shown` is the current frame.
  layOutBars();
  // The navigation bar slides up out of the view, the toolbar down.
  const Rect shown = bar->frame();
  // The navigation bar moves up by its maxY so its bottom meets 0 (y 20, 44 high becomes y -44).
  // The toolbar moves down until its top meets the view's bottom.
  const Rect away = bar == navigationBar_ ? shown.offsetBy(0, -shown.maxY())
                                          : shown.offsetBy(0, view_->bounds().height() - shown.minY());
  if (!hidden) {
    // Unhidden first so the bar is visible while it slides in from `away`.
    bar->setHidden(false);
    if (!animated) return;
    bar->setFrame(away);
    View::animateWithDuration(kNavigationBarHideShowDuration, [&] { bar->setFrame(shown); });
    return;
  }
  if (!animated) {
    bar->setHidden(true);
    return;
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  View::animateWithDuration(
      kNavigationBarHideShowDuration, [&] { bar->setFrame(away); },
      [weak, bar, hiddenFlag](bool) {
        auto self = weak.lock();
        // Hides only if the flag is still set, so a show call made during the slide out is not
        // undone.
        if (self && static_cast<NavigationController&>(*self).*hiddenFlag) bar->setHidden(true);
      });
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
  // A black bar asks for light status-bar content.
  return navigationBar_->barStyle() == BarStyle::Black ? StatusBarStyle::LightContent : StatusBarStyle::Default;
}

ViewController* NavigationController::childViewControllerForStatusBarStyle() const {
  // The style follows the top controller only while the bar is hidden; hiding always follows it.
  return navigationBarHidden_ ? topViewController() : nullptr;
}

ViewController* NavigationController::childViewControllerForStatusBarHidden() const { return topViewController(); }

}  // namespace platform
