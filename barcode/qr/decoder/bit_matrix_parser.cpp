/*
 * Reads a QR symbol's format information, version and codeword bytes from a square module matrix
 * held by reference. The two read methods cache what they decode. readCodewords calls both, XORs
 * the data mask out of the matrix in place, then walks the data modules in zigzag order. copyBit
 * shifts one module in as the new lowest bit, so each bit string is built most significant bit
 * first.
 */
#include "barcode/qr/decoder/bit_matrix_parser.h"

#include "barcode/qr/common/exceptions.h"
#include "barcode/qr/decoder/data_mask.h"

namespace qrlib::qrcode {

BitMatrixParser::BitMatrixParser(BitMatrix& bitMatrix) : bitMatrix_(bitMatrix) {
  std::size_t dimension = bitMatrix.getDimension();
  // dimension & 0x03 is dimension mod 4: 21 and 25 pass, while 23 throws.
  if (dimension < 21 || (dimension & 0x03) != 1) throw ReaderException("Dimension must be 1 mod 4 and >= 21");
}

Ref<FormatInformation> BitMatrixParser::readFormatInformation() {
  if (parsedFormatInfo_) return parsedFormatInfo_;

  // Top-left copy.
  int formatInfoBits1 = 0;
  // 15 modules: row 8 at columns 0 to 5, 7 and 8, then column 8 at rows 7 and 5 down to 0; column
  // 6 and row 6 hold the timing patterns and are passed over.
  for (std::size_t x = 0; x < 6; ++x) formatInfoBits1 = copyBit(x, 8, formatInfoBits1);
  formatInfoBits1 = copyBit(7, 8, formatInfoBits1);
  formatInfoBits1 = copyBit(8, 8, formatInfoBits1);
  formatInfoBits1 = copyBit(8, 7, formatInfoBits1);
  for (int y = 5; y >= 0; --y) formatInfoBits1 = copyBit(8, y, formatInfoBits1);

  // Copy split between the top-right and bottom-left corners.
  std::size_t dimension = bitMatrix_.getDimension();
  int formatInfoBits2 = 0;
  // 7 modules of column 8 from the bottom row up, then the last 8 columns of row 8. For dimension
  // 21 that is rows 20 to 14, then columns 13 to 20.
  for (std::size_t y = dimension - 1; y >= dimension - 7; --y) formatInfoBits2 = copyBit(8, y, formatInfoBits2);
  for (std::size_t x = dimension - 8; x < dimension; ++x) formatInfoBits2 = copyBit(x, 8, formatInfoBits2);

  parsedFormatInfo_ = FormatInformation::decodeFormatInformation(formatInfoBits1, formatInfoBits2);
  return parsedFormatInfo_;
}

const Version* BitMatrixParser::readVersion() {
  if (parsedVersion_ != nullptr) return parsedVersion_;

  std::size_t dimension = bitMatrix_.getDimension();
  // Dimension is 17 + 4 × version, so 45 gives 7. Lower versions have no version block, and they
  // are returned without being cached.
  int provisionalVersion = static_cast<int>((dimension - 17) >> 2);
  if (provisionalVersion < 7) return Version::getVersionForNumber(provisionalVersion);

  // Top-right block.
  int versionBits = 0;
  // A 6 × 3 block: rows 5 down to 0, and in each row columns dim-9 down to dim-11 (36 to 34 for
  // dimension 45).
  for (int y = 5; y >= 0; --y) {
    for (std::size_t x = dimension - 9; x >= dimension - 11; --x) versionBits = copyBit(x, y, versionBits);
  }
  const Version* version = Version::decodeVersionInformation(versionBits);
  if (version != nullptr && static_cast<std::size_t>(version->getDimensionForVersion()) == dimension) {
    parsedVersion_ = version;
    return version;
  }

  // Bottom-left block.
  versionBits = 0;
  for (int x = 5; x >= 0; --x) {
    for (std::size_t y = dimension - 9; y >= dimension - 11; --y) versionBits = copyBit(x, y, versionBits);
  }
  version = Version::decodeVersionInformation(versionBits);
  if (version != nullptr && static_cast<std::size_t>(version->getDimensionForVersion()) == dimension) {
    parsedVersion_ = version;
    return version;
  }
  return nullptr;
}

ArrayRef<std::uint8_t> BitMatrixParser::readCodewords() {
  Ref<FormatInformation> formatInfo = readFormatInformation();
  const Version* version = readVersion();
  if (!formatInfo || version == nullptr) throw FormatException();

  // The flip is made in the matrix itself, so a second readCodewords on the same matrix would undo
  // it before reading; call it once per matrix.
  DataMask::forReference(formatInfo->getDataMask()).unmaskBitMatrix(bitMatrix_);
  std::unique_ptr<BitMatrix> functionPattern = version->buildFunctionPattern();

  int dimension = static_cast<int>(bitMatrix_.getDimension());
  int totalCodewords = version->getTotalCodewords();
  ArrayRef<std::uint8_t> result(totalCodewords);
  int resultOffset = 0;
  int currentByte = 0;
  int bitsRead = 0;
  bool readingUp = true;
  // Columns are read in pairs (j, j-1) from the right edge. Stepping over column 6 shifts every
  // later pair left by one: for dimension 21, j is 20, 18, ..., 8, then 5, 3, 1.
  for (int j = dimension - 1; j > 0; j -= 2) {
    if (j == 6) --j;  // the vertical timing pattern
    for (int count = 0; count < dimension; ++count) {
      int i = readingUp ? dimension - 1 - count : count;
      for (int col = 0; col < 2; ++col) {
        if (functionPattern->get(j - col, i)) continue;
        ++bitsRead;
        currentByte <<= 1;
        // The first module read becomes the codeword's most significant bit.
        if (bitMatrix_.get(j - col, i)) currentByte |= 1;
        if (bitsRead == 8) {
          if (resultOffset < totalCodewords) result[resultOffset] = static_cast<std::uint8_t>(currentByte);
          ++resultOffset;
          bitsRead = 0;
          currentByte = 0;
        }
      }
    }
    readingUp = !readingUp;
  }
  // Fewer than 8 leftover bits never complete a byte, so they are dropped without effect on the
  // count.
  if (resultOffset != totalCodewords) throw ReaderException("Did not read all codewords");
  return result;
}

}  // namespace qrlib::qrcode
