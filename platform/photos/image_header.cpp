/*
 * Reads a picture's pixel dimensions from its header, choosing the reader by the format the
 * ByteSource reports: JPEG through readJPEGHeader, PNG through readPNGSize, anything else gives
 * none. The byte-array and file overloads both wrap their input in a ByteSource and take this same
 * path, so they answer alike for the same bytes.
 */
#include "platform/photos/image_header.h"

#include "platform/foundation/file_system.h"

namespace platform {

std::optional<PixelSize> imagePixelSize(const ByteSource& source) {
  switch (source.format()) {
    case ImageFormat::JPEG:
      // A JPEG whose frame header gives a width or height of zero or less counts as having no
      // size.
      if (auto header = readJPEGHeader(source); header && header->width > 0 && header->height > 0)
        return PixelSize{header->width, header->height};
      return std::nullopt;
    case ImageFormat::PNG:
      if (auto size = readPNGSize(source)) return PixelSize{size->first, size->second};
      return std::nullopt;
    case ImageFormat::None: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PixelSize> imagePixelSize(const Bytes& data) { return imagePixelSize(ByteSource(data)); }

std::optional<PixelSize> imagePixelSizeOfFile(const std::string& path) {
  auto file = fileSystem().openForReading(path);
  auto size = file ? file->size() : std::nullopt;
  if (!size) return std::nullopt;
  return imagePixelSize(ByteSource(*size, [&](std::uint8_t* buffer, std::int64_t offset, std::size_t length,
                                              OptionalError* error) -> std::size_t {
    // A failed read answers zero bytes, so the header reader sees data cut short and answers none.
    auto n = file->read(offset, buffer, length, error);
    return n ? *n : 0;
  }));
}

}  // namespace platform
