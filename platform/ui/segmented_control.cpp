/*
 * Implements the segmented control as a vector of Segment records, each owning a
 * SegmentedControlSegment subview that keeps a pointer back to the control and its index. A
 * segment view reads its title, enabled flag, image and selection live from the control, so its
 * index_ must always equal its position in the vector. Insertion and removal shift selected_ so it
 * keeps naming the same segment, and renumber afterwards. Layout shares the width left over after
 * fixed widths among the zero-width segments. A touch that ends over a segment selects it and may
 * send value changed.
 */
#include "platform/ui/segmented_control.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/appearance.h"

namespace platform {

SegmentedControlSegment::SegmentedControlSegment(SegmentedControl& control, std::size_t index)
    : control_(&control), index_(index) {}

std::string SegmentedControlSegment::displayedText() const { return control_->titleForSegmentAtIndex(index_); }

std::optional<TextAttributes> SegmentedControlSegment::titleTextAttributes() const {
  // The control's own selected bit is dropped, so only this segment's selection decides it. With
  // the control normal and segment 1 selected, segment 1 looks up the selected state and segment 0
  // the normal state; a disabled segment adds the disabled bit.
  ControlState state = control_->state() & ~kControlStateSelected;
  if (!control_->isEnabledForSegmentAtIndex(index_)) state |= kControlStateDisabled;
  if (control_->selectedSegmentIndex() == static_cast<long>(index_)) state |= kControlStateSelected;
  // The exact combined state is looked up first, then the normal state's attributes as the
  // fallback.
  if (auto a = control_->titleTextAttributesForState(state)) return a;
  return control_->titleTextAttributesForState(kControlStateNormal);
}

void SegmentedControlSegment::dumpFacts(std::vector<std::string>& facts) const {
  if (control_->selectedSegmentIndex() == static_cast<long>(index_)) facts.push_back("selected");
  if (!control_->isEnabledForSegmentAtIndex(index_)) facts.push_back("disabled");
  // An image adds a fact only when it carries a name.
  if (auto image = control_->imageForSegmentAtIndex(index_); image && image->name())
    facts.push_back("image=" + *image->name());
}

void SegmentedControl::AppearanceProxy::setTitleTextAttributes(const TextAttributes& attributes, ControlState state) {
  // The key carries the state, so settings for different states are told apart. The lambda
  // captures copies of the attributes and the state and applies them to each control later.
  Appearance<SegmentedControl>::of().set("titleTextAttributes/" + std::to_string(state),
                                         [attributes, state](SegmentedControl& c) {
                                           c.setTitleTextAttributes(attributes, state);
                                         });
}

// Defaults are applied before any segment exists, because the item constructor delegates here
// first.
SegmentedControl::SegmentedControl() { Appearance<SegmentedControl>::of().applyTo(*this); }

SegmentedControl::SegmentedControl(const std::vector<std::string>& items) : SegmentedControl() {
  // Inserting at the current size appends, so the items keep their given order.
  for (const std::string& item : items) insertSegmentWithTitle(item, segments_.size());
}

void SegmentedControl::renumber() {
  // Runs after every insert and erase, because segment views find their data by index; a stale
  // index_ would make a view show its neighbour's title.
  for (std::size_t i = 0; i < segments_.size(); ++i) segments_[i].view->index_ = i;
  setNeedsLayout();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, std::size_t index, bool animated) {
  assertOnMain();
  // An index past the end is clamped, so the segment is appended.
  index = std::min(index, segments_.size());
  Segment s;
  s.title = std::move(title);
  // The index given here is provisional; renumber sets the final one.
  s.view = std::make_shared<SegmentedControlSegment>(*this, index);
  addSubview(s.view);
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(index), std::move(s));
  // Inserting at or before the selected segment shifts it up: selected 2 with an insert at 1
  // becomes 3. None (-1) is never at or after a valid index, so it stays none.
  if (selected_ >= static_cast<long>(index)) ++selected_;
  renumber();
}

void SegmentedControl::removeSegmentAtIndex(std::size_t index, bool animated) {
  assertOnMain();
  if (index >= segments_.size()) return;
  segments_[index].view->removeFromSuperview();
  segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
  // Removing the selected segment clears the selection; removing one before it shifts it down, so
  // selected 3 with index 1 removed becomes 2.
  if (selected_ == static_cast<long>(index)) {
    selected_ = kSegmentedControlNoSegment;
  } else if (selected_ > static_cast<long>(index)) {
    --selected_;
  }
  renumber();
}

void SegmentedControl::removeAllSegments() {
  while (!segments_.empty()) removeSegmentAtIndex(segments_.size() - 1);
}

void SegmentedControl::setTitle(std::string title, std::size_t segment) {
  if (segment < segments_.size()) segments_[segment].title = std::move(title);
}

std::string SegmentedControl::titleForSegmentAtIndex(std::size_t segment) const {
  return segment < segments_.size() ? segments_[segment].title : std::string();
}

void SegmentedControl::setEnabled(bool enabled, std::size_t segment) {
  if (segment < segments_.size()) segments_[segment].enabled = enabled;
}

bool SegmentedControl::isEnabledForSegmentAtIndex(std::size_t segment) const {
  // An out-of-range index reports enabled, the default.
  return segment >= segments_.size() || segments_[segment].enabled;
}

void SegmentedControl::setWidth(double width, std::size_t segment) {
  if (segment >= segments_.size()) return;
  // Negative widths become 0, which means automatic.
  segments_[segment].width = std::max(0.0, width);
  setNeedsLayout();
}

double SegmentedControl::widthForSegmentAtIndex(std::size_t segment) const {
  return segment < segments_.size() ? segments_[segment].width : 0;
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
  assertOnMain();
  // Any index outside 0 to count−1 becomes none, and no action is sent.
  selected_ = index >= 0 && index < static_cast<long>(segments_.size()) ? index : kSegmentedControlNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(std::optional<TextAttributes> attributes, ControlState state) {
  if (attributes) {
    titleAttributes_[state] = std::move(*attributes);
  } else {
    // A nullopt attribute removes the state's entry, so lookups fall back to normal.
    titleAttributes_.erase(state);
  }
  setNeedsDisplay();
}

std::optional<TextAttributes> SegmentedControl::titleTextAttributesForState(ControlState state) const {
  auto it = titleAttributes_.find(state);
  if (it == titleAttributes_.end()) return std::nullopt;
  return it->second;
}

void SegmentedControl::layoutSubviews() {
  Control::layoutSubviews();
  // Zero widths add nothing to `fixed`, so summing every width is the same as summing only the
  // fixed ones.
  double fixed = 0;
  std::size_t automatic = 0;
  for (const Segment& s : segments_) {
    fixed += s.width;
    if (s.width == 0) ++automatic;
  }
  const Rect b = bounds();
  // With bounds 300 wide and widths 0, 100, 0, `fixed` is 100 and two segments share 200, so each
  // gets 100 and they start at x 0, 100 and 200. When fixed widths exceed the bounds, the share is
  // 0.
  const double share = automatic ? std::max(0.0, b.size.width - fixed) / static_cast<double>(automatic) : 0;
  double x = b.origin.x;
  for (const Segment& s : segments_) {
    const double w = s.width > 0 ? s.width : share;
    s.view->setFrame(Rect::make(x, b.origin.y, w, b.size.height));
    x += w;
  }
}

void SegmentedControl::endTrackingWithTouch(const Touch& touch, const Event* event) {
  const Point p = touch.locationInView(this);
  // A touch lifted outside the control, slop allowed, does nothing.
  if (!isInsideWithSlop(p)) return;
  // Lays out first so segment frames are current before hit-testing.
  layoutIfNeeded();
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Rect f = segments_[i].view->frame();
    // Intervals are half-open, so a touch on the border between two segments goes to the
    // right-hand one.
    if (p.x < f.minX() || p.x >= f.maxX()) continue;
    // A disabled segment under the touch ends the tap without changing anything.
    if (!segments_[i].enabled) return;
    const bool changed = selected_ != static_cast<long>(i);
    selected_ = static_cast<long>(i);
    setNeedsDisplay();
    // A momentary control sends at every tap, with the tapped segment selected while its actions
    // run; it clears the selection afterwards.
    if (changed || momentary_) sendActionsForControlEvents(kControlEventValueChanged, event);
    if (momentary_) selected_ = kSegmentedControlNoSegment;
    return;
  }
}

void SegmentedControl::dumpFacts(std::vector<std::string>& facts) const {
  Control::dumpFacts(facts);
  facts.push_back(selected_ == kSegmentedControlNoSegment ? "segment=none" : "segment=" + std::to_string(selected_));
  if (momentary_) facts.push_back("momentary");
}

void SegmentedControl::setImage(ImagePtr image, std::size_t segment) {
  if (segment < segments_.size()) segments_[segment].image = std::move(image);
}

ImagePtr SegmentedControl::imageForSegmentAtIndex(std::size_t segment) const {
  return segment < segments_.size() ? segments_[segment].image : nullptr;
}

}  // namespace platform
