/*
 * Keeps the window's root container in step with the sign-in state and runs the after-login
 * checks: the once-per-installation backup guide and the passcode lock. Signing in builds a new
 * menu and its default content and then runs the checks, while signing out puts the login
 * storyboard's guide scene in as content. The checks run only when a menu exists and the view is
 * loaded, so they are retried from viewDidLoad and, for the lock, from every will-enter-foreground
 * notification. The lock is one lazily made PinlockViewController held in passcode_. It is laid
 * over the container's view, faded out on success or sign-out, and released in the fade's
 * completion.
 */
#include "shell/QMRootViewController.h"

#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "app/View/QMProgressController.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/view_animation.h"
#include "platform/ui/window.h"
#include "login/QMLoginStoryboard.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Models/QMConfig.h"
#include "session/QMAPIClient.h"
#include "shell/QMMenuViewController.h"

using namespace platform;

QMRootViewController::QMRootViewController() = default;

std::shared_ptr<QMRootViewController> QMRootViewController::create(bool userLoggedIn) {
  auto root = std::make_shared<QMRootViewController>();
  // Setting the content here runs _processAfterLoginCheck while the view is not yet loaded, so the
  // check stops at once; viewDidLoad runs it again once the view exists.
  root->_setContentViewControllerByUserLogin(userLoggedIn);
  root->setDirection(VelourDirection::Left);
  root->setLimitMenuViewSize(true);
  root->setAnimationDuration(0.35);
  const MenuViewSize size = ::menuViewSize();
  root->setMenuViewSize(Size{size.width, size.height});
  // The observer holds the container weakly, so it never keeps the container alive; keeping the
  // returned observation in foreground_ keeps it registered.
  root->foreground_ = NotificationCenter::defaultCenter().addObserver(
      kApplicationWillEnterForegroundNotification, nullptr, DispatchQueue::mainQueue(),
      bindWeak(std::weak_ptr<QMRootViewController>(root),
               [](QMRootViewController& r, const Notification&) { r._applicationWillEnterForeground(); }));
  return root;
}

std::shared_ptr<QMRootViewController> QMRootViewController::self() {
  // Only valid while a shared_ptr owns the container, as create arranges; the delegates and
  // completions below are all built from it.
  return std::static_pointer_cast<QMRootViewController>(shared_from_this());
}

void QMRootViewController::showMainView() { _setContentViewControllerByUserLogin(true); }

void QMRootViewController::showLoginView() { _setContentViewControllerByUserLogin(false); }

bool QMRootViewController::isMainWindowPresented() const { return menuViewController() != nullptr && isViewLoaded(); }

void QMRootViewController::_setContentViewControllerByUserLogin(bool loggedIn) {
  assertOnMain();
  if (loggedIn) {
    auto menu = std::make_shared<QMMenuViewController>();
    setMenuViewController(menu);
    setContentViewController(menu->defaultContentViewController());
    _processAfterLoginCheck();
    return;
  }
  // Dismissed first and without animation, so a screen presented over the main content cannot stay
  // over the welcome screen.
  if (presentedViewController()) dismissViewControllerAnimated(false);
  setMenuViewController(nullptr);
  setContentViewController(Storyboard::storyboardWithName(kQMLoginStoryboardName)
                               ->instantiateViewControllerWithIdentifier(kQMGuideViewControllerIdentifier));
}

void QMRootViewController::viewDidLoad() {
  VelourViewController::viewDidLoad();
  _processAfterLoginCheck();
}

void QMRootViewController::_processAfterLoginCheck() {
  if (!isMainWindowPresented()) return;
  _showUserGuideIfNeeded();
  _showPasscodeIfNeeds();
}

void QMRootViewController::_showUserGuideIfNeeded() {
  auto& defaults = UserDefaults::standard();
  if (defaults.boolForKey(kQMBackupGuideShownKey)) return;
  // The guide gets the container as a weak delegate, so its buttons reach shareGuideViewOnClicked…
  // without the guide owning the container.
  auto guide = QMAfterLoginGuideView::instanceWithDelegate(std::weak_ptr<QMAfterLoginGuideViewDelegate>(self()));
  Rect windowBounds = Screen::main().bounds();
  // Falls back to the main screen's bounds when there is no application delegate or it has no
  // window.
  if (auto delegate = Application::shared().delegate()) {
    if (auto window = delegate->window()) windowBounds = window->bounds();
  }
  const Rect screen = Screen::main().bounds();
  auto carrier = std::make_shared<ScrollView>(windowBounds);
  carrier->setShowsHorizontalScrollIndicator(false);
  carrier->setShowsVerticalScrollIndicator(false);
  carrier->setPagingEnabled(true);
  carrier->setBounces(false);
  carrier->setContentSize(screen.size);
  carrier->setTag(kQMGuideCarrierTag);
  view()->addSubview(carrier);
  guide->setFrame(Rect{0, 0, screen.size.width, screen.size.height});
  carrier->addSubview(guide);
  // Once per installation, answered or not.
  defaults.setBool(kQMBackupGuideShownKey, true);
  defaults.synchronize();
}

void QMRootViewController::removeGuideCarrier(View& guide) {
  View* carrier = guide.superview();
  // Only a parent bearing the carrier tag is removed; a guide moved into another view leaves that
  // view in place.
  if (carrier && carrier->tag() == kQMGuideCarrierTag) carrier->removeFromSuperview();
}

void QMRootViewController::shareGuideViewOnClickedConfirmBtn(QMAfterLoginGuideView& view, Button&) {
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  removeGuideCarrier(view);
}

void QMRootViewController::shareGuideViewOnClickedCancelBtn(QMAfterLoginGuideView& view, Button&) {
  removeGuideCarrier(view);
}

void QMRootViewController::_applicationWillEnterForeground() {
  // Signed out, the lock never shows (the welcome screen has no passcode).
  if (isMainWindowPresented()) _showPasscodeIfNeeds();
}

std::shared_ptr<PinlockViewController> QMRootViewController::passcodeViewController() {
  if (!passcode_) {
    passcode_ = std::make_shared<PinlockViewController>(kQMPasscodeLockAction);
    passcode_->setDelegate(std::weak_ptr<PinlockViewControllerDelegate>(self()));
    passcode_->setSimple(true);
  }
  // The expected code is read on every call, so a passcode changed since the lock was made is the
  // one checked; with none stored it expects an empty string.
  passcode_->setPasscode(QMPrefsHelper::sharedHelper().enterKey().value_or(""));
  passcode_->setFailedAttempts(0);
  // Each new showing starts from zero failures, which is why this runs only when the lock is about
  // to be added, not when one is already on screen.
  passcode_->resetFailedAttempts();
  return passcode_;
}

void QMRootViewController::_showPasscodeIfNeeds() {
  assertOnMain();
  if (!QMPrefsHelper::sharedHelper().enterKeyExists()) {
    _hideAndReleasePasscodeViewController();
    return;
  }
  // Never stacked: a lock on screen stays as it is.
  if (passcode_ && passcode_->isViewLoaded() && passcode_->view()->superview()) return;
  // The progress overlay would otherwise sit above or compete with the lock.
  QMProgressController::dismiss();
  if (presentedViewController()) {
    // The lock is added only in the dismissal's completion, after the presented screen is gone; if
    // the container has died by then nothing happens.
    dismissViewControllerAnimated(false, bindWeak(std::weak_ptr<QMRootViewController>(self()),
                                                  &QMRootViewController::addPasscodeView));
    return;
  }
  addPasscodeView();
}

void QMRootViewController::addPasscodeView() {
  // A foregrounding while the dismissal ran may have laid the lock already.
  if (passcode_ && passcode_->isViewLoaded() && passcode_->view()->superview()) return;
  auto lock = passcodeViewController();
  const auto& lockView = lock->view();
  lockView->setAlpha(1);
  // Sized to the container's current bounds and made flexible, so it keeps covering the container
  // on later size changes.
  lockView->setFrame(view()->bounds());
  lockView->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  view()->addSubview(lockView);
}

void QMRootViewController::_hideAndReleasePasscodeViewController() {
  if (!passcode_) return;
  // A local copy keeps this lock alive for the completion even if passcode_ is reset or replaced
  // meanwhile.
  auto lock = passcode_;
  // A lock whose view never loaded was never shown, so it is dropped at once with no fade.
  if (!lock->isViewLoaded()) {
    passcode_ = nullptr;
    return;
  }
  auto lockView = lock->view();
  View::animateWithDuration(
      kQMPasscodeFadeDuration, kQMPasscodeFadeDelay, kViewAnimationOptionShowHideTransitionViews,
      [lockView] { lockView->setAlpha(0); },
      bindWeak(std::weak_ptr<QMRootViewController>(self()),
               [lock](QMRootViewController& root, bool) {
                 lock->view()->removeFromSuperview();
                 // The field is cleared only if it still names this lock, so a lock made during
                 // the fade is kept.
                 if (root.passcode_ == lock) root.passcode_ = nullptr;
               }));
}

void QMRootViewController::PinlockViewControllerDidEnterPasscode(PinlockViewController&) {
  _hideAndReleasePasscodeViewController();
}

void QMRootViewController::PinlockViewControllerDidFailToEnterPasscode(PinlockViewController& controller,
                                                                      long failedAttempts) {
  // Only the count of exactly ten acts; counts below or above it return here unchanged.
  if (failedAttempts != kQMPasscodeFailureLimit) return;
  if (QMPrefsHelper::sharedHelper().autoLogout().value_or(false)) {
    // The same end of the session as turning the passcode off after ten
    // failures: a relaunch starts signed out, not with ten more tries.
    QMAPIClient::sharedInstance().logout();
    // Clearing the preferences also removes the stored passcode, so no later foregrounding brings
    // the lock back.
    QMPrefsHelper::sharedHelper().clearPreferences();
    if (auto shell = QMApplicationShell::shared()) shell->logoutCurrentUser();
    _hideAndReleasePasscodeViewController();
    return;
  }
  // Without auto sign-out the lock stays shown and only its keypad stops taking entries.
  controller.lockKeyboard();
}
