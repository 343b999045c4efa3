// PXNavigationBarMenuView: a drop-down menu that slides out from under a
// screen's navigation bar: full-width rows of 50 points (an icon 12 points
// from the left edge, the title 20 points after it, a hairline below each),
// optionally a view above the rows (`instanceWithItemsTopView`) or one below
// them (`instanceWithItemsBottomView`); either view is centred across the
// screen, the top view's top edge on the menu's, the rows right below it,
// the bottom view's bottom edge on the menu's. `showInController`
// lays a control over the screen's view (white at 0.9, just below the
// navigation bar), puts the menu on it with its bottom edge on the bar's
// bottom edge and slides it down in 0.3 s; a touch on that control closes
// the menu without calling the tap block. `dismiss` slides it back in 0.3 s,
// then removes the control and runs the dismiss block. A row's tap calls the
// tap block with the row's index; the menu does not close by itself.
// `setSelectedForIndex` puts the one selection mark (tag 100010001) on a row.
//
// `instanceForAlbum` builds the album grid's menu: rows 0 "添加照片",
// 1 "选择文件", 2 "修改相册名", 3 "更换封面", 4 "冲印相册", 5 "删除相册"
// (1, 3 and 4 enabled only while the album has pictures), and below them a
// PXBottomView: a 50-point strip with the link button (tag 6, while the
// album is shared) and the TV button (tag 7, while it is bound to a box),
// each 50 points wide, 10 points apart from the left edge (centres at x 35
// and 95, or 35 alone); an album neither shared nor bound has no strip. The
// one tap block gets 0 to 7.
//
// Threads: main thread only. Ownership: the menu owns its rows and strip; the
// overlay owns the menu while shown; the screen is not held. Failure: a
// screen outside a navigation controller or without a view, a menu without
// rows being laid out, or a selection index outside the rows is a
// programming mistake (checkFailed) and changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

class QMAlbum;

inline constexpr double kPXNavigationMenuRowHeight = 50;
inline constexpr std::int64_t kPXNavigationMenuSelectionTag = 100010001;
inline constexpr double kPXNavigationMenuDuration = 0.3;
inline constexpr std::int64_t kPXAlbumMenuLinkTag = 6;
inline constexpr std::int64_t kPXAlbumMenuTVTag = 7;

using PXMenuTapBlock = std::function<void(std::int64_t index)>;
// (image name, title)
using PXMenuItem = std::pair<std::string, std::string>;

class PXBottomView : public platform::View {
 public:
  PXBottomView(std::shared_ptr<QMAlbum> album, PXMenuTapBlock tapBlock);

  const std::shared_ptr<platform::Button>& linkButton() const { return linkButton_; }
  const std::shared_ptr<platform::Button>& tvButton() const { return tvButton_; }
  void layout();
  void doPressButton(platform::Button& button);

 private:
  std::shared_ptr<QMAlbum> album_;
  PXMenuTapBlock tapBlock_;
  std::shared_ptr<platform::Button> linkButton_;
  std::shared_ptr<platform::Button> tvButton_;
  double offsetX_ = 0;
};

class PXNavigationBarMenuView : public platform::View {
 public:
  static std::shared_ptr<PXNavigationBarMenuView> instanceWithItems(const std::vector<PXMenuItem>& items,
                                                                    PXMenuTapBlock tapBlock);
  // The rows with a view above them: the menu is as high as the view and
  // the rows together, the view's top edge on the menu's.
  static std::shared_ptr<PXNavigationBarMenuView> instanceWithItemsTopView(const std::vector<PXMenuItem>& items,
                                                                           std::shared_ptr<platform::View> topView,
                                                                           PXMenuTapBlock tapBlock);
  // The rows with a view below them, its bottom edge on the menu's.
  static std::shared_ptr<PXNavigationBarMenuView> instanceWithItemsBottomView(const std::vector<PXMenuItem>& items,
                                                                              std::shared_ptr<platform::View> bottomView,
                                                                              PXMenuTapBlock tapBlock);
  // The album grid's menu (see above).
  static std::shared_ptr<PXNavigationBarMenuView> instanceForAlbum(const std::shared_ptr<QMAlbum>& album,
                                                                   PXMenuTapBlock tapBlock);

  PXNavigationBarMenuView();

  const std::shared_ptr<platform::View>& itemsView() const { return itemsView_; }
  const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
  std::shared_ptr<platform::View> topView() const { return topView_.lock(); }
  std::shared_ptr<platform::View> bottomView() const { return bottomView_.lock(); }
  platform::Point originCenter() const { return originCenter_; }
  void setDismissBlock(std::function<void()> block) { dismissBlock_ = std::move(block); }

  void createItems(const std::vector<PXMenuItem>& items);
  void addBlurLayer();
  void doPressButton(platform::Button& button);
  void setEnable(bool enabled, std::size_t index);
  void setSelectedForIndex(std::size_t index);
  void showInController(platform::ViewController& controller);
  void dismiss();
  void layoutSubviews() override;

 private:
  // The rows with `view` kept in `slot` (above or below them) as a subview.
  static std::shared_ptr<PXNavigationBarMenuView> instanceWithItemsAndView(
      const std::vector<PXMenuItem>& items, std::shared_ptr<platform::View> view,
      std::weak_ptr<platform::View> PXNavigationBarMenuView::*slot, PXMenuTapBlock tapBlock);
  double topHeight() const;
  double bottomHeight() const;
  // The menu as wide as the screen and as high as its parts.
  void fitParts();

  std::shared_ptr<platform::View> itemsView_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  // Both held by the menu as its subviews.
  std::weak_ptr<platform::View> topView_;
  std::weak_ptr<platform::View> bottomView_;
  double currentY_ = 0;
  platform::Point originCenter_;
  std::function<void()> dismissBlock_;
  PXMenuTapBlock tapBlock_;
  bool dismissing_ = false;
};
