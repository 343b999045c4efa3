/*
 * Implements the check button that toggles itself. The constructor registers a touch-up-inside
 * action that flips the selected state through setSelected. setSelected lets the base button swap
 * the image and may start the spring bounce, and only after that is the delegate told.
 */
#include "app/View/PXCheckButton.h"

#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"
#include "platform/ui/view_animation.h"

using namespace platform;

PXCheckButton::PXCheckButton(const Rect& frame) : Button(frame, ButtonType::Custom) {
  // The action belongs to the button itself, so it cannot outlive it.
  addTarget(ControlAction{"_switchCheckState:", [this] { switchCheckState(); }}, kControlEventTouchUpInside);
  setType(1);
  switchStateNeedAnimation_ = true;
}

void PXCheckButton::setType(unsigned type) {
  const char* normal = nullptr;
  const char* selected = nullptr;
  if (type == 0) {
    normal = "grid_event_unchecked";
    selected = "grid_event_checked";
  } else if (type == 1) {
    normal = "grid_selection_unchecked";
    selected = "grid_selection_checked";
  }
  type_ = type;
  // An unknown type is still stored, but it leaves both images as they were.
  if (!normal) return;
  setImage(imageNamed(normal), kControlStateNormal);
  setImage(imageNamed(selected), kControlStateSelected);
}

void PXCheckButton::setSelected(bool selected) {
  if (selected == isSelected()) return;
  Button::setSelected(selected);
  // numericCompare compares versions as numbers, so 10.0 counts as later than 7.0.
  if (numericCompare(Device::current().systemVersion(), "7.0") >= 0 && switchStateNeedAnimation_)
    scaleAnimation(selected);
}

void PXCheckButton::setCheck(bool check) {
  setImage(imageNamed(check ? "grid_selection_checked" : "grid_selection_unchecked"), kControlStateNormal);
}

void PXCheckButton::switchCheckState() {
  setSelected(!isSelected());
  // The delegate is told after the change, so it reads the new state. A delegate that no longer
  // exists is skipped.
  if (auto d = delegate_.lock()) d->checkButtonValueChanged(*this);
}

void PXCheckButton::scaleAnimation(bool selected) {
  const double from = selected ? 0.2 : 1.5;
  // The scale is set before the animation starts, so the spring runs from it back to the identity
  // transform.
  setTransform(AffineTransform::scale(from, from));
  View::animateWithDuration(kPXCheckButtonBounceDuration, 0, 0.5, 1.0, kViewAnimationOptionCurveEaseOut,
                            [this] { setTransform(AffineTransform{}); });
}
