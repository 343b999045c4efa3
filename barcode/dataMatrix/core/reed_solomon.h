// Reed-Solomon error correction of the DataMatrix core (the arithmetic itself
// is barcode/base/galois_field.h).
//
// `ZGenericGF` (counted): a Galois field of a power-of-two size with the
// exponent of the first root of its code's generator polynomial
// (`getGeneratorBase`). Handles, complete after static initialisation and
// never released: `DATA_MATRIX_FIELD_256` (primitive 0x012D, base 1) and
// `QR_CODE_FIELD_256` (0x011D, base 0); and, for codes no reader here decodes,
// `AZTEC_DATA_12` (0x1069, 4096 elements, base 1), `AZTEC_DATA_10` (0x409,
// 1024, base 1), `AZTEC_DATA_6` (0x43, 64, base 1), `AZTEC_PARAM` (0x13, 16,
// base 1), `AZTEC_DATA_8` (the same field as `DATA_MATRIX_FIELD_256`) and
// `MAXICODE_FIELD_64` (the same as `AZTEC_DATA_6`). `log(0)` throws
// `ZIllegalArgumentException` "cannot give log(0)", `inverse(0)` "Cannot
// calculate the inverse of 0", `buildMonomial` with a negative degree "Degree
// must be non-negative".
//
// `ZGenericGFPoly` (counted): polynomials over it. Mixing fields throws
// "GenericGFPolys do not have same GenericGF field", a negative degree in
// `multiplyByMonomial` "degree must not be less then 0", an empty coefficient
// array "need coefficients" (all `ZIllegalArgumentException`).
//
// `ZReedSolomonDecoder::decode(received, twoS)` corrects, in place, one block
// (generator roots α^b … α^(b + twoS − 1), b the field's generator base):
// received holds the whole block, data codewords first, one codeword per int
// in 0 … size − 1; twoS is the number of error-correction codewords. It
// returns when there was no error or every error was corrected, and
// otherwise throws `ZReedSolomonException` with "r_{i-1} was zero",
// "sigmaTilde(0) was zero", "Error locator degree does not match number of
// roots", "No error located for a non-zero syndrome" (a constant locator) or
// "Bad error location" (corrections made before a bad location stay) or
// "Corrections did not give a codeword" (they stay);
// `ZIllegalStateException` "Division algorithm failed to reduce
// polynomial?" (unreachable for blocks of two or more error-correction
// codewords); `ZIllegalArgumentException` "codeword out of range" for a
// codeword outside the field, before any correction.
//
// Threads: fields are read-only; the decoder keeps no state between calls.
#pragma once

#include "barcode/base/galois_field.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core {

struct ZGaloisTraits {
  using Counted = ZCounted;
  using ArgumentError = ZIllegalArgumentException;
  static constexpr const char* kLogOfZero = "cannot give log(0)";
  static constexpr const char* kInverseOfZero = "Cannot calculate the inverse of 0";
  static constexpr const char* kNoCoefficients = "need coefficients";
  static constexpr const char* kFieldsDiffer = "GenericGFPolys do not have same GenericGF field";
  static constexpr const char* kNegativeMonomialDegree = "degree must not be less then 0";
  static constexpr const char* kNegativeBuildMonomialDegree = "Degree must be non-negative";
};

using ZGenericGFPoly = barcode::GaloisPoly<ZGaloisTraits>;

class ZGenericGF : public ZCounted, public barcode::GaloisField<ZGaloisTraits> {
 public:
  static const ZRef<ZGenericGF>& DATA_MATRIX_FIELD_256;
  static const ZRef<ZGenericGF>& QR_CODE_FIELD_256;
  static const ZRef<ZGenericGF>& AZTEC_DATA_12;
  static const ZRef<ZGenericGF>& AZTEC_DATA_10;
  static const ZRef<ZGenericGF>& AZTEC_DATA_6;
  static const ZRef<ZGenericGF>& AZTEC_PARAM;
  static const ZRef<ZGenericGF>& AZTEC_DATA_8;
  static const ZRef<ZGenericGF>& MAXICODE_FIELD_64;

  int getGeneratorBase() const { return generatorBase_; }

 private:
  ZGenericGF(int primitive, int size, int generatorBase)
      : GaloisField(primitive, size), generatorBase_(generatorBase) {}
  static const ZRef<ZGenericGF>& make(int primitive, int size, int generatorBase);

  int generatorBase_;
};

class ZReedSolomonDecoder {
 public:
  explicit ZReedSolomonDecoder(ZRef<ZGenericGF> field) : field_(std::move(field)) {}

  void decode(ZArrayRef<int> received, int twoS) const;

 private:
  ZRef<ZGenericGF> field_;
};

}  // namespace dmlib::core
