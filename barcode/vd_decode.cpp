/*
 * Implements the two C entry points. VDDecode passes a camera frame to a reader held in a
 * function-local static, and VDDecodeBigImage passes a still picture to a separate QR reader held
 * the same way. Each entry point first checks its pointers, then does its work inside
 * barcode_entry::runGuarded, and a run that fails answers "nothing found". Frame results leave the
 * reader's working coordinates through imageBox, and DataMatrix texts are merged by
 * joinDataMatrixTexts.
 */
#include "barcode/vd_decode.h"

#include <memory>
#include <set>
#include <string>

#include "barcode/reader/entry.h"
#include "barcode/reader/qr_image.h"
#include "barcode/reader/reader.h"
#include "barcode/reader/records.h"

namespace {

// The library's two slots: created by the first call with an image, kept
// until the process ends.
std::unique_ptr<Reader>& frameReader() {
  static std::unique_ptr<Reader> reader;
  return reader;
}

std::unique_ptr<QRImage>& stillReader() {
  static std::unique_ptr<QRImage> reader;
  return reader;
}

// The whole record is reset before the type is set, so no field from an earlier result stays in
// the caller's first record.
void nothingFound(VDarResult& first, int32_t& count) {
  first = VDarResult{};
  first.type = VD_TYPE_NONE;
  count = 0;
}

void decodeFrame(const VDarImage& image, VDarResult& first, int32_t& count, int32_t scanMode) {
  // The region is checked before the reader is created or replaced, so a refused frame never
  // discards the kept reader.
  if (!Reader::regionInside(image)) return nothingFound(first, count);
  std::unique_ptr<Reader>& reader = frameReader();
  if (!reader || !reader->fits(image)) reader = std::make_unique<Reader>(image, scanMode);
  if (!reader->canRead(image)) return nothingFound(first, count);

  const VDarResult r = reader->read(image, scanMode);
  // When the reader has gathered DataMatrix slots, their joined text replaces the single result's
  // text. The slot count is cleared afterwards, so the next frame's join starts from zero slots.
  if (r.subType == VD_SUBTYPE_DATA_MATRIX && reader->dataMatrixCount() > 0) {
    first = r;
    first.type = VD_TYPE_TWO_D;
    first.bounds = barcode_entry::imageBox(r.bounds, image);
    setText(first.text, barcode_entry::joinDataMatrixTexts(&reader->dataMatrixSlot(0), reader->dataMatrixCount()));
    reader->clearDataMatrixCount();
    count = 1;
    return;
  }
  first = r;
  if (r.type < 0 || r.text[0] == '\0') {  // a record without text is no symbol
    first.type = VD_TYPE_NONE;
    count = 0;
    return;
  }
  first.bounds = barcode_entry::imageBox(r.bounds, image);
  count = 1;
}

}  // namespace

namespace barcode_entry {

// There are three cases, and only roi.width sets the scale for both axes. With roi
// (100,200,720,720) and box (10,20,30,40), f is 1.5 and the result is (115,230,45,60). With roi
// (5,7,640,480), the box is only offset, giving (15,27,30,40).
VDarRect imageBox(VDarRect box, const VDarImage& image) {
  const VDarRect& roi = image.roi;
  float f;
  if (image.scaleToWorking != 0) {
    f = static_cast<float>(static_cast<double>(roi.width) / Reader::kWorkingSide);
  } else if (roi.width == Reader::kReducedRegion && roi.height == Reader::kReducedRegion) {
    f = 1.5f;
  } else {
    box.x += roi.x;
    box.y += roi.y;
    return box;
  }
  return {roi.x + static_cast<int32_t>(f * static_cast<float>(box.x)),
          roi.y + static_cast<int32_t>(f * static_cast<float>(box.y)), static_cast<int32_t>(f * static_cast<float>(box.width)),
          static_cast<int32_t>(f * static_cast<float>(box.height))};
}

// The set drops duplicates and orders texts by std::string comparison. {"B","A"} gives "#A#B",
// {"X","X"} gives "#X", and a count of 0 gives "".
std::string joinDataMatrixTexts(const VDarResult* slots, int count) {
  std::set<std::string> texts;
  for (int i = 0; i < count; ++i) texts.insert(slots[i].text);
  std::string joined;
  for (const std::string& text : texts) {
    joined += '#';
    joined += text;
  }
  return joined;
}

}  // namespace barcode_entry

extern "C" int32_t VDDecode(const VDarImage* image, VDarResult* results, int32_t capacity, int32_t* count,
                            int32_t scanMode) {
  if (image == nullptr || results == nullptr || count == nullptr) return 0;
  // If the guarded run fails, nothingFound overwrites anything decodeFrame wrote before the
  // failure.
  if (!barcode_entry::runGuarded([&] { decodeFrame(*image, results[0], *count, scanMode); })) {
    nothingFound(results[0], *count);
  }
  return 1;
}

extern "C" int32_t VDDecodeBigImage(const VDarImage* image, VDarResult* results, int32_t capacity, int32_t* count) {
  if (image == nullptr || results == nullptr || count == nullptr) return 0;
  const bool ran = barcode_entry::runGuarded([&] {
    std::unique_ptr<QRImage>& reader = stillReader();
    if (!reader) reader = std::make_unique<QRImage>();
    *count = 0;
    // The caller's records stay untouched when nothing is found.
    const VDarResult r = reader->decode(image->pixels, image->width, image->height, image->bytesPerRow);
    // A negative type leaves the caller's records unwritten, and *count keeps the 0 set above.
    if (r.type < 0) return;
    results[0] = r;
    *count = 1;
  });
  if (!ran) *count = 0;
  return 1;
}
