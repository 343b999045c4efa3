// dmlib::core::ZDetectorResult: what the DataMatrix detector found, the
// sampled module grid and the symbol's corner points, both held by
// reference. Counted and immutable; one thread at a time.
#pragma once

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/result_point.h"

namespace dmlib::core {

class ZDetectorResult : public ZCounted {
 public:
  ZDetectorResult(ZRef<ZBitMatrix> bits, ZArrayRef<ZRef<ZResultPoint>> points)
      : bits_(std::move(bits)), points_(std::move(points)) {}

  ZRef<ZBitMatrix> getBits() const { return bits_; }
  ZArrayRef<ZRef<ZResultPoint>> getPoints() const { return points_; }

 private:
  ZRef<ZBitMatrix> bits_;
  ZArrayRef<ZRef<ZResultPoint>> points_;
};

}  // namespace dmlib::core
