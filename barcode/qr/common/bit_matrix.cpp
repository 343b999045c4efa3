/*
 * Sizes the word array at construction and lets setRegion validate a rectangle before setting its
 * modules bit by bit.
 */
#include "barcode/qr/common/bit_matrix.h"

#include <algorithm>

#include "barcode/qr/common/exceptions.h"

namespace qrlib {

// Rounds up to whole 32-bit words: dimension 21 gives 441 bits, and (441 + 31) / 32 = 14 words,
// all zero.
BitMatrix::BitMatrix(std::size_t dimension)
    : dimension_(dimension), rows_(dimension), bits_((dimension * dimension + 31) / 32, 0u) {}

void BitMatrix::clear() { std::fill(bits_.begin(), bits_.end(), 0u); }

void BitMatrix::setRegion(int left, int top, int width, int height) {
  if (top < 0 || left < 0) throw IllegalArgumentException("topI and leftJ must be nonnegative");
  if (height < 1 || width < 1) throw IllegalArgumentException("height and width must be at least 1");
  // The sums are taken in size_t, so a large left plus width cannot overflow int before the bound
  // check.
  std::size_t right = static_cast<std::size_t>(left) + static_cast<std::size_t>(width);
  std::size_t bottom = static_cast<std::size_t>(top) + static_cast<std::size_t>(height);
  if (bottom > rows_ || right > dimension_) {
    throw IllegalArgumentException("top + height and left + width must be <= matrix dimension");
  }
  for (std::size_t y = static_cast<std::size_t>(top); y < bottom; ++y) {
    for (std::size_t x = static_cast<std::size_t>(left); x < right; ++x) {
      std::size_t i = y * dimension_ + x;
      bits_[i >> 5] |= 1u << (i & 31);
    }
  }
}

}  // namespace qrlib
