// QMSetViewController: the settings screen, scene "QMSetViewController" of
// the storyboard "QMSettingStoryboard", which the side menu presents at the
// root of a navigation controller of its own. Title "设置", the left item
// "icon_navbar_cancel" dismissing the presented settings (animated), page
// name "settingView"; on a 480-point tall screen the table ends with a clear
// footer 164 points high.
//
// Its grouped table is reloaded before every appearance, so each detail
// shows the current state; rows are 42 points, cells "QMSettingCell" that
// never highlight; headers grey (0.4) in the system font of 14 points:
//
//   "备份设置"  "照片自动备份" 打开/关闭 (QMConfig autoBackupEnable)  >  the photo backup settings
//   "偏好设置"  "绑定的电视"   the stored TV boxes' count               >  a new TV list screen
//               "密码锁"       打开/关闭 (a passcode stored)            >  the passcode settings
//               "缓存管理"     "计算中..." then the cache size             the clearing alert
//   "关于"      "版本号"       CFBundleShortVersionString
//               "官方网站"     the web site's host                         the web site's alert
//               "建议反馈"                                              >  a new feedback form
//
// The passcode and photo backup screens are made once (from the storyboard)
// and kept; the passcode screen's `togglePasscodeBlock` reloads this table.
//
// Cache size: computed on a global queue (`caculateCachePathSize`) each
// time the row's cell is built, written into that cell on the main thread
// while it still shows the row. Clearing ("云舟" / "此操作将清除下载到本地的所有文件。"
// / "取消" "确认"): on "确认", on a global queue, event 3075 and
// `clearFileCache`, then the row is reloaded (and measured again). The web
// site ("访问云舟网站" / "将使用Safari浏览器访问云舟网站，是否继续？" / "否" "是"): on
// "是" event 3076 and the site's address handed to the system. The address
// is the environment table's "product_site"; the row shows its host.
//
// Threads: main thread, except `caculateCachePathSize` and `clearFileCache`
// (any thread; the screen calls them on a global queue). Ownership: the
// screen owns the two kept screens; queued work and alert handlers hold it
// weakly. Failure: unreadable items count 0; failed deletions are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/table_view.h"
#include "shell/QMSetPasswordViewController.h"

class QMSetPhotoUploadViewController;

inline constexpr const char* kQMSettingCellIdentifier = "QMSettingCell";
inline constexpr double kQMSettingRowHeight = 42;
inline constexpr double kQMSettingSmallScreenFooterHeight = 164;
inline constexpr const char* kQMCacheSizeCalculating = "计算中...";

// The bytes as the cache row shows them, in decimal units: up to 999 "0 KB",
// then "%.1f KB", "%.1f MB" and "%.1f GB".
std::string QMFormattedCacheSize(std::int64_t bytes);
// The product web site's address, and the host its row shows.
std::string QMProductSiteURL();
std::string QMProductSiteHost();

class QMSetViewController : public QMBaseViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMSettingStoryboardName); }

  QMSetViewController();

  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<QMSetPasswordViewController>& setPwdVC() const { return setPwdVC_; }
  const std::shared_ptr<QMSetPhotoUploadViewController>& setPhotoUploadVC() const { return setPhotoUploadVC_; }

  // The size of the caches folder ("<Library>/Caches", every item at any
  // depth) and of the image cache's disk store, formatted; "0 KB" without
  // the folder.
  static std::string caculateCachePathSize();
  // Empties the image cache's memory and deletes every item under the
  // caches folder, ignoring failures; the image cache's own files are
  // emptied through the cache (`clearDisk`), which keeps its index true.
  static void clearFileCache();

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void leftItemSelector();

  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                          std::int64_t section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                  std::int64_t section) override;
  bool tableViewShouldHighlightRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

 private:
  std::shared_ptr<QMSetViewController> self();
  void measureCache(const std::shared_ptr<platform::TableViewCell>& cell);
  void askToClearCache();
  void askToOpenWebSite();
  void openPasscodeSettings();
  void openPhotoBackupSettings();

  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<QMSetPasswordViewController> setPwdVC_;
  std::shared_ptr<QMSetPhotoUploadViewController> setPhotoUploadVC_;
};
