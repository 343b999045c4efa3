#include "barcode/qr/common/bit_source.h"

namespace qrlib {

int BitSource::readBits(int numBits) {
  if (numBits <= 0 || numBits > 32 || numBits > available()) return 0;
  std::uint32_t result = 0;
  // What is left of the current byte.
  if (bitOffset_ > 0) {
    int bitsLeft = 8 - bitOffset_;
    int toRead = numBits < bitsLeft ? numBits : bitsLeft;
    int bitsToNotRead = bitsLeft - toRead;
    std::uint32_t mask = (0xFFu >> (8 - toRead)) << bitsToNotRead;
    result = (bytes_[byteOffset_] & mask) >> bitsToNotRead;
    numBits -= toRead;
    bitOffset_ += toRead;
    if (bitOffset_ == 8) {
      bitOffset_ = 0;
      ++byteOffset_;
    }
  }
  // Whole bytes, then the top bits of the next one.
  while (numBits >= 8) {
    result = (result << 8) | bytes_[byteOffset_];
    ++byteOffset_;
    numBits -= 8;
  }
  if (numBits > 0) {
    int bitsToNotRead = 8 - numBits;
    std::uint32_t mask = (0xFFu >> bitsToNotRead) << bitsToNotRead;
    result = (result << numBits) | ((bytes_[byteOffset_] & mask) >> bitsToNotRead);
    bitOffset_ += numBits;
  }
  return static_cast<int>(result);
}

}  // namespace qrlib
