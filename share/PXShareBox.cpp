/*
 * Builds and shows the share sheet. initDefaultInstanceContainsTV picks the targets from the
 * installed share clients and the caller's flags, turns each into a PXLongTitleButton tagged with
 * its code, and adds a stretched background, a gray line and a cancel bar. layoutSubviews places
 * the buttons in a four-column grid, and showInController puts the box on a full-window dimming
 * mask at a height chosen by its row count. Each button and the mask send their tag through
 * pressAction to doPressButton, which passes it to the tap handler; dismiss removes the mask, and
 * the box with it.
 */
#include "share/PXShareBox.h"

#include <cmath>
#include <mutex>

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/outside/share_client.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "share/CVApiSDK/CVApiSDK.h"

using namespace platform;

namespace {

// Registers the share resource folder once per process, however many boxes are built, so the
// sheet's images can be found by name.
void registerShareResources() {
  static std::once_flag once;
  std::call_once(once, [] { Resources::registerFolder("share"); });
}

// Each column is a quarter of the screen width, rounded up: 375 gives 93.75, which becomes 94.
double buttonWidth() { return std::ceil(Screen::main().bounds().size.width / 4); }

// Uses the application delegate's window first and falls back to the key window. The result is
// null when neither exists, and then showing and dismissing do nothing.
std::shared_ptr<Window> applicationWindow() {
  if (auto delegate = Application::shared().delegate())
    if (auto window = delegate->window()) return window;
  Window* key = Window::keyWindow();
  return key ? std::static_pointer_cast<Window>(key->shared_from_this()) : nullptr;
}

// Adds every constraint produced by the visual format to the given view; no options or metrics are
// passed.
void install(View& on, const std::string& format, const std::map<std::string, std::shared_ptr<View>>& views) {
  for (auto& constraint : LayoutConstraint::constraintsWithVisualFormat(format, {}, {}, views)) on.addConstraint(constraint);
}

// The dimming mask; its tag goes to the box's handler on a tap.
class PXShareBoxMask : public Control {
 public:
  using Control::Control;
};

}  // namespace

// Uses the custom type, so the two overrides below decide where the icon and title go.
PXLongTitleButton::PXLongTitleButton() : Button(ButtonType::Custom) {}

// Centres a 55 × 55 icon horizontally, 25 points from the top: in a 94-wide button it starts at x
// = 19.5.
Rect PXLongTitleButton::imageRectForContentRect(const Rect& contentRect) const {
  return Rect::make((contentRect.size.width - 55) / 2, 25, 55, 55);
}

// The title takes the bottom 12 points at full width: in a 100-high button it starts at y = 88.
Rect PXLongTitleButton::titleRectForContentRect(const Rect& contentRect) const {
  return Rect::make(0, contentRect.size.height - 12, contentRect.size.width, 12);
}

std::shared_ptr<PXShareBox> PXShareBox::defautInstanceContainsTV(bool containsTV, TapBlock tapBlock,
                                                                 bool withLinkTargets) {
  // The box is built with make_shared before init, because pressAction and showInController need
  // weak and shared references to it.
  auto box = std::make_shared<PXShareBox>();
  box->initDefaultInstanceContainsTV(containsTV, std::move(tapBlock), withLinkTargets);
  return box;
}

PXShareBox::PXShareBox() = default;

// The tag is bound when the action is made; the box is bound through bindWeak, not as a shared
// reference.
ControlAction PXShareBox::pressAction(std::int64_t tag) {
  return ControlAction{"doPressButton:", bindWeak(weakFrom(this), &PXShareBox::doPressButton, tag)};
}

void PXShareBox::initDefaultInstanceContainsTV(bool containsTV, TapBlock tapBlock, bool withLinkTargets) {
  assertOnMain();
  registerShareResources();
  // Clearing first keeps a repeated init from doubling the target list.
  buttons_.clear();
  // WeChat and QQ targets need both an installed client and link targets; Weibo and the messaging
  // app need only to be installed.
  const bool weChat = withLinkTargets && ShareClient::weChat().isAppInstalled();
  const bool qq = withLinkTargets && ShareClient::qq().isAppInstalled();
  const bool weibo = ShareClient::weibo().isAppInstalled();
  const bool messaging = CVApiSDK::isCVAppInstalled();
  // Table order is display order. Code 4 has no entry, and TV uses 0.
  struct Target {
    PXShareItem item;
    std::int64_t code;
    bool shown;
  } const targets[] = {
      {{"icon_sharebox_wxSession", "微信好友"}, 1, weChat},
      {{"icon_sharebox_wxTimeline", "微信朋友圈"}, 2, weChat},
      {{"icon_sharebox_qzone", "QQ空间"}, 3, qq},
      {{"icon_sharebox_weibo", "新浪微博"}, 5, weibo},
      {{"icon_sharebox_cvSession", "柯凡好友"}, 6, messaging},
      {{"icon_sharebox_cvFeed", "柯凡动态"}, 7, messaging},
      {{"icon_sharebox_message", "短信"}, 8, true},
      {{"icon_sharebox_mail", "邮件"}, 9, true},
      {{"icon_sharebox_tv", "分享到电视"}, 0, containsTV},
      {{"icon_sharebox_sharelink", "复制分享链接"}, 10, withLinkTargets},
  };
  // Only shown targets become buttons, so a button's index and its code differ: with nothing
  // installed and no TV, indices 0–2 hold codes 8, 9 and 10.
  for (const Target& t : targets)
    if (t.shown) buttons_.push_back(buttonFromItem(t.item, t.code));

  // Rows of four, rounded up, each 100 high, plus 25 and the 50-high cancel bar: 10 targets give 3
  // rows and a height of 375.
  const double rows = std::ceil(buttons_.size() / 4.0);
  setBounds(Rect::make(0, 0, Screen::main().bounds().size.width, rows * 100 + 25 + 50));

  auto background = std::make_shared<ImageView>();
  // Stretches with 10-point caps at top and bottom and 2-point caps at the sides; without the
  // image the view stays empty but still fills the box.
  if (auto image = imageNamed("icon_bar_bg_bottom"))
    background->setImage(image->resizableImageWithCapInsets(EdgeInsets{10, 2, 10, 2}, ImageResizingMode::Stretch));
  background->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(background);
  install(*this, "H:|-0-[bgView]-0-|", {{"bgView", background}});
  install(*this, "V:|-0-[bgView]-0-|", {{"bgView", background}});

  for (const auto& button : buttons_) addSubview(button);

  auto grayLine = std::make_shared<View>();
  grayLine->setBackgroundColor(px_grayLineColor());
  grayLine->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(grayLine);
  install(*this, "H:|-0-[grayLine]-0-|", {{"grayLine", grayLine}});
  // Sits 0.5 high and 50.5 above the bottom, just over the 50-high cancel bar.
  install(*this, "V:[grayLine(==0.5)]-50.5-|", {{"grayLine", grayLine}});

  auto cancel = std::make_shared<Button>(ButtonType::Custom);
  cancel->setTitle("取消", kControlStateNormal);
  cancel->setTitleColor(px_lightGrayColor(), kControlStateNormal);
  // Tag -1 is what the handler receives for cancel, distinct from every target code.
  cancel->setTag(kPXShareBoxCancelTag);
  cancel->addTarget(pressAction(kPXShareBoxCancelTag), kControlEventTouchUpInside);
  cancel->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(cancel);
  install(*this, "H:|-0-[cancelBtn]-0-|", {{"cancelBtn", cancel}});
  install(*this, "V:[cancelBtn(==50)]-0-|", {{"cancelBtn", cancel}});

  // Set last; until this line runs, taps have no handler to call.
  tapBlock_ = std::move(tapBlock);
}

std::shared_ptr<PXLongTitleButton> PXShareBox::buttonFromItem(const PXShareItem& item, std::int64_t tag) {
  auto button = std::make_shared<PXLongTitleButton>();
  // Sets only the size; layoutSubviews sets the grid position.
  button->setBounds(Rect::make(0, 0, buttonWidth(), 100));
  button->addTarget(pressAction(tag), kControlEventTouchUpInside);
  button->setImage(imageNamed(item.imageName), kControlStateNormal);
  button->setTitle(item.title, kControlStateNormal);
  button->titleLabel().setFont(Font::systemFontOfSize(10));
  button->titleLabel().setTextAlignment(TextAlignment::Center);
  button->setTitleColor(px_lightGrayColor(), kControlStateNormal);
  button->setTag(tag);
  return button;
}

// Items are appended after any existing buttons and tagged with their index in items, so the grid
// places them after the existing ones.
void PXShareBox::createButtonItems(const std::vector<PXShareItem>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto button = buttonFromItem(items[i], static_cast<std::int64_t>(i));
    addSubview(button);
    buttons_.push_back(button);
  }
}

// Button i goes in column i mod 4 and row i div 4: with w = 94, button 5 is centred at (94 + 47,
// 150) = (141, 150).
void PXShareBox::layoutSubviews() {
  View::layoutSubviews();
  const double w = buttonWidth();
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setCenter(Point{w * static_cast<double>(i % 4) + w / 2, 100.0 * static_cast<double>(i / 4) + 50});
}

// The controller argument is not used; the box always goes to the application window.
void PXShareBox::showInController(ViewController*) {
  assertOnMain();
  auto window = applicationWindow();
  if (!window) return;
  while (View* old = window->viewWithTag(kPXShareBoxMaskTag)) old->removeFromSuperview();

  // Any earlier mask, with its box, has just been removed, so only one sheet is on screen at a
  // time.
  auto mask = std::make_shared<PXShareBoxMask>(window->bounds());
  mask->setTag(kPXShareBoxMaskTag);
  mask->setBackgroundColor(Color::blackColor().withAlpha(0.1));
  // A tap on the mask outside the box sends the mask tag to the handler.
  mask->addTarget(pressAction(kPXShareBoxMaskTag), kControlEventTouchUpInside);
  mask->setTranslatesAutoresizingMaskIntoConstraints(false);
  window->addSubview(mask);
  // From here the mask holds the box, so a creator with only a weak reference keeps it only while
  // it is shown.
  auto self = std::static_pointer_cast<View>(shared_from_this());
  mask->addSubview(self);
  // Constraints, not the autoresizing mask, set the box's frame inside the mask.
  setTranslatesAutoresizingMaskIntoConstraints(false);

  install(*window, "H:|-0-[mask]-0-|", {{"mask", mask}});
  install(*window, "V:|-0-[mask]-0-|", {{"mask", mask}});
  install(*mask, "H:|-0-[self]-0-|", {{"self", self}});
  // Heights by row count: 1 row 175, 2 rows 275, 3 rows 375, 4 rows 475.
  static const char* const kHeights[] = {"V:[self(==175)]-0-|", "V:[self(275)]-0-|", "V:[self(375)]-0-|",
                                         "V:[self(475)]-0-|"};
  const std::size_t rows = (buttons_.size() + 3) / 4;
  // Zero rows uses the first form, and more than four rows reuse the fourth: 10 buttons give 3
  // rows, form 2, and a height of 375.
  const std::size_t form = rows == 0 ? 0 : std::min<std::size_t>(rows, 4) - 1;
  install(*mask, kHeights[form], {{"self", self}});

  // Starts transparent so the animation fades to 1 over kPXShareBoxFadeInDuration; the block holds
  // the box strongly until it runs.
  setAlpha(0);
  View::animateWithDuration(kPXShareBoxFadeInDuration, [self] { self->setAlpha(1); });
}

void PXShareBox::dismiss() {
  assertOnMain();
  auto window = applicationWindow();
  if (!window) return;
  // Removes the one mask found by tag; the box goes with it.
  if (View* mask = window->viewWithTag(kPXShareBoxMaskTag)) mask->removeFromSuperview();
}

void PXShareBox::doPressButton(std::int64_t senderTag) {
  // A box without a handler ignores taps.
  if (tapBlock_) tapBlock_(senderTag);
}
