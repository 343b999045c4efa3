/*
 * Implements the state, action registry and touch tracking of Control. The four touches methods
 * follow only the first finger, held weakly in trackedTouch_, while touchDown_ is set. They update
 * the highlight, consult the overridable tracking hooks and end by sending the matching control
 * events. sendActionsForControlEvents collects the matching actions in order of adding and passes
 * each one through sendAction, which hands it to the HookPoints sendAction. The state setters call
 * stateDidChange and request a redraw.
 */
#include "platform/ui/control.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/hook_points.h"

namespace platform {

Control::Control() = default;

Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
  assertOnMain();
  // Only setEnabled returns early on no change; setSelected and setHighlighted notify even when
  // the value stays the same.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled) {
    // A finger that is down sends nothing more.
    touchDown_ = false;
    // The tracking hooks are not told: no cancelTrackingWithEvent runs. A later touchesEnded
    // returns early because touchDown_ is clear, so no touch up is sent.
    tracking_ = false;
    trackedTouch_.reset();
    highlighted_ = false;
  }
  stateDidChange();
  setNeedsDisplay();
}

void Control::setSelected(bool selected) {
  assertOnMain();
  selected_ = selected;
  stateDidChange();
  setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
  assertOnMain();
  highlighted_ = highlighted;
  stateDidChange();
  setNeedsDisplay();
}

// The bits combine. For example, selected and highlighted gives 4 | 1 = 5.
ControlState Control::state() const {
  ControlState s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment alignment) {
  horizontal_ = alignment;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment) {
  vertical_ = alignment;
  setNeedsLayout();
}

void Control::addTarget(ControlAction action, ControlEvents events) {
  assertOnMain();
  // A registration with no events is dropped, since it could never be sent.
  if (events == 0) return;
  targets_.push_back(Target{std::move(action), events});
}

void Control::removeTarget(const std::string& actionName, ControlEvents events) {
  assertOnMain();
  for (Target& t : targets_) {
    // Only the given event bits are cleared, so an action keeps its other events and is erased
    // only when none remain. An empty name matches every action. For example, onAnyUp: registered
    // for up inside and up outside, then removed from up inside, stays for up outside.
    if (actionName.empty() || t.action.name == actionName) t.events &= ~events;
  }
  std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

std::vector<std::string> Control::actionsForControlEvent(ControlEvents event) const {
  std::vector<std::string> names;
  for (const Target& t : targets_) {
    // Any overlap counts, so a mask with several events answers every action registered for any of
    // them.
    if (t.events & event) names.push_back(t.action.name);
  }
  return names;
}

ControlEvents Control::allControlEvents() const {
  ControlEvents all = 0;
  for (const Target& t : targets_) all |= t.events;
  return all;
}

void Control::sendActionsForControlEvents(ControlEvents events, const Event* event) {
  assertOnMain();
  // Holds the control alive while its actions run, since an action may drop the last other owner.
  auto keep = shared_from_this();
  // An action may add or remove actions; those registered now are sent.
  std::vector<ControlAction> actions;
  for (const Target& t : targets_) {
    // Copies taken before sending, so actions added or removed by an action do not change this
    // round.
    if (t.events & events) actions.push_back(t.action);
  }
  for (const ControlAction& a : actions) sendAction(a, event);
}

void Control::sendAction(const ControlAction& action, const Event* event) {
  HookPoints::shared().sendAction(*this, action, event);
}

bool Control::isInsideWithSlop(Point point) const {
  // Negative insets grow the bounds by 70 on each side. A 100 by 40 control accepts points from
  // -70 to 170 across and from -70 to 110 down.
  return bounds().insetBy(-kControlTouchSlop, -kControlTouchSlop).contains(point);
}

// Matched by pointer identity with the locked weak touch; gives nullptr when that touch has
// expired or is not among these.
const Touch* Control::tracked(const TouchList& touches) const {
  auto mine = trackedTouch_.lock();
  for (const auto& t : touches) {
    if (t == mine) return t.get();
  }
  return nullptr;
}

void Control::touchesBegan(const TouchList& touches, const Event* event) {
  // A second finger while one is already down is ignored; only touches.front() is followed.
  if (!enabled_ || touchDown_ || touches.empty()) return;
  auto keep = shared_from_this();
  const Touch& touch = *touches.front();
  trackedTouch_ = touches.front();
  touchDown_ = true;
  touchInside_ = true;
  setHighlighted(true);
  tracking_ = beginTrackingWithTouch(touch, event);
  // beginTrackingWithTouch may disable the control, which clears touchDown_; touch down is then
  // not sent.
  if (touchDown_) sendActionsForControlEvents(kControlEventTouchDown, event);
}

void Control::touchesMoved(const TouchList& touches, const Event* event) {
  const Touch* touch = tracked(touches);
  if (!touch || !touchDown_) return;
  auto keep = shared_from_this();
  touchInside_ = isInsideWithSlop(touch->locationInView(this));
  // setHighlighted is called only on a change, so stateDidChange runs once per crossing of the
  // slop edge.
  if (highlighted_ != touchInside_) setHighlighted(touchInside_);
  // Once continueTrackingWithTouch returns false it is not asked again for this touch, while the
  // highlight keeps following the finger.
  if (tracking_) tracking_ = continueTrackingWithTouch(*touch, event);
}

void Control::touchesEnded(const TouchList& touches, const Event* event) {
  const Touch* touch = tracked(touches);
  if (!touch || !touchDown_) return;
  auto keep = shared_from_this();
  // Inside is decided again from the point where the finger lifts, not from the last move.
  touchInside_ = isInsideWithSlop(touch->locationInView(this));
  touchDown_ = false;
  trackedTouch_.reset();
  // The touch state is cleared before the hooks and actions run, so they see the control as no
  // longer down or highlighted.
  setHighlighted(false);
  if (tracking_) {
    tracking_ = false;
    endTrackingWithTouch(*touch, event);
  }
  sendActionsForControlEvents(touchInside_ ? kControlEventTouchUpInside : kControlEventTouchUpOutside, event);
}

void Control::touchesCancelled(const TouchList& touches, const Event* event) {
  const Touch* touch = tracked(touches);
  if (!touch || !touchDown_) return;
  auto keep = shared_from_this();
  // Unlike touchesEnded, this leaves touchInside_ as it was and always sends touch cancel, never a
  // touch up.
  touchDown_ = false;
  trackedTouch_.reset();
  setHighlighted(false);
  if (tracking_) {
    tracking_ = false;
    cancelTrackingWithEvent(event);
  }
  sendActionsForControlEvents(kControlEventTouchCancel, event);
}

// Facts are added only for states that differ from the defaults, so a plain enabled control adds
// none.
void Control::dumpFacts(std::vector<std::string>& facts) const {
  if (!enabled_) facts.push_back("disabled");
  if (highlighted_) facts.push_back("highlighted");
  if (selected_) facts.push_back("selected");
}

}  // namespace platform
