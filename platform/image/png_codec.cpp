// PNG through libpng's simplified interface, which keeps libpng's error exits
// to itself and answers failure with a message.
#include <png.h>

#include <cstring>

#include "platform/image/codec.h"

namespace platform {

namespace {

// Owns one png_image: the version is set as the simplified interface requires, png_image_free runs
// on every path out, and copying is deleted so the free cannot happen twice.
struct PNGImage {
  png_image image{};
  PNGImage() { image.version = PNG_IMAGE_VERSION; }
  ~PNGImage() { png_image_free(&image); }
  PNGImage(const PNGImage&) = delete;
  PNGImage& operator=(const PNGImage&) = delete;
};

// libpng reports failure only as text, so a message mentioning the end of data maps to truncation
// and any other to malformed data.
Error readFailure(const std::string& message) {
  if (message.find("end of data") != std::string::npos) {
    return imageError(kImageTruncatedError, "The PNG data ends early");
  }
  return imageError(kImageMalformedError, "The PNG data is malformed: " + message);
}

// PNG stores its numbers big-endian: bytes 00 00 01 00 give 256.
std::uint32_t bigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Reads only the first 24 bytes: 8 signature bytes, then IHDR's 4-byte length, "IHDR", width and
// height. The format is judged on what arrived, so short non-PNG data is "unsupported" and short
// PNG data "truncated". Sides must be nonzero and fit an int, and their 64-bit product must not
// pass kMaxImagePixels.
std::optional<std::pair<int, int>> readPNGSize(const ByteSource& source, OptionalError* error) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height.
  std::uint8_t head[24] = {};
  OptionalError readError;
  const std::size_t n = source.read(0, head, sizeof(head), &readError);
  if (readError) {
    if (error) *error = imageError(kImageReadError, "Cannot read the image: " + readError->localizedDescription());
    return std::nullopt;
  }
  if (imageFormatOf(head, n) != ImageFormat::PNG) {
    if (error) *error = imageError(kImageUnsupportedFormatError, "The data is no PNG");
    return std::nullopt;
  }
  if (n < sizeof(head)) {
    if (error) *error = imageError(kImageTruncatedError, "The PNG data ends early");
    return std::nullopt;
  }
  const std::uint32_t width = bigEndian(head + 16);
  const std::uint32_t height = bigEndian(head + 20);
  if (std::memcmp(head + 12, "IHDR", 4) != 0 || width == 0 || height == 0 || width > 0x7FFFFFFF ||
      height > 0x7FFFFFFF) {
    if (error) *error = imageError(kImageMalformedError, "The PNG data is malformed: no image header");
    return std::nullopt;
  }
  if (static_cast<std::int64_t>(width) * height > kMaxImagePixels) {
    if (error) {
      *error = imageError(kImageTooLargeError, "The PNG's " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels are too many");
    }
    return std::nullopt;
  }
  return std::pair<int, int>{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<Bitmap> decodePNG(const ByteSource& source, OptionalError* error) {
  // The header check comes first so an image with too many pixels is never read whole into memory.
  if (!readPNGSize(source, error)) return std::nullopt;
  Bytes data(static_cast<std::size_t>(source.size()));
  OptionalError readError;
  // A read that returns fewer bytes than `size()` without an error counts as truncated data.
  if (source.read(0, data.data(), data.size(), &readError) != data.size() || readError) {
    if (error) {
      *error = readError ? imageError(kImageReadError, "Cannot read the image: " + readError->localizedDescription())
                         : imageError(kImageTruncatedError, "The PNG data ends early");
    }
    return std::nullopt;
  }
  PNGImage png;
  if (!png_image_begin_read_from_memory(&png.image, data.data(), data.size())) {
    if (error) *error = readFailure(png.image.message);
    return std::nullopt;
  }
  // Checked again on libpng's own values, which are what the bitmap is sized from.
  if (static_cast<std::int64_t>(png.image.width) * png.image.height > kMaxImagePixels) {
    if (error) *error = imageError(kImageTooLargeError, "The PNG has too many pixels");
    return std::nullopt;
  }
  // Set after begin_read so libpng converts any PNG pixel format into 8-bit RGBA, written straight
  // into the bitmap's rows at bytesPerRow apart.
  png.image.format = PNG_FORMAT_RGBA;
  Bitmap bitmap = Bitmap::filled(static_cast<int>(png.image.width), static_cast<int>(png.image.height));
  if (!png_image_finish_read(&png.image, nullptr, bitmap.pixels.data(), static_cast<png_int_32>(bitmap.bytesPerRow()),
                             nullptr)) {
    if (error) *error = readFailure(png.image.message);
    return std::nullopt;
  }
  return bitmap;
}

std::optional<Bytes> encodePNG(const Bitmap& bitmap, OptionalError* error) {
  if (bitmap.isEmpty()) {
    if (error) *error = imageError(kImageEncodeError, "An image of no pixels has no PNG form");
    return std::nullopt;
  }
  // An opaque bitmap is copied to three bytes per pixel and written as RGB, so rows are width × 3
  // bytes apart.
  const bool opaque = bitmap.isOpaque();
  Bytes rgb;
  const void* pixels = bitmap.pixels.data();
  png_int_32 stride = static_cast<png_int_32>(bitmap.bytesPerRow());
  if (opaque) {
    rgb.reserve(static_cast<std::size_t>(bitmap.width) * bitmap.height * 3);
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) rgb.insert(rgb.end(), &bitmap.pixels[i], &bitmap.pixels[i] + 3);
    pixels = rgb.data();
    stride = bitmap.width * 3;
  }
  PNGImage png;
  png.image.width = static_cast<png_uint_32>(bitmap.width);
  png.image.height = static_cast<png_uint_32>(bitmap.height);
  png.image.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only stores the needed byte count in `size`; the second call writes
  // into a buffer of that size, and `size` then holds the bytes actually written.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, pixels, stride, nullptr)) {
    if (error) *error = imageError(kImageEncodeError, std::string("PNG encoding failed: ") + png.image.message);
    return std::nullopt;
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, pixels, stride, nullptr)) {
    if (error) *error = imageError(kImageEncodeError, std::string("PNG encoding failed: ") + png.image.message);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace platform
