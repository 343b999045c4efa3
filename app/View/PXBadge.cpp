#include "app/View/PXBadge.h"

#include <algorithm>

#include "platform/text/format.h"
#include "platform/ui/font.h"

using namespace platform;

PXBadge::PXBadge(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::redColor());
  setClipsToBounds(true);
  setUserInteractionEnabled(false);
  label_ = std::make_shared<Label>(bounds());
  label_->setFont(Font::systemFontOfSize(12));
  label_->setTextColor(Color::whiteColor());
  label_->setTextAlignment(TextAlignment::Center);
  addSubview(label_);
  setHidden(true);
}

void PXBadge::setBadgeCount(std::int64_t count) {
  count_ = count;
  const Point centre = center();
  if (count == 0) {
    setHidden(true);
    return;
  }
  if (count < 0) {
    label_->setText("");
    setBounds(Rect::make(0, 0, 4, 4));
    layer().setCornerRadius(2);
  } else {
    label_->setText(stringWithFormat("%d", static_cast<int>(count)));
    const double textWidth = label_->sizeThatFits(Size{1e6, kPXBadgeHeight}).width;
    const double width = std::max(kPXBadgeHeight, textWidth + 2 * kPXBadgePadding);
    setBounds(Rect::make(0, 0, width, kPXBadgeHeight));
    layer().setCornerRadius(kPXBadgeHeight / 2);
    setHidden(false);
  }
  setCenter(centre);
  label_->setFrame(bounds());
}
