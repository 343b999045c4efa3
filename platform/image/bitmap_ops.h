// Pixel operations of the image layer: turns and flips, the orientation
// applied, crops, resampling (stb_image_resize) and the laying of one pixel
// over another.
//
// Threads: any; no state. Failure: none; sizes are the caller's to keep
// positive.
#pragma once

#include <cstdint>

#include "platform/image/image.h"

namespace platform {

// Turned a number of quarter turns clockwise (negative: counter-clockwise).
Bitmap rotateQuarterTurns(const Bitmap& bitmap, int quarterTurns);
// Mirrored left to right, or top to bottom.
Bitmap flipBitmap(const Bitmap& bitmap, bool horizontally);
// The stored pixels as the orientation shows them.
Bitmap orientedBitmap(const Bitmap& bitmap, ImageOrientation orientation);
// The part at (x, y) of the size (within the bitmap).
Bitmap cropBitmap(const Bitmap& bitmap, int x, int y, int width, int height);
// The whole bitmap resampled to the size.
Bitmap resizeBitmap(const Bitmap& bitmap, int width, int height);
// A region of a resampled bitmap: `out` (of its size) pixel (i, j) samples
// the source at ((i + 0.5 + offsetX) / scaleX, (j + 0.5 + offsetY) /
// scaleY) in source pixels, edges repeated. One-to-one maps copy exactly.
void resampleInto(const Bitmap& source, Bitmap& out, double scaleX, double scaleY, double offsetX, double offsetY);
// Lays `src` (RGBA, straight alpha) over `dst`.
void blendOver(std::uint8_t* dst, const std::uint8_t* src);

}  // namespace platform
