// PXBadge: the red count badge (a view) that the side menu's rows and the
// buttons' badge number (`setBadgeNumber`, UIKitExtensions.h) put on icons:
// a label filling the badge, white centred text in the system font of size
// 12, on red, clipped to the badge's bounds.
//
//   - Made with a frame, it starts with count 0 and hidden.
//   - `setBadgeCount(n)`: 0 hides the badge and changes nothing else; a
//     negative count makes it a dot, bounds 4 by 4 at the origin with corner
//     radius 2, leaving the label's text and the hidden state as they were
//     (the caller shows the dot); a positive count shows the badge with the
//     number and `resizeFrame`s it.
//   - `resizeFrame`: one circle whatever the number of digits: the diameter
//     is the width of "20" in the label's font plus 5 points, bounds at the
//     origin, corner radius half of it (three-digit counts are clipped).
//     The bounds change about the badge's centre.
//
// Threads: main thread only. Ownership: the badge owns its label.
// Failure: none.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/label.h"
#include "platform/ui/view.h"

class PXBadge : public platform::View {
 public:
  explicit PXBadge(const platform::Rect& frame = {});

  std::int64_t badgeCount() const { return count_; }
  void setBadgeCount(std::int64_t count);
  void resizeFrame();
  platform::Label& label() const { return *label_; }
  platform::Label& textLabel() const { return *label_; }

  void layoutSubviews() override;

 private:
  std::int64_t count_ = 0;
  std::shared_ptr<platform::Label> label_;
};
