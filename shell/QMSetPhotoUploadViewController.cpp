/*
 * Drives the photo backup settings screen, a table rebuilt from QMConfig and the backup manager's
 * server path on every reload. The auto backup switch decides between one section and three. The
 * backup-conditions footer and the folder row follow the config and the path. Switch taps write
 * the config and reload. The folder row opens a directory chooser in photo backup mode. A
 * path-change notification and each viewWillAppear also reload, so the folder text stays current
 * after the chooser returns.
 */
#include "shell/QMSetPhotoUploadViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "browser/QMChooseDirViewController.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMConfig.h"
#include "session/QMAlbumModule.h"
#include "session/QMSessionService.h"
#include "shell/QMSettingTable.h"

using namespace platform;

namespace {

constexpr std::int64_t kFolderSection = 2;

// Null when no session service exists; every caller checks the result.
std::shared_ptr<QMPhotoBackupManager> backupManager() {
  auto* session = QMSessionService::sharedService();
  return session ? session->backupManager() : nullptr;
}

void trackEvent(unsigned long event) {
  if (auto tracker = FDAnalytics::sharedInstance()) tracker->trackEvent(event);
}

}  // namespace

// Picks one of four texts from the two flags. For example, via3G true and withoutCharging false
// gives the WiFi-and-3G text that also requires power.
std::string QMBackupConditionsFooter(bool via3G, bool withoutCharging) {
  if (via3G) {
    return withoutCharging ? "在WiFi及3G网络下，开启云舟将自动备份您的照片。"
                           : "在WiFi及3G网络下、连接电源时，开启云舟将自动备份您的照片。";
  }
  return withoutCharging ? "在WiFi网络下，开启云舟将自动备份您的照片。" : "在WiFi网络下、连接电源时，开启云舟将自动备份您的照片。";
}

QMSetPhotoUploadViewController::QMSetPhotoUploadViewController() = default;

std::shared_ptr<QMSetPhotoUploadViewController> QMSetPhotoUploadViewController::self() {
  return std::static_pointer_cast<QMSetPhotoUploadViewController>(shared_from_this());
}

void QMSetPhotoUploadViewController::loadView() {
  tableView_ = QMLoadSettingTable(*this, TableViewCellStyle::Value1, kQMSetPhotoUploadCellIdentifier);
}

void QMSetPhotoUploadViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  setTitle("照片自动备份");
  addBackButton(*this);
  setPageName("setbackupView");
  tableView_->setRowHeight(kQMSetPasswordRowHeight);
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self()));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self()));
  // The observer is registered before the refresh below, so a path change the refresh posts is not
  // missed. It holds the screen weakly and runs on the main queue.
  pathChanged_ = NotificationCenter::defaultCenter().addObserver(
      kPicBackupServerPathChangedNotification, nullptr, DispatchQueue::mainQueue(),
      bindWeak(std::weak_ptr<QMSetPhotoUploadViewController>(self()),
               [](QMSetPhotoUploadViewController& screen, const Notification&) { screen.tableView_->reloadData(); }));
  if (auto manager = backupManager()) manager->refreshBackupServerPath();
}

void QMSetPhotoUploadViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  // Picks up config and path changes made while another screen was shown.
  tableView_->reloadData();
}

void QMSetPhotoUploadViewController::backItemClicked() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

std::int64_t QMSetPhotoUploadViewController::numberOfSectionsInTableView(TableView&) {
  // With auto backup off only its switch is shown; the condition and folder sections appear at the
  // next reload after it is turned on.
  return QMConfig::sharedInstance().autoBackupEnable() ? 3 : 1;
}

std::int64_t QMSetPhotoUploadViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return 1; }

std::shared_ptr<TableViewCell> QMSetPhotoUploadViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                             IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kQMSetPhotoUploadCellIdentifier, indexPath);
  // Cells are reused, so the selection style, accessory and detail text are cleared first.
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setAccessoryView(nullptr);
  cell->setAccessoryType(TableViewCellAccessoryType::None);
  cell->detailTextLabel()->setText("");
  if (indexPath.section == kFolderSection) {
    cell->textLabel().setText("存放照片的云舟目录");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    auto manager = backupManager();
    const auto path = manager ? manager->backupServerPath() : std::nullopt;
    // No known path shows empty text, "/" shows the root display name, and any other path is shown
    // as it is.
    cell->detailTextLabel()->setText(!path ? std::string() : *path == "/" ? std::string("我的云舟") : *path);
    return cell;
  }
  QMConfig& config = QMConfig::sharedInstance();
  const bool autoBackupRow = indexPath.section == 0;
  cell->textLabel().setText(autoBackupRow ? "自动备份" : "未连接电源时备份");
  auto switcher = std::make_shared<Switch>();
  switcher->setTag(autoBackupRow ? kQMAutoBackupSwitchTag : kQMBackupWithoutChargingSwitchTag);
  switcher->setOn(autoBackupRow ? config.autoBackupEnable() : config.enableBackupWithoutCharging());
  Switch* raw = switcher.get();
  switcher->addTarget(ControlAction{"switchChanged:", bindWeak(std::weak_ptr<QMSetPhotoUploadViewController>(self()),
                                                               [raw](QMSetPhotoUploadViewController& screen) {
                                                                 screen.switchChanged(*raw);
                                                               })},
                      kControlEventTouchUpInside);
  cell->setAccessoryView(switcher);
  return cell;
}

std::optional<std::string> QMSetPhotoUploadViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                                            std::int64_t section) {
  if (section == 1) return std::string("备份条件");
  if (section == kFolderSection) return std::string("备份目录");
  return std::nullopt;
}

std::optional<std::string> QMSetPhotoUploadViewController::tableViewTitleForFooterInSection(TableView&,
                                                                                            std::int64_t section) {
  if (section != 1) return std::nullopt;
  QMConfig& config = QMConfig::sharedInstance();
  return QMBackupConditionsFooter(config.enableBackupVia3G(), config.enableBackupWithoutCharging());
}

std::optional<double> QMSetPhotoUploadViewController::tableViewHeightForRowAtIndexPath(TableView&, IndexPath) {
  return kQMSetPasswordRowHeight;
}

bool QMSetPhotoUploadViewController::tableViewShouldHighlightRowAtIndexPath(TableView&, IndexPath) { return false; }

void QMSetPhotoUploadViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  if (indexPath.section != kFolderSection) return;
  auto manager = backupManager();
  // The chooser opens only when a manager exists and a server path is known; otherwise the tap
  // does nothing.
  if (!manager || !manager->backupServerPath()) return;
  auto nav = std::dynamic_pointer_cast<NavigationController>(initNavFromStoryboard<QMChooseDirViewController>());
  if (!nav) return;
  if (auto* chooser = dynamic_cast<QMChooseDirViewController*>(nav->topViewController())) {
    // The chooser mode is set before presenting, so it opens in photo backup mode.
    chooser->setMode(kQMChooseDirModePhotoBackup);
  }
  presentViewController(nav, true);
  tableView.deselectRowAtIndexPath(indexPath, false);
}

void QMSetPhotoUploadViewController::switchChanged(Switch& switcher) {
  assertOnMain();
  QMConfig& config = QMConfig::sharedInstance();
  if (switcher.tag() == kQMAutoBackupSwitchTag) {
    trackEvent(3052);
    config.setAutoBackupEnable(switcher.isOn());
  } else if (switcher.tag() == kQMBackupWithoutChargingSwitchTag) {
    trackEvent(3054);
    config.setEnableBackupWithoutCharging(switcher.isOn());
  } else {
    // Unknown tags return before the reload.
    return;
  }
  // The reload adds or removes sections when auto backup flips between 1 and 3 sections. It also
  // refreshes the footer when the without-charging flag changes its text.
  tableView_->reloadData();
}

void QMSetPhotoUploadViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  // Repeated in viewDidAppear, since the bar may not have its final place at this point.
  if (tableView_) QMKeepSettingTableBelowBar(*this, *tableView_);
}

void QMSetPhotoUploadViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // The bar has its place once the screen shows.
  if (tableView_) QMKeepSettingTableBelowBar(*this, *tableView_);
}
