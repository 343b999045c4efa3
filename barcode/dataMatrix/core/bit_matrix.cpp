/*
 * Builds a ZBitMatrix: checks both dimensions, then allocates rowSize × height words, all zero.
 */
#include "barcode/dataMatrix/core/bit_matrix.h"

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core {

// rowSize rounds the width up to whole 32-bit words: a width of 33 gives (33 + 31) >> 5 = 2 words
// per row.
ZBitMatrix::ZBitMatrix(int width, int height) : width_(width), height_(height), rowSize_((width + 31) >> 5) {
  if (width < 1 || height < 1) throw ZIllegalArgumentException("Both dimensions must be greater than 0");
  bits_ = ZArrayRef<int>(std::vector<int>(static_cast<std::size_t>(rowSize_) * static_cast<std::size_t>(height), 0));
}

}  // namespace dmlib::core
