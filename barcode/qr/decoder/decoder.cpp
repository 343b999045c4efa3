/*
 * Decodes one QR symbol from its module matrix. The parser reads the version, the format
 * information and the codewords, and DataBlock splits the codewords into blocks. correctErrors
 * repairs each block through the member Reed-Solomon decoder. The data codewords of all blocks are
 * then joined in block order and handed to DecodedBitStreamParser. status is set to 1 first and
 * lowered to 0 only when a block cannot be corrected.
 */
#include "barcode/qr/decoder/decoder.h"

#include "barcode/qr/decoder/bit_matrix_parser.h"
#include "barcode/qr/decoder/data_block.h"
#include "barcode/qr/decoder/decoded_bit_stream_parser.h"

namespace qrlib::qrcode {

Ref<DecoderResult> Decoder::decode(BitMatrix& bits, int& status) {
  status = 1;
  std::size_t dimension = bits.getDimension();
  // Valid sizes are 4k + 1 from 21 up: 21 and 25 pass, 17 is too small, and 22 and 23 fail the
  // low-bits test.
  if (dimension < 21 || (dimension & 0x03) != 1) return Ref<DecoderResult>();

  BitMatrixParser parser(bits);
  const Version* version = parser.readVersion();
  if (version == nullptr) return Ref<DecoderResult>();
  Ref<FormatInformation> formatInfo = parser.readFormatInformation();
  if (!formatInfo) return Ref<DecoderResult>();
  const ErrorCorrectionLevel& ecLevel = formatInfo->getErrorCorrectionLevel();

  ArrayRef<std::uint8_t> codewords = parser.readCodewords();
  std::vector<Ref<DataBlock>> dataBlocks = DataBlock::getDataBlocks(codewords, version, ecLevel);

  int totalBytes = 0;
  for (const Ref<DataBlock>& block : dataBlocks) totalBytes += block->getNumDataCodewords();
  ArrayRef<std::uint8_t> resultBytes(totalBytes);
  int resultOffset = 0;
  for (const Ref<DataBlock>& block : dataBlocks) {
    ArrayRef<std::uint8_t> codewordBytes = block->getCodewords();
    int numDataCodewords = block->getNumDataCodewords();
    if (!correctErrors(codewordBytes, numDataCodewords)) {
      status = 0;
      return Ref<DecoderResult>();
    }
    for (int i = 0; i < numDataCodewords; ++i) resultBytes[resultOffset++] = codewordBytes[i];
  }
  return DecodedBitStreamParser::decode(resultBytes, version, ecLevel);
}

bool Decoder::correctErrors(ArrayRef<std::uint8_t> codewordBytes, int numDataCodewords) {
  int numCodewords = codewordBytes.size();
  ArrayRef<int> codewordInts(numCodewords);
  for (int i = 0; i < numCodewords; ++i) codewordInts[i] = codewordBytes[i];
  // The EC count is the block size less its data, e.g. 26 - 19 = 7. Only outcome 1 is accepted,
  // and bytes are written back only after it, so a failed block keeps its bytes.
  if (rsDecoder_.decode(codewordInts, numCodewords - numDataCodewords) != 1) return false;
  for (int i = 0; i < numDataCodewords; ++i) codewordBytes[i] = static_cast<std::uint8_t>(codewordInts[i]);
  return true;
}

}  // namespace qrlib::qrcode
