/*
 * Rejects a bad or oversized count with 0; otherwise the read goes to the shared MSB-first bit
 * reader.
 */
#include "barcode/qr/common/bit_source.h"

#include "barcode/base/bit_reader.h"

namespace qrlib {

int BitSource::readBits(int numBits) {
  if (numBits <= 0 || numBits > 32 || numBits > available()) return 0;
  return static_cast<int>(barcode::readBitsMsbFirst(bytes_, byteOffset_, bitOffset_, numBits));
}

}  // namespace qrlib
