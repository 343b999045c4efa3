// Arithmetic over GF(2^m) and Reed-Solomon decoding, shared by the QR core
// (qrlib::GF256, GF256Poly, ReedSolomonDecoder) and the DataMatrix core
// (dmlib::core::ZGenericGF, ZGenericGFPoly, ZReedSolomonDecoder). The two
// cores differ only in their counted family and in how they report errors;
// a traits type gives both:
//
//   struct Traits {
//     using Counted = ...;        // the family's counted base
//     using ArgumentError = ...;  // exception thrown for argument errors
//     static constexpr const char* kLogOfZero, kInverseOfZero,
//         kNoCoefficients, kFieldsDiffer, kNegativeMonomialDegree;
//     // buildMonomial with a negative degree: the zero polynomial when
//     // null, else this message is thrown.
//     static constexpr const char* kNegativeBuildMonomialDegree;
//   };
//
// `GaloisField`: the field of `size` elements (a power of two) made from a
// primitive polynomial: exp and log tables built at construction (exp over
// two periods, so that a product is two lookups and an addition), the zero
// and one polynomials. `exp(a)` takes any a >= 0 (reduced modulo size − 1);
// `log(0)` and `inverse(0)` throw. Fields are made once and live for the
// whole program; polynomials keep a plain pointer to theirs.
//
// `GaloisPoly` (counted): coefficients highest degree first; leading zeros are
// removed on construction, all zeros give the zero polynomial; an empty array
// throws. Immutable: operations return a new polynomial, or one of the
// operands unchanged (adding zero, multiplying by one).
//
// `decodeReedSolomon(field, received, twoS, generatorBase)` corrects one block
// in place: received holds the whole block (data first), one codeword per
// int, twoS the number of error-correction codewords, and the code's
// generator polynomial has the roots α^b … α^(b + twoS − 1), b =
// generatorBase. Steps: syndromes; the extended Euclidean algorithm for the
// error locator sigma and evaluator omega; the roots of sigma (a single error
// without a search); Forney's formula for the values (times xiInverse when
// b ≠ 0); the corrections. It answers one `ReedSolomonOutcome`; corrections
// made before a bad location stay. A codeword outside 0 … size − 1 is
// refused before any table is read. Nonzero syndromes with an error locator
// of degree 0 (possible only with more errors than twoS / 2) are a failure,
// not a success with nothing changed. "Corrected" is verified: an error
// evaluator whose degree is not below the locator's, or a block whose
// syndromes are not all zero after the corrections, is a failure
// (`kNotACodeword`; the corrections stay), since more errors than twoS / 2
// can give a locator whose roots all lie inside the block.
//
// Threads: fields are read-only after construction; everything else is local
// to one call.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "barcode/base/counted.h"

namespace barcode {

template <typename Traits>
class GaloisPoly;

template <typename Traits>
class GaloisField {
 public:
  using Counted = typename Traits::Counted;
  using Poly = GaloisPoly<Traits>;
  using PolyRef = CountedRef<Poly, Counted>;
  using Coefficients = CountedArrayRef<int, Counted>;

  GaloisField(int primitive, int size);
  GaloisField(const GaloisField&) = delete;
  GaloisField& operator=(const GaloisField&) = delete;

  PolyRef getZero() const { return zero_; }
  PolyRef getOne() const { return one_; }
  PolyRef buildMonomial(int degree, int coefficient) const;
  static int addOrSubtract(int a, int b) { return a ^ b; }
  int exp(int a) const { return exp_[static_cast<std::size_t>(a % (size_ - 1))]; }
  int log(int a) const {
    if (a == 0) throw typename Traits::ArgumentError(Traits::kLogOfZero);
    return log_[static_cast<std::size_t>(a)];
  }
  int inverse(int a) const {
    if (a == 0) throw typename Traits::ArgumentError(Traits::kInverseOfZero);
    return exp_[static_cast<std::size_t>(size_ - 1 - log_[static_cast<std::size_t>(a)])];
  }
  int multiply(int a, int b) const {
    if (a == 0 || b == 0) return 0;
    if (a == 1) return b;
    if (b == 1) return a;
    // exp_ runs on over a second period, so the sum needs no reduction.
    return exp_[static_cast<std::size_t>(log_[static_cast<std::size_t>(a)] + log_[static_cast<std::size_t>(b)])];
  }
  int getSize() const { return size_; }

 private:
  int size_;
  std::vector<int> exp_;
  std::vector<int> log_;
  PolyRef zero_;
  PolyRef one_;
};

template <typename Traits>
class GaloisPoly : public Traits::Counted {
 public:
  using Field = GaloisField<Traits>;
  using Ref = CountedRef<GaloisPoly, typename Traits::Counted>;
  using Coefficients = CountedArrayRef<int, typename Traits::Counted>;

  GaloisPoly(const Field& field, Coefficients coefficients);

  const Field& getField() const { return *field_; }
  Coefficients getCoefficients() const { return coefficients_; }
  int getDegree() const { return coefficients_.size() - 1; }
  bool isZero() const { return coefficients_[0] == 0; }
  // The coefficient of x^degree (0 <= degree <= getDegree()).
  int getCoefficient(int degree) const { return coefficients_[coefficients_.size() - 1 - degree]; }
  int evaluateAt(int a) const;
  Ref addOrSubtract(const Ref& other);
  Ref multiply(const Ref& other);
  Ref multiply(int scalar);
  Ref multiplyByMonomial(int degree, int coefficient);

 private:
  void checkSameField(const Ref& other) const {
    if (field_ != other->field_) throw typename Traits::ArgumentError(Traits::kFieldsDiffer);
  }
  Ref make(std::vector<int> coefficients) const {
    return Ref(new GaloisPoly(*field_, Coefficients(std::move(coefficients))));
  }

  const Field* field_;
  Coefficients coefficients_;
};

enum class ReedSolomonOutcome {
  kCorrected,          // no error, or every error corrected
  kBadCodeword,        // a codeword outside the field
  kRemainderZero,      // Euclidean algorithm: r_{i-1} was zero
  kDivisionFailed,     // Euclidean algorithm: a division did not reduce the remainder
  kSigmaTildeZero,     // the error locator's constant term was zero
  kNoErrorLocated,     // errors present, but the error locator has degree 0
  kRootCountMismatch,  // the error locator's degree differs from its number of roots
  kBadLocation,        // an error location outside the block
  kNotACodeword,       // the corrections did not give a codeword
};

template <typename Traits>
GaloisField<Traits>::GaloisField(int primitive, int size)
    : size_(size), exp_(2 * static_cast<std::size_t>(size)), log_(static_cast<std::size_t>(size), 0) {
  int x = 1;
  for (int i = 0; i < size; ++i) {
    exp_[static_cast<std::size_t>(i)] = x;
    x <<= 1;
    if (x >= size) x = (x ^ primitive) & (size - 1);
  }
  for (std::size_t i = static_cast<std::size_t>(size); i < exp_.size(); ++i) exp_[i] = exp_[i - (static_cast<std::size_t>(size) - 1)];
  for (int i = 0; i < size - 1; ++i) log_[static_cast<std::size_t>(exp_[static_cast<std::size_t>(i)])] = i;
  zero_ = PolyRef(new Poly(*this, Coefficients(std::vector<int>{0})));
  one_ = PolyRef(new Poly(*this, Coefficients(std::vector<int>{1})));
}

template <typename Traits>
typename GaloisField<Traits>::PolyRef GaloisField<Traits>::buildMonomial(int degree, int coefficient) const {
  if (degree < 0) {
    if constexpr (Traits::kNegativeBuildMonomialDegree != nullptr) {
      throw typename Traits::ArgumentError(Traits::kNegativeBuildMonomialDegree);
    }
    return zero_;
  }
  if (coefficient == 0) return zero_;
  std::vector<int> coefficients(static_cast<std::size_t>(degree) + 1, 0);
  coefficients[0] = coefficient;
  return PolyRef(new Poly(*this, Coefficients(std::move(coefficients))));
}

template <typename Traits>
GaloisPoly<Traits>::GaloisPoly(const Field& field, Coefficients coefficients) : field_(&field) {
  int n = coefficients.size();
  if (n == 0) throw typename Traits::ArgumentError(Traits::kNoCoefficients);
  if (n > 1 && coefficients[0] == 0) {
    int firstNonZero = 1;
    while (firstNonZero < n && coefficients[firstNonZero] == 0) ++firstNonZero;
    if (firstNonZero == n) {
      coefficients_ = Coefficients(std::vector<int>{0});
    } else {
      coefficients_ = Coefficients(std::vector<int>(coefficients.begin() + firstNonZero, coefficients.end()));
    }
  } else {
    coefficients_ = std::move(coefficients);
  }
}

template <typename Traits>
int GaloisPoly<Traits>::evaluateAt(int a) const {
  if (a == 0) return getCoefficient(0);
  int size = coefficients_.size();
  int result = 0;
  if (a == 1) {
    for (int i = 0; i < size; ++i) result ^= coefficients_[i];
    return result;
  }
  result = coefficients_[0];
  for (int i = 1; i < size; ++i) result = field_->multiply(a, result) ^ coefficients_[i];
  return result;
}

template <typename Traits>
typename GaloisPoly<Traits>::Ref GaloisPoly<Traits>::addOrSubtract(const Ref& other) {
  checkSameField(other);
  if (isZero()) return other;
  if (other->isZero()) return Ref(this);
  const Coefficients* smaller = &coefficients_;
  const Coefficients* larger = &other->coefficients_;
  if (smaller->size() > larger->size()) std::swap(smaller, larger);
  std::vector<int> sum(larger->begin(), larger->end());
  int lengthDiff = larger->size() - smaller->size();
  for (int i = 0; i < smaller->size(); ++i) sum[static_cast<std::size_t>(lengthDiff + i)] ^= (*smaller)[i];
  return make(std::move(sum));
}

template <typename Traits>
typename GaloisPoly<Traits>::Ref GaloisPoly<Traits>::multiply(const Ref& other) {
  checkSameField(other);
  if (isZero() || other->isZero()) return field_->getZero();
  int aLength = coefficients_.size();
  int bLength = other->coefficients_.size();
  std::vector<int> product(static_cast<std::size_t>(aLength + bLength - 1), 0);
  for (int i = 0; i < aLength; ++i) {
    int aCoefficient = coefficients_[i];
    for (int j = 0; j < bLength; ++j) {
      product[static_cast<std::size_t>(i + j)] ^= field_->multiply(aCoefficient, other->coefficients_[j]);
    }
  }
  return make(std::move(product));
}

template <typename Traits>
typename GaloisPoly<Traits>::Ref GaloisPoly<Traits>::multiply(int scalar) {
  if (scalar == 0) return field_->getZero();
  if (scalar == 1) return Ref(this);
  std::vector<int> product(coefficients_.begin(), coefficients_.end());
  for (int& c : product) c = field_->multiply(c, scalar);
  return make(std::move(product));
}

template <typename Traits>
typename GaloisPoly<Traits>::Ref GaloisPoly<Traits>::multiplyByMonomial(int degree, int coefficient) {
  if (degree < 0) throw typename Traits::ArgumentError(Traits::kNegativeMonomialDegree);
  if (coefficient == 0) return field_->getZero();
  int size = coefficients_.size();
  std::vector<int> product(static_cast<std::size_t>(size + degree), 0);
  for (int i = 0; i < size; ++i) product[static_cast<std::size_t>(i)] = field_->multiply(coefficients_[i], coefficient);
  return make(std::move(product));
}

namespace detail {

template <typename Traits>
using PolyRef = typename GaloisPoly<Traits>::Ref;

// The extended Euclidean algorithm on a = x^R and b = the syndrome
// polynomial: the error locator sigma and evaluator omega.
template <typename Traits>
ReedSolomonOutcome runEuclideanAlgorithm(const GaloisField<Traits>& field, PolyRef<Traits> a, PolyRef<Traits> b,
                                         int R, PolyRef<Traits>& sigma, PolyRef<Traits>& omega) {
  if (a->getDegree() < b->getDegree()) std::swap(a, b);
  PolyRef<Traits> rLast = a;
  PolyRef<Traits> r = b;
  PolyRef<Traits> tLast = field.getZero();
  PolyRef<Traits> t = field.getOne();
  while (r->getDegree() >= R / 2) {
    PolyRef<Traits> rLastLast = rLast;
    PolyRef<Traits> tLastLast = tLast;
    rLast = r;
    tLast = t;
    if (rLast->isZero()) return ReedSolomonOutcome::kRemainderZero;
    r = rLastLast;
    PolyRef<Traits> q = field.getZero();
    int dltInverse = field.inverse(rLast->getCoefficient(rLast->getDegree()));
    while (r->getDegree() >= rLast->getDegree() && !r->isZero()) {
      int degreeDiff = r->getDegree() - rLast->getDegree();
      int scale = field.multiply(r->getCoefficient(r->getDegree()), dltInverse);
      q = q->addOrSubtract(field.buildMonomial(degreeDiff, scale));
      r = r->addOrSubtract(rLast->multiplyByMonomial(degreeDiff, scale));
    }
    // Only a constant rLast (possible when R is 1) leaves r this large.
    if (r->getDegree() >= rLast->getDegree()) return ReedSolomonOutcome::kDivisionFailed;
    t = q->multiply(tLast)->addOrSubtract(tLastLast);
  }
  int sigmaTildeAtZero = t->getCoefficient(0);
  if (sigmaTildeAtZero == 0) return ReedSolomonOutcome::kSigmaTildeZero;
  int inverse = field.inverse(sigmaTildeAtZero);
  sigma = t->multiply(inverse);
  omega = r->multiply(inverse);
  return ReedSolomonOutcome::kCorrected;
}

// The syndromes S_i = r(α^(i + b)), i = 0 … twoS − 1, stored at index
// twoS − 1 − i of `out`; true when any is nonzero.
template <typename Traits>
bool syndromes(const GaloisField<Traits>& field, const GaloisPoly<Traits>& r, int twoS, int generatorBase,
               std::vector<int>& out) {
  bool any = false;
  for (int i = 0; i < twoS; ++i) {
    const int eval = r.evaluateAt(field.exp(i + generatorBase));
    out[static_cast<std::size_t>(twoS - 1 - i)] = eval;
    any = any || eval != 0;
  }
  return any;
}

}  // namespace detail

template <typename Traits>
ReedSolomonOutcome decodeReedSolomon(const GaloisField<Traits>& field,
                                     CountedArrayRef<int, typename Traits::Counted>& received, int twoS,
                                     int generatorBase) {
  using PolyRef = detail::PolyRef<Traits>;
  int n = received.size();
  for (int i = 0; i < n; ++i) {
    if (received[i] < 0 || received[i] >= field.getSize()) return ReedSolomonOutcome::kBadCodeword;
  }
  if (twoS <= 0 || n == 0) return ReedSolomonOutcome::kCorrected;

  // The polynomial shares `received`, which is only written once the
  // syndromes have been taken.
  PolyRef poly(new GaloisPoly<Traits>(field, received));
  std::vector<int> syndromeCoefficients(static_cast<std::size_t>(twoS), 0);
  if (!detail::syndromes(field, *poly, twoS, generatorBase, syndromeCoefficients)) return ReedSolomonOutcome::kCorrected;

  PolyRef syndrome(new GaloisPoly<Traits>(
      field, CountedArrayRef<int, typename Traits::Counted>(std::move(syndromeCoefficients))));
  PolyRef sigma;
  PolyRef omega;
  ReedSolomonOutcome euclid =
      detail::runEuclideanAlgorithm<Traits>(field, field.buildMonomial(twoS, 1), syndrome, twoS, sigma, omega);
  if (euclid != ReedSolomonOutcome::kCorrected) return euclid;
  // Errors are present (a syndrome is not 0) but the locator is constant:
  // more errors than the code corrects, nothing to correct them with.
  if (sigma->getDegree() == 0) return ReedSolomonOutcome::kNoErrorLocated;

  // The evaluator of a true error pattern has a lower degree than its
  // locator; anything else came from more errors than the code corrects.
  if (omega->getDegree() >= sigma->getDegree()) return ReedSolomonOutcome::kNotACodeword;

  // Error locations: the inverses of sigma's roots.
  int numErrors = sigma->getDegree();
  std::vector<int> locations;
  if (numErrors == 1) {
    locations.push_back(sigma->getCoefficient(1));
  } else {
    for (int i = 1; i < field.getSize() && static_cast<int>(locations.size()) < numErrors; ++i) {
      if (sigma->evaluateAt(i) == 0) locations.push_back(field.inverse(i));
    }
    if (static_cast<int>(locations.size()) != numErrors) return ReedSolomonOutcome::kRootCountMismatch;
  }

  // Error values (Forney), then the corrections in the order of the locations.
  std::size_t s = locations.size();
  std::vector<int> magnitudes(s);
  for (std::size_t i = 0; i < s; ++i) {
    int xiInverse = field.inverse(locations[i]);
    int denominator = 1;
    for (std::size_t j = 0; j < s; ++j) {
      if (i != j) denominator = field.multiply(denominator, 1 ^ field.multiply(locations[j], xiInverse));
    }
    magnitudes[i] = field.multiply(omega->evaluateAt(xiInverse), field.inverse(denominator));
    if (generatorBase != 0) magnitudes[i] = field.multiply(magnitudes[i], xiInverse);
  }
  for (std::size_t i = 0; i < s; ++i) {
    int position = n - 1 - field.log(locations[i]);
    if (position < 0 || position >= n) return ReedSolomonOutcome::kBadLocation;
    received[position] ^= magnitudes[i];
  }
  // A full-length block has no position outside it, so a locator of too
  // many errors can still find all its roots: only a codeword is corrected.
  PolyRef corrected(new GaloisPoly<Traits>(field, received));
  std::vector<int> after(static_cast<std::size_t>(twoS), 0);
  if (detail::syndromes(field, *corrected, twoS, generatorBase, after)) {
    return ReedSolomonOutcome::kNotACodeword;
  }
  return ReedSolomonOutcome::kCorrected;
}

}  // namespace barcode
