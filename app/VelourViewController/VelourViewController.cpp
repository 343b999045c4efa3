/*
 * Drives a side menu through two cooperating controllers: the container holds the content, and
 * while the menu is shown it attaches the overlay above it. The overlay owns the panel carrying
 * the menu and a backdrop. Presenting works out the panel size, attaches the overlay and marks it
 * visible. Every panel frame change feeds containerFrameChanged, which sets the backdrop's alpha
 * and fires startShowMenuViewController once. Pan and tap recognisers route into the overlay,
 * whose hide animation detaches it and clears visible. The overlay reaches the container through a
 * raw back pointer that the container's destructor clears.
 */
#include "app/VelourViewController/VelourViewController.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

using platform::GestureRecognizer;
using platform::GestureRecognizerState;
using platform::PanGestureRecognizer;
using platform::Rect;
using platform::Size;
using platform::View;
using platform::ViewController;

namespace {

// The panel's default width until the overlay first comes on screen.
constexpr double kInitialPanelWidth = 250;
// The room the menu leaves for the content, and the movement that counts as
// the start of a show.
constexpr double kContentMargin = 50;
constexpr double kStartShowThreshold = 20;

// The show animation of the panel.
constexpr double kShowDuration = 0.5;
constexpr double kShowDamping = 0.8;
constexpr double kShowVelocity = 1.0;

// Turns off autoresizing translation and adds zero-margin horizontal and vertical constraints, so
// the view tracks the parent's size after its initial frame.
void pinToEdges(View& parent, const std::shared_ptr<View>& view) {
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  const std::map<std::string, std::shared_ptr<View>> views{{"view", view}};
  parent.addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat("H:|-0-[view]-0-|", 0, {}, views));
  parent.addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat("V:|-0-[view]-0-|", 0, {}, views));
}

}  // namespace

// The category on every view controller.

VelourViewController* velourViewController(const ViewController& controller) {
  // Walks up through parents only, so a container passed in itself is not returned.
  for (ViewController* p = controller.parentViewController(); p; p = p->parentViewController()) {
    if (auto* velour = dynamic_cast<VelourViewController*>(p)) return velour;
  }
  return nullptr;
}

void vl_displayController(ViewController& parent, const std::shared_ptr<ViewController>& controller,
                          const Rect& frame) {
  // Child first, then the view, the constraints and finally didMoveToParentViewController, which
  // is the containment order.
  parent.addChildViewController(controller);
  controller->view()->setFrame(frame);
  parent.view()->addSubview(controller->view());
  pinToEdges(*parent.view(), controller->view());
  controller->didMoveToParentViewController(&parent);
}

void vl_hideController(ViewController& parent, ViewController& controller) {
  // Mirrors vl_displayController in reverse: announce the move to no parent, remove the view, then
  // remove the controller.
  controller.willMoveToParentViewController(nullptr);
  controller.view()->removeFromSuperview();
  controller.removeFromParentViewController();
}

// The container.

VelourViewController::VelourViewController()
    : container_(std::make_shared<VelourContainerViewController>()), pan_(std::make_shared<PanGestureRecognizer>()) {
  // The back pointer lets the overlay read the container's settings; the destructor clears it.
  container_->velour_ = this;
  // Held weakly so the recogniser's target does not keep the overlay alive.
  std::weak_ptr<ViewController> overlay = container_;
  pan_->addTarget([overlay](GestureRecognizer& r) {
    // The weak pointer always comes from container_, so the downcast matches.
    if (auto o = overlay.lock()) static_cast<VelourContainerViewController&>(*o).panGestureRecognized(r);
  });
}

VelourViewController::VelourViewController(std::shared_ptr<ViewController> contentViewController,
                                           std::shared_ptr<ViewController> menuViewController)
    : VelourViewController() {
  content_ = std::move(contentViewController);
  menu_ = std::move(menuViewController);
}

VelourViewController::~VelourViewController() { container_->velour_ = nullptr; }

void VelourViewController::setMenuViewSize(Size size) {
  menuViewSize_ = size;
  // From now on menuSizeFor takes menuViewSize_'s positive components instead of the margin rule.
  automaticSize_ = false;
}

void VelourViewController::viewDidLoad() {
  if (content_) vl_displayController(*this, content_, view()->bounds());
}

void VelourViewController::setContentViewController(std::shared_ptr<ViewController> controller) {
  // Detaches the old content only while it is still this container's child.
  if (content_ && content_->parentViewController() == this) vl_hideController(*this, *content_);
  content_ = std::move(controller);
  // Without its view the container attaches the content when the view loads.
  if (!content_ || !isViewLoaded()) return;
  addChildViewController(content_);
  content_->view()->setFrame(container_->view()->frame());
  // Index 0 keeps the content below an overlay that is already attached.
  view()->insertSubviewAtIndex(content_->view(), 0);
  content_->didMoveToParentViewController(this);
  pinToEdges(*view(), content_->view());
  setNeedsStatusBarAppearanceUpdate();
}

void VelourViewController::setMenuViewController(std::shared_ptr<ViewController> controller) {
  // The menu's parent, when attached, is the overlay.
  if (menu_ && menu_->parentViewController()) vl_hideController(*container_, *menu_);
  menu_ = std::move(controller);
  // Without its view the overlay attaches the menu when the view loads.
  if (!menu_ || !container_->isViewLoaded()) return;
  container_->addChildViewController(menu_);
  container_->containerView()->addSubview(menu_->view());
  menu_->didMoveToParentViewController(container_.get());
}

Size VelourViewController::menuSizeFor(Size size) const {
  // With content 320×568: left or right gives 270×568, top or bottom gives 320×518, and a manual
  // size of (200, 0) gives 200×568.
  if (automaticSize_) {
    if (direction_ == VelourDirection::Left || direction_ == VelourDirection::Right) {
      return {size.width - kContentMargin, size.height};
    }
    return {size.width, size.height - kContentMargin};
  }
  return {menuViewSize_.width > 0 ? menuViewSize_.width : size.width,
          menuViewSize_.height > 0 ? menuViewSize_.height : size.height};
}

void VelourViewController::presentMenuViewController() { presentMenuViewControllerWithAnimatedApperance(true); }

void VelourViewController::presentMenuViewControllerWithAnimatedApperance(bool animated) {
  // The delegate hears this before anything is attached.
  if (auto d = delegate()) d->willShowMenuViewController(*this, menu_.get());
  container_->setAnimateApperance(animated);
  const Rect contentFrame = content_ ? content_->view()->frame() : view()->bounds();
  // The size is ready before the overlay comes on screen, because its viewWillAppear parks the
  // panel at (-w, 0, w, h) from it.
  calculatedMenuViewSize_ = menuSizeFor(contentFrame.size);
  vl_displayController(*this, container_, contentFrame);
  // Set only after attaching, because the overlay's viewWillAppear skips its setup once visible_
  // is true.
  visible_ = true;
}

void VelourViewController::hideMenuViewController() { hideMenuViewControllerWithCompletionHandler({}); }

void VelourViewController::hideMenuViewControllerWithCompletionHandler(platform::OnceCallback<void()> handler) {
  // When the menu is not visible, the handler is dropped without being called.
  if (visible_) container_->hideWithCompletionHandler(std::move(handler));
}

void VelourViewController::resizeMenuViewControllerToSize(Size size) { container_->resizeToSize(size); }

void VelourViewController::panGestureRecognized(GestureRecognizer& recognizer) {
  // The delegate hears this here and again from the overlay's own handler.
  if (auto d = delegate()) d->didRecognizePanGesture(*this, recognizer);
  if (!panGestureEnabled_) return;
  // Attaches the overlay without the show animation, so the panel follows the finger from its
  // parked position.
  if (recognizer.state() == GestureRecognizerState::Began && !visible_) {
    presentMenuViewControllerWithAnimatedApperance(false);
  }
  container_->panGestureRecognized(recognizer);
}

// Without content the container allows rotation.
bool VelourViewController::shouldAutorotate() const { return content_ ? content_->shouldAutorotate() : true; }

void VelourViewController::willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation,
                                                                     double duration) {
  ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
  if (auto d = delegate()) d->willAnimateRotationToInterfaceOrientation(*this, orientation, duration);
  // Recomputed from the container's already rotated bounds so a shown panel gets the new size.
  if (visible_) calculatedMenuViewSize_ = menuSizeFor(view()->bounds().size);
}

void VelourViewController::didRotateFromInterfaceOrientation(platform::InterfaceOrientation from) {
  ViewController::didRotateFromInterfaceOrientation(from);
  // Zeroed after a rotation while hidden; the next present recomputes it.
  if (!visible_) calculatedMenuViewSize_ = Size{};
}

// The overlay.

void VelourContainerViewController::viewDidLoad() {
  View& root = *view();
  // The black toolbar serves as the backdrop, fills the overlay and hides the menu when tapped.
  backgroundView_ = std::make_shared<platform::Toolbar>(root.bounds());
  backgroundView_->setBarStyle(platform::BarStyle::Black);
  root.addSubview(backgroundView_);
  pinToEdges(root, backgroundView_);
  std::weak_ptr<ViewController> weak = weak_from_this();
  backgroundView_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto self = weak.lock()) static_cast<VelourContainerViewController&>(*self).tapGestureRecognized(r);
  }));

  // A default width and the full height until viewWillAppear sets the real frame.
  containerView_ = std::make_shared<View>(Rect::make(0, 0, kInitialPanelWidth, root.bounds().height()));
  containerView_->setClipsToBounds(false);
  root.addSubview(containerView_);
  // Kept in a member for the overlay's lifetime; every frame set, animated or not, reaches
  // containerFrameChanged.
  frameObservation_ = containerView_->observe("frame", [weak](View& panel) {
    if (auto self = weak.lock()) static_cast<VelourContainerViewController&>(*self).containerFrameChanged(panel);
  });

  // Attaches a menu that was set before this view existed.
  if (velour_ && velour_->menu_) {
    const auto& menu = velour_->menu_;
    addChildViewController(menu);
    menu->view()->setFrame(containerView_->bounds());
    containerView_->addSubview(menu->view());
    menu->didMoveToParentViewController(this);
  }
  // The container's pan recogniser is attached to the overlay's view, so panning works while the
  // menu is shown.
  if (velour_) root.addGestureRecognizer(velour_->pan_);
}

void VelourContainerViewController::viewWillAppear(bool animated) {
  // Once the menu is marked visible, appearing again changes nothing.
  if (!velour_ || velour_->visible_) return;
  if (velour_->menu_) velour_->menu_->view()->setFrame(containerView_->bounds());
  // Only the left direction parks the panel off screen; the others keep the frame they had.
  if (velour_->direction_ == VelourDirection::Left) setContainerFrame(panelFrame(false));
  if (animateApperance_) show();
}

void VelourContainerViewController::containerFrameChanged(View& panel) {
  // With a main screen 375 wide, W is 325: x = -325 gives alpha 0, -162.5 gives 0.5 and 0 gives 1,
  // and the event fires once x passes -305.
  const double width = platform::Screen::main().bounds().width() - kContentMargin;
  const double x = panel.frame().origin.x;
  backgroundView_->setAlpha((width + x) / width);
  // The flag limits the event to once until resetAlreadyShowVar clears it.
  if (width + x > kStartShowThreshold && !alreadyStartShowMenu_) {
    alreadyStartShowMenu_ = true;
    startShow();
  }
}

void VelourContainerViewController::startShow() {
  auto d = velour_ ? velour_->delegate() : nullptr;
  // Without a container or delegate the check fails and no event is sent.
  if (!d) {
    platform::checkFailed("the side menu's panel moved without a delegate");
    return;
  }
  d->startShowMenuViewController(*velour_, velour_->menu_.get());
}

void VelourContainerViewController::setContainerFrame(const Rect& frame) { containerView_->setFrame(frame); }

Rect VelourContainerViewController::panelFrame(bool shown) const {
  // Other directions keep the panel wherever it is.
  if (velour_->direction_ != VelourDirection::Left) return containerView_->frame();
  const Size size = velour_->calculatedMenuViewSize_;
  // With w 270 and h 568: shown is (0, 0, 270, 568) and hidden is (-270, 0, 270, 568).
  return Rect::make(shown ? 0 : -size.width, 0, size.width, size.height);
}

void VelourContainerViewController::show() {
  if (!velour_) return;
  const Rect shown = panelFrame(true);
  std::weak_ptr<ViewController> weak = weak_from_this();
  View::animateWithDuration(
      kShowDuration, 0, kShowDamping, kShowVelocity, platform::kViewAnimationOptionCurveEaseOut,
      [&] { setContainerFrame(shown); },
      [weak](bool) {
        // The completion runs whether or not the animation finished, but only while the overlay
        // and its container still exist.
        auto self = std::static_pointer_cast<VelourContainerViewController>(weak.lock());
        if (!self || !self->velour_) return;
        if (auto d = self->velour_->delegate()) d->didShowMenuViewController(*self->velour_, self->velour_->menu_.get());
        // This sends startShowMenuViewController again, regardless of alreadyStartShowMenu_.
        self->startShow();
      });
}

void VelourContainerViewController::hide() { hideWithCompletionHandler({}); }

void VelourContainerViewController::hideWithCompletionHandler(platform::OnceCallback<void()> handler) {
  if (!velour_) return;
  if (auto d = velour_->delegate()) d->willHideMenuViewController(*velour_, velour_->menu_.get());
  const Rect hidden = panelFrame(false);
  std::weak_ptr<ViewController> weak = weak_from_this();
  // Shared so the completion closure can hold the handler and move it out when it runs.
  auto pending = std::make_shared<platform::OnceCallback<void()>>(std::move(handler));
  View::animateWithDuration(
      velour_->animationDuration_, [&] { setContainerFrame(hidden); },
      [weak, pending](bool) {
        auto self = std::static_pointer_cast<VelourContainerViewController>(weak.lock());
        if (!self || !self->velour_) return;
        VelourViewController& velour = *self->velour_;
        // Order: not visible, overlay detached, didHideMenuViewController, then the caller's
        // handler.
        velour.visible_ = false;
        if (self->parentViewController()) vl_hideController(velour, *self);
        if (auto d = velour.delegate()) d->didHideMenuViewController(velour, velour.menu_.get());
        // An empty handler, as from hide(), is skipped.
        if (*pending) std::move(*pending)();
      });
}

void VelourContainerViewController::resizeToSize(Size size) {
  if (!velour_ || velour_->direction_ != VelourDirection::Left) return;
  // Animated over animationDuration, the panel goes to the origin at the given size; other
  // directions are ignored.
  View::animateWithDuration(velour_->animationDuration_,
                            [&] { setContainerFrame(Rect::make(0, 0, size.width, size.height)); });
}

void VelourContainerViewController::panGestureRecognized(GestureRecognizer& recognizer) {
  if (!velour_) return;
  if (auto d = velour_->delegate()) d->didRecognizePanGesture(*velour_, recognizer);
  if (!velour_->panGestureEnabled_ || velour_->direction_ != VelourDirection::Left) return;
  auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
  // t is measured in the overlay's view from where the pan began.
  const double t = pan.translationInView(view().get()).x;
  const double w = velour_->calculatedMenuViewSize_.width;
  switch (recognizer.state()) {
    case GestureRecognizerState::Began:
      // The start position is kept so each change adds the total translation to it instead of
      // accumulating deltas.
      containerOrigin_ = containerView_->frame().origin;
      break;
    case GestureRecognizerState::Changed: {
      const Rect panel = containerView_->frame();
      double x = containerOrigin_.x + t;
      double width = panel.width();
      // With w 270 and a start of -270: t = 100 gives x = -170; t = 300 gives x = 0 and width
      // min(300, overlay width); t = -50 would give -320, which is clamped to -270.
      if (x > 0) {
        x = 0;
        if (!velour_->limitMenuViewSize_) width = std::min(t + w + containerOrigin_.x, view()->bounds().width());
      }
      x = std::max(x, -w);
      setContainerFrame(Rect::make(x, panel.minY(), width, panel.height()));
      break;
    }
    case GestureRecognizerState::Ended:
      // Only a leftward velocity hides; zero or rightward shows.
      if (pan.velocityInView(view().get()).x < 0) {
        hide();
      } else {
        show();
      }
      break;
    // Cancelled or failed pans leave the panel where it is.
    default:
      break;
  }
}

void VelourContainerViewController::tapGestureRecognized(GestureRecognizer&) { hide(); }

void VelourContainerViewController::willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation,
                                                                             double duration) {
  ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
  // Runs after the base rotation handling, with the same duration.
  fixLayoutWithDuration(duration);
}

void VelourContainerViewController::fixLayoutWithDuration(double duration) {
  if (!velour_ || !containerView_ || velour_->direction_ != VelourDirection::Right) return;
  // The overlay fills the container's view, whose bounds are already the
  // rotated ones (the overlay's own follow at the next layout pass); the
  // container works its panel size out from them after telling its children.
  const Size bounds = velour_->view()->bounds().size;
  // For a container of 568×320 with automatic size, this gives 518×320, and the panel goes to (50,
  // 0, 518, 320).
  const Size size = velour_->menuSizeFor(bounds);
  View::animateWithDuration(duration,
                            [&] { setContainerFrame(Rect::make(bounds.width - size.width, 0, size.width, size.height)); });
}
