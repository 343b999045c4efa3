/*
 * Builds the 32 masked format codes at compile time, then matches the two 15-bit format words read
 * from a symbol against them by Hamming distance. A match becomes a FormatInformation holding the
 * level and the data mask. decodeFormatInformation runs the matcher on the words as read. Only if
 * that yields null does it run again on both words XORed with the mask.
 */
#include "barcode/qr/decoder/format_information.h"

#include <climits>

namespace qrlib::qrcode {
namespace {

// BCH (15,5) code of a 5-bit format value, masked for QR symbols.
constexpr int formatCode(int value) {
  // Long division by the generator over bits 14 to 10 leaves the 10-bit remainder. For value 1,
  // 0x400 ^ 0x537 gives 0x137, so the code is 0x537, and masked it is 0x5125.
  int remainder = value << 10;
  for (int bit = 14; bit >= 10; --bit) {
    if (remainder & (1 << bit)) remainder ^= 0x537 << (bit - 10);
  }
  return ((value << 10) | remainder) ^ FormatInformation::FORMAT_INFO_MASK_QR;
}

constexpr std::array<std::pair<int, int>, FormatInformation::N_FORMAT_INFO_DECODE_LOOKUPS> makeLookup() {
  std::array<std::pair<int, int>, FormatInformation::N_FORMAT_INFO_DECODE_LOOKUPS> lookup{};
  for (int value = 0; value < FormatInformation::N_FORMAT_INFO_DECODE_LOOKUPS; ++value) {
    lookup[value] = {formatCode(value), value};
  }
  return lookup;
}

}  // namespace

const std::array<std::pair<int, int>, FormatInformation::N_FORMAT_INFO_DECODE_LOOKUPS>
    FormatInformation::FORMAT_INFO_DECODE_LOOKUP = makeLookup();

FormatInformation::FormatInformation(int formatInfo)
    : errorCorrectionLevel_(&ErrorCorrectionLevel::forBits((formatInfo >> 3) & 0x03)),
      dataMask_(formatInfo & 0x07) {}

int FormatInformation::numBitsDiffering(std::uint32_t a, std::uint32_t b) {
  std::uint32_t difference = a ^ b;
  int count = 0;
  // Eight nibbles cover all 32 bits of the XOR.
  for (int i = 0; i < 8; ++i) count += BITS_SET_IN_HALF_BYTE[(difference >> (4 * i)) & 0x0F];
  return count;
}

Ref<FormatInformation> FormatInformation::decodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2) {
  Ref<FormatInformation> result = doDecodeFormatInformation(maskedFormatInfo1, maskedFormatInfo2);
  if (result) return result;
  return doDecodeFormatInformation(maskedFormatInfo1 ^ FORMAT_INFO_MASK_QR, maskedFormatInfo2 ^ FORMAT_INFO_MASK_QR);
}

Ref<FormatInformation> FormatInformation::doDecodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2) {
  int bestDifference = INT_MAX;
  int bestFormatInfo = 0;
  for (const auto& [targetInfo, value] : FORMAT_INFO_DECODE_LOOKUP) {
    // An exact hit on either word wins at once, even when the other word lies closer to another
    // code.
    if (targetInfo == maskedFormatInfo1 || targetInfo == maskedFormatInfo2) {
      return Ref<FormatInformation>(new FormatInformation(value));
    }
    int bitsDifference = numBitsDiffering(maskedFormatInfo1, targetInfo);
    if (bitsDifference < bestDifference) {
      bestFormatInfo = value;
      bestDifference = bitsDifference;
    }
    // Equal words are measured only once.
    if (maskedFormatInfo1 != maskedFormatInfo2) {
      bitsDifference = numBitsDiffering(maskedFormatInfo2, targetInfo);
      if (bitsDifference < bestDifference) {
        bestFormatInfo = value;
        bestDifference = bitsDifference;
      }
    }
  }
  // At most 3 differing bits are accepted; beyond that this pass yields null.
  if (bestDifference <= 3) return Ref<FormatInformation>(new FormatInformation(bestFormatInfo));
  return Ref<FormatInformation>();
}

}  // namespace qrlib::qrcode
