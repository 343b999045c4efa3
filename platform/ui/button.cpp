/*
 * Implements a control that shows a title label and optional image and background image views,
 * each driven by per-state maps. Setters store or erase a state's entry and then push the resolved
 * current values into the subviews; stateDidChange does the same when the control's state changes.
 * forState falls back from the exact state, to that state without highlighted, to normal.
 * layoutSubviews places the image and the title as one group inside the content rectangle, while
 * sizeThatFits and pointInside give the natural size and the touch area.
 */
#include "platform/ui/button.h"

#include <algorithm>

#include "platform/core/check.h"

namespace platform {

namespace {
constexpr double kTitleFontSize = 15;
}

Button::Button(ButtonType type) : Button(Rect{}, type) {}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
  // Only the normal state gets a default colour; other states reach it through forState.
  titleColors_[kControlStateNormal] =
      type == ButtonType::System ? Color::rgba(0, 122.0 / 255, 1) : Color::whiteColor();
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFontOfSize(kTitleFontSize));
  // The label exists from construction, so updateTitle and titleSize use it without checks.
  addSubview(titleLabel_);
  updateTitle();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

template <typename T>
std::optional<T> Button::forState(const std::map<ControlState, T>& values, ControlState state) {
  // Lookup order, e.g. for selected plus highlighted: the exact entry, then selected, then normal;
  // the first found wins. Without the highlighted bit, the second lookup repeats the first.
  for (ControlState s : {state, state & ~kControlStateHighlighted, kControlStateNormal}) {
    if (auto it = values.find(s); it != values.end()) return it->second;
  }
  return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
  assertOnMain();
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    // A null title erases the entry, so the state falls back to others instead of storing an empty
    // title.
    titles_.erase(state);
  }
  updateTitle();
}

std::optional<std::string> Button::titleForState(ControlState state) const { return forState(titles_, state); }

void Button::setAttributedTitle(std::optional<AttributedString> title, ControlState state) {
  assertOnMain();
  if (title) {
    attributedTitles_[state] = std::move(*title);
  } else {
    attributedTitles_.erase(state);
  }
  updateTitle();
}

std::optional<AttributedString> Button::attributedTitleForState(ControlState state) const {
  return forState(attributedTitles_, state);
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
  assertOnMain();
  if (color) {
    titleColors_[state] = *color;
  } else {
    titleColors_.erase(state);
  }
  updateTitle();
}

std::optional<Color> Button::titleColorForState(ControlState state) const { return forState(titleColors_, state); }

void Button::setImage(ImagePtr image, ControlState state) {
  assertOnMain();
  if (image) {
    images_[state] = std::move(image);
  } else {
    images_.erase(state);
  }
  updateImages();
}

ImagePtr Button::imageForState(ControlState state) const { return forState(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(ImagePtr image, ControlState state) {
  assertOnMain();
  if (image) {
    backgroundImages_[state] = std::move(image);
  } else {
    backgroundImages_.erase(state);
  }
  updateImages();
}

ImagePtr Button::backgroundImageForState(ControlState state) const {
  return forState(backgroundImages_, state).value_or(nullptr);
}

ImageView& Button::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    // Made on first use, below the title so the title draws over the image; the layout request
    // gives it a frame.
    insertSubviewBelow(imageView_, titleLabel_.get());
    imageView_->setImage(currentImage());
    setNeedsLayout();
  }
  return *imageView_;
}

Size Button::imageSize() const {
  if (ImagePtr image = currentImage()) return image->size();
  return Size{0, 0};
}

void Button::updateImages() {
  ImagePtr image = currentImage();
  // The image view is made only once there is an image to show; once made it is kept and is
  // cleared with a null image.
  if (image || imageView_) imageView().setImage(std::move(image));
  ImagePtr background = currentBackgroundImage();
  if (background && !backgroundImageView_) {
    backgroundImageView_ = std::make_shared<ImageView>();
    // Index 0 puts the background beneath every other subview.
    insertSubviewAtIndex(backgroundImageView_, 0);
  }
  if (backgroundImageView_) backgroundImageView_->setImage(std::move(background));
  setNeedsLayout();
}

std::optional<std::string> Button::currentTitle() const {
  // An attributed title wins over a plain one for whatever state it resolves to.
  if (auto attributed = currentAttributedTitle()) return attributed->string();
  return titleForState(state());
}

std::optional<AttributedString> Button::currentAttributedTitle() const { return attributedTitleForState(state()); }

// White when no colour resolves, e.g. after the normal entry is erased.
Color Button::currentTitleColor() const { return titleColorForState(state()).value_or(Color::whiteColor()); }

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentInsets_ = insets;
  setNeedsLayout();
}
void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
  titleInsets_ = insets;
  setNeedsLayout();
}
void Button::setImageEdgeInsets(const EdgeInsets& insets) {
  imageInsets_ = insets;
  setNeedsLayout();
}

void Button::stateDidChange() {
  updateTitle();
  updateImages();
}

void Button::updateTitle() {
  if (auto attributed = currentAttributedTitle()) {
    titleLabel_->setAttributedText(std::move(*attributed));
  } else {
    // With no title for the state, the label gets an empty string, which makes titleSize zero.
    titleLabel_->setText(titleForState(state()).value_or(std::string()));
  }
  titleLabel_->setTextColor(currentTitleColor());
  setNeedsLayout();
}

Size Button::titleSize() const {
  if (titleLabel_->text().empty()) return Size{0, 0};
  return titleLabel_->sizeThatFits(Size{0, 0});
}

double Button::groupX(const Rect& rect, double width) const {
  switch (contentHorizontalAlignment()) {
    // E.g. a rect at x 0 and 100 wide, with a group 40 wide, gives x 30.
    case ContentHorizontalAlignment::Center: return rect.origin.x + (rect.size.width - width) / 2;
    case ContentHorizontalAlignment::Right: return rect.maxX() - width;
    case ContentHorizontalAlignment::Left:
    case ContentHorizontalAlignment::Fill: return rect.origin.x;
  }
  return rect.origin.x;
}

double Button::placeY(const Rect& rect, double height) const {
  switch (contentVerticalAlignment()) {
    case ContentVerticalAlignment::Center: return rect.origin.y + (rect.size.height - height) / 2;
    case ContentVerticalAlignment::Bottom: return rect.maxY() - height;
    case ContentVerticalAlignment::Top:
    case ContentVerticalAlignment::Fill: return rect.origin.y;
  }
  return rect.origin.y;
}

Rect Button::titleRectForContentRect(const Rect& contentRect) const {
  const Size image = imageSize();
  const Size title = titleSize();
  const Rect r = contentRect.inset(titleInsets_);
  // Room left beside the image, never negative; e.g. content 100 wide and an image 20 wide leave
  // 80.
  const double room = std::max(0.0, r.size.width - image.width);
  const double width = contentHorizontalAlignment() == ContentHorizontalAlignment::Fill ? room : std::min(title.width, room);
  const double height = contentVerticalAlignment() == ContentVerticalAlignment::Fill ? r.size.height : title.height;
  // The title follows the image in the group: with a title 50 wide, centred, the group is 70 wide
  // at x 15, so the title lands at x 35.
  return Rect::make(groupX(r, image.width + width) + image.width, placeY(r, height), width, height);
}

Rect Button::imageRectForContentRect(const Rect& contentRect) const {
  const Size image = imageSize();
  const Rect r = contentRect.inset(imageInsets_);
  // The title width is clamped the same way, so the image's group position matches the title's
  // when both use the same insets.
  const double title = std::min(titleSize().width, std::max(0.0, r.size.width - image.width));
  return Rect::make(groupX(r, image.width + title), placeY(r, image.height), image.width, image.height);
}

void Button::layoutSubviews() {
  Control::layoutSubviews();
  const Rect content = contentRectForBounds(bounds());
  titleLabel_->setFrame(titleRectForContentRect(content));
  if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
  if (backgroundImageView_) backgroundImageView_->setFrame(backgroundRectForBounds(bounds()));
}

// The size argument is not used; e.g. a 20 by 20 image, a 50 by 18 title and insets of 5 all round
// give 80 by 30.
Size Button::sizeThatFits(Size size) const {
  const Size image = imageSize();
  const Size title = titleSize();
  return Size{image.width + title.width + contentInsets_.left + contentInsets_.right,
              std::max(image.height, title.height) + contentInsets_.top + contentInsets_.bottom};
}

std::string Button::displayedText() const { return currentTitle().value_or(std::string()); }

bool Button::pointInside(Point point, const Event* event) const {
  if (!hitOutsets_) return Control::pointInside(point, event);
  const EdgeInsets& o = *hitOutsets_;
  const Rect b = bounds();
  const Rect grown = Rect::make(b.origin.x - o.left, b.origin.y - o.top, b.size.width + o.left + o.right,
                                b.size.height + o.top + o.bottom);
  return grown.contains(point);
}

}  // namespace platform
