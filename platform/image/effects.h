// Effects on images: a box blur with a tint laid over it, quarter turns and
// flips, all computed on the pixels.
//
// Box blur (`boxBlur`): with r = round(radius × image scale) pixels, each
// of `iterations` rounds runs a horizontal pass and then a vertical pass.
// A pass replaces every component (red, green, blue and alpha alike) of
// every pixel by the mean of the 2r + 1 pixels centred on it along the
// pass, the picture's edge pixels repeated beyond the edges, rounded
// half up: (sum + r) / (2r + 1) in integers. Then the tint (a colour with
// alpha a) is laid over each pixel: component c = round(t × 255 × a + c ×
// (1 − a)) for red, green and blue with t the tint's component, alpha =
// round(255 × a + alpha × (1 − a)). A clear tint leaves the blur as it is;
// r of 0 or no iterations leave the pixels (the tint still applies). The
// result keeps the image's scale and orientation and works on the pixels as
// stored.
//
// Turns and flips work on the pixels as stored: `rotatedImage` turns them a
// number of quarter turns clockwise (negative: counter-clockwise),
// `flippedImage` mirrors them left to right (`horizontally`) or top to
// bottom; scale and orientation are kept.
//
// Threads: any; no state. Failure: none (the input is a valid image).
#pragma once

#include "platform/image/color.h"
#include "platform/image/image.h"

namespace platform {

ImagePtr boxBlur(const Image& image, double radius, int iterations, const Color& tint);
ImagePtr rotatedImage(const Image& image, int quarterTurns);
ImagePtr flippedImage(const Image& image, bool horizontally);

}  // namespace platform
