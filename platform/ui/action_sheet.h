// ActionSheet: the platform's sheet of choices as a model: a title, a
// destructive button, further buttons and a cancel button, a delegate that
// hears each step, and the block form (clicked and dismiss handlers).
//
// Buttons are numbered in the platform's order: the destructive button
// first when there is one, then the further buttons in the order given, then
// the cancel button; `addButtonWithTitle` puts a button at the end and
// answers its index (the cancel index stays). `cancelButtonIndex`,
// `destructiveButtonIndex` and `firstOtherButtonIndex` are -1 when there is
// none.
//
// Showing records where the sheet was shown from (`shownFrom()`, also on the
// dump's "alerts:" line): `showInView`, `showFromRect` (a rectangle in a
// view), `showFromBarButtonItem`, `showFromTabBar`, `showFromToolbar`. The
// calls follow the order of alerts (button_modal.h): will-present, the
// sheet enters the modal registry in front, did-present after
// kAlertAnimationDuration; a tap sends clicked, will-dismiss, the sheet
// leaves, did-dismiss after kAlertAnimationDuration;
// `dismissWithClickedButtonIndex` skips clicked. `cancel()` is the system's
// cancellation: the delegate's `actionSheetCancel`, the clicked handler with
// the cancel index, then the sheet leaves.
//
// On a tablet the sheet is a popover: the indices stay, the cancel button is
// not shown (a tap on it does nothing), and a tap outside
// (`tapOutside`) answers the cancel index as a tap on it would. On a phone a
// tap outside does nothing.
//
// Threads: main thread only (checked). Ownership: the delegate is held
// weakly; the registry holds a shown sheet. Failure: a tap on an index that
// is no button, a button not shown, or a sheet not on screen does nothing
// and answers false.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/geometry.h"
#include "platform/ui/button_modal.h"

namespace platform {

class ActionSheet;
class BarButtonItem;
class TabBar;
class Toolbar;
class View;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, long buttonIndex) {}
  virtual void actionSheetCancel(ActionSheet& sheet) {}
  virtual void willPresentActionSheet(ActionSheet& sheet) {}
  virtual void didPresentActionSheet(ActionSheet& sheet) {}
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet& sheet, long buttonIndex) {}
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, long buttonIndex) {}
};

class ActionSheet : public ButtonModal<ActionSheet> {
 public:
  static std::shared_ptr<ActionSheet> create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::optional<std::string> destructiveButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});

  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
  long destructiveButtonIndex() const { return destructive_; }

  void showInView(const View& view);
  void showFromRect(const Rect& rect, const View& view, bool animated = true);
  void showFromBarButtonItem(const BarButtonItem& item, bool animated = true);
  void showFromTabBar(const TabBar& tabBar);
  void showFromToolbar(const Toolbar& toolbar);
  // A tap outside the sheet: on a tablet the cancel index's answer; false on
  // a phone or when the sheet is not on screen.
  bool tapOutside();

  // Where the sheet was last shown from, as on its dump line.
  const std::string& shownFrom() const { return from_; }
  // The rectangle of `showFromRect`, in its view's coordinates.
  const std::optional<Rect>& shownFromRect() const { return fromRect_; }
  // The sheet shows as a popover (it was shown on a tablet).
  bool isPopover() const { return popover_; }

  std::string modalKind() const override { return "sheet"; }
  bool modalTapOutside() override { return tapOutside(); }

 protected:
  void notifyWillPresent() override;
  void notifyDidPresent() override;
  void notifyClicked(long index) override;
  void notifyWillDismiss(long index) override;
  void notifyDidDismiss(long index) override;
  void notifyCancel() override;
  bool buttonShown(long index) const override;
  std::vector<std::string> facts() const override;

 private:
  ActionSheet() = default;
  void showFrom(std::string from, std::optional<Rect> rect);

  std::weak_ptr<ActionSheetDelegate> delegate_;
  std::string from_;
  std::optional<Rect> fromRect_;
  bool popover_ = false;
};

// "View {{0, 0}, {320, 480}}": a view's class and its frame in its window,
// for the records of where a modal item was shown from.
std::string modalAnchorDescription(const View& view);

}  // namespace platform
