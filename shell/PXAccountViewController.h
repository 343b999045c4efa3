// PXAccountViewController: the account screen, which the side menu presents
// inside a navigation controller when the user taps the avatar: the header
// (PXAccountInfoView) as the table's header, one row "我的冲印" that pushes
// the my-prints screen (print/PXMyPrintViewController.h), a close button,
// and the sign-out button "退出当前账号" at the bottom edge.
//
// `viewWillAppear` hides the navigation bar and asks for fresh numbers
// (QMAPIClient `checkUserById` with the record's user id, the contacts
// manager's `getServerContactsNumber`); the header hears the answers.
//
// The sign-out asks first ("确认退出当前账号？", "取消" / "退出"; the alert's
// block holds the screen weakly). Only "退出" signs out, in this order and
// without waiting for any answer of the service: event 3020 in page 3000
// (the shared tracker, when there is one); the push-token manager's
// `deleteCurrentDeviceToken` (while the record still names the user);
// QMAPIClient `logout`; `clearPreferences`; the print kit's
// `logoutGlimperaWidget`; the badge set to 0; the progress overlay hidden
// (when the screen still exists); the application's `logoutCurrentUser`
// through QMApplicationShell.
//
// Threads: main thread only. Ownership: the screen owns its table and
// header; the alert's block and the controls' actions hold it weakly.
// Failure: none of its own; a failed answer leaves the numbers as they are.
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "shell/PXAccountInfoView.h"

inline constexpr const char* kPXAccountCellIdentifier = "cell";
inline constexpr const char* kPXAccountMyPrintsRowText = "我的冲印";
inline constexpr const char* kPXAccountLogoutTitle = "退出当前账号";
inline constexpr const char* kPXAccountLogoutQuestion = "确认退出当前账号？";
inline constexpr unsigned long kPXAccountLogoutEvent = 3020;
inline constexpr unsigned long kPXAccountPage = 3000;

class PXAccountViewController : public platform::ViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  PXAccountViewController();

  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<PXAccountInfoView>& accountInfoView() const { return accountInfoView_; }
  const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<platform::Button>& logoutButton() const { return logoutButton_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

  void onClickedCancelButton();
  void onClickedLogoutButton();

 private:
  std::shared_ptr<PXAccountViewController> self();
  void loadComponents();
  // The sign-out's steps after the confirmation.
  static void signOut(const std::weak_ptr<PXAccountViewController>& screen);

  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<PXAccountInfoView> accountInfoView_;
  std::shared_ptr<platform::Button> cancelButton_;
  std::shared_ptr<platform::Button> logoutButton_;
};
