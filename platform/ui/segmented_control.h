// SegmentedControl: a row of segments, at most one selected.
//
// Segments have titles (their `SegmentedControlSegment` subviews show them,
// so tests find and tap a segment by its text), an enabled flag and a width
// (0: automatic). The segments fill the bounds from the left: fixed widths
// first, the automatic ones sharing what is left equally.
//
// The selected index is kSegmentedControlNoSegment (-1) for none; setting it
// in code sends nothing (an index out of range selects none). A tap on an
// enabled segment (a touch that lifts inside, over that segment) selects it
// and sends value changed when the selection changed; a momentary control
// sends value changed at every tap, the tapped segment selected while the
// action runs, and then selects none again.
//
// Title text attributes per state (font, colours) are kept and handed to the
// segments; class-wide defaults come from `SegmentedControl::appearance()`
// (appearance.h), taken by controls made afterwards.
//
// A dump shows "segment=N" (or "segment=none") and "momentary" on the
// control, and "selected" or "disabled" on a segment.
//
// Threads: main thread only. Failure: an index out of range is ignored
// (answers the defaults: an empty title, enabled, width 0).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/attributed_string.h"
#include "platform/ui/control.h"

namespace platform {

inline constexpr long kSegmentedControlNoSegment = -1;

class SegmentedControl;

// A segment as shown: its title, and its state for dumps.
class SegmentedControlSegment : public View {
 public:
  SegmentedControlSegment(SegmentedControl& control, std::size_t index);
  std::string displayedText() const override;
  void dumpFacts(std::vector<std::string>& facts) const override;
  // The title's attributes for the segment's state now.
  std::optional<TextAttributes> titleTextAttributes() const;

 private:
  friend class SegmentedControl;
  SegmentedControl* control_;
  std::size_t index_;
};

class SegmentedControl : public Control {
 public:
  // The class-wide defaults (appearance.h).
  class AppearanceProxy {
   public:
    void setTitleTextAttributes(const TextAttributes& attributes, ControlState state);
  };
  static AppearanceProxy appearance() { return {}; }

  SegmentedControl();
  explicit SegmentedControl(const std::vector<std::string>& items);

  std::size_t numberOfSegments() const { return segments_.size(); }
  void insertSegmentWithTitle(std::string title, std::size_t index, bool animated = false);
  void removeSegmentAtIndex(std::size_t index, bool animated = false);
  void removeAllSegments();
  void setTitle(std::string title, std::size_t segment);
  std::string titleForSegmentAtIndex(std::size_t segment) const;
  void setEnabled(bool enabled, std::size_t segment);
  bool isEnabledForSegmentAtIndex(std::size_t segment) const;
  // A segment's image, drawn in its own colours (none: the title only).
  void setImage(ImagePtr image, std::size_t segment);
  ImagePtr imageForSegmentAtIndex(std::size_t segment) const;
  // The colour of the outline and the selected segment (none: the platform's).
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color) { tint_ = std::move(color); }
  void setWidth(double width, std::size_t segment);
  double widthForSegmentAtIndex(std::size_t segment) const;
  using Control::setEnabled;

  long selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(long index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool momentary) { momentary_ = momentary; }

  void setTitleTextAttributes(std::optional<TextAttributes> attributes, ControlState state);
  std::optional<TextAttributes> titleTextAttributesForState(ControlState state) const;

  void layoutSubviews() override;
  void endTrackingWithTouch(const Touch& touch, const Event* event) override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class SegmentedControlSegment;
  struct Segment {
    std::string title;
    bool enabled = true;
    double width = 0;
    ImagePtr image;
    std::shared_ptr<SegmentedControlSegment> view;
  };
  void renumber();

  std::vector<Segment> segments_;
  long selected_ = kSegmentedControlNoSegment;
  bool momentary_ = false;
  std::optional<Color> tint_;
  std::map<ControlState, TextAttributes> titleAttributes_;
};

}  // namespace platform
