// qrlib::qrcode::Mode: the segment modes of a QR bit stream, with their 4-bit
// indicators and the width of their character count for versions 1 to 9,
// 10 to 26 and 27 to 40.
//
//   TERMINATOR 0000, NUMERIC 0001 (10/12/14), ALPHANUMERIC 0010 (9/11/13),
//   STRUCTURED_APPEND 0011, BYTE 0100 (8/16/16), FNC1_FIRST_POSITION 0101,
//   ECI 0111, KANJI 1000 (8/10/12), FNC1_SECOND_POSITION 1001,
//   HANZI 1101 (8/10/12, GB/T 18284).
//
// `forBits` answers `BACK` (name "0") for every indicator without a mode:
// 0110, 1010, 1011, 1100, 1110, 1111 and anything outside 0 to 15.
// The constants are immutable, constant-initialised; any thread.
#pragma once

namespace qrlib::qrcode {

class Mode {
 public:
  static const Mode TERMINATOR;
  static const Mode NUMERIC;
  static const Mode ALPHANUMERIC;
  static const Mode STRUCTURED_APPEND;
  static const Mode BYTE;
  static const Mode FNC1_FIRST_POSITION;
  static const Mode ECI;
  static const Mode KANJI;
  static const Mode FNC1_SECOND_POSITION;
  static const Mode HANZI;
  static const Mode BACK;

  static const Mode& forBits(int bits);

  int getCharacterCountBits(int versionNumber) const {
    if (versionNumber <= 9) return characterCountBitsForVersions_[0];
    if (versionNumber <= 26) return characterCountBitsForVersions_[1];
    return characterCountBitsForVersions_[2];
  }
  int getBits() const { return bits_; }
  const char* getName() const { return name_; }

  Mode(const Mode&) = delete;
  Mode& operator=(const Mode&) = delete;

 private:
  constexpr Mode(int small, int medium, int large, int bits, const char* name)
      : characterCountBitsForVersions_{small, medium, large}, bits_(bits), name_(name) {}

  int characterCountBitsForVersions_[3];
  int bits_;
  const char* name_;
};

}  // namespace qrlib::qrcode
