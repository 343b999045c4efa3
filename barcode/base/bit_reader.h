// Reading a byte array as a stream of bits, most significant bit of each byte
// first: the arithmetic shared by the QR and DataMatrix bit sources.
//
// `readBitsMsbFirst(bytes, byteOffset, bitOffset, n)` returns the next n bits
// (1 to 32) and advances the position (byteOffset, the index of the next
// byte; bitOffset, 0 to 7, the bits of that byte already read). The caller
// has checked that n bits are left; elements are taken as bytes (0 to 255)
// whatever their type.
//
// Plain function; any thread.
#pragma once

#include <cstdint>

namespace barcode {

template <typename Bytes>
std::uint32_t readBitsMsbFirst(const Bytes& bytes, int& byteOffset, int& bitOffset, int numBits) {
  auto byteAt = [&bytes](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])); };
  std::uint32_t result = 0;
  // What is left of the current byte.
  if (bitOffset > 0) {
    const int bitsLeft = 8 - bitOffset;
    const int toRead = numBits < bitsLeft ? numBits : bitsLeft;
    const int bitsToNotRead = bitsLeft - toRead;
    const std::uint32_t mask = (0xFFu >> (8 - toRead)) << bitsToNotRead;
    result = (byteAt(byteOffset) & mask) >> bitsToNotRead;
    numBits -= toRead;
    bitOffset += toRead;
    if (bitOffset == 8) {
      bitOffset = 0;
      ++byteOffset;
    }
  }
  // Whole bytes, then the top bits of the next one.
  while (numBits >= 8) {
    result = (result << 8) | byteAt(byteOffset);
    ++byteOffset;
    numBits -= 8;
  }
  if (numBits > 0) {
    const int bitsToNotRead = 8 - numBits;
    const std::uint32_t mask = (0xFFu >> bitsToNotRead) << bitsToNotRead;
    result = (result << numBits) | ((byteAt(byteOffset) & mask) >> bitsToNotRead);
    bitOffset += numBits;
  }
  return result;
}

}  // namespace barcode
