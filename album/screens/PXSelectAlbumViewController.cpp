/*
 * Album picker screen with three modes, each fixed by a factory function. In bind mode, albums are
 * multi-selected and then shared to a TV. In bound-list mode, a TV's albums are shown, with unbind
 * and rename actions. In the default add-photos mode, tapping an album adds the held photos to it.
 * viewDidLoad builds the table and bar items, asks QMAlbumManager for the album list, and then
 * refreshList fills albums_ from the source that suits the mode. The table reads albums_ through
 * the data-source methods; selections update selectedAlbums_ in bind mode or start the photo
 * upload in add mode. weakSelf and loadComponents call shared_from_this, so the screen must
 * already be owned by a shared_ptr, as the factories arrange.
 */
#include "album/screens/PXSelectAlbumViewController.h"

#include <algorithm>

#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Categories/FoundationExtensions.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Startup/QMSharingModule.h"
#include "app/Utilities/UIHelper.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/text/format.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"album"};

// Shows a plain-text-input alert with a cancel button and one other button. The rule and the
// completion both go to a QMRuledAlertDelegate.
void showNameAlert(const std::string& title, const std::string& message, FirstOtherButtonRule rule,
                   AlertCompletion completion) {
  auto alert = AlertView::create(title, message, {}, "取消", {"确定"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  auto delegate = std::make_shared<QMRuledAlertDelegate>(std::move(rule), std::move(completion));
  // Attaching the delegate to the alert ties its lifetime to the alert, since no other reference
  // here outlives this function.
  alert->setAssociatedObject("ruledAlertDelegate", delegate);
  alert->setDelegate(delegate);
  alert->show();
}

}  // namespace

void PXRegisterAlbumPicker() { PXRegisterAlbumViewNibs(); }

// ---------------------------------------------------------------- cell

PXSelectAlbumCell::PXSelectAlbumCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  // The cell, its content view and the table share one background colour; a separate view supplies
  // the colour shown on selection.
  setBackgroundColor(colorWithHexValue(0xF2EFEC));
  contentView().setBackgroundColor(colorWithHexValue(0xF2EFEC));
  auto selected = std::make_shared<View>(bounds());
  selected->setBackgroundColor(colorWithHexValue(0xD9E7ED));
  setSelectedBackgroundView(selected);
  // albumListView may yield null, so every later use of listView_ is guarded.
  listView_ = PXAlbumListView::albumListView();
  if (listView_) contentView().addSubview(listView_);
}

void PXSelectAlbumCell::setupAlbum(const std::shared_ptr<QMAlbum>& album) {
  if (listView_) listView_->setAlbum(album);
}

void PXSelectAlbumCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  // Resized on every layout so the list view always fills the content view.
  if (listView_) listView_->setFrame(contentView().bounds());
}

// ---------------------------------------------------------------- screen

std::shared_ptr<PXSelectAlbumViewController> PXSelectAlbumViewController::initForBindOtherAlbumWihtTV(
    std::shared_ptr<QMTV> tv) {
  auto screen = std::make_shared<PXSelectAlbumViewController>();
  // The mode must be set before viewDidLoad, which reads it in loadComponents and refreshList.
  screen->mode_ = kModeBindOtherAlbums;
  screen->tv_ = std::move(tv);
  return screen;
}

std::shared_ptr<PXSelectAlbumViewController> PXSelectAlbumViewController::initForListBindedAlbumsWithTV(
    std::shared_ptr<QMTV> tv) {
  auto screen = std::make_shared<PXSelectAlbumViewController>();
  screen->mode_ = kModeListBindedAlbums;
  screen->tv_ = std::move(tv);
  return screen;
}

std::shared_ptr<PXSelectAlbumViewController> PXSelectAlbumViewController::initForAddPhotos(
    std::vector<std::shared_ptr<PXPhoto>> photos) {
  auto screen = std::make_shared<PXSelectAlbumViewController>();
  screen->mode_ = kModeAddPhotos;
  screen->photos_ = std::move(photos);
  return screen;
}

std::weak_ptr<PXSelectAlbumViewController> PXSelectAlbumViewController::weakSelf() {
  return std::static_pointer_cast<PXSelectAlbumViewController>(shared_from_this());
}

void PXSelectAlbumViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  loadComponents();
  selectedAlbums_.clear();
  qm_showLoadingView(*this);
  auto weak = weakSelf();
  // Only the error decides the outcome; the bool is ignored. On an error, the list is never filled
  // and the alert is the only feedback.
  QMAlbumManager::sharedInstance().getAlbumListCompletion([weak](bool, const OptionalError& error) {
    auto self = weak.lock();
    // A screen that has already gone away ignores the late answer.
    if (!self) return;
    qm_hideLoadingView(*self);
    if (error) {
      UIHelper::presentAlertViewForServerError(*error);
      return;
    }
    self->refreshList();
  });
}

void PXSelectAlbumViewController::loadComponents() {
  const Rect bounds = view()->bounds();
  talbleView_ = std::make_shared<TableView>(bounds, TableViewStyle::Plain);
  talbleView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  auto me = std::static_pointer_cast<PXSelectAlbumViewController>(shared_from_this());
  // The table receives weak pointers to the screen, so the table does not keep the screen alive.
  talbleView_->setDataSource(std::weak_ptr<TableViewDataSource>(me));
  talbleView_->setDelegate(std::weak_ptr<TableViewDelegate>(me));
  // Multiple selection lets bind mode toggle several rows, with deselection reported through
  // tableViewDidDeselectRowAtIndexPath.
  talbleView_->setAllowsMultipleSelection(true);
  talbleView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  talbleView_->setBackgroundColor(colorWithHexValue(0xF2EFEC));
  talbleView_->setRowHeight(kPXSelectAlbumRowHeight);
  view()->addSubview(talbleView_);

  auto weak = weakSelf();
  // The add item is built for every mode but shown only in bind and add-photos modes. Its action
  // captures a weak pointer, so a bar item does not keep the screen alive.
  auto addItem = qm_barButtonItemWithImage("icon_navbar_add", ControlAction{"addAlbumItemClicked:", [weak] {
                                                                              if (auto s = weak.lock())
                                                                                s->addAlbumItemClicked();
                                                                            }});
  switch (mode_) {
    case kModeBindOtherAlbums:
      setTitle("请选择相册");
      addBackButton(*this);
      selectItem_ = qm_barButtonItemWithImage("icon_navbar_select", ControlAction{"selectItemClicked:", [weak] {
                                                                                    if (auto s = weak.lock())
                                                                                      s->selectItemClicked();
                                                                                  }});
      navigationItem().setRightBarButtonItems({selectItem_, addItem});
      // Runs once at load so the select item starts disabled and the title reads the
      // empty-selection text.
      refreshComponentStatus();
      break;
    case kModeListBindedAlbums:
      // The title is the TV's device name, or empty when the TV or its name is missing.
      setTitle(tv_ ? tv_->deviceName.value_or("") : std::string());
      addBackButton(*this);
      moreItem_ = qm_barButtonItemWithImage("icon_navbar_more", ControlAction{"moreOperationItemClicked:", [weak] {
                                                                                if (auto s = weak.lock())
                                                                                  s->moreOperationItemClicked();
                                                                              }});
      navigationItem().setRightBarButtonItems({moreItem_});
      break;
    default: {
      setTitle("请选择相册");
      addCancelButton(*this);
      navigationItem().setRightBarButtonItems({addItem});
      const Size screen = Screen::main().bounds().size;
      // The placeholder height is the screen height less 20 and 44. On a 320 by 568 screen that
      // gives 320 by 504. It sits inside the table and stays hidden until refreshList finds no
      // albums.
      placeholderView_ = std::make_shared<PXPlaceholderView>(
          Rect::make(0, 0, screen.width, screen.height - 20 - 44), "点击添加相册", [weak] {
            if (auto s = weak.lock()) s->addAlbumItemClicked();
          });
      placeholderView_->setHidden(true);
      talbleView_->addSubview(placeholderView_);
      break;
    }
  }
}

void PXSelectAlbumViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  if (!talbleView_) return;
  // The list starts below the navigation bar, so that every row can be reached.
  Rect frame = view()->bounds();
  auto* navigation = navigationController();
  if (navigation && !navigation->isNavigationBarHidden()) {
    const double top =
        view()->convertPointFromView({0, navigation->navigationBar().frame().maxY()}, navigation->view().get()).y;
    if (top > frame.minY() && top < frame.maxY()) {
      frame.size.height -= top - frame.minY();
      frame.origin.y = top;
    }
  }
  talbleView_->setFrame(frame);
}

// Each call replaces albums_ wholesale from the mode's source and then reloads the table. In list
// mode without a TV, the result is an empty list.
void PXSelectAlbumViewController::refreshList() {
  std::vector<std::shared_ptr<QMAlbum>> list;
  switch (mode_) {
    case kModeBindOtherAlbums:
      list = QMAlbum::unbindAlbums();
      break;
    case kModeListBindedAlbums:
      if (tv_) list = tv_->albumList();
      break;
    default:
      // Newest-modified albums come first.
      list = QMAlbum::instancesWhere("ORDER BY lastModifyTime desc");
      break;
  }
  albums_ = std::move(list);
  if (talbleView_) talbleView_->reloadData();
  // The placeholder shows only when the list is empty; in modes without a placeholder, this does
  // nothing.
  if (placeholderView_) placeholderView_->setHidden(!albums_.empty());
}

void PXSelectAlbumViewController::refreshComponentStatus() {
  // Outside bind mode, this reports a failed check and returns without touching the bar or title.
  if (mode_ != kModeBindOtherAlbums) {
    checkFailed("_mode == kModeBindOtherAlbums");
    return;
  }
  const bool any = !selectedAlbums_.empty();
  if (selectItem_) selectItem_->setEnabled(any);
  // With three albums selected, the title reads "选择3个"; with none, the select item is disabled and
  // the default title returns.
  setTitle(any ? stringWithFormat("选择%d个", static_cast<int>(selectedAlbums_.size())) : std::string("请选择相册"));
}

void PXSelectAlbumViewController::selectItemClicked() {
  if (mode_ != kModeBindOtherAlbums) {
    checkFailed("_mode == kModeBindOtherAlbums");
    return;
  }
  showloadingTip("正在绑定");
  // The binding keeps the screen until it has answered.
  auto self = std::static_pointer_cast<PXSelectAlbumViewController>(shared_from_this());
  QMPictureClient::sharedClient()->shareAlbums(selectedAlbums_, tv_, [self](bool success, const OptionalError&) {
    if (!success) {
      self->showErrorMsg("绑定失败");
      return;
    }
    self->showFinishMsg("绑定成功");
    if (auto* navigation = self->navigationController()) navigation->popToRootViewControllerAnimated(true);
  });
}

void PXSelectAlbumViewController::addAlbumItemClicked() {
  auto weak = weakSelf();
  // The rule accepts any name with at least one character.
  showNameAlert(
      "新建相册", "请为此相册输入名称", [](AlertView& alert) { return characterCount(textFieldSafeText(alert)) > 0; },
      [weak](AlertView& alert, long index) {
        // Any button other than the first other button, such as cancel, does nothing.
        if (index != alert.firstOtherButtonIndex()) return;
        auto self = weak.lock();
        if (!self) return;
        const std::string name = textFieldSafeText(alert);
        // The name is checked again, because the completion can run whatever the rule decided.
        if (characterCount(name) == 0) return;
        self->showloadingTip("正在创建");
        QMAlbumManager::sharedInstance().addAlbum(
            name, [weak](const std::shared_ptr<QMAlbum>& album, const OptionalError&) {
              auto self = weak.lock();
              if (!self) return;
              // Failure is judged only by a null album; the error is ignored.
              if (!album) {
                self->showFaildMessage("创建失败");
                return;
              }
              self->showFinishMsg("创建成功");
              // Reloaded so the new album appears in the list.
              self->refreshList();
            });
      });
}

void PXSelectAlbumViewController::moreOperationItemClicked() {
  // The actions need a TV, so without one the sheet never appears.
  if (mode_ != kModeListBindedAlbums || !tv_) return;
  auto sheet = ActionSheet::create("", {}, "取消", "取消绑定", {"修改电视名称"});
  auto weak = weakSelf();
  qm_showInView(*sheet, *view(), nullptr, [weak](ActionSheet& s, long index) {
    auto self = weak.lock();
    if (!self) return;
    // The destructive button leads to unbinding, the first other button to renaming, and cancel to
    // nothing.
    if (index == s.destructiveButtonIndex()) self->confirmUnbind();
    else if (index == s.firstOtherButtonIndex()) self->askNewName();
  });
}

void PXSelectAlbumViewController::confirmUnbind() {
  // Reached only from moreOperationItemClicked, which has already required tv_, so the dereference
  // here relies on that check.
  auto alert = AlertView::create(
      "", stringWithFormat("解除\"%@\"的绑定后，这台电视就无法看到之前与其绑定过的相册了。\n确定要解除吗？",
                           tv_->deviceName.value_or("")),
      {}, "取消", {"确定"});
  auto weak = weakSelf();
  showWithCompletion(alert, [weak](AlertView& a, long index) {
    if (index != a.firstOtherButtonIndex()) return;
    auto self = weak.lock();
    if (!self) return;
    // When no sharing module is available, the call is only logged and no loading tip is shown.
    auto sharing = QMSharingModule::sharedOrLog("unBindTV");
    if (!sharing) return;
    self->showloadingTip("正在解除绑定");
    sharing->unBindTV(self->tv_, [weak](bool success, const OptionalError&) {
      auto self = weak.lock();
      if (!self) return;
      if (!success) {
        self->showErrorMsg("解绑失败");
        return;
      }
      self->showFinishMsg("解绑成功");
      // After unbinding, the screen pops a single level rather than to the root.
      if (auto* navigation = self->navigationController()) navigation->popViewControllerAnimated(true);
    });
  });
}

void PXSelectAlbumViewController::askNewName() {
  auto weak = weakSelf();
  showNameAlert(
      "修改电视名称", "长度限制为6个汉字，12个字符",
      [](AlertView& alert) {
        const std::size_t n = characterCount(textFieldSafeText(alert));
        // A name is accepted only with between 1 and kPXTVNameMaxCharacters characters, both ends
        // included.
        return n >= 1 && n <= kPXTVNameMaxCharacters;
      },
      [weak](AlertView& alert, long index) {
        if (index != alert.firstOtherButtonIndex()) return;
        auto self = weak.lock();
        if (!self) return;
        const std::string name = textFieldSafeText(alert);
        const std::size_t n = characterCount(name);
        // The same bounds are checked again for the same reason as when creating an album.
        if (n < 1 || n > kPXTVNameMaxCharacters) return;
        auto sharing = QMSharingModule::sharedOrLog("renameTV");
        if (!sharing) return;
        self->showloadingTip("正在重命名");
        // The name is captured by value so the title can show it once the rename succeeds.
        sharing->renameTV(self->tv_, name, [weak, name](bool success, const OptionalError&) {
          auto self = weak.lock();
          if (!self) return;
          if (!success) {
            self->showErrorMsg("重命名失败");
            return;
          }
          self->setTitle(name);
          self->showFinishMsg("重命名成功");
        });
      });
}

void PXSelectAlbumViewController::addPhotosToAlbum(const std::shared_ptr<QMAlbum>& album) {
  // A null album is ignored without any message.
  if (!album) return;
  auto weak = weakSelf();
  QMAlbumManager::sharedInstance().addPhotos(
      photos_, album, kQMAddPhotosAlbumFinishNotification, [weak](bool success, const OptionalError&) {
        auto self = weak.lock();
        if (!self) return;
        if (!success) {
          self->showErrorMsg("添加失败");
          return;
        }
        self->showFinishMsg("添加成功");
        // A successful add posts the share-box dismiss notification before this screen dismisses
        // itself.
        NotificationCenter::defaultCenter().post(PXShareBoxDismissNotifiction, nullptr);
        self->dismissViewControllerAnimated(true);
      });
}

void PXSelectAlbumViewController::shareAlbumToTVFinish() {
  if (auto* navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

std::int64_t PXSelectAlbumViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  // There is one section, with one row per album.
  return static_cast<std::int64_t>(albums_.size());
}

std::shared_ptr<TableViewCell> PXSelectAlbumViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                           IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<PXSelectAlbumCell>(
      tableView.dequeueReusableCellWithIdentifier(kPXSelectAlbumCellIdentifier));
  // A fresh cell is made when the table has none to reuse.
  if (!cell) cell = std::make_shared<PXSelectAlbumCell>(TableViewCellStyle::Subtitle, kPXSelectAlbumCellIdentifier);
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A row beyond albums_ gets an unconfigured cell, which guards against a row count older than
  // the list.
  if (row >= albums_.size()) return cell;
  const auto& album = albums_[row];
  cell->setupAlbum(album);
  const bool selected = std::find(selectedAlbums_.begin(), selectedAlbums_.end(), album) != selectedAlbums_.end();
  // Selection is reapplied because reused cells keep their previous state. Membership compares
  // shared_ptr identity, not album contents.
  cell->setSelected(selected, false);
  return cell;
}

void PXSelectAlbumViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= albums_.size()) return;
  const auto album = albums_[row];
  switch (mode_) {
    case kModeBindOtherAlbums:
      // Duplicates are never added, so the count in the title matches the number of distinct
      // albums.
      if (std::find(selectedAlbums_.begin(), selectedAlbums_.end(), album) == selectedAlbums_.end())
        selectedAlbums_.push_back(album);
      refreshComponentStatus();
      break;
    case kModeListBindedAlbums:
      // List mode has no selection, so the row is cleared at once.
      tableView.deselectRowAtIndexPath(indexPath, false);
      break;
    default:
      // In add-photos mode, a single tap sends the photos to that album.
      addPhotosToAlbum(album);
      break;
  }
}

void PXSelectAlbumViewController::tableViewDidDeselectRowAtIndexPath(TableView&, IndexPath indexPath) {
  if (mode_ != kModeBindOtherAlbums) return;
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= albums_.size()) return;
  // std::erase removes every entry holding the same album pointer, then the bar and title are
  // refreshed.
  std::erase(selectedAlbums_, albums_[row]);
  refreshComponentStatus();
}
