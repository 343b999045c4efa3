// The kit's bridge to the barcode library (barcode/vd_decode.h): VDImage
// wraps one input record around a camera luma plane or a picture,
// VDImageScanner calls the library's two entry points and turns their result
// records into VDSymbol objects of a VDSymbolSet, and scanQRImage reads the
// first QR code of a picture in one call.
//
// Texts: the library hands over the decoder's bytes; a record's text is read
// as UTF-8, else as GB 18030, else as GB 2312; a text none of them reads
// gives no symbol (`VDTextFromBytes`).
//
// Bit streams: only a camera-frame QR result carries one (its module matrix,
// `subType` x `subType` bytes); every other result (DataMatrix,
// one-dimensional, a picture's QR) has an empty bit stream and length 0.
//
// Pictures: the still-image entry point reads four bytes per pixel; a
// picture of one, two or three bytes per pixel (gray, gray and alpha, RGB) is
// redrawn into RGBA8 first. A picture whose rows are shorter than its pixels
// gives no image (nothing is read outside it).
//
// Threads: `scanImage` on the capture queue (one frame at a time),
// `scanBigImage` and `scanQRImage` on the main thread; a scanner is used by
// one thread at a time. Each entry point has its own static result area of
// three records. Ownership: a VDImage over a camera plane borrows the plane
// (valid while the caller keeps it locked); a picture's VDImage owns its
// copy. Failure: nothing found answers 0 symbols; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/vd_decode.h"
#include "platform/core/value.h"
#include "platform/image/geometry.h"
#include "platform/image/image.h"

// The text rule: UTF-8, else GB 18030, else GB 2312; none of them: nothing.
std::optional<std::string> VDTextFromBytes(std::string_view bytes);

// A picture's pixels as they lie in memory: `bytesPerPixel` 1 (gray), 2
// (gray, alpha), 3 (RGB) or 4 (RGBA).
struct VDPicture {
  const std::uint8_t* bytes = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  int bytesPerPixel = 4;
};

class VDImage {
 public:
  // A camera luma plane: isBuffer 1, scaleToWorking unless `precise`; the
  // caller sets the region of interest.
  VDImage(std::uint8_t* luma, platform::Size size, int bytesPerRow, bool precise);
  // A picture: its bytes copied, redrawn into RGBA8 when they are not four
  // bytes per pixel. Nothing for a picture with no pixels or rows too short.
  static std::unique_ptr<VDImage> withPicture(const VDPicture& picture, bool precise);
  static std::unique_ptr<VDImage> withImage(const platform::Image& image, bool precise);

  VDarImage* vdImg() { return &img_; }

 private:
  VDImage() = default;
  VDarImage img_{};
  std::vector<std::uint8_t> copy_;
};

class VDSymbol {
 public:
  VDSymbol(std::string typeName, std::string data, platform::Bytes bitStream, int count, platform::Rect bounds,
           int type, int subType)
      : typeName_(std::move(typeName)), data_(std::move(data)), bitStream_(std::move(bitStream)), count_(count),
        bounds_(bounds), type_(type), subType_(subType) {}
  const std::string& typeName() const { return typeName_; }
  const std::string& data() const { return data_; }
  const platform::Bytes& bitStream() const { return bitStream_; }
  int count() const { return count_; }
  const platform::Rect& bounds() const { return bounds_; }
  int type() const { return type_; }
  int subType() const { return subType_; }

 private:
  std::string typeName_, data_;
  platform::Bytes bitStream_;
  int count_;
  platform::Rect bounds_;
  int type_, subType_;
};

class VDSymbolSet {
 public:
  explicit VDSymbolSet(std::vector<VDSymbol> set) : set_(std::move(set)) {}
  int count() const { return static_cast<int>(set_.size()); }
  const std::vector<VDSymbol>& set() const { return set_; }
  auto begin() const { return set_.begin(); }
  auto end() const { return set_.end(); }

 private:
  std::vector<VDSymbol> set_;
};

class VDImageScanner {
 public:
  // A camera frame; 0 when the kit has no current scan screen before or after
  // the decode, else the number of symbols (kept as `results`).
  long scanImage(VDImage* image, int scanMode);
  // A picture (QR only); the number of symbols (kept as `bigResults`).
  long scanBigImage(VDImage* image);
  const std::shared_ptr<VDSymbolSet>& results() const { return results_; }
  const std::shared_ptr<VDSymbolSet>& bigResults() const { return bigResults_; }

 private:
  std::shared_ptr<VDSymbolSet> results_, bigResults_;
};

// The first QR code of a picture: its text, or nothing.
class scanQRImage {
 public:
  static std::optional<std::string> scanImage(const platform::ImagePtr& picture);
};
