// QMRootViewController: the window's root for the whole run, a side-menu
// container (app/VelourViewController) whose content follows the sign-in
// state:
//   - signed in (`showMainView`): a new side menu (QMMenuViewController) every
//     time, its default content (the main screens' navigation controller) as
//     the content, then the after-login checks;
//   - signed out (`showLoginView`): a presented screen is dismissed without
//     animation, the menu removed (it cannot be opened), and the scene
//     "QMGuideViewController" of the storyboard "LoginStoryboard" becomes the
//     content.
// Settings, made once at creation: the left direction, `limitMenuViewSize`,
// an animation of 0.35 s and the panel size of `menuViewSize()` (CommonUtil).
//
// After-login checks (only while `isMainWindowPresented`: a menu exists and
// the view is loaded; also at `viewDidLoad`):
//   1. the backup guide, once per installation: unless the user default
//      "backup_guide_should_not_show21" is set, a paging scroll view tagged
//      kQMGuideCarrierTag with the application window's bounds (no
//      indicators, no bouncing, content size of the main screen) is laid over
//      the content with the guide (QMAfterLoginGuideView) in it, and the
//      default is set at once. Confirm turns automatic backup on (QMConfig);
//      confirm and cancel both remove the carrier when it bears the tag;
//   2. the passcode lock (below).
//
// The passcode lock, also on every will-enter-foreground notification for the
// container's life: without a stored passcode (QMPrefsHelper
// `enterKeyExists`) a lock that is shown goes away; a lock already on screen
// stays as it is (never stacked, its failed attempts kept); else the
// progress overlay is dismissed and the lock (PinlockViewController, action
// 3, simple, expecting the stored code, failed attempts reset) is laid over
// the container's own view, after a presented screen has been dismissed
// without animation when there is one. A correct entry fades the lock out:
// after 0.3 s, over 0.3 s (options 256), alpha to 0; then its view leaves
// and the lock is released. The tenth failure with the auto sign-out
// setting on ends the session (QMAPIClient `logout`, the preferences
// cleared, then the application's `logoutCurrentUser` through
// QMApplicationShell) and fades the lock out; with it off the lock's keypad
// is locked. Other counts change nothing here.
//
// Threads: main thread only. Ownership: the container owns the lock while
// it shows; the guide's carrier belongs to the view tree; the lock and the
// guide hold the container weakly as their delegate; the foreground observer
// and the animation completions hold it weakly.
// Failure: a missing storyboard or scene is an application error and
// raises (platform/ui/storyboard.h).
#pragma once

#include <memory>

#include "app/Pinlock/PinlockViewController.h"
#include "app/VelourViewController/VelourViewController.h"
#include "app/View/QMAfterLoginGuideView.h"
#include "platform/core/notification_center.h"

inline constexpr const char* kQMBackupGuideShownKey = "backup_guide_should_not_show21";
inline constexpr std::int64_t kQMGuideCarrierTag = 627589;
inline constexpr long kQMPasscodeLockAction = 3;
inline constexpr long kQMPasscodeFailureLimit = 10;
inline constexpr double kQMPasscodeFadeDelay = 0.3;
inline constexpr double kQMPasscodeFadeDuration = 0.3;

class QMRootViewController : public VelourViewController,
                             public PinlockViewControllerDelegate,
                             public QMAfterLoginGuideViewDelegate {
 public:
  // initWithUserLoggedIn:
  static std::shared_ptr<QMRootViewController> create(bool userLoggedIn);

  void showMainView();
  void showLoginView();
  bool isMainWindowPresented() const;

  // The lock while one exists (reading it does not make one).
  const std::shared_ptr<PinlockViewController>& currentPasscodeViewController() const { return passcode_; }

  void viewDidLoad() override;

  void PinlockViewControllerDidEnterPasscode(PinlockViewController& controller) override;
  void PinlockViewControllerDidFailToEnterPasscode(PinlockViewController& controller, long failedAttempts) override;
  void shareGuideViewOnClickedConfirmBtn(QMAfterLoginGuideView& view, platform::Button& button) override;
  void shareGuideViewOnClickedCancelBtn(QMAfterLoginGuideView& view, platform::Button& button) override;

  QMRootViewController();

 private:
  std::shared_ptr<QMRootViewController> self();
  void _setContentViewControllerByUserLogin(bool loggedIn);
  void _processAfterLoginCheck();
  void _showUserGuideIfNeeded();
  void _showPasscodeIfNeeds();
  void _hideAndReleasePasscodeViewController();
  void _applicationWillEnterForeground();
  // The lock, made when there is none, set up for a new entry.
  std::shared_ptr<PinlockViewController> passcodeViewController();
  void addPasscodeView();
  static void removeGuideCarrier(platform::View& guide);

  std::shared_ptr<PinlockViewController> passcode_;
  platform::Observation foreground_;
};
