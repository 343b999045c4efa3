/*
 * Builds a bottom bar whose buttons come either from a numbered set of operations or from
 * caller-given image and title pairs, and passes taps to a weakly held delegate. A set becomes a
 * list of operation numbers through operationsOfType. btnForOperation turns each number into a
 * button cached in buttons_, and the button's tag carries the number so onClickedButton can
 * recover it. Item bars mark type_ with ~0u, which makes layoutSubviews use itemButtons_ instead
 * of the cached slots. Both kinds are laid out by placeButtons against the main screen's width,
 * and showFromView and dismiss fade the bar in animation blocks that hold it strongly.
 */
#include "browser/PXToolbar.h"

#include "app/Categories/UIKitExtensions.h"
#include "app/View/ViewUtil.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/ui/durations.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

// Pairs an icon name with the localization key of the button's title.
struct OperationLook {
  const char* image;
  const char* titleKey;
};

// Indexed by operation number, so entry n styles the button of operation n; btnForOperation checks
// the range before reading it.
constexpr OperationLook kLooks[8] = {
    {"icon_toolbar_share", "share"},          {"icon_tabbar_album_n", "add_to_album"},
    {"icon_toobar_download", "download"},     {"icon_toobar_download", "save_to_album"},
    {"icon_toolbar_share", "open_with"},      {"icon_tabbar_print_n", "print"},
    {"icon_toolbar_delete", "delete"},        {"icon_album_more", "more"},
};

// The operations of each button set, left to right.
std::optional<std::vector<int>> operationsOfType(unsigned type) {
  // Type 0 answers an engaged but empty list, while unknown types answer nullopt. layoutSubviews
  // relies on that difference: it places nothing for type 0 but switches to the item buttons for
  // nullopt.
  switch (type) {
    case 0: return std::vector<int>{};
    case 1: return std::vector<int>{0, 1, 5, 6};
    case 2: return std::vector<int>{0, 5, 6};
    case 3: return std::vector<int>{0, 2, 4, 6};
    case 4: return std::vector<int>{4, 6};
    case 5: return std::vector<int>{0, 2, 6};
    case 6: return std::vector<int>{0, 1, 2, 5, 6};
    case 7: return std::vector<int>{0, 1, 2, 5, 7};
    case 8: return std::vector<int>{3, 6};
    default: return std::nullopt;
  }
}

// Every button layout width comes from here, so a bar narrower or wider than the screen still
// splits the screen's width among its buttons.
double mainScreenWidth() { return Screen::main().bounds().size.width; }

}  // namespace

// --- PXToolbarButton ---

View& PXToolbarButton::badgeView() {
  // The badge is built once and starts at the origin; setNeedsLayout makes layoutSubviews move it
  // to its real position.
  if (!badge_) {
    badge_ = std::make_shared<View>(Rect::make(0, 0, 5, 5));
    badge_->setBackgroundColor(Color::redColor());
    badge_->layer().setCornerRadius(2.5);
    badge_->layer().setMasksToBounds(true);
    badge_->setHidden(true);
    addSubview(badge_);
    setNeedsLayout();
  }
  return *badge_;
}

// Centres the 30-point icon horizontally and puts a third of the spare height (h minus 41, which
// is the icon plus the 11-point title) above it. For a 75 by 50 content rect: x = (75 − 30)/2 =
// 22.5 and y = (50 − 41)/3 = 3.
Rect PXToolbarButton::imageRectForContentRect(const Rect& contentRect) const {
  const double w = contentRect.size.width;
  const double h = contentRect.size.height;
  return Rect::make((w - 30) / 2, (h - 41) / 3, 30, 30);
}

// The title sits below the icon after a second third of the spare height and spans the full width:
// for h = 50, y = 2·9/3 + 30 = 36.
Rect PXToolbarButton::titleRectForContentRect(const Rect& contentRect) const {
  const double w = contentRect.size.width;
  const double h = contentRect.size.height;
  return Rect::make(0, 2 * (h - 41) / 3 + 30, w, 11);
}

void PXToolbarButton::layoutSubviews() {
  Button::layoutSubviews();
  // Only a badge that already exists is positioned, 15 points right of centre; on a 125-wide
  // button it lands at x = 77.5.
  if (badge_) badge_->setFrame(Rect::make(bounds().size.width / 2 + 15, 5, 5, 5));
}

// --- PXToolbar ---

PXToolbar::PXToolbar() { commonCustomize(); }

void PXToolbar::commonCustomize() {
  // Added before any button, so the background stays beneath them in subview order; its frame is
  // set in layoutSubviews.
  bgImageView_ = std::make_shared<ImageView>(
      ViewUtil::resizeableImage(imageNamed("icon_bar_bg_bottom"), EdgeInsets{10, 2, 10, 2}));
  addSubview(bgImageView_);
}

std::shared_ptr<PXToolbar> PXToolbar::instanceWithType(unsigned type, std::weak_ptr<PXToobarDelegate> delegate) {
  auto bar = std::make_shared<PXToolbar>();
  bar->type_ = type;
  bar->delegate_ = std::move(delegate);
  // No frame is set here, so the caller sizes the bar, but the buttons are placed at once by
  // screen width. An unknown type adds no buttons.
  if (auto buttons = bar->btnsForType(type)) {
    for (const auto& b : *buttons) bar->addSubview(b);
    bar->placeButtons(*buttons);
  }
  return bar;
}

std::shared_ptr<PXToolbar> PXToolbar::instanceWithItems(const std::vector<std::pair<std::string, std::string>>& items,
                                                        std::weak_ptr<PXToobarDelegate> delegate) {
  auto bar = std::make_shared<PXToolbar>();
  bar->delegate_ = std::move(delegate);
  bar->type_ = ~0u;  // no button set
  // Unlike instanceWithType, this bar sizes itself: the screen's width by the default height.
  bar->setFrame(Rect::make(0, 0, mainScreenWidth(), kToolbarDefaultHeight));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Tags follow position, not operation, so button i has tag 1000 + i.
    auto button = bar->makeButton(items[i].first, items[i].second, kToolbarButtonTagBase + static_cast<std::int64_t>(i));
    // Its taps do nothing.
    button->addTarget(ControlAction{"doTapButton:", [] {}}, kControlEventTouchUpInside);
    // Kept in itemButtons_ rather than buttons_, so btnForOperation never returns these buttons.
    bar->itemButtons_.push_back(button);
    bar->addSubview(button);
  }
  bar->placeButtons(bar->itemButtons_);
  return bar;
}

void PXToolbar::placeButtons(const std::vector<std::shared_ptr<PXToolbarButton>>& buttons) {
  // Returns early on an empty list, which also avoids dividing by a size of zero below.
  if (buttons.empty()) return;
  // Each button gets an equal share: on a 375-point screen with five buttons, each is 75 wide and
  // button 4 starts at x = 300.
  const double width = mainScreenWidth() / static_cast<double>(buttons.size());
  for (std::size_t i = 0; i < buttons.size(); ++i)
    buttons[i]->setFrame(Rect::make(static_cast<double>(i) * width, 0, width, kToolbarDefaultHeight));
}

std::optional<std::vector<std::shared_ptr<PXToolbarButton>>> PXToolbar::btnsForType(unsigned type) {
  auto operations = operationsOfType(type);
  if (!operations) return std::nullopt;
  std::vector<std::shared_ptr<PXToolbarButton>> out;
  // btnForOperation reuses cached buttons, so two calls for the same type yield the same button
  // objects.
  for (int op : *operations) out.push_back(btnForOperation(op));
  return out;
}

std::shared_ptr<PXToolbarButton> PXToolbar::btnForOperation(int operation) {
  if (operation < 0 || operation > 7) return nullptr;
  // buttons_ holds at most one button per operation; it is made on first request and kept for the
  // bar's life.
  auto& slot = buttons_[operation];
  if (!slot) {
    const auto& look = kLooks[operation];
    slot = btnWithImageName(look.image, localizedString(look.titleKey), operation);
  }
  return slot;
}

std::shared_ptr<PXToolbarButton> PXToolbar::makeButton(const std::string& imageName, const std::string& title,
                                                       std::int64_t tag) {
  auto button = std::make_shared<PXToolbarButton>();
  button->imageView().setContentMode(ContentMode::Center);
  button->titleLabel().setTextAlignment(TextAlignment::Center);
  button->setTag(tag);
  button->setImage(imageNamed(imageName), kControlStateNormal);
  button->titleLabel().setFont(Font::systemFontOfSize(10));
  button->setTitleColor(colorWithHexValue(0x999999), kControlStateNormal);
  button->setTitleColor(Color::rgba(0.6, 0.6, 0.6, 0.7), kControlStateDisabled);
  button->setTitle(title, kControlStateNormal);
  return button;
}

std::shared_ptr<PXToolbarButton> PXToolbar::btnWithImageName(const std::string& imageName, const std::string& title,
                                                             int operation) {
  auto button = makeButton(imageName, title, kToolbarButtonTagBase + operation);
  // The action reaches the button through a weak_ptr, so the button's own target does not own it;
  // the bar is reached through bindWeak.
  button->addTarget(ControlAction{"onClickedButton:",
                                  bindWeak(weakFrom(this),
                                           [weakButton = std::weak_ptr<PXToolbarButton>(button)](PXToolbar& bar) {
                                             if (auto b = weakButton.lock()) bar.onClickedButton(*b);
                                           })},
                    kControlEventTouchUpInside);
  return button;
}

void PXToolbar::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Only slots that have already been made are updated; every item button is updated.
  for (auto& b : buttons_)
    if (b) b->setEnabled(enabled);
  for (auto& b : itemButtons_) b->setEnabled(enabled);
}

void PXToolbar::setOperationEnabled(int operation, bool enabled) {
  // Goes through btnForOperation, so an out-of-range operation is ignored and an in-range one
  // whose button does not exist yet has it made here.
  if (auto button = btnForOperation(operation)) button->setEnabled(enabled);
}

void PXToolbar::setBadgeAtIndex(int operation) {
  if (auto button = btnForOperation(operation)) button->badgeView().setHidden(false);
}

void PXToolbar::onClickedButton(PXToolbarButton& button) {
  // The operation is recovered from the tag, so a tag of 1004 yields 4. Nothing happens once the
  // delegate has gone.
  if (auto d = delegate_.lock()) d->toolbarOnClickedButtonWithOperation(*this, static_cast<int>(button.tag() - kToolbarButtonTagBase), button);
}

void PXToolbar::layoutSubviews() {
  View::layoutSubviews();
  // The background follows the bar's own bounds, while the buttons follow the screen width.
  bgImageView_->setFrame(bounds());
  if (auto buttons = operationsOfType(type_)) {
    std::vector<std::shared_ptr<PXToolbarButton>> shown;
    for (int op : *buttons) shown.push_back(buttons_[op]);
    // Slots are read straight from buttons_. When the first slot is still empty the set is left
    // unplaced, and type 0 places nothing.
    if (!shown.empty() && shown.front()) placeButtons(shown);
  } else {
    // Reached for item bars (type_ ~0u) and for any type outside the table.
    placeButtons(itemButtons_);
  }
}

void PXToolbar::showFromView(View& view) {
  // Starts transparent so the animation fades in from zero.
  setAlpha(0);
  // Centres the bar horizontally and puts its bottom edge on the view's bottom: in a 600-high
  // view, a 50-high bar gets centre y 575 and top 550.
  setCenter(Point{view.bounds().size.width / 2, view.bounds().size.height - bounds().size.height / 2});
  view.addSubview(shared_from_this());
  auto self = std::static_pointer_cast<PXToolbar>(shared_from_this());
  View::animateWithDuration(kNavigationBarHideShowDuration, [self] { self->setAlpha(1); });
}

void PXToolbar::dismiss() {
  auto self = std::static_pointer_cast<PXToolbar>(shared_from_this());
  // The fade block holds the bar strongly. The completion holds it only weakly and removes it
  // after the fade, and only if the bar still exists.
  View::animateWithDuration(
      kNavigationBarHideShowDuration, [self] { self->setAlpha(0); },
      [weak = std::weak_ptr<PXToolbar>(self)](bool) {
        if (auto bar = weak.lock()) bar->removeFromSuperview();
      });
}
