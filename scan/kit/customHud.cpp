/*
 * Builds a vertical slider whose knob height and white fill follow a float value in the range
 * minValue..maxValue, and reports changes to a weakly held delegate. Every new value goes through
 * changeToValue, which clamps and stores it, then places the knob and fill using valueToHeight
 * against the track view's frame. The buttons step the value by an eighth of the range. A pan maps
 * the touch height back to a value through heightToValue. Both ends start at 0, so the range must
 * be set, through toSetMinValue or the setters, before any move has an effect.
 */
#include "scan/kit/customHud.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "scan/kit/ferrikSingleTon.h"

using platform::Color;
using platform::Rect;

namespace {

// Shared look of both buttons: clear background and a centred white title in Arial at the given
// size.
std::shared_ptr<platform::Button> hudButton(const Rect& frame, const char* title, double fontSize) {
  auto button = std::make_shared<platform::Button>(frame, platform::ButtonType::Custom);
  button->setBackgroundColor(Color::clearColor());
  button->setTitle(std::string(title), platform::kControlStateNormal);
  button->setTitleColor(Color::whiteColor(), platform::kControlStateNormal);
  button->titleLabel().setFont(platform::Font::fontWithName("Arial", fontSize));
  button->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Center);
  return button;
}

}  // namespace

customHud::customHud(const Rect& frame) : View(frame) {
  const double W = frame.size.width, H = frame.size.height;
  setBackgroundColor(Color::clearColor());

  // With W 40 and H 200, the pill is 20 × 180 at (10, 10) with corner radius 10. The track is 2 ×
  // 126 from y 37 to 163, and each button is 40 points tall at its end.
  backView_ = std::make_shared<platform::View>(Rect::make(10, 10, W - 20, H - 20));
  backView_->setBackgroundColor(Color::rgba(0.4, 0.4, 0.4, 0.8));
  backView_->layer().setCornerRadius((W - 20) / 2);
  addSubview(backView_);

  upButton_ = hudButton(Rect::make(2, 0, W - 2, W / 2 + 20), "+", 21);
  upButton_->addTarget(platform::ControlAction{"upButtonPressed:", platform::bindWeak(weakFactory_.weakPtr(), &customHud::upButtonPressed)},
                       platform::kControlEventTouchUpInside);
  addSubview(upButton_);
  downButton_ = hudButton(Rect::make(0, H - 20 - W / 2, W, W / 2 + 20), "-", 24);
  downButton_->addTarget(
      platform::ControlAction{"downButtonPressed:", platform::bindWeak(weakFactory_.weakPtr(), &customHud::downButtonPressed)},
      platform::kControlEventTouchUpInside);
  addSubview(downButton_);

  const int M = static_cast<int>(H - 74);
  shallowView_ = std::make_shared<platform::View>(Rect::make(W / 2 - 1, H / 2 - M / 2, 2, M));
  shallowView_->setBackgroundColor(Color::white(146.0 / 255));
  shallowView_->setOpaque(true);
  addSubview(shallowView_);

  const Rect track = shallowView_->frame();
  // The fill starts at zero height on the track's bottom, with the knob centred there, until the
  // first changeToValue.
  whiteHudView_ = std::make_shared<platform::View>(Rect::make(track.origin.x, track.maxY(), track.size.width, 0));
  whiteHudView_->setBackgroundColor(Color::whiteColor());
  addSubview(whiteHudView_);

  roundView_ = std::make_shared<platform::View>(
      Rect::make(track.midX() - 6, whiteHudView_->frame().origin.y - 6, 12, 12));
  roundView_->setBackgroundColor(Color::whiteColor());
  roundView_->layer().setCornerRadius(6);
  roundView_->setUserInteractionEnabled(true);
  addSubview(roundView_);

  pan_ = std::make_shared<platform::PanGestureRecognizer>(
      platform::bindWeak(weakFactory_.weakPtr(), &customHud::handlePan));
  addGestureRecognizer(pan_);
}

double customHud::trackTop() const { return shallowView_->frame().origin.y; }
double customHud::trackBottom() const { return shallowView_->frame().maxY(); }

double customHud::valueToHeight(float value) const {
  const double B = trackBottom(), L = B - trackTop();
  // With the track at 37..163 and a range of 100..400, a value of 400 maps to 163, 100 maps to 37
  // and 250 maps to 100.
  return B - (maxValue_ - value) * L / (maxValue_ - minValue_);
}

float customHud::heightToValue(double y) const {
  const double B = trackBottom(), L = B - trackTop();
  // The inverse of valueToHeight: y 100 gives 400 - 63 × 300 / 126 = 250.
  return static_cast<float>(maxValue_ - (B - y) * (maxValue_ - minValue_) / L);
}

float customHud::deltaHeightToDeltaValue(double dy) const {
  const double L = trackBottom() - trackTop();
  // The same scale without the offset: dy 63 gives 150.
  return static_cast<float>((maxValue_ - minValue_) * dy / L);
}

void customHud::toSetMinValue(float minValue, float maxValue) {
  minValue_ = minValue;
  maxValue_ = maxValue;
  auto screen = ferrikSingleTon::sharedInstance().currentFerrikVC();
  const double percent = screen ? screen->cameraWidthPercent() : 0;
  // For example, max 400 with percent 0.5 targets 200 before clamping; with no current screen the
  // target is 0, which clamps to the lower end.
  changeToValue(static_cast<float>(maxValue * percent), true);
}

void customHud::changeToValue(float value, bool shouldNotifDelegate) {
  // Until a range is set, the value, knob and fill all stay unchanged.
  if (minValue_ == 0 || maxValue_ == 0) return;
  value = std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));  // a reversed range too
  hudValue_ = value;
  const double y = valueToHeight(value);
  const Rect track = shallowView_->frame();
  roundView_->setCenter(platform::Point{track.midX(), y});
  const Rect fill = whiteHudView_->frame();
  // The fill's top follows the knob, while its bottom stays at the track's bottom.
  whiteHudView_->setFrame(Rect::make(fill.origin.x, y, fill.size.width, trackBottom() - y));
  if (shouldNotifDelegate) {
    if (auto d = delegate_.lock()) d->customHudValueChanged(value);
  }
}

void customHud::pressed(float step) {
  // "+" rests at min, "-" at max; `changeToValue` clamps into the range.
  changeToValue(hudValue_ + step, true);
  // The start and end events come after the value change, each with its own lock of the delegate.
  if (auto d = delegate_.lock()) d->valueChangeStartEvent();
  if (auto d = delegate_.lock()) d->valueChangeEndEvent();
}

// With a range of 100..400 the step is 37.5, so "+" from 250 goes to 212.5.
void customHud::upButtonPressed() { pressed(-(maxValue_ - minValue_) / 8); }

void customHud::downButtonPressed() { pressed((maxValue_ - minValue_) / 8); }

void customHud::handlePan(platform::GestureRecognizer& recognizer) {
  auto d = delegate_.lock();
  if (d) {
    // Only an explicit false stops the pan; a missing delegate or an empty answer lets it run.
    auto enabled = d->getGestureEnable();
    if (enabled && !*enabled) return;
  }
  switch (recognizer.state()) {
    // Began and Ended only send events and leave the value where it is; every other state except
    // Failed moves the value.
    case platform::GestureRecognizerState::Began:
      if (d) d->valueChangeStartEvent();
      return;
    case platform::GestureRecognizerState::Ended:
      if (d) d->valueChangeEndEvent();
      return;
    case platform::GestureRecognizerState::Failed:
      return;
    default: {
      const double y = recognizer.locationInView(this).y;
      // The bounds are strict: a touch exactly on either end of the track, or outside it, leaves
      // the value unchanged.
      if (y > trackTop() && y < trackBottom()) changeToValue(heightToValue(y), true);
    }
  }
}
