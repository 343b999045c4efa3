// qrlib::qrcode::DataMask: the eight data mask patterns of QR symbols
// (ISO/IEC 18004), one subclass per mask reference. `isMasked(i, j)` tells
// whether the module of row i, column j is inverted by the mask;
// `unmaskBitMatrix` flips every such module of a matrix in place (function
// patterns included).
//
// `forReference(r)` returns the shared mask r (0 to 7); other references
// throw `IllegalArgumentException` "reference must be between 0 and 7".
// The shared masks are immutable and live for the whole program; any thread.
#pragma once

#include <cstddef>

#include "barcode/qr/common/bit_matrix.h"

namespace qrlib::qrcode {

class DataMask {
 public:
  virtual ~DataMask() = default;
  virtual bool isMasked(std::size_t i, std::size_t j) const = 0;
  void unmaskBitMatrix(BitMatrix& bits) const;

  static const DataMask& forReference(int reference);
};

class DataMask000 final : public DataMask {
 public:
  bool isMasked(std::size_t i, std::size_t j) const override { return ((i + j) % 2) == 0; }
};
class DataMask001 final : public DataMask {
 public:
  bool isMasked(std::size_t i, std::size_t) const override { return (i % 2) == 0; }
};
class DataMask010 final : public DataMask {
 public:
  bool isMasked(std::size_t, std::size_t j) const override { return j % 3 == 0; }
};
class DataMask011 final : public DataMask {
 public:
  bool isMasked(std::size_t i, std::size_t j) const override { return (i + j) % 3 == 0; }
};
class DataMask100 final : public DataMask {
 public:
  bool isMasked(std::size_t i, std::size_t j) const override { return ((i / 2 + j / 3) % 2) == 0; }
};
class DataMask101 final : public DataMask {
 public:
  bool isMasked(std::size_t i, std::size_t j) const override { return (i * j) % 2 + (i * j) % 3 == 0; }
};
class DataMask110 final : public DataMask {
 public:
  bool isMasked(std::size_t i, std::size_t j) const override { return (((i * j) % 2 + (i * j) % 3) % 2) == 0; }
};
class DataMask111 final : public DataMask {
 public:
  bool isMasked(std::size_t i, std::size_t j) const override { return (((i + j) % 2 + (i * j) % 3) % 2) == 0; }
};

}  // namespace qrlib::qrcode
