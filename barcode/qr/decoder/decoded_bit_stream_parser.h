// qrlib::qrcode::DecodedBitStreamParser: turns the corrected data codewords
// of a QR symbol into its text (ISO/IEC 18004 segments, plus the Hanzi mode of
// GB/T 18284 under indicator 1101).
//
// The text is a byte string with no character-set conversion: numeric and
// alphanumeric segments give ASCII, byte segments their bytes unchanged,
// Kanji segments Shift_JIS pairs and Hanzi segments GB 2312 pairs, in stream
// order. ECI designators and structured-append headers are read and dropped;
// FNC1 (first or second position) makes alphanumeric segments turn "%%" into
// "%" and any other "%" into the group separator 0x1D.
//
// `decode` returns a new result, or null (never a partial text, never an
// exception) when: a mode indicator has no mode; an ECI designator starts
// with three set bits; a character count is 0; a numeric segment runs short
// of bits or holds a group out of range; an alphanumeric pair is 2025 or more
// or a single value 45 or more; a byte or Hanzi segment claims more bits than
// are left. Running short elsewhere is no error: fewer than 4 bits at a
// segment boundary end the stream, and a structured-append header or an
// alphanumeric or Kanji segment that runs out reads zeros (digit zero, 0x8140).
//
// Static and stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "barcode/qr/common/bit_source.h"
#include "barcode/qr/common/counted.h"
#include "barcode/qr/common/decoder_result.h"
#include "barcode/qr/decoder/error_correction_level.h"
#include "barcode/qr/decoder/version.h"

namespace qrlib::qrcode {

class DecodedBitStreamParser {
 public:
  // The 45 characters of the alphanumeric table in value order; the numeric
  // digits are its first ten.
  static constexpr char ALPHANUMERIC_CHARS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

  static Ref<DecoderResult> decode(ArrayRef<std::uint8_t> bytes, const Version* version,
                                   const ErrorCorrectionLevel& ecLevel);

  // Each appends count characters (count bytes for a byte segment) to text,
  // or answers false and appends nothing.
  static bool decodeNumericSegment(BitSource& bits, std::string& text, int count);
  static bool decodeAlphanumericSegment(BitSource& bits, std::string& text, int count, bool fc1InEffect);
  static bool decodeByteSegment(BitSource& bits, std::string& text, int count,
                                std::vector<ArrayRef<std::uint8_t>>& byteSegments);
  static bool decodeKanjiSegment(BitSource& bits, std::string& text, int count);
  static bool decodeHanziSegment(BitSource& bits, std::string& text, int count);
};

}  // namespace qrlib::qrcode
