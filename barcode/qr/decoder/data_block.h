// qrlib::qrcode::DataBlock: one error-correction block of a QR symbol, its
// data codewords followed by its error-correction codewords.
//
// `getDataBlocks(rawCodewords, version, level)` splits the codewords read
// from a symbol into its blocks, undoing the interleave: the data codewords
// were dealt to the blocks in turn (the longer blocks, last in the list, take
// one more), then the error-correction codewords likewise. It throws
// `IllegalArgumentException` "rawCodewordsOffset != rawCodewords.length" when
// the array does not hold exactly the version's codewords, before reading it
// ("Data block sizes differ by more than 1" guards the table).
//
// Counted; the block owns its codeword array. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/qr/common/counted.h"
#include "barcode/qr/decoder/error_correction_level.h"
#include "barcode/qr/decoder/version.h"

namespace qrlib::qrcode {

class DataBlock : public Counted {
 public:
  DataBlock(int numDataCodewords, ArrayRef<std::uint8_t> codewords)
      : numDataCodewords_(numDataCodewords), codewords_(std::move(codewords)) {}

  static std::vector<Ref<DataBlock>> getDataBlocks(ArrayRef<std::uint8_t> rawCodewords, const Version* version,
                                                   const ErrorCorrectionLevel& ecLevel);

  int getNumDataCodewords() const { return numDataCodewords_; }
  ArrayRef<std::uint8_t> getCodewords() const { return codewords_; }

 private:
  int numDataCodewords_;
  ArrayRef<std::uint8_t> codewords_;
};

}  // namespace qrlib::qrcode
