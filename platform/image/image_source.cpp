/*
 * Wraps a picture's bytes, or a reader, in a ByteSource and sniffs the format at construction, but
 * reads nothing more until properties or a thumbnail is asked for. loadHeader then reads only the
 * JPEG or PNG header and caches the pixel size and EXIF dictionary, so later calls skip that read.
 * createThumbnail works out the target size, picks a libjpeg scale, decodes, resamples to the
 * exact target and may then apply the EXIF orientation.
 */
#include "platform/image/image_source.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/image/bitmap_ops.h"
#include "platform/image/image_properties.h"

namespace platform {

// A reader takes precedence. Without one, the ByteSource points into data_, which is already
// filled because data_ is declared before source_.
ImageSource::ImageSource(Bytes data, std::int64_t size, ByteSource::Reader reader)
    : data_(std::move(data)),
      source_(reader ? ByteSource(size, std::move(reader)) : ByteSource(data_.data(), data_.size())) {
  format_ = source_.format();
}

std::shared_ptr<ImageSource> ImageSource::withData(Bytes data) {
  return std::shared_ptr<ImageSource>(new ImageSource(std::move(data), 0, nullptr));
}

std::shared_ptr<ImageSource> ImageSource::withReader(std::int64_t size, ByteSource::Reader reader) {
  if (!reader) return withData({});
  return std::shared_ptr<ImageSource>(new ImageSource({}, size, std::move(reader)));
}

bool ImageSource::loadHeader(OptionalError* error) {
  if (headerLoaded_) return true;
  if (format_ == ImageFormat::JPEG) {
    auto header = readJPEGHeader(source_, error);
    if (!header) return false;
    width_ = header->width;
    height_ = header->height;
    exifProperties_ = propertiesFromExif(header->exif.data(), header->exif.size());
  } else if (format_ == ImageFormat::PNG) {
    auto size = readPNGSize(source_, error);
    if (!size) return false;
    width_ = size->first;
    height_ = size->second;
    // PNG is given no EXIF dictionary, so its properties hold only the pixel size.
    exifProperties_ = Value(Dict{});
  } else {
    if (error) *error = imageError(kImageUnsupportedFormatError, "The data is neither JPEG nor PNG");
    return false;
  }
  headerLoaded_ = true;
  return true;
}

Value ImageSource::properties(OptionalError* error) {
  if (!loadHeader(error)) return Value(Dict{});
  Value out = exifProperties_;
  out[kCGImagePropertyPixelWidth] = Value(width_);
  out[kCGImagePropertyPixelHeight] = Value(height_);
  return out;
}

ImagePtr ImageSource::createImage(OptionalError* error) {
  ThumbnailOptions full;
  return createThumbnail(full, error);
}

ImagePtr ImageSource::createThumbnail(const ThumbnailOptions& options, OptionalError* error) {
  if (!loadHeader(error)) return nullptr;
  int width = width_;
  int height = height_;
  const int longest = std::max(width_, height_);
  // For 4000 x 3000 at 700, factor is 0.175: width gets 700 exactly, and height is lround(525.0) =
  // 525. On a square picture the >= gives width the maximum and height the factor's rounding.
  if (options.maxPixelSize && *options.maxPixelSize > 0 && longest > *options.maxPixelSize) {
    const double factor = static_cast<double>(*options.maxPixelSize) / longest;
    width = width_ >= height_ ? *options.maxPixelSize : std::max(1, static_cast<int>(std::lround(width_ * factor)));
    height = height_ > width_ ? *options.maxPixelSize : std::max(1, static_cast<int>(std::lround(height_ * factor)));
  }
  std::optional<Bitmap> bitmap;
  if (format_ == ImageFormat::JPEG) {
    int eighths = 8;
    if (options.scaledDecoding) {
      // The smallest of libjpeg's scales that loses no pixel of the result.
      for (int m = 1; m < 8; ++m) {
        // This is the ceiling of size × m/8. For 4000 x 3000 and a 700 x 525 target, m=1 gives 500
        // x 375 (too small), while m=2 gives 1000 x 750, so eighths is 2.
        const std::int64_t w = (static_cast<std::int64_t>(width_) * m + 7) / 8;
        const std::int64_t h = (static_cast<std::int64_t>(height_) * m + 7) / 8;
        if (w >= width && h >= height) {
          eighths = m;
          break;
        }
      }
    }
    bitmap = decodeJPEG(source_, eighths, error);
  } else {
    bitmap = decodePNG(source_, error);
  }
  if (!bitmap) return nullptr;
  // A scaled decode rarely lands on the target, so resampling brings it to exactly width x height.
  // A picture already at the target size is kept as decoded.
  if (bitmap->width != width || bitmap->height != height) *bitmap = resizeBitmap(*bitmap, width, height);
  if (options.withTransform) {
    // Orientation is applied after resizing, so 700 x 525 with orientation 6 becomes 525 x 700.
    // std::as_const selects the const lookup on the cached dictionary.
    const auto orientation = orientationFromExif(std::as_const(exifProperties_)[kCGImagePropertyOrientation].intValue());
    if (orientation != ImageOrientation::Up) *bitmap = orientedBitmap(*bitmap, orientation);
  }
  return Image::withBitmap(std::move(*bitmap));
}

}  // namespace platform
