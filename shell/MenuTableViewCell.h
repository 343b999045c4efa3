// The side menu's cell and the image view of its transfer icon.
//
// MenuTableViewCell: the built-in image view shows the transparent
// "25x25_blank" (it reserves the icon's room, so the title starts after it),
// centred; white background; the title in 0x666666, system font 15; the
// selected background a plain 0xF1F1F1 view; zero layout margins. The icon
// (`setIconImageView`: a different view replaces the current one in the
// content view) is centred at (27.5, half the content height). The dot
// (`showMenuBadge`): on first use a PXBadge with a zero frame and count -1 (a
// 4 x 4 dot) is added to the cell, its centre at the title's right and top
// edges; YES shows it, NO hides it. Highlighting or selecting with a visible
// dot paints it red again and keeps the title colour, after the platform's
// own highlighting.
//
// NoHighlightImageView ignores highlighting, so a highlighted row leaves the
// transfer icon's image and animation as they are.
//
// Threads: main thread only. Ownership: the cell owns its icon and dot.
// Failure: none.
#pragma once

#include <memory>
#include <string>

#include "app/View/PXBadge.h"
#include "platform/ui/image_view.h"
#include "platform/ui/table_view_cell.h"

inline constexpr double kMenuIconCentreX = 27.5;

class NoHighlightImageView : public platform::ImageView {
 public:
  using ImageView::ImageView;
  void setHighlighted(bool) override {}
};

class MenuTableViewCell : public platform::TableViewCell {
 public:
  MenuTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier);

  const std::shared_ptr<platform::View>& iconImageView() const { return icon_; }
  void setIconImageView(std::shared_ptr<platform::View> view);
  // nullptr until a dot was first shown.
  const std::shared_ptr<PXBadge>& badgeView() const { return badge_; }
  void showMenuBadge(bool show);

  void layoutSubviews() override;
  void setSelected(bool selected, bool animated) override;
  void setHighlighted(bool highlighted, bool animated) override;

 private:
  void keepBadgeRed();

  std::shared_ptr<platform::View> icon_;
  std::shared_ptr<PXBadge> badge_;
};
