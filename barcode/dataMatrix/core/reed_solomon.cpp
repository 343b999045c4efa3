/*
 * Creates the process-wide Galois field handles and turns each outcome of the shared Reed-Solomon
 * decoding routine into the DataMatrix core's exception type and message. Several handles are
 * aliases that name the same field object.
 */
#include "barcode/dataMatrix/core/reed_solomon.h"

namespace dmlib::core {

// The handles are never destroyed: fields live for the whole program.
const ZRef<ZGenericGF>& ZGenericGF::make(int primitive, int size, int generatorBase) {
  // The ZRef itself is heap-allocated and never deleted. The returned reference therefore stays
  // valid, and the field's count never drops to zero.
  return *new ZRef<ZGenericGF>(new ZGenericGF(primitive, size, generatorBase));
}

const ZRef<ZGenericGF>& ZGenericGF::DATA_MATRIX_FIELD_256 = ZGenericGF::make(0x012D, 256, 1);
const ZRef<ZGenericGF>& ZGenericGF::QR_CODE_FIELD_256 = ZGenericGF::make(0x011D, 256, 0);
const ZRef<ZGenericGF>& ZGenericGF::AZTEC_DATA_12 = ZGenericGF::make(0x1069, 4096, 1);
const ZRef<ZGenericGF>& ZGenericGF::AZTEC_DATA_10 = ZGenericGF::make(0x409, 1024, 1);
const ZRef<ZGenericGF>& ZGenericGF::AZTEC_DATA_6 = ZGenericGF::make(0x43, 64, 1);
const ZRef<ZGenericGF>& ZGenericGF::AZTEC_PARAM = ZGenericGF::make(0x13, 16, 1);
// Defined after the fields they name, in this file: bound once those exist.
const ZRef<ZGenericGF>& ZGenericGF::AZTEC_DATA_8 = ZGenericGF::DATA_MATRIX_FIELD_256;
const ZRef<ZGenericGF>& ZGenericGF::MAXICODE_FIELD_64 = ZGenericGF::AZTEC_DATA_6;

void ZReedSolomonDecoder::decode(ZArrayRef<int> received, int twoS) const {
  using barcode::ReedSolomonOutcome;
  // Passing the field's generator base sets the first generator root to α^b. For
  // DATA_MATRIX_FIELD_256 that is α^1.
  switch (barcode::decodeReedSolomon<ZGaloisTraits>(*field_, received, twoS, field_->getGeneratorBase())) {
    // This outcome covers both a block with no errors and one whose errors were all corrected.
    case ReedSolomonOutcome::kCorrected: return;
    case ReedSolomonOutcome::kBadCodeword: throw ZIllegalArgumentException("codeword out of range");
    case ReedSolomonOutcome::kRemainderZero: throw ZReedSolomonException("r_{i-1} was zero");
    case ReedSolomonOutcome::kDivisionFailed:
      // Unlike the other decoding failures, this one is a ZIllegalStateException, which is a
      // ZReaderException. A caller that catches only ZReaderException sees this failure but not
      // the ZReedSolomonException cases.
      throw ZIllegalStateException("Division algorithm failed to reduce polynomial?");
    case ReedSolomonOutcome::kSigmaTildeZero: throw ZReedSolomonException("sigmaTilde(0) was zero");
    case ReedSolomonOutcome::kNoErrorLocated: throw ZReedSolomonException("No error located for a non-zero syndrome");
    case ReedSolomonOutcome::kRootCountMismatch:
      throw ZReedSolomonException("Error locator degree does not match number of roots");
    case ReedSolomonOutcome::kBadLocation: throw ZReedSolomonException("Bad error location");
    case ReedSolomonOutcome::kNotACodeword: throw ZReedSolomonException("Corrections did not give a codeword");
  }
}

}  // namespace dmlib::core
