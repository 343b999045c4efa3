// dmlib::core::datamatrix::ZDecodedBitStreamParser: turns the corrected data
// codewords of a DataMatrix (ECC 200) symbol into its message, following the
// encodation schemes of ISO/IEC 16022: ASCII (digit pairs, upper shift, FNC1
// as the byte 29, the macro 05 and 06 headers), C40, Text, ANSI X12, EDIFACT
// and Base 256 (unrandomised, with one- or two-codeword lengths).
//
// The text is a byte string without character-set conversion; upper-shifted
// characters and Base 256 bytes are single bytes of 128 and more. The macro
// header and trailer are the literal letters "[)>RS05GS" … "RSEOT", the
// trailer put after all other text. Structured append, reader programming
// and ECI codewords are skipped (the ECI number is then read as ordinary
// ASCII codewords).
//
// `decode(codewords)` returns a new `ZDecoderResult` whose raw bytes are the
// codewords given. Every error throws `ZFormatException` and ends the symbol:
// "Not enough bits to decode" (ASCII codeword 0); "Not to be used in ASCII
// encodation" (242 to 253, 255, and 254 unless it is the last codeword);
// "decodeC40Segment: Upper Shift" / "decodeTextSegment: Upper Shift" (a
// shift-2 value of 28, 29 or 31 and above); "decodeC40Segment: no case" /
// "decodeTextSegment: no case" (a value past its character table: a basic
// value of 40, a Text shift-3 value of 32 and above); "decodeAnsiX12Segment:
// no case" (an X12 value of 40 and above); "byteSegments" (a Base 256
// segment longer than the codewords left). No table and no codeword is read
// out of bounds.
//
// Static and stateless; any thread.
#pragma once

#include <string>

#include "barcode/dataMatrix/core/bit_source.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/results.h"

namespace dmlib::core::datamatrix {

class ZDecodedBitStreamParser {
 public:
  // Encodation modes, as the segment readers return them.
  enum Mode { PAD_ENCODE = 0, ASCII_ENCODE, C40_ENCODE, TEXT_ENCODE, ANSIX12_ENCODE, EDIFACT_ENCODE, BASE256_ENCODE };

  static ZRef<ZDecoderResult> decode(ZArrayRef<char> bytes);

  static Mode decodeAsciiSegment(ZBitSource& bits, std::string& result, std::string& resultTrailer);
  static void decodeC40Segment(ZBitSource& bits, std::string& result);
  static void decodeTextSegment(ZBitSource& bits, std::string& result);
  static void decodeAnsiX12Segment(ZBitSource& bits, std::string& result);
  static void decodeEdifactSegment(ZBitSource& bits, std::string& result);
  static void decodeBase256Segment(ZBitSource& bits, std::string& result);

  // The basic, shift 2 and shift 3 sets of C40 and Text; the first three
  // entries of the basic sets stand for the shift values and are never
  // emitted.
  static constexpr char C40_BASIC_SET_CHARS[40] = {'*', '*', '*', ' ', '0', '1', '2', '3', '4', '5',
                                                   '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F',
                                                   'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                                   'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};
  static constexpr char C40_SHIFT2_SET_CHARS[27] = {'!', '"', '#', '$', '%', '&', '\'', '(', ')', '*',
                                                    '+', ',', '-', '.', '/', ':', ';', '<', '=', '>',
                                                    '?', '@', '[', '\\', ']', '^', '_'};
  static constexpr char TEXT_BASIC_SET_CHARS[40] = {'*', '*', '*', ' ', '0', '1', '2', '3', '4', '5',
                                                    '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f',
                                                    'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
                                                    'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
  static constexpr char TEXT_SHIFT3_SET_CHARS[32] = {'`', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                                     'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
                                                     'V', 'W', 'X', 'Y', 'Z', '{', '|', '}', '~', '\x7f'};
};

}  // namespace dmlib::core::datamatrix
