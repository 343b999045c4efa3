// StringPickerSheet: the action-sheet string picker: a wheel of text rows
// (or a picker view of the caller's own) under a toolbar with a Cancel and a
// Done item and the title between them, answered by blocks.
//
// Made with a title, the rows, the initial selection, a done block, a cancel
// block (or none) and the origin view it is shown from; `show` (or the
// one-call `showPickerWithTitle`) puts it on screen:
//   - on a phone it slides up (kAlertAnimationDuration) in a window of its own
//     at kWindowLevelAlert that covers the screen with a dimmed backdrop, the
//     sheet (toolbar and picker) at the bottom; a tap outside does nothing;
//   - on a tablet it shows in a PopoverController (popover_controller.h)
//     pointing at the origin's bounds; a tap outside cancels.
// The sheet is a ModalItem (modal_registry.h), in front of its popover. Its
// "alerts:" line reads
//   picker-sheet title="省份" buttons=[0 "Cancel", 1 "Done"] rows=34 selected=0 from TextField {{…}}
// with " popover" at the end on a tablet, so `UiDriver::alert().tap("Done")`
// and `AppDriver::tapAlertButton("Done")` answer it as a tap on the toolbar's
// item does, and the drivers' `spin` turns its wheel.
//
// Answers: Done runs the done block with the selected index and its row's
// text (a sheet without rows: -1 and no text; a custom picker: the selected
// row of its first component and no text; the block reads the picker from
// `pickerView()`); Cancel, and a tap outside on a tablet, run only the cancel
// block. The sheet leaves the registry, and its window or popover goes, right
// after the block has run. `dismiss()` takes it away without a block. An
// initial selection outside the rows leaves the first row selected.
//
// Custom pickers: `setCustomPickerView` puts a picker view in place of the
// rows before the sheet shows; a subclass may instead override
// `pickerViewForSheet`, the hook that answers the picker shown (the base
// places the custom picker, else its own string picker, under the toolbar at
// the sheet's width and kPickerViewHeight). `setCancelButton` and
// `setDoneButton` replace the toolbar's items (their titles are the
// buttons'); the sheet sets their actions.
//
// Threads: main thread only (checked). Ownership: made with `create` (held by
// a shared_ptr); the registry holds a shown sheet until it is answered; the
// sheet holds its blocks, its items, its picker and its window or popover;
// the origin is held weakly. Failure: none; showing a sheet that is showing
// does nothing, and a sheet whose origin has gone shows without an anchor
// (on a tablet, from the middle of the key window).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/modal_registry.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/popover_controller.h"

namespace platform {

class BarButtonItem;
class Toolbar;
class Window;

class StringPickerSheet : public ModalItem,
                          public PickerViewDataSource,
                          public PickerViewDelegate,
                          public PopoverControllerDelegate {
 public:
  using DoneBlock =
      std::function<void(StringPickerSheet& sheet, long selectedIndex, const std::optional<std::string>& value)>;
  using CancelBlock = std::function<void(StringPickerSheet& sheet)>;

  static std::shared_ptr<StringPickerSheet> create(std::string title, std::vector<std::string> rows,
                                                   long initialSelection, DoneBlock done, CancelBlock cancel,
                                                   const std::shared_ptr<View>& origin);
  // Makes the sheet and shows it.
  static std::shared_ptr<StringPickerSheet> showPickerWithTitle(std::string title, std::vector<std::string> rows,
                                                                long initialSelection, DoneBlock done,
                                                                CancelBlock cancel,
                                                                const std::shared_ptr<View>& origin);
  ~StringPickerSheet() override;

  void show();
  void dismiss();
  bool isShowing() const { return isInModalRegistry(); }

  const std::string& title() const { return title_; }
  const std::vector<std::string>& rows() const { return rows_; }
  long initialSelection() const { return initial_; }
  void setCustomPickerView(std::shared_ptr<PickerView> picker) { custom_ = std::move(picker); }
  const std::shared_ptr<PickerView>& customPickerView() const { return custom_; }
  // The picker shown: the custom one, else the sheet's own; nullptr before `show`.
  const std::shared_ptr<PickerView>& pickerView() const { return picker_; }
  const std::shared_ptr<BarButtonItem>& cancelButton() const { return cancelItem_; }
  const std::shared_ptr<BarButtonItem>& doneButton() const { return doneItem_; }
  void setCancelButton(std::shared_ptr<BarButtonItem> item);
  void setDoneButton(std::shared_ptr<BarButtonItem> item);
  // The popover on a tablet while the sheet shows, else nullptr.
  const std::shared_ptr<PopoverController>& popover() const { return popover_; }

  // ModalItem.
  std::string modalKind() const override { return "picker-sheet"; }
  std::string modalDescription() const override;
  std::string modalTitle() const override { return title_; }
  std::vector<std::string> modalButtons() const override;
  bool modalButtonTappable(long index) const override;
  bool modalTap(long index) override;
  bool modalTapOutside() override;
  void modalWasReset() override { takeAway(); }

  // The sheet's own picker.
  long numberOfComponentsInPickerView(PickerView& picker) override { return 1; }
  long pickerViewNumberOfRowsInComponent(PickerView& picker, long component) override;
  std::optional<std::string> pickerViewTitleForRow(PickerView& picker, long row, long component) override;

  // The popover's delegate.
  void popoverControllerDidDismissPopover(PopoverController& popover) override;

  // The size of the sheet: the toolbar over the picker.
  static constexpr double kSheetPhoneHeight = 44 + kPickerViewHeight;
  static constexpr double kPopoverWidth = 320;

 protected:
  StringPickerSheet(std::string title, std::vector<std::string> rows, long initialSelection, DoneBlock done,
                    CancelBlock cancel, const std::shared_ptr<View>& origin);
  // The picker view the sheet shows, placed for a sheet `width` wide.
  virtual std::shared_ptr<PickerView> pickerViewForSheet(double width);

 private:
  void doneTapped();
  void cancelTapped();
  void takeAway();
  std::shared_ptr<View> makeSheetView(double width);

  std::string title_;
  std::vector<std::string> rows_;
  long initial_ = 0;
  DoneBlock done_;
  CancelBlock cancel_;
  std::weak_ptr<View> origin_;
  std::string from_;
  std::shared_ptr<PickerView> custom_;
  std::shared_ptr<PickerView> picker_;
  std::shared_ptr<BarButtonItem> cancelItem_;
  std::shared_ptr<BarButtonItem> doneItem_;
  std::shared_ptr<Toolbar> toolbar_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<PopoverController> popover_;
  bool answering_ = false;
};

}  // namespace platform
