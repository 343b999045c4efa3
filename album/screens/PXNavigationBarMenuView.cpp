/*
 * Builds a full-width drop-down menu of rows, optionally with a view above or below them, and for
 * albums a strip of link and TV buttons; it also shows the menu under a navigation bar and slides
 * it away again. Each factory builds the rows in an items view, puts any extra view in a weak
 * slot, and only then calls fitParts, so the menu's height counts every part. showInController
 * lays a covering control under the bar, hangs the menu on it and animates its centre down from
 * originCenter_. dismiss animates back to originCenter_ and removes the menu and the control. Row
 * taps and strip taps pass button tags to copies of one tap block.
 */
#include "album/screens/PXNavigationBarMenuView.h"

#include <algorithm>
#include <cmath>

#include "album/model/Models/QMAlbum.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXAlbumKitResources.h"
#include "app/Utilities/UIHelper.h"
#include "platform/core/check.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

// Every width here is the main screen's, not the host view's; on a 320-point phone that is 320.
double screenWidth() { return Screen::main().bounds().size.width; }

// A 0.5-point line at black with 10% alpha, starting at y; the caller adds it as a subview.
std::shared_ptr<View> hairline(double y, double width) {
  auto line = std::make_shared<View>(Rect::make(0, y, width, 0.5));
  line->setBackgroundColor(Color::blackColor().withAlpha(0.1));
  return line;
}

}  // namespace

// ---------------------------------------------------------------- the strip

PXBottomView::PXBottomView(std::shared_ptr<QMAlbum> album, PXMenuTapBlock tapBlock)
    : album_(std::move(album)), tapBlock_(std::move(tapBlock)) {
  // Registered before the PXImage lookups in make.
  registerAlbumScreensResources();
  // Each button is 50×50 and hidden until layout decides whether it shows. The strip keeps it in a
  // member, so the raw pointer in its action stays valid while the strip lives.
  auto make = [this](std::int64_t tag, const char* image) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setBounds(Rect::make(0, 0, 50, 50));
    button->setImage(PXImage(image), kControlStateNormal);
    button->setTag(tag);
    Button* raw = button.get();
    button->addTarget(ControlAction{"doPressButton:", [this, raw] { doPressButton(*raw); }}, kControlEventTouchUpInside);
    button->setHidden(true);
    addSubview(button);
    return button;
  };
  linkButton_ = make(kPXAlbumMenuLinkTag, "icon_menu_link");
  tvButton_ = make(kPXAlbumMenuTVTag, "icon_menu_tv");
  setClipsToBounds(true);
  // Top hairline across the screen; clipping hides it when layout shrinks the strip to zero size.
  addSubview(hairline(0, screenWidth()));
  // Reads the album's state once, at construction; later changes to the album need another layout
  // call.
  layout();
}

// Zero size when the album is neither shared nor bound (a null album counts as neither), so the
// menu's bottomHeight becomes 0. Otherwise the strip is 50 high and the shown buttons run left to
// right with 10-point gaps. With both shown, link is centred at 10+25=35, offsetX_ reaches 60, and
// TV is centred at 60+10+25=95.
void PXBottomView::layout() {
  const bool shared = album_ && album_->isShared;
  const bool bound = album_ && album_->bindedTV() != nullptr;
  if (!shared && !bound) {
    setBounds(Rect::make(0, 0, 0, 0));
    return;
  }
  setBounds(Rect::make(0, 0, screenWidth(), 50));
  // Reset so that calling layout again does not push the buttons further right.
  offsetX_ = 0;
  const double middle = bounds().size.height / 2;
  auto place = [&](Button& button, bool shown) {
    if (!shown) {
      button.setHidden(true);
      return;
    }
    offsetX_ += 10;
    const double width = button.bounds().size.width;
    button.setCenter({offsetX_ + width / 2, middle});
    offsetX_ += width;
    button.setHidden(false);
  };
  // Link comes first; when it is hidden, the TV button takes its place at x 35.
  place(*linkButton_, shared);
  place(*tvButton_, bound);
}

// Passes the button's tag (6 or 7) on; with no block set, the tap is ignored.
void PXBottomView::doPressButton(Button& button) {
  if (tapBlock_) tapBlock_(button.tag());
}

// ---------------------------------------------------------------- the menu

PXNavigationBarMenuView::PXNavigationBarMenuView() { registerAlbumScreensResources(); }

// This form sets no background and has no extra view. The rows must exist before fitParts reads
// their height.
std::shared_ptr<PXNavigationBarMenuView> PXNavigationBarMenuView::instanceWithItems(const std::vector<PXMenuItem>& items,
                                                                                    PXMenuTapBlock tapBlock) {
  auto menu = std::make_shared<PXNavigationBarMenuView>();
  menu->createItems(items);
  menu->fitParts();
  menu->tapBlock_ = std::move(tapBlock);
  return menu;
}

std::shared_ptr<PXNavigationBarMenuView> PXNavigationBarMenuView::instanceWithItemsTopView(
    const std::vector<PXMenuItem>& items, std::shared_ptr<View> topView, PXMenuTapBlock tapBlock) {
  // The member pointer picks topView_ as the slot; the rest is shared with the bottom form.
  return instanceWithItemsAndView(items, std::move(topView), &PXNavigationBarMenuView::topView_, std::move(tapBlock));
}

std::shared_ptr<PXNavigationBarMenuView> PXNavigationBarMenuView::instanceWithItemsBottomView(
    const std::vector<PXMenuItem>& items, std::shared_ptr<View> bottomView, PXMenuTapBlock tapBlock) {
  // Same as the top form, but the view goes in bottomView_.
  return instanceWithItemsAndView(items, std::move(bottomView), &PXNavigationBarMenuView::bottomView_,
                                  std::move(tapBlock));
}

// The slot holds the view only weakly; being the menu's subview is what keeps it alive. It is
// added after the items view, so it sits above the rows in z-order. fitParts runs after the slot
// is filled, so the height includes the view.
std::shared_ptr<PXNavigationBarMenuView> PXNavigationBarMenuView::instanceWithItemsAndView(
    const std::vector<PXMenuItem>& items, std::shared_ptr<View> view, std::weak_ptr<View> PXNavigationBarMenuView::*slot,
    PXMenuTapBlock tapBlock) {
  auto menu = std::make_shared<PXNavigationBarMenuView>();
  menu->addBlurLayer();
  menu->createItems(items);
  if (view) {
    (*menu).*slot = view;
    menu->addSubview(view);
  }
  menu->fitParts();
  menu->tapBlock_ = std::move(tapBlock);
  return menu;
}

std::shared_ptr<PXNavigationBarMenuView> PXNavigationBarMenuView::instanceForAlbum(const std::shared_ptr<QMAlbum>& album,
                                                                                   PXMenuTapBlock tapBlock) {
  // The strip gets its own copy of the tap block, so strip tags 6 and 7 and rows 0 to 5 reach the
  // same callback.
  auto strip = std::make_shared<PXBottomView>(album, tapBlock);
  auto menu = instanceWithItemsBottomView({{"icon_nav_menu_add", "添加照片"},
                                 {"icon_nav_menu_select", "选择文件"},
                                 {"icon_nav_menu_rename", "修改相册名"},
                                 {"icon_nav_menu_replace", "更换封面"},
                                 {"icon_nav_menu_print", "冲印相册"},
                                 {"icon_nav_menu_delete", "删除相册"}},
                                strip, std::move(tapBlock));
  // A null album, or one with zero pictures, disables rows 1, 3 and 4; the other rows stay
  // enabled.
  const bool hasPictures = album && album->numberOfPictures() != 0;
  for (std::size_t index : {1, 3, 4}) menu->setEnable(hasPictures, index);
  return menu;
}

// Gives 0 when there is no top view or it has been released.
double PXNavigationBarMenuView::topHeight() const {
  auto top = topView_.lock();
  return top ? top->bounds().size.height : 0;
}

double PXNavigationBarMenuView::bottomHeight() const {
  auto bottom = bottomView_.lock();
  return bottom ? bottom->bounds().size.height : 0;
}

// Example: album menu with a strip, 0 + 6×50 + 50 = 350 high; with a collapsed strip, 300.
void PXNavigationBarMenuView::fitParts() {
  const double rows = itemsView_ ? itemsView_->bounds().size.height : 0;
  setBounds(Rect::make(0, 0, screenWidth(), topHeight() + rows + bottomHeight()));
}

void PXNavigationBarMenuView::addBlurLayer() { setBackgroundColor(Color::whiteColor().withAlpha(0.95)); }

// Calling this again replaces the rows: it clears buttons_ and drops the old items view first.
// Each row's tag is its index.
void PXNavigationBarMenuView::createItems(const std::vector<PXMenuItem>& items) {
  const double width = screenWidth();
  buttons_.clear();
  if (itemsView_) itemsView_->removeFromSuperview();
  itemsView_ = std::make_shared<View>(Rect::make(0, 0, width, kPXNavigationMenuRowHeight * items.size()));
  addSubview(itemsView_);
  currentY_ = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect::make(0, currentY_, width, kPXNavigationMenuRowHeight));
    button->titleLabel().setFont(Font::systemFontOfSize(18));
    button->setTitleColor(Color::grayColor(), kControlStateNormal);
    button->setTitleColor(Color::white(0.5, 0.5), kControlStateHighlighted);
    button->setImage(PXImage(items[i].first), kControlStateNormal);
    button->setTitle(items[i].second, kControlStateNormal);
    Button* raw = button.get();
    button->addTarget(ControlAction{"doPressButton:", [this, raw] { doPressButton(*raw); }}, kControlEventTouchUpInside);
    button->setTag(static_cast<std::int64_t>(i));
    // Image and title on one line: the image 12 points in, the title 20
    // points after the image.
    button->layoutSubviews();
    const Rect image = button->imageView().frame();
    const Rect title = button->titleLabel().frame();
    // The shift is relative to the default spot. If the image's default minX were 100, the shift
    // would be -88: insets of left -88 and right +88 move it left to x 12.
    const double imageShift = 12 - image.minX();
    const double titleShift = 12 + image.size.width + 20 - title.minX();
    button->setImageEdgeInsets(EdgeInsets{0, imageShift, 0, -imageShift});
    button->setTitleEdgeInsets(EdgeInsets{0, titleShift, 0, -titleShift});
    itemsView_->addSubview(button);
    buttons_.push_back(button);
    currentY_ += kPXNavigationMenuRowHeight;
    // Hairline at each row's bottom, inside the items view: y 49.5, 99.5, and so on.
    itemsView_->addSubview(hairline(currentY_ - 0.5, width));
  }
}

void PXNavigationBarMenuView::doPressButton(Button& button) {
  if (tapBlock_) tapBlock_(button.tag());
}

// An out-of-range index is ignored without any check failure.
void PXNavigationBarMenuView::setEnable(bool enabled, std::size_t index) {
  if (index < buttons_.size()) buttons_[index]->setEnabled(enabled);
}

void PXNavigationBarMenuView::setSelectedForIndex(std::size_t index) {
  if (index >= buttons_.size()) {
    checkFailed("index < buttons.count");
    return;
  }
  for (const auto& button : buttons_)
    while (View* mark = button->viewWithTag(kPXNavigationMenuSelectionTag)) mark->removeFromSuperview();
  auto& row = *buttons_[index];
  auto mark = std::make_shared<ImageView>(PXImage("qm_navi_menu_selection_indicator_icon"));
  // A 25-point mark 12 points from the screen's right edge, centred in the row: on 320×50 that is
  // x 283, y 12.5.
  mark->setFrame(Rect::make(screenWidth() - 25 - 12, (row.bounds().size.height - 25) / 2, 25, 25));
  mark->setTag(kPXNavigationMenuSelectionTag);
  row.addSubview(mark);
}

void PXNavigationBarMenuView::showInController(ViewController& controller) {
  // Re-fits first so the height reflects the current top and bottom views.
  fitParts();
  auto* navigation = controller.navigationController();
  if (!navigation) {
    checkFailed("navigationBar");
    return;
  }
  auto screenView = controller.view();
  if (!screenView) {
    checkFailed("view");
    return;
  }
  NavigationBar& bar = navigation->navigationBar();
  auto overlay = std::make_shared<Control>(screenView->bounds());
  overlay->setBackgroundColor(Color::whiteColor().withAlpha(0.9));
  // The action holds the menu weakly; the overlay already owns the menu as a subview, and the
  // action adds no further ownership.
  std::weak_ptr<PXNavigationBarMenuView> weak = std::static_pointer_cast<PXNavigationBarMenuView>(shared_from_this());
  overlay->addTarget(ControlAction{"dismiss", [weak] {
                       if (auto menu = weak.lock()) menu->dismiss();
                     }},
                     kControlEventTouchUpInside);
  // Going below the bar keeps the bar drawn over the overlay. If the bar lives in another view,
  // the overlay goes on top of this view.
  if (bar.superview() == screenView.get()) screenView->insertSubviewBelow(overlay, &bar);
  else screenView->addSubview(overlay);
  overlay->addSubview(shared_from_this());
  // The bar's bottom edge, in overlay coordinates and truncated to whole points. Example: 20 + 44
  // = 64.
  const Point barOrigin = overlay->convertPointFromView(bar.frame().origin, bar.superview());
  const double y0 = std::trunc(barOrigin.y + bar.frame().size.height);
  const double width = overlay->bounds().size.width;
  const double height = bounds().size.height;
  // Start with the menu's bottom edge on y0, behind the bar. A 300-high menu starts with its
  // centre at y -86 and slides to 214, so its top edge lands on 64.
  originCenter_ = {width / 2, y0 - height / 2};
  setCenter(originCenter_);
  View::animateWithDuration(kPXNavigationMenuDuration, [this, y0, height] {
    setCenter({bounds().size.width / 2, y0 + height / 2});
  });
  // Every shown menu gets this background, including ones from instanceWithItems.
  setBackgroundColor(Color::whiteColor().withAlpha(0.95));
}

void PXNavigationBarMenuView::dismiss() {
  // The flag is never cleared, so a menu runs its close sequence at most once.
  if (dismissing_) return;
  dismissing_ = true;
  // The strong self in both blocks keeps the menu alive through the completion, after removal
  // drops the overlay's ownership.
  auto self = std::static_pointer_cast<PXNavigationBarMenuView>(shared_from_this());
  View::animateWithDuration(
      kPXNavigationMenuDuration, [self] { self->setCenter(self->originCenter_); },
      [self](bool) {
        // The overlay is captured as shared before the menu leaves it, and then removed itself.
        std::shared_ptr<View> overlay = self->superview() ? self->superview()->shared_from_this() : nullptr;
        self->removeFromSuperview();
        if (overlay) overlay->removeFromSuperview();
        // Moved out so the dismiss block runs once and is not kept afterwards.
        if (auto block = std::move(self->dismissBlock_)) block();
      });
}

// Only origins change; every part keeps its size. The top view is centred at the top, the rows go
// right below it, and the bottom view is centred against the bottom edge. Example: a 200-wide top
// view in a 320-wide menu lands at x 60.
void PXNavigationBarMenuView::layoutSubviews() {
  View::layoutSubviews();
  // With no rows, it reports the mistake and places nothing.
  if (!itemsView_) {
    checkFailed("_itemsView");
    return;
  }
  const double width = screenWidth();
  double rowsTop = 0;
  if (auto top = topView_.lock()) {
    const Rect t = top->bounds();
    top->setFrame(Rect::make((bounds().size.width - t.size.width) / 2, 0, t.size.width, t.size.height));
    rowsTop = t.size.height;
  }
  Rect rows = itemsView_->frame();
  rows.origin = {(bounds().size.width - width) / 2, rowsTop};
  itemsView_->setFrame(rows);
  if (auto bottom = bottomView_.lock()) {
    const Rect b = bottom->bounds();
    bottom->setFrame(Rect::make((bounds().size.width - b.size.width) / 2, bounds().size.height - b.size.height,
                                b.size.width, b.size.height));
  }
}
