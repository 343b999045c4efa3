// Counted texts and results of the DataMatrix reader.
//
// - `String`: one byte string with no character-set conversion (the
//   bit-stream parser puts raw byte values into it); `getText` returns it.
// - `ZDecoderResult`, the symbol decoder's output: rawBytes (the data
//   codewords after error correction), text, byte segments and an
//   error-correction-level text (both left empty by the DataMatrix decoder).
// - `ZResult`, one decoded symbol as the front end records it: text, rawBytes,
//   resultPoints and format (`ZBarcodeFormat`; the front end stores
//   DATA_MATRIX, 6).
//
// All counted (ZCounted) and immutable after construction; one thread at a
// time.
#pragma once

#include <string>

#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/result_point.h"

namespace dmlib::core {

enum ZBarcodeFormat : int { DATA_MATRIX = 6 };

using String = barcode::CountedString<ZCounted>;

class ZDecoderResult : public ZCounted {
 public:
  ZDecoderResult(ZArrayRef<char> rawBytes, ZRef<String> text)
      : rawBytes_(std::move(rawBytes)), text_(std::move(text)) {}

  ZArrayRef<char> getRawBytes() const { return rawBytes_; }
  ZRef<String> getText() const { return text_; }
  ZArrayRef<ZArrayRef<char>> getByteSegments() const { return byteSegments_; }
  const std::string& getEcLevel() const { return ecLevel_; }

 private:
  ZArrayRef<char> rawBytes_;
  ZRef<String> text_;
  ZArrayRef<ZArrayRef<char>> byteSegments_;
  std::string ecLevel_;
};

class ZResult : public ZCounted {
 public:
  ZResult(ZRef<String> text, ZArrayRef<char> rawBytes, ZArrayRef<ZRef<ZResultPoint>> resultPoints,
          ZBarcodeFormat format)
      : text_(std::move(text)), rawBytes_(std::move(rawBytes)), resultPoints_(std::move(resultPoints)),
        format_(format) {}

  ZRef<String> getText() const { return text_; }
  ZArrayRef<char> getRawBytes() const { return rawBytes_; }
  ZArrayRef<ZRef<ZResultPoint>> getResultPoints() const { return resultPoints_; }
  ZBarcodeFormat getBarcodeFormat() const { return format_; }

 private:
  ZRef<String> text_;
  ZArrayRef<char> rawBytes_;
  ZArrayRef<ZRef<ZResultPoint>> resultPoints_;
  ZBarcodeFormat format_;
};

}  // namespace dmlib::core
