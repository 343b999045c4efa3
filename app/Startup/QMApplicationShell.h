// QMApplicationShell: what the screens below the application's top reach of
// the application delegate, as a narrow interface: the root container (to
// present over everything), switching it to the main screens after a
// sign-in (`showMainView`) or to the welcome screen (`showLoginView`), and
// the local sign-out that every sign-out path ends with
// (`logoutCurrentUser`), and the slot of the action sheet shown last
// (`setActionSheet`, the delegate's `actionSheet`, which keeps the sheets
// the screens show; ignored by shells that keep none). The application delegate installs itself at launch
// with `install`; until then `shared()` answers nothing and callers do
// nothing.
//
// Threads: main thread only (the calls change screens); the slot itself is
// guarded, so installing from a test's set-up is safe.
// Ownership: the slot holds the installed shell.
// Failure: none; calls without an installed shell are the caller's to skip.
#pragma once

#include <memory>

namespace platform {
class ActionSheet;
class ViewController;
}  // namespace platform

class QMApplicationShell {
 public:
  virtual ~QMApplicationShell() = default;

  // The window's root container; nullptr before the launch made it.
  virtual std::shared_ptr<platform::ViewController> drawerController() = 0;
  virtual void showMainView() = 0;
  virtual void showLoginView() = 0;
  virtual void logoutCurrentUser() = 0;
  virtual void setActionSheet(std::shared_ptr<platform::ActionSheet> sheet) {}

  // The installed shell, or nothing.
  static std::shared_ptr<QMApplicationShell> shared();
  static void install(std::shared_ptr<QMApplicationShell> shell);
};
