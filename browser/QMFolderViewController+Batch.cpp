// The folder browser's operation overlay, name input, batch mode and row
// actions (see QMFolderViewController.h).
#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Startup/QMSharingModule.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "browser/QMFileHelper.h"
#include "browser/QMFolderCell.h"
#include "browser/QMFolderViewController.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/format.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/ui/navigation_controller.h"
#include "platform/foundation/device.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"

using namespace platform;

namespace {

// Implements the folder browser's operation overlay, folder-name input, batch selection mode,
// swipe row actions, deletes and downloads. selects_ holds the files an operation acts on: batch
// taps and select-all fill it, while row and sheet actions replace it with a single file.
// editFile_ and editIndex_ name the row that a swipe or sheet refers to. Action sheets are told
// apart by tag and routed in actionSheetClickedButtonAtIndex. Results from the chooser, the name
// input and the delete service come back through copySuccess, moveSuccess, inputFinish and
// processDeleteFilesResult, which drop rows through removeEntries and leave batch mode through
// cancel.
constexpr const char* kNoNetwork = "网络不可用哦~";

// Sends the event only when a shared tracker exists; otherwise the call does nothing.
void track(unsigned long event) {
  if (auto tracker = FDAnalytics::sharedInstance()) tracker->trackEvent(event);
}

// Same as track, but the event is recorded against kQMFolderEventPage.
void trackInPage(unsigned long event) {
  if (auto tracker = FDAnalytics::sharedInstance()) trackEvent(*tracker, event, kQMFolderEventPage);
}

// Selection and removal match entries by path, not by object, so two QMFile objects with the same
// path count as the same entry.
bool samePath(const QMFile& a, const QMFile& b) { return a.path() == b.path(); }

}  // namespace

// The toolbar of batch mode: a divider (tag 20) over three buttons; the
// owner, a folder browser, takes the buttons as its outlets and actions.
void QMRegisterFolderBatchViewNib() {
  // The bar width comes from the main screen at load time, and each button takes a third of it
  // below the 0.5-point divider. For example, a width of 375 gives three 125-wide buttons at x 0,
  // 125 and 250.
  Nib::registerNib(kQMFolderBatchViewNibName, [](Responder* owner) -> std::vector<std::shared_ptr<Responder>> {
    const double width = Screen::main().bounds().size.width;
    auto bar = std::make_shared<View>(Rect::make(0, 0, width, kQMFolderBatchViewHeight));
    bar->setBackgroundColor(colorWithHexString("F8F8F8"));
    auto divider = std::make_shared<View>(Rect::make(0, 0, width, 0.5));
    divider->setTag(kQMFolderBatchDividerTag);
    bar->addSubview(divider);
    std::vector<std::shared_ptr<Button>> buttons;
    const double third = width / 3;
    for (int i = 0; i < 3; ++i) {
      auto button = std::make_shared<Button>(Rect::make(third * i, 0.5, third, kQMFolderBatchViewHeight - 0.5));
      bar->addSubview(button);
      buttons.push_back(button);
    }
    // Buttons are wired only when the owner is a folder browser; for any other owner they have no
    // targets. The targets keep only a weak pointer to the browser. Buttons 0, 1 and 2 are copy,
    // move and delete, in the same order setBatchButtons stores them.
    if (auto* browser = dynamic_cast<QMFolderViewController*>(owner)) {
      std::weak_ptr<QMFolderViewController> weak =
          std::static_pointer_cast<QMFolderViewController>(browser->shared_from_this());
      buttons[0]->addTarget(ControlAction{"batchCopyClicked:", bindWeak(weak, &QMFolderViewController::batchCopyClicked)},
                            kControlEventTouchUpInside);
      buttons[1]->addTarget(ControlAction{"batchMoveClicked:", bindWeak(weak, &QMFolderViewController::batchMoveClicked)},
                            kControlEventTouchUpInside);
      buttons[2]->addTarget(
          ControlAction{"batchDeleteClicked:", bindWeak(weak, &QMFolderViewController::batchDeleteClicked)},
          kControlEventTouchUpInside);
      browser->setBatchButtons(buttons[0], buttons[1], buttons[2]);
    }
    // Only the bar is returned; showBatchView takes the first object as the bar.
    return {bar};
  });
}

// Stores the three outlets that updateToolbarButtonsStatus and showSelectNumberWithCount later
// reach through the batchCopyButton(), batchMoveButton() and batchRemoveButton() accessors.
void QMFolderViewController::setBatchButtons(const std::shared_ptr<Button>& copy, const std::shared_ptr<Button>& move,
                                             const std::shared_ptr<Button>& remove) {
  batchCopyButton_ = copy;
  batchMoveButton_ = move;
  batchRemoveButton_ = remove;
}

void QMFolderViewController::viewWillAppear(bool animated) {
  // The reload below runs only when inputFinish has recorded a new folder name, the table exists
  // and no fetch is already running, so an appearance during a fetch does not start a second one.
  QMBaseViewController::viewWillAppear(animated);
  // A folder made here comes in with the listing's first page.
  if (folderNameAfterCreated_ && tableView_ && !isFetching_) reloadPagesWithPullRefresh(true);
}

// --- the operation overlay and the name input ---

void QMFolderViewController::actionPop() {
  // A non-null operationView_ means the overlay is showing, so each call flips it. Any open swipe
  // buttons on the main list are closed either way.
  if (operationView_)
    hideMoreView();
  else
    showMoreView();
  if (tableView_) hideSWCellUtilityButton(*tableView_, true);
}

void QMFolderViewController::showMoreView() {
  // The overlay starts 64 points down and fills the rest of the screen; for example, a
  // 667-point-tall screen gives a 603-point-tall overlay.
  const Size screen = Screen::main().bounds().size;
  operationView_ = std::make_shared<QMFileOperationView>(Rect::make(0, 64, screen.width, screen.height - 64));
  operationView_->setDelegate(std::weak_ptr<QMFileOperationViewDelegate>(self()));
  operationView_->showInView(view());
}

void QMFolderViewController::hideMoreView() {
  // Both this and operationViewDissmissed leave operationView_ null, and actionPop relies on that
  // to decide whether to show or hide.
  if (operationView_) operationView_->dismiss();
  operationView_.reset();
}

void QMFolderViewController::operationViewDissmissed() { operationView_.reset(); }

void QMFolderViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  QMBaseViewController::didRotateFromInterfaceOrientation(from);
  // The overlay's buttons are laid out again only while the overlay is up.
  if (operationView_) operationView_->layoutButtons();
}

void QMFolderViewController::popUpload() {
  // The overlay closes before the connectivity check, so it closes even when offline.
  hideMoreView();
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(kNoNetwork);
    return;
  }
  auto sheet = ActionSheet::create("", std::weak_ptr<ActionSheetDelegate>(self()), std::string("取消"), std::nullopt,
                                   {"上传照片", "上传视频"});
  // The upload tag routes button 0 to photos and button 1 to videos in
  // actionSheetClickedButtonAtIndex. On a pad with a right bar item the sheet is anchored to that
  // item, and in every other case it is shown in the view.
  sheet->setTag(kQMFolderSheetUpload);
  if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad && navigationItem().rightBarButtonItem())
    sheet->showFromBarButtonItem(*navigationItem().rightBarButtonItem(), true);
  else
    sheet->showInView(*view());
  if (auto shell = QMApplicationShell::shared()) shell->setActionSheet(sheet);
}

void QMFolderViewController::presentPickerForVideos(bool videos) {
  // The album list and the picker point at each other. Presentation waits for a later main-queue
  // turn and is skipped if the browser is gone or has no navigation controller.
  track(videos ? 3045 : 3044);
  auto list = std::make_shared<LumoAlbumPickerController>();
  list->setIsVideo(videos);
  auto picker = std::make_shared<LumoImagePickerController>(list);
  list->setParent(picker);
  picker->setDelegate(std::weak_ptr<LumoImagePickerControllerDelegate>(self()));
  DispatchQueue::main().async(bindWeak(weakSelf(), [picker](QMFolderViewController& screen) {
    if (auto* navigation = screen.navigationController()) navigation->presentViewController(picker, true);
  }));
}

std::vector<std::string> QMFolderViewController::getExistNames() const {
  // Collects the names of the entries currently in fetchResult_, skipping null entries.
  // fetchResult_ must be set before this is called.
  std::vector<std::string> names;
  for (const auto& item : fetchResult_->items())
    if (item) names.push_back(item->fileName);
  return names;
}

void QMFolderViewController::lumoImagePickerController(LumoImagePickerController&,
                                                       const std::vector<std::shared_ptr<ALAsset>>& info) {
  // Assets whose file name already appears in the listing are skipped. For example, with a.jpg
  // listed and a.jpg plus b.jpg picked, only b.jpg is uploaded and the "added" text shows; if
  // every pick is known, nothing uploads and the "known" text shows.
  const auto existing = getExistNames();
  const std::unordered_set<std::string> known(existing.begin(), existing.end());
  std::vector<std::shared_ptr<ALAsset>> chosen;
  for (const auto& asset : info)
    if (asset && !known.count(CommonUtil::fileNameFromAsset(asset))) chosen.push_back(asset);
  const bool any = !chosen.empty();
  if (any) QMTransferService::sharedService()->uploadAssets(chosen, currentPath_);
  // The message and the clearing of the edit state run after the picker is dismissed, or right
  // away when there is no navigation controller.
  auto done = bindWeak(weakSelf(), [any](QMFolderViewController& screen) {
    QMProgressController::showSuccessMessage(any ? kQMFolderUploadAddedText : kQMFolderUploadKnownText);
    screen.editFile_.reset();
    screen.editIndex_.reset();
  });
  if (auto* navigation = navigationController())
    navigation->dismissViewControllerAnimated(true, std::move(done));
  else
    done();
}

void QMFolderViewController::lumoImagePickerControllerDidCancel(LumoImagePickerController&) {
  // Cancelling only dismisses the picker; editFile_ and editIndex_ are left as they were.
  if (auto* navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
}

void QMFolderViewController::popNew() {
  hideMoreView();
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(kNoNetwork);
    return;
  }
  // The flag must be set before presenting: it makes the input get no rename file, and it sends
  // inputFinish down the new-folder branch.
  isInputNewFolder_ = true;
  presentInputViewControllerWithMode(QMInputModeNewFolder);
}

void QMFolderViewController::presentInputViewControllerWithMode(int mode) {
  // The storyboard must give a navigation controller, or nothing is shown. If its top controller
  // is not an input controller, the navigation controller is still presented, just unconfigured.
  auto nav = initNavFromStoryboard<QMInputViewController>();
  auto* navigation = dynamic_cast<NavigationController*>(nav.get());
  if (!navigation) return;
  if (auto* input = dynamic_cast<QMInputViewController*>(navigation->topViewController())) {
    input->setDelegate(std::weak_ptr<QMInputVCDelegate>(self()));
    input->setPath(currentPath_);
    input->setRenameFile(isInputNewFolder_ ? nullptr : editFile_);
    input->setMode(mode);
  }
  DispatchQueue::main().async(bindWeak(weakSelf(), [nav](QMFolderViewController& screen) {
    screen.presentViewController(nav, true);
  }));
}

void QMFolderViewController::inputFinish(const std::string& name) {
  // New-folder branch: the listing reloads, the flag clears so a later rename is not taken for a
  // new folder, and the name is kept for viewWillAppear.
  if (isInputNewFolder_) {
    editFile_.reset();
    editIndex_.reset();
    reloadPagesWithPullRefresh(false);
    isInputNewFolder_ = false;
    folderNameAfterCreated_ = name;
    return;
  }
  // A rename in search results runs the search again. Otherwise only the edited row reloads, and
  // only if its index is still within the current row count; for example, an index of row 5 with 3
  // rows reloads nothing.
  if (isSearchResult_) {
    commitSearch();
  } else if (editIndex_ && editIndex_->row < tableView_->numberOfRowsInSection(0)) {
    tableView_->reloadRowsAtIndexPaths({*editIndex_}, TableViewRowAnimation::Automatic);
  }
  editFile_.reset();
  editIndex_.reset();
}

// Only the new-folder flag is cleared; editFile_ stays as it was.
void QMFolderViewController::inputCancel() { isInputNewFolder_ = false; }

// --- batch mode ---

void QMFolderViewController::setBatchEditing(bool editing) {
  batchEditing_ = editing;
  // The back-swipe gesture is turned off while batch editing and on again when editing ends. The
  // main list and the search list switch editing together.
  if (auto* navigation = navigationController()) setInteractivePopGestureRecognizerEnabled(*navigation, !editing);
  // Rows are tapped to be selected while the lists edit.
  if (tableView_) {
    tableView_->setAllowsSelectionDuringEditing(true);
    tableView_->setEditing(editing, true);
  }
  if (searchTableView_) {
    searchTableView_->setAllowsSelectionDuringEditing(true);
    searchTableView_->setEditing(editing, true);
  }
}

void QMFolderViewController::popEdit() {
  hideMoreView();
  // Editing is switched on before reloadData so the cells are configured in batch style. The
  // selection and the button counts start again from zero.
  setBatchEditing(true);
  editIndex_.reset();
  selects_.clear();
  changeBarButton();
  showBatchView();
  tableView_->reloadData();
  updateToolbarButtonsStatus();
  showSelectNumberWithCount(0);
}

void QMFolderViewController::cancel() {
  // Search is closed, and the selection is cleared before the reload so that no cell keeps a
  // selection mark. The search bar goes back to being the table header.
  if (searchDisplay_ && searchDisplay_->isActive()) searchDisplay_->setActive(false, false);
  tableView_->setEditing(false, true);
  setBatchEditing(false);
  selects_.clear();
  tableView_->setTableHeaderView(searchBar_);
  changeBarButton();
  hideBatchView();
  tableView_->reloadData();
}

void QMFolderViewController::changeBarButton() {
  auto weak = weakSelf();
  // In batch mode the right button cancels and the left button selects all. Otherwise the title is
  // refreshed and the right button opens the overlay.
  if (batchEditing_) {
    navigationItem().setRightBarButtonItem(
        ViewUtil::barButtonWith("取消", ControlAction{"cancel", bindWeak(weak, &QMFolderViewController::cancel)}));
    navigationItem().setLeftBarButtonItem(
        ViewUtil::barButtonWith("全选", ControlAction{"selectAll", bindWeak(weak, &QMFolderViewController::selectAll)}));
    return;
  }
  refreshTitle();
  navigationItem().setRightBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_more", ControlAction{"actionPop", bindWeak(weak, &QMFolderViewController::actionPop)}));
}

void QMFolderViewController::selectAll() {
  // Selects every entry of the main listing, not of the search results. The left button turns into
  // a white select-none button.
  selects_ = fetchResult_->items();
  updateToolbarButtonsStatus();
  auto item = ViewUtil::barButtonWith(
      "全不选", ControlAction{"unselectAll", bindWeak(weakSelf(), &QMFolderViewController::unselectAll)});
  item->setTintColor(Color::whiteColor());
  navigationItem().setLeftBarButtonItem(item);
  tableView_->reloadData();
  showSelectNumberWithCount(selects_.size());
}

void QMFolderViewController::unselectAll() {
  // Empties the selection and restores the select-all button, then disables and renames the
  // toolbar buttons to match.
  selects_.clear();
  navigationItem().setLeftBarButtonItem(ViewUtil::barButtonWith(
      "全选", ControlAction{"selectAll", bindWeak(weakSelf(), &QMFolderViewController::selectAll)}));
  updateToolbarButtonsStatus();
  tableView_->reloadData();
  showSelectNumberWithCount(0);
}

void QMFolderViewController::updateToolbarButtonsStatus() {
  // Copy and move need every selected file to be uploaded; delete needs only one selected file.
  // For example, with three files selected and one not uploaded, copy and move are disabled and
  // grey while delete stays enabled. With an empty selection, all three are disabled.
  const bool any = !selects_.empty();
  const bool allUploaded =
      any && std::all_of(selects_.begin(), selects_.end(), [](const auto& f) { return f && f->uploaded; });
  auto apply = [](Button* button, bool enabled) {
    if (!button) return;
    button->setEnabled(enabled);
    button->setTitleColor(colorWithHexString(enabled ? "#333333" : "#BFBFBF"), kControlStateNormal);
  };
  apply(batchCopyButton(), allUploaded);
  apply(batchMoveButton(), allUploaded);
  apply(batchRemoveButton(), any);
}

void QMFolderViewController::showSelectNumberWithCount(std::size_t count) {
  // A count above zero is added in parentheses after the localized title, as in the copy title
  // followed by "(3)". A count of zero gives the plain title.
  auto title = [count](const char* key) {
    const std::string text = localizedString(key);
    return count > 0 ? stringWithFormat("%@(%i)", text, static_cast<int>(count)) : text;
  };
  if (auto* b = batchCopyButton()) b->setTitle(title("copy"), kControlStateNormal);
  if (auto* b = batchMoveButton()) b->setTitle(title("move"), kControlStateNormal);
  if (auto* b = batchRemoveButton()) b->setTitle(title("delete"), kControlStateNormal);
}

void QMFolderViewController::showBatchView() {
  // Any earlier bar is removed first. The nib is loaded with this controller as owner, which wires
  // the buttons through setBatchButtons.
  if (batchEditView_) batchEditView_->removeFromSuperview();
  auto objects = Nib::loadNibNamed(kQMFolderBatchViewNibName, this);
  batchEditView_ = objects.empty() ? nullptr : std::dynamic_pointer_cast<View>(objects.front());
  if (!batchEditView_) return;
  const Rect bounds = view()->bounds();
  // The bar starts just below the bottom edge and then slides up by its own height. The flexible
  // top margin keeps it at the bottom when the view resizes.
  batchEditView_->setFrame(Rect::make(0, bounds.size.height, bounds.size.width, kQMFolderBatchViewHeight));
  batchEditView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  for (const auto& subview : batchEditView_->subviews()) {
    if (subview->tag() == kQMFolderBatchDividerTag) subview->setBackgroundColor(colorWithHexString("#d6d6d6"));
    if (auto* button = dynamic_cast<Button*>(subview.get())) {
      button->setTitleColor(colorWithHexString("#333333"), kControlStateNormal);
      button->setTitleColor(colorWithHexString("007DDF"), kControlStateHighlighted);
    }
  }
  view()->addSubview(batchEditView_);
  auto bar = batchEditView_;
  View::animateWithDuration(kQMFolderBatchViewDuration, [bar] {
    Rect frame = bar->frame();
    // The target y is worked out from the parent's height at the moment the animation runs.
    if (auto* parent = bar->superview()) frame.origin.y = parent->bounds().size.height - kQMFolderBatchViewHeight;
    bar->setFrame(frame);
  });
}

void QMFolderViewController::hideBatchView() {
  if (!batchEditView_) return;
  auto bar = batchEditView_;
  // The member is cleared at once so that a new showBatchView does not remove this bar. The
  // captured copy keeps the view alive until the completion handler takes it out of its superview.
  batchEditView_.reset();
  View::animateWithDuration(
      kQMFolderBatchViewDuration,
      [bar] {
        Rect frame = bar->frame();
        frame.origin.y += kQMFolderBatchViewHeight;
        bar->setFrame(frame);
      },
      [bar](bool) { bar->removeFromSuperview(); });
}

std::optional<double> QMFolderViewController::tableViewHeightForFooterInSection(TableView&, std::int64_t section) {
  // While batch editing, section 0 gets a blank footer of kQMFolderBatchFooterHeight; otherwise it
  // gets no height.
  return batchEditing_ && section == 0 ? kQMFolderBatchFooterHeight : 0.0;
}

std::shared_ptr<View> QMFolderViewController::tableViewViewForFooterInSection(TableView&, std::int64_t section) {
  if (!batchEditing_ || section != 0) return nullptr;
  auto footer = std::make_shared<View>(Rect::make(0, 0, 320, kQMFolderBatchFooterHeight));
  footer->setBackgroundColor(Color::clearColor());
  return footer;
}

TableViewCellEditingStyle QMFolderViewController::tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath) {
  // In batch mode, rows show no delete control; outside it, the delete style applies.
  return batchEditing_ ? TableViewCellEditingStyle::None : TableViewCellEditingStyle::Delete;
}

bool QMFolderViewController::isSelected(const QMFile& file) const {
  // Does a linear search of selects_ by path, skipping null entries.
  return std::any_of(selects_.begin(), selects_.end(), [&](const auto& f) { return f && samePath(*f, file); });
}

void QMFolderViewController::configureRowCell(QMFolderCell& cell, const QMFile& file) {
  cell.setDelegate(std::weak_ptr<SwipeableTableViewCellDelegate>(self()));
  // The utility buttons are added only once per cell. Index 0 is "more" and index 1 is delete,
  // which is the order didTriggerRightUtilityButtonWithIndex checks.
  if (cell.rightUtilityButtons().empty()) {
    cell.setRightUtilityButtons(SwipeableTableViewCell::utilityButtons(
                                    {{"更多", colorWithHexString("#C6C6CB")}, {localizedString("delete"), Color::redColor()}}),
                                kQMFolderSwipeButtonWidth);
  }
  if (batchEditing_) {
    // The mark is cleared before it is set, so a reused cell never carries over the mark of the
    // previous row.
    cell.setMSelect(false);
    if (isSelected(file)) cell.setMSelect(true);
    cell.setBackgroundColor(colorWithHexString("F8F8F8"));
  } else {
    cell.setMSelect(false);
  }
}

void QMFolderViewController::toggleSelectionAtIndexPath(TableView& tableView, IndexPath indexPath) {
  auto* cell = dynamic_cast<QMFolderCell*>(tableView.cellForRowAtIndexPath(indexPath));
  // Works on the tapped list's own entries, which may be the main list or the search list. A row
  // out of range or a null entry does nothing.
  const auto& entries = entriesOf(tableView);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= entries.size() || !entries[row]) return;
  const auto file = entries[row];
  const bool now = !isSelected(*file);
  // The cell may be null when the row is off screen; the selection still changes. Deselecting
  // removes every entry with the same path.
  if (cell) cell->setMSelect(now);
  if (now)
    selects_.push_back(file);
  else
    std::erase_if(selects_, [&](const auto& f) { return f && samePath(*f, *file); });
  updateToolbarButtonsStatus();
  showSelectNumberWithCount(selects_.size());
}

std::vector<IndexPath> QMFolderViewController::getSelectIndexes() const {
  // For each selected file, this finds the first row in currentTableView_ with the same path.
  // Selected files not in that list are skipped. Rows follow the order of selects_, not table
  // order: for example, selects [c, a] with entries [a, b, c] gives rows 2 and 0.
  std::vector<IndexPath> out;
  if (!currentTableView_) return out;
  const auto& entries = entriesOf(*currentTableView_);
  if (selects_.empty() || entries.empty()) return out;
  for (const auto& selected : selects_)
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i] && samePath(*entries[i], *selected)) {
        out.push_back(IndexPath{0, static_cast<std::int64_t>(i)});
        break;
      }
  return out;
}

QMFolderCell* QMFolderViewController::currentEditingCell() const {
  // Returns null when there is no edit index, no current table, or no visible folder cell at that
  // row.
  if (!editIndex_ || !currentTableView_) return nullptr;
  return dynamic_cast<QMFolderCell*>(currentTableView_->cellForRowAtIndexPath(*editIndex_));
}

void QMFolderViewController::batchCopyClicked() {
  // Each batch button closes search first. Delete records no event here; its event is recorded
  // when it is confirmed, under kQMFolderSheetDelete.
  if (searchDisplay_->isActive()) searchDisplay_->setActive(false, false);
  track(3036);
  copyInBatch();
}

void QMFolderViewController::batchMoveClicked() {
  if (searchDisplay_->isActive()) searchDisplay_->setActive(false, false);
  track(3035);
  moveInBatch();
}

void QMFolderViewController::batchDeleteClicked() {
  if (searchDisplay_->isActive()) searchDisplay_->setActive(false, false);
  willDeleteSelectedFiles();
}

// --- row actions ---

void QMFolderViewController::didTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& swiped, std::size_t index) {
  // The row and file are recorded before branching, because the delete and more handlers read
  // editFile_ and editIndex_. For a file that is not uploaded, either button leads to delete.
  auto* cell = dynamic_cast<QMFolderCell*>(&swiped);
  if (!cell || !currentTableView_) return;
  auto path = currentTableView_->indexPathForCell(swiped);
  if (!path) return;
  editIndex_ = *path;
  editFile_ = cell->file();
  if (!editFile_) return;
  if (index == 1 || !editFile_->uploaded)
    tapDeleteButtonOnCell(*cell);
  else
    tapMoreButtonOnCell(*cell);
}

void QMFolderViewController::tapDeleteButtonOnCell(QMFolderCell& cell) {
  // The selection is replaced by this one file, so the confirmation deletes only this file.
  selects_ = {cell.file()};
  willDeleteSelectedFiles();
  if (currentTableView_) hideSWCellUtilityButton(*currentTableView_, true);
}

void QMFolderViewController::tapMoreButtonOnCell(QMFolderCell& cell) {
  std::shared_ptr<ActionSheet> sheet;
  auto me = std::weak_ptr<ActionSheetDelegate>(self());
  // A folder gets four buttons and a file gets five. These index orders must match the cases in
  // actionSheetClickedButtonAtIndex.
  if (editFile_->isDir()) {
    sheet = ActionSheet::create("", me, localizedString("cancel"), std::nullopt,
                                {localizedString("communize"), localizedString("rename"), localizedString("move"),
                                 localizedString("copy")});
    sheet->setTag(kQMFolderSheetMoreFolder);
  } else {
    // For a file, the second button reads cancel-download whenever the cell has any download
    // status, and download otherwise.
    const char* download = cell.fileDownloadStatus() != QMFileDownloadStatusNone ? "cancel_download" : "download";
    sheet = ActionSheet::create("", me, localizedString("cancel"), std::nullopt,
                                {localizedString("share"), localizedString(download), localizedString("rename"),
                                 localizedString("move"), localizedString("copy")});
    sheet->setTag(kQMFolderSheetMoreFile);
  }
  showSheet(sheet);
}

void QMFolderViewController::showSheet(const std::shared_ptr<ActionSheet>& sheet) {
  qm_showInView(*sheet, *view(), nullptr);
  // The application shell keeps a reference to the sheet after it is shown.
  if (auto shell = QMApplicationShell::shared()) shell->setActionSheet(sheet);
}

void QMFolderViewController::actionSheetClickedButtonAtIndex(ActionSheet& sheet, long index) {
  // A tap on cancel runs no action, but the swipe buttons close for every tap, cancel included.
  if (index != sheet.cancelButtonIndex()) {
    switch (sheet.tag()) {
      case kQMFolderSheetMoreFolder: {
        static constexpr unsigned long events[] = {3038, 3039, 3040, 3041};
        // The event tables are indexed by button index, and out-of-range indices record nothing.
        if (index >= 0 && index < 4) trackInPage(events[index]);
        if (index == 0) share();
        if (index == 1) rename();
        if (index == 2) moveInActionSheet();
        if (index == 3) copyInActionSheet();
        break;
      }
      case kQMFolderSheetMoreFile: {
        static constexpr unsigned long events[] = {3028, 3029, 3033, 3035, 3036};
        if (index >= 0 && index < 5) trackInPage(events[index]);
        if (index == 0) share();
        if (index == 1) {
          // Both download titles use index 1, so the button's title decides which action runs.
          if (sheet.buttonTitleAtIndex(index) == localizedString("cancel_download"))
            cancelOrDeleteDownloadFileAction();
          else
            downloadFileAction();
        }
        if (index == 2) rename();
        if (index == 3) moveInActionSheet();
        if (index == 4) copyInActionSheet();
        break;
      }
      case kQMFolderSheetUpload:
        if (index == 0 || index == 1) presentPickerForVideos(index == 1);
        break;
      case kQMFolderSheetDelete:
        // The progress message shown here is ended by processDeleteFilesResult through
        // endDeleteWithSuccess or the failure branch.
        track(3032);
        QMProgressController::showProgressMessage("正在删除...");
        deleteSelectedFiles();
        break;
      default:
        break;
    }
  }
  if (currentTableView_) hideSWCellUtilityButton(*currentTableView_, true);
}

void QMFolderViewController::share() {
  // Needs a connection and an edit file. A folder is shared together with the current path; a file
  // is wrapped in a QMShareObject.
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(kNoNetwork);
    return;
  }
  if (!editFile_) return;
  auto module = QMSharingModule::sharedOrLog(editFile_->isDir() ? "shareFolder" : "shareObject");
  if (!module) return;
  if (editFile_->isDir()) {
    module->shareFolder(*this, editFile_, currentPath_);
  } else {
    QMShareObject object;
    object.file = editFile_;
    module->shareObject(*this, object, kQMShareSourceFile, 0);
  }
}

void QMFolderViewController::rename() {
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(kNoNetwork);
    return;
  }
  // Clearing the flag makes the input receive editFile_ as the file to rename.
  isInputNewFolder_ = false;
  presentInputViewControllerWithMode(QMInputModeRename);
}

void QMFolderViewController::moveInActionSheet() {
  // A sheet action works on the swiped file alone, so it replaces any earlier selection.
  selects_ = {editFile_};
  moveFolder();
}

void QMFolderViewController::copyInActionSheet() {
  selects_ = {editFile_};
  copyFolder();
}

// The batch variants pass the selection on as it is.
void QMFolderViewController::moveInBatch() { moveFolder(); }
void QMFolderViewController::copyInBatch() { copyFolder(); }
void QMFolderViewController::moveFolder() { presentChooserWithMode(kQMChooseDirModeMove); }
void QMFolderViewController::copyFolder() { presentChooserWithMode(kQMChooseDirModeCopy); }

void QMFolderViewController::presentChooserWithMode(int mode) {
  // The chooser is given selects_ at presentation time; when offline, nothing is presented.
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(kNoNetwork);
    return;
  }
  auto nav = initNavFromStoryboard<QMChooseDirViewController>();
  auto* navigation = dynamic_cast<NavigationController*>(nav.get());
  if (!navigation) return;
  if (auto* chooser = dynamic_cast<QMChooseDirViewController*>(navigation->topViewController())) {
    chooser->setOperateFiles(selects_);
    chooser->setMode(mode);
    chooser->setDelegate(std::weak_ptr<QMChooseDirDelegate>(self()));
  }
  DispatchQueue::main().async(bindWeak(weakSelf(), [nav](QMFolderViewController& screen) {
    screen.presentViewController(nav, true);
  }));
}

void QMFolderViewController::markShouldRefreshInNavStack() {
  // Every folder browser on the navigation stack reloads, this one included. Without a navigation
  // controller, only this browser reloads.
  auto* navigation = navigationController();
  if (!navigation) {
    reloadPagesWithPullRefresh(false);
    return;
  }
  for (const auto& controller : navigation->viewControllers())
    if (auto* browser = dynamic_cast<QMFolderViewController*>(controller.get())) browser->reloadPagesWithPullRefresh(false);
}

void QMFolderViewController::copySuccess(const std::string&) {
  // This browser is on the stack, so a copy into its folder reloads it too.
  markShouldRefreshInNavStack();
  // Batch mode is left, and the selection cleared, only after the stack has been told to refresh.
  cancel();
}

void QMFolderViewController::moveSuccess(const std::string&) {
  // The moved rows must be removed before cancel clears selects_. After the delay, a full reload
  // follows, and the empty view shows if the listing is empty.
  if (isSearchResult_) {
    commitSearch();
  } else {
    removeEntries(selects_);
    DispatchQueue::main().after(kQMFolderRemoveReloadDelay, bindWeak(weakSelf(), [](QMFolderViewController& s) {
                                  s.tableView_->reloadData();
                                  if (s.fetchResult_->isEmptyResult()) s.showEmptyView();
                                }));
  }
  markShouldRefreshInNavStack();
  cancel();
}

bool QMFolderViewController::removeEntries(const std::vector<std::shared_ptr<QMFile>>& files) {
  // Matches entries by path. Search results are removed and their table is reloaded. The return
  // value covers only the main list: it is false when no main entry matched, even if search rows
  // were removed.
  std::unordered_set<std::string> paths;
  for (const auto& f : files)
    if (f) paths.insert(f->path());
  auto listed = [&](const std::shared_ptr<QMFile>& entry) { return entry && paths.count(entry->path()) != 0; };
  // The search list: its rows and entries go together.
  std::vector<IndexPath> searchRows;
  for (std::size_t i = 0; i < searchResults_.size(); ++i)
    if (listed(searchResults_[i])) searchRows.push_back(IndexPath{0, static_cast<std::int64_t>(i)});
  if (!searchRows.empty()) {
    std::erase_if(searchResults_, listed);
    searchTableView_->reloadData();
  }
  // The main list: exactly the rows of the entries removed from the listing.
  std::vector<IndexPath> rows;
  QMFetchResult::Items gone;
  const auto& items = fetchResult_->items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (listed(items[i])) {
      rows.push_back(IndexPath{0, static_cast<std::int64_t>(i)});
      gone.push_back(items[i]);
    }
  if (rows.empty()) return false;
  // An animated delete needs the table's row count, before removal, to match the item count;
  // otherwise the table just reloads. For example, items [a, b, c, d] with b and d removed give
  // rows 1 and 3, and a 4-row table animates down to 2 rows.
  const bool inStep = tableView_->numberOfRowsInSection(0) == static_cast<std::int64_t>(items.size());
  fetchResult_->removeObjects(gone);
  if (!inStep) {
    tableView_->reloadData();
    return true;
  }
  tableView_->beginUpdates();
  tableView_->deleteRowsAtIndexPaths(rows, TableViewRowAnimation::Left);
  tableView_->endUpdates();
  return true;
}

// --- delete ---

void QMFolderViewController::willDeleteSelectedFiles() {
  // The general batch text is used unless a selected entry is shared. The first shared entry picks
  // the matching shared text, and the loop stops there.
  std::string key = "delete_batch_alert";
  auto& helper = QMFileHelper::sharedInstance();
  // An entry's shared type follows from its folder, its kind and its own
  // share id, so entries alike in those are asked about once (a selection of
  // one folder's entries reads the stored parents once, not per entry).
  std::map<std::tuple<std::string, bool, bool, bool>, int> known;
  // For example, two files in the same folder with matching flags share a cache key, so
  // sharedTypeOfFile runs once for both.
  for (const auto& file : selects_) {
    if (!file) continue;
    const auto kind = std::make_tuple(file->parentPath, file->isDir(), file->shareId && *file->shareId == "0",
                                      file->fileName.empty());
    auto found = known.find(kind);
    if (found == known.end()) found = known.emplace(kind, helper.sharedTypeOfFile(*file)).first;
    const int type = found->second;
    if (type == QMFileSharedTypeNone) continue;
    const char* shared = type == QMFileSharedTypeFileInShared     ? "delete_shared_file_alert"
                         : type == QMFileSharedTypeFolderInShared ? "delete_shared_sub_directory_alert"
                                                                  : "delete_shared_directory_alert";
    // The shared text is used only if the lookup gives something non-empty that differs from the
    // key itself.
    if (!localizedString(shared).empty() && localizedString(shared) != shared) key = shared;
    break;
  }
  // A selection of a single image overrides every other text.
  if (selects_.size() == 1 && selects_.front() && selects_.front()->isImage()) key = "delete_file_picture_alert";
  auto sheet = ActionSheet::create(localizedString(key), std::weak_ptr<ActionSheetDelegate>(self()),
                                   localizedString("delete_alert_cancel"), localizedString("delete_alert_confirm"));
  sheet->setTag(kQMFolderSheetDelete);
  showSheet(sheet);
}

void QMFolderViewController::deleteSelectedFiles() {
  // An empty selection sends nothing. selects_ is read when the deferred block runs, and the
  // result goes back through a weak binding.
  if (selects_.empty()) return;
  DispatchQueue::main().async(bindWeak(weakSelf(), [](QMFolderViewController& screen) {
    QMFileService::sharedService()->deleteFiles(
        screen.selects_, bindWeak(screen.weakSelf(), [](QMFolderViewController& s, const XRAPIResponsePtr&,
                                                        bool success, const Value&) {
          s.processDeleteFilesResult(success);
        }));
  }));
}

namespace {

// The progress shown ends with the result; without one the result shows.
void endDeleteWithSuccess() {
  if (QMProgressController::hasProgressShowing())
    QMProgressController::dismissWithSuccessMessage("删除成功");
  else
    QMProgressController::showSuccessMessage("删除成功");
}

}  // namespace

void QMFolderViewController::processDeleteFilesResult(bool success) {
  // On failure the progress message ends if one is showing; otherwise the failure is shown on its
  // own.
  if (!success) {
    if (QMProgressController::hasProgressShowing())
      QMProgressController::dismissWithFailMessage("删除失败");
    else
      QMProgressController::showFailMessage("删除失败");
    return;
  }
  // In batch mode the rows are removed before cancel clears selects_. The empty view follows after
  // the delay if nothing is left.
  if (batchEditing_) {
    removeEntries(selects_);
    cancel();
    endDeleteWithSuccess();
    if (fetchResult_->isEmptyResult())
      DispatchQueue::main().after(kQMFolderRemoveReloadDelay,
                                  bindWeak(weakSelf(), &QMFolderViewController::showEmptyView));
    return;
  }
  if (isSearchResult_) {
    // In search results only the edited file is removed, and the search table reloads after the
    // delay.
    if (editFile_) removeEntries({editFile_});
    editIndex_.reset();
    DispatchQueue::main().after(kQMFolderDeleteReloadDelay, bindWeak(weakSelf(), [](QMFolderViewController& s) {
                                  s.searchTableView_->reloadData();
                                }));
    endDeleteWithSuccess();
    return;
  }
  // With no known row or file, the whole listing reloads instead.
  if (!editIndex_ || !editFile_) {
    QMProgressController::showSuccessMessage("删除成功");
    reloadPagesWithPullRefresh(false);
    return;
  }
  // Removes the single row, then shows the empty view if the listing is empty, or reloads after
  // the delay.
  removeEntries({editFile_});
  editIndex_.reset();
  if (fetchResult_->isEmptyResult())
    showEmptyView();
  else
    DispatchQueue::main().after(kQMFolderDeleteReloadDelay, bindWeak(weakSelf(), [](QMFolderViewController& s) {
                                  s.tableView_->reloadData();
                                }));
  endDeleteWithSuccess();
}

void QMFolderViewController::photoViewController(PXPhotoViewController& viewer, bool deleted) {
  // Told while the photo concerned is still the viewer's current one; a
  // failed delete keeps its page and its row.
  const auto photo = viewer.currentPhoto();
  const std::shared_ptr<QMFile> file = photo ? photo->relatedQMFile : nullptr;
  if (!deleted || !file) return;
  editFile_ = file;
  editIndex_.reset();
  // The row is found by pathHash in whichever list is showing. If none matches, editIndex_ stays
  // empty.
  const auto& entries = isSearchResult_ ? searchResults_ : fetchResult_->items();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] && entries[i]->pathHash == file->pathHash) {
      editIndex_ = IndexPath{0, static_cast<std::int64_t>(i)};
      break;
    }
  // The viewer reports a delete it completed.
  processDeleteFilesResult(true);
}

// --- download ---

void QMFolderViewController::downloadFileAction() {
  if (!editFile_) return;
  // The file size is passed to the download confirmation. A decision of 0 goes ahead. The cell is
  // looked up again at decision time, so a row that has scrolled away ends silently.
  UIHelper::confirmDownloadInHandler(
      bindWeak(weakSelf(),
               [](QMFolderViewController& screen, std::shared_ptr<AlertView>, int decision) {
                 if (decision != 0) return;
                 auto* cell = screen.currentEditingCell();
                 if (!cell || !cell->file()) return;
                 auto task = QMTransferService::sharedService()->downloadFile(*cell->file());
                 cell->refreshDownloadStatusWithTask(task);
                 QMProgressController::showSuccessMessage(localizedString("already_added_to_download_queue"));
               }),
      static_cast<std::int64_t>(editFile_->fileSize));
}

void QMFolderViewController::cancelOrDeleteDownloadFileAction() {
  // A task is deleted only if the edited row's cell is visible and has a task. The success message
  // shows in every case.
  if (auto* cell = currentEditingCell())
    if (auto task = cell->fileDownloadTask()) QMDownloadManager::defaultManager()->deleteTask(task);
  QMProgressController::showSuccessMessage("已成功删除下载任务");
}
