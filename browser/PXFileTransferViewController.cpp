/*
 * Shows transfer tasks in a table with a download segment and an upload segment, each split into
 * an in-progress section 0 and a finished section 1. reloadData copies the shown segment's tasks
 * from its manager into a not-completed list, a completed list and a map of in-progress tasks
 * keyed by id with their last seen state. The data source, headers, selection and deletion all
 * read these lists. Observe blocks installed in viewDidLoad pass engine changes to
 * updateDownloadTask and updateUploadTask. These copy fields into the held task, move finished
 * tasks, and either refresh one visible row or reload the whole table when a state changes.
 * Selecting mode is the table's multiple-selection flag, and the checked rows are sets of task ids
 * per segment.
 */
#include "browser/PXFileTransferViewController.h"

#include <algorithm>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "browser/PXPhotoViewController.h"
#include "browser/preview/QMLoadingViewController.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/ui/navigation_controller.h"
#include "service/Utils/FileTypeDetector.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

using namespace platform;

namespace {

// Store type passed to every upload-manager query here, so the listed tasks and the running checks
// come from the same store.
constexpr std::int32_t kUserStore = 1;
// Segment indexes follow the title order given in makeSegmentedControl.
constexpr long kDownloadSegment = 0;
constexpr long kUploadSegment = 1;
constexpr double kPXTransferListTopInset = 64;  // status bar and navigation bar

// A null task yields id 0.
template <typename Task>
std::int64_t idOf(const std::shared_ptr<Task>& task) {
  return task ? task->taskId : 0;
}

// The tasks of `section` (0 in progress, 1 finished) of a list.
template <typename Task>
const std::vector<std::shared_ptr<Task>>* sectionOf(std::int64_t section,
                                                      const std::vector<std::shared_ptr<Task>>& notCompleted,
                                                      const std::vector<std::shared_ptr<Task>>& completed) {
  if (section == 0) return &notCompleted;
  if (section == 1) return &completed;
  // Any other section gives null, and every caller treats that as an empty section.
  return nullptr;
}

// Parent of a remote path. For example, "/a/b.txt" gives "/a", while "/b.txt" (slash at index 0)
// and "b.txt" (no slash) both give "/".
std::string parentOfRemotePath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

PXFileTransferViewController::~PXFileTransferViewController() = default;

// shared_from_this needs the controller to be owned by a shared_ptr. The cast gives the concrete
// type for the weak pointers handed to the table, headers, alert and blocks.
std::shared_ptr<PXFileTransferViewController> PXFileTransferViewController::self() {
  return std::static_pointer_cast<PXFileTransferViewController>(shared_from_this());
}

// No separate mode flag is kept: selecting mode is the table's multiple-selection setting, and it
// reads false before the table exists.
bool PXFileTransferViewController::isSelectingMode() const {
  return tableView_ && tableView_->allowsMultipleSelection();
}

// Downloads are assumed until the segmented control exists.
long PXFileTransferViewController::selectedSegment() const {
  return segmentedControl_ ? segmentedControl_->selectedSegmentIndex() : kDownloadSegment;
}

bool PXFileTransferViewController::isUploadList() { return selectedSegment() == kUploadSegment; }

// Returns a reference to the id set of the shown segment, so callers change that segment's
// selection in place.
std::set<std::int64_t>& PXFileTransferViewController::currentSelection() {
  return isUploadList() ? selectedUploads_ : selectedDownloads_;
}

std::size_t PXFileTransferViewController::currentTaskCount() const {
  if (selectedSegment() == kUploadSegment) return notCompletedUploads_.size() + completedUploads_.size();
  return notCompletedDownloads_.size() + completedDownloads_.size();
}

// Returns nullopt for a section other than 0 or 1, or for a row outside it. For example, row 3 of
// a section holding 3 tasks gives nullopt.
std::optional<std::int64_t> PXFileTransferViewController::taskIdAt(IndexPath indexPath) const {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (selectedSegment() == kUploadSegment) {
    const auto* tasks = sectionOf(indexPath.section, notCompletedUploads_, completedUploads_);
    if (!tasks || indexPath.row < 0 || row >= tasks->size()) return std::nullopt;
    return idOf((*tasks)[row]);
  }
  const auto* tasks = sectionOf(indexPath.section, notCompletedDownloads_, completedDownloads_);
  if (!tasks || indexPath.row < 0 || row >= tasks->size()) return std::nullopt;
  return idOf((*tasks)[row]);
}

// --- loading ---

void PXFileTransferViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  loadComponents();
  // The blocks hold the screen weakly and do nothing once it is gone. Each task in a batch is
  // applied one at a time.
  std::weak_ptr<PXFileTransferViewController> weak = self();
  QMDownloadManager::defaultManager()->setTaskObserveBlock(
      [weak](const std::vector<std::shared_ptr<QMDownloadTask>>& tasks) {
        auto screen = weak.lock();
        if (!screen) return;
        for (const auto& task : tasks) screen->updateDownloadTask(task);
      });
  QMUploadManager::defaultManager()->setTaskObserveBlock([weak](const QMUploadManager::TaskList& tasks) {
    auto screen = weak.lock();
    if (!screen) return;
    for (const auto& task : tasks) screen->updateUploadTask(task);
  });
}

void PXFileTransferViewController::loadComponents() {
  view()->setBackgroundColor(qm_backgroundGrayColor());
  auto me = self();
  tableView_ = std::make_shared<TableView>(view()->bounds());
  tableView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(me));
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(me));
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);
  tableView_->setAllowsMultipleSelection(false);
  tableView_->setBackgroundColor(Color::clearColor());
  // Cells the table creates for reuse come from the same prototype used when dequeue returns
  // nothing.
  tableView_->registerClassForCellReuseIdentifier(
      [](const std::string& identifier) { return PXFileTransferCell::prototype(identifier); },
      kPXFileTransferCellIdentifier);
  // The rows start below the status and navigation bars, where the system
  // insets a screen's first scroll view that lies under them.
  tableView_->setContentInset(EdgeInsets{kPXTransferListTopInset, 0, 0, 0});
  // The offset matches the inset, so the first row starts below the bars when the list first
  // shows.
  tableView_->setContentOffset(Point{0, -kPXTransferListTopInset});
  view()->addSubview(tableView_);
  // Normal mode builds the navigation items and segmented control first. reloadData then runs
  // after it, so the empty view and bar button reflect the loaded tasks rather than the
  // still-empty lists.
  switchToNormalMode();
  reloadData();
}

// On each appearance the screen jumps to downloads if any download is running, else to uploads if
// any upload in the store is running, and otherwise keeps the current segment. It then reloads.
void PXFileTransferViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  if (segmentedControl_) {
    if (!QMDownloadManager::runningTasks().empty()) {
      segmentedControl_->setSelectedSegmentIndex(kDownloadSegment);
    } else if (!QMUploadManager::runningTasksOfStoreType(kUserStore).empty()) {
      segmentedControl_->setSelectedSegmentIndex(kUploadSegment);
    }
  }
  reloadData();
}

// Switching segments refills the newly shown list from its manager.
void PXFileTransferViewController::doChangeSegment() { reloadData(); }

// Rebuilds the download lists in the manager's order and skips null entries. Each unfinished task
// is also recorded with its state, and updateDownloadTask compares against that state. Tasks
// already completed here are not in the map, so later updates for them are ignored.
void PXFileTransferViewController::reloadDownloadData() {
  notCompletedDownloads_.clear();
  completedDownloads_.clear();
  selectedDownloads_.clear();
  selectedUploads_.clear();
  inProgressDownloads_.clear();
  for (const auto& task : QMDownloadManager::allTasks()) {
    if (!task) continue;
    (task->state == QMDownloadTaskStateCompleted ? completedDownloads_ : notCompletedDownloads_).push_back(task);
    if (task->state != QMDownloadTaskStateCompleted)
      inProgressDownloads_[task->taskId] = {task, static_cast<std::int64_t>(task->state)};
  }
}

// Same as the download rebuild, limited to the user store's uploads.
void PXFileTransferViewController::reloadUploadData() {
  notCompletedUploads_.clear();
  completedUploads_.clear();
  selectedUploads_.clear();
  inProgressUploads_.clear();
  for (const auto& task : QMUploadManager::tasksOfStoreType(kUserStore)) {
    if (!task) continue;
    (task->taskState == QMUploadTaskStateCompleted ? completedUploads_ : notCompletedUploads_).push_back(task);
    if (task->taskState != QMUploadTaskStateCompleted) inProgressUploads_[task->taskId] = {task, task->taskState};
  }
}

// Only the shown segment's lists are rebuilt; the other segment's lists keep their last contents
// until it is shown.
void PXFileTransferViewController::reloadData() {
  if (isUploadList()) {
    reloadUploadData();
  } else {
    reloadDownloadData();
  }
  if (tableView_) tableView_->reloadData();
  showEmptyViewIfNeed();
}

// Decides by the shown segment's task count. With tasks, the right button is cancel in selecting
// mode and check otherwise; with none, the empty view shows and the right button is removed.
void PXFileTransferViewController::showEmptyViewIfNeed() {
  if (currentTaskCount() > 0) {
    qm_hideEmptyView(*this);
    navigationItem().setRightBarButtonItem(isSelectingMode() ? createCancelButtonItem() : createCheckButtonItem());
  } else {
    qm_showEmptyView(*this, std::string(kPXTransferEmptyText), imageNamed("icon_file_empty"), *view());
    navigationItem().setRightBarButtonItem(nullptr);
  }
}

std::shared_ptr<BarButtonItem> PXFileTransferViewController::createCheckButtonItem() {
  // The action is bound through weakFrom(this) rather than a shared pointer to the controller.
  return qm_barButtonItemWithImage(
      "file_transfer_icon_button_check",
      ControlAction{"switchToSelectingMode", bindWeak(weakFrom(this), &PXFileTransferViewController::switchToSelectingMode)});
}

std::shared_ptr<BarButtonItem> PXFileTransferViewController::createCancelButtonItem() {
  return qm_barButtonItemWithImage(
      "file_transfer_icon_button_cancel",
      ControlAction{"switchToNormalMode", bindWeak(weakFrom(this), &PXFileTransferViewController::switchToNormalMode)});
}

// --- changes of the engines ---

void PXFileTransferViewController::updateDownloadTask(const std::shared_ptr<QMDownloadTask>& task) {
  // Only tasks held in the in-progress map are handled. Completed ones and tasks from another
  // store are dropped here.
  if (!task) return;
  auto shown = inProgressDownloads_.find(task->taskId);
  if (shown == inProgressDownloads_.end()) return;  // not held in progress
  auto held = shown->second.task;
  // A finished task moves from the not-completed list to the end of the completed list and leaves
  // the map, and the whole table is reloaded.
  if (task->state == QMDownloadTaskStateCompleted) {
    std::erase(notCompletedDownloads_, held);
    completedDownloads_.push_back(held);
    inProgressDownloads_.erase(shown);
    // The incoming object may differ from the one the rows hold. Copying into the held object
    // keeps the rows, the lists and the map on one object. Here only state, total bytes and
    // percentage are copied.
    if (held != task) {
      held->state = task->state;
      held->totalBytes = task->totalBytes;
      held->percentage = task->percentage;
    }
  } else {
    // Every field a row may show is copied, so the held task matches the engine's copy.
    if (held != task) {
      held->state = task->state;
      held->setPartialBytes(task->partialBytes());
      held->percentage = task->percentage;
      held->totalBytes = task->totalBytes;
      held->createdTime = task->createdTime;
      held->tesselId = task->tesselId;
      held->gcid = task->gcid;
      held->fileName = task->fileName;
      held->speed = task->speed;
    }
    // Progress alone: the task keeps its row and the headers stay as they are.
    if (shown->second.state == static_cast<std::int64_t>(held->state)) {
      // The row is refreshed only while downloads are shown, since only then is section 0 made of
      // download rows.
      if (!isUploadList()) refreshInProgressRow(held.get());
      return;
    }
    // The new state is recorded so later updates with the same state take the single-row path. For
    // example, Running to Paused reloads the table, and a following Paused update with new bytes
    // refreshes only its row.
    shown->second.state = static_cast<std::int64_t>(held->state);
  }
  if (tableView_) tableView_->reloadData();
  showEmptyViewIfNeed();
}

void PXFileTransferViewController::updateUploadTask(const std::shared_ptr<QMUploadTask>& task) {
  if (!task) return;
  auto shown = inProgressUploads_.find(task->taskId);
  if (shown == inProgressUploads_.end()) return;  // not held in progress
  auto held = shown->second.task;
  // Unlike downloads, uploads copy their fields before deciding whether the task finished.
  if (held != task) {
    held->taskState = task->taskState;
    held->progress.set(task->progress.get());
    held->taskCreatedTime = task->taskCreatedTime;
    held->tesselId = task->tesselId;
    held->gcid = task->gcid;
    held->fileName = task->fileName;
  }
  if (task->taskState == QMUploadTaskStateCompleted) {
    std::erase(notCompletedUploads_, held);
    completedUploads_.push_back(held);
    inProgressUploads_.erase(shown);
  } else {
    // Progress alone: the task keeps its row and the headers stay as they are.
    if (shown->second.state == held->taskState) {
      // The refresh happens only while uploads are shown, since only then is section 0 made of
      // upload rows.
      if (isUploadList()) refreshInProgressRow(held.get());
      return;
    }
    shown->second.state = held->taskState;
  }
  if (tableView_) tableView_->reloadData();
  showEmptyViewIfNeed();
}

// Takes an untyped pointer so both task types share one routine. It matches the task by object
// identity against section 0 of the shown list and gives the matching visible cell its task again
// so the cell reformats.
void PXFileTransferViewController::refreshInProgressRow(const void* task) {
  if (!tableView_) return;
  // Only a row on screen has a cell; the others are made from their tasks
  // when they scroll in.
  for (const IndexPath& indexPath : tableView_->indexPathsForVisibleRows()) {
    if (indexPath.section != 0 || indexPath.row < 0) continue;
    const auto row = static_cast<std::size_t>(indexPath.row);
    auto* cell = dynamic_cast<PXFileTransferCell*>(tableView_->cellForRowAtIndexPath(indexPath));
    if (!cell) continue;
    if (isUploadList()) {
      if (row < notCompletedUploads_.size() && notCompletedUploads_[row].get() == task)
        cell->setUploadTask(notCompletedUploads_[row]);
    } else if (row < notCompletedDownloads_.size() && notCompletedDownloads_[row].get() == task) {
      cell->setDownloadTask(notCompletedDownloads_[row]);
    }
  }
}

// --- table ---

std::int64_t PXFileTransferViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
  if (isUploadList()) {
    const auto* tasks = sectionOf(section, notCompletedUploads_, completedUploads_);
    return tasks ? static_cast<std::int64_t>(tasks->size()) : 0;
  }
  const auto* tasks = sectionOf(section, notCompletedDownloads_, completedDownloads_);
  return tasks ? static_cast<std::int64_t>(tasks->size()) : 0;
}

std::shared_ptr<TableViewCell> PXFileTransferViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                           IndexPath indexPath) {
  auto cell =
      std::dynamic_pointer_cast<PXFileTransferCell>(tableView.dequeueReusableCellWithIdentifier(kPXFileTransferCellIdentifier));
  // A new cell is made from the prototype when dequeue gives nothing or something of another
  // class.
  if (!cell) cell = PXFileTransferCell::prototype(kPXFileTransferCellIdentifier);
  cell->setBackgroundColor(qm_backgroundGrayColor());
  // The index path is stored on the cell so refreshVisibleSelection can map a visible cell back to
  // its task id.
  cell->setIndexPath(indexPath);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (isUploadList()) {
    const auto* tasks = sectionOf(indexPath.section, notCompletedUploads_, completedUploads_);
    if (tasks && row < tasks->size()) cell->setUploadTask((*tasks)[row]);
  } else {
    const auto* tasks = sectionOf(indexPath.section, notCompletedDownloads_, completedDownloads_);
    if (tasks && row < tasks->size()) cell->setDownloadTask((*tasks)[row]);
  }
  // In selecting mode the check mark comes from the id set, so a reused cell never carries another
  // row's mark.
  if (isSelectingMode()) {
    cell->resetCellToSelecting();
    const auto id = taskIdAt(indexPath);
    cell->updateSelectState(id && currentSelection().count(*id) > 0);
  } else {
    cell->resetCellToNormal();
  }
  return cell;
}

// Swipe-to-delete is offered only outside selecting mode.
bool PXFileTransferViewController::tableViewCanEditRowAtIndexPath(TableView&, IndexPath) { return !isSelectingMode(); }

std::optional<std::string> PXFileTransferViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
    TableView&, IndexPath) {
  return localizedString("delete");
}

void PXFileTransferViewController::tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle style,
                                                               IndexPath indexPath) {
  if (style == TableViewCellEditingStyle::Delete) deleteCellAtIndexPath(indexPath);
}

std::optional<double> PXFileTransferViewController::tableViewHeightForHeaderInSection(TableView& tableView,
                                                                                     std::int64_t section) {
  // An empty section gets height 0 and, below, no header view, so it takes no space.
  return tableViewNumberOfRowsInSection(tableView, section) > 0 ? kPXFileTransferHeaderHeight : 0;
}

std::shared_ptr<View> PXFileTransferViewController::tableViewViewForHeaderInSection(TableView& tableView,
                                                                                   std::int64_t section) {
  if (tableViewNumberOfRowsInSection(tableView, section) == 0) return nullptr;
  auto header = PXFileTransferSectionHeaderView::create(
      Rect::make(0, 0, tableView.bounds().size.width, kPXFileTransferHeaderHeight));
  header->setSection(section);
  header->setDelegate(std::weak_ptr<PXFileTransferSectionHeaderViewDelegate>(self()));
  const bool uploads = isUploadList();
  // Section 0 gets the in-progress title of the shown list and section 1 its finished title.
  header->sectionTitleLabel().setText(section == 0 ? (uploads ? "正在上传" : "正在下载") : (uploads ? "已上传" : "已下载"));
  header->contentView().setBackgroundColor(qm_sectionHeaderGrayColor());
  // Headers are created anew on each request, so each one takes the table's current mode.
  if (isSelectingMode()) {
    header->switchToSelectionMode();
  } else {
    header->switchToNormalMode();
  }
  return header;
}

// In selecting mode a tap toggles the row's id in the current set and updates that visible cell.
// The table's own selection is then cleared, so the id sets alone hold what is checked.
void PXFileTransferViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  if (isSelectingMode()) {
    if (auto id = taskIdAt(indexPath)) {
      auto& selection = currentSelection();
      const bool selected = selection.count(*id) == 0;
      if (selected) {
        selection.insert(*id);
      } else {
        selection.erase(*id);
      }
      if (auto* cell = dynamic_cast<PXFileTransferCell*>(tableView.cellForRowAtIndexPath(indexPath)))
        cell->updateSelectState(selected);
    }
  } else {
    nonSelectionModeDidSelectRowAtIndexPath(indexPath);
  }
  tableView.deselectRowAtIndexPath(indexPath, false);
}

void PXFileTransferViewController::nonSelectionModeDidSelectRowAtIndexPath(IndexPath indexPath) {
  // Only finished downloads open anything; other taps do nothing.
  if (isUploadList() || indexPath.section != 1) return;
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= completedDownloads_.size() || !completedDownloads_[row]) return;
  const auto task = completedDownloads_[row];
  std::shared_ptr<ViewController> next;
  // When the detector returns type 3, a photo controller opens at this row over the whole
  // completed list. Any other type opens a loading preview built from the task's ids, its name and
  // the parent of its remote URL.
  if (FileTypeDetector::sharedInstance().typeForFileName(task->fileName) == 3) {
    next = PXPhotoViewController::controllerWithDownloadTaskIndex(row, completedDownloads_);
  } else {
    auto file = std::make_shared<QMFile>();
    file->gcid = task->gcid;
    file->tesselId = task->tesselId;
    file->fileName = task->fileName;
    file->parentPath = parentOfRemotePath(task->remoteURL);
    file->uploaded = true;
    auto preview = initControllerFromStoryboard<QMLoadingViewController>();
    if (preview) {
      preview->setFile(file);
      preview->setType(kQMLoadingTypeDownloadList);
      preview->setIsFromDownloadList(true);
    }
    next = preview;
  }
  // Nothing is pushed without a controller or a navigation controller.
  if (next && navigationController()) navigationController()->pushViewController(next, true);
}

void PXFileTransferViewController::deleteCellAtIndexPath(IndexPath indexPath) {
  // The id leaves the selection before the delete, so a checked row cannot outlive its task.
  const auto id = taskIdAt(indexPath);
  if (id) currentSelection().erase(*id);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (isUploadList()) {
    const auto* tasks = sectionOf(indexPath.section, notCompletedUploads_, completedUploads_);
    if (tasks && row < tasks->size()) QMUploadManager::defaultManager()->deleteUploadTask((*tasks)[row]);
  } else {
    const auto* tasks = sectionOf(indexPath.section, notCompletedDownloads_, completedDownloads_);
    if (tasks && row < tasks->size()) QMDownloadManager::defaultManager()->deleteTask((*tasks)[row]);
  }
  // The lists are not edited here; reloadData refills them from the manager after the delete.
  reloadData();
}

// --- modes ---

void PXFileTransferViewController::makeSegmentedControl() {
  // Titles are given in segment order, download first, which the segment constants rely on.
  segmentedControl_ = std::make_shared<SegmentedControl>(
      std::vector<std::string>{kPXTransferDownloadListTitle, kPXTransferUploadListTitle});
  segmentedControl_->setSelectedSegmentIndex(kDownloadSegment);
  segmentedControl_->setFrame(Rect::make(0, 0, 182, 28));
  TextAttributes normal;
  normal.font = Font::systemFontOfSize(13);
  normal.foregroundColor = colorWithHexValue(0x009CFF);
  TextAttributes selected;
  selected.font = Font::systemFontOfSize(13);
  selected.foregroundColor = Color::whiteColor();
  // The text attributes are set both on the shared appearance and on this control.
  SegmentedControl::appearance().setTitleTextAttributes(normal, kControlStateNormal);
  SegmentedControl::appearance().setTitleTextAttributes(selected, kControlStateSelected);
  segmentedControl_->setTitleTextAttributes(normal, kControlStateNormal);
  segmentedControl_->setTitleTextAttributes(selected, kControlStateSelected);
  segmentedControl_->addTarget(
      ControlAction{"doChangeSegment:", bindWeak(weakFrom(this), &PXFileTransferViewController::doChangeSegment)},
      kControlEventValueChanged);
}

void PXFileTransferViewController::makeRemoveButton() {
  const double width = tableView_ ? tableView_->bounds().size.width : view()->bounds().size.width;
  removeButton_ = std::make_shared<Button>(ButtonType::Custom);
  // A full-width bar along the bottom of the view; the flexible top margin keeps it there when the
  // view resizes.
  removeButton_->setFrame(
      Rect::make(0, view()->bounds().size.height - kPXTransferRemoveBarHeight, width, kPXTransferRemoveBarHeight));
  removeButton_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  removeButton_->setTitle(std::string(kPXTransferRemoveTitle), kControlStateNormal);
  removeButton_->setBackgroundColor(Color::whiteColor());
  auto image = imageNamed("print_remove");
  removeButton_->setImage(image, kControlStateNormal);
  removeButton_->setTitleColor(Color::rgba(159.0 / 255, 159.0 / 255, 159.0 / 255, 1), kControlStateNormal);
  removeButton_->setTitleColor(Color::blackColor(), kControlStateHighlighted);
  removeButton_->titleLabel().setFont(Font::systemFontOfSize(10));
  removeButton_->titleLabel().setTextAlignment(TextAlignment::Center);
  const double imageWidth = image ? image->size().width : 0;
  // The negative left inset of one image width shifts the title back to the centre, under the
  // image.
  removeButton_->setTitleEdgeInsets(EdgeInsets{37, -imageWidth, 9, 0});
  // Centres the image by truncating half the spare width. For example, width 375 and image width
  // 24 give 175.5, which becomes 175 on each side.
  const double side = static_cast<double>(static_cast<long>((width - imageWidth) / 2));
  removeButton_->setImageEdgeInsets(EdgeInsets{3, side, 15, side});
  removeButton_->addTarget(
      ControlAction{"removeTasksAction", bindWeak(weakFrom(this), &PXFileTransferViewController::removeTasksAction)},
      kControlEventTouchUpInside);
}

// Ends any swipe edit, restores the menu, check button and segmented title, and hides the remove
// bar. It then switches the visible cells and both headers to normal mode.
void PXFileTransferViewController::switchToNormalMode() {
  if (tableView_) tableView_->setEditing(false, true);
  addDrawerMenuButton(*this);
  navigationItem().setRightBarButtonItem(createCheckButtonItem());
  if (!segmentedControl_) makeSegmentedControl();
  navigationItem().setTitleView(segmentedControl_);
  if (removeButton_) removeButton_->setHidden(true);
  if (tableView_) {
    for (TableViewCell* visible : tableView_->visibleCells())
      if (auto* cell = dynamic_cast<PXFileTransferCell*>(visible)) cell->switchToNormalMode();
    for (std::int64_t section = 0; section < 2; ++section)
      if (auto* header = dynamic_cast<PXFileTransferSectionHeaderView*>(tableView_->headerViewForSection(section)))
        header->switchToNormalMode();
  }
  if (removeButton_) removeButton_->removeFromSuperview();
  // Turning multiple selection off is what makes isSelectingMode false. Both sets are then
  // cleared, so nothing stays checked when selection starts again.
  if (tableView_) tableView_->setAllowsMultipleSelection(false);
  selectedDownloads_.clear();
  selectedUploads_.clear();
  if (tableView_) showEmptyViewIfNeed();
}

// Swaps the navigation items for a cancel button and a plain title, switches the visible cells and
// both headers, and shows the remove bar.
void PXFileTransferViewController::switchToSelectingMode() {
  if (tableView_) tableView_->setEditing(false, true);
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setRightBarButtonItem(createCancelButtonItem());
  navigationItem().setTitleView(nullptr);
  setTitle(kPXTransferSelectTitle);
  if (removeButton_) removeButton_->setHidden(false);
  for (TableViewCell* visible : tableView_->visibleCells())
    if (auto* cell = dynamic_cast<PXFileTransferCell*>(visible)) cell->switchToSelectingMode();
  for (std::int64_t section = 0; section < 2; ++section)
    if (auto* header = dynamic_cast<PXFileTransferSectionHeaderView*>(tableView_->headerViewForSection(section)))
      header->switchToSelectionMode();
  // The remove bar is created on first entry and added to the view each time.
  if (!removeButton_) makeRemoveButton();
  removeButton_->setHidden(false);
  view()->addSubview(removeButton_);
  // Multiple selection is turned on last, which makes isSelectingMode true from here on.
  tableView_->setAllowsMultipleSelection(true);
}

// Each visible cell's stored index path gives its task id, and the cell's mark follows whether
// that id is in the current set.
void PXFileTransferViewController::refreshVisibleSelection() {
  const auto& selection = currentSelection();
  for (TableViewCell* visible : tableView_->visibleCells()) {
    auto* cell = dynamic_cast<PXFileTransferCell*>(visible);
    if (!cell) continue;
    const auto id = taskIdAt(cell->indexPath());
    cell->updateSelectState(id && selection.count(*id) > 0);
  }
}

// --- section headers ---

void PXFileTransferViewController::updateAllRowsSelectionStateInSection(std::int64_t section, bool selected) {
  // Called by a header: every id in the section is added or removed, leaving the other section's
  // ids as they are.
  auto& selection = currentSelection();
  const auto rows = tableViewNumberOfRowsInSection(*tableView_, section);
  for (std::int64_t row = 0; row < rows; ++row) {
    const auto id = taskIdAt(IndexPath{section, row});
    if (!id) continue;
    if (selected) {
      selection.insert(*id);
    } else {
      selection.erase(*id);
    }
  }
  refreshVisibleSelection();
}

bool PXFileTransferViewController::isAllRowsSelected(std::int64_t section) {
  const auto rows = tableViewNumberOfRowsInSection(*tableView_, section);
  // An empty section never counts as all selected.
  if (rows == 0) return false;
  const auto& selection = currentSelection();
  for (std::int64_t row = 0; row < rows; ++row) {
    const auto id = taskIdAt(IndexPath{section, row});
    if (!id || selection.count(*id) == 0) return false;
  }
  return true;
}

// True when the shown list has no running task.
bool PXFileTransferViewController::allAllTaskStop() {
  if (isUploadList()) return QMUploadManager::runningTasksOfStoreType(kUserStore).empty();
  return QMDownloadManager::runningTasks().empty();
}

// Uploads resume or stop their persisted tasks, and downloads start or stop the queue. Any
// resulting state changes reach the screen later through the observe blocks.
void PXFileTransferViewController::switchAllTasks(bool start) {
  if (isUploadList()) {
    if (start) {
      QMUploadManager::defaultManager()->resumePersistTasks();
    } else {
      QMUploadManager::defaultManager()->stopPersistTasks();
    }
    return;
  }
  if (start) {
    QMDownloadManager::defaultManager()->startQueue();
  } else {
    QMDownloadManager::defaultManager()->stopQueue();
  }
}

// --- bulk delete ---

void PXFileTransferViewController::removeTasksAction() {
  // A cancel button plus a single delete button, with this screen as the delegate.
  auto alert = AlertView::create(kPXTransferDeleteAlertTitle,
                                 isUploadList() ? kPXTransferDeleteUploadsMessage : kPXTransferDeleteDownloadsMessage,
                                 std::weak_ptr<AlertViewDelegate>(self()), std::string("取消"), {"删除"});
  alert->show();
}

void PXFileTransferViewController::alertViewClickedButtonAtIndex(AlertView&, long buttonIndex) {
  // Only index 1, the delete button listed after cancel, goes on.
  if (buttonIndex != 1) return;
  // The checked tasks are found by id in the lists as they stand now, so a
  // task that moved between sections since it was checked is still the one
  // deleted.
  if (isUploadList()) {
    std::vector<std::shared_ptr<QMUploadTask>> doomed;
    for (const auto* tasks : {&notCompletedUploads_, &completedUploads_})
      for (const auto& task : *tasks)
        if (task && selectedUploads_.count(task->taskId)) doomed.push_back(task);
    // The doomed tasks are gathered before any delete call, so the loops never walk a list that a
    // delete changes.
    for (const auto& task : doomed) QMUploadManager::defaultManager()->deleteUploadTask(task);
  } else {
    std::vector<std::shared_ptr<QMDownloadTask>> doomed;
    for (const auto* tasks : {&notCompletedDownloads_, &completedDownloads_})
      for (const auto& task : *tasks)
        if (task && selectedDownloads_.count(task->taskId)) doomed.push_back(task);
    for (const auto& task : doomed) QMDownloadManager::defaultManager()->deleteTask(task);
  }
  // Normal mode clears the selections, and the reload then refills the lists from the managers
  // after the deletions.
  switchToNormalMode();
  reloadData();
}
