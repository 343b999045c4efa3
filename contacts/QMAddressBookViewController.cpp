/*
 * Runs an address-book screen that shows the local contact count, the server count and the last
 * backup or restore, and lets the user start a backup or a restore. A registered nib builds the
 * view and passes its labels and views to setOutlets, and viewDidLoad then adds two buttons whose
 * taps open a confirmation action sheet. Confirming sets actionType_, shows an activity overlay,
 * keeps the screen awake and asks the shared manager to do the work. The manager's notifications,
 * wired in registerObservers, are reposted to the main loop. On finish the overlay fades, the time
 * is saved to prefs, and after a delay a success message keyed on actionType_ appears before
 * actionType_ goes back to kActionNone.
 */
#include "contacts/QMAddressBookViewController.h"

#include <charconv>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "app/View/QMProgressController.h"
#include "contacts/QMAddressBookManager.h"
#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/text/date_format.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

constexpr const char* kStoryboardName = "QMAddressBookStoryboard";
constexpr const char* kSceneName = "QMAddressBookViewController";
constexpr const char* kViewNibName = "QMAddressBookView";
constexpr const char* kPageName = "addressbookView";
constexpr const char* kWaitText = "请稍候......";
constexpr const char* kReadingText = "正在读取...";
constexpr const char* kReadFailedText = "读取失败";
constexpr const char* kNoNetworkText = "网络不可用哦~";
constexpr const char* kCancelTitle = "取消";

// Shared styling for the local and server count labels, so the two numbers side by side look the
// same.
std::shared_ptr<Label> countLabel(const Rect& frame) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(Font::boldSystemFontOfSize(24));
  label->setTextAlignment(TextAlignment::Center);
  label->setTextColor(Color::white(0.2));
  return label;
}

// The storyboard's view: the counts and the last operation on a white band
// below the buttons' places.
std::vector<std::shared_ptr<Responder>> addressBookViewNib(Responder* owner) {
  auto view = std::make_shared<View>(Rect::make(0, 0, 320, 568));
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  auto backup = std::make_shared<View>(Rect::make(12, 20, 296, 60));
  auto restore = std::make_shared<View>(Rect::make(12, 90, 296, 60));
  auto info = std::make_shared<View>(Rect::make(0, 170, 320, 110));
  info->setBackgroundColor(Color::whiteColor());
  info->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  auto local = countLabel(Rect::make(20, 15, 130, 40));
  auto server = countLabel(Rect::make(170, 15, 130, 40));
  server->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin);
  auto lastSync = std::make_shared<Label>(Rect::make(20, 70, 280, 24));
  lastSync->setFont(Font::systemFontOfSize(13));
  lastSync->setTextAlignment(TextAlignment::Center);
  lastSync->setTextColor(Color::grayColor());
  lastSync->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  info->addSubview(local);
  info->addSubview(server);
  info->addSubview(lastSync);
  view->addSubview(backup);
  view->addSubview(restore);
  view->addSubview(info);
  // The outlets are wired only when the owner really is this controller; any other owner gets the
  // view back unwired. The argument order must match setOutlets: lastSync, local, server, restore,
  // backup, info.
  if (auto* screen = dynamic_cast<QMAddressBookViewController*>(owner)) {
    screen->setView(view);
    screen->setOutlets(lastSync, local, server, restore, backup, info);
  }
  return {view};
}

// Maps actionType_ to the overlay's first line. An unlisted value returns an empty string, which
// showloadingView takes as a sign to leave the overlay's labels untouched.
std::string firstLineWhenShown(std::int32_t type) {
  switch (type) {
    case QMAddressBookViewController::kActionNone: return "正在读取通讯录";
    case QMAddressBookViewController::kActionSync: return "正在准备同步通讯录";
    case QMAddressBookViewController::kActionBackup: return "正在准备备份通讯录";
    case QMAddressBookViewController::kActionRestore: return "正在准备恢复通讯录";
    default: return {};
  }
}

void trackEvent(unsigned long event) {
  // When no tracker instance is returned, the event is dropped silently.
  if (auto tracker = FDAnalytics::sharedInstance()) tracker->trackEvent(event);
}

// This timestamp is both saved to prefs and shown on screen, so its format is what
// showLastOperation shows after a relaunch.
std::string nowText() { return DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(Date{Clock::now()}); }

}  // namespace

// Must run before the scene is created, because the constructor loads its view by kViewNibName and
// that name resolves to addressBookViewNib only once it is registered.
void QMRegisterContactsInterface() {
  Nib::registerNib(kViewNibName, addressBookViewNib);
  Storyboard::registerStoryboard(
      kStoryboardName, {kSceneName, {{kSceneName, {[] { return std::make_shared<QMAddressBookViewController>(); }, {}}}}});
}

QMAddressBookViewController::QMAddressBookViewController() : QMBaseViewController(kViewNibName) {}

void QMAddressBookViewController::setOutlets(const std::shared_ptr<Label>& lastSycn, const std::shared_ptr<Label>& local,
                                             const std::shared_ptr<Label>& server, const std::shared_ptr<View>& restore,
                                             const std::shared_ptr<View>& backup, const std::shared_ptr<View>& info) {
  lastSycnLabel_ = lastSycn;
  localNumber_ = local;
  serverNumber_ = server;
  reStoreButton_ = restore;
  backupButton_ = backup;
  infoBackgroundView_ = info;
}

// Drops the nib outlets, so every label getter can return null afterwards; callers below check for
// that.
void QMAddressBookViewController::viewDidUnload() {
  lastSycnLabel_.reset();
  localNumber_.reset();
  serverNumber_.reset();
  reStoreButton_.reset();
  infoBackgroundView_.reset();
  backupButton_.reset();
}

// ---------------------------------------------------------------- life cycle

void QMAddressBookViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  setTitle("通讯录");
  // A weak handle, so the button targets do not keep the controller alive.
  auto self = weakFrom(this);
  // Leaves a 12-point margin on each side, matching the x of 12 in each button frame.
  const double width = view()->bounds().size.width - 24;
  // Captures by reference, so it must only be called inside viewDidLoad while width and self are
  // alive.
  auto makeButton = [&](const char* title, const char* second, const char* image, double y, const char* selector,
                        void (QMAddressBookViewController::*action)()) {
    auto button = UITwoLabelButton::buttonWithTitle(title, second, image);
    button->setFrame(Rect::make(12, y, width, 60));
    button->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
    button->addTarget({selector, bindWeak(self, action)}, kControlEventTouchUpInside);
    view()->addSubview(button);
    return button;
  };
  buttonPush_ = makeButton("备份通讯录", "将联系人从手机备份到云端", "icon_upload_address", 20, "backupAddress:",
                           &QMAddressBookViewController::backupAddress);
  buttonPull_ = makeButton("恢复通讯录", "将联系人从云端恢复到手机", "icon_recover_address", 90, "restoreAddress:",
                           &QMAddressBookViewController::restoreAddress);
  view()->setBackgroundColor(Color::white(242.0 / 255));
  setPageName(kPageName);
  addDrawerMenuButton(*this);
}

void QMAddressBookViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  QMAddressBookManager& manager = QMAddressBookManager::sharedInstance();
  // A count of -1 means the local book could not be read; the error path disables both buttons and
  // skips the rest.
  localCount_ = manager.getLocalContactsNumber();
  if (localCount_ == -1) {
    showReadAddressBookError();
    return;
  }
  // Backup needs at least one local contact. Restore stays off until didPing reports a nonzero
  // server count.
  buttonPush_->setEnabled(localCount_ != 0);
  buttonPull_->setEnabled(false);
  showLastOperation();
  setLocalCount(localCount_);
  askServiceCount();
  // If the manager is still busy from an earlier visit, the overlay is shown again and actionType_
  // is restored, so later progress and finish messages match. For example, kRestoring gives
  // kActionRestore.
  const std::int32_t status = manager.addressbookStatus();
  if (status == QMAddressBookManager::kBackingUp || status == QMAddressBookManager::kRestoring) {
    showloadingView();
    const bool backup = status == QMAddressBookManager::kBackingUp;
    activityView_->firstLabel()->setText(backup ? "正在备份通讯录" : "正在恢复通讯录");
    activityView_->secondLabel()->setText(kWaitText);
    actionType_ = backup ? kActionBackup : kActionRestore;
  }
}

void QMAddressBookViewController::registerObservers() {
  using Screen = QMAddressBookViewController;
  auto self = weakFrom(this);
  // didPing handles the reply to the server count request made in askServiceCount.
  registerObserverWithNotificationBlock(bindWeak(self, &Screen::didPing), kNotifiPingAddressbook);
  registerObserverWithBlock(bindWeak(self,
                                     [](Screen& screen, const Notification& n) {
                                       screen.addressSyscnProgressing(
                                           static_cast<int>(n.userInfo[kQMAddressBookProgressPercentKey].intValue()));
                                     }),
                            kQMAddressBookProgressNotification);
  // Both finish notifications share one handler; which success text appears is decided later by
  // actionType_.
  for (const char* name : {kQMAddressBookBackupFinishNotification, kQMAddressBookRestoreFinishNotification}) {
    registerObserverWithBlock(bindWeak(self, [](Screen& screen, const Notification&) { screen.backUpfinish(); }), name);
  }
  registerObserverWithBlock(bindWeak(self, [](Screen& screen, const Notification&) { screen.willEnterForeground(); }),
                            kApplicationWillEnterForegroundNotification);
  registerObserverWithNotificationBlock(
      bindWeak(self, [](Screen& screen, const std::shared_ptr<QMNotification>&) { screen.didFail("恢复失败"); }),
      kQMAddressBookRestoreErrorNotification);
  registerObserverWithNotificationBlock(
      bindWeak(self, [](Screen& screen, const std::shared_ptr<QMNotification>&) { screen.didFail("备份失败"); }),
      kQMAddressBookBackupErrorNotification);
}

// ---------------------------------------------------------------- counts and texts

long QMAddressBookViewController::countOf(const Label* label) {
  // A missing label counts as unreadable, the same as bad text.
  if (!label) return -1;
  const std::string& text = label->text();
  long value = 0;
  // The whole text must parse: "12" gives 12, while "12a", an empty string or the reading and
  // failure texts give -1.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

void QMAddressBookViewController::setLocalCount(long count) {
  if (Label* label = localNumber()) label->setText(std::to_string(count));
}

void QMAddressBookViewController::askServiceCount() {
  // The label keeps this placeholder until didPing, registered for the ping notification, replaces
  // it.
  if (Label* label = serverNumber()) label->setText(kReadingText);
  QMAddressBookManager::sharedInstance().getServerContactsNumber();
}

void QMAddressBookViewController::showLastOperation() {
  Label* label = lastSycnLabel();
  if (!label) return;
  QMPrefsHelper& prefs = QMPrefsHelper::sharedHelper();
  auto time = prefs.contactLastSyncTime();
  if (!time) {
    label->setText("尚未成功进行通讯录操作");
    return;
  }
  // A stored true means backup, as written by showSycnTime; a missing flag falls back to the
  // restore suffix.
  label->setText(*time + (prefs.contactLastOperation().value_or(false) ? " 备份" : " 恢复"));
}

void QMAddressBookViewController::showReadAddressBookError() {
  // Both buttons end up disabled, but the server count is still fetched; didPing then keeps
  // restore off because localCount_ is -1.
  AlertView::create("出错了", "访问通讯录失败，请在【设置】-【隐私】-【通讯录】中允许云舟访问", {}, "确定")->show();
  buttonPush_->setEnabled(false);
  buttonPull_->setEnabled(false);
  if (Label* label = localNumber()) label->setText(kReadFailedText);
  askServiceCount();
  showLastOperation();
}

void QMAddressBookViewController::didPing(const std::shared_ptr<QMNotification>& result) {
  Label* label = serverNumber();
  // Only an errNo of exactly "0" counts as success; a null result or any other code shows the
  // failure text.
  if (result && result->errNo == std::optional<std::string>("0")) {
    const std::uint64_t count = QMAddressBookManager::sharedInstance().contactNumber();
    if (label) label->setText(std::to_string(count));
    // Restore requires server contacts and a readable local book.
    buttonPull_->setEnabled(count != 0 && localCount_ != -1);
    return;
  }
  if (label) label->setText(kReadFailedText);
  buttonPull_->setEnabled(false);
}

void QMAddressBookViewController::willEnterForeground() {
  // Re-reads the count on every return to the foreground. Success updates only the labels, not the
  // buttons' enabled state.
  localCount_ = QMAddressBookManager::sharedInstance().getLocalContactsNumber();
  if (localCount_ == -1) {
    showReadAddressBookError();
    return;
  }
  setLocalCount(localCount_);
  askServiceCount();
}

void QMAddressBookViewController::showSycnTime(bool backup) {
  const std::string time = nowText();
  QMPrefsHelper& prefs = QMPrefsHelper::sharedHelper();
  // The time and the backup flag are stored together so showLastOperation can rebuild the same
  // text later.
  prefs.setContactLastSyncTime(time);
  prefs.setContactLastOperation(backup);
  if (Label* label = lastSycnLabel()) label->setText(time + (backup ? " 备份" : " 恢复"));
}

// ---------------------------------------------------------------- starting an action

void QMAddressBookViewController::showSheet(const std::string& title, const std::string& start, long tag) {
  // Asserts this runs on the main thread, since it creates and shows UI.
  assertOnMain();
  // When offline, a message is shown and no sheet opens.
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(kNoNetworkText);
    return;
  }
  // The controller is the sheet's delegate, and the sheet's tag carries the action into
  // actionSheetClickedButtonAtIndex.
  auto sheet = ActionSheet::create(title, std::static_pointer_cast<QMAddressBookViewController>(shared_from_this()),
                                   kCancelTitle, std::nullopt, {start});
  sheet->setTag(tag);
  sheet->showInView(*view());
  // Kept so dismissSelfCurrentActionSheet can close it later.
  currentActionSheet_ = std::move(sheet);
}

void QMAddressBookViewController::dismissSelfCurrentActionSheet() {
  // Dismisses through the cancel index, so any delegate callback this triggers takes the early
  // return for cancel.
  if (currentActionSheet_ && currentActionSheet_->isVisible())
    currentActionSheet_->dismissWithClickedButtonIndex(currentActionSheet_->cancelButtonIndex(), true);
}

void QMAddressBookViewController::backupAddress() {
  dismissSelfCurrentActionSheet();
  showSheet("将上传本机通讯录至网络,并覆盖网络当前通讯录,确认开始吗?", "开始备份", kActionBackup);
}

void QMAddressBookViewController::restoreAddress() {
  showSheet("将下载网络通讯录至本机,并覆盖本机当前通讯录,确认开始吗?", "开始恢复", kActionRestore);
}

void QMAddressBookViewController::sycnAddress() {
  showSheet("将与云舟进行通讯录同步,确认开始吗?", "开始同步", kActionSync);
}

void QMAddressBookViewController::actionSheetClickedButtonAtIndex(ActionSheet& sheet, long buttonIndex) {
  // Cancel and any tag that is not one of the three actions end here with nothing started.
  if (buttonIndex == sheet.cancelButtonIndex()) return;
  const long tag = sheet.tag();
  if (tag != kActionSync && tag != kActionBackup && tag != kActionRestore) return;
  // Connectivity is checked again because the sheet may have stayed open while the network
  // dropped.
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(tag == kActionSync     ? "通讯录同步失败,请稍后重试"
                                          : tag == kActionBackup ? "通讯录备份失败,请稍后重试"
                                                                 : "通讯录恢复失败,请稍后重试");
    return;
  }
  // Set before showloadingView, which picks the overlay's first line from actionType_.
  actionType_ = static_cast<std::int32_t>(tag);
  showloadingView();
  trackEvent(tag == kActionRestore ? kQMAddressBookRestoreEvent : kQMAddressBookBackupEvent);
  // Keeps the device awake during the transfer; finish and didFail turn this back off.
  applicationIdleTimer(true);
  QMAddressBookManager& manager = QMAddressBookManager::sharedInstance();
  // Only restore downloads; both sync and backup call backupAddressToServer.
  if (tag == kActionRestore) {
    manager.restoreAddressFromServer();
  } else {
    manager.backupAddressToServer();
  }
}

// The button index is ignored, so any press starts a sync that pulls from the server.
void QMAddressBookViewController::alertViewClickedButtonAtIndex(long) {
  actionType_ = kActionSync;
  showloadingView();
  updateContactFromServer();
  applicationIdleTimer(true);
}

void QMAddressBookViewController::updateContactFromServer() { QMAddressBookManager::sharedInstance().restoreAddressFromServer(); }

void QMAddressBookViewController::applicationIdleTimer(bool disable) {
  Application::shared().setIdleTimerDisabled(disable);
}

// ---------------------------------------------------------------- the overlay

void QMAddressBookViewController::removeOverlay() {
  if (activityView_) activityView_->removeFromSuperview();
}

void QMAddressBookViewController::showloadingView() {
  // Removes any earlier overlay so repeated calls do not stack them.
  removeOverlay();
  const bool tablet = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
  // Uses a fixed portrait size, swapped for landscape; on a phone in landscape the overlay is 480
  // by 320.
  Size size = tablet ? Size{768, 1024} : Size{320, 480};
  if (Screen::main().isLandscape()) std::swap(size.width, size.height);
  activityView_ = QMActivityView::initWithFrame(Rect::make(0, 0, size.width, size.height), std::string());
  const Rect bounds = view()->bounds();
  activityView_->setCenter(Point{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2});
  view()->addSubview(activityView_);
  const std::string first = firstLineWhenShown(actionType_);
  if (first.empty()) return;  // an unlisted action leaves the lines as made
  activityView_->firstLabel()->setText(first);
  activityView_->secondLabel()->setText(kWaitText);
}

void QMAddressBookViewController::addressSyscnProgressing(int percent) {
  // Progress may arrive off the main thread, so it is reposted there; the weak binding skips it if
  // the controller is gone.
  MainLoop::shared().post(bindWeak(weakFrom(this), &QMAddressBookViewController::showProgress, percent));
}

void QMAddressBookViewController::showProgress(int percent) {
  const char* first = nullptr;
  const char* second = nullptr;
  // The text depends on the current action. For a backup at 42 the first line ends in "42%".
  // kActionNone returns early, so progress after a finish is ignored.
  switch (actionType_) {
    case kActionSync: first = "当前同步已完成 "; second = "同步过程中请勿退出"; break;
    case kActionBackup: first = "当前备份已完成 "; second = "备份过程中请勿退出"; break;
    case kActionRestore: first = "当前恢复已完成 "; second = "恢复过程中请勿退出"; break;
    default: return;
  }
  if (!activityView_) return;
  activityView_->firstLabel()->setText(first + std::to_string(percent) + "%");
  activityView_->secondLabel()->setText(second);
}

void QMAddressBookViewController::backUpfinish() {
  MainLoop::shared().post(bindWeak(weakFrom(this), &QMAddressBookViewController::finish));
}

void QMAddressBookViewController::finish() {
  // Lets the device sleep again now the work is over.
  applicationIdleTimer(false);
  // A local copy, so the fade and removal act on this overlay even if showloadingView later
  // replaces activityView_.
  std::shared_ptr<QMActivityView> overlay = activityView_;
  auto fadeEnded = bindWeak(weakFrom(this), &QMAddressBookViewController::didFade, overlay);
  if (overlay) {
    View::animateWithDuration(kQMAddressBookFadeDuration, [overlay] { overlay->setAlpha(0); }, fadeEnded);
  } else {
    // With no overlay, didFade still runs after the same delay, so the saved time and the success
    // message still follow.
    MainLoop::shared().postAfter(kQMAddressBookFadeDuration, [fadeEnded]() mutable { fadeEnded(true); });
  }
  // Refreshes the local count after the change; an unreadable book (-1) keeps the old value.
  const long count = QMAddressBookManager::sharedInstance().getLocalContactsNumber();
  if (count != -1) {
    localCount_ = count;
    setLocalCount(count);
  }
}

void QMAddressBookViewController::didFade(const std::shared_ptr<QMActivityView>& overlay, bool) {
  if (overlay) overlay->removeFromSuperview();
  // Restore saves false and backup saves true; a sync saves no time.
  if (actionType_ == kActionRestore) showSycnTime(false);
  if (actionType_ == kActionBackup) showSycnTime(true);
  // Alpha is reset after removal so this overlay object is not left fully transparent.
  if (overlay) overlay->setAlpha(1);
  // The success message waits a moment after the overlay is gone.
  MainLoop::shared().postAfter(kQMAddressBookMessageDelay,
                               bindWeak(weakFrom(this), &QMAddressBookViewController::showFinishMessage));
}

void QMAddressBookViewController::showFinishMessage() {
  Label* local = localNumber();
  Label* server = serverNumber();
  switch (actionType_) {
    case kActionRestore: {
      QMProgressController::showSuccessMessage("通讯录恢复成功");
      // After a restore, the local label copies the server text and is parsed back. Non-numeric
      // text gives -1, leaving localCount_ as it was and backup disabled.
      if (local && server) local->setText(server->text());
      const long count = countOf(local);
      if (count >= 0) localCount_ = count;
      buttonPush_->setEnabled(count > 0);
      break;
    }
    case kActionBackup: {
      QMProgressController::showSuccessMessage("通讯录同步成功");
      // After a backup, the server label mirrors the local count; restore is enabled only for a
      // positive count and a readable local book.
      if (local && server) server->setText(local->text());
      const long count = countOf(server);
      if (count > 0 && localCount_ != -1) buttonPull_->setEnabled(true);
      break;
    }
    case kActionSync:
      QMProgressController::showSuccessMessage("通讯录同步成功");
      if (local && server) local->setText(server->text());
      break;
    default: break;
  }
  // Resetting here makes showProgress ignore any late progress notifications.
  actionType_ = kActionNone;
}

void QMAddressBookViewController::didFail(const std::string& message) {
  // Turns off the idle override and removes the overlay at once, with no fade, before showing the
  // failure text.
  applicationIdleTimer(false);
  removeOverlay();
  QMProgressController::showFailMessage(message);
}

void QMAddressBookViewController::backUpErr() {
  std::shared_ptr<QMActivityView> overlay = activityView_;
  // With no overlay there is nothing to fade; only the action is cleared.
  if (!overlay) {
    actionType_ = kActionNone;
    return;
  }
  // Fades the overlay copy and then removes it, resetting its alpha so the object is left opaque.
  View::animateWithDuration(kQMAddressBookFadeDuration, [overlay] { overlay->setAlpha(0); },
                            [overlay](bool) {
                              overlay->removeFromSuperview();
                              overlay->setAlpha(1);
                            });
  actionType_ = kActionNone;
}
