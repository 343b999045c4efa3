/*
 * Bridges a camera frame or a still picture to the barcode library's decode calls and turns the
 * fixed result records into a VDSymbolSet. A VDImage is built first: it either borrows a luma
 * plane or owns an RGBA8 copy of a picture. Its vdImg() record goes to VDDecode or
 * VDDecodeBigImage together with one of two file-static arrays of three records. setOf then reads
 * at most three of those records and turns each readable text into a VDSymbol through symbolOf.
 * The scanner keeps the resulting set until its next scan of the same kind.
 */
#include "scan/kit/VDImageScanner.h"

#include <algorithm>
#include <cstring>

#include "platform/text/encoding.h"
#include "scan/kit/ferrikSingleTon.h"

namespace {

// Each static array is shared by every scanner using that entry point, so its records must be
// turned into symbols before another decode is handed the same array.
constexpr int kResultArea = 3;
// One result area per entry point: the capture queue uses the frame area, the
// main thread the picture area.
VDarResult gFrameResults[kResultArea];
VDarResult gPictureResults[kResultArea];

// Record i of an area as a symbol; nothing when its text cannot be read.
std::optional<VDSymbol> symbolOf(const VDarResult& r, int i, bool picture) {
  // strnlen bounds the read by the buffer size, so a text with no terminating zero is taken up to
  // the end of the array and no further.
  auto text = VDTextFromBytes(std::string_view(r.text, strnlen(r.text, sizeof r.text)));
  if (!text) return std::nullopt;
  platform::Bytes bits;
  // Only a camera-frame QR result carries its module matrix.
  if (!picture && r.type == VD_TYPE_TWO_D && r.subType >= 21 && r.subType <= 177) {
    auto n = static_cast<std::size_t>(r.subType) * static_cast<std::size_t>(r.subType);
    bits.assign(r.bitStream, r.bitStream + n);
  }
  // A picture result's width and height are not used: it gets a 1 × 1 rect at its x, y.
  platform::Rect bounds = picture ? platform::Rect{{double(r.bounds.x), double(r.bounds.y)}, {1, 1}}
                                  : platform::Rect{{double(r.bounds.x), double(r.bounds.y)},
                                                   {double(r.bounds.width), double(r.bounds.height)}};
  // The record's index serves as both the type name and the count.
  return VDSymbol(std::to_string(i), std::move(*text), std::move(bits), i, bounds, r.type, r.subType);
}

std::shared_ptr<VDSymbolSet> setOf(const VDarResult* area, int count, bool picture) {
  std::vector<VDSymbol> symbols;
  // A count above the area size is capped at three. An unreadable record is skipped, but the
  // others keep their own index: with record 1 unreadable, the set holds symbols "0" and "2".
  for (int i = 0; i < std::min(count, kResultArea); ++i) {
    if (auto s = symbolOf(area[i], i, picture)) symbols.push_back(std::move(*s));
  }
  // No readable record gives a null set rather than an empty one, so callers test the pointer.
  if (symbols.empty()) return nullptr;
  return std::make_shared<VDSymbolSet>(std::move(symbols));
}

bool hasCurrentScreen() { return ferrikSingleTon::sharedInstance().currentFerrikVC() != nullptr; }

}  // namespace

// The first encoding that decodes wins, so bytes that are valid UTF-8 are never read as GB 18030.
std::optional<std::string> VDTextFromBytes(std::string_view bytes) {
  if (auto utf8 = platform::decode(bytes, platform::TextEncoding::utf8)) return utf8;
  if (auto gb = platform::decode(bytes, platform::TextEncoding::gb18030)) return gb;
  return platform::decode(bytes, platform::TextEncoding::gb2312);
}

VDImage::VDImage(std::uint8_t* luma, platform::Size size, int bytesPerRow, bool precise) {
  img_.width = static_cast<std::int32_t>(size.width);
  img_.height = static_cast<std::int32_t>(size.height);
  img_.bytesPerRow = bytesPerRow;
  img_.pixels = luma;
  img_.isBuffer = 1;
  img_.scaleToWorking = precise ? 0 : 1;
}

std::unique_ptr<VDImage> VDImage::withPicture(const VDPicture& p, bool precise) {
  // Rejects missing bytes, non-positive sizes, pixel widths other than 1 to 4, and rows shorter
  // than their pixels.
  if (!p.bytes || p.width <= 0 || p.height <= 0 || p.bytesPerPixel < 1 || p.bytesPerPixel > 4) return nullptr;
  if (p.bytesPerRow < p.width * p.bytesPerPixel) return nullptr;
  std::unique_ptr<VDImage> image(new VDImage);
  auto& img = image->img_;
  img.width = p.width;
  img.height = p.height;
  img.isBuffer = 0;
  img.scaleToWorking = precise ? 0 : 1;
  auto w = static_cast<std::size_t>(p.width), h = static_cast<std::size_t>(p.height);
  if (p.bytesPerPixel == 4) {
    img.bytesPerRow = p.bytesPerRow;
    // Only the bytes up to the last pixel of the last row are copied, and the source stride is
    // kept; e.g. width 10, height 3, stride 48 copies 48 × 2 + 40 = 136 bytes.
    image->copy_.assign(p.bytes, p.bytes + static_cast<std::size_t>(p.bytesPerRow) * (h - 1) + w * 4);
  } else {
    // Redrawn into RGBA8: gray, gray with alpha, or RGB.
    img.bytesPerRow = static_cast<std::int32_t>(w * 4);
    image->copy_.resize(w * 4 * h);
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* src = p.bytes + y * static_cast<std::size_t>(p.bytesPerRow);
      std::uint8_t* dst = image->copy_.data() + y * w * 4;
      for (std::size_t x = 0; x < w; ++x, src += p.bytesPerPixel, dst += 4) {
        switch (p.bytesPerPixel) {
          case 1: dst[0] = dst[1] = dst[2] = src[0]; dst[3] = 255; break;
          case 2: dst[0] = dst[1] = dst[2] = src[0]; dst[3] = src[1]; break;
          default: dst[0] = src[0]; dst[1] = src[1]; dst[2] = src[2]; dst[3] = 255; break;
        }
      }
    }
  }
  // pixels points into copy_, so copy_ must not be resized afterwards. The object itself only
  // moves as a unique_ptr, so the vector's storage stays where it is.
  img.pixels = image->copy_.data();
  return image;
}

std::unique_ptr<VDImage> VDImage::withImage(const platform::Image& picture, bool precise) {
  const platform::Bitmap& bitmap = picture.bitmap();
  if (bitmap.isEmpty()) return nullptr;
  return withPicture({bitmap.pixels.data(), bitmap.width, bitmap.height, static_cast<int>(bitmap.bytesPerRow()), 4},
                     precise);
}

long VDImageScanner::scanImage(VDImage* image, int scanMode) {
  // The current-screen check is repeated before and after the decode. If the screen is lost after
  // setOf, the call answers 0 while results_ still holds the set.
  if (!hasCurrentScreen()) return 0;
  // Cleared first so that a failed or skipped decode never leaves the previous frame's symbols
  // behind.
  results_.reset();
  if (image) {
    if (!hasCurrentScreen()) return 0;
    std::int32_t count = 0;
    std::int32_t answer = VDDecode(image->vdImg(), gFrameResults, kResultArea, &count, scanMode);
    if (!hasCurrentScreen()) return 0;
    // Only an answer of 1 counts as success; count comes back through the pointer.
    if (answer == 1) results_ = setOf(gFrameResults, count, false);
  }
  if (!hasCurrentScreen() || !results_) return 0;
  return results_->count();
}

long VDImageScanner::scanBigImage(VDImage* image) {
  bigResults_.reset();
  if (!image) return 0;
  std::int32_t count = 0;
  if (VDDecodeBigImage(image->vdImg(), gPictureResults, kResultArea, &count) == 1) {
    bigResults_ = setOf(gPictureResults, count, true);
  }
  return bigResults_ ? bigResults_->count() : 0;
}

std::optional<std::string> scanQRImage::scanImage(const platform::ImagePtr& picture) {
  if (!picture) return std::nullopt;
  auto image = VDImage::withImage(*picture, false);
  if (!image) return std::nullopt;
  VDImageScanner scanner;
  // A count of at least 1 means bigResults() holds a non-empty set, so front() is the first
  // readable record.
  if (scanner.scanBigImage(image.get()) < 1) return std::nullopt;
  return scanner.bigResults()->set().front().data();
}
