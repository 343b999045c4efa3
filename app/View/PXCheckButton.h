// PXCheckButton: the check box of the selection modes (moment headers, photo
// squares, the transfer list's rows), a custom button that toggles itself.
//
//   - A tap toggles the selected state (through `setSelected`, so it
//     bounces) and then tells the delegate `checkButtonValueChanged`.
//     A change made in code through `setSelected` tells nobody.
//   - `setSelected` of the state it already has does nothing; a change
//     swaps the image and, from system version 7.0 (compared numerically)
//     with `switchStateNeedAnimation` on (the default), plays the bounce: the
//     transform jumps to a scale of 0.2 (becoming selected) or 1.5 (becoming
//     unselected) and springs back to the identity in 0.35 s (damping 0.5,
//     velocity 1, ease-out).
//   - `setType`: 0 the event images ("grid_event_unchecked" /
//     "grid_event_checked"), 1 the selection images ("grid_selection_..."),
//     the default; any other value keeps the images it had.
//   - `setCheck`: only the normal-state image, checked or unchecked selection
//     image, whatever the type.
//
// Threads: main thread only. Ownership: the delegate is held weakly.
// Failure: none.
#pragma once

#include <memory>

#include "platform/ui/button.h"

class PXCheckButton;

class PXCheckButtonDelegate {
 public:
  virtual ~PXCheckButtonDelegate() = default;
  virtual void checkButtonValueChanged(PXCheckButton& button) = 0;
};

inline constexpr double kPXCheckButtonBounceDuration = 0.35;

class PXCheckButton : public platform::Button {
 public:
  explicit PXCheckButton(const platform::Rect& frame = {});

  std::shared_ptr<PXCheckButtonDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXCheckButtonDelegate> delegate) { delegate_ = std::move(delegate); }
  unsigned type() const { return type_; }
  void setType(unsigned type);
  bool switchStateNeedAnimation() const { return switchStateNeedAnimation_; }
  void setSwitchStateNeedAnimation(bool need) { switchStateNeedAnimation_ = need; }
  void setSelected(bool selected) override;
  void setCheck(bool check);

 private:
  void switchCheckState();
  void scaleAnimation(bool selected);

  std::weak_ptr<PXCheckButtonDelegate> delegate_;
  unsigned type_ = 1;
  bool switchStateNeedAnimation_ = true;
};
