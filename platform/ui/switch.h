// Switch: an on/off control.
//
// A tap (a touch that lifts inside, slop included: control.h) turns it over
// and sends value changed. `setOn` in code, animated or not, sends nothing;
// the model's value is final at once either way. A switch is 51 by 31
// points: it is made at that size and `sizeThatFits` answers it. A dump
// shows "on" or "off".
//
// Threads: main thread only. Failure: none.
#pragma once

#include <optional>

#include "platform/ui/control.h"

namespace platform {

inline constexpr Size kSwitchSize{51, 31};

class Switch : public Control {
 public:
  Switch();
  // At the frame's origin, at the switch's size.
  explicit Switch(const Rect& frame);

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  // The colours of the track when on, and of its outline when off (none:
  // the platform's).
  const std::optional<Color>& onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> color) { onTint_ = std::move(color); }
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color) { tint_ = std::move(color); }

  void endTrackingWithTouch(const Touch& touch, const Event* event) override;
  Size sizeThatFits(Size size) const override { return kSwitchSize; }
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  bool on_ = false;
  std::optional<Color> onTint_;
  std::optional<Color> tint_;
};

}  // namespace platform
