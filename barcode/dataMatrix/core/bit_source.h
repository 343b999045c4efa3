// dmlib::core::ZBitSource: reads the data codewords of a DataMatrix symbol as
// a stream of bits, most significant bit of each byte first.
//
// `readBits(n)` returns the next n bits as an int; n must be 0 to 32 and at
// most `available()`, else it throws `ZIllegalArgumentException` whose
// message is n in decimal ("8") and consumes nothing. `available()` is the
// number of bits left: 8 × (byte count − byteOffset) − bitOffset.
//
// Ownership: the source shares the codeword array (counted) and never writes
// it. Counted (ZCounted); one thread at a time.
#pragma once

#include <string>

#include "barcode/base/bit_reader.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core {

class ZBitSource : public ZCounted {
 public:
  explicit ZBitSource(ZArrayRef<char> bytes) : bytes_(std::move(bytes)) {}

  int readBits(int numBits) {
    if (numBits < 0 || numBits > 32 || numBits > available()) {
      throw ZIllegalArgumentException(std::to_string(numBits));
    }
    if (numBits == 0) return 0;
    return static_cast<int>(barcode::readBitsMsbFirst(bytes_, byteOffset_, bitOffset_, numBits));
  }
  int available() const { return 8 * (bytes_.size() - byteOffset_) - bitOffset_; }
  int getByteOffset() const { return byteOffset_; }
  int getBitOffset() const { return bitOffset_; }

 private:
  ZArrayRef<char> bytes_;
  int byteOffset_ = 0;
  int bitOffset_ = 0;
};

}  // namespace dmlib::core
