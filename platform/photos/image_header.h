// The pixel dimensions of a JPEG or PNG image, read from its header without
// decoding any pixel: a PNG's IHDR chunk, a JPEG's first start-of-frame
// segment (the segments before it, EXIF and its thumbnail among them, are
// skipped by their lengths).
//
// Threads: any; no state. Failure: none answered for data that is neither,
// is cut short before the dimensions, or gives a width or height of 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/photos/asset.h"

namespace platform {

enum class ImageFormat { Unknown, JPEG, PNG };

// The format told by the first bytes (at least 8 for PNG, 2 for JPEG).
ImageFormat imageFormatOf(const std::uint8_t* data, std::size_t size);

// `read(offset, buffer, length)` copies up to `length` bytes at `offset` and
// answers the count (fewer at the end or on failure).
using ImageByteReader = std::function<std::size_t(std::int64_t offset, std::uint8_t* buffer, std::size_t length)>;
std::optional<PixelSize> imagePixelSize(const ImageByteReader& read);
std::optional<PixelSize> imagePixelSize(const Bytes& data);
// Of the file at `path`, through the file-system seam.
std::optional<PixelSize> imagePixelSizeOfFile(const std::string& path);

}  // namespace platform
