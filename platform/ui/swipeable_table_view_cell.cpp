/*
 * Builds a table cell whose content view and a row of utility buttons sit side by side in a
 * horizontally scrolling view, so that a leftward drag uncovers the buttons. The private Scrolling
 * object is the scroll view's delegate and forwards its scroll, drag-begin and drag-end callbacks
 * to didScroll, willBeginDragging and willEndDragging. These callbacks, goToState and the touch
 * overrides keep state_ in step with the scroll offset, which is 0 when closed and buttonsWidth()
 * when open. layoutSubviews sizes the content to the cell's width plus the buttons' width and pins
 * an open cell back to its open offset. mayOpen asks the delegate before any opening, and the
 * delegate hears of each state change.
 */
#include "platform/ui/swipeable_table_view_cell.h"

#include "platform/core/check.h"
#include "platform/ui/application.h"
#include "platform/ui/table_view.h"

namespace platform {

namespace {
// Name under which each button's tap target is added, so setRightUtilityButtons can remove the
// same targets from the old buttons.
constexpr const char* kButtonAction = "rightUtilityButtonTapped";
}  // namespace

// Separate delegate object held by the cell through scrolling_, so the scroll view can hold it by
// shared pointer while it calls back into the cell by reference.
class SwipeableTableViewCell::Scrolling : public ScrollViewDelegate {
 public:
  explicit Scrolling(SwipeableTableViewCell& cell) : cell_(cell) {}
  void scrollViewDidScroll(ScrollView&) override { cell_.didScroll(); }
  void scrollViewWillBeginDragging(ScrollView&) override { cell_.willBeginDragging(); }
  // The target is passed by reference so willEndDragging can replace the point where deceleration
  // stops.
  void scrollViewWillEndDragging(ScrollView&, Point, Point& target) override { cell_.willEndDragging(target); }

 private:
  SwipeableTableViewCell& cell_;  // owns this object
};

SwipeableTableViewCell::SwipeableTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)),
      scroll_(std::make_shared<ScrollView>()),
      buttonsView_(std::make_shared<View>()),
      scrolling_(std::make_shared<Scrolling>(*this)) {
  // Without bounce the offset stays between 0 and the buttons' width, the two ends that stand for
  // closed and open.
  scroll_->setBounces(false);
  scroll_->setShowsHorizontalScrollIndicator(false);
  scroll_->setShowsVerticalScrollIndicator(false);
  // The table decides when a touch reaches the content; the cell adds no delay.
  scroll_->setDelaysContentTouches(false);
  scroll_->setDelegate(scrolling_);
  // The scroll view takes the content view's place in the cell, then adopts the content view
  // itself, so the content and the buttons scroll together.
  insertSubviewAbove(scroll_, &contentView());
  scroll_->addSubview(contentView().shared_from_this());
  scroll_->addSubview(buttonsView_);
}

// Clears the delegate so the scroll view can no longer call through Scrolling into a cell that is
// being destroyed.
SwipeableTableViewCell::~SwipeableTableViewCell() { scroll_->setDelegate({}); }

// Each button gets white title text on its item's colour, in the items' order. An empty list gives
// no buttons.
std::vector<std::shared_ptr<Button>> SwipeableTableViewCell::utilityButtons(
    const std::vector<std::pair<std::string, Color>>& items) {
  std::vector<std::shared_ptr<Button>> buttons;
  for (const auto& [title, color] : items) {
    auto button = std::make_shared<Button>();
    button->setTitle(title, kControlStateNormal);
    button->setTitleColor(Color::whiteColor(), kControlStateNormal);
    button->setBackgroundColor(color);
    buttons.push_back(std::move(button));
  }
  return buttons;
}

void SwipeableTableViewCell::setRightUtilityButtons(std::vector<std::shared_ptr<Button>> buttons, double width) {
  // A width of 0 or below falls back to the default: -5 gives 90.
  buttonWidth_ = width > 0 ? width : kSwipeableCellUtilityButtonWidth;
  setRightUtilityButtons(std::move(buttons));
}

void SwipeableTableViewCell::setRightUtilityButtons(std::vector<std::shared_ptr<Button>> buttons) {
  // The old buttons lose their tap target and leave the buttons view before the new ones are
  // added. A button that is in both lists is removed and then added back with one target.
  assertOnMain();
  for (const auto& old : buttons_) {
    old->removeTarget(kButtonAction, kControlEventTouchUpInside);
    old->removeFromSuperview();
  }
  buttons_ = std::move(buttons);
  // Each tap closure holds the cell weakly and its button by raw pointer, so the buttons do not
  // keep the cell alive. A tap after the cell is gone does nothing.
  std::weak_ptr<View> weak = weak_from_this();
  for (const auto& button : buttons_) {
    buttonsView_->addSubview(button);
    button->addTarget(ControlAction{kButtonAction,
                                    [weak, raw = button.get()] {
                                      if (auto self = weak.lock()) {
                                        static_cast<SwipeableTableViewCell&>(*self).buttonTapped(raw);
                                      }
                                    }},
                      kControlEventTouchUpInside);
  }
  // With no buttons nothing can stay revealed, so the cell closes at once, without animation.
  if (buttons_.empty()) goToState(SwipeableCellState::Center, false);
  setNeedsLayout();
}

double SwipeableTableViewCell::buttonsWidth() const {
  // Two buttons at 90 give 180, which is the open offset and the extra content width.
  return buttonWidth_ * static_cast<double>(buttons_.size());
}

bool SwipeableTableViewCell::mayOpen() {
  // With no buttons the cell never opens. With buttons and no delegate, it may open.
  if (buttons_.empty()) return false;
  auto d = delegate();
  return !d || d->canSwipeToState(*this, SwipeableCellState::Right);
}

// Sets the offset to 0 or buttonsWidth(), and only when it differs, so a repeated call causes no
// scroll. The delegate hears only a real change of state.
void SwipeableTableViewCell::goToState(SwipeableCellState state, bool animated) {
  const double x = state == SwipeableCellState::Right ? buttonsWidth() : 0;
  const bool changed = state != state_;
  state_ = state;
  if (scroll_->contentOffset().x != x) scroll_->setContentOffset(Point{x, 0}, animated);
  if (changed) {
    if (auto d = delegate()) d->scrollingToState(*this, state);
  }
}

void SwipeableTableViewCell::showRightUtilityButtonsAnimated(bool animated) {
  assertOnMain();
  if (!mayOpen()) return;
  // Layout runs first so the content size includes the buttons before the offset moves to their
  // width.
  layoutIfNeeded();
  goToState(SwipeableCellState::Right, animated);
}

void SwipeableTableViewCell::hideUtilityButtonsAnimated(bool animated) {
  assertOnMain();
  goToState(SwipeableCellState::Center, animated);
}

// Finds the tapped button's index by pointer. A button that is no longer in buttons_ reports
// nothing.
void SwipeableTableViewCell::buttonTapped(const Button* button) {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].get() != button) continue;
    if (auto d = delegate()) d->didTriggerRightUtilityButtonWithIndex(*this, i);
    return;
  }
}

// Runs on every offset change, so a refused opening is undone during the drag, not only at its
// end.
void SwipeableTableViewCell::didScroll() {
  // A cell that may not open stays closed under the finger.
  if (scroll_->contentOffset().x > 0 && !mayOpen()) scroll_->setContentOffset(Point{0, 0});
}

// When the delegate asks for it, a new drag closes every other visible swipeable cell that is not
// closed, animated. Other cells are found only when this cell's superview is a TableView.
void SwipeableTableViewCell::willBeginDragging() {
  auto d = delegate();
  if (!d || !d->shouldHideUtilityButtonsOnSwipe(*this)) return;
  auto* table = dynamic_cast<TableView*>(superview());
  if (!table) return;
  for (TableViewCell* cell : table->visibleCells()) {
    auto* other = dynamic_cast<SwipeableTableViewCell*>(cell);
    if (other && other != this && other->cellState() != SwipeableCellState::Center) {
      other->hideUtilityButtonsAnimated(true);
    }
  }
}

void SwipeableTableViewCell::willEndDragging(Point& target) {
  // Decides the snap at lift: the cell opens only if it is allowed to and was dragged at least
  // half the buttons' width. With 180 of buttons, an offset of 90 opens and 89 closes.
  const bool open = mayOpen() && scroll_->contentOffset().x >= buttonsWidth() / 2;
  const SwipeableCellState state = open ? SwipeableCellState::Right : SwipeableCellState::Center;
  // Rewriting the target makes the scroll view decelerate to the chosen end. state_ and the
  // delegate change now, before the offset gets there.
  target = Point{open ? buttonsWidth() : 0, 0};
  const bool changed = state != state_;
  state_ = state;
  if (changed) {
    if (auto d = delegate()) d->scrollingToState(*this, state);
  }
}

void SwipeableTableViewCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  // A reused cell starts closed, without animation.
  hideUtilityButtonsAnimated(false);
}

void SwipeableTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = bounds();
  const double width = buttonsWidth();
  scroll_->setFrame(b);
  // With the content this size, the largest offset equals buttonsWidth(). A 375-wide cell with two
  // 90 buttons gets 555.
  scroll_->setContentSize(Size{b.width() + width, b.height()});
  buttonsView_->setFrame(Rect::make(b.width(), 0, width, b.height()));
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // Each button sits at its index times the width inside the buttons view, so the second of two
    // 100-wide buttons is at x 100.
    buttons_[i]->setFrame(Rect::make(buttonWidth_ * static_cast<double>(i), 0, buttonWidth_, b.height()));
  }
  // After a relayout an open cell is pinned to the new open offset, unless a drag or deceleration
  // is moving it.
  if (state_ == SwipeableCellState::Right && !scroll_->isDragging() && !scroll_->isDecelerating()) {
    scroll_->setContentOffset(Point{width, 0});
  }
}

void SwipeableTableViewCell::touchesBegan(const TouchList& touches, const Event* event) {
  // A touch that begins on an open cell is kept from the base class, so no row is selected; when
  // it ends, the cell closes.
  if (state_ != SwipeableCellState::Center) {
    closingTouch_ = true;
    return;
  }
  TableViewCell::touchesBegan(touches, event);
}

void SwipeableTableViewCell::touchesEnded(const TouchList& touches, const Event* event) {
  if (closingTouch_) {
    closingTouch_ = false;
    hideUtilityButtonsAnimated(true);
    return;
  }
  TableViewCell::touchesEnded(touches, event);
}

void SwipeableTableViewCell::touchesCancelled(const TouchList& touches, const Event* event) {
  // A cancelled closing touch only clears the flag, and the cell stays open.
  if (closingTouch_) {
    closingTouch_ = false;
    return;
  }
  TableViewCell::touchesCancelled(touches, event);
}

// Declared with the table (table_view.h); it lives here beside the cells it closes.
void TableView::hideSwipedUtilityButtons() {
  // Closes each visible swipeable cell that is not closed, without animation. Cells that are not
  // visible are not reached.
  assertOnMain();
  for (TableViewCell* cell : visibleCells()) {
    auto* swipeable = dynamic_cast<SwipeableTableViewCell*>(cell);
    if (swipeable && swipeable->cellState() != SwipeableCellState::Center) swipeable->hideUtilityButtonsAnimated(false);
  }
}

}  // namespace platform
