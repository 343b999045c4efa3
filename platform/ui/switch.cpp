/*
 * Implements an on/off control whose two constructors always fix its size at kSwitchSize, whatever
 * frame is given. A touch that lifts inside flips the value and sends value changed, and the dump
 * adds its on or off state.
 */
#include "platform/ui/switch.h"

#include "platform/core/check.h"

namespace platform {

Switch::Switch() : Control(Rect{Point{}, kSwitchSize}) {}

Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, kSwitchSize}) {}

void Switch::setOn(bool on, bool animated) {
  assertOnMain();
  on_ = on;
  setNeedsDisplay();
}

void Switch::endTrackingWithTouch(const Touch& touch, const Event* event) {
  if (!isInsideWithSlop(touch.locationInView(this))) return;
  setOn(!on_, true);
  sendActionsForControlEvents(kControlEventValueChanged, event);
}

void Switch::dumpFacts(std::vector<std::string>& facts) const {
  Control::dumpFacts(facts);
  facts.push_back(on_ ? "on" : "off");
}

}  // namespace platform
