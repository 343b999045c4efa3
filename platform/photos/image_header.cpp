#include "platform/photos/image_header.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/file_system.h"

namespace platform {
namespace {

constexpr std::uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A JPEG's header lies in its first segments; a file that has not reached a
// frame within this many bytes is not read further.
constexpr std::int64_t kJPEGHeaderLimit = 16 << 20;
constexpr int kJPEGSegmentLimit = 4096;

std::uint32_t bigEndian(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

std::optional<PixelSize> sizeOf(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PixelSize{width, height};
}

// Start-of-frame markers: C0 to CF but C4 (Huffman tables), C8 (reserved)
// and CC (arithmetic conditioning).
bool isStartOfFrame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PixelSize> jpegSize(const ImageByteReader& read) {
  std::int64_t pos = 2;  // after the start of image
  std::uint8_t b[8];
  for (int segments = 0; segments < kJPEGSegmentLimit && pos < kJPEGHeaderLimit; ++segments) {
    // A marker: 0xFF, any number of fill bytes 0xFF, the marker's code.
    if (read(pos, b, 1) != 1 || b[0] != 0xFF) return std::nullopt;
    std::uint8_t marker = 0xFF;
    while (marker == 0xFF) {
      if (read(++pos, &marker, 1) != 1 || pos >= kJPEGHeaderLimit) return std::nullopt;
    }
    ++pos;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;           // the end, or data before any frame
    if (read(pos, b, 2) != 2) return std::nullopt;
    const std::uint32_t length = bigEndian(b, 2);
    if (length < 2) return std::nullopt;
    if (isStartOfFrame(marker)) {
      // Length, precision, height, width.
      if (length < 7 || read(pos + 2, b, 5) != 5) return std::nullopt;
      return sizeOf(bigEndian(b + 3, 2), bigEndian(b + 1, 2));
    }
    pos += length;
  }
  return std::nullopt;
}

std::optional<PixelSize> pngSize(const ImageByteReader& read) {
  // Signature, the IHDR chunk's length and type, width, height.
  std::uint8_t b[24];
  if (read(0, b, sizeof b) != sizeof b || std::memcmp(b + 12, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t width = bigEndian(b + 16, 4), height = bigEndian(b + 20, 4);
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  return sizeOf(width, height);
}

}  // namespace

ImageFormat imageFormatOf(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof kPNGSignature && std::memcmp(data, kPNGSignature, sizeof kPNGSignature) == 0)
    return ImageFormat::PNG;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return ImageFormat::JPEG;
  return ImageFormat::Unknown;
}

std::optional<PixelSize> imagePixelSize(const ImageByteReader& read) {
  std::uint8_t head[8] = {};
  const std::size_t got = read(0, head, sizeof head);
  switch (imageFormatOf(head, got)) {
    case ImageFormat::JPEG: return jpegSize(read);
    case ImageFormat::PNG: return pngSize(read);
    case ImageFormat::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PixelSize> imagePixelSize(const Bytes& data) {
  return imagePixelSize([&](std::int64_t offset, std::uint8_t* buffer, std::size_t length) -> std::size_t {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= data.size()) return 0;
    const std::size_t n = std::min(length, data.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, data.data() + offset, n);
    return n;
  });
}

std::optional<PixelSize> imagePixelSizeOfFile(const std::string& path) {
  auto file = fileSystem().openForReading(path);
  if (!file) return std::nullopt;
  return imagePixelSize([&](std::int64_t offset, std::uint8_t* buffer, std::size_t length) -> std::size_t {
    auto n = file->read(offset, buffer, length);
    return n ? *n : 0;
  });
}

}  // namespace platform
