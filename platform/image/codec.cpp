/*
 * Format sniffing from leading bytes, the byte source that the decoders read through, the image
 * error helper and the quality rule. A `ByteSource` either copies from bytes in memory or calls
 * its reader again and again until the asked range is filled. Either way the decoders make a
 * single `read` call. `format` reads the first bytes through `read` and hands them to
 * `imageFormatOf`.
 */
#include "platform/image/codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace platform {

ImageFormat imageFormatOf(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each format is recognised only by its fixed leading bytes, and data shorter than a signature
  // matches nothing.
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::JPEG;
  if (size >= sizeof(kPNG) && std::memcmp(data, kPNG, sizeof(kPNG)) == 0) return ImageFormat::PNG;
  return ImageFormat::None;
}

std::string typeIdentifier(ImageFormat format) {
  switch (format) {
    case ImageFormat::JPEG: return "public.jpeg";
    case ImageFormat::PNG: return "public.png";
    case ImageFormat::None: break;
  }
  return "";
}

ByteSource::ByteSource(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(static_cast<std::int64_t>(size)) {}

// A negative size is treated as 0, so every read from such a source answers 0.
ByteSource::ByteSource(std::int64_t size, Reader reader) : size_(std::max<std::int64_t>(size, 0)), reader_(std::move(reader)) {}

std::size_t ByteSource::read(std::int64_t offset, std::uint8_t* buffer, std::size_t length, OptionalError* error) const {
  // An offset outside the data, or a length of zero, reads nothing.
  if (offset < 0 || offset >= size_ || length == 0) return 0;
  // The length is cut at the end of the data: with size 10, offset 8 and length 5, only 2 bytes
  // are read.
  length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), size_ - offset));
  if (!reader_) {
    if (data_) std::memcpy(buffer, data_ + offset, length);
    return data_ ? length : 0;
  }
  // A reader may answer in pieces; none at all before the end is the end.
  std::size_t done = 0;
  while (done < length) {
    OptionalError failure;
    std::size_t n = reader_(buffer + done, offset + static_cast<std::int64_t>(done), length - done, &failure);
    if (failure) {
      if (error) *error = std::move(failure);
      return done;
    }
    // A reader that answers 0 ends the loop early, and the caller sees a count shorter than it
    // asked for.
    if (n == 0) break;
    // The min stops the count from running past the buffer if a reader reports more than it was
    // asked for.
    done += std::min(n, length - done);
  }
  return done;
}

ImageFormat ByteSource::format() const {
  std::uint8_t head[16] = {};
  // Data shorter than 16 bytes passes its real count, so the signature checks never read the zero
  // padding.
  std::size_t n = read(0, head, sizeof(head), nullptr);
  return imageFormatOf(head, n);
}

Error imageError(std::int64_t code, const std::string& description) {
  return Error(kImageErrorDomain, code, description);
}

int libjpegQuality(double quality) {
  // NaN would survive the clamp, so it is made 0 first and ends up as libjpeg quality 1.
  if (std::isnan(quality)) quality = 0;
  const double scaled = std::round(std::clamp(quality, 0.0, 1.0) * 100);
  return std::clamp(static_cast<int>(scaled), 1, 100);
}

}  // namespace platform
