// QMSetPhotoUploadViewController: the photo backup settings, scene
// "QMSetPhotoUploadViewController" of the storyboard "QMSettingStoryboard",
// pushed by the settings screen (and, by that name, by the album screens).
// Title "照片自动备份", the back button, page name "setbackupView".
//
// Its grouped table holds no state of its own: each drawing reads QMConfig
// and the signed-in user's backup manager (QMSessionService). One section
// while automatic backup is off, three while on; one row each, 42 points,
// cells "QMSetPhotoUploadCell" that do not highlight:
//
//   0              "自动备份"            switch tag 1000 (autoBackupEnable)
//   1 "备份条件"   "未连接电源时备份"    switch tag 1002 (enableBackupWithoutCharging),
//                                        footer by enableBackupVia3G and
//                                        enableBackupWithoutCharging
//   2 "备份目录"   "存放照片的云舟目录"  the backup folder ("我的云舟" for "/",
//                                        empty while none), arrow
//
// A switch sends `switchChanged` when a touch inside it ends: 1000 records
// event 3052 and writes autoBackupEnable, 1002 event 3054 and
// enableBackupWithoutCharging; both reload the table. The folder row,
// once the manager knows a folder, presents the directory chooser in its
// navigation controller in the backup-folder mode (2), animated; before
// that it does nothing. From the loading of its view the screen asks the
// manager to `refreshBackupServerPath` and reloads on
// "kPicBackupServerPathChangedNotification" until it is released; it also
// reloads before every appearance.
//
// Threads: main thread only. Ownership: the observer and the switches'
// actions hold the screen weakly. Failure: without a backup manager the
// folder row stays empty and does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/core/notification_center.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "shell/QMSetPasswordViewController.h"

inline constexpr const char* kQMSetPhotoUploadCellIdentifier = "QMSetPhotoUploadCell";
inline constexpr std::int64_t kQMAutoBackupSwitchTag = 1000;
inline constexpr std::int64_t kQMBackupWithoutChargingSwitchTag = 1002;

// The footer of the conditions' section for the two settings.
std::string QMBackupConditionsFooter(bool via3G, bool withoutCharging);

class QMSetPhotoUploadViewController : public QMBaseViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMSettingStoryboardName); }

  QMSetPhotoUploadViewController();

  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void switchChanged(platform::Switch& switcher);
  void backItemClicked();

  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                              std::int64_t section) override;
  std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                              std::int64_t section) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  bool tableViewShouldHighlightRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

 private:
  std::shared_ptr<QMSetPhotoUploadViewController> self();

  std::shared_ptr<platform::TableView> tableView_;
  platform::Observation pathChanged_;
};
