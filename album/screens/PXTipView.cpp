/*
 * Builds the album kit's tip bubbles, the overlay that shows one tip at a time, and a screen base
 * that keeps notification observations. A PXTipView measures its text once, in the constructor,
 * then sizes itself and picks its bubble image, label origin and centre offset from the position;
 * setArrowPoint only adds that offset. PXGuideTipView is found by tag in the key window or made
 * new; showInPoint picks the quarter against the window's centre and swaps its one tip; dismiss
 * fades the overlay, then removes it. PXBaseViewController keeps the Observation handles in a
 * vector, and clearing the vector ends them.
 */
#include "album/screens/PXTipView.h"

#include "album/screens/PXAlbumKitResources.h"
#include "platform/image/named_images.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

using namespace platform;

PXTipView::PXTipView(PXTipPosition position, const std::string& tip) : tipPosition_(position) {
  registerAlbumScreensResources();
  const Font font = Font::systemFontOfSize(kPXTipFontSize);
  // The height bound of 1e7 leaves the height open, so the measured height covers every wrapped
  // line, even those the two-line label cuts off.
  const Size text = sizeWithFont(tip, font, Size{kPXTipMaxTextWidth, 1e7}, LineBreakMode::WordWrap);
  // Example: text measured 80 × 24 gives a bubble 106 × 53.
  const double width = text.width + kPXTipExtraWidth, height = text.height + kPXTipExtraHeight;
  setFrame(Rect::make(0, 0, width, height));
  setBackgroundColor(Color::clearColor());

  // Added before the label, so the bubble image lies under the text.
  imageView_ = std::make_shared<ImageView>(bounds());
  label_ = std::make_shared<Label>();
  label_->setFont(font);
  label_->setBackgroundColor(Color::clearColor());
  label_->setLineBreakMode(LineBreakMode::WordWrap);
  label_->setNumberOfLines(2);
  label_->setText(tip);
  addSubview(imageView_);
  addSubview(label_);

  switch (position) {
    case PXTipPosition::TopRight:
      if (auto image = imageNamed("icon_tip_top_right"))
        imageView_->setImage(image->resizableImageWithCapInsets(EdgeInsets{10, 10, 10, 40}, ImageResizingMode::Stretch));
      label_->setFrame(Rect::make(13, 16, text.width, text.height));
      // With the 106 × 53 bubble the offset is (24 − 53, 26.5 − 5) = (−29, 21.5). The left edge
      // then lands at point.x − 82, which puts the arrow 24 left of the right edge, and the top
      // lands 5 above the point.
      centerOffset_ = Size{24 - width / 2, height / 2 - 5};
      break;
    case PXTipPosition::BottomLeft:
    case PXTipPosition::BottomRight:
      if (auto image = imageNamed("icon_tip_bottom_left"))
        imageView_->setImage(image->resizableImageWithCapInsets(EdgeInsets{10, 40, 10, 10}, ImageResizingMode::Stretch));
      label_->setFrame(Rect::make(13, 13, text.width, text.height));
      // With 106 × 53 the offset is (29, −21.5). The left edge lands at point.x − 24 and the
      // bottom at point.y + 5, which puts the arrow 24 right of the left edge and 5 above the
      // bottom.
      centerOffset_ = Size{width / 2 - 24, 5 - height / 2};
      break;
    case PXTipPosition::TopLeft:
      // No bubble of its own: centred on the spot, nothing shows.
      break;
  }
}

void PXTipView::setArrowPoint(Point point) {
  arrowPoint_ = point;
  // Needs the size set by the constructor, since the centre alone places the frame.
  setCenter(Point{point.x + centerOffset_.width, point.y + centerOffset_.height});
}

PXGuideTipView::PXGuideTipView(const Rect& frame) {
  setFrame(frame);
  setTag(kPXGuideTipViewTag);
  setBackgroundColor(Color::clearColor());
}

// The tag finds candidates and the cast confirms them, so another view type carrying the same tag
// is skipped. A new overlay is not added to the window; showInPoint adds it.
std::shared_ptr<PXGuideTipView> PXGuideTipView::defaultInstance() {
  Window* window = Window::keyWindow();
  if (window) {
    for (const auto& view : window->subviews())
      if (view->tag() == kPXGuideTipViewTag)
        if (auto guide = std::dynamic_pointer_cast<PXGuideTipView>(view)) return guide;
  }
  return std::make_shared<PXGuideTipView>(window ? window->bounds() : Rect{});
}

void PXGuideTipView::showInPoint(Point point, const std::string& tip) {
  // Runs before the key-window check, so the old tip is taken off even when nothing is shown after
  // it.
  if (tipView_) tipView_->removeFromSuperview();
  Window* window = Window::keyWindow();
  if (!window) return;
  // An overlay that dismiss faded to alpha 0 and removed would stay invisible if shown again
  // without this.
  setAlpha(1);
  window->addSubview(shared_from_this());
  const Point c{window->bounds().midX(), window->bounds().midY()};
  PXTipPosition position;
  // A point exactly on the centre counts as TopLeft, which shows nothing. In a 320 × 568 window
  // (centre 160, 284), the point (280, 60) gives TopRight and (40, 508) gives BottomLeft.
  if (point.x <= c.x)
    position = point.y <= c.y ? PXTipPosition::TopLeft : PXTipPosition::BottomLeft;
  else
    position = point.y <= c.y ? PXTipPosition::TopRight : PXTipPosition::BottomRight;
  tipView_ = std::make_shared<PXTipView>(position, tip);
  tipView_->setArrowPoint(point);
  addSubview(tipView_);
}

void PXGuideTipView::dismiss() {
  // Weak captures keep the animation from holding the overlay, and a released overlay is skipped.
  std::weak_ptr<View> weak = shared_from_this();
  View::animateWithDuration(
      kPXGuideTipFadeDuration, [weak] { if (auto self = weak.lock()) self->setAlpha(0); },
      [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

void PXGuideTipView::touchesEnded(const TouchList&, const Event*) { dismiss(); }

PXBaseViewController::~PXBaseViewController() { unregisterObservers(); }

void PXBaseViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Observations registered before the view loads are dropped here.
  observers_.clear();
}

void PXBaseViewController::registerObserverWithBlock(std::function<void(const Notification&)> block,
                                                     const std::string& name) {
  // A nullptr sender means posts from any sender are delivered. Registering the same name twice
  // delivers each post twice.
  observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, nullptr, DispatchQueue::mainQueue(),
                                                                       std::move(block)));
}

void PXBaseViewController::unregisterObservers() { observers_.clear(); }
