// The DataMatrix front end: finds DataMatrix symbols in a gray image and
// appends one result per decoded symbol.
//
// Not built yet: finds nothing. The interface is the one the frame reader
// calls: `dataMatrixMainDecode(image, results)` reads only the image's
// width, height, bytesPerRow and pixels (one gray byte per pixel, 0 black)
// and appends, in its own order, one ZResult per symbol: the text, and as
// result points 0 and 3 the top-left and bottom-right corners of the symbol's
// box in image coordinates (the frame reader ignores a result without four
// points). It never throws.
//
// Threads: one caller at a time; nothing survives a call.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/results.h"
#include "barcode/vd_decode.h"

namespace dmlib {

void dataMatrixMainDecode(const VDarImage& image, std::vector<core::ZRef<core::ZResult>>& results) noexcept;

}  // namespace dmlib
