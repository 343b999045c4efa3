// ImageSource: a picture's file, whole bytes or read at offsets, that answers
// its type, its properties, the image and thumbnails without taking in more
// of it than it needs.
//
//   auto source = ImageSource::withReader(representation->size(),
//       [rep](std::uint8_t* b, std::int64_t at, std::size_t n, OptionalError* e) {
//         return rep->getBytes(b, at, n, e); });
//   ThumbnailOptions options;
//   options.maxPixelSize = 700;
//   options.withTransform = true;
//   ImagePtr thumb = source->createThumbnail(options);  // 4000 × 3000, EXIF 6: 525 × 700
//
// A thumbnail is the picture scaled so that its longer side is
// `maxPixelSize` pixels (the shorter one rounded to the nearest pixel, at
// least 1); a picture no larger stays at its size, and no maximum (or one
// below 1) means the full size. With `withTransform` the EXIF orientation is applied to the
// pixels (the longer side still `maxPixelSize`); without, the pixels stay as
// stored. Either way the thumbnail's orientation is Up and its scale 1. A
// JPEG is decoded at the smallest of libjpeg's scales M/8 that is no smaller
// than the thumbnail (`scaledDecoding`, on unless a caller measures without
// it) and then resampled (stb_image_resize); the file's embedded thumbnail is
// never used.
//
// `createImage` is the full picture as stored (orientation Up, scale 1), as
// the platform's image sources answer it; `Image::imageWithData` is the one
// that keeps the EXIF orientation on the image.
//
// Threads: one thread at a time per source; it keeps what it read of the
// header. Ownership: a reader is kept (and whatever it holds) for the
// source's life; the source holds a copy of the bytes it was made with.
// Failure: `type()` None and `count()` 0 for anything but JPEG and PNG;
// `properties` answers an empty dictionary and the others nullptr, with
// `error` filled in the codec's domain (codec.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"

namespace platform {

struct ThumbnailOptions {
  std::optional<int> maxPixelSize;  // none: full size
  bool withTransform = false;       // apply the EXIF orientation
  bool scaledDecoding = true;       // libjpeg's scaled decoding where it fits
};

class ImageSource {
 public:
  static std::shared_ptr<ImageSource> withData(Bytes data);
  static std::shared_ptr<ImageSource> withReader(std::int64_t size, ByteSource::Reader reader);

  ImageFormat format() const { return format_; }
  // "public.jpeg", "public.png", or "" for anything else.
  std::string type() const { return typeIdentifier(format_); }
  // Pictures in the file: 1 for JPEG and PNG, else 0.
  std::size_t count() const { return format_ == ImageFormat::None ? 0 : 1; }

  // The picture's properties (image_properties.h).
  Value properties(OptionalError* error = nullptr);
  ImagePtr createImage(OptionalError* error = nullptr);
  ImagePtr createThumbnail(const ThumbnailOptions& options, OptionalError* error = nullptr);

 private:
  ImageSource(Bytes data, std::int64_t size, ByteSource::Reader reader);
  bool loadHeader(OptionalError* error);

  Bytes data_;
  ByteSource source_;
  ImageFormat format_ = ImageFormat::None;
  bool headerLoaded_ = false;
  int width_ = 0;
  int height_ = 0;
  Value exifProperties_;  // orientation and sub-dictionaries
};

}  // namespace platform
