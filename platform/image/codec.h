// Codecs: JPEG (libjpeg-turbo) and PNG (libpng), the only formats the system
// reads or writes. Anything else decodes to nothing.
//
// Decoding reads from a `ByteSource` (whole bytes, or a reader of a given
// size called at offsets, such as the photo library's `getBytes`) and makes a
// `Bitmap` (image.h). It fails with an error in `kImageErrorDomain`, never a
// crash: libjpeg's and libpng's error exits are kept inside the codec. A
// picture whose header declares more than `kMaxImagePixels` pixels is refused
// before any pixel memory is taken; so is a progressive JPEG of more than
// `kMaxJPEGScans` scans (a small file that would take minutes).
//
// JPEG quality: the platform's quality from 0.0 to 1.0 becomes libjpeg's
// quality from 1 to 100 by one rule, `libjpegQuality`:
//   quality q → clamp(round(q × 100), 1, 100); a quality that is not a
//   number counts as 0.
// So 1.0 → 100, 0.9 → 90, 0.5 → 50, 0.3 → 30 and 0.0 → 1 (libjpeg's lowest).
// Alpha does not travel in a JPEG: colours are written as if premultiplied,
// so transparent parts come out black. A greyscale JPEG holds the luma
// (0.299 R + 0.587 G + 0.114 B) of the colours so taken.
//
// PNG: written with alpha when any pixel is not opaque, else as RGB; read to
// RGBA8 (grey, palettes, 16 bits and transparency chunks converted).
//
// Threads: any; the functions keep no state. A ByteSource is used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/image/image.h"

namespace platform {

inline constexpr const char* kImageErrorDomain = "PlatformImageErrorDomain";
inline constexpr std::int64_t kImageUnsupportedFormatError = 1;  // not JPEG or PNG
inline constexpr std::int64_t kImageMalformedError = 2;          // the codec refused the data
inline constexpr std::int64_t kImageTruncatedError = 3;          // the data ended early
inline constexpr std::int64_t kImageTooLargeError = 4;           // over kMaxImagePixels or kMaxJPEGScans
inline constexpr std::int64_t kImageReadError = 5;               // the reader failed (its error under NSUnderlyingError)
inline constexpr std::int64_t kImageEncodeError = 6;             // no data could be made

// 64 Mi pixels (256 MiB of RGBA): far above any camera picture of the phone.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{64} << 20;
inline constexpr int kMaxJPEGScans = 500;

enum class ImageFormat { None, JPEG, PNG };

// The format named by the data's first bytes.
ImageFormat imageFormatOf(const std::uint8_t* data, std::size_t size);
// The platform's type identifier: "public.jpeg", "public.png", "" for None.
std::string typeIdentifier(ImageFormat format);

// Bytes to decode: whole, or read at offsets. A reader answers the count
// copied; fewer than asked before the end, or an error, is a failed read.
class ByteSource {
 public:
  using Reader = std::function<std::size_t(std::uint8_t* buffer, std::int64_t offset, std::size_t length,
                                           OptionalError* error)>;
  // Over bytes the caller keeps alive while the source is used.
  ByteSource(const std::uint8_t* data, std::size_t size);
  explicit ByteSource(const Bytes& data) : ByteSource(data.data(), data.size()) {}
  ByteSource(std::int64_t size, Reader reader);

  std::int64_t size() const { return size_; }
  // Reads exactly `length` bytes at `offset` (or up to the end): the count
  // read; a failure of the reader fills `error`.
  std::size_t read(std::int64_t offset, std::uint8_t* buffer, std::size_t length, OptionalError* error) const;
  // The first bytes (at most 16), for the format.
  ImageFormat format() const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::int64_t size_ = 0;
  Reader reader_;
};

// An error of kImageErrorDomain with the description.
Error imageError(std::int64_t code, const std::string& description);

// ---- JPEG ----

struct JPEGHeader {
  int width = 0;
  int height = 0;
  int components = 0;  // 1 grey, 3 colour, 4 CMYK
  bool progressive = false;
  Bytes exif;  // the APP1 "Exif" segment's payload (from "Exif\0\0" on); empty when none
};

// The header (size, components, EXIF) without decoding pixels.
std::optional<JPEGHeader> readJPEGHeader(const ByteSource& source, OptionalError* error = nullptr);
// Decodes the pixels, scaled by `scaleEighths` / 8 (1 to 8) with libjpeg's
// scaled decoding: the size is the full size times that, rounded up.
std::optional<Bitmap> decodeJPEG(const ByteSource& source, int scaleEighths = 8, OptionalError* error = nullptr);

// The platform's JPEG quality as libjpeg's (see above).
int libjpegQuality(double quality);

struct JPEGOptions {
  double quality = 1.0;  // the platform's scale
  bool progressive = false;
  bool greyscale = false;
  // Image properties (image_properties.h) written as an EXIF segment; null
  // for none.
  Value properties;
};
std::optional<Bytes> encodeJPEG(const Bitmap& bitmap, const JPEGOptions& options, OptionalError* error = nullptr);

// ---- PNG ----

std::optional<Bitmap> decodePNG(const ByteSource& source, OptionalError* error = nullptr);
// The size from the header, without decoding pixels.
std::optional<std::pair<int, int>> readPNGSize(const ByteSource& source, OptionalError* error = nullptr);
std::optional<Bytes> encodePNG(const Bitmap& bitmap, OptionalError* error = nullptr);

// ---- the platform's representations of an image ----

// The image's pixels as stored, with its orientation written as EXIF
// orientation (none for Up), at the platform's quality 0.0 to 1.0. With
// `properties` (image_properties.h), they are written in the EXIF segment
// too, the image's orientation in place of theirs.
std::optional<Bytes> imageJPEGRepresentation(const Image& image, double quality, const Value& properties = {});
// The image as shown (its orientation applied to the pixels), as PNG.
std::optional<Bytes> imagePNGRepresentation(const Image& image);

}  // namespace platform
