// VelourViewController: the side-menu container. The content controller
// fills the container's view; the menu controller sits on a panel that slides
// in from the left edge over a dark translucent backdrop. Panel and backdrop
// belong to the overlay, VelourContainerViewController, which is a child of
// the container, on top of the content, only while the menu is shown.
//
// Presenting (`presentMenuViewControllerWithAnimatedApperance`): the
// delegate's `willShowMenuViewController`; the overlay takes the flag; the
// panel size is worked out (`calculatedMenuViewSize`: with `automaticSize`
// the content view's width less 50 by its height, for the top and bottom
// directions its width by its height less 50; without it each component of
// `menuViewSize` that is above 0, else the content view's); the overlay is
// attached at the content view's frame (`vl_displayController`); `visible`
// becomes true. As the overlay comes on screen while the container is not yet
// visible, the menu view takes the panel's bounds, the panel goes to (-w, 0,
// w, h) (w, h: the calculated size) and, with the flag, the show runs.
//
// The backdrop follows the panel: every time the panel's frame is set (also
// inside an animation, which then journals the backdrop too), with W the main
// screen's width less 50 and x the panel's left edge, the backdrop's alpha is
// (W + x) / W, and once W + x > 20 the delegate hears
// `startShowMenuViewController` unless it already did since the last
// `resetAlreadyShowVar` (`alreadyStartShowMenu`).
//
// Show: a spring animation (0.5 s, no delay, damping 0.8, velocity 1, ease
// out) of the panel to (0, 0, w, h); when it ends, finished or not, the
// delegate hears `didShowMenuViewController` and then
// `startShowMenuViewController` once more. Hide: `willHideMenuViewController`,
// an animation of `animationDuration` of the panel to (-w, 0, w, h); when it
// ends, finished or not, `visible` turns false, the overlay is detached
// (`vl_hideController`), `didHideMenuViewController`, then the caller's
// handler. Hiding while not visible does nothing and calls no handler. A tap
// on the backdrop hides.
//
// Panning: the container's pan recogniser lives on the overlay's view (so it
// acts while the menu is shown) and goes to the overlay's
// `panGestureRecognized`; recognisers elsewhere (the content's navigation
// controllers) go to the container's, which, when the pan begins, presents
// the menu without the show animation first. Each sends
// `didRecognizePanGesture`, then does nothing more while `panGestureEnabled`
// is off. With t the horizontal translation in the overlay's view: at the
// beginning the panel's origin is kept; on each change x = origin + t; when x
// > 0 it becomes 0 and, unless `limitMenuViewSize`, the panel widens to t + w
// + origin, at most the overlay's width; x stops at -w. At the end a leftward
// velocity hides, any other shows; a cancelled or failed pan leaves the panel
// where it is.
//
// Rotation: the container passes the calls on to its children, sends
// `willAnimateRotationToInterfaceOrientation` and, while visible, works the
// panel size out again from its own view's bounds; after a rotation while not
// visible the panel size is zero. The overlay, told of the rotation while it
// is shown, fixes its layout (`fixLayoutWithDuration`): a panel on the right
// moves to the new right edge at the new size; on the left nothing changes.
//
// The status bar follows the content (`childViewControllerForStatusBar...`),
// and so does `shouldAutorotate`. `velourViewController(controller)` finds the
// container above any controller: the nearest ancestor that is one (the menu
// reaches it only while shown, through the overlay).
//
// The system uses only the left direction: the others are accepted and send
// the same events, but leave the panel where it is.
//
// Threads: main thread only. Ownership: the container owns the overlay, the
// recogniser, the content and the menu (the overlay holds the menu as its
// child while attached); the delegate is weak; the overlay's back pointer to
// the container is cleared when the container goes, and animation completions
// hold the overlay weakly. Failure: the panel moving without a delegate is a
// programming error and fails a check (platform/core/check.h).
#pragma once

#include <memory>

#include "platform/core/callback.h"
#include "platform/ui/bars.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"

class VelourViewController;

enum class VelourDirection { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// The container's events; only `startShowMenuViewController` must be answered.
// The menu controller is nullptr when the container has none.
class VelourViewControllerDelegate {
 public:
  virtual ~VelourViewControllerDelegate() = default;
  virtual void willAnimateRotationToInterfaceOrientation(VelourViewController& container,
                                                         platform::InterfaceOrientation orientation, double duration) {}
  virtual void didRecognizePanGesture(VelourViewController& container, platform::GestureRecognizer& recognizer) {}
  virtual void willShowMenuViewController(VelourViewController& container, platform::ViewController* menu) {}
  virtual void didShowMenuViewController(VelourViewController& container, platform::ViewController* menu) {}
  virtual void willHideMenuViewController(VelourViewController& container, platform::ViewController* menu) {}
  virtual void didHideMenuViewController(VelourViewController& container, platform::ViewController* menu) {}
  virtual void startShowMenuViewController(VelourViewController& container, platform::ViewController* menu) = 0;
};

class VelourContainerViewController : public platform::ViewController {
 public:
  VelourViewController* velourViewController() const { return velour_; }
  bool animateApperance() const { return animateApperance_; }
  void setAnimateApperance(bool animate) { animateApperance_ = animate; }
  // The panel and the backdrop (made when the overlay's view loads).
  const std::shared_ptr<platform::View>& containerView() const { return containerView_; }
  const std::shared_ptr<platform::Toolbar>& backgroundView() const { return backgroundView_; }
  bool alreadyStartShowMenu() const { return alreadyStartShowMenu_; }
  platform::Point containerOrigin() const { return containerOrigin_; }

  void show();
  void hide();
  void hideWithCompletionHandler(platform::OnceCallback<void()> handler);
  void resizeToSize(platform::Size size);
  void setContainerFrame(const platform::Rect& frame);
  void resetAlreadyShowVar() { alreadyStartShowMenu_ = false; }
  void panGestureRecognized(platform::GestureRecognizer& recognizer);
  void tapGestureRecognized(platform::GestureRecognizer& recognizer);
  // Puts the panel back against its edge after the overlay's size changed,
  // animated over `duration`: for the right direction the panel of the
  // menu size worked out for the container's bounds now sits at the right
  // edge, (W - w, 0, w, h); every other direction is left as it is.
  void fixLayoutWithDuration(double duration);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // The platform's rotation, then `fixLayoutWithDuration` with its duration.
  void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation, double duration) override;

 private:
  friend class VelourViewController;
  void containerFrameChanged(platform::View& panel);
  void startShow();
  // The panel shown or hidden (left direction; the others keep it where it is).
  platform::Rect panelFrame(bool shown) const;

  VelourViewController* velour_ = nullptr;
  bool animateApperance_ = false;
  std::shared_ptr<platform::View> containerView_;
  std::shared_ptr<platform::Toolbar> backgroundView_;
  bool alreadyStartShowMenu_ = false;
  platform::Point containerOrigin_;
  platform::KeyValueObservation frameObservation_;
};

class VelourViewController : public platform::ViewController {
 public:
  VelourViewController();
  VelourViewController(std::shared_ptr<platform::ViewController> contentViewController,
                       std::shared_ptr<platform::ViewController> menuViewController);
  ~VelourViewController() override;

  VelourContainerViewController& containerViewController() const { return *container_; }
  const std::shared_ptr<platform::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
  bool panGestureEnabled() const { return panGestureEnabled_; }
  void setPanGestureEnabled(bool enabled) { panGestureEnabled_ = enabled; }
  VelourDirection direction() const { return direction_; }
  void setDirection(VelourDirection direction) { direction_ = direction; }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  bool limitMenuViewSize() const { return limitMenuViewSize_; }
  void setLimitMenuViewSize(bool limit) { limitMenuViewSize_ = limit; }
  platform::Size menuViewSize() const { return menuViewSize_; }
  // Also turns `automaticSize` off.
  void setMenuViewSize(platform::Size size);
  std::shared_ptr<VelourViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<VelourViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<platform::ViewController>& contentViewController() const { return content_; }
  void setContentViewController(std::shared_ptr<platform::ViewController> controller);
  const std::shared_ptr<platform::ViewController>& menuViewController() const { return menu_; }
  void setMenuViewController(std::shared_ptr<platform::ViewController> controller);
  bool visible() const { return visible_; }
  bool automaticSize() const { return automaticSize_; }
  void setAutomaticSize(bool automatic) { automaticSize_ = automatic; }
  platform::Size calculatedMenuViewSize() const { return calculatedMenuViewSize_; }

  void presentMenuViewController();
  void presentMenuViewControllerWithAnimatedApperance(bool animated);
  void hideMenuViewController();
  void hideMenuViewControllerWithCompletionHandler(platform::OnceCallback<void()> handler);
  void resizeMenuViewControllerToSize(platform::Size size);
  // The entry for pan recognisers outside the overlay.
  void panGestureRecognized(platform::GestureRecognizer& recognizer);

  void viewDidLoad() override;
  platform::ViewController* childViewControllerForStatusBarStyle() const override { return content_.get(); }
  platform::ViewController* childViewControllerForStatusBarHidden() const override { return content_.get(); }
  bool shouldAutorotate() const override;
  void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(platform::InterfaceOrientation from) override;

 private:
  friend class VelourContainerViewController;
  // The panel size for a content of `size` (see above).
  platform::Size menuSizeFor(platform::Size size) const;

  std::shared_ptr<VelourContainerViewController> container_;
  std::shared_ptr<platform::PanGestureRecognizer> pan_;
  bool panGestureEnabled_ = true;
  VelourDirection direction_ = VelourDirection::Left;
  double animationDuration_ = 0.35;
  bool limitMenuViewSize_ = false;
  platform::Size menuViewSize_;
  std::weak_ptr<VelourViewControllerDelegate> delegate_;
  std::shared_ptr<platform::ViewController> content_;
  std::shared_ptr<platform::ViewController> menu_;
  bool visible_ = false;
  bool automaticSize_ = true;
  platform::Size calculatedMenuViewSize_;
};

// The nearest ancestor of `controller` that is a side-menu container, or nullptr.
VelourViewController* velourViewController(const platform::ViewController& controller);
// Makes `controller` a child of `parent` with its view on top of the
// parent's view at `frame`, pinned to the four edges with zero margins.
void vl_displayController(platform::ViewController& parent, const std::shared_ptr<platform::ViewController>& controller,
                          const platform::Rect& frame);
// Takes `controller` out of `parent`: the move to no parent, the view
// removed, the controller removed.
void vl_hideController(platform::ViewController& parent, platform::ViewController& controller);
