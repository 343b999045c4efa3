// SwipeableTableViewCell: a table cell (table_view_cell.h) that a leftward
// swipe opens to show its right utility buttons.
//
// Structure: the cell's content view lies in a horizontal scroll view
// (`cellScrollView`, scroll_view.h) that fills the cell; the utility
// buttons, each `rightUtilityButtonWidth()` wide (kSwipeableCellUtilityButtonWidth
// unless the cell chose another with its buttons) and as high as the cell,
// stand side by side right of the content, in the order given. The
// content offset runs from 0 (closed, state Center) to the buttons' width
// (open, state Right); the scroll view does not bounce past either end.
//
// The swipe is the scroll view's own pan recogniser
// (`panGestureRecognizer`, public so that a screen can make it wait for
// another's failure, or another wait for it): being a horizontal scroll
// view's, it begins only for a movement mostly sideways, so the table's
// vertical scrolling keeps vertical ones. When the finger lifts the cell
// snaps open when the offset is at least half the buttons' width, else
// closed, over kScrollDecelerationDuration.
//
// The delegate (all optional):
//   - `didTriggerRightUtilityButtonWithIndex(cell, index)`: a tap on a button;
//   - `shouldHideUtilityButtonsOnSwipe(cell)`: when a swipe of this cell
//     begins and it answers true, every other open cell of the table closes,
//     animated (default false);
//   - `canSwipeToState(cell, state)`: whether the cell may open (a refused
//     state keeps the cell closed: the offset stays 0; default true);
//   - `scrollingToState(cell, state)`: the state the cell goes to, when a
//     swipe ends or code opens or closes it.
//
// `showRightUtilityButtonsAnimated` and `hideUtilityButtonsAnimated` open
// and close by code (animated over kScrollAnimationDuration). A tap on the
// content of an open cell closes it and selects no row. Without buttons the
// cell does not swipe. `TableView::hideSwipedUtilityButtons()` closes every
// open cell of a table, not animated; reuse closes a cell too.
//
// Threads: main thread only. Ownership: the delegate is held weakly; the
// cell owns its scroll view and buttons. Failure: none.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

namespace platform {

class SwipeableTableViewCell;

inline constexpr double kSwipeableCellUtilityButtonWidth = 90;

enum class SwipeableCellState { Center = 0, Left = 1, Right = 2 };

class SwipeableTableViewCellDelegate {
 public:
  virtual ~SwipeableTableViewCellDelegate() = default;
  virtual void didTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell, std::size_t index) {}
  virtual bool shouldHideUtilityButtonsOnSwipe(SwipeableTableViewCell& cell) { return false; }
  virtual bool canSwipeToState(SwipeableTableViewCell& cell, SwipeableCellState state) { return true; }
  virtual void scrollingToState(SwipeableTableViewCell& cell, SwipeableCellState state) {}
};

class SwipeableTableViewCell : public TableViewCell {
 public:
  explicit SwipeableTableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                                  std::string reuseIdentifier = {});
  ~SwipeableTableViewCell() override;

  std::shared_ptr<SwipeableTableViewCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SwipeableTableViewCellDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::vector<std::shared_ptr<Button>>& rightUtilityButtons() const { return buttons_; }
  void setRightUtilityButtons(std::vector<std::shared_ptr<Button>> buttons);
  // The buttons, each `width` wide (a width of 0 or less keeps the default).
  void setRightUtilityButtons(std::vector<std::shared_ptr<Button>> buttons, double width);
  double rightUtilityButtonWidth() const { return buttonWidth_; }
  // Buttons titled by the texts, on a background colour each.
  static std::vector<std::shared_ptr<Button>> utilityButtons(const std::vector<std::pair<std::string, Color>>& items);

  SwipeableCellState cellState() const { return state_; }
  void showRightUtilityButtonsAnimated(bool animated);
  void hideUtilityButtonsAnimated(bool animated);

  ScrollView& cellScrollView() const { return *scroll_; }
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return scroll_->panGestureRecognizer(); }

  void prepareForReuse() override;
  void layoutSubviews() override;
  void touchesBegan(const TouchList& touches, const Event* event) override;
  void touchesEnded(const TouchList& touches, const Event* event) override;
  void touchesCancelled(const TouchList& touches, const Event* event) override;

 private:
  class Scrolling;
  friend class Scrolling;

  double buttonsWidth() const;
  bool mayOpen();
  void goToState(SwipeableCellState state, bool animated);
  void buttonTapped(const Button* button);
  // From the scroll view.
  void didScroll();
  void willBeginDragging();
  void willEndDragging(Point& target);

  std::shared_ptr<ScrollView> scroll_;
  std::shared_ptr<View> buttonsView_;
  std::shared_ptr<Scrolling> scrolling_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::weak_ptr<SwipeableTableViewCellDelegate> delegate_;
  SwipeableCellState state_ = SwipeableCellState::Center;
  double buttonWidth_ = kSwipeableCellUtilityButtonWidth;
  bool closingTouch_ = false;  // a touch on an open cell's content closes it
};

}  // namespace platform
