// clothesSelectedRegionView: an overlay that draws a thick dashed white frame
// around a region given as text, "left,right,top,bottom" in the pixels of a
// 512-wide picture shown 320 points wide (each number scaled by 320 / 512).
//
// Drawing (clear background): white strokes 8 points wide, dashed 40 on and
// 8 off: top (left, top) to (right, top); right (right, top - 4) to (right,
// bottom); bottom (right + 4, bottom) to (left, bottom); left (left + 4,
// bottom + 4) to (left + 4, top).
//
// Threads: main thread only. Ownership: plain values. Failure: a region text
// with fewer than four comma-separated parts changes nothing (the frame
// stays where it was) and is logged; a part that is not a number reads as 0.
#pragma once

#include <string>

#include "platform/ui/view.h"

class clothesSelectedRegionView : public platform::View {
 public:
  explicit clothesSelectedRegionView(const platform::Rect& frame = {});

  const std::string& cropRegion() const { return cropRegion_; }
  void setCropRegion(std::string region) { cropRegion_ = std::move(region); }
  void toDrawSelectedRegion();
  double left() const { return left_; }
  double right() const { return right_; }
  double top() const { return top_; }
  double bottom() const { return bottom_; }

  void drawRect(const platform::Rect& rect) override;

 private:
  std::string cropRegion_;
  double left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
};
