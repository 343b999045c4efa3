/*
 * Keeps one shared instance of each of the eight mask patterns, indexed by mask reference, and
 * removes a mask by flipping every module the pattern selects; flipping again restores the matrix.
 */
#include "barcode/qr/decoder/data_mask.h"

#include "barcode/qr/common/exceptions.h"

namespace qrlib::qrcode {
namespace {

const DataMask000 mask000;
const DataMask001 mask001;
const DataMask010 mask010;
const DataMask011 mask011;
const DataMask100 mask100;
const DataMask101 mask101;
const DataMask110 mask110;
const DataMask111 mask111;
const DataMask* const DATA_MASKS[8] = {&mask000, &mask001, &mask010, &mask011,
                                       &mask100, &mask101, &mask110, &mask111};

}  // namespace

const DataMask& DataMask::forReference(int reference) {
  if (reference < 0 || reference > 7) throw IllegalArgumentException("reference must be between 0 and 7");
  return *DATA_MASKS[reference];
}

void DataMask::unmaskBitMatrix(BitMatrix& bits) const {
  std::size_t dimension = bits.getDimension();
  for (std::size_t y = 0; y < dimension; ++y) {
    for (std::size_t x = 0; x < dimension; ++x) {
      // isMasked takes the row first, so y is passed as i and x as j.
      if (isMasked(y, x)) bits.flip(x, y);
    }
  }
}

}  // namespace qrlib::qrcode
