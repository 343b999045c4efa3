// TableViewCell: one row of a table view (table_view.h), and
// TableViewHeaderFooterView, a reusable section header or footer.
//
// A cell holds its content view (where screens add their subviews), the text
// label, the detail label (value-1 and subtitle styles only), an accessory,
// and the background and selected background views. The one fixed layout
// rule, run at each layout pass of the cell:
//   - the content view spans the cell less the accessory's room on the
//     right: 33 points for the disclosure indicator, the checkmark and the
//     detail disclosure button; an accessory view's width + 15 (the view
//     placed 15 points from the right, centred vertically); and, while the
//     delete confirmation shows, the confirmation button's width (its title
//     in the system font of 15 points, + 30) at the right edge;
//   - with an image in `imageView` (made on first use, in the content
//     view), the image view takes the image's size at x 15, centred
//     vertically, and the text (and subtitle) starts 15 points after it;
//     without one the text label starts at x 15; in the default style it spans to 15 points short of the
//     content's right and the content's height; in value-1 the detail label
//     takes its fitting width right-aligned 15 points from the content's
//     right and the text label its fitting width, both the content's height;
//     in subtitle the text label (its fitting height) sits above the detail
//     label (its fitting height), the pair centred vertically, both spanning
//     to 15 points short of the content's right;
//   - while the reorder control shows it takes the accessory's place:
//     kTableViewCellReorderControlWidth points at the right edge, the
//     cell's height, with no accessory in the tree;
//   - the background views fill the cell; the selected background view is
//     in the tree only while the cell is selected or highlighted.
//
// The reorder control (accessibility label "Reorder") shows while the cell
// is editing and `showsReorderControl` holds (the table sets it from its
// data source's can-move answer, table_view.h); a pan on it is the table's
// drag of the row.
//
// `setSelected(selected, animated)` and `setHighlighted(highlighted,
// animated)` are the hooks subclasses override (calling the base; the base
// `setSelected` passes the hook point `cellSetSelected`, hook_points.h); both
// set the labels' highlighted state and announce "selected" or "highlighted"
// (view.h). The table calls `setSelected` for a person's selection and for
// selection by code, and `prepareForReuse` when it hands the cell out of its
// reuse pool (the base clears highlight, selection and editing states).
// A dump shows "selected", "highlighted", "editing" and "delete-confirmation"
// when they hold, and the table adds the cell's index path (and "moving"
// while a person drags it by its reorder control).
//
// Threads: main thread only. Ownership: the cell owns its subviews; the
// table holds the cells it shows and those in its pools. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace platform {

enum class TableViewCellStyle { Default = 0, Value1 = 1, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

// The room an accessory of a type takes at the cell's right, and the text's inset.
inline constexpr double kTableViewCellAccessoryWidth = 33;
inline constexpr double kTableViewCellTextInset = 15;
inline constexpr double kTableViewCellReorderControlWidth = 40;
// The delete confirmation's title when the delegate gives none.
inline constexpr const char* kTableViewDefaultDeleteTitle = "删除";

class TableView;

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  virtual void prepareForReuse();

  View& contentView() const { return *contentView_; }
  Label& textLabel() const { return *textLabel_; }
  ImageView& imageView();
  // Nullptr in the default style.
  Label* detailTextLabel() const { return detailTextLabel_.get(); }

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType type);
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);
  const EdgeInsets& separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& insets) { separatorInset_ = insets; }

  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelected(selected, false); }
  virtual void setSelected(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
  virtual void setHighlighted(bool highlighted, bool animated);
  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated);
  bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
  bool showsReorderControl() const { return showsReorderControl_; }
  void setShowsReorderControl(bool shows);
  // The reorder control while it shows, else nullptr.
  View* reorderControl() const;

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;
  void touchesBegan(const TouchList& touches, const Event* event) override;
  void touchesMoved(const TouchList& touches, const Event* event) override;
  void touchesEnded(const TouchList& touches, const Event* event) override;
  void touchesCancelled(const TouchList& touches, const Event* event) override;

 private:
  friend class TableView;
  friend struct HookPoints;

  TableView* table() const;
  void placeSelectedBackground();
  // The base selection, inside the hook point `cellSetSelected` (hook_points.h).
  void applySelected(bool selected);
  // Shows the delete confirmation titled `title` (nullopt: hides it).
  void showDeleteConfirmation(std::optional<std::string> title);
  void placeAccessory();
  bool reorderControlShown() const { return editing_ && showsReorderControl_; }

  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<Button> accessoryButton_;  // the detail disclosure button
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  std::shared_ptr<Button> deleteButton_;
  std::shared_ptr<View> reorderControl_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  EdgeInsets separatorInset_{0, kTableViewCellTextInset, 0, 0};
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  bool showsReorderControl_ = false;
};

// A reusable header or footer: a content view and a text label at x 15
// spanning the view less 15 points on each side.
class TableViewHeaderFooterView : public View {
 public:
  explicit TableViewHeaderFooterView(std::string reuseIdentifier = {});
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  virtual void prepareForReuse() {}
  View& contentView() const { return *contentView_; }
  Label& textLabel() const { return *textLabel_; }
  void layoutSubviews() override;

 private:
  friend class TableView;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
};

}  // namespace platform
