/*
 * Builds, lays out and draws the small screen widgets that the header declares. Factory functions
 * fill in images, fonts and actions. Overrides of the platform Button, TextField and Label hooks
 * place subviews or choose how text is shown. UIUnderLineButton pairs drawRect with a redraw on
 * each highlight change. UITwoLabelButton creates its second label once and repositions it on each
 * layout pass. The widgets share no state.
 */
#include "app/View/QMWidgets.h"

#include <algorithm>

#include "app/Categories/UIKitExtensions.h"
#include "platform/image/graphics_context.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"

using namespace platform;

// Stretch mode scales the region between the caps instead of tiling it. The null check lets
// callers pass an image lookup that found nothing.
ImagePtr resizeableImage(const ImagePtr& image, const EdgeInsets& insets) {
  if (!image) return nullptr;
  return image->resizableImageWithCapInsets(insets, ImageResizingMode::Stretch);
}

void UIUnderLineButton::drawRect(const Rect& rect) {
  Button::drawRect(rect);
  auto context = currentContext();
  if (!context) return;
  const Label& label = titleLabel();
  const Rect frame = label.frame();
  // The colour follows the button state at draw time, which is why setHighlighted below must force
  // a redraw.
  const Color color =
      (isHighlighted() || isSelected()) ? colorWithHexValue(0xD1E0EF) : label.textColor();
  // The label's bottom plus two points, plus the font's descender. The descender is negative, so
  // the line rises above that point by its size.
  const double y = frame.minY() + frame.height() + 2 + label.font().descender();
  context->setStrokeColor(color);
  context->strokeLine({frame.minX(), y}, {frame.maxX(), y});
}

void UIUnderLineButton::setHighlighted(bool highlighted) {
  Button::setHighlighted(highlighted);
  // Without this, the underline would keep its old colour until something else invalidated the
  // view.
  setNeedsDisplay();
}

UITwoLabelButton::UITwoLabelButton(const Rect& frame) : Button(frame) {
  // The 40 by 20 frame is provisional: layoutSubviews replaces it on each layout pass.
  secondLabel_ = std::make_shared<Label>(Rect::make(0, 0, 40, 20));
  secondLabel_->setTextColor(Color::rgba(0.6, 0.6, 0.6));
  secondLabel_->setFont(Font::systemFontOfSize(10));
  secondLabel_->setBackgroundColor(Color::clearColor());
  addSubview(secondLabel_);
}

std::shared_ptr<UITwoLabelButton> UITwoLabelButton::buttonWithTitle(const std::string& title,
                                                                    const std::string& secondTitle,
                                                                    const std::string& imageName) {
  // With this 296 by 60 frame, the layout methods below give the title (80, 13, 226, 16), the icon
  // (21, 11, 38, 38) and the second line (80, 32, 226, 11).
  auto button = std::make_shared<UITwoLabelButton>(Rect::make(0, 0, 296, 60));
  button->setTitleColor(Color::rgba(0.2, 0.2, 0.2), kControlStateNormal);
  button->titleLabel().setFont(Font::systemFontOfSize(15));
  button->setTitle(title, kControlStateNormal);
  button->setImage(imageNamed(stringWithFormat("%@_normal", imageName)), kControlStateNormal);
  button->setImage(imageNamed(stringWithFormat("%@_disabled", imageName)), kControlStateDisabled);
  const EdgeInsets caps{20, 3, 20, 3};
  button->setBackgroundImage(resizeableImage(imageNamed("btn_inputbox_single_normal"), caps), kControlStateNormal);
  button->setBackgroundImage(resizeableImage(imageNamed("btn_inputbox_single_pressed"), caps),
                             kControlStateHighlighted);
  button->secondLabel_->setText(secondTitle);
  return button;
}

Rect UITwoLabelButton::titleRectForContentRect(const Rect&) const {
  const Rect f = frame();
  // Both content rects ignore the content rect passed in and are computed from the frame alone.
  return Rect::make(80, f.height() / 2 - 17, f.width() - 70, 16);
}

Rect UITwoLabelButton::imageRectForContentRect(const Rect&) const {
  return Rect::make(21, (frame().height() - 38) / 2, 38, 38);
}

void UITwoLabelButton::layoutSubviews() {
  Button::layoutSubviews();
  const Rect f = frame();
  secondLabel_->setFrame(Rect::make(80, f.height() / 2 + 2, f.width() - 70, 11));
}

QMLineTextField::QMLineTextField(const Rect& frame) : TextField(frame) { setUp(); }

void QMLineTextField::awakeFromNib() { setUp(); }

void QMLineTextField::setUp() {
  // The line is sized from the bounds at set-up time and gets no autoresizing mask, so a later
  // resize leaves it at its first width and position.
  auto line = std::make_shared<View>(Rect::make(0, bounds().height() - 1, bounds().width(), 1));
  line->setBackgroundColor(colorWithHexValue(0xDFDFDD));
  bottomLine_ = line;
  addSubview(line);
}

void QMColorLabel::setText(const std::optional<std::string>& text, const std::optional<std::string>& highlight) {
  if (!text) return;
  if (highlight && !highlight->empty()) {
    // Both strings are lower-cased before searching, so "pdf" finds "PDF" in "Report.PDF" at
    // location 7, length 3. Only the first occurrence is coloured.
    const Range match = rangeOfString(lowercaseString(*text), lowercaseString(*highlight));
    if (match.location != kNotFound) {
      AttributedString attributed(*text);
      TextAttributes red;
      red.foregroundColor = Color::redColor();
      // Lower-casing may change a text's length; a match past the text's end
      // colours nothing.
      if (attributed.addAttributes(red, match)) {
        setAttributedText(std::move(attributed));
        return;
      }
    }
  }
  Label::setText(*text);
}

std::shared_ptr<QMListButton> QMListButton::getInstanceImage(const std::string& imageName,
                                                             const std::string& pressedImageName,
                                                             const std::string& title, ControlAction action) {
  auto objects = Nib::loadNibNamed(kQMListButtonNibName, nullptr);
  // Only the nib's last top-level object is considered. An empty nib, or a last object of another
  // type, yields nullptr.
  auto button = objects.empty() ? nullptr : std::dynamic_pointer_cast<QMListButton>(objects.back());
  if (!button) return nullptr;
  button->setImage(imageNamed(imageName), kControlStateNormal);
  auto pressed = imageNamed(pressedImageName);
  button->setImage(pressed, kControlStateHighlighted);
  button->setImage(pressed, kControlStateSelected);
  for (ControlState state : {kControlStateNormal, kControlStateHighlighted, kControlStateSelected}) {
    button->setTitle(title, state);
  }
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  return button;
}

QMBadgeView::QMBadgeView(const Rect& frame) : View(frame) {
  labelCount_ = std::make_shared<Label>(Rect::make(0, 0, frame.width() - 10, frame.height()));
  labelCount_->setTextColor(colorWithHexValue(0x50BCF2));
  labelCount_->setBackgroundColor(Color::clearColor());
  labelCount_->setFont(Font::systemFontOfSize(16));
  labelCount_->setTextAlignment(TextAlignment::Center);
  addSubview(labelCount_);
}

void QMBadgeView::setCount(std::uint64_t count) {
  // Clamping happens in 64 bits before the cast to int, so a count such as 4294967296 shows "9999"
  // instead of wrapping.
  labelCount_->setText(stringWithFormat("%d", static_cast<int>(std::min<std::uint64_t>(count, 9999))));
}
