// Reader: the frame reader. Turns one camera frame into at most one result.
//
// Working geometry, fixed at construction by the first frame:
// - scaleToWorking set: 480 × 480; every frame's square of side roi.width at
//   (roi.x, roi.y) is resampled bilinearly (rows and columns beyond the image
//   read its last row and column; output column 479 takes the last pixel of
//   its source row, row 479 repeats row 478);
// - otherwise a 720 × 720 region: 480 × 480, every 3 × 3 source block giving
//   2 × 2 pixels (the "reduction", mode 15);
// - otherwise the region itself, copied (the "crop", mode 10).
// The unscaled modes read from the first frame's region origin. `fits` tells
// whether a frame asks for this geometry (scaling, region size); the entry
// point makes a new reader for one that does not. `canRead` tells whether
// the pixels this reader would read for a frame lie inside it; a frame that
// fails is not read.
//
// `read(image, scanMode)` converts the frame to the gray working image and
// asks, as scanMode allows (VD_SCAN_... bits):
// 1. the QR reader (camera path). A result fills type 1, subType = the
//    dimension, text (cut to 2047 bytes), bitStream (the module grid) and a
//    square box around the symbol. A 21-module result with an empty or
//    longer-than-50-byte text, or one of dimension 0, is dropped (type −1),
//    and the frame ends there;
// 2. the one-dimensional reader on the region located by `get1DROI`, when it
//    is at least 25 × 25 and 10 pixels clear of the bottom and right edges;
// 3. with VD_SCAN_CODE128 and an unscaled frame, the one-dimensional reader
//    on a strip of columns (the full height, clipped to the working image);
// 4. the DataMatrix front end; up to ten symbols fill the DataMatrix slots,
//    slot 0 is answered.
// A one-dimensional result without text is no answer: the next reader is
// asked. One-dimensional results get their box shaped from the region
// (`shapeBox`) and pass the two-frame confirmation (`confirm`), except with
// scanMode exactly VD_SCAN_EAN13, answered at once with bounds.x 320 and
// width 1.
// The answer is in working-image coordinates; nothing found, type −1.
//
// State kept between frames: the last unconfirmed one-dimensional text, the
// DataMatrix slots and their count (the entry point empties it), and the
// readers' own.
//
// Ownership: every buffer is made at construction; frames stay the caller's
// and are only read. Nothing is thrown but std::bad_alloc at construction.
// Threads: one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/oned/upcean_reader.h"
#include "barcode/qr/detector/qr_reader.h"
#include "barcode/vd_decode.h"

// A candidate window of the region locator: its top-left cell (half
// resolution) and its ratio of edges across to edges along.
struct tagROIUNIT {
  int x;
  int y;
  float ratio;
};

// The located one-dimensional region, in working-image pixels.
struct OneDRegion {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  int groupSize = 0;
  int orientation = 0;  // 0: bars across the rows, read along rows; 1: along columns
  float ratio = 0;
};

class Reader {
 public:
  static constexpr int kWorkingSide = 480;
  static constexpr int kReducedRegion = 720;
  static constexpr int kModeScaled = 0;
  static constexpr int kModeCrop = 10;
  static constexpr int kModeReduce = 15;
  static constexpr int kDataMatrixSlots = 10;
  static constexpr int kCandidateBytes = 104;

  // The region of interest lies inside the image and the image's pixels are
  // described consistently; the entry point reads nothing else.
  static bool regionInside(const VDarImage& image);

  Reader(const VDarImage& image, int scanMode);

  bool fits(const VDarImage& image) const;
  bool canRead(const VDarImage& image) const;

  VDarResult read(const VDarImage& image, int scanMode);

  void pre(const VDarImage& image);
  OneDRegion get1DROI();
  // A QR result is kept unless it is implausible: dimension 0, or 21
  // modules with an empty text or one longer than 50 bytes.
  static bool keepsQr(int dimension, std::size_t textLength);
  void shapeBox(VDarResult& result, int x0, int x1, int y0, int y1, int orientation) const;
  // True when the result is reported now; false when it is held back (type
  // set to −1) until the same text is read again. An empty text is never
  // reported and leaves the candidate as it was.
  bool confirm(VDarResult& result);
  // A one-dimensional answer: something found, with a text.
  static bool readSomething(const VDarResult& result);

  int width() const { return W_; }
  int height() const { return H_; }
  int mode() const { return mode_; }
  const std::uint8_t* grayImage() const { return gray_.data(); }
  int dataMatrixCount() const { return dataMatrixCount_; }
  const VDarResult& dataMatrixSlot(int i) const { return dataMatrix_[static_cast<std::size_t>(i)]; }
  void clearDataMatrixCount() { dataMatrixCount_ = 0; }

 private:
  struct Geometry {
    int W;
    int H;
    int mode;
  };
  static Geometry geometryOf(const VDarImage& image);
  Reader(Geometry geometry, const VDarImage& image, int scanMode);
  void resample(const VDarImage& image);
  void reduce(const VDarImage& image);
  void crop(const VDarImage& image);
  void countEdges();
  void calsum1(const std::vector<int>& map, std::vector<int>& table) const;
  int windowSum(const std::vector<int>& table, int top, int left, int height, int width) const;
  // Windows of width × height cells whose edges run mostly one way.
  void getROI_H(std::vector<tagROIUNIT>& windows, float& bestRatio) const;
  void getROI_V(std::vector<tagROIUNIT>& windows, float& bestRatio) const;
  void scanWindows(const std::vector<int>& along, const std::vector<int>& across, int width, int height,
                   std::vector<tagROIUNIT>& windows, float& bestRatio) const;
  // The box of the largest group of neighbouring windows.
  OneDRegion getROI(const std::vector<tagROIUNIT>& windows, int width, int height) const;
  VDarResult readDataMatrix(VDarResult empty);

  int W_;
  int H_;
  int mode_;
  int cropX_ = 0;
  int cropY_ = 0;
  int scanMode_;
  std::vector<std::uint8_t> gray_;
  int cellsW_;
  int cellsH_;
  std::vector<int> horizontal_;
  std::vector<int> vertical_;
  std::vector<int> horizontalSum_;
  std::vector<int> verticalSum_;
  UPCEANReader oneD_;
  QRReader qr_;
  char candidate_[kCandidateBytes] = {};
  std::vector<VDarResult> dataMatrix_;
  int dataMatrixCount_ = 0;
};
