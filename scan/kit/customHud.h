// customHud: the scan screen's vertical zoom slider: a rounded grey pill
// with a "+" button at the top, a "-" button at the bottom and, between them,
// a thin track with a white fill below a round knob. Its value is the zoom
// as camera pixels across the screen's width: the track's top is `minValue`
// (magnified), its bottom `maxValue`.
//
// With T and B the track's top and bottom and L = B - T:
//   valueToHeight(v) = B - (max - v) L / (max - min)
//   heightToValue(y) = max - (B - y) (max - min) / L
//   deltaHeightToDeltaValue(dy) = (max - min) dy / L
// `changeToValue` does nothing while either end of the range is 0; else it
// clamps the value into the range, stores it, centres the knob at its height
// and lets the fill run from there to B, and tells the delegate when asked
// to. "+" lowers the value by (max - min) / 8 (at least min), "-" raises it
// (at most max); each press also sends the start and end events. A pan is
// ignored when the delegate's `getGestureEnable` says no; it sends the start
// event when it begins and the end event when it ends; while it moves, a
// touch strictly between T and B moves the value to that height.
//
// Threads: main thread only. Ownership: the slider owns its parts; it holds
// its delegate weakly. Failure: none.
#pragma once

#include <memory>
#include <optional>

#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view.h"

// Every member is optional: empty bodies, and `getGestureEnable` answering
// none, stand for a delegate that does not answer.
class CustomHudDelegate {
 public:
  virtual ~CustomHudDelegate() = default;
  virtual void customHudValueChanged(float value) {}
  virtual void valueChangeEndEvent() {}
  virtual void valueChangeStartEvent() {}
  virtual std::optional<bool> getGestureEnable() { return std::nullopt; }
};

class customHud : public platform::View {
 public:
  // `initWithFrame`: builds the parts.
  explicit customHud(const platform::Rect& frame);

  // Sets the range, then moves to max x the current scan screen's
  // `cameraWidthPercent` (0 without a current screen), telling the delegate.
  void toSetMinValue(float minValue, float maxValue);
  void changeToValue(float value, bool shouldNotifDelegate);
  float heightToValue(double y) const;
  double valueToHeight(float value) const;
  float deltaHeightToDeltaValue(double dy) const;

  void upButtonPressed();
  void downButtonPressed();
  void handlePan(platform::GestureRecognizer& recognizer);

  const std::shared_ptr<platform::View>& backView() const { return backView_; }
  const std::shared_ptr<platform::View>& whiteHudView() const { return whiteHudView_; }
  const std::shared_ptr<platform::View>& shallowView() const { return shallowView_; }
  const std::shared_ptr<platform::View>& roundView() const { return roundView_; }
  const std::shared_ptr<platform::Button>& upButton() const { return upButton_; }
  const std::shared_ptr<platform::Button>& downButton() const { return downButton_; }
  void setDelegate(std::weak_ptr<CustomHudDelegate> delegate) { delegate_ = std::move(delegate); }
  float minValue() const { return minValue_; }
  float maxValue() const { return maxValue_; }
  float hudValue() const { return hudValue_; }
  void setMinValue(float v) { minValue_ = v; }
  void setMaxValue(float v) { maxValue_ = v; }
  void setHudValue(float v) { hudValue_ = v; }

 private:
  void pressed(float step);
  double trackTop() const;
  double trackBottom() const;

  std::shared_ptr<platform::View> backView_;
  std::shared_ptr<platform::View> whiteHudView_;
  std::shared_ptr<platform::View> shallowView_;
  std::shared_ptr<platform::View> roundView_;
  std::shared_ptr<platform::Button> upButton_;
  std::shared_ptr<platform::Button> downButton_;
  std::shared_ptr<platform::PanGestureRecognizer> pan_;
  std::weak_ptr<CustomHudDelegate> delegate_;
  float minValue_ = 0, maxValue_ = 0, hudValue_ = 0;
  platform::WeakPtrFactory<customHud> weakFactory_{this};
};
