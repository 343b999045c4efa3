// ViewController: the controller of one screen's view, with the platform's
// rules for loading the view, appearance, containment, presentation,
// rotation and the status bar.
//
// Making: a plain controller (`std::make_shared<T>()`); one whose view comes
// from a nib (`ViewController("Name")`: loading the view loads the nib with
// the controller as its owner, and the nib sets the view through `setView`);
// or one from a storyboard scene (storyboard.h). Controllers are always held
// by std::shared_ptr.
//
// The view is made on the first call of `view()`: `loadView` (the base loads
// the nib, else makes a plain view as large as the screen, flexible in width
// and height), then `viewDidLoad`. The controller is the view's owner
// (view.h): it hears the view's layout (`viewWillLayoutSubviews`,
// `viewDidLayoutSubviews`) and is its next responder.
//
// Appearance: a controller is disappeared, appearing, appeared or
// disappearing. `viewWillAppear` takes a disappeared or disappearing
// controller to appearing, `viewDidAppear` ends an appearing one,
// `viewWillDisappear` takes an appeared or appearing one to disappearing and
// `viewDidDisappear` ends it; a call that does not fit the state is not made,
// so every "will" is followed by its "did" or by the opposite "will" (a
// transition turned back). The calls come only while the view is in a
// visible window:
//   - the window's root controller, when it is set on a visible window or its
//     window is shown or hidden (window.h);
//   - a presented controller and its presenter (below);
//   - children: a container passes each of its own calls on to its children
//     whose views lie in its view (`shouldAutomaticallyForwardAppearanceMethods`,
//     true by default); the navigation and tab-bar controllers pass them to the
//     child they show and send their own calls around a change of that child;
//   - a child whose view enters or leaves a visible window while its parent
//     (which forwards automatically) has appeared: the "will" call as the view
//     starts to move and the "did" call when it has moved.
// The order of the calls for each action (root set, push and pop, present and
// dismiss, a child added or removed while visible) is fixed; it is the table
// "Life-cycle order" in docs/ARCHITECTURE.md. Containers send the calls with
// `beginAppearanceTransition` and `endAppearanceTransition`; a transition
// that is not animated ends on a later main-loop turn, after the layout pass.
// `isMovingToParentViewController` holds from `addChildViewController` until
// `didMoveToParentViewController(parent)`; `isMovingFromParentViewController`
// from `willMoveToParentViewController(nullptr)` until the child is removed;
// `isBeingPresented` from `presentViewController` until the controller has
// appeared; `isBeingDismissed` from the dismissal until it has disappeared.
//
// Containment: `addChildViewController` calls the child's
// `willMoveToParentViewController(this)` (a child of another parent leaves
// that one first); the caller then adds the child's view and calls
// `didMoveToParentViewController(this)`. To remove a child the caller calls
// `willMoveToParentViewController(nullptr)`, removes the view and calls
// `removeFromParentViewController`, which calls
// `didMoveToParentViewController(nullptr)`.
//
// Presentation: a controller presents through its top-most ancestor (the
// presentation context), so `presentedViewController` and
// `presentingViewController` of a child answer for that ancestor.
//   - Full screen: the presented view fills the window, above the presenter;
//     when the transition ends the presenter's view leaves the window, and it
//     comes back when the presented controller is dismissed.
//   - Form sheet: on a tablet a 540 x 620 sheet centred in the window over a
//     dimming view (black, alpha 0.4); the presenter stays in the window and
//     gets no appearance calls. On a phone a form sheet is full screen.
//   - Animated, the presented view slides up from below the window over
//     kModalTransitionDuration (durations.h) and slides down at dismissal.
//   - The completion runs after the last appearance call.
//   - Refused, with the platform's warning in the log and no completion: a
//     context that already presents ("Warning: Attempt to present <B> on <A>
//     which is already presenting <C>"), one whose view is not in a window
//     ("... whose view is not in the window hierarchy!"), and presenting or
//     dismissing while a presentation or dismissal of that context runs.
//   - `dismissViewControllerAnimated` on a context that presents dismisses its
//     presented controller and everything presented above it (the top one
//     gets the disappearance calls); on one that presents nothing but is
//     presented, the call goes to its presenter; with nothing to dismiss the
//     completion runs on a later turn.
//
// Rotation: Application::deliverDeviceOrientation (application.h) asks the
// controller that fills the key window (the top-most full-screen presented
// controller, else the root) `shouldAutorotate` and
// `supportedInterfaceOrientations`, and turns the interface when both allow
// it: `willRotateToInterfaceOrientation`, then inside the animation that
// turns the screen `willAnimateRotationToInterfaceOrientation`, and when it
// ends `didRotateFromInterfaceOrientation`, to the root and the controllers
// presented over it whose views are in the window. The base versions pass
// the calls on to the children that get appearance calls.
//
// Status bar: with view-controller-based appearance (status_bar.h) the bar
// asks the controller that fills the key window, following
// `childViewControllerForStatusBarStyle` (for the style) and
// `childViewControllerForStatusBarHidden` (for hiding) down as far as they
// answer a controller.
//
// Every controller hears the application's memory warning
// (`didReceiveMemoryWarning`).
//
// Threads: main thread only. Ownership: a parent owns its children, a
// presentation context owns the controller it presents, a controller owns its
// view, its navigation and tab-bar items and its toolbar items; the parent and
// presenter are plain back pointers, cleared when they go.
// Failure: programming mistakes raise platform::Exception (exception.h): a nib
// that does not set the view, an unknown nib, storyboard scene or segue
// (storyboard.h); refused presentations are logged warnings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/view.h"

namespace platform {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class Storyboard;
class StoryboardSegue;
class TabBarController;
class TabBarItem;

enum class ModalPresentationStyle { FullScreen = 0, FormSheet = 2 };
// How a presented controller is meant to enter: recorded and shown in the
// dump of its view ("flip-horizontal"); the headless presentation itself is
// the same for both.
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1 };

// The size of a form sheet on a tablet.
inline constexpr Size kFormSheetSize{540, 620};

class ViewController : public ViewOwner, public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  // A controller whose view is loaded from the nib `nibName` (storyboard.h).
  explicit ViewController(std::string nibName);
  ~ViewController() override;

  // The view.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // The view outlet: set by `loadView` or by the nib.
  void setView(std::shared_ptr<View> view);
  virtual void loadView();
  virtual void viewDidLoad() {}
  const std::string& nibName() const { return nibName_; }
  // The storyboard this controller was made from, or nullptr.
  const std::shared_ptr<Storyboard>& storyboard() const { return storyboard_; }
  const std::string& title() const { return title_; }
  // Also the title of the navigation item and the tab-bar item.
  void setTitle(std::string title);
  // "<QMMenuViewController: 0x...>", for logs.
  std::string description() const;
  // The class name without namespaces ("QMMenuViewController").
  std::string className() const { return classNameOf(typeid(*this)); }
  // Attributes other subsystems attach to this controller (object_attributes.h).
  ObjectAttributes& attributes() { return attributes_; }
  const ObjectAttributes& attributes() const { return attributes_; }

  // Appearance.
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
  // Appeared, or appearing.
  bool isAppearing() const;
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // Containment.
  ViewController* parentViewController() const { return parent_; }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(std::shared_ptr<ViewController> child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent);
  virtual void didMoveToParentViewController(ViewController* parent);

  // Presentation.
  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }
  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             OnceCallback<void()> completion = {});
  void dismissViewControllerAnimated(bool animated, OnceCallback<void()> completion = {});
  ViewController* presentedViewController() const;
  ViewController* presentingViewController() const;

  // Navigation, tabs and the toolbar.
  NavigationItem& navigationItem();
  // The nearest ancestor that is a navigation (tab-bar) controller.
  NavigationController* navigationController() const;
  TabBarController* tabBarController() const;
  TabBarItem& tabBarItem();
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
  const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

  // Segues of the storyboard scene this controller was made from: the
  // destination is made, `prepareForSegue` runs, then the segue performs.
  void performSegueWithIdentifier(const std::string& identifier, const Value& sender = {});
  virtual void prepareForSegue(StoryboardSegue& segue, const Value& sender) {}

  // Rotation.
  virtual bool shouldAutorotate() const { return true; }
  // All orientations on a tablet, all but upside down on a phone.
  virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
  virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const;
  InterfaceOrientation interfaceOrientation() const { return Screen::main().interfaceOrientation(); }
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration);
  virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration);
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from);

  // Status bar.
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual StatusBarAnimation preferredStatusBarUpdateAnimation() const { return StatusBarAnimation::Fade; }
  virtual ViewController* childViewControllerForStatusBarStyle() const { return nullptr; }
  virtual ViewController* childViewControllerForStatusBarHidden() const { return nullptr; }
  void setNeedsStatusBarAppearanceUpdate();

  virtual void didReceiveMemoryWarning() {}
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);

  // Responder chain: the view's superview, else the parent, else the presenter.
  Responder* nextResponder() const override;

  // ViewOwner: the view's moves between windows (see Appearance).
  void viewWillMoveToWindow(Window* window) override;
  void viewDidMoveToWindow(Window* window) override;

 protected:
  // The children that get this controller's appearance and rotation calls.
  virtual std::vector<ViewController*> childrenShown() const;
  // The container's own hooks for the bars: a child's items changed.
  virtual void childToolbarItemsChanged(ViewController& child, bool animated) {}

 private:
  friend class NavigationController;
  friend class Storyboard;
  friend class TabBarController;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  struct ModalTransition;

  ViewController& presentationContext();
  const ViewController& presentationContext() const;
  void forgetChild(const ViewController* child);
  void finishModalTransition(const std::shared_ptr<ModalTransition>& transition);

  std::shared_ptr<View> view_;
  std::string nibName_;
  std::string title_;
  std::shared_ptr<Storyboard> storyboard_;
  std::string sceneIdentifier_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  // Presentation: the context owns what it presents; the presented one knows
  // its presenter and, as a sheet on a tablet, its dimming view.
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  std::shared_ptr<ModalTransition> modalTransition_;  // a presentation or dismissal of this context running
  std::shared_ptr<View> dimmingView_;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
  bool windowMove_ = false;  // an appearance call started by the view's move between windows
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool hidesBottomBarWhenPushed_ = false;
  bool editing_ = false;
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  std::shared_ptr<NavigationItem> navigationItem_;
  std::shared_ptr<TabBarItem> tabBarItem_;
  std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
  Observation memoryWarning_;
  ObjectAttributes attributes_;
};

namespace ui_internal {
// Whether `controller` is presented as a sheet (a form sheet on a tablet).
bool presentsAsSheet(const ViewController& controller);
// Ends, after the layout pass on a later main-loop turn, the appearance of
// each controller that is still appearing then.
void endAppearingAfterLayout(const std::vector<ViewController*>& controllers);
// Runs `changes` inside an animation of `duration` when `animated`, else at
// once; then `done` when the animation ends, or on a later main-loop turn
// (after the layout pass that the changes asked for).
void runTransition(bool animated, double duration, std::function<void()> changes, std::function<void()> done);
// The controller that fills `window`: the top-most full-screen controller
// presented over its root, else the root (nullptr without a root).
ViewController* controllerFillingWindow(const Window& window);
// The root of `window` and the controllers presented over it whose views are
// in the window, bottom to top.
std::vector<ViewController*> controllersInWindow(const Window& window);
}  // namespace ui_internal

}  // namespace platform
