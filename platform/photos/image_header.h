// The pixel dimensions of a JPEG or PNG picture, read from its header
// without decoding any pixel (the image codecs' header readers, codec.h): a
// PNG's IHDR chunk, a JPEG's start-of-frame segment (the segments before it,
// EXIF and its thumbnail among them, are skipped by their lengths).
//
// Threads: any; no state. Failure: none answered for data that is neither,
// is cut short before the dimensions, is malformed, or cannot be read.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/image/codec.h"
#include "platform/photos/asset.h"

namespace platform {

std::optional<PixelSize> imagePixelSize(const ByteSource& source);
std::optional<PixelSize> imagePixelSize(const Bytes& data);
// Of the file at `path`, read through the file-system seam.
std::optional<PixelSize> imagePixelSizeOfFile(const std::string& path);

}  // namespace platform
