/*
 * Defines the four level constants, each with ordinal, two-bit format code and name, and maps a
 * format code to its level through a table indexed by that code.
 */
#include "barcode/qr/decoder/error_correction_level.h"

#include "barcode/qr/common/exceptions.h"

namespace qrlib::qrcode {

constinit const ErrorCorrectionLevel ErrorCorrectionLevel::L(0, 1, "L");
constinit const ErrorCorrectionLevel ErrorCorrectionLevel::M(1, 0, "M");
constinit const ErrorCorrectionLevel ErrorCorrectionLevel::Q(2, 3, "Q");
constinit const ErrorCorrectionLevel ErrorCorrectionLevel::H(3, 2, "H");

const ErrorCorrectionLevel& ErrorCorrectionLevel::forBits(int bits) {
  static const ErrorCorrectionLevel* const FOR_BITS[] = {&M, &L, &H, &Q};
  // Codes outside 0 to 3 throw.
  if (bits < 0 || bits >= N_LEVELS) throw ReaderException("Ellegal error correction level bits");
  return *FOR_BITS[bits];
}

}  // namespace qrlib::qrcode
