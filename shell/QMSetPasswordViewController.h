// QMSetPasswordViewController: the passcode settings, scene
// "QMSetPasswordViewController" of the storyboard "QMSettingStoryboard"
// (`QMRegisterSettingStoryboard`), titled "密码锁", with the back button
// and the page name "setPassView".
//
// Its table draws what the passcode store holds each time: one section
// ("密码锁" with a switch, tag 0, on when a passcode is stored) without a
// passcode, three with one (also "自动登出", switch tag 1 on when
// `autoLogout`, with its footer; and "更改密码", centred); one row each, 42
// points high, cells "QMSetPasswordCell"; rows with a switch do not
// highlight. A switch sends `switchChanged` when a touch inside it ends:
// data-collection event 3074 {P300: V3006, P304: V3014 on / V3015 off};
// tag 1 writes `autoLogout` at once; tag 0 asks for the passcode screen
// (`togglePasscode`): off → action 2 with the stored code; on → action 1
// with the stored code when one is stored after all, else action 0.
// "更改密码" shows action 4 with the stored code. Each passcode screen is
// presented modally, animated, with this screen as its delegate (it
// handles cancel). Every answer reloads the table (a flipped switch that
// was cancelled springs back) and dismisses the passcode screen, animated:
// a set or change stores the new code; an entry with action other than 1
// removes the code; an entry runs `togglePasscodeBlock` (when set) and
// synchronises the user defaults. Only the tenth failure acts: with
// `autoLogout` the user is signed out through the base screen's operation
// chain ("正在退出登录..." shown; on its queue event 3020, QMAPIClient
// `logout`, `clearPreferences`; then the tip hidden and the application's
// `logoutCurrentUser`, also when the screen is gone), else the passcode
// screen's keypad locks for a minute.
//
// Threads: main thread only, except the sign-out's middle step (the base
// screens' work queue). Ownership: the screen holds the passcode screen
// shown (`passcodeVC`) and the switch touched last; the chain's first and
// last steps hold the screen weakly. Failure: none of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Pinlock/PinlockViewController.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"

inline constexpr const char* kQMSettingStoryboardName = "QMSettingStoryboard";
inline constexpr const char* kQMSetPasswordCellIdentifier = "QMSetPasswordCell";
inline constexpr double kQMSetPasswordRowHeight = 42;

// Registers "QMSettingStoryboard" with the scenes of the settings screen,
// the photo backup settings and the passcode settings.
void QMRegisterSettingStoryboard();

class QMSetPasswordViewController : public QMBaseViewController,
                                    public PinlockViewControllerDelegate,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMSettingStoryboardName); }

  QMSetPasswordViewController();

  const std::function<void()>& togglePasscodeBlock() const { return togglePasscodeBlock_; }
  void setTogglePasscodeBlock(std::function<void()> block) { togglePasscodeBlock_ = std::move(block); }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<PinlockViewController>& passcodeVC() const { return passcodeVC_; }
  platform::Switch* currentSwitcher() const { return currentSwitcher_.get(); }

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidLoad() override;

  void switchChanged(platform::Switch& switcher);
  void togglePasscode(bool turningOff);
  void changePasscode();
  void backItemClicked();

  // Table.
  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                              std::int64_t section) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  bool tableViewShouldHighlightRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

  // Passcode screen.
  bool handlesCancel() const override { return true; }
  void PinlockViewControllerDidCancel(PinlockViewController& controller) override;
  void PinlockViewControllerDidSetPasscode(PinlockViewController& controller) override;
  void PinlockViewControllerDidEnterPasscode(PinlockViewController& controller) override;
  void PinlockViewControllerDidChangePasscode(PinlockViewController& controller) override;
  void PinlockViewControllerDidFailToEnterPasscode(PinlockViewController& controller, long failedAttempts) override;

 private:
  std::shared_ptr<QMSetPasswordViewController> self();
  void showPasscodeScreen(long action, const std::optional<std::string>& code);
  void finishPasscodeScreen();
  void signOutAutomatically();

  std::function<void()> togglePasscodeBlock_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::Switch> currentSwitcher_;
  std::shared_ptr<PinlockViewController> passcodeVC_;
};
