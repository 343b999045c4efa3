// QRImage: looks for one QR code in a still picture (a photo the user picked).
//
// `decode(pixels, width, height, bytesPerRow)` places the picture on a
// 1280 × 1280 gray canvas (white around it; a picture longer than 1000 pixels
// on a side is reduced, bilinearly, so that its longer side is 1000) and
// tries, in turn, until one yields a symbol:
//   1. the box-mean threshold, read by the still-path reader;
//   2. the block-variance threshold (variance limit 225), read by the
//      camera-path reader in still mode;
//   3. the 9 × 9 mean of the canvas, box-mean thresholded, likewise;
//   4. the 3 × 3 mean of the canvas at the global thresholds 30, 40, … 120,
//      each read by the still-path reader;
//   5. for pictures at most 256 wide and 255 high: the picture enlarged on a
//      black canvas (each pixel a block of 600 / its longer side pixels, 4
//      when that is 5 or more), box-mean thresholded (still path), then
//      block-variance thresholded (camera path).
// Binary canvases go to the QR reader as 0 dark, 255 light.
//
// A pixel has four bytes when bytesPerRow / width is 4 (gray = (b0 + 2 b1 +
// b2) >> 2), else one gray byte; rows are bytesPerRow apart. Both the
// placement and the enlarged copy read the picture that way. A picture with
// no pixels, no area or rows shorter than its width is not read.
//
// Answers a VDarResult: found, type 1, subType 0, bounds.x and bounds.y the
// symbol's centre in canvas coordinates and text the decoded bytes (cut to
// 2047, zero-terminated), every other field 0; nothing found, type −1.
// Nothing is thrown but std::bad_alloc.
//
// Ownership: the four canvases are made once, at construction; a QR reader
// is made per decode. The picture stays the caller's and is only read.
// Threads: one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/qr/detector/binarizer.h"
#include "barcode/vd_decode.h"

class QRImage {
 public:
  static constexpr int kCanvasSide = 1280;
  static constexpr int kPlacedSide = 1000;

  QRImage();

  VDarResult decode(const std::uint8_t* pixels, int width, int height, int bytesPerRow);

  // The picture onto the gray canvas, and the enlarged copy of a small one.
  void rgba2gray(const std::uint8_t* pixels, int width, int height, int bytesPerRow);
  void rgba2gray1(const std::uint8_t* pixels, int width, int height, int bytesPerRow);
  const std::uint8_t* grayCanvas() const { return gray_.data(); }

  static bool isSmall(int width, int height) { return width <= 256 && height <= 255; }

 private:
  std::vector<std::uint8_t> gray_;
  std::vector<std::uint8_t> mean3_;
  std::vector<std::uint8_t> mean9_;
  std::vector<std::uint8_t> binary_;
  VDBinary binarizer_;
};
