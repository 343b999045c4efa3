/*
 * Decodes corrected QR data codewords into a byte string. decode reads a 4-bit mode indicator,
 * then, by mode, either a header that it drops or a version-dependent character count followed by
 * a segment. A segment reader appends that segment to the shared text. A failing reader, an
 * indicator with no mode or a zero count ends decoding with a null result. An FNC1 indicator sets
 * a flag that every later alphanumeric segment receives.
 */
#include "barcode/qr/decoder/decoded_bit_stream_parser.h"

#include "barcode/qr/decoder/mode.h"

namespace qrlib::qrcode {
namespace {

constexpr char kGroupSeparator = 0x1D;

// Reads an ECI designator and drops it; false when its first byte has the
// top three bits set.
bool skipECIDesignator(BitSource& bits) {
  // Example: a first byte of 0x85 has top bits 10, so one more byte completes the designator.
  int firstByte = bits.readBits(8);
  if ((firstByte & 0x80) == 0) return true;  // 7-bit designator
  if ((firstByte & 0xC0) == 0x80) {          // 14 bits
    bits.readBits(8);
    return true;
  }
  if ((firstByte & 0xE0) == 0xC0) {  // 21 bits
    bits.readBits(16);
    return true;
  }
  return false;
}

}  // namespace

Ref<DecoderResult> DecodedBitStreamParser::decode(ArrayRef<std::uint8_t> bytes, const Version* version,
                                                  const ErrorCorrectionLevel& ecLevel) {
  BitSource bits(bytes);
  std::string text;
  std::vector<ArrayRef<std::uint8_t>> byteSegments;
  bool fc1InEffect = false;
  int versionNumber = version->getVersionNumber();

  // Fewer than 4 bits cannot hold a mode indicator, so 0 to 3 bits after the last segment are
  // ignored.
  while (bits.available() >= 4) {
    const Mode* mode = &Mode::forBits(bits.readBits(4));
    // Indicators with no mode map to BACK, which rejects the whole stream.
    if (mode == &Mode::BACK) return Ref<DecoderResult>();
    if (mode == &Mode::TERMINATOR) break;
    // Neither FNC1 form reads an application indicator, so the next 4 bits are the next mode
    // indicator.
    if (mode == &Mode::FNC1_FIRST_POSITION || mode == &Mode::FNC1_SECOND_POSITION) {
      fc1InEffect = true;
    } else if (mode == &Mode::STRUCTURED_APPEND) {
      bits.readBits(16);  // symbol sequence and parity
    } else if (mode == &Mode::ECI) {
      if (!skipECIDesignator(bits)) return Ref<DecoderResult>();
    } else if (mode == &Mode::HANZI) {
      int subset = bits.readBits(4);
      // The Hanzi count follows the 4-bit subset field, with a width set by mode and version.
      int count = bits.readBits(mode->getCharacterCountBits(versionNumber));
      if (count == 0) return Ref<DecoderResult>();
      // Only the GB 2312 subset is read; after another subset the data bits
      // are read as the next mode indicator.
      if (subset == 1 && !decodeHanziSegment(bits, text, count)) return Ref<DecoderResult>();
    } else {
      int count = bits.readBits(mode->getCharacterCountBits(versionNumber));
      if (count == 0) return Ref<DecoderResult>();
      bool decoded = false;
      if (mode == &Mode::NUMERIC) {
        decoded = decodeNumericSegment(bits, text, count);
      } else if (mode == &Mode::ALPHANUMERIC) {
        decoded = decodeAlphanumericSegment(bits, text, count, fc1InEffect);
      } else if (mode == &Mode::BYTE) {
        decoded = decodeByteSegment(bits, text, count, byteSegments);
      } else if (mode == &Mode::KANJI) {
        decoded = decodeKanjiSegment(bits, text, count);
      }
      if (!decoded) return Ref<DecoderResult>();
    }
  }

  // The result keeps the raw codewords, the text, each byte segment in stream order and the
  // level's name.
  ArrayRef<ArrayRef<std::uint8_t>> segments(std::move(byteSegments));
  return Ref<DecoderResult>(
      new DecoderResult(bytes, Ref<String>(new String(std::move(text))), segments, ecLevel.name()));
}

bool DecodedBitStreamParser::decodeNumericSegment(BitSource& bits, std::string& text, int count) {
  std::string digits;
  digits.reserve(static_cast<std::size_t>(count));
  // Three digits take 10 bits, two take 7 and one takes 4. A count of 5 therefore reads 10 + 7
  // bits.
  while (count >= 3) {
    if (bits.available() < 10) return false;
    int threeDigitsBits = bits.readBits(10);
    if (threeDigitsBits >= 1000) return false;
    digits += ALPHANUMERIC_CHARS[threeDigitsBits / 100];
    digits += ALPHANUMERIC_CHARS[(threeDigitsBits / 10) % 10];
    digits += ALPHANUMERIC_CHARS[threeDigitsBits % 10];
    count -= 3;
  }
  if (count == 2) {
    if (bits.available() < 7) return false;
    int twoDigitsBits = bits.readBits(7);
    if (twoDigitsBits >= 100) return false;
    digits += ALPHANUMERIC_CHARS[twoDigitsBits / 10];
    digits += ALPHANUMERIC_CHARS[twoDigitsBits % 10];
  } else if (count == 1) {
    if (bits.available() < 4) return false;
    int digitBits = bits.readBits(4);
    if (digitBits >= 10) return false;
    digits += ALPHANUMERIC_CHARS[digitBits];
  }
  text += digits;
  return true;
}

bool DecodedBitStreamParser::decodeAlphanumericSegment(BitSource& bits, std::string& text, int count,
                                                       bool fc1InEffect) {
  std::string characters;
  characters.reserve(static_cast<std::size_t>(count));
  while (count > 1) {
    // Two characters take 11 bits as 45 × first + second. For example, 462 is 10 × 45 + 12, which
    // gives AC.
    int nextTwoCharsBits = bits.readBits(11);
    if (nextTwoCharsBits >= 45 * 45) return false;
    characters += ALPHANUMERIC_CHARS[nextTwoCharsBits / 45];
    characters += ALPHANUMERIC_CHARS[nextTwoCharsBits % 45];
    count -= 2;
  }
  if (count == 1) {
    int charBits = bits.readBits(6);
    if (charBits >= 45) return false;
    characters += ALPHANUMERIC_CHARS[charBits];
  }
  if (fc1InEffect) {
    std::string rewritten;
    rewritten.reserve(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
      // Example: A%%B%C becomes A%B, then the separator 0x1D, then C. A lone % at the very end
      // also becomes the separator.
      if (characters[i] != '%') {
        rewritten += characters[i];
      } else if (i + 1 < characters.size() && characters[i + 1] == '%') {
        rewritten += '%';
        ++i;
      } else {
        rewritten += kGroupSeparator;
      }
    }
    characters.swap(rewritten);
  }
  text += characters;
  return true;
}

bool DecodedBitStreamParser::decodeByteSegment(BitSource& bits, std::string& text, int count,
                                               std::vector<ArrayRef<std::uint8_t>>& byteSegments) {
  // The 64-bit product keeps a large count from overflowing int before it is compared with the
  // bits left.
  if (8LL * count > bits.available()) return false;
  ArrayRef<std::uint8_t> readBytes(count);
  for (int i = 0; i < count; ++i) readBytes[i] = static_cast<std::uint8_t>(bits.readBits(8));
  // The bytes go into the text unchanged, and each segment is also kept on its own in
  // byteSegments.
  text.append(reinterpret_cast<const char*>(readBytes.begin()), static_cast<std::size_t>(count));
  byteSegments.push_back(readBytes);
  return true;
}

bool DecodedBitStreamParser::decodeKanjiSegment(BitSource& bits, std::string& text, int count) {
  std::string pairs(2 * static_cast<std::size_t>(count), '\0');
  for (int i = 0; i < count; ++i) {
    int twoBytes = bits.readBits(13);
    // The 13 bits hold high × 0xC0 + low. Adding 0x8140 below 0x1F00 and 0xC140 from there on
    // restores the Shift_JIS pair. Example: 0xD9F is 18 × 0xC0 + 0x1F, so 0x121F + 0x8140 =
    // 0x935F.
    int assembledTwoBytes = ((twoBytes / 0x0C0) << 8) | (twoBytes % 0x0C0);
    assembledTwoBytes += assembledTwoBytes < 0x01F00 ? 0x08140 : 0x0C140;  // Shift_JIS
    pairs[2 * i] = static_cast<char>(assembledTwoBytes >> 8);
    pairs[2 * i + 1] = static_cast<char>(assembledTwoBytes);
  }
  text += pairs;
  return true;
}

bool DecodedBitStreamParser::decodeHanziSegment(BitSource& bits, std::string& text, int count) {
  if (13LL * count > bits.available()) return false;
  std::string pairs(2 * static_cast<std::size_t>(count), '\0');
  for (int i = 0; i < count; ++i) {
    int twoBytes = bits.readBits(13);
    // Same scheme with 0x60. Example: 0x122F is 48 × 0x60 + 0x2F, which gives 0x302F. That is
    // 0x0A00 or above, so adding 0xA6A1 gives 0xD6D0.
    int assembledTwoBytes = ((twoBytes / 0x060) << 8) | (twoBytes % 0x060);
    // Rows 0xA1 to 0xAA of GB 2312 are the first ten values of the high part.
    assembledTwoBytes += assembledTwoBytes < 0x00A00 ? 0x0A1A1 : 0x0A6A1;
    pairs[2 * i] = static_cast<char>(assembledTwoBytes >> 8);
    pairs[2 * i + 1] = static_cast<char>(assembledTwoBytes);
  }
  text += pairs;
  return true;
}

}  // namespace qrlib::qrcode
