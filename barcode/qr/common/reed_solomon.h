// Reed-Solomon error correction of the QR core over GF(256) (the arithmetic
// itself is barcode/base/galois_field.h).
//
// `GF256`: the field of 256 elements; `QR_CODE_FIELD` (primitive 0x011D) is
// complete after static initialisation and lives until the program ends.
// `log(0)` and `inverse(0)` throw `IllegalArgumentException` ("Cannot take the
// logarithm of 0", "Cannot calculate the inverse of 0"); `buildMonomial` with
// a negative degree gives the zero polynomial.
//
// `GF256Poly` (counted): polynomials over it. Mixing fields throws "Fields
// must be the same", a negative degree in `multiplyByMonomial` "Degree must be
// non-negative", an empty coefficient array "need coefficients" (all
// `IllegalArgumentException`).
//
// `ReedSolomonDecoder::decode(received, twoS)` corrects, in place, one QR
// block (generator roots α^0 … α^(twoS−1)): received holds the whole block,
// data codewords first, one codeword (0 to 255) per int; twoS is the number
// of error-correction codewords. It answers
//    1  no error (also when twoS <= 0), or every error corrected;
//    0  the block cannot be corrected: the Euclidean algorithm stopped (a
//       zero remainder, a locator with a zero constant term), errors are
//       present but none was located (a constant locator), an error position
//       fell outside the block (corrections made before it stay), the
//       corrections did not give a codeword (they stay), or a codeword lies
//       outside 0 … 255;
//   −2  the error locator has a different number of roots than its degree.
// Nothing is thrown. Up to twoS / 2 errors are corrected; more usually end in
// 0 or −2, and may be miscorrected.
//
// Threads: the field is read-only; the decoder keeps no state between calls.
#pragma once

#include "barcode/base/galois_field.h"
#include "barcode/qr/common/counted.h"
#include "barcode/qr/common/exceptions.h"

namespace qrlib {

struct GaloisTraits {
  using Counted = qrlib::Counted;
  using ArgumentError = IllegalArgumentException;
  static constexpr const char* kLogOfZero = "Cannot take the logarithm of 0";
  static constexpr const char* kInverseOfZero = "Cannot calculate the inverse of 0";
  static constexpr const char* kNoCoefficients = "need coefficients";
  static constexpr const char* kFieldsDiffer = "Fields must be the same";
  static constexpr const char* kNegativeMonomialDegree = "Degree must be non-negative";
  static constexpr const char* kNegativeBuildMonomialDegree = nullptr;
};

class GF256 : public barcode::GaloisField<GaloisTraits> {
 public:
  static GF256 QR_CODE_FIELD;

 private:
  explicit GF256(int primitive) : GaloisField(primitive, 256) {}
};

using GF256Poly = barcode::GaloisPoly<GaloisTraits>;

class ReedSolomonDecoder {
 public:
  explicit ReedSolomonDecoder(const GF256& field) : field_(field) {}

  int decode(ArrayRef<int> received, int twoS) const;

 private:
  const GF256& field_;
};

}  // namespace qrlib
