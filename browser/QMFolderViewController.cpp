#include "browser/QMFolderViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "browser/QMChooseDirViewController.h"
#include "browser/QMFileUploadViewController.h"
#include "browser/preview/QMCXBars.h"
#include "browser/preview/QMLoadingViewController.h"
#include "platform/text/resources.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/table_view_cell.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using namespace platform;

namespace {

class QMFileTransferViewController : public QMBaseViewController {
 public:
  QMFileTransferViewController() { setTitle(kQMFileTransferTitle); }
};

}  // namespace

void QMRegisterBrowserInterface() {
  Storyboard::Definition files;
  files.scenes["QMFolderViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMFolderViewController>(); }, {}};
  QMAddFileUploadScenes(files);
  files.scenes[kQMChooseDirNavIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<QMBaseNav>(std::make_shared<QMChooseDirViewController>()); }, {}};
  Storyboard::registerStoryboard(kQMFileStoryboardName, std::move(files));

  Storyboard::Definition transfers;
  transfers.initialScene = kQMFileTransferNavIdentifier;
  transfers.scenes[kQMFileTransferNavIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<QMFolderNav>(std::make_shared<QMFileTransferViewController>()); }, {}};
  Storyboard::registerStoryboard(kQMFileTransferStoryboardName, std::move(transfers));

  QMRegisterLoadingStoryboard();
  QMRegisterCXBarNibs();
  Resources::registerFolder("browser");
}

void QMFolderViewController::setCurrentPath(std::string path) {
  currentPath_ = std::move(path);
  setTitle(currentPath_);
}

void QMFolderViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  if (title().empty()) setTitle(currentPath_);
  tableView_ = std::make_shared<TableView>(view()->bounds());
  tableView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  auto self = std::dynamic_pointer_cast<QMFolderViewController>(shared_from_this());
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  view()->addSubview(tableView_);
  folderUpdated_ = NotificationCenter::defaultCenter().addObserver(
      QMFileServiceFolderUpdatedNotification, nullptr, DispatchQueue::mainQueue(),
      bindWeak(std::weak_ptr<QMFolderViewController>(self), [](QMFolderViewController& screen, const Notification& n) {
        if (n.userInfo["path"].stringValue() != screen.currentPath_) return;
        screen.showFiles(n.userInfo["fetchResult"]);
      }));
}

void QMFolderViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  auto self = std::dynamic_pointer_cast<QMFolderViewController>(shared_from_this());
  fetching_ = true;
  QMFileService::sharedService()->fetchFilesWithPath(
      currentPath_, {0, QMFetchResult::kDefaultPageSize},
      bindWeak(std::weak_ptr<QMFolderViewController>(self),
               [](QMFolderViewController& screen, const XRAPIResponsePtr&, bool, const Value& data) {
                 screen.fetching_ = false;
                 screen.loaded_ = true;
                 screen.showFiles(data);
                 screen.updateEmptyView();
               }));
}

void QMFolderViewController::showFiles(const Value& data) {
  auto result = data.object<QMFetchResult>();
  if (!result) return;
  files_ = result->items();
  if (tableView_) tableView_->reloadData();
  if (loaded_) updateEmptyView();
}

void QMFolderViewController::updateEmptyView() {
  qm_hideEmptyView(*this);
  if (!files_.empty() || !tableView_) return;
  qm_showEmptyView(*this, CommonUtil::isConnected() ? "哎呦，您还没有上传文件呀~" : "没有网络连接",
                   imageNamed("icon_file_empty"), *tableView_);
}

std::int64_t QMFolderViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  return static_cast<std::int64_t>(files_.size());
}

std::shared_ptr<TableViewCell> QMFolderViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row < files_.size()) cell->textLabel().setText(files_[row]->fileName);
  return cell;
}

void QMFolderViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= files_.size()) return;
  const auto& file = files_[row];
  // Folders and photos have screens of their own, still to come.
  if (file->isDir() || file->isImage() || !file->uploaded) return;
  auto preview = initControllerFromStoryboard<QMLoadingViewController>();
  if (!preview || !navigationController()) return;
  preview->setFile(file);
  navigationController()->pushViewController(preview, true);
}
