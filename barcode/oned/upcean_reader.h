// UPCEANReader: the one-dimensional reader of the frame reader. It reads
// EAN-13 (with UPC-A), EAN-8, UPC-E, Code 39, Code 128 and ITF, as the
// scan-mode bits select, from the gray working image (W × H bytes, 0 black).
//
// `read(gray, x0, y0, x1, y1, orientation)` binarises lines across the
// region [x0, x1] × [y0, y1] (inclusive; bounds may equal W or H and are
// clamped to the image) and runs each line forwards, then reversed, through
// the decoders (`decodeRow`):
// - orientation 0, rows (strategy VD_STRATEGY_ROWS): about 30 rows, each
//   thresholded at its mean after a sharpening filter;
// - orientation 1, columns (VD_STRATEGY_COLUMNS): about 30 columns whose
//   bars are found by edge detection on the smoothed column;
// - when that finds nothing, the columns of a strip 41 pixels wide around
//   column H/2, rows 5 to W − 5 clamped to the image (VD_STRATEGY_STRIP),
//   complemented on calls 0, 3, 6, … so that a light-on-dark symbol reads.
// A result gives type, subType, strategy, text and the symbol's extent along
// the reading direction (bounds.x and width for rows, bounds.y and height for
// columns; a strip result also sets x = W/2 − 30, width 60). Nothing found:
// type VD_TYPE_NONE.
//
// Decoders (ISO/IEC 15420, 16388, 15417, 16390), each searching its start
// from the line's first dark pixel, two runs at a time; pattern variance in
// fixed point (8 fractional bits), a match below 107:
// - EAN-13: subType 4 when the text begins with "0" (UPC-A), else 1;
// - EAN-8 (subType 2) and UPC-E (subType 8, its 8 digits checked through the
//   UPC-A expansion): even digit widths;
// - EAN-13, EAN-8 and UPC-E: light quiet zones of 5/67 of the symbol's width
//   on both sides;
// - Code 39 (type 2, subType 16) and Code 128 (type 2, subType 32; a text of
//   16 characters beginning "01" becomes type 0, subType 128, its last 14
//   characters): texts of more than 6 characters; a Code 39 pattern that is
//   no character fails the read; Code 128 verifies its check character;
// - ITF (type 2, subType 64): exactly 24 digits between its guards.
//
// Every read of a pixel, a line or the buffers lies inside them: lines are
// copied into a buffer with a light margin, and positions outside any line
// read as light.
//
// Ownership: the line image and buffers are allocated at construction; the
// gray image stays the caller's and is only read. Nothing is thrown but
// std::bad_alloc at construction. Threads: one caller at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "barcode/vd_decode.h"

class UPCEANReader {
 public:
  UPCEANReader(int W, int H, int scanMode);

  void setScanmode(int scanMode) { scanMode_ = scanMode; }
  VDarResult read(const std::uint8_t* gray, int x0, int y0, int x1, int y1, int orientation);

  // The symbol in one binarised line of the line buffer (nonzero: dark),
  // starting at buffer index `from`; `extent` bounds the Code 39, Code 128
  // and ITF searches. Fills the result under construction (x relative to
  // `from`) and returns the symbol's length in pixels, or 0.
  int decodeRow(int from, int extent);
  std::vector<std::uint8_t>& lineBuffer() { return lineBuffer_; }
  // The scanned segment's start, which the quiet-zone checks use.
  void setScanStart(int start) { scanStart_ = start; }
  const VDarResult& result() const { return result_; }

  // The variance of measured runs against a pattern in 1/256 of a module,
  // or INT_MAX when the runs are too short or one of them is off by more
  // than 0.8 of a module.
  static int patternMatchVariance(const int* counters, const int* pattern, int n);

  static constexpr int kMargin = 50;  // light pixels before a line in the buffer

 private:
  struct Runs;
  struct Span {
    int xs, xe, ys, ye;
  };
  // Clears the line image and clamps the region to the image less `low`
  // pixels before and `high` after in each direction; none when empty.
  std::optional<Span> startStrategy(int x0, int y0, int x1, int y1, int low, int high);
  bool read1(const std::uint8_t* gray, int x0, int y0, int x1, int y1);
  bool read2(const std::uint8_t* gray, int x0, int y0, int x1, int y1);
  bool read2_1(const std::uint8_t* gray, int x0, int y0, int x1, int y1, bool invert);
  // Columns xs … xe, rows ys … ye of the line image, each decoded forwards
  // then reversed; on success the result's y and height are set.
  bool decodeColumns(int xs, int xe, int ys, int ye, bool invert);
  void markBars(const std::uint8_t* gray, int c, int ys, int ye);
  std::uint8_t& lineImage(int x, int y) { return lineImage_[static_cast<std::size_t>(y) * W_ + x]; }

  bool found(int type, int subType, int start, int end, int from);
  bool decodeEan13(const Runs& runs, int guard, int from);
  bool decodeEan8(const Runs& runs, int guard, int from);
  bool decodeUpcE(const Runs& runs, int guard, int from);
  bool decodeCode39(const Runs& runs, int from);
  bool decodeCode128(const Runs& runs, int from);
  bool decodeItf(const Runs& runs, int from);
  bool quietZones(int start, int end, int from) const;
  bool dark(int i) const {
    return i >= 0 && i < static_cast<int>(lineBuffer_.size()) && lineBuffer_[static_cast<std::size_t>(i)] != 0;
  }

  int W_;
  int H_;
  int scanMode_;
  int calls_ = 0;  // decides when the strip complements its lines
  std::vector<std::uint8_t> lineImage_;   // W × H, 255 dark
  std::vector<std::uint8_t> lineBuffer_;  // one line at kMargin, light around it
  std::vector<int> smooth_;               // per-row scratch of the column scans
  std::vector<int> filtered_;
  std::string text_;
  VDarResult result_{};
  int scanStart_ = 0;
};
