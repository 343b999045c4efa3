// PXBadge: the red count badge of the album screens (a view): a centred
// white label in the system font of size 12 on red, clipped to the badge's
// bounds.
//
//   - Made with a frame, it starts with count 0 and hidden.
//   - `setBadgeCount(n)`: 0 hides the badge; a positive count shows it with
//     the number ("%d") and resizes it to fit around the centre it had
//     (kPXBadgeHeight high, at least as wide as high, the text plus
//     kPXBadgePadding on each side), corners fully rounded; a negative count
//     makes it a dot of 4 by 4 points with corner radius 2, label empty, and
//     leaves its visibility as it was.
// The album screens complete it in place.
//
// Threads: main thread only. Ownership: the badge owns its label.
// Failure: none.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/label.h"
#include "platform/ui/view.h"

inline constexpr double kPXBadgeHeight = 16;
inline constexpr double kPXBadgePadding = 4;

class PXBadge : public platform::View {
 public:
  explicit PXBadge(const platform::Rect& frame);

  std::int64_t badgeCount() const { return count_; }
  void setBadgeCount(std::int64_t count);
  platform::Label& label() const { return *label_; }

 private:
  std::int64_t count_ = 0;
  std::shared_ptr<platform::Label> label_;
};
