// qrlib::BitMatrix: the square module matrix of one QR symbol, one bit per
// module, a set bit being a dark module.
//
// Layout (part of the interface: the QR readers fill the words directly):
// module (x = column, y = row) is bit (i mod 32) of word i / 32, with
// i = y × dimension + x and bit 0 the least significant bit. There are
// (dimension² + 31) / 32 words, all zero after construction.
//
// `get` and `flip` do not check their coordinates: callers stay inside the
// matrix. `setRegion` checks its rectangle and throws
// `IllegalArgumentException` ("topI and leftJ must be nonnegative", "height and
// width must be at least 1", "top + height and left + width must be <= matrix
// dimension", checked in this order).
//
// Ownership: the matrix owns its words; it is a plain object (not counted),
// not copyable. Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrlib {

class BitMatrix {
 public:
  explicit BitMatrix(std::size_t dimension);
  BitMatrix(const BitMatrix&) = delete;
  BitMatrix& operator=(const BitMatrix&) = delete;

  std::size_t getDimension() const { return dimension_; }
  bool get(std::size_t x, std::size_t y) const {
    std::size_t i = y * dimension_ + x;
    return (bits_[i >> 5] >> (i & 31)) & 1u;
  }
  void flip(std::size_t x, std::size_t y) {
    std::size_t i = y * dimension_ + x;
    bits_[i >> 5] ^= 1u << (i & 31);
  }
  void clear();
  void setRegion(int left, int top, int width, int height);

  std::uint32_t* getBits() { return bits_.data(); }
  const std::uint32_t* getBits() const { return bits_.data(); }
  std::size_t getWordCount() const { return bits_.size(); }

 private:
  std::size_t dimension_;
  std::size_t rows_;
  std::vector<std::uint32_t> bits_;
};

}  // namespace qrlib
