// dmlib::core::ZBitMatrix: a two-level image or a sampled module grid, packed
// into 32-bit words; a set bit is dark (a dark pixel, or a dark module).
//
// Layout: rowSize = (width + 31) >> 5 words per row; pixel (x, y) is bit
// (x & 31) of word y × rowSize + (x >> 5), bit 0 being the leftmost pixel of
// its word. All words are zero after construction.
//
// The constructor throws `ZIllegalArgumentException` "Both dimensions must be
// greater than 0" when either dimension is 0 or negative. `get` and `set` do
// not check their coordinates: callers stay inside the matrix.
//
// Counted (ZCounted); one thread at a time.
#pragma once

#include "barcode/dataMatrix/core/counted.h"

namespace dmlib::core {

class ZBitMatrix : public ZCounted {
 public:
  ZBitMatrix(int width, int height);

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getRowSize() const { return rowSize_; }
  ZArrayRef<int> getBits() const { return bits_; }

  bool get(int x, int y) const { return (static_cast<unsigned>(bits_[y * rowSize_ + (x >> 5)]) >> (x & 31)) & 1u; }
  void set(int x, int y) { bits_[y * rowSize_ + (x >> 5)] |= static_cast<int>(1u << (x & 31)); }

 private:
  int width_;
  int height_;
  int rowSize_;
  ZArrayRef<int> bits_;
};

}  // namespace dmlib::core
