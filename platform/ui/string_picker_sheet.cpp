/*
 * Builds and shows a picker sheet of string rows and turns its toolbar taps into calls of the
 * caller's blocks. On a tablet, `show` puts the sheet view in a popover aimed at the origin.
 * Otherwise, or when nothing can anchor it, the sheet slides up in its own alert-level window over
 * a dimmed backdrop. ModalRegistry membership is what `isShowing` reports. Done and Cancel run
 * their block and then `takeAway`, which leaves the registry and drops the window or popover.
 */
#include "platform/ui/string_picker_sheet.h"

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/bars.h"
#include "platform/ui/button_modal.h"
#include "platform/ui/durations.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// The dimmed screen behind the sheet on a phone; it takes the touches that
// miss the sheet, as the platform's sheet does.
class PickerSheetBackdrop : public View {
 public:
  explicit PickerSheetBackdrop(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
  }
};

// The sheet itself: the toolbar over the picker.
class PickerSheetView : public View {
 public:
  explicit PickerSheetView(const Rect& frame) : View(frame) { setBackgroundColor(Color::whiteColor()); }
};

}  // namespace

// A raw `new` is needed because `std::make_shared` cannot reach the protected constructor;
// shared_ptr ownership is what `shared_from_this` in `show` and in the picker hookup relies on.
std::shared_ptr<StringPickerSheet> StringPickerSheet::create(std::string title, std::vector<std::string> rows,
                                                             long initialSelection, DoneBlock done,
                                                             CancelBlock cancel,
                                                             const std::shared_ptr<View>& origin) {
  return std::shared_ptr<StringPickerSheet>(new StringPickerSheet(
      std::move(title), std::move(rows), initialSelection, std::move(done), std::move(cancel), origin));
}

std::shared_ptr<StringPickerSheet> StringPickerSheet::showPickerWithTitle(std::string title,
                                                                          std::vector<std::string> rows,
                                                                          long initialSelection, DoneBlock done,
                                                                          CancelBlock cancel,
                                                                          const std::shared_ptr<View>& origin) {
  // Showing waits until `create` returns, since `show` calls `shared_from_this`, which needs an
  // owning shared_ptr.
  auto sheet = create(std::move(title), std::move(rows), initialSelection, std::move(done), std::move(cancel), origin);
  sheet->show();
  return sheet;
}

StringPickerSheet::StringPickerSheet(std::string title, std::vector<std::string> rows, long initialSelection,
                                     DoneBlock done, CancelBlock cancel, const std::shared_ptr<View>& origin)
    : title_(std::move(title)),
      rows_(std::move(rows)),
      initial_(initialSelection),
      done_(std::move(done)),
      cancel_(std::move(cancel)),
      origin_(origin),
      cancelItem_(std::make_shared<BarButtonItem>("Cancel", BarButtonItemStyle::Plain, ControlAction{})),
      doneItem_(std::make_shared<BarButtonItem>("Done", BarButtonItemStyle::Done, ControlAction{})) {}

StringPickerSheet::~StringPickerSheet() {
  if (window_) window_->setHidden(true);
}

void StringPickerSheet::setCancelButton(std::shared_ptr<BarButtonItem> item) {
  assertOnMain();
  if (item) cancelItem_ = std::move(item);
}

void StringPickerSheet::setDoneButton(std::shared_ptr<BarButtonItem> item) {
  assertOnMain();
  if (item) doneItem_ = std::move(item);
}

long StringPickerSheet::pickerViewNumberOfRowsInComponent(PickerView&, long component) {
  return component == 0 ? static_cast<long>(rows_.size()) : 0;
}

std::optional<std::string> StringPickerSheet::pickerViewTitleForRow(PickerView&, long row, long component) {
  // Rows outside the vector and other components get no title: with three rows, row 3 or row -1
  // answers nullopt.
  if (component != 0 || row < 0 || row >= static_cast<long>(rows_.size())) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

std::shared_ptr<PickerView> StringPickerSheet::pickerViewForSheet(double width) {
  const Rect frame = Rect::make(0, kBarHeight, width, kPickerViewHeight);
  // A custom picker is only moved into place; its data source, delegate and selection stay the
  // caller's, so `initial_` is not applied to it.
  if (custom_) {
    custom_->setFrame(frame);
    return custom_;
  }
  auto picker = std::make_shared<PickerView>(frame);
  auto self = std::static_pointer_cast<StringPickerSheet>(shared_from_this());
  picker->setDataSource(std::weak_ptr<PickerViewDataSource>(self));
  picker->setDelegate(std::weak_ptr<PickerViewDelegate>(self));
  picker->setShowsSelectionIndicator(true);
  picker->selectRow(initial_, 0, false);  // one outside the rows is ignored
  return picker;
}

std::shared_ptr<View> StringPickerSheet::makeSheetView(double width) {
  auto sheet = std::make_shared<PickerSheetView>(Rect::make(0, 0, width, kSheetPhoneHeight));
  cancelItem_->setAction({"actionPickerCancel:", bindWeak(weakFrom(this), &StringPickerSheet::cancelTapped)});
  doneItem_->setAction({"actionPickerDone:", bindWeak(weakFrom(this), &StringPickerSheet::doneTapped)});
  // The title takes the room between the two items.
  auto titleLabel = std::make_shared<Label>(
      Rect::make(0, 0, std::max(0.0, width - 2 * kBarMargin - 2 * kBarButtonItemWidth), kBarHeight));
  titleLabel->setText(title_);
  titleLabel->setTextAlignment(TextAlignment::Center);
  toolbar_ = std::make_shared<Toolbar>(Rect::make(0, 0, width, kBarHeight));
  toolbar_->setItems({cancelItem_, std::make_shared<BarButtonItem>(titleLabel), doneItem_});
  sheet->addSubview(toolbar_);
  picker_ = pickerViewForSheet(width);
  if (picker_) sheet->addSubview(picker_);
  return sheet;
}

void StringPickerSheet::show() {
  assertOnMain();
  if (isShowing()) return;
  auto keep = shared_from_this();
  auto origin = origin_.lock();
  // The origin's description is taken now, so the "from" part survives the origin going later; an
  // origin already gone leaves it empty and the part is dropped.
  from_ = origin ? modalAnchorDescription(*origin) : std::string();
  const bool tablet = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
  if (tablet) {
    auto sheet = makeSheetView(kPopoverWidth);
    auto content = std::make_shared<ViewController>();
    content->setView(sheet);
    popover_ = PopoverController::create(content);
    popover_->setPopoverContentSize(Size{kPopoverWidth, kSheetPhoneHeight});
    popover_->setDelegate(std::weak_ptr<PopoverControllerDelegate>(
        std::static_pointer_cast<StringPickerSheet>(shared_from_this())));
    const View* anchor = origin.get();
    Rect rect = origin ? origin->bounds() : Rect{};
    // With no origin, the popover points at a zero-size rect in the middle of the key window, e.g.
    // (384, 512) on a 768x1024 key window.
    if (!anchor) {
      anchor = Window::keyWindow();
      if (anchor) rect = Rect::make(anchor->bounds().midX(), anchor->bounds().midY(), 0, 0);
    }
    if (anchor) {
      popover_->presentPopoverFromRect(rect, *anchor, kPopoverArrowDirectionAny, true);
    } else {
      // With neither an origin nor a key window, the popover is dropped and the phone layout below
      // is used.
      popover_.reset();
    }
  }
  if (!popover_) {
    const Rect screen = Screen::main().bounds();
    window_ = std::make_shared<Window>(screen);
    window_->setWindowLevel(kWindowLevelAlert);
    window_->addSubview(std::make_shared<PickerSheetBackdrop>(window_->bounds()));
    auto sheet = makeSheetView(screen.width());
    window_->addSubview(sheet);
    // The sheet starts just below the screen's bottom edge, and the animation raises it by its own
    // height: on a 667-point-high screen it goes from y 667 to 667 - 260 = 407.
    Rect below = sheet->frame();
    below.origin.y = screen.height();
    sheet->setFrame(below);
    window_->setHidden(false);
    View::animateWithDuration(kAlertAnimationDuration, [sheet, screen] {
      Rect up = sheet->frame();
      up.origin.y = screen.height() - kSheetPhoneHeight;
      sheet->setFrame(up);
    });
  }
  // Registration comes last, so `isShowing` stays false until the sheet is built, and the
  // registry's reference keeps the sheet alive after the caller drops its own.
  ModalRegistry::add(keep);
}

void StringPickerSheet::dismiss() {
  assertOnMain();
  takeAway();
}

void StringPickerSheet::takeAway() {
  auto keep = shared_from_this();
  ModalRegistry::remove(this);
  if (popover_) {
    // Emptying the member and clearing the delegate before dismissing keeps the dismissal from
    // reaching `popoverControllerDidDismissPopover` and running the cancel path.
    auto popover = std::move(popover_);
    popover->setDelegate({});
    popover->dismissPopoverAnimated(false);
  }
  if (window_) {
    window_->setHidden(true);
    window_.reset();
  }
}

void StringPickerSheet::doneTapped() {
  // Nothing happens once the sheet has gone or while a block runs, so a Done or Cancel started
  // from inside a block is dropped.
  if (!isShowing() || answering_) return;
  auto keep = shared_from_this();
  answering_ = true;
  // With the sheet's own picker, the index is checked against the rows: an empty sheet whose
  // picker reports -1, or any index past the end, sends -1 with no text. A custom picker's index
  // from component 0 goes out unchecked and never with text.
  long index = picker_ ? picker_->selectedRowInComponent(0) : -1;
  std::optional<std::string> value;
  if (!custom_ && index >= 0 && index < static_cast<long>(rows_.size())) {
    value = rows_[static_cast<std::size_t>(index)];
  }
  if (!custom_ && !value) index = -1;
  // The block runs while the sheet is still registered and shown; `takeAway` follows only after it
  // returns.
  if (done_) done_(*this, index, value);
  answering_ = false;
  takeAway();
}

void StringPickerSheet::cancelTapped() {
  if (!isShowing() || answering_) return;
  auto keep = shared_from_this();
  answering_ = true;
  if (cancel_) cancel_(*this);
  answering_ = false;
  takeAway();
}

void StringPickerSheet::popoverControllerDidDismissPopover(PopoverController&) {
  // The popover went by a tap outside it: the sheet is cancelled.
  popover_.reset();
  cancelTapped();
}

std::vector<std::string> StringPickerSheet::modalButtons() const {
  return {cancelItem_->title(), doneItem_->title()};
}

bool StringPickerSheet::modalButtonTappable(long index) const {
  if (index == 0) return cancelItem_->isEnabled();
  if (index == 1) return doneItem_->isEnabled();
  return false;
}

bool StringPickerSheet::modalTap(long index) {
  assertOnMain();
  if (!isShowing() || !modalButtonTappable(index)) return false;
  (index == 0 ? cancelItem_ : doneItem_)->sendAction();
  return true;
}

bool StringPickerSheet::modalTapOutside() {
  assertOnMain();
  // Only the popover layout accepts a tap outside; on a phone this answers false and the sheet
  // stays.
  if (!isShowing() || !popover_) return false;
  cancelTapped();
  return true;
}

std::string StringPickerSheet::modalDescription() const {
  std::string s = "title=" + modalQuoted(title_) + " buttons=[0 " + modalQuoted(cancelItem_->title()) + ", 1 " +
                  modalQuoted(doneItem_->title()) + "]";
  if (picker_) {
    s += " rows=" + std::to_string(picker_->numberOfRowsInComponent(0)) +
         " selected=" + std::to_string(picker_->selectedRowInComponent(0));
  }
  if (!from_.empty()) s += " from " + from_;
  if (popover_) s += " popover";
  return s;
}

}  // namespace platform
