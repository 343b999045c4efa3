// The navigation controllers that hold the side menu's content screens, the
// menu's storyboard segues and the names the menu shares with the screens
// below the application's top.
//
// QMBaseNav (a navigation controller that is its own navigation delegate and
// the delegate of its recognisers):
//   - Loading (`viewDidLoad`): it becomes its own delegate and the delegate
//     of the interactive pop recogniser; its bar keeps a fixed full height
//     while the status bar is hidden (navigation_bar_fixed_height.h); the
//     drawer pan (`drawerPanGesture`) is made with `panGestureRecognized` as
//     its action and the controller as its delegate, on the controller's view.
//   - `panGestureRecognized`: editing ends in the controller's view and in the
//     side-menu container's view (the keyboard goes), then the container's
//     `panGestureRecognized` moves the panel. Without a container above, the
//     pan does nothing more.
//   - `pushViewController`: `isPushingViewController` is true from the start
//     of a push until `didShowViewController`, which clears it and enables the
//     drawer pan exactly while the stack holds one screen.
//   - `gestureRecognizerShouldBegin`: the pop only with two or more screens
//     and no push running; the drawer pan only from a touch left of half the
//     screen's width (in the recogniser's view).
//   - Orientation: `shouldAutorotate` asks the top screen; presentation in
//     portrait; on a tablet the top screen's orientations, on a phone portrait
//     only; `shouldAutorotateToInterfaceOrientation` portrait only. Status
//     bar: the default style.
//   - `setDrawerPanGestureEnable` switches the drawer pan (the album screens'
//     time scroll bar turns it off while its handle is enlarged).
// QMFolderNav always rotates; QMContactNav, QMPictureNav and QMTabBar add
// nothing (storyboards name them).
// QMMenuSegue makes the destination the content of the source's side-menu
// container; QMDrawerSegue has that container present it, animated. Without
// a container above the source, neither does anything.
//
// Threads: main thread only. Ownership: the controller owns its recogniser;
// every delegate link to itself is weak and is cleared when it goes.
// Failure: none.
#pragma once

#include <memory>

#include "platform/ui/bars.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"

// Posted by the side menu the first time its photos row makes the photo tabs.
inline constexpr const char* QMMenuDidSelectedPhotoRowNotification = "QMMenuDidSelectedPhotoRowNotification";

class QMBaseNav : public platform::NavigationController,
                  public platform::NavigationControllerDelegate,
                  public platform::GestureRecognizerDelegate {
 public:
  QMBaseNav() = default;
  explicit QMBaseNav(std::shared_ptr<platform::ViewController> rootViewController);
  ~QMBaseNav() override;

  // Made when the view loads; nullptr before.
  const std::shared_ptr<platform::PanGestureRecognizer>& drawerPanGesture() const { return drawerPan_; }
  bool isPushingViewController() const { return pushing_; }
  void setDrawerPanGestureEnable(bool enable);
  void panGestureRecognized(platform::GestureRecognizer& recognizer);

  void viewDidLoad() override;
  void pushViewController(std::shared_ptr<platform::ViewController> controller, bool animated) override;
  void didShowViewController(platform::NavigationController& navigationController,
                             platform::ViewController& viewController, bool animated) override;
  bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;

  bool shouldAutorotate() const override;
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
  platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;
  platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::Default; }

 private:
  std::shared_ptr<platform::PanGestureRecognizer> drawerPan_;
  bool pushing_ = false;
};

class QMFolderNav : public QMBaseNav {
 public:
  using QMBaseNav::QMBaseNav;
  bool shouldAutorotate() const override { return true; }
};

class QMContactNav : public QMBaseNav {
 public:
  using QMBaseNav::QMBaseNav;
};

class QMPictureNav : public QMBaseNav {
 public:
  using QMBaseNav::QMBaseNav;
};

class QMTabBar : public platform::TabBar {};

class QMMenuSegue : public platform::StoryboardSegue {
 public:
  using StoryboardSegue::StoryboardSegue;
  void perform() override;
};

class QMDrawerSegue : public platform::StoryboardSegue {
 public:
  using StoryboardSegue::StoryboardSegue;
  void perform() override;
};
