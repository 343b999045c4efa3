// UPCEANReader: the one-dimensional reader of the frame reader (EAN-13 with
// UPC-A, EAN-8, UPC-E, Code 39, Code 128, ITF, as the scan-mode bits select).
//
// Not built yet: every read answers nothing (type VD_TYPE_NONE). The
// interface is the one the frame reader calls:
// - made once with the working image's size and the first scan mode;
// - `setScanmode` before every use;
// - `read(gray, x0, y0, x1, y1, orientation)` on the gray working image
//   (W × H bytes, 0 black) within the region [x0, x1] × [y0, y1] (inclusive
//   bounds as the frame reader gives them, which may equal W or H: the
//   reader keeps its reads inside the image), orientation 0 reading rows,
//   1 columns. A result gives the symbol's extent along the reading
//   direction (bounds.x and bounds.width for rows, bounds.y and
//   bounds.height for columns), type, subType, strategy and text.
//
// Threads: one caller at a time.
#pragma once

#include <cstdint>

#include "barcode/vd_decode.h"

class UPCEANReader {
 public:
  UPCEANReader(int W, int H, int scanMode);

  void setScanmode(int scanMode) { scanMode_ = scanMode; }
  VDarResult read(const std::uint8_t* gray, int x0, int y0, int x1, int y1, int orientation);

 private:
  int W_;
  int H_;
  int scanMode_;
};
