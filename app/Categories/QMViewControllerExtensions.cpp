/*
 * Adds loading, empty and progress overlays, navigation bar buttons, child controller containment,
 * tab bar hiding and view geometry shortcuts to any screen. A loading overlay is a view tagged
 * kQMLoadingViewTag inside the screen's view. It is shown at once or after kQMLoadingViewDelay
 * through a timer kept per screen in a shared map. Hiding cancels that timer and removes every
 * tagged view. Button actions hold the screen weakly, and the message functions defer to a screen
 * that implements QMProgressShortcuts before falling back to the shared progress controller.
 */
#include "app/Categories/QMViewControllerExtensions.h"

#include <map>

#include "app/VelourViewController/VelourViewController.h"
#include "app/View/QMLoadingView.h"
#include "app/View/QMProgressController.h"
#include "platform/core/check.h"
#include "platform/core/timer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

// The pending delayed show step of each screen.
std::map<const ViewController*, std::shared_ptr<Timer>>& pendingShows() {
  // Allocated once and never freed, so it stays usable during static destruction. Keys are screen
  // addresses used only for lookup and never dereferenced.
  static auto* shows = new std::map<const ViewController*, std::shared_ptr<Timer>>();
  return *shows;
}

// Invalidating stops the timer's block from running; a screen with no pending show is left as it
// is.
void cancelPendingShow(const ViewController& controller) {
  auto& shows = pendingShows();
  auto found = shows.find(&controller);
  if (found == shows.end()) return;
  found->second->invalidate();
  shows.erase(found);
}

void showLoadingStep(ViewController& controller) {
  auto loading = QMLoadingView::getInstanceWithInfo("正在读取...");
  // The tag is how qm_loadingView and qm_hideLoadingView find the overlay later.
  loading->setTag(kQMLoadingViewTag);
  auto& view = controller.view();
  loading->setFrame(view->bounds());
  view->addSubview(loading);
}

// An action that runs `f` on the screen while it lives.
ControlAction screenAction(ViewController& controller, std::string name, void (*f)(ViewController&)) {
  // weak_from_this is empty unless a shared_ptr owns the screen; then lock fails and the action
  // does nothing. Holding the screen weakly keeps the bar button from keeping it alive.
  std::weak_ptr<ViewController> weak = controller.weak_from_this();
  return {std::move(name), [weak, f] {
            if (auto screen = weak.lock()) f(*screen);
          }};
}

std::shared_ptr<BarButtonItem> blankItem() {
  // A 40×30 empty view that takes the space of a button without showing one.
  return std::make_shared<BarButtonItem>(std::make_shared<View>(Rect::make(0, 0, 40, 30)));
}

// A result over a shown overlay changes it in place; else it is shown.
void showResult(const std::string& message, void (*inPlace)(const std::string&), void (*shown)(const std::string&)) {
  (QMProgressController::hasProgressShowing() ? inPlace : shown)(message);
}

}  // namespace

View* qm_loadingView(ViewController& controller) { return controller.view()->viewWithTag(kQMLoadingViewTag); }

void qm_showLoadingViewWithDelay(ViewController& controller, bool delay) {
  assertOnMain();
  // Once an overlay is shown, any further show does nothing.
  if (qm_loadingView(controller)) return;
  if (!delay) {
    // Cancelling first keeps a pending delayed show from adding a second overlay later.
    cancelPendingShow(controller);
    showLoadingStep(controller);
    return;
  }
  // A later show replaces the pending one, so two quick shows add one view.
  cancelPendingShow(controller);
  std::weak_ptr<ViewController> weak = controller.weak_from_this();
  const ViewController* key = &controller;
  // The raw address serves only as the map key; the weak pointer tells whether the screen still
  // lives when the timer fires.
  pendingShows()[key] = Timer::scheduled(kQMLoadingViewDelay, false, [weak, key](Timer& timer) {
    auto& shows = pendingShows();
    auto found = shows.find(key);
    // The entry is removed only if it still holds this timer, so a replacement scheduled by a
    // later show is left alone.
    if (found != shows.end() && found->second.get() == &timer) shows.erase(found);
    auto screen = weak.lock();
    // Nothing is shown if the screen is gone or an overlay appeared meanwhile, e.g. through a show
    // without delay.
    if (!screen || qm_loadingView(*screen)) return;
    showLoadingStep(*screen);
  });
}

// This form always takes the delayed path.
void qm_showLoadingView(ViewController& controller) { qm_showLoadingViewWithDelay(controller, true); }

void qm_hideLoadingView(ViewController& controller) {
  assertOnMain();
  // Cancelling first means a pending show cannot add an overlay after the hide; the loop then
  // removes every tagged overlay, not just the first found.
  cancelPendingShow(controller);
  while (View* loading = qm_loadingView(controller)) loading->removeFromSuperview();
}

View* qm_emptyView(ViewController& controller) { return controller.view()->viewWithTag(kQMEmptyViewTag); }

void qm_hideEmptyView(ViewController& controller) {
  // Only the first view found with the empty tag is removed.
  if (View* empty = qm_emptyView(controller)) empty->removeFromSuperview();
}

void qm_showEmptyView(ViewController& controller, const std::optional<std::string>& text, ImagePtr image,
                      View& parent) {
  // An existing empty view is reused; only its image and text change below.
  auto* empty = dynamic_cast<QMEmptyView*>(qm_emptyView(controller));
  if (!empty) {
    auto made = QMEmptyView::getInstanceWithInfo(text);
    // If no view can be made, nothing is shown.
    if (!made) return;
    made->setTag(kQMEmptyViewTag);
    // A light grey, 0xF8 in each channel.
    made->setBackgroundColor(Color::rgba(0xF8 / 255.0, 0xF8 / 255.0, 0xF8 / 255.0));
    // Sized to the screen's view bounds, though it is added to parent.
    made->setFrame(controller.view()->bounds());
    if (auto* imageView = made->imageView()) imageView->setContentMode(ContentMode::Center);
    parent.addSubview(made);
    empty = made.get();
  }
  // Set on every call, so a reused view shows the latest image and text; a missing text clears the
  // label.
  if (auto* imageView = empty->imageView()) imageView->setImage(std::move(image));
  if (auto* label = empty->infoLabel()) label->setText(text.value_or(""));
}

void showLoadingTip(ViewController&, const std::string& message) { QMProgressController::showProgressMessage(message); }

void hideLoadingTip(ViewController& controller) {
  // A screen that implements QMProgressShortcuts handles this itself; others fall back to the
  // shared progress controller.
  if (auto* own = dynamic_cast<QMProgressShortcuts*>(&controller)) return own->hideLoadingTip();
  QMProgressController::dismiss();
}

void showErrorMsg(ViewController& controller, const std::string& message) {
  if (auto* own = dynamic_cast<QMProgressShortcuts*>(&controller)) return own->showErrorMsg(message);
  // With a progress overlay already showing, the overlay turns into the error; otherwise a new
  // error message appears.
  showResult(message, QMProgressController::dismissWithErrorMessage, QMProgressController::showErrorMessage);
}

void showFinishMsg(ViewController& controller, const std::string& message) {
  if (auto* own = dynamic_cast<QMProgressShortcuts*>(&controller)) return own->showFinishMsg(message);
  showResult(message, QMProgressController::dismissWithSuccessMessage, QMProgressController::showSuccessMessage);
}

void showMsg(ViewController&, const std::string& message, double) { QMProgressController::showSuccessMessage(message); }

void addDrawerMenuButton(ViewController& controller) {
  // Tapping runs leftDrawerButtonPress on the screen while it still lives.
  controller.navigationItem().setLeftBarButtonItem(
      qm_barButtonItemWithImage("icon_navbar_menu", screenAction(controller, "leftDrawerButtonPress:", leftDrawerButtonPress)));
}

void addBackButton(ViewController& controller) {
  controller.navigationItem().setLeftBarButtonItem(
      qm_barButtonItemWithImage("icon_navbar_back", screenAction(controller, "doBack:", doBack)));
}

void addCancelButton(ViewController& controller) {
  controller.navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_cancel", screenAction(controller, "onClickedCancelButton:", onClickedCancelButton)));
}

void addLeftFixSpaceButton(ViewController& controller) { controller.navigationItem().setLeftBarButtonItem(blankItem()); }

void addRightFixSpaceButton(ViewController& controller) {
  controller.navigationItem().setRightBarButtonItem(blankItem());
}

void leftDrawerButtonPress(ViewController& controller) {
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(3000);
  // Without an enclosing velour controller, only the analytics event happens.
  if (auto* velour = velourViewController(controller)) velour->presentMenuViewController();
}

void doBack(ViewController& controller) {
  auto* navigation = controller.navigationController();
  // A screen outside a navigation stack, or with nothing under it there, is dismissed; otherwise
  // the top screen is popped.
  if (!navigation || navigation->viewControllers().size() < 2) {
    controller.dismissViewControllerAnimated(true);
  } else {
    navigation->popViewControllerAnimated(true);
  }
}

void onClickedCancelButton(ViewController& controller) { controller.dismissViewControllerAnimated(true); }

std::shared_ptr<BarButtonItem> qm_barButtonItemWithImage(const std::string& imageName, ControlAction action) {
  return BarButtonItem::withImage(imageName, BarButtonItemStyle::Plain, std::move(action));
}

std::shared_ptr<BarButtonItem> qm_barButtonItemWithImage(const std::string& imageName, const std::string&,
                                                         ControlAction action) {
  // Builds the same plain image item as the two-argument form.
  return qm_barButtonItemWithImage(imageName, std::move(action));
}

std::shared_ptr<BarButtonItem> qm_barButtonItemWithTitle(const std::string& title, ControlAction action) {
  return std::make_shared<BarButtonItem>(title, BarButtonItemStyle::Plain, std::move(action));
}

TabBarItem itemWithTitle(const std::string& title, const std::string& imageName, const std::string& selectedImageName) {
  return TabBarItem(title, imageName, selectedImageName);
}

bool hasInteractivePopGestureRecognizer(NavigationController& navigation) {
  return navigation.interactivePopGestureRecognizer() != nullptr;
}

bool isInteractivePoping(NavigationController& navigation) {
  const auto& recognizer = navigation.interactivePopGestureRecognizer();
  // Any state past Possible means the gesture has begun, so a pop is under way.
  return recognizer && recognizer->state() != GestureRecognizerState::Possible;
}

bool isInteractivePopGestureRecognizerEnabled(NavigationController& navigation) {
  const auto& recognizer = navigation.interactivePopGestureRecognizer();
  return recognizer && recognizer->isEnabled();
}

void setInteractivePopGestureRecognizerEnabled(NavigationController& navigation, bool enabled) {
  // Without a recognizer there is nothing to change.
  if (const auto& recognizer = navigation.interactivePopGestureRecognizer()) recognizer->setEnabled(enabled);
}

void addChildController(ViewController& parent, const std::shared_ptr<ViewController>& child, const Rect& frame,
                        View* view) {
  // Nothing happens for a null child or view, or for a child already under this parent, so a
  // repeated call does not add it twice.
  if (!child || child->parentViewController() == &parent || !view) return;
  if (!parent.isViewLoaded()) parent.view()->sizeToFit();
  // The order follows the containment sequence: add the child, place and attach its view, then
  // tell it that it has moved in.
  parent.addChildViewController(child);
  child->view()->setFrame(frame);
  view->addSubview(child->view());
  child->didMoveToParentViewController(&parent);
}

void addChildController(ViewController& parent, const std::shared_ptr<ViewController>& child, View* view) {
  if (!view) return;
  // Worked out before the call, since afterwards the child's parent is this one; a child already
  // added keeps its old autoresizing mask.
  bool added = child && child->parentViewController() != &parent;
  addChildController(parent, child, view->bounds(), view);
  // Flexible width and height make the child's view follow resizes of view, whose bounds it starts
  // with.
  if (added) child->view()->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
}

void removeChildController(ViewController& parent, const std::shared_ptr<ViewController>& child) {
  // Only a child of this parent is removed, with the steps of addChildController in reverse.
  if (!child || child->parentViewController() != &parent) return;
  child->willMoveToParentViewController(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
}

namespace {

// The tab-bar controller's content view: its view's first subview, or the
// second when the first is the tab bar.
View* tabContentView(TabBarController& tabs) {
  const auto& subviews = tabs.view()->subviews();
  if (subviews.empty()) return nullptr;
  if (subviews[0].get() != &tabs.tabBar()) return subviews[0].get();
  return subviews.size() > 1 ? subviews[1].get() : nullptr;
}

}  // namespace

void hideTabBar(ViewController& controller) {
  auto* tabs = controller.tabBarController();
  // Returning when already hidden keeps repeated calls from growing the content again.
  if (!tabs || tabs->tabBar().isHidden()) return;
  if (View* content = tabContentView(*tabs)) {
    // The content grows by the bar's height to fill the space the bar leaves; e.g. 500 points tall
    // with a 49-point bar becomes 549.
    Rect bounds = content->bounds();
    content->setFrame(Rect::make(bounds.origin.x, bounds.origin.y, bounds.width(),
                                 bounds.height() + tabs->tabBar().frame().height()));
  }
  tabs->tabBar().setHidden(true);
}

void showTabBar(ViewController& controller) {
  auto* tabs = controller.tabBarController();
  // Mirrors hideTabBar: only a hidden bar is shown, and the content shrinks back by the bar's
  // height.
  if (!tabs || !tabs->tabBar().isHidden()) return;
  if (View* content = tabContentView(*tabs)) {
    Rect frame = content->frame();
    frame.size.height -= tabs->tabBar().frame().height();
    content->setFrame(frame);
  }
  tabs->tabBar().setHidden(false);
}

// Size, width and height come from the bounds; viewFrame is the frame in the superview's
// coordinates.
Size viewSize(ViewController& controller) { return controller.view()->bounds().size; }
Rect viewFrame(ViewController& controller) { return controller.view()->frame(); }
Rect viewBounds(ViewController& controller) { return controller.view()->bounds(); }
double viewWidth(ViewController& controller) { return viewSize(controller).width; }
double viewHeight(ViewController& controller) { return viewSize(controller).height; }
