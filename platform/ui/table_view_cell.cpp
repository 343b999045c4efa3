/*
 * Builds and lays out a table row cell and the reusable section header or footer. The cell moves
 * the detail disclosure button, the reorder control, the delete confirmation and the selected
 * background into or out of its subview tree as accessory, editing, selection and confirmation
 * state change, and each change asks for layout. layoutSubviews then gives the right edge to at
 * most one of them before placing the labels. Touches, button actions and the reorder pan go to
 * the TableView that is the cell's superview, and are dropped when there is none.
 */
#include "platform/ui/table_view_cell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/font.h"
#include "platform/ui/hook_points.h"
#include "platform/ui/table_view.h"

namespace platform {

namespace {

// Sets the confirmation title's font and also measures that title in layoutSubviews; the two must
// match for the button to fit its title.
constexpr double kDeleteTitleFontSize = 15;
// Added after rounding up: a title 40.2 points wide becomes 41, giving a button 71 points wide.
constexpr double kDeleteButtonPadding = 30;

// A clear background lets the background views behind the content view show through the labels.
std::shared_ptr<Label> makeLabel() {
  auto label = std::make_shared<Label>();
  label->setBackgroundColor(Color::clearColor());
  return label;
}

}  // namespace

// The width stays 320 until the table sets the row's frame. Only Value1 and Subtitle get a detail
// label. In Default it stays null, and layoutSubviews reads it only in those two styles.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect::make(0, 0, 320, kTableViewDefaultRowHeight)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>()),
      textLabel_(makeLabel()) {
  addSubview(contentView_);
  contentView_->addSubview(textLabel_);
  if (style_ != TableViewCellStyle::Default) {
    detailTextLabel_ = makeLabel();
    if (style_ == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
  }
}

// Null when the cell is off a table or under another kind of view; each forwarding below checks
// for that.
TableView* TableViewCell::table() const { return dynamic_cast<TableView*>(superview()); }

// Resets without animation; removing the confirmation also releases its button.
void TableViewCell::prepareForReuse() {
  setHighlighted(false, false);
  setSelected(false, false);
  showDeleteConfirmation(std::nullopt);
}

// The button is made once and kept when the type later changes; placeAccessory decides whether it
// is in the tree.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  accessoryType_ = type;
  if (type == TableViewCellAccessoryType::DetailDisclosureButton && !accessoryButton_) {
    accessoryButton_ = std::make_shared<Button>(Rect::make(0, 0, 22, 22));
    accessoryButton_->setAccessibilityLabel("More Info");
    // Table and row are looked up at tap time, so a reused cell reports the row it shows now. The
    // tap does nothing off a table, for a cell without an index path, or without a delegate.
    accessoryButton_->addTarget(ControlAction{"accessoryButtonTapped", [this] {
                                                if (TableView* t = table()) {
                                                  if (auto ip = t->indexPathForCell(*this); ip && t->delegate()) {
                                                    t->delegate()->tableViewAccessoryButtonTappedForRowWithIndexPath(*t, *ip);
                                                  }
                                                }
                                              }},
                                kControlEventTouchUpInside);
  }
  placeAccessory();
  setNeedsLayout();
}

// The old view is removed only while this cell is still its parent, so a view moved elsewhere
// stays put; a null view lets the accessory type show again.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  if (accessoryView_ && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  placeAccessory();
  setNeedsLayout();
}

// The detail disclosure button is in the tree only while it is the accessory;
// the reorder control, while it shows, in place of any accessory.
void TableViewCell::placeAccessory() {
  // The reorder control, while shown, pushes out both kinds of accessory; otherwise a custom
  // accessory view pushes out the detail disclosure button.
  const bool reorder = reorderControlShown();
  const bool button =
      !reorder && !accessoryView_ && accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton;
  if (accessoryButton_ && !button && accessoryButton_->superview() == this) accessoryButton_->removeFromSuperview();
  if (button && accessoryButton_->superview() != this) addSubview(accessoryButton_);
  if (accessoryView_) {
    if (reorder && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
    if (!reorder && accessoryView_->superview() != this) addSubview(accessoryView_);
  }
  // Made on its first showing and kept after; its pan goes to the table's reorderPanned together
  // with this cell.
  if (reorder && !reorderControl_) {
    reorderControl_ = std::make_shared<View>();
    reorderControl_->setAccessibilityLabel("Reorder");
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->addTarget([this](GestureRecognizer& r) {
      if (TableView* t = table()) t->reorderPanned(*this, static_cast<PanGestureRecognizer&>(r));
    });
    reorderControl_->addGestureRecognizer(pan);
  }
  if (reorderControl_ && !reorder && reorderControl_->superview() == this) reorderControl_->removeFromSuperview();
  if (reorder && reorderControl_->superview() != this) addSubview(reorderControl_);
  setNeedsLayout();
}

void TableViewCell::setShowsReorderControl(bool shows) {
  if (shows == showsReorderControl_) return;
  showsReorderControl_ = shows;
  placeAccessory();
}

View* TableViewCell::reorderControl() const { return reorderControlShown() ? reorderControl_.get() : nullptr; }

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_ && selectedBackgroundView_->superview() == this) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  placeSelectedBackground();
}

// Shown while selected or highlighted unless the style is None. It goes just above the background
// view, or else at index 0, so it is always behind the content view. Its frame is set here because
// it can appear between layout passes.
void TableViewCell::placeSelectedBackground() {
  if (!selectedBackgroundView_) return;
  const bool shown = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (!shown) {
    if (selectedBackgroundView_->superview() == this) selectedBackgroundView_->removeFromSuperview();
    return;
  }
  if (selectedBackgroundView_->superview() == this) return;
  if (backgroundView_ && backgroundView_->superview() == this) {
    insertSubviewAbove(selectedBackgroundView_, backgroundView_.get());
  } else {
    insertSubviewAtIndex(selectedBackgroundView_, 0);
  }
  selectedBackgroundView_->setFrame(bounds());
}

// The change goes through the HookPoints hook; applySelected is what stores it.
void TableViewCell::setSelected(bool selected, bool animated) {
  HookPoints::shared().cellSetSelected(*this, selected, animated);
}

// Labels stay highlighted while either flag holds, so clearing one keeps them highlighted if the
// other holds. Observers of "selected" hear every call, even one that changes nothing.
void TableViewCell::applySelected(bool selected) {
  selected_ = selected;
  textLabel_->setHighlighted(selected_ || highlighted_);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(selected_ || highlighted_);
  placeSelectedBackground();
  announce("selected");
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  highlighted_ = highlighted;
  textLabel_->setHighlighted(selected_ || highlighted_);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(selected_ || highlighted_);
  placeSelectedBackground();
  announce("highlighted");
}

// placeAccessory runs either way, because whether the reorder control shows depends on editing_.
void TableViewCell::setEditing(bool editing, bool animated) {
  editing_ = editing;
  if (editing) showDeleteConfirmation(std::nullopt);
  placeAccessory();
}

// A null title removes and releases the button. A title makes and adds the button once, or
// retitles it, so repeated swipes never stack buttons.
void TableViewCell::showDeleteConfirmation(std::optional<std::string> title) {
  if (!title) {
    if (deleteButton_) deleteButton_->removeFromSuperview();
    deleteButton_ = nullptr;
    setNeedsLayout();
    return;
  }
  if (!deleteButton_) {
    deleteButton_ = std::make_shared<Button>();
    deleteButton_->setBackgroundColor(Color::redColor());
    deleteButton_->addTarget(ControlAction{"deleteConfirmed", [this] {
                               if (TableView* t = table()) t->deleteConfirmed(*this);
                             }},
                             kControlEventTouchUpInside);
    addSubview(deleteButton_);
  }
  deleteButton_->setTitle(*title, kControlStateNormal);
  deleteButton_->titleLabel().setFont(Font::systemFontOfSize(kDeleteTitleFontSize));
  setNeedsLayout();
}

ImageView& TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView_->insertSubviewAtIndex(imageView_, 0);
    setNeedsLayout();
  }
  return *imageView_;
}

// The right edge goes to at most one of these, in this order: delete confirmation, reorder
// control, accessory view, accessory type. At 320 x 44 with a disclosure indicator, right = 287,
// and a default text label spans x 15 to 272, 257 wide.
void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  double right = b.width();
  if (deleteButton_) {
    const double w =
        std::ceil(sizeWithFont(*deleteButton_->currentTitle(), Font::systemFontOfSize(kDeleteTitleFontSize)).width) +
        kDeleteButtonPadding;
    deleteButton_->setFrame(Rect::make(b.width() - w, 0, w, b.height()));
    right -= w;
  } else if (reorderControlShown()) {
    reorderControl_->setFrame(Rect::make(b.width() - kTableViewCellReorderControlWidth, 0,
                                         kTableViewCellReorderControlWidth, b.height()));
    right -= kTableViewCellReorderControlWidth;
  } else if (accessoryView_) {
    const Size s = accessoryView_->frame().size;
    accessoryView_->setFrame(Rect::make(right - kTableViewCellTextInset - s.width, (b.height() - s.height) / 2, s.width, s.height));
    right -= s.width + kTableViewCellTextInset;
  } else if (accessoryType_ != TableViewCellAccessoryType::None) {
    if (accessoryButton_ && accessoryButton_->superview() == this) {
      const Size s = accessoryButton_->frame().size;
      accessoryButton_->setFrame(Rect::make(right - kTableViewCellAccessoryWidth + (kTableViewCellAccessoryWidth - s.width) / 2,
                                            (b.height() - s.height) / 2, s.width, s.height));
    }
    right -= kTableViewCellAccessoryWidth;
  }
  contentView_->setFrame(Rect::make(0, 0, std::max(0.0, right), b.height()));
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);

  double x = kTableViewCellTextInset;
  if (imageView_) {
    const ImagePtr image = imageView_->image();
    // Without an image the image view gets zero size and the text stays at x 15.
    const Size s = image ? image->size() : Size{0, 0};
    imageView_->setFrame(Rect::make(kTableViewCellTextInset, (b.height() - s.height) / 2, s.width, s.height));
    if (image) x += s.width + kTableViewCellTextInset;
  }
  const double end = std::max(x, right - kTableViewCellTextInset);
  const double h = b.height();
  switch (style_) {
    // With no accessory at 320 wide, end = 305 and the label is 290 wide.
    case TableViewCellStyle::Default: textLabel_->setFrame(Rect::make(x, 0, end - x, h)); break;
    case TableViewCellStyle::Value1: {
      // The detail gets its fitting width, capped at the room, right-aligned at end; the text gets
      // its own width, capped at what is left. With end 305 and a 43-point detail, the detail
      // starts at 262.
      const double dw = std::min(detailTextLabel_->sizeThatFits({end - x, h}).width, end - x);
      detailTextLabel_->setFrame(Rect::make(end - dw, 0, dw, h));
      const double tw = std::min(textLabel_->sizeThatFits({end - x, h}).width, std::max(0.0, end - dw - x));
      textLabel_->setFrame(Rect::make(x, 0, tw, h));
      break;
    }
    case TableViewCellStyle::Subtitle: {
      const double th = textLabel_->sizeThatFits({end - x, h}).height;
      const double dh = detailTextLabel_->sizeThatFits({end - x, h}).height;
      // Splits the leftover height equally above and below the pair; it goes negative when the
      // labels are taller than the cell.
      const double top = (h - th - dh) / 2;
      textLabel_->setFrame(Rect::make(x, top, end - x, th));
      detailTextLabel_->setFrame(Rect::make(x, top + th, end - x, dh));
      break;
    }
  }
}

void TableViewCell::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  if (TableView* t = table()) {
    if (auto ip = t->indexPathForCell(*this)) facts.push_back("at=" + std::to_string(ip->section) + "." + std::to_string(ip->row));
  }
  if (selected_) facts.push_back("selected");
  if (highlighted_) facts.push_back("highlighted");
  if (editing_) facts.push_back("editing");
  if (TableView* t = table(); t && t->reorder_ && t->reorder_->cell.lock().get() == this) facts.push_back("moving");
  if (deleteButton_) facts.push_back("delete-confirmation");
}

// The table decides highlight, selection and swipes; only touchesMoved also passes the touch on to
// the View base.
void TableViewCell::touchesBegan(const TouchList& touches, const Event* event) {
  if (TableView* t = table()) t->cellTouchBegan(*this);
}

void TableViewCell::touchesMoved(const TouchList& touches, const Event* event) {
  if (TableView* t = table()) t->cellTouchMoved(*this);
  View::touchesMoved(touches, event);
}

void TableViewCell::touchesEnded(const TouchList& touches, const Event* event) {
  if (TableView* t = table()) t->cellTouchEnded(*this);
}

void TableViewCell::touchesCancelled(const TouchList& touches, const Event* event) {
  if (TableView* t = table()) t->cellTouchCancelled(*this);
}

// Headers and footers.

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>()), textLabel_(makeLabel()) {
  addSubview(contentView_);
  contentView_->addSubview(textLabel_);
}

// A 320-point view gives a label 290 wide at x 15.
void TableViewHeaderFooterView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  contentView_->setFrame(b);
  textLabel_->setFrame(
      Rect::make(kTableViewCellTextInset, 0, std::max(0.0, b.width() - 2 * kTableViewCellTextInset), b.height()));
}

}  // namespace platform
