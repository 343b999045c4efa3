// The result of decoding one QR symbol, and the counted text it carries.
//
// `qrlib::String`: one byte string (no character-set conversion: numeric and
// alphanumeric data as ASCII, byte segments unchanged, Kanji as Shift_JIS
// pairs, Hanzi as GB 2312 pairs). `getText` returns it.
//
// `qrlib::DecoderResult`, made by the bit-stream parser after a successful
// decode:
// - rawBytes: the corrected data codewords of all blocks, concatenated;
// - text: the decoded text;
// - byteSegments: the bytes of every byte-mode segment, in order;
// - ecLevel: the error-correction level's name, "L", "M", "Q" or "H";
// - centerX, centerY, dimension, pointX/pointY (bottom-left, top-left and
//   top-right finder-pattern centres and the alignment pattern, in image
//   coordinates) and modules (one byte per module of the largest symbol,
//   177 × 177): the position of the symbol in its image, filled by the QR
//   reader that found it; zero until then.
//
// Ownership: both are counted (qrlib::Counted) and held through `Ref`.
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "barcode/qr/common/counted.h"

namespace qrlib {

using String = barcode::CountedString<Counted>;

class DecoderResult : public Counted {
 public:
  static constexpr int kModuleBytes = 177 * 177;

  DecoderResult(ArrayRef<std::uint8_t> rawBytes, Ref<String> text,
                ArrayRef<ArrayRef<std::uint8_t>> byteSegments, std::string ecLevel);

  ArrayRef<std::uint8_t> getRawBytes() const { return rawBytes_; }
  Ref<String> getText() const { return text_; }
  ArrayRef<ArrayRef<std::uint8_t>> getByteSegments() const { return byteSegments_; }
  const std::string& getEcLevel() const { return ecLevel_; }

  int centerX = 0;
  int centerY = 0;
  int dimension = 0;
  int pointX[4] = {};
  int pointY[4] = {};
  std::uint8_t modules[kModuleBytes] = {};

 private:
  ArrayRef<std::uint8_t> rawBytes_;
  Ref<String> text_;
  ArrayRef<ArrayRef<std::uint8_t>> byteSegments_;
  std::string ecLevel_;
};

}  // namespace qrlib
