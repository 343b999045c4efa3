#include "platform/ui/alert_view.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/ui/durations.h"

namespace platform {

namespace {

std::vector<std::shared_ptr<AlertView>>& onScreen() {
  static std::vector<std::shared_ptr<AlertView>> alerts;
  return alerts;
}

}  // namespace

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
  std::shared_ptr<AlertView> alert(new AlertView());
  alert->title_ = std::move(title);
  alert->message_ = std::move(message);
  alert->delegate_ = std::move(delegate);
  alert->hasCancel_ = cancelButtonTitle.has_value();
  if (cancelButtonTitle) alert->buttons_.push_back(std::move(*cancelButtonTitle));
  for (auto& other : otherButtonTitles) alert->buttons_.push_back(std::move(other));
  return alert;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return {};
  return buttons_[static_cast<std::size_t>(index)];
}

long AlertView::firstOtherButtonIndex() const {
  const long first = hasCancel_ ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

void AlertView::show() {
  assertOnMain();
  if (isVisible()) return;
  onScreen().push_back(shared_from_this());
}

bool AlertView::isVisible() const {
  assertOnMain();
  return std::ranges::any_of(onScreen(), [this](const auto& alert) { return alert.get() == this; });
}

bool AlertView::tapButtonAtIndex(long index) {
  assertOnMain();
  if (!isVisible() || index < 0 || index >= numberOfButtons()) return false;
  auto self = shared_from_this();  // the delegate may drop its last reference
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
  if (clicked_) clicked_(*this, index);
  dismiss(index);
  return true;
}

void AlertView::dismissWithClickedButtonIndex(long index) {
  assertOnMain();
  if (isVisible()) dismiss(index);
}

void AlertView::dismiss(long index) {
  auto self = shared_from_this();  // the registry may hold the last reference
  std::erase_if(onScreen(), [this](const auto& alert) { return alert.get() == this; });
  DispatchQueue::main().after(kAlertAnimationDuration, [self, index] {
    if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(*self, index);
    if (self->dismissed_) self->dismissed_(*self, index);
  });
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
  assertOnMain();
  return onScreen();
}

void AlertView::resetRegistry() {
  assertOnMain();
  onScreen().clear();
}

}  // namespace platform
