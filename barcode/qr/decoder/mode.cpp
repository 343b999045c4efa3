/*
 * Defines each mode with its three character-count widths and its four-bit indicator, and maps an
 * indicator back to its mode constant.
 */
#include "barcode/qr/decoder/mode.h"

namespace qrlib::qrcode {

constinit const Mode Mode::TERMINATOR(0, 0, 0, 0x00, "TERMINATOR");
constinit const Mode Mode::NUMERIC(10, 12, 14, 0x01, "NUMERIC");
constinit const Mode Mode::ALPHANUMERIC(9, 11, 13, 0x02, "ALPHANUMERIC");
constinit const Mode Mode::STRUCTURED_APPEND(0, 0, 0, 0x03, "STRUCTURED_APPEND");
constinit const Mode Mode::BYTE(8, 16, 16, 0x04, "BYTE");
constinit const Mode Mode::FNC1_FIRST_POSITION(0, 0, 0, 0x05, "FNC1_FIRST_POSITION");
constinit const Mode Mode::ECI(0, 0, 0, 0x07, "ECI");
constinit const Mode Mode::KANJI(8, 10, 12, 0x08, "KANJI");
constinit const Mode Mode::FNC1_SECOND_POSITION(0, 0, 0, 0x09, "FNC1_SECOND_POSITION");
constinit const Mode Mode::HANZI(8, 10, 12, 0x0D, "HANZI");
constinit const Mode Mode::BACK(0, 0, 0, -1, "0");  // no indicator of its own

const Mode& Mode::forBits(int bits) {
  switch (bits) {
    case 0x0: return TERMINATOR;
    case 0x1: return NUMERIC;
    case 0x2: return ALPHANUMERIC;
    case 0x3: return STRUCTURED_APPEND;
    case 0x4: return BYTE;
    case 0x5: return FNC1_FIRST_POSITION;
    case 0x7: return ECI;
    case 0x8: return KANJI;
    case 0x9: return FNC1_SECOND_POSITION;
    case 0xD: return HANZI;
    // Every value without a case (0x6, 0xA to 0xC, 0xE, 0xF and anything outside 0 to 15) lands on
    // BACK. BACK's bits are -1, so callers cannot tell those indicators apart.
    default: return BACK;
  }
}

}  // namespace qrlib::qrcode
