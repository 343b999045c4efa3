// GridSampler: reads an n × n module grid out of a binary image through a
// perspective transform (the QR reader's sampler).
//
// The image is W × H bytes, row by row, 1 for a dark pixel; the caller sets W
// and H before sampling. `sampleGrid(image, n, transform, out)` maps the
// centre (x + 0.5, y + 0.5) of every module, one row at a time, nudges points
// up to one pixel outside the image back onto its edge (`checkAndNudgePoints`:
// a coordinate that truncates to −1 becomes 0, one that truncates to W or H
// becomes W − 1 or H − 1), and writes out[y·n + x] = 1 for a light module, 0
// for a dark one. It answers
//    1  every module was read;
//   −1  a module centre fell outside the image (also a NaN or infinite one,
//       from a degenerate transform): sampling stops there and the modules not
//       yet written stay 0 (dark); also for n outside 1 … 200, without
//       writing anything.
// out must hold n × n bytes; nothing is ever read outside the image.
//
// A plain value; one sampler per detection, one thread at a time.
#pragma once

#include <cstdint>

#include "barcode/base/perspective_transform.h"

class GridSampler {
 public:
  static constexpr int kMaxDimension = 200;

  int sampleGrid(const std::uint8_t image[], int n, const PerspectiveTransform& transform,
                 std::uint8_t out[]) const;
  void checkAndNudgePoints(float points[], int count) const;

  int W = 0;
  int H = 0;
};
