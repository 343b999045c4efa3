// qrlib::qrcode::BitMatrixParser: reads the version, the format information
// and the codewords of a QR symbol from its module matrix.
//
// - Construction throws `ReaderException` "Dimension must be 1 mod 4 and >= 21"
//   for any other dimension.
// - `readVersion()`: versions 1 to 6 follow from the dimension; from a
//   dimension of 45 on, the version information is read from the top-right
//   block and, failing that, the bottom-left one, and accepted only when it
//   names a version of the matrix's dimension. Null when neither does.
// - `readFormatInformation()`: reads both copies and decodes them
//   (`FormatInformation::decodeFormatInformation`); null when neither pass
//   finds a code within 3 bits.
// - `readCodewords()`: removes the data mask from the whole matrix in place,
//   then reads the version's codewords in the symbol's placement order
//   (column pairs from the right, alternately upward and downward, skipping
//   function patterns and the vertical timing column). Throws
//   `FormatException` when the version or format information cannot be read.
//
// Results are cached: the version and the format information once read are
// returned again. The parser borrows the matrix (which must outlive it) and
// alters it; one thread at a time.
#pragma once

#include <cstdint>

#include "barcode/qr/common/bit_matrix.h"
#include "barcode/qr/common/counted.h"
#include "barcode/qr/decoder/format_information.h"
#include "barcode/qr/decoder/version.h"

namespace qrlib::qrcode {

class BitMatrixParser {
 public:
  explicit BitMatrixParser(BitMatrix& bitMatrix);

  const Version* readVersion();
  Ref<FormatInformation> readFormatInformation();
  ArrayRef<std::uint8_t> readCodewords();

 private:
  int copyBit(std::size_t x, std::size_t y, int versionBits) const {
    return bitMatrix_.get(x, y) ? (versionBits << 1) | 0x1 : versionBits << 1;
  }

  BitMatrix& bitMatrix_;
  const Version* parsedVersion_ = nullptr;
  Ref<FormatInformation> parsedFormatInfo_;
};

}  // namespace qrlib::qrcode
