// qrlib::BitSource: reads a byte array as a stream of bits, most significant
// bit of each byte first.
//
// `readBits(n)` returns the next n bits as an int (0 for n = 0). A request for
// a negative count, for more than 32 bits, or for more bits than are left
// returns 0 and consumes nothing, so a reader can never run past the array.
// `available()` is the number of bits left.
//
// Ownership: the source shares the array (counted) and never writes it.
// Threads: one thread at a time.
#pragma once

#include <cstdint>

#include "barcode/qr/common/counted.h"

namespace qrlib {

class BitSource : public Counted {
 public:
  explicit BitSource(ArrayRef<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int readBits(int numBits);
  int available() const { return 8 * (bytes_.size() - byteOffset_) - bitOffset_; }
  int getByteOffset() const { return byteOffset_; }
  int getBitOffset() const { return bitOffset_; }

 private:
  ArrayRef<std::uint8_t> bytes_;
  int byteOffset_ = 0;
  int bitOffset_ = 0;
};

}  // namespace qrlib
