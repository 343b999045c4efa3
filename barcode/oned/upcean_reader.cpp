#include "barcode/oned/upcean_reader.h"

UPCEANReader::UPCEANReader(int W, int H, int scanMode) : W_(W), H_(H), scanMode_(scanMode) {}

VDarResult UPCEANReader::read(const std::uint8_t* gray, int x0, int y0, int x1, int y1, int orientation) {
  VDarResult result{};
  result.type = VD_TYPE_NONE;
  return result;
}
