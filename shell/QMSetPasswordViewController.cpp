/*
 * Drives the passcode settings screen, a table whose sections and switch states are rebuilt from
 * the passcode store on every reload. A tap on the auto sign-out switch writes its flag directly.
 * A tap on the lock switch, or a tap on the change row, presents a PinlockViewController. That
 * screen's delegate callbacks write or clear the stored code, reload the table and dismiss it.
 * Each presented passcode screen is kept in passcodeVC_ with this screen as its delegate, and the
 * reload after each answer brings the switches back in line with the store. The tenth failed entry
 * either locks the keypad or starts a three-step sign-out that reaches the shell even if this
 * screen is gone.
 */
#include "shell/QMSetPasswordViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "session/QMAPIClient.h"
#include "shell/QMSetPhotoUploadViewController.h"
#include "shell/QMSettingTable.h"
#include "shell/QMSetViewController.h"

using namespace platform;

namespace {

constexpr const char* kSceneName = "QMSetPasswordViewController";
// Compared for equality with the attempt count the passcode screen reports, so only the tenth
// failure acts; attempts 1 to 9 and any count past 10 are ignored.
constexpr long kPasscodeFailureLimit = 10;

// Drops the event when no analytics instance exists; properties default to none.
void trackEvent(unsigned long event, std::optional<Dict> properties = std::nullopt) {
  if (auto tracker = FDAnalytics::sharedInstance()) tracker->trackEvent(event, std::move(properties));
}

}  // namespace

// Each scene name maps to a factory that makes a fresh shared instance. Shared ownership is what
// lets self() call shared_from_this later.
void QMRegisterSettingStoryboard() {
  Storyboard::registerStoryboard(
      kQMSettingStoryboardName,
      {{},
       {{kSceneName, {[] { return std::make_shared<QMSetPasswordViewController>(); }, {}}},
        {"QMSetViewController", {[] { return std::make_shared<QMSetViewController>(); }, {}}},
        {"QMSetPhotoUploadViewController", {[] { return std::make_shared<QMSetPhotoUploadViewController>(); }, {}}}}});
}

QMSetPasswordViewController::QMSetPasswordViewController() = default;

// Valid only once the screen is owned by a shared_ptr, as the storyboard factories ensure. The
// table and the passcode screen receive weak pointers built from it.
std::shared_ptr<QMSetPasswordViewController> QMSetPasswordViewController::self() {
  return std::static_pointer_cast<QMSetPasswordViewController>(shared_from_this());
}

void QMSetPasswordViewController::loadView() {
  // viewDidLoad dereferences tableView_ without a check, so it relies on this running first.
  tableView_ = QMLoadSettingTable(*this, TableViewCellStyle::Default, kQMSetPasswordCellIdentifier);
}

void QMSetPasswordViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  setTitle("密码锁");
  addBackButton(*this);
  setPageName("setPassView");
  tableView_->setRowHeight(kQMSetPasswordRowHeight);
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self()));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self()));
}

void QMSetPasswordViewController::backItemClicked() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

std::int64_t QMSetPasswordViewController::numberOfSectionsInTableView(TableView&) {
  // Sections 1 (auto sign-out) and 2 (change) exist only while a passcode is stored. For example,
  // turning the lock off drops the count from 3 to 1 at the next reload.
  return QMPrefsHelper::sharedHelper().enterKeyExists() ? 3 : 1;
}

std::int64_t QMSetPasswordViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return 1; }

std::shared_ptr<TableViewCell> QMSetPasswordViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                          IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kQMSetPasswordCellIdentifier, indexPath);
  // Cells are reused, so the accessory, alignment and selection style are reset before each row
  // sets its own. Otherwise a centred cell or a switch could carry over into another row.
  cell->setAccessoryView(nullptr);
  cell->textLabel().setTextAlignment(TextAlignment::Natural);
  cell->setSelectionStyle(TableViewCellSelectionStyle::Default);
  if (indexPath.section == 2) {
    cell->textLabel().setText("更改密码");
    cell->textLabel().setTextAlignment(TextAlignment::Center);
    return cell;
  }
  const bool passcodeRow = indexPath.section == 0;
  cell->textLabel().setText(passcodeRow ? "密码锁" : "自动登出");
  // A new switch is made on every call, so its state always comes from the store rather than from
  // an earlier tap.
  auto switcher = std::make_shared<Switch>();
  switcher->setTag(passcodeRow ? 0 : 1);
  switcher->setOn(passcodeRow ? QMPrefsHelper::sharedHelper().enterKeyExists()
                              : QMPrefsHelper::sharedHelper().autoLogout().value_or(false));
  // The action captures the switch as a raw pointer and the screen weakly. This keeps the switch
  // from holding a shared pointer to itself, and the table the screen owns from keeping the screen
  // alive.
  Switch* raw = switcher.get();
  switcher->addTarget(ControlAction{"switchChanged:", bindWeak(std::weak_ptr<QMSetPasswordViewController>(self()),
                                                               [raw](QMSetPasswordViewController& screen) {
                                                                 screen.switchChanged(*raw);
                                                               })},
                      kControlEventTouchUpInside);
  cell->setAccessoryView(switcher);
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  return cell;
}

std::optional<std::string> QMSetPasswordViewController::tableViewTitleForFooterInSection(TableView&,
                                                                                         std::int64_t section) {
  // Only the auto sign-out section has a footer; its wording depends on CommonUtil::isIOS7.
  if (section != 1) return std::nullopt;
  return std::string(CommonUtil::isIOS7() ? "若连续十次输入错误密码，云舟将自动登出" : "若连续十次输入错误密码，将自动登出");
}

std::optional<double> QMSetPasswordViewController::tableViewHeightForRowAtIndexPath(TableView&, IndexPath) {
  return kQMSetPasswordRowHeight;
}

bool QMSetPasswordViewController::tableViewShouldHighlightRowAtIndexPath(TableView&, IndexPath indexPath) {
  // Only the change row highlights, matching the one row that reacts to selection.
  return indexPath.section == 2;
}

void QMSetPasswordViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  if (indexPath.section == 2) changePasscode();
}

void QMSetPasswordViewController::switchChanged(Switch& switcher) {
  assertOnMain();
  // Needs the switch to be held by a shared_ptr, which the cell code's make_shared provides.
  currentSwitcher_ = std::static_pointer_cast<Switch>(switcher.shared_from_this());
  const bool on = switcher.isOn();
  // The event is sent for both switches before acting, with the on or off value taken from the new
  // state.
  trackEvent(3074, Dict{{StringFromQMFDKey(300), Value(StringFromQMFDValue(3006))},
                        {StringFromQMFDKey(304), Value(StringFromQMFDValue(on ? 3014 : 3015))}});
  if (switcher.tag() == 1) {
    QMPrefsHelper::sharedHelper().setAutoLogout(on);
  } else if (switcher.tag() == 0) {
    // A switch that is now off means turning the lock off.
    togglePasscode(!on);
  }
}

void QMSetPasswordViewController::togglePasscode(bool turningOff) {
  const auto code = QMPrefsHelper::sharedHelper().enterKey();
  const bool stored = code && !code->empty();
  // Examples: switch turned off gives TurnOff. Switch turned on while a non-empty code is stored
  // gives Enter. Switch turned on with no non-empty code gives Set.
  const long action = turningOff ? kPinlockActionTurnOff : stored ? kPinlockActionEnter : kPinlockActionSet;
  // Set starts with no code; the other actions receive the stored one to check against.
  showPasscodeScreen(action, action == kPinlockActionSet ? std::nullopt : code);
}

void QMSetPasswordViewController::changePasscode() {
  showPasscodeScreen(kPinlockActionChange, QMPrefsHelper::sharedHelper().enterKey());
}

void QMSetPasswordViewController::showPasscodeScreen(long action, const std::optional<std::string>& code) {
  // Replaces any earlier passcode screen, which stays held here until the next one is shown.
  passcodeVC_ = std::make_shared<PinlockViewController>(action);
  passcodeVC_->setDelegate(std::weak_ptr<PinlockViewControllerDelegate>(self()));
  passcodeVC_->setSimple(true);
  if (code) passcodeVC_->setPasscode(*code);
  presentViewController(passcodeVC_, true);
}

void QMSetPasswordViewController::finishPasscodeScreen() {
  // Reloading before dismissal rebuilds each switch from the store. That is what returns a
  // cancelled flip to its old position and changes the section count.
  tableView_->reloadData();
  dismissViewControllerAnimated(true);
}

void QMSetPasswordViewController::PinlockViewControllerDidCancel(PinlockViewController&) { finishPasscodeScreen(); }

void QMSetPasswordViewController::PinlockViewControllerDidSetPasscode(PinlockViewController& controller) {
  QMPrefsHelper::sharedHelper().setEnterKey(controller.passcode());
  finishPasscodeScreen();
}

void QMSetPasswordViewController::PinlockViewControllerDidChangePasscode(PinlockViewController& controller) {
  QMPrefsHelper::sharedHelper().setEnterKey(controller.passcode());
  finishPasscodeScreen();
}

void QMSetPasswordViewController::PinlockViewControllerDidEnterPasscode(PinlockViewController& controller) {
  // An entry under TurnOff, or under any action but Enter, clears the code. Enter, used when
  // turning the lock on while a code is already stored, keeps it.
  if (controller.action() != kPinlockActionEnter) QMPrefsHelper::sharedHelper().setEnterKey(std::nullopt);
  if (togglePasscodeBlock_) togglePasscodeBlock_();
  // Flushes the user defaults so the cleared or kept code is written before the screen closes.
  UserDefaults::standard().synchronize();
  finishPasscodeScreen();
}

void QMSetPasswordViewController::PinlockViewControllerDidFailToEnterPasscode(PinlockViewController& controller,
                                                                             long failedAttempts) {
  if (failedAttempts != kPasscodeFailureLimit) return;
  // A missing auto sign-out preference counts as off, so the keypad is locked instead.
  if (QMPrefsHelper::sharedHelper().autoLogout().value_or(false)) {
    signOutAutomatically();
    return;
  }
  controller.lockKeyboard();
}

void QMSetPasswordViewController::signOutAutomatically() {
  const std::weak_ptr<QMSetPasswordViewController> weak = self();
  // Three steps: show a loading tip, end the API session and clear the preferences, then hide the
  // tip and ask the shell to log the user out.
  addOperationWithBeginBlock(
      [weak] {
        // The first and last steps reach the screen only through this weak pointer. If the screen
        // is gone they skip its part, while the sign-out itself still runs.
        if (auto screen = weak.lock()) screen->showloadingTip("正在退出登录...");
      },
      [] {
        trackEvent(3020);
        QMAPIClient::sharedInstance().logout();
        QMPrefsHelper::sharedHelper().clearPreferences();
      },
      [weak] {
        if (auto screen = weak.lock()) screen->hideLoadingTip();
        // Runs whether or not the screen still exists.
        if (auto shell = QMApplicationShell::shared()) shell->logoutCurrentUser();
      });
}

void QMSetPasswordViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  // Repeated in viewDidAppear, since the bar may not have its final place at this point.
  if (tableView_) QMKeepSettingTableBelowBar(*this, *tableView_);
}

void QMSetPasswordViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // The bar has its place once the screen shows.
  if (tableView_) QMKeepSettingTableBelowBar(*this, *tableView_);
}
