// qrlib::qrcode::ErrorCorrectionLevel: the four error-correction levels of a
// QR symbol, as constants L (ordinal 0, format bits 1, "L"), M (1, 0, "M"),
// Q (2, 3, "Q") and H (3, 2, "H").
//
// `forBits` maps the two-bit code of the format information to its level
// (code 0 is M, 1 L, 2 H, 3 Q) and throws `ReaderException` "Ellegal error
// correction level bits" for any other value.
//
// The constants are immutable and live for the whole program; any thread.
#pragma once

namespace qrlib::qrcode {

class ErrorCorrectionLevel {
 public:
  static const ErrorCorrectionLevel L;
  static const ErrorCorrectionLevel M;
  static const ErrorCorrectionLevel Q;
  static const ErrorCorrectionLevel H;
  static constexpr int N_LEVELS = 4;

  static const ErrorCorrectionLevel& forBits(int bits);

  int ordinal() const { return ordinal_; }
  int bits() const { return bits_; }
  const char* name() const { return name_; }

  ErrorCorrectionLevel(const ErrorCorrectionLevel&) = delete;
  ErrorCorrectionLevel& operator=(const ErrorCorrectionLevel&) = delete;

 private:
  constexpr ErrorCorrectionLevel(int ordinal, int bits, const char* name)
      : ordinal_(ordinal), bits_(bits), name_(name) {}

  int ordinal_;
  int bits_;
  const char* name_;
};

}  // namespace qrlib::qrcode
