/*
 * Moves the raw bytes, text, byte segments and level name into the result; the position fields
 * keep their zero defaults.
 */
#include "barcode/qr/common/decoder_result.h"

#include <utility>

namespace qrlib {

DecoderResult::DecoderResult(ArrayRef<std::uint8_t> rawBytes, Ref<String> text,
                             ArrayRef<ArrayRef<std::uint8_t>> byteSegments, std::string ecLevel)
    : rawBytes_(std::move(rawBytes)),
      text_(std::move(text)),
      byteSegments_(std::move(byteSegments)),
      ecLevel_(std::move(ecLevel)) {}

}  // namespace qrlib
