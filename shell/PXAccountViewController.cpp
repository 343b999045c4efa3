/*
 * Builds the account screen in code: a full-size table with a single row and the account header as
 * its table header, a background image inserted behind everything, a close button at the top left,
 * and a sign-out button pinned to the bottom edge with a thin line above it. The controller is its
 * own table data source and delegate, and it registers itself through weak pointers. The buttons'
 * actions and the alert's handler also hold it weakly, so none of them keep it alive. Each
 * appearance asks for fresh figures, and the header hears the answers on its own. Signing out goes
 * through a static function that works even when the screen is gone.
 */
#include "shell/PXAccountViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "contacts/QMAddressBookManager.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "print/PXMyPrintViewController.h"
#include "print/PXPrintPhotoService.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMAPIClient.h"
#include "shell/QMPushTokenManager.h"

using namespace platform;

PXAccountViewController::PXAccountViewController() = default;

// shared_from_this needs the controller to be owned by a shared_ptr before viewDidLoad runs;
// otherwise every weak pointer below cannot be formed.
std::shared_ptr<PXAccountViewController> PXAccountViewController::self() {
  return std::static_pointer_cast<PXAccountViewController>(shared_from_this());
}

void PXAccountViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  loadComponents();
}

void PXAccountViewController::loadComponents() {
  const auto& root = view();
  root->setBackgroundColor(colorWithHexValue(0xF8F8F8));
  // One weak pointer serves both buttons' actions, so tapping a button after the screen is gone
  // does nothing.
  const std::weak_ptr<PXAccountViewController> weak = self();

  // The frame comes from the root's bounds at load time; viewDidLayoutSubviews sets it again on
  // each layout pass, because the bounds can still change.
  tableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Plain);
  tableView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  tableView_->setRowHeight(50);
  tableView_->setSeparatorColor(qm_separatorGrayColor());
  tableView_->setTableFooterView(std::make_shared<View>());
  tableView_->setBackgroundColor(root->backgroundColor());
  tableView_->setSeparatorInset(EdgeInsets{});
  // There is one row under a fixed-height header, so the table never needs to scroll.
  tableView_->setScrollEnabled(false);
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self()));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self()));
  root->addSubview(tableView_);

  // The header is optional: when the nib yields no view, the table shows just its row.
  accountInfoView_ = PXAccountInfoView::instance();
  if (accountInfoView_) {
    // Example: for a table 375 wide, the header's frame is 0,0,375,220; the width is taken once
    // here.
    accountInfoView_->setFrame(Rect::make(0, 0, tableView_->bounds().size.width, kPXAccountInfoViewHeight));
    tableView_->setTableHeaderView(accountInfoView_);
  }

  auto background = std::make_shared<ImageView>(root->bounds());
  background->setImage(imageNamed("icon_account_bg"));
  background->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // Index 0 places the image below the table and both buttons, which are added in front of it.
  root->insertSubviewAtIndex(background, 0);

  cancelButton_ = std::make_shared<Button>(Rect::make(0, 10, 60, 60));
  cancelButton_->setImage(imageNamed("icon_navbar_cancel_white"), kControlStateNormal);
  cancelButton_->addTarget(ControlAction{"onClickedCancelButton:",
                                         bindWeak(weak, &PXAccountViewController::onClickedCancelButton)},
                           kControlEventTouchUpInside);
  root->addSubview(cancelButton_);

  logoutButton_ = std::make_shared<Button>();
  logoutButton_->setTitle(std::string(kPXAccountLogoutTitle), kControlStateNormal);
  logoutButton_->setTitleColor(Color::redColor(), kControlStateNormal);
  logoutButton_->addTarget(ControlAction{"onClickedLogoutButton:",
                                         bindWeak(weak, &PXAccountViewController::onClickedLogoutButton)},
                           kControlEventTouchUpInside);
  // Without this, the autoresizing mask would add its own constraints and fight the visual-format
  // ones below.
  logoutButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(logoutButton_);
  auto line = std::make_shared<View>();
  line->setBackgroundColor(qm_separatorGrayColor());
  line->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(line);
  const std::map<std::string, std::shared_ptr<View>> views{{"logoutButton", logoutButton_}, {"line", line}};
  const std::map<std::string, double> metrics{{"lineHeight", 0.5}};
  for (const char* format : {"H:|-0-[logoutButton]-0-|", "V:[logoutButton(50)]-0-|", "H:|-0-[line]-0-|",
                             "V:[line(lineHeight)]-0-[logoutButton]"})
    root->addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, 0, metrics, views));
}

void PXAccountViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The bar is hidden on every appearance, including a return from the prints screen, so the close
  // button takes its place.
  if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
  // Both requests are made each time the screen appears, not once; the header updates only when
  // their answers arrive.
  QMAPIClient::sharedInstance().checkUserById(QMUserInfo::getInstance().userID());
  QMAddressBookManager::sharedInstance().getServerContactsNumber();
}

void PXAccountViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // This guards layout passes that come before the table exists.
  if (!tableView_) return;
  tableView_->setLayoutMargins(EdgeInsets{});
  tableView_->setFrame(view()->bounds());
}

// The count is 1 for any section index.
std::int64_t PXAccountViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return 1; }

std::shared_ptr<TableViewCell> PXAccountViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                      IndexPath) {
  // A reused cell is reconfigured in full below, so recycled and new cells look the same.
  auto cell = tableView.dequeueReusableCellWithIdentifier(kPXAccountCellIdentifier);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kPXAccountCellIdentifier);
  // The table's colour is the root's, set in loadComponents, so the cell blends into the screen.
  const Color background = tableView.backgroundColor();
  cell->setBackgroundColor(background);
  cell->contentView().setBackgroundColor(background);
  cell->textLabel().setText(kPXAccountMyPrintsRowText);
  cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  cell->setLayoutMargins(EdgeInsets{});
  return cell;
}

void PXAccountViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  // Only row 0 exists, and only row 0 navigates.
  if (indexPath.row != 0) return;
  tableView.deselectRowAtIndexPath(indexPath, true);
  auto prints = QMBaseViewController::initControllerFromStoryboard<PXMyPrintViewController>();
  // If the storyboard yields no controller, or there is no navigation controller, the row is only
  // deselected.
  if (auto* navigation = navigationController(); navigation && prints) navigation->pushViewController(prints, true);
}

void PXAccountViewController::onClickedCancelButton() { dismissViewControllerAnimated(true); }

void PXAccountViewController::onClickedLogoutButton() {
  // The alert has an empty title, a cancel button and one other button, which becomes
  // firstOtherButtonIndex.
  auto alert = AlertView::create("", kPXAccountLogoutQuestion, {}, std::string("取消"), {"退出"});
  const std::weak_ptr<PXAccountViewController> weak = self();
  alert->setClickedHandler([weak](AlertView& shown, long index) {
    // Cancel, or any index other than the first other button, leaves everything as it was.
    if (index != shown.firstOtherButtonIndex()) return;
    signOut(weak);
  });
  alert->show();
}

// The steps run one after another on the main thread and never wait for a service's answer, so
// signing out completes even when the service cannot be reached.
void PXAccountViewController::signOut(const std::weak_ptr<PXAccountViewController>& screen) {
  assertOnMain();
  if (auto analytics = FDAnalytics::sharedInstance()) trackEvent(*analytics, kPXAccountLogoutEvent, kPXAccountPage);
  if (auto tokens = QMPushTokenManager::sharedTokenManager()) tokens->deleteCurrentDeviceToken();
  QMAPIClient::sharedInstance().logout();
  QMPrefsHelper::sharedHelper().clearPreferences();
  PXPrintPhotoService::sharedInstance().logoutGlimperaWidget();
  Application::shared().setApplicationIconBadgeNumber(0);
  // The overlay is hidden only while the screen still exists.
  if (auto self = screen.lock()) hideLoadingTip(*self);
  // The application-level sign-out runs last, after every local trace of the session has been
  // cleared.
  if (auto shell = QMApplicationShell::shared()) shell->logoutCurrentUser();
}
