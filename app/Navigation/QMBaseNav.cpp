/*
 * Runs the side menu's navigation controllers. On load the controller becomes its own navigation
 * delegate and the delegate of its two recognisers: the interactive pop and a drawer pan that
 * hands its movement to the VelourViewController above. The `pushing_` flag is true from the start
 * of a push until the delegate's did-show callback. That callback also enables the drawer pan only
 * while the stack holds a single screen. The pop recogniser reads the flag, while the drawer pan
 * reads where the touch falls. The two segues find the same container above their source to set or
 * present the destination.
 */
#include "app/Navigation/QMBaseNav.h"

#include "app/VelourViewController/VelourViewController.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/ui/navigation_bar_fixed_height.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

using namespace platform;

QMBaseNav::QMBaseNav(std::shared_ptr<ViewController> rootViewController)
    : NavigationController(std::move(rootViewController)) {}

// The delegate links are weak, but they are cleared anyway so nothing calls back into a controller
// that is being destroyed.
QMBaseNav::~QMBaseNav() {
  setDelegate({});
  if (drawerPan_) drawerPan_->setDelegate({});
}

void QMBaseNav::viewDidLoad() {
  NavigationController::viewDidLoad();
  // shared_from_this needs the controller to be owned by a shared_ptr before its view loads.
  auto self = std::dynamic_pointer_cast<QMBaseNav>(shared_from_this());
  setDelegate(std::weak_ptr<NavigationControllerDelegate>(self));
  interactivePopGestureRecognizer()->setDelegate(std::weak_ptr<GestureRecognizerDelegate>(self));
  setFixedHeightWhenStatusBarHidden(navigationBar(), true);
  std::weak_ptr<QMBaseNav> weak = self;
  // The action captures only a weak link, because the controller owns the recogniser and a strong
  // capture would keep both alive forever.
  drawerPan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& recognizer) {
    if (auto nav = weak.lock()) nav->panGestureRecognized(recognizer);
  });
  drawerPan_->setDelegate(std::weak_ptr<GestureRecognizerDelegate>(self));
  view()->addGestureRecognizer(drawerPan_);
}

void QMBaseNav::setDrawerPanGestureEnable(bool enable) {
  if (drawerPan_) drawerPan_->setEnabled(enable);
}

void QMBaseNav::panGestureRecognized(GestureRecognizer& recognizer) {
  // Editing ends before the container checks, so the keyboard goes even when no container is
  // found.
  view()->endEditing(true);
  VelourViewController* container = velourViewController(*this);
  if (!container) return;
  container->view()->endEditing(true);
  container->panGestureRecognized(recognizer);
}

void QMBaseNav::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  // The flag is set before the base push, so a pop gesture that starts during the transition is
  // refused.
  pushing_ = true;
  NavigationController::pushViewController(std::move(controller), animated);
}

void QMBaseNav::didShowViewController(NavigationController&, ViewController&, bool) {
  pushing_ = false;
  // Example: after a push the stack holds 2 screens and the drawer pan is switched off; popping
  // back to 1 screen switches it on again.
  setDrawerPanGestureEnable(viewControllers().size() == 1);
}

bool QMBaseNav::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  // Returns early for the pop, so the half-width rule below applies only to the drawer pan.
  if (&recognizer == interactivePopGestureRecognizer().get()) return viewControllers().size() >= 2 && !pushing_;
  // The location is taken in the recogniser's own view but compared with the screen's width. On a
  // 375-point screen a pan must start left of 187.5.
  const Point location = recognizer.locationInView(recognizer.view());
  return location.x < Screen::main().bounds().size.width * 0.5;
}

bool QMBaseNav::shouldAutorotate() const {
  ViewController* top = topViewController();
  // With an empty stack the base class answers.
  return top ? top->shouldAutorotate() : NavigationController::shouldAutorotate();
}

InterfaceOrientationMask QMBaseNav::supportedInterfaceOrientations() const {
  ViewController* top = topViewController();
  // Only a tablet with a top screen gets that screen's own mask. A phone, or a tablet with an
  // empty stack, gets portrait.
  if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad && top)
    return top->supportedInterfaceOrientations();
  return kInterfaceOrientationMaskPortrait;
}

InterfaceOrientation QMBaseNav::preferredInterfaceOrientationForPresentation() const {
  return InterfaceOrientation::Portrait;
}

bool QMBaseNav::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const {
  return orientation == InterfaceOrientation::Portrait;
}

void QMMenuSegue::perform() {
  if (VelourViewController* container = velourViewController(sourceViewController()))
    container->setContentViewController(destination());
}

void QMDrawerSegue::perform() {
  if (VelourViewController* container = velourViewController(sourceViewController()))
    container->presentViewController(destination(), true);
}
