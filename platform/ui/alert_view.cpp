/*
 * Models alert views: a title, message, buttons, optional text fields, and a delegate held weakly.
 * create puts the cancel button at index 0 when given. setAlertViewStyle rebuilds the fields. show
 * presents through the ButtonModal base, asks the delegate whether the first other button is
 * enabled, and, when fields exist, lays them out in a panel in its own alert-level window. Each
 * field edit asks the delegate again. didLeave takes the window down again. visibleAlerts filters
 * the shared modal registry to alerts, and associated objects live in a per-alert map keyed by
 * string.
 */
#include "platform/ui/alert_view.h"

#include "platform/core/weak_ptr.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// The alert's panel in its window: nothing is drawn, the fields need a place.
constexpr double kPanelWidth = 270;
constexpr double kFieldInset = 15;
constexpr double kFieldHeight = 24;
constexpr double kFieldSpacing = 6;
constexpr double kPanelHeadHeight = 60;
constexpr double kPanelButtonsHeight = 44;

}  // namespace

std::string modalQuoted(const std::string& text) {
  std::string s = "\"";
  // Newlines become the two characters \n, so a dump entry stays on one line.
  for (char c : text) s += c == '\n' ? std::string("\\n") : std::string(1, c);
  return s + "\"";
}

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
  std::shared_ptr<AlertView> alert(new AlertView());
  alert->title_ = std::move(title);
  alert->message_ = std::move(message);
  alert->delegate_ = std::move(delegate);
  // Unlike the action sheet, the cancel button comes first, so the other buttons start at 1 when
  // it is present.
  if (cancelButtonTitle) alert->cancel_ = alert->addButtonWithTitle(std::move(*cancelButtonTitle));
  for (auto& other : otherButtonTitles) alert->addButtonWithTitle(std::move(other));
  return alert;
}

AlertView::~AlertView() {
  if (window_) window_->setHidden(true);
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  assertOnMain();
  // Setting the same style again keeps the existing fields and any text typed into them. A change
  // discards them.
  if (style == style_) return;
  style_ = style;
  fields_.clear();
  int count = 0;
  switch (style) {
    case AlertViewStyle::Default: count = 0; break;
    case AlertViewStyle::SecureTextInput:
    case AlertViewStyle::PlainTextInput: count = 1; break;
    case AlertViewStyle::LoginAndPasswordInput: count = 2; break;
  }
  for (int i = 0; i < count; ++i) {
    auto field = std::make_shared<TextField>();
    field->setBorderStyle(TextBorderStyle::Line);
    // In the login-and-password style only the second field is secure.
    const bool secure = style == AlertViewStyle::SecureTextInput || (style == AlertViewStyle::LoginAndPasswordInput && i == 1);
    field->setSecureTextEntry(secure);
    // Each edit re-runs askFirstOtherButton, so the delegate can enable the first other button as
    // the user types.
    field->addTarget(ControlAction{"alertTextFieldDidChange:", bindWeak(weakFrom(this), &AlertView::askFirstOtherButton)},
                     kControlEventEditingChanged);
    fields_.push_back(std::move(field));
  }
}

TextField* AlertView::textFieldAtIndex(long index) const {
  // An index outside the fields, including any index for the Default style, gives nullptr.
  if (index < 0 || index >= static_cast<long>(fields_.size())) return nullptr;
  return fields_[static_cast<std::size_t>(index)].get();
}

void AlertView::show() {
  assertOnMain();
  if (isVisible()) return;
  present();
  // Asked after present, so the delegate hears will-present before it is asked whether the first
  // other button is enabled.
  askFirstOtherButton();
  if (!fields_.empty()) {
    window_ = std::make_shared<Window>();
    window_->setWindowLevel(kWindowLevelAlert);
    const Rect screen = window_->bounds();
    // With one field, for example, the height is 60 + 1 × (24 + 6) + 44 = 134, and the panel is
    // centred on the screen.
    const double height = kPanelHeadHeight + static_cast<double>(fields_.size()) * (kFieldHeight + kFieldSpacing) +
                          kPanelButtonsHeight;
    auto panel = std::make_shared<View>(
        Rect::make((screen.size.width - kPanelWidth) / 2, (screen.size.height - height) / 2, kPanelWidth, height));
    double y = kPanelHeadHeight;
    for (const auto& field : fields_) {
      // Each field is 270 − 2 × 15 = 240 wide, and each one sits 30 below the one before.
      field->setFrame(Rect::make(kFieldInset, y, kPanelWidth - 2 * kFieldInset, kFieldHeight));
      panel->addSubview(field);
      y += kFieldHeight + kFieldSpacing;
    }
    window_->addSubview(panel);
    window_->setHidden(false);
    // The first field takes focus when the alert appears.
    fields_.front()->becomeFirstResponder();
  }
}

void AlertView::notifyCancel() {
  if (auto d = delegate()) d->alertViewCancel(*this);
}

void AlertView::askFirstOtherButton() {
  if (firstOtherButtonIndex() < 0) return;
  auto d = delegate();
  // With no delegate the button is enabled. Without a first other button the flag is left
  // unchanged.
  firstOtherEnabled_ = !d || d->alertViewShouldEnableFirstOtherButton(*this);
}

// Only the first other button can ever be disabled.
bool AlertView::buttonEnabled(long index) const { return index != firstOtherButtonIndex() || firstOtherEnabled_; }

void AlertView::notifyWillPresent() {
  if (auto d = delegate()) d->willPresentAlertView(*this);
}
void AlertView::notifyDidPresent() {
  if (auto d = delegate()) d->didPresentAlertView(*this);
}
void AlertView::notifyClicked(long index) {
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
}
void AlertView::notifyWillDismiss(long index) {
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
}
void AlertView::notifyDidDismiss(long index) {
  if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

void AlertView::didLeave() {
  if (!window_) return;
  for (const auto& field : fields_) {
    // Focus is resigned before the window hides, so no hidden field keeps it.
    if (field->isFirstResponder()) field->resignFirstResponder();
  }
  window_->setHidden(true);
  // The fields are detached from the discarded panel, so the next show can add them to a new one.
  for (const auto& field : fields_) field->removeFromSuperview();
  window_.reset();
}

std::vector<std::string> AlertView::facts() const {
  std::vector<std::string> out;
  if (!message_.empty()) out.push_back("message=" + modalQuoted(message_));
  if (firstOtherButtonIndex() >= 0 && !firstOtherEnabled_) out.emplace_back("first-other-disabled");
  return out;
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
  std::vector<std::shared_ptr<AlertView>> out;
  for (const auto& item : ModalRegistry::items()) {
    // Action sheets share the registry and are skipped here.
    if (auto alert = std::dynamic_pointer_cast<AlertView>(item)) out.push_back(std::move(alert));
  }
  return out;
}

void AlertView::resetRegistry() { ModalRegistry::reset(); }

void AlertView::setAssociatedObject(const std::string& key, std::shared_ptr<void> object) {
  // Passing a null object removes the key rather than storing null.
  if (object) {
    associated_[key] = std::move(object);
  } else {
    associated_.erase(key);
  }
}

std::shared_ptr<void> AlertView::associatedObject(const std::string& key) const {
  auto it = associated_.find(key);
  return it == associated_.end() ? nullptr : it->second;
}

}  // namespace platform
