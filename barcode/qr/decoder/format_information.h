// qrlib::qrcode::FormatInformation: the error-correction level and data mask
// of a QR symbol, decoded from the two 15-bit copies of its format
// information (BCH (15,5) with generator 0x537, XORed with 0x5412).
//
// `decodeFormatInformation(first, second)` runs one pass on the two copies as
// read and, when that finds nothing, a second pass on both XORed with
// `FORMAT_INFO_MASK_QR` (symbols whose format information was written
// unmasked). A pass takes an exact match of either copy at once, else the
// closest code to either copy (the earliest of equally close ones) when it
// differs in at most 3 bits; otherwise the answer is null.
// `numBitsDiffering` is the Hamming distance of two 32-bit values.
//
// Counted and immutable; the tables are compile-time constants.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "barcode/qr/common/counted.h"
#include "barcode/qr/decoder/error_correction_level.h"

namespace qrlib::qrcode {

class FormatInformation : public Counted {
 public:
  static constexpr int FORMAT_INFO_MASK_QR = 0x5412;
  static constexpr int N_FORMAT_INFO_DECODE_LOOKUPS = 32;
  // (masked 15-bit format code, 5-bit format value), in format-value order.
  static const std::array<std::pair<int, int>, N_FORMAT_INFO_DECODE_LOOKUPS> FORMAT_INFO_DECODE_LOOKUP;
  static constexpr int BITS_SET_IN_HALF_BYTE[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

  static int numBitsDiffering(std::uint32_t a, std::uint32_t b);
  static Ref<FormatInformation> decodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2);

  // The level of (formatInfo >> 3) & 3 and the data mask formatInfo & 7.
  explicit FormatInformation(int formatInfo);

  const ErrorCorrectionLevel& getErrorCorrectionLevel() const { return *errorCorrectionLevel_; }
  int getDataMask() const { return dataMask_; }

 private:
  static Ref<FormatInformation> doDecodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2);

  const ErrorCorrectionLevel* errorCorrectionLevel_;
  int dataMask_;
};

}  // namespace qrlib::qrcode
