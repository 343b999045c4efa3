// The DataMatrix front end: finds DataMatrix symbols in a gray image and
// appends one result per decoded symbol.
//
// `dataMatrixMainDecode(image, results)` reads only the image's width,
// height, bytesPerRow and pixels (one gray byte per pixel, 0 black). It
// collects candidate boxes with the rough-box locator (barcode/dataMatrix/
// locator.h), keeps the six best (each seen by at least two windows), and
// decodes them in that order (`decode`): each box is thresholded at its Otsu
// level (pixels at or below it dark) into a bit matrix, run through the detector
// and the symbol decoder, and appended as a `ZResult` with the text, the raw
// bytes, four points and format DATA_MATRIX. Points 0 and 3 are the box's
// top-left and bottom-right corners in image coordinates; points 1 and 2 are
// the detector's, relative to the box.
//
// A box that holds no readable symbol throws inside `decode`, which ends the
// pass: later boxes are not tried, results appended before stay.
// `dataMatrixMainDecode` catches every exception (the DataMatrix family and
// the standard ones) and never throws.
//
// Threads: one caller at a time; nothing survives a call.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/results.h"
#include "barcode/dataMatrix/locator.h"
#include "barcode/vd_decode.h"

namespace dmlib {

void dataMatrixMainDecode(const VDarImage& image, std::vector<core::ZRef<core::ZResult>>& results) noexcept;
void decode(const SImage& image, const std::vector<SRect>& boxes, std::vector<core::ZRef<core::ZResult>>& results);

}  // namespace dmlib
