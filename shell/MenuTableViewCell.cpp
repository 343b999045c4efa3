/*
 * Builds the side-menu row: the constructor styles the cell and adds an empty icon view,
 * setIconImageView swaps that view, and showMenuBadge creates the dot once and afterwards only
 * shows or hides it. layoutSubviews places both after the base layout. The selection and highlight
 * overrides run the base behaviour first, then restore the visible dot's red and the title colour.
 */
#include "shell/MenuTableViewCell.h"

#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"

using namespace platform;

MenuTableViewCell::MenuTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  // A zero-frame placeholder, so layoutSubviews has an icon to centre until setIconImageView
  // replaces it; only the icon's centre is ever set, so a view passed in keeps its own size.
  icon_ = std::make_shared<View>(Rect{});
  contentView().addSubview(icon_);
  imageView().setImage(PXImage("25x25_blank"));
  imageView().setContentMode(ContentMode::Center);
  setBackgroundColor(Color::whiteColor());
  textLabel().setTextColor(colorWithHexValue(0x666666));
  textLabel().setFont(Font::systemFontOfSize(15));
  auto selected = std::make_shared<View>(bounds());
  selected->setBackgroundColor(colorWithHexValue(0xF1F1F1));
  setSelectedBackgroundView(selected);
  setLayoutMargins(EdgeInsets{});
}

void MenuTableViewCell::setIconImageView(std::shared_ptr<View> view) {
  // Passing the current view does nothing, so it is not removed and re-added; passing nullptr
  // removes the icon and leaves none.
  if (view == icon_) return;
  if (icon_) icon_->removeFromSuperview();
  icon_ = std::move(view);
  if (icon_) contentView().addSubview(icon_);
}

void MenuTableViewCell::showMenuBadge(bool show) {
  if (!badge_) {
    badge_ = std::make_shared<PXBadge>(Rect{});
    badge_->setBadgeCount(-1);
    addSubview(badge_);
    setNeedsLayout();
  }
  badge_->setHidden(!show);
}

void MenuTableViewCell::layoutSubviews() {
  // The base layout runs first so the text label's frame is final before the dot is pinned to its
  // top-right corner.
  TableViewCell::layoutSubviews();
  if (icon_) icon_->setCenter(Point{kMenuIconCentreX, contentView().bounds().height() / 2});
  if (badge_) {
    const Rect title = textLabel().frame();
    badge_->setCenter(Point{title.maxX(), title.minY()});
  }
}

void MenuTableViewCell::keepBadgeRed() {
  if (!badge_ || badge_->isHidden()) return;
  badge_->setBackgroundColor(Color::redColor());
  textLabel().setTextColor(colorWithHexValue(0x666666));
}

void MenuTableViewCell::setSelected(bool selected, bool animated) {
  TableViewCell::setSelected(selected, animated);
  if (selected) keepBadgeRed();
}

void MenuTableViewCell::setHighlighted(bool highlighted, bool animated) {
  TableViewCell::setHighlighted(highlighted, animated);
  if (highlighted) keepBadgeRed();
}
