/*
 * Implements the view controller model: a lazily loaded view, appearance calls that cascade to
 * children whose views are inside this one, child containment, modal presentation and dismissal,
 * segues and rotation forwarding. Modal work goes through the presentation context, the topmost
 * parent, which holds presented_, presenting_ and a ModalTransition while one runs, so one
 * presentation or dismissal per context is in flight at a time. Presenting and dismissing begin
 * the appearance calls and move the views through runTransition. finishModalTransition then ends
 * those calls, takes covered or dismissed views out, settles the links and runs the completion.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/device.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/exception.h"
#include "platform/ui/hook_points.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace platform {

namespace {
constexpr LogCategory kLog{"ui"};
constexpr double kDimmingAlpha = 0.4;

// Decides both sheet presentation and the default orientation mask.
bool onTablet() { return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

// Starts from the parent, so a controller never counts as its own ancestor; the first parent whose
// dynamic type matches T wins.
template <typename T>
T* nearestAncestor(const ViewController* c) {
  for (ViewController* p = c->parentViewController(); p; p = p->parentViewController()) {
    if (auto* t = dynamic_cast<T*>(p)) return t;
  }
  return nullptr;
}
}  // namespace

// A presentation or a dismissal of one context while it runs.
struct ViewController::ModalTransition {
  bool dismissal = false;
  bool visible = false;  // the window was visible: appearance calls are made
  // The presentation context that owns this transition and whose finishModalTransition ends it.
  std::shared_ptr<ViewController> context;
  // Presentation: the presented controller. Dismissal: every controller
  // presented above the context, bottom to top.
  std::vector<std::shared_ptr<ViewController>> chain;
  OnceCallback<void()> completion;
};

// The observer captures this raw pointer; memoryWarning_ holds the registration that addObserver
// returns.
ViewController::ViewController() {
  memoryWarning_ = NotificationCenter::defaultCenter().addObserver(
      kApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr,
      [this](const Notification&) { didReceiveMemoryWarning(); });
}

ViewController::ViewController(std::string nibName) : ViewController() { nibName_ = std::move(nibName); }

// Clears only back pointers that still name this controller, so a view or child already handed to
// another owner keeps its new link.
ViewController::~ViewController() {
  if (view_ && view_->owner() == this) view_->setOwner(nullptr);
  for (auto& c : children_) {
    if (c->parent_ == this) c->parent_ = nullptr;
  }
  if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

// The view.

const std::shared_ptr<View>& ViewController::view() {
  // The view loads at first access. loadView must leave view_ set, otherwise an exception is
  // thrown, and viewDidLoad runs once, right after that first load.
  assertOnMain();
  if (!view_) {
    loadView();
    if (!view_) throw Exception(kInternalInconsistencyException, description() + " loadView did not set the view");
    viewDidLoad();
  }
  return view_;
}

// Without a nib name the view is a plain view the size of the main screen that stretches with its
// superview. With one, the nib must connect the view outlet, otherwise the exception below is
// thrown.
void ViewController::loadView() {
  if (nibName_.empty()) {
    auto view = std::make_shared<View>(Screen::main().bounds());
    view->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    setView(std::move(view));
    return;
  }
  Nib::loadNibNamed(nibName_, this);
  if (!view_) {
    throw Exception(kInternalInconsistencyException, "-[" + classNameOf(typeid(*this)) +
                                                         " _loadViewFromNibNamed:bundle:] loaded the \"" + nibName_ +
                                                         "\" nib but the view outlet was not set.");
  }
}

// Gives up ownership of the old view only if it still names this controller as owner.
void ViewController::setView(std::shared_ptr<View> view) {
  assertOnMain();
  if (view_ == view) return;
  if (view_ && view_->owner() == this) view_->setOwner(nullptr);
  view_ = std::move(view);
  if (view_) view_->setOwner(this);
}

// Existing navigation and tab bar items follow the title; items made later take title_ when they
// are created.
void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  if (navigationItem_) navigationItem_->setTitle(title_);
  if (tabBarItem_) tabBarItem_->setTitle(title_);
}

std::string ViewController::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + classNameOf(typeid(*this)) + ": " + address + ">";
}

// Appearance.

bool ViewController::isAppearing() const {
  // Appearing and Appeared both count as appearing, so a begin toward a state already reached or
  // in progress does nothing.
  return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
}

// From Disappeared, beginAppearanceTransition(true, true) sets Appearing, loads the view if
// needed, calls viewWillAppear and cascades to shown children. A second call with true before the
// end is ignored.
void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  assertOnMain();
  if (isAppearing == this->isAppearing()) return;
  appearance_ = isAppearing ? Appearance::Appearing : Appearance::Disappearing;
  // Kept for the matching endAppearanceTransition and for children that catch up there.
  appearanceAnimated_ = animated;
  if (isAppearing) {
    view();
    viewWillAppear(animated);
  } else {
    viewWillDisappear(animated);
  }
  for (ViewController* child : childrenShown()) child->beginAppearanceTransition(isAppearing, animated);
}

void ViewController::endAppearanceTransition() {
  assertOnMain();
  // An end without a pending begin is ignored, which lets callers end controllers that may already
  // have finished.
  if (appearance_ != Appearance::Appearing && appearance_ != Appearance::Disappearing) return;
  const bool appearing = appearance_ == Appearance::Appearing;
  appearance_ = appearing ? Appearance::Appeared : Appearance::Disappeared;
  if (appearing) {
    HookPoints::shared().viewDidAppear(*this, appearanceAnimated_);
  } else {
    HookPoints::shared().viewDidDisappear(*this, appearanceAnimated_);
  }
  // A child that came into the view during the transition catches up.
  for (ViewController* child : childrenShown()) {
    // A child already moving in this direction skips the begin and only ends; one that was not
    // gets both calls in turn.
    child->beginAppearanceTransition(appearing, appearanceAnimated_);
    child->endAppearanceTransition();
  }
}

std::vector<ViewController*> ViewController::childrenShown() const {
  std::vector<ViewController*> shown;
  // Nothing is forwarded when the controller forwards appearance manually or has no view yet; only
  // children whose views sit inside this view count.
  if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return shown;
  for (const auto& c : children_) {
    if (c->view_ && c->view_->isDescendantOfView(view_.get())) shown.push_back(c.get());
  }
  return shown;
}

// Only children of a parent that forwards appearance automatically and has fully appeared react to
// their view changing windows. A hidden or absent window counts as not visible.
void ViewController::viewWillMoveToWindow(Window* window) {
  if (!parent_ || !parent_->shouldAutomaticallyForwardAppearanceMethods() ||
      parent_->appearance_ != Appearance::Appeared) {
    return;
  }
  const bool visible = window && !window->isHidden();
  if (visible == isAppearing()) return;
  // Marks the begin made here so that viewDidMoveToWindow ends only a transition started by a
  // window move; such transitions are never animated.
  windowMove_ = true;
  beginAppearanceTransition(visible, false);
}

void ViewController::viewDidMoveToWindow(Window*) {
  if (!windowMove_) return;
  windowMove_ = false;
  endAppearanceTransition();
}

// Containment.

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  assertOnMain();
  // Null, this controller itself and a current child are ignored; a child of another parent is
  // removed from it first. movingToParent_ stays set until didMoveToParentViewController is called
  // with a parent.
  if (!child || child.get() == this) return;
  if (child->parent_ == this &&
      std::find(children_.begin(), children_.end(), child) != children_.end()) {
    return;
  }
  if (child->parent_ && child->parent_ != this) child->removeFromParentViewController();
  child->movingToParent_ = true;
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = this;
}

void ViewController::forgetChild(const ViewController* child) {
  std::erase_if(children_, [&](const auto& c) { return c.get() == child; });
}

void ViewController::removeFromParentViewController() {
  assertOnMain();
  ViewController* parent = parent_;
  if (!parent) return;
  // keep holds this controller alive while the parent erases its owning pointer, which could
  // otherwise drop the last reference mid-call; this requires the controller to be owned by a
  // shared_ptr.
  auto keep = shared_from_this();
  parent->forgetChild(this);
  parent_ = nullptr;
  // Clears movingFromParent_, which is set only if willMoveToParentViewController(nullptr) was
  // called earlier while parented.
  didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController* parent) {
  if (!parent && parent_) movingFromParent_ = true;
}

void ViewController::didMoveToParentViewController(ViewController* parent) {
  if (parent) {
    movingToParent_ = false;
  } else {
    movingFromParent_ = false;
  }
}

// Presentation.

ViewController& ViewController::presentationContext() {
  // The topmost parent. Presented and presenting links live there, so a child presents and
  // dismisses through its root.
  ViewController* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

const ViewController& ViewController::presentationContext() const {
  const ViewController* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

ViewController* ViewController::presentedViewController() const { return presentationContext().presented_.get(); }

ViewController* ViewController::presentingViewController() const { return presentationContext().presenting_; }

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           OnceCallback<void()> completion) {
  assertOnMain();
  if (!controller) return;
  ViewController& context = presentationContext();
  const std::string attempt = "Warning: Attempt to present " + controller->description() + " on " + context.description();
  // Each refusal below logs a warning and returns before the completion is stored, so that
  // completion is never called.
  if (context.presented_) {
    logWarning(kLog, attempt + " which is already presenting " + context.presented_->description());
    return;
  }
  if (context.modalTransition_) {
    logWarning(kLog, attempt + " while a presentation or dismiss is in progress!");
    return;
  }
  Window* window = context.view_ ? context.view_->window() : nullptr;
  if (!window) {
    logWarning(kLog, attempt + " whose view is not in the window hierarchy!");
    return;
  }
  // Presenting a child, an already presented controller or the context itself throws instead.
  if (controller->parent_ || controller->presenting_ || controller.get() == &context) {
    throw Exception(kInvalidArgumentException,
                    "Application tried to present modally an active controller " + context.description() + ".");
  }
  auto transition = std::make_shared<ModalTransition>();
  transition->visible = !window->isHidden();
  transition->context = context.shared_from_this();
  transition->chain = {controller};
  transition->completion = std::move(completion);
  // The transition and links are set before any appearance call, so a further present made from
  // those calls is refused by the checks above.
  context.modalTransition_ = transition;
  context.presented_ = controller;
  controller->presenting_ = &context;
  controller->beingPresented_ = true;

  // The presented view is loaded before the appearance calls and the frame setup.
  View& view = *controller->view();
  const bool sheet = ui_internal::presentsAsSheet(*controller);
  // A full-screen presentation makes the presenter disappear; a sheet leaves it shown under the
  // dimming view.
  if (!sheet && transition->visible) context.beginAppearanceTransition(false, animated);
  if (transition->visible) controller->beginAppearanceTransition(true, animated);

  const Rect bounds = window->bounds();
  // A sheet is centred in the window: for a 1024 by 768 window and a 540 by 620 sheet size, the
  // frame is 242, 74, 540, 620.
  const Rect final = sheet ? Rect::make(bounds.midX() - kFormSheetSize.width / 2,
                                        bounds.midY() - kFormSheetSize.height / 2, kFormSheetSize.width,
                                        kFormSheetSize.height)
                           : bounds;
  if (sheet) {
    auto dimming = std::make_shared<View>(bounds);
    dimming->setBackgroundColor(Color::blackColor());
    // When animated, the dimming starts transparent and fades to kDimmingAlpha inside the
    // transition block.
    dimming->setAlpha(animated ? 0 : kDimmingAlpha);
    dimming->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    window->addSubview(dimming);
    controller->dimmingView_ = dimming;
    view.setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin |
                             kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin);
  } else {
    view.setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  }
  // When animated, the view starts one window height lower and slides up to its final frame.
  view.setFrame(animated ? final.offsetBy(0, bounds.height()) : final);
  window->addSubview(controller->view_);
  // The finish runs on the context with this exact transition object, so a finish for a transition
  // that is no longer current is ignored.
  ui_internal::runTransition(
      animated, kModalTransitionDuration,
      [&view, final, dimming = controller->dimmingView_] {
        view.setFrame(final);
        if (dimming) dimming->setAlpha(kDimmingAlpha);
      },
      [transition] { transition->context->finishModalTransition(transition); });
}

void ViewController::dismissViewControllerAnimated(bool animated, OnceCallback<void()> completion) {
  assertOnMain();
  ViewController& context = presentationContext();
  // With nothing presented here, a presented controller asks its presenter to dismiss it. A
  // controller with neither link still gets its completion, on a later main-loop turn.
  if (!context.presented_) {
    if (context.presenting_) {
      context.presenting_->dismissViewControllerAnimated(animated, std::move(completion));
    } else if (completion) {
      auto pending = std::make_shared<OnceCallback<void()>>(std::move(completion));
      MainLoop::shared().post([pending] { std::move (*pending)(); });
    }
    return;
  }
  std::vector<std::shared_ptr<ViewController>> chain;
  // Lists every controller presented above the context, bottom to top.
  for (auto c = context.presented_; c; c = c->presented_) chain.push_back(c);
  // A transition on the context or on any controller above it refuses the dismissal, and the
  // completion is not called.
  for (ViewController* c = &context; c; c = c->presented_.get()) {
    if (c->modalTransition_) {
      logWarning(kLog, "Warning: Attempt to dismiss from view controller " + context.description() +
                           " while a presentation or dismiss is in progress!");
      return;
    }
  }
  const auto& top = chain.back();
  Window* window = top->view_ ? top->view_->window() : nullptr;
  auto transition = std::make_shared<ModalTransition>();
  transition->dismissal = true;
  transition->visible = window && !window->isHidden();
  transition->context = context.shared_from_this();
  transition->chain = chain;
  transition->completion = std::move(completion);
  context.modalTransition_ = transition;

  // Appearance transitions begin from the top of the chain down, then the context begins to
  // appear.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->beingDismissed_ = true;
    if (transition->visible) (*it)->beginAppearanceTransition(false, animated);
  }
  if (transition->visible) context.beginAppearanceTransition(true, animated);
  // A full-screen presenter's view left the window when its presentation finished. It is put back
  // full size below the lowest chain view still in the window, or below that view's dimming view
  // for a sheet, so every presented view stays above it.
  if (window && context.view_ && !context.view_->window()) {
    // The presenter comes back beneath the lowest presented view still shown.
    const View* above = top->view_.get();
    for (const auto& c : chain) {
      if (c->view_ && c->view_->window() == window) {
        above = c->dimmingView_ ? c->dimmingView_.get() : c->view_.get();
        break;
      }
    }
    context.view_->setFrame(window->bounds());
    window->insertSubviewBelow(context.view_, above);
  }
  // Only the top view slides down by the window height, and only its dimming fades; views lower in
  // the chain leave at the finish. Without a window the drop is 0.
  const double drop = window ? window->bounds().height() : 0;
  ui_internal::runTransition(
      animated, kModalTransitionDuration,
      [view = top->view_, dimming = top->dimmingView_, drop] {
        if (view) view->setFrame(view->frame().offsetBy(0, drop));
        if (dimming) dimming->setAlpha(0);
      },
      [transition] { transition->context->finishModalTransition(transition); });
}

void ViewController::finishModalTransition(const std::shared_ptr<ModalTransition>& transition) {
  // A transition that is not the current one is stale and does nothing.
  if (modalTransition_ != transition) return;
  modalTransition_.reset();
  const bool visible = transition->visible;
  if (!transition->dismissal) {
    ViewController& presented = *transition->chain.front();
    const bool sheet = ui_internal::presentsAsSheet(presented);
    // Covered: the presenter's view leaves the window until the dismissal.
    if (!sheet && view_) view_->removeFromSuperview();
    // The presenter's end comes first, then the presented controller's, both only when the window
    // was visible at the start.
    if (!sheet && visible) endAppearanceTransition();
    if (visible) presented.endAppearanceTransition();
    presented.beingPresented_ = false;
  } else {
    // Views and dimming views leave top first, and every appearance transition ends top first
    // before the context's own end.
    for (auto it = transition->chain.rbegin(); it != transition->chain.rend(); ++it) {
      ViewController& c = **it;
      if (c.view_) c.view_->removeFromSuperview();
      if (c.dimmingView_) c.dimmingView_->removeFromSuperview();
      c.dimmingView_.reset();
    }
    for (auto it = transition->chain.rbegin(); it != transition->chain.rend(); ++it) {
      (*it)->endAppearanceTransition();
      (*it)->beingDismissed_ = false;
    }
    endAppearanceTransition();
    // Links break last, so calls made while ending appearance still see the presentation links.
    for (const auto& c : transition->chain) {
      if (c->presenting_) c->presenting_->presented_.reset();
      c->presenting_ = nullptr;
    }
  }
  // The status bar is updated after either kind, and the completion runs last, once views and
  // links have settled.
  StatusBar::shared().setNeedsAppearanceUpdate();
  if (transition->completion) std::move(transition->completion)();
}

// Navigation, tabs and the toolbar.

NavigationItem& ViewController::navigationItem() {
  // Made on first use with the current title.
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
  return *navigationItem_;
}

NavigationController* ViewController::navigationController() const {
  // The nearest navigation ancestor, not the controller itself even if it is one.
  return nearestAncestor<NavigationController>(this);
}

TabBarController* ViewController::tabBarController() const { return nearestAncestor<TabBarController>(this); }

TabBarItem& ViewController::tabBarItem() {
  if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>(title_);
  return *tabBarItem_;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
  // Only the direct parent is told; without a parent the items are just stored.
  toolbarItems_ = std::move(items);
  if (parent_) parent_->childToolbarItemsChanged(*this, animated);
}

// Segues.

void ViewController::performSegueWithIdentifier(const std::string& identifier, const Value& sender) {
  assertOnMain();
  // The segue is looked up by this controller's scene and the identifier; no storyboard or no
  // matching segue throws. The destination is a new instance from the storyboard, a segue factory
  // may supply its own segue object, and prepareForSegue runs before perform.
  const Storyboard::Segue* segue = storyboard_ ? storyboard_->segue(sceneIdentifier_, identifier) : nullptr;
  if (!segue) {
    throw Exception(kInvalidArgumentException,
                    "Receiver (" + description() + ") has no segue with identifier '" + identifier + "'");
  }
  auto destination = storyboard_->instantiateViewControllerWithIdentifier(segue->destination);
  auto made = segue->make ? segue->make(identifier, shared_from_this(), destination)
                          : std::make_shared<StoryboardSegue>(identifier, shared_from_this(), destination);
  logDebug(kLog, "segue \"" + identifier + "\" of storyboard \"" + storyboard_->name() + "\" from scene \"" +
                     sceneIdentifier_ + "\" to \"" + segue->destination + "\"");
  prepareForSegue(*made, sender);
  made->perform();
}

// Rotation.

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const {
  // Tablets allow every orientation, other devices all but upside down.
  return onTablet() ? kInterfaceOrientationMaskAll : kInterfaceOrientationMaskAllButUpsideDown;
}

InterfaceOrientation ViewController::preferredInterfaceOrientationForPresentation() const {
  return Screen::main().interfaceOrientation();
}

void ViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
  // Rotation calls reach only children whose views are inside this view, and only when appearance
  // forwarding is automatic.
  for (ViewController* c : childrenShown()) c->willRotateToInterfaceOrientation(orientation, duration);
}

void ViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
  for (ViewController* c : childrenShown()) c->willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void ViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  for (ViewController* c : childrenShown()) c->didRotateFromInterfaceOrientation(from);
}

// Status bar, editing and the responder chain.

void ViewController::setNeedsStatusBarAppearanceUpdate() { StatusBar::shared().setNeedsAppearanceUpdate(); }

void ViewController::setEditing(bool editing, bool animated) { editing_ = editing; }

Responder* ViewController::nextResponder() const {
  // Superview first, then the parent controller, then the presenter; null when none of them
  // exists.
  if (view_ && view_->superview()) return view_->superview();
  if (parent_) return parent_;
  return presenting_;
}

// Helpers.

namespace ui_internal {

bool presentsAsSheet(const ViewController& controller) {
  // The form sheet style presents as a sheet only on a tablet; elsewhere it covers the window like
  // a full-screen presentation.
  return controller.modalPresentationStyle() == ModalPresentationStyle::FormSheet && onTablet();
}

void endAppearingAfterLayout(const std::vector<ViewController*>& controllers) {
  // Weak pointers let a controller freed before the posted turn be skipped.
  // endAppearanceTransition is called only on those still appearing, and a controller already
  // Appeared ignores it.
  std::vector<std::weak_ptr<ViewController>> weak;
  for (ViewController* c : controllers) weak.push_back(c->weak_from_this());
  MainLoop::shared().post([weak = std::move(weak)] {
    for (const auto& w : weak) {
      auto c = w.lock();
      if (c && c->isAppearing()) c->endAppearanceTransition();
    }
  });
}

void runTransition(bool animated, double duration, std::function<void()> changes, std::function<void()> done) {
  // done runs on a later turn in both paths. Animated, it runs from the animation completion
  // whether the animation finished or was interrupted. Unanimated, it runs from a posted task
  // after the changes are applied at once.
  if (animated) {
    View::animateWithDuration(duration, 0, kViewAnimationOptionCurveEaseInOut, std::move(changes),
                              [done = std::move(done)](bool) { done(); });
    return;
  }
  changes();
  MainLoop::shared().post(std::move(done));
}

ViewController* controllerFillingWindow(const Window& window) {
  // Walks the presented chain from the root. Each non-sheet presentation covers the window, so the
  // last one wins, while a sheet leaves the controller beneath it filling.
  ViewController* fill = window.rootViewController().get();
  for (ViewController* p = fill ? fill->presentedViewController() : nullptr; p; p = p->presentedViewController()) {
    if (!presentsAsSheet(*p)) fill = p;
  }
  return fill;
}

std::vector<ViewController*> controllersInWindow(const Window& window) {
  std::vector<ViewController*> in;
  ViewController* root = window.rootViewController().get();
  for (ViewController* c = root; c; c = c->presentedViewController()) {
    // isViewLoaded is checked first so view() never loads a view here; only the root and its
    // presented chain are examined, not children.
    if (c->isViewLoaded() && c->view()->window() == &window) in.push_back(c);
  }
  return in;
}

}  // namespace ui_internal

}  // namespace platform
