/*
 * Turns a gray frame into DataMatrix results. The frame is wrapped as a locator view, candidate
 * boxes are located and ranked, and each ranked box is then binarised at its own Otsu level,
 * detected and decoded in order.
 */
#include "barcode/dataMatrix/main_decode.h"

#include <exception>

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/decoder/decoder.h"
#include "barcode/dataMatrix/detector/detector.h"

namespace dmlib {

void decode(const SImage& image, const std::vector<SRect>& boxes, std::vector<core::ZRef<core::ZResult>>& results) {
  using namespace core;
  for (const SRect& box : boxes) {
    // Otsu's lower class, levels up to t, is dark (as in the locator): with
    // "below t", a picture of only two levels would have no dark pixel.
    const int t = otsu(image.data, image.stride, box);
    ZRef<ZBitMatrix> bits(new ZBitMatrix(box.width, box.height));
    for (int y = 0; y < box.height; ++y) {
      for (int x = 0; x < box.width; ++x) {
        // Bit (x, y) is relative to the box's corner, so the detector sees only the box.
        if (image.at(box.x + x, box.y + y) <= t) bits->set(x, y);
      }
    }
    ZRef<ZDetectorResult> detected = datamatrix::ZDataMatrixDetector(bits).detect();
    ZRef<ZDecoderResult> decoded = datamatrix::ZDataMatrixDecoder().decode(detected->getBits());
    ZArrayRef<ZRef<ZResultPoint>> points = detected->getPoints();
    points[0] = ZRef<ZResultPoint>(new ZResultPoint(box.x, box.y));
    // Point 3 lies one past the box's last pixel: a box at 179 with width 121 gives 300.
    points[3] = ZRef<ZResultPoint>(new ZResultPoint(box.x + box.width, box.y + box.height));
    results.emplace_back(new ZResult(decoded->getText(), decoded->getRawBytes(), points, DATA_MATRIX));
  }
}

void dataMatrixMainDecode(const VDarImage& image, std::vector<core::ZRef<core::ZResult>>& results) noexcept {
  try {
    SImage view;
    view.width = image.width;
    view.height = image.height;
    view.stride = image.bytesPerRow;
    // Type 1 is the only type the locator accepts; any other yields no boxes.
    view.type = 1;
    view.data = image.pixels;
    AVGRectContainer container;
    getPossibleDMRegion(view, container);
    std::vector<SRect> boxes;
    getTopNDMRegion(view, container, 6, boxes);
    decode(view, boxes, results);
  } catch (const core::ZException&) {
  } catch (const std::exception&) {
  }
}

}  // namespace dmlib
