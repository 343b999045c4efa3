/*
 * Builds action sheets and records where each was shown from, delegating presentation, taps and
 * dismissal to the ButtonModal base. create adds buttons in the order destructive, others, cancel,
 * and keeps the indices addButtonWithTitle returns. Each show call formats an anchor string and
 * passes it to showFrom, which also decides, from the device idiom at that moment, whether the
 * sheet is a popover. The notify hooks forward each step to the weakly held delegate if it still
 * exists.
 */
#include "platform/ui/action_sheet.h"

#include "platform/foundation/device.h"
#include "platform/ui/bars.h"
#include "platform/ui/view.h"

namespace platform {

std::string modalAnchorDescription(const View& view) {
  // Passing nullptr as the target converts the bounds to the view's window coordinates, for
  // example "Window {{0, 0}, {768, 1024}}".
  return view.className() + " " + toString(view.convertRectToView(view.bounds(), nullptr));
}

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                                                 std::optional<std::string> cancelButtonTitle,
                                                 std::optional<std::string> destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
  std::shared_ptr<ActionSheet> sheet(new ActionSheet());
  sheet->title_ = std::move(title);
  sheet->delegate_ = std::move(delegate);
  // The destructive button is added first so that it gets index 0, and cancel is added last so
  // that it follows the other buttons.
  if (destructiveButtonTitle) sheet->destructive_ = sheet->addButtonWithTitle(std::move(*destructiveButtonTitle));
  for (auto& other : otherButtonTitles) sheet->addButtonWithTitle(std::move(other));
  if (cancelButtonTitle) sheet->cancel_ = sheet->addButtonWithTitle(std::move(*cancelButtonTitle));
  return sheet;
}

void ActionSheet::showInView(const View& view) { showFrom("view " + modalAnchorDescription(view), std::nullopt); }

void ActionSheet::showFromRect(const Rect& rect, const View& view, bool) {
  showFrom("rect " + toString(rect) + " in " + modalAnchorDescription(view), rect);
}

void ActionSheet::showFromBarButtonItem(const BarButtonItem& item, bool) {
  // An item with an empty title is described by its image name instead.
  showFrom("bar-button-item " + modalQuoted(item.title().empty() ? item.imageName() : item.title()), std::nullopt);
}

void ActionSheet::showFromTabBar(const TabBar& tabBar) {
  showFrom("tab-bar " + modalAnchorDescription(tabBar), std::nullopt);
}

void ActionSheet::showFromToolbar(const Toolbar& toolbar) {
  showFrom("toolbar " + modalAnchorDescription(toolbar), std::nullopt);
}

void ActionSheet::showFrom(std::string from, std::optional<Rect> rect) {
  assertOnMain();
  // A second show while on screen changes nothing, including the recorded anchor.
  if (isVisible()) return;
  from_ = std::move(from);
  fromRect_ = rect;
  popover_ = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
  present();
}

void ActionSheet::notifyCancel() {
  if (auto d = delegate()) d->actionSheetCancel(*this);
}

bool ActionSheet::tapOutside() {
  assertOnMain();
  if (!isVisible() || !popover_) return false;
  // Holds a strong reference so the sheet outlives the handlers and its removal from the registry.
  auto keep = selfPtr();
  // dismissWithClickedButtonIndex skips the clicked step, so sending it first gives the full tap
  // order: clicked, will-dismiss, did-dismiss.
  sendClicked(cancelButtonIndex());
  dismissWithClickedButtonIndex(cancelButtonIndex());
  return true;
}

// Only a popover hides a button, and only the cancel button. Its index still counts.
bool ActionSheet::buttonShown(long index) const { return !(popover_ && index == cancel_); }

std::vector<std::string> ActionSheet::facts() const {
  std::vector<std::string> out;
  if (popover_) out.emplace_back("popover");
  if (!from_.empty()) out.push_back("from " + from_);
  return out;
}

void ActionSheet::notifyWillPresent() {
  if (auto d = delegate()) d->willPresentActionSheet(*this);
}
void ActionSheet::notifyDidPresent() {
  if (auto d = delegate()) d->didPresentActionSheet(*this);
}
void ActionSheet::notifyClicked(long index) {
  if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
}
void ActionSheet::notifyWillDismiss(long index) {
  if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
}
void ActionSheet::notifyDidDismiss(long index) {
  if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}

}  // namespace platform
