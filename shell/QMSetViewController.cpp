/*
 * Builds the settings screen's grouped table, carries out what its rows lead to, and provides the
 * cache helpers that the screen runs off the main thread. Cell building and selection both key a
 * row as section * 10 + row, so the two switches share the codes 0, 10–12 and 20–22 and must be
 * kept in step. Building the cache row's cell starts `measureCache`, which walks the caches folder
 * on a global queue and writes the result back only while that same cell still shows the cache
 * row. Clearing deletes on a global queue and then reloads that row, which builds its cell again
 * and so measures again. The passcode and photo backup screens are made on first use and reused,
 * and alert handlers and queued blocks capture the screen weakly so that work finishing after the
 * screen is gone is skipped.
 */
#include "shell/QMSetViewController.h"

#include "album/model/Models/QMTV.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "app/ViewController/QMSetFeedbackViewController.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/text/format.h"
#include "platform/text/url.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMConfig.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "shell/QMSetPhotoUploadViewController.h"
#include "shell/QMSettingTable.h"

using namespace platform;

namespace {

// Used both as the header's height and as the height of the header view's frame, so the 20-point
// label placed at y 8 fits inside it.
constexpr double kHeaderHeight = 30;
// Section 1, row 2 is the row whose key is 12 in the cell switch; measurement and reloading after
// clearing both address the cache row through this value.
const IndexPath kCacheRow{1, 2};

// When there is no shared tracker, the event is dropped without error.
void trackEvent(unsigned long event) {
  if (auto tracker = FDAnalytics::sharedInstance()) tracker->trackEvent(event);
}

const char* onOff(bool on) { return on ? "打开" : "关闭"; }

// The bytes of the files under `folder`, at any depth, leaving out
// `skipped` (a folder whose files are counted elsewhere). A folder's own
// entry is the file system's bookkeeping, not cached content: it counts 0,
// as does an item whose size cannot be read.
std::int64_t filesSize(const std::string& folder, const std::string& skipped) {
  auto& fs = fileSystem();
  std::int64_t total = 0;
  // A folder that cannot be listed counts as empty, so it adds 0 instead of failing the whole
  // walk.
  for (const std::string& name : fs.list(folder).value_or(std::vector<std::string>{})) {
    const std::string path = Paths::join(folder, name);
    // The comparison is on the exact string, so `skipped` must be spelled the way `Paths::join`
    // builds paths here, or the image cache's files would be counted twice.
    if (path == skipped) continue;
    const auto info = fs.info(path);
    if (!info) continue;
    // Recursion handles any depth; for example, caches/a.bin of 1,000,000 bytes plus
    // caches/deep/er/b.bin of 536,000 bytes gives 1,536,000.
    total += info->isDirectory ? filesSize(path, skipped) : info->size;
  }
  return total;
}

// Deletes every item under `folder`, at any depth, except `kept` (and the
// folders on the way to it), ignoring failures.
void removeItemsUnder(const std::string& folder, const std::string& kept) {
  for (const std::string& name : fileSystem().list(folder).value_or(std::vector<std::string>{})) {
    const std::string path = Paths::join(folder, name);
    if (path == kept) continue;
    // The trailing "/" keeps a sibling that shares a prefix from matching. With kept
    // "/C/images/x", the path "/C/img" gives "/C/img/", which is not a prefix, so it is deleted.
    // The path "/C/images" gives "/C/images/", which is a prefix, so the walk descends into it and
    // spares x.
    if (kept.starts_with(path + "/")) {
      removeItemsUnder(path, kept);
    } else {
      removeItem(path);
    }
  }
}

}  // namespace

// Decimal units with thresholds at 999, 999,999 and 999,999,999. Because %.1f rounds, 999,999
// bytes gives 999.999 and shows "1000.0 KB"; "1.0 MB" starts only at 1,000,000.
std::string QMFormattedCacheSize(std::int64_t bytes) {
  if (bytes <= 999) return "0 KB";
  if (bytes <= 999'999) return stringWithFormat("%.1f %@", static_cast<double>(bytes) / 1e3, "KB");
  if (bytes <= 999'999'999) return stringWithFormat("%.1f %@", static_cast<double>(bytes) / 1e6, "MB");
  return stringWithFormat("%.1f %@", static_cast<double>(bytes) / 1e9, "GB");
}

std::string QMProductSiteURL() { return QMEnvConfig::defaultConfig()->currentEnvValueForKey("product_site").text(); }

std::string QMProductSiteHost() {
  const auto url = URL::parse(QMProductSiteURL());
  // Returns an empty string when the address does not parse or has no host, so the row then shows
  // nothing.
  return url && url->host() ? *url->host() : std::string();
}

std::string QMSetViewController::caculateCachePathSize() {
  const std::string caches = Paths::caches();
  const auto info = fileSystem().info(caches);
  // Without the folder the result is "0 KB" even if the image cache reports bytes, because its
  // disk size is added only on the path below.
  if (!info || !info->isDirectory) return QMFormattedCacheSize(0);
  // The image cache keeps its files under the caches folder and reports
  // their size itself: its folder is left out of the walk so that no byte
  // counts twice.
  auto images = ImageCache::sharedImageCache();
  return QMFormattedCacheSize(filesSize(caches, images->diskFolder()) + images->diskSize());
}

void QMSetViewController::clearFileCache() {
  auto images = ImageCache::sharedImageCache();
  // The memory copy is emptied first, so that no image from memory outlives the cleared disk
  // store.
  images->clearMemory();
  // The image cache's own files go through the cache, so that its index
  // (which its size is read from) stays true; everything else is deleted.
  images->clearDisk();
  // The walk spares the image cache's folder and the folders on the way to it, since their
  // contents were already emptied by `clearDisk`.
  removeItemsUnder(Paths::caches(), images->diskFolder());
}

QMSetViewController::QMSetViewController() = default;

// Casts `shared_from_this()`, so the screen must already be owned by a shared_ptr before any
// method that needs weak references to itself runs.
std::shared_ptr<QMSetViewController> QMSetViewController::self() {
  return std::static_pointer_cast<QMSetViewController>(shared_from_this());
}

void QMSetViewController::loadView() {
  // The table exists from here on; `viewDidLoad` then sets its row height, data source and
  // delegate.
  tableView_ = QMLoadSettingTable(*this, TableViewCellStyle::Value1, kQMSettingCellIdentifier);
}

void QMSetViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  setTitle("设置");
  setPageName("settingView");
  // The action holds the screen only weakly through `bindWeak`, so the bar item does not keep a
  // dismissed screen alive.
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_cancel",
      ControlAction{"leftItemSelector", bindWeak(std::weak_ptr<QMSetViewController>(self()),
                                                 [](QMSetViewController& screen) { screen.leftItemSelector(); })}));
  tableView_->setRowHeight(kQMSettingRowHeight);
  // The table holds its data source and delegate weakly; the screen owns the table, not the other
  // way round.
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self()));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self()));
  // The check is for exact equality, so only a screen 480 points tall gets the clear footer; a
  // 568-point screen gets none.
  if (Screen::main().bounds().size.height == 480) {
    auto footer = std::make_shared<View>(Rect::make(0, 0, tableView_->bounds().size.width,
                                                    kQMSettingSmallScreenFooterHeight));
    footer->setBackgroundColor(Color::clearColor());
    tableView_->setTableFooterView(footer);
  }
}

void QMSetViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  // Reloading on every appearance picks up changes made in the pushed screens, such as the backup
  // switch or the passcode, before the details are shown.
  tableView_->reloadData();
}

void QMSetViewController::leftItemSelector() { dismissViewControllerAnimated(true); }

std::int64_t QMSetViewController::numberOfSectionsInTableView(TableView&) { return 3; }

std::int64_t QMSetViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
  // Section 0 holds only the backup row; every other section returns 3 rows.
  return section == 0 ? 1 : 3;
}

std::shared_ptr<TableViewCell> QMSetViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                  IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kQMSettingCellIdentifier, indexPath);
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  bool arrow = true;
  std::string title;
  std::string detail;
  // Worked example: {1, 2} gives 12, the cache row; {2, 2} gives 22, which has no case here and
  // falls to default.
  switch (indexPath.section * 10 + indexPath.row) {
    case 0:
      title = "照片自动备份";
      detail = onOff(QMConfig::sharedInstance().autoBackupEnable());
      break;
    case 10:
      title = "绑定的电视";
      detail = std::to_string(QMTV::numberOfInstances());
      break;
    case 11:
      title = "密码锁";
      detail = onOff(QMPrefsHelper::sharedHelper().enterKeyExists());
      break;
    case 12:
      title = "缓存管理";
      detail = kQMCacheSizeCalculating;
      // The placeholder stays until the measurement started next writes the size into this cell;
      // this row shows no arrow because tapping it opens an alert, not a screen.
      arrow = false;
      measureCache(cell);
      break;
    case 20:
      title = "版本号";
      detail = Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
      arrow = false;
      break;
    case 21:
      title = "官方网站";
      detail = QMProductSiteHost();
      arrow = false;
      break;
    // Covers key 22, the feedback row, and any other key that has no case above.
    default:
      title = "建议反馈";
      break;
  }
  cell->textLabel().setText(title);
  cell->detailTextLabel()->setText(detail);
  cell->setAccessoryType(arrow ? TableViewCellAccessoryType::DisclosureIndicator : TableViewCellAccessoryType::None);
  return cell;
}

void QMSetViewController::measureCache(const std::shared_ptr<TableViewCell>& cell) {
  std::weak_ptr<QMSetViewController> weakScreen = self();
  std::weak_ptr<TableViewCell> weakCell = cell;
  // `caculateCachePathSize` is static and touches no screen state, so it can run on the global
  // queue; only weak references cross into the block.
  DispatchQueue::globalQueue()->async([weakScreen, weakCell] {
    std::string size = caculateCachePathSize();
    DispatchQueue::mainQueue()->async([weakScreen, weakCell, size = std::move(size)] {
      auto screen = weakScreen.lock();
      auto cell = weakCell.lock();
      // A cell reused for another row since keeps what that row shows.
      if (!screen || !cell || screen->tableView_->cellForRowAtIndexPath(kCacheRow) != cell.get()) return;
      cell->detailTextLabel()->setText(size);
    });
  });
}

std::optional<double> QMSetViewController::tableViewHeightForRowAtIndexPath(TableView&, IndexPath) {
  return kQMSettingRowHeight;
}

std::optional<double> QMSetViewController::tableViewHeightForHeaderInSection(TableView&, std::int64_t) {
  return kHeaderHeight;
}

std::shared_ptr<View> QMSetViewController::tableViewViewForHeaderInSection(TableView& tableView,
                                                                          std::int64_t section) {
  static const char* const kTitles[] = {"备份设置", "偏好设置", "关于"};
  // Guards the three-entry title array; any other section gets no header view.
  if (section < 0 || section > 2) return nullptr;
  auto header = std::make_shared<View>(Rect::make(0, 0, tableView.bounds().size.width, kHeaderHeight));
  auto label = std::make_shared<Label>(Rect::make(15, 8, tableView.bounds().size.width - 30, 20));
  label->setText(kTitles[section]);
  label->setFont(Font::systemFontOfSize(14));
  label->setTextColor(Color::rgba(0.4, 0.4, 0.4, 1));
  label->setShadowColor(std::nullopt);
  label->setBackgroundColor(Color::clearColor());
  header->addSubview(label);
  return header;
}

// Rows never highlight, but selection still reaches `tableViewDidSelectRowAtIndexPath`.
bool QMSetViewController::tableViewShouldHighlightRowAtIndexPath(TableView&, IndexPath) { return false; }

void QMSetViewController::tableViewDidSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
  auto nav = navigationController();
  // Key 20 (the version row) and any key without a case do nothing.
  switch (indexPath.section * 10 + indexPath.row) {
    case 0:
      openPhotoBackupSettings();
      break;
    case 10:
      // A new list screen is made on every selection, unlike the passcode and backup screens,
      // which are kept. Without a navigation controller nothing happens.
      if (nav) nav->pushViewController(std::make_shared<QMTVBindedListViewController>(), true);
      break;
    case 11:
      openPasscodeSettings();
      break;
    case 12:
      askToClearCache();
      break;
    case 21:
      askToOpenWebSite();
      break;
    case 22:
      if (nav) nav->pushViewController(std::make_shared<QMSetFeedbackViewController>(), true);
      break;
    default:
      break;
  }
}

void QMSetViewController::openPasscodeSettings() {
  // The screen is made and its block installed only once; later selections push the same instance.
  if (!setPwdVC_) {
    setPwdVC_ = initControllerFromStoryboard<QMSetPasswordViewController>();
    // The block reloads this table whenever the passcode screen calls it, so the passcode row's
    // detail follows the change.
    setPwdVC_->setTogglePasscodeBlock(bindWeak(std::weak_ptr<QMSetViewController>(self()),
                                               [](QMSetViewController& screen) { screen.tableView_->reloadData(); }));
  }
  if (auto nav = navigationController()) nav->pushViewController(setPwdVC_, true);
}

void QMSetViewController::openPhotoBackupSettings() {
  if (!setPhotoUploadVC_) setPhotoUploadVC_ = initControllerFromStoryboard<QMSetPhotoUploadViewController>();
  if (auto nav = navigationController()) nav->pushViewController(setPhotoUploadVC_, true);
}

void QMSetViewController::askToClearCache() {
  auto alert = AlertView::create("云舟", "此操作将清除下载到本地的所有文件。", {}, std::string("取消"), {"确认"});
  std::weak_ptr<QMSetViewController> weak = self();
  alert->setClickedHandler([weak](AlertView& shown, long index) {
    // Cancel returns before any work, so no event is recorded and no file is touched.
    if (index == shown.cancelButtonIndex()) return;
    // Deletion runs off the main thread; only the row reload goes back to the main queue, and it
    // is skipped if the screen is gone.
    DispatchQueue::globalQueue()->async([weak] {
      trackEvent(3075);
      clearFileCache();
      DispatchQueue::mainQueue()->async([weak] {
        // Reloading rebuilds the cache row's cell, which calls `measureCache` again, so the row
        // goes back to the placeholder and then shows the new size.
        if (auto screen = weak.lock()) screen->tableView_->reloadRowsAtIndexPaths({kCacheRow}, TableViewRowAnimation::None);
      });
    });
  });
  alert->show();
}

void QMSetViewController::askToOpenWebSite() {
  auto alert = AlertView::create("访问云舟网站", "将使用Safari浏览器访问云舟网站，是否继续？", {}, std::string("否"), {"是"});
  // The handler captures nothing of the screen, so it still works after the screen has gone.
  alert->setClickedHandler([](AlertView& shown, long index) {
    if (index == shown.cancelButtonIndex()) return;
    trackEvent(3076);
    // The event is recorded before parsing; if the address does not parse, nothing is opened.
    if (auto url = URL::parse(QMProductSiteURL())) Application::shared().openURL(*url);
  });
  alert->show();
}

void QMSetViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  // The guard covers layout that happens before `loadView` has made the table; the same adjustment
  // is repeated once the screen has appeared.
  if (tableView_) QMKeepSettingTableBelowBar(*this, *tableView_);
}

void QMSetViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // The bar has its place once the screen shows.
  if (tableView_) QMKeepSettingTableBelowBar(*this, *tableView_);
}
