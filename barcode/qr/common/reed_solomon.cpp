/*
 * Defines the QR field and maps the shared decoder's outcome to the status codes.
 */
#include "barcode/qr/common/reed_solomon.h"

namespace qrlib {

GF256 GF256::QR_CODE_FIELD(0x011D);

int ReedSolomonDecoder::decode(ArrayRef<int> received, int twoS) const {
  switch (barcode::decodeReedSolomon<GaloisTraits>(field_, received, twoS, 0)) {
    case barcode::ReedSolomonOutcome::kCorrected: return 1;
    case barcode::ReedSolomonOutcome::kRootCountMismatch: return -2;
    // Every other outcome reports 0.
    default: return 0;
  }
}

}  // namespace qrlib
