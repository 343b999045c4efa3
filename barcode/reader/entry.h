// The pieces of the entry points (barcode/vd_decode.h) that stand on their
// own: the exception guard, the mapping of a box from the working image back
// to the image, and the joined text of a frame's DataMatrix symbols.
//
// - `runGuarded(body)`: runs body and answers true, or false when it threw,
//   whatever it threw; nothing leaves it.
// - `imageBox(box, image)`: with scaleToWorking set, f = roi.width / 480 (the
//   region is taken as square); with an unscaled 720 × 720 region, f = 1.5;
//   x = roi.x + trunc(f · x), y = roi.y + trunc(f · y), width and height
//   trunc(f · …). Otherwise the box is moved by the region's origin.
// - `joinDataMatrixTexts(slots, count)`: the distinct texts of a frame's
//   DataMatrix results in byte order, each after a "#".
//
// Plain functions; any thread.
#pragma once

#include <string>

#include "barcode/vd_decode.h"

namespace barcode_entry {

template <typename Body>
bool runGuarded(Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
}

VDarRect imageBox(VDarRect box, const VDarImage& image);
std::string joinDataMatrixTexts(const VDarResult* slots, int count);

}  // namespace barcode_entry
