/*
 * Builds the shared tip strip once, sized from the main screen's width at that moment, and shows
 * or hides its single label. showStaticTipView puts the strip into the given parent through
 * shared_from_this, so the strip must already be owned by a shared_ptr, which sharedInst arranges.
 */
#include "scan/kit/staticTipView.h"

#include "platform/core/check.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"

staticTipView::staticTipView() {
  const double width = platform::Screen::main().bounds().size.width;
  setFrame(platform::Rect::make(0, 0, width, 55));
  setAutoresizingMask(platform::kViewAutoresizingFlexibleWidth | platform::kViewAutoresizingFlexibleBottomMargin);
  setBackgroundColor(platform::Color::clearColor());
  // The 300-point label is centred on the screen width: on a 375-wide screen its x is (375 - 300)
  // / 2 = 37.5.
  msgLabel_ = std::make_shared<platform::Label>(platform::Rect::make((width - 300) / 2, 12, 300, 30));
  msgLabel_->setBackgroundColor(platform::Color::clearColor());
  msgLabel_->setTextAlignment(platform::TextAlignment::Center);
  msgLabel_->setFont(platform::Font::boldSystemFontOfSize(17));
  msgLabel_->setTextColor(platform::Color::whiteColor());
  addSubview(msgLabel_);
}

std::shared_ptr<staticTipView> staticTipView::sharedInst() {
  platform::assertOnMain();
  static auto* shared = new std::shared_ptr<staticTipView>(std::make_shared<staticTipView>());
  return *shared;
}

void staticTipView::showStaticTipView(const std::string& message, platform::View& parentView) {
  msgLabel_->setText(message);
  msgLabel_->setHidden(false);
  parentView.addSubview(shared_from_this());
}

void staticTipView::hideStaticTipView() { msgLabel_->setHidden(true); }
