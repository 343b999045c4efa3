/*
 * Builds the red count badge and applies counts to it. The constructor sets up a clipped,
 * non-interactive view with a centred white label, then applies count 0 so the badge starts
 * hidden. A positive count goes through resizeFrame to a fixed-size circle.
 */
#include "app/View/PXBadge.h"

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
  label_->setBackgroundColor(Color::clearColor());
  label_->setTextAlignment(TextAlignment::Center);
  addSubview(label_);
  setBadgeCount(0);
}

void PXBadge::setBadgeCount(std::int64_t count) {
  count_ = count;
  if (count == 0) {
    setHidden(true);
    return;
  }
  if (count < 0) {
    setBounds(Rect::make(0, 0, 4, 4));
    layer().setCornerRadius(2);
  } else {
    setHidden(false);
    label_->setText(stringWithFormat("%lld", static_cast<long long>(count)));
    resizeFrame();
  }
  // A negative count also reaches this line, so the label is refitted to the 4 by 4 dot.
  label_->setFrame(bounds());
}

void PXBadge::resizeFrame() {
  const double diameter = sizeWithFont("20", label_->font()).width + 5;
  setBounds(Rect::make(0, 0, diameter, diameter));
  layer().setCornerRadius(diameter / 2);
}

void PXBadge::layoutSubviews() {
  View::layoutSubviews();
  label_->setFrame(bounds());
}
