// QMAddressBookViewController: the contacts backup screen. It shows the
// device's and the service's contact counts and the last successful
// operation, offers backup and restore behind a confirmation sheet, drives
// QMAddressBookManager and follows its notifications with a progress
// overlay (QMActivityView) and result messages (QMProgressController).
//
// Made from the storyboard "QMAddressBookStoryboard" (scene
// "QMAddressBookViewController", registered by QMRegisterContactsInterface
// with the nib of its view: the counts `localNumber` and `serverNumber`, the
// last-operation text `lastSycnLabel` and three views for layout only).
// Page name "addressbookView", title "通讯录", the side-menu button.
//
//   - Loading: the backup button at (12, 20) and the restore button at
//     (12, 90), both the view's width less 24 by 60 (UITwoLabelButton,
//     flexible width); background grey 242/255.
//   - Appearing: the device count (-1: the no-access alert, both buttons
//     off, "读取失败"); backup enabled for a non-empty book, restore off until
//     the service count ("正在读取...", then "%d" or "读取失败") says the
//     service holds contacts; the last-operation text from the preferences
//     ("<time> 备份" / "<time> 恢复" / "尚未成功进行通讯录操作"); a run of the
//     manager still going shows the overlay ("正在备份通讯录" /
//     "正在恢复通讯录", action type 3 / 4).
//   - A button checks the network ("网络不可用哦~"), then shows its sheet
//     (tag 3 backup, 4 restore; the backup first dismisses a sheet still
//     shown). Confirming checks the network again (the failure text by tag),
//     then sets the action type, shows the overlay, tracks event 3068
//     (backup, sync) or 3069 (restore), keeps the device awake (the
//     application's idle-timer flag) and starts the manager. Cancel does
//     nothing.
//   - Overlay: 320 x 480 on a phone (or an unknown device), 768 x 1024 on a
//     tablet, swapped when the status bar is in landscape; centred in the
//     view; the first line by action type, the second "请稍候......".
//     Progress re-queued on the main queue: "当前备份已完成 N%" ... by type.
//   - Finish, on the main queue: the idle timer back on; the overlay fades
//     over 0.5 s (the device count refreshed meanwhile); at the fade's end
//     it leaves, the last operation is recorded (types 3 and 4: time
//     "yyyy-MM-dd HH:mm:ss" in the device's zone and the kind, in the
//     preferences and the label); 0.2 s later the success message and the
//     counts copied across (restore: device takes the service's; backup:
//     the service takes the device's; sync: device takes the service's), then
//     the action type goes back to 0.
//   - Errors ("备份失败" / "恢复失败"): the idle timer back on, the overlay
//     removed, the message; counts and texts unchanged.
// The ping and the two error handlers run only while the view is in a
// window; the others while the screen's observers are registered (while it
// is shown).
//
// Threads: main thread only. Ownership: the screen owns its buttons, sheet
// and overlay; the storyboard views belong to its view (held weakly).
// Failure: as above; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/View/QMActivityView.h"
#include "app/View/QMWidgets.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/label.h"

// The usage events of starting a backup (or sync) and a restore.
inline constexpr unsigned long kQMAddressBookBackupEvent = 3068;
inline constexpr unsigned long kQMAddressBookRestoreEvent = 3069;
inline constexpr double kQMAddressBookFadeDuration = 0.5;
inline constexpr double kQMAddressBookMessageDelay = 0.2;

// Registers the storyboard "QMAddressBookStoryboard" and its view's nib.
void QMRegisterContactsInterface();

class QMAddressBookViewController : public QMBaseViewController, public platform::ActionSheetDelegate {
 public:
  enum ActionType : std::int32_t { kActionNone = 0, kActionSync = 2, kActionBackup = 3, kActionRestore = 4 };

  QMAddressBookViewController();

  static std::optional<std::string> storyboardName() { return "QMAddressBookStoryboard"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void registerObservers() override;
  // Lets go of the storyboard's views.
  void viewDidUnload();

  // The buttons and the sheets.
  void backupAddress();
  void restoreAddress();
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, long buttonIndex) override;
  void dismissSelfCurrentActionSheet();

  void addressSyscnProgressing(int percent);
  void backUpfinish();
  void showloadingView();
  void showSycnTime(bool backup);
  void showReadAddressBookError();
  void applicationIdleTimer(bool disable);

  // Operations nothing calls: the sync sheet (tag 2), the answer of an
  // alert that has no delegate, the restore start, the error fade and two
  // empty ones.
  void sycnAddress();
  void alertViewClickedButtonAtIndex(long buttonIndex);
  void updateContactFromServer();
  void backUpErr();
  void begainCommitAddressInfo() {}
  void test() {}

  platform::Label* lastSycnLabel() const { return lastSycnLabel_.lock().get(); }
  platform::Label* localNumber() const { return localNumber_.lock().get(); }
  platform::Label* serverNumber() const { return serverNumber_.lock().get(); }
  platform::View* reStoreButton() const { return reStoreButton_.lock().get(); }
  platform::View* backupButton() const { return backupButton_.lock().get(); }
  platform::View* infoBackgroundView() const { return infoBackgroundView_.lock().get(); }
  const std::shared_ptr<UITwoLabelButton>& buttonPush() const { return buttonPush_; }
  const std::shared_ptr<UITwoLabelButton>& buttonPull() const { return buttonPull_; }
  const std::shared_ptr<platform::ActionSheet>& currentActionSheet() const { return currentActionSheet_; }
  std::int32_t actionType() const { return actionType_; }
  // The progress overlay (the screen's loading view).
  const std::shared_ptr<QMActivityView>& activityView() const { return activityView_; }

  // The storyboard sets its views.
  void setOutlets(const std::shared_ptr<platform::Label>& lastSycn, const std::shared_ptr<platform::Label>& local,
                  const std::shared_ptr<platform::Label>& server, const std::shared_ptr<platform::View>& restore,
                  const std::shared_ptr<platform::View>& backup, const std::shared_ptr<platform::View>& info);

 private:
  // Without network the no-network message; else the sheet, kept as the current one.
  void showSheet(const std::string& title, const std::string& start, long tag);
  void askServiceCount();
  void showLastOperation();
  void setLocalCount(long count);
  void didPing(const std::shared_ptr<QMNotification>& result);
  void willEnterForeground();
  void didFail(const std::string& message);
  void removeOverlay();
  // The steps of the progress and the finish, on the main queue.
  void showProgress(int percent);
  void finish();
  void didFade(const std::shared_ptr<QMActivityView>& overlay, bool finished);
  void showFinishMessage();
  // The number a count label shows, -1 when it shows none.
  static long countOf(const platform::Label* label);

  std::weak_ptr<platform::Label> lastSycnLabel_;
  std::weak_ptr<platform::Label> localNumber_;
  std::weak_ptr<platform::Label> serverNumber_;
  std::weak_ptr<platform::View> reStoreButton_;
  std::weak_ptr<platform::View> backupButton_;
  std::weak_ptr<platform::View> infoBackgroundView_;
  std::shared_ptr<UITwoLabelButton> buttonPush_;
  std::shared_ptr<UITwoLabelButton> buttonPull_;
  std::shared_ptr<platform::ActionSheet> currentActionSheet_;
  std::shared_ptr<QMActivityView> activityView_;
  std::int32_t actionType_ = kActionNone;
  long localCount_ = -1;  // the device count last read
};
