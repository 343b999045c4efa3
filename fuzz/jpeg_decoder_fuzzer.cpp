// The JPEG decoder on any bytes: it answers a picture or an error, never a
// crash, a leak or a hang.
#include <cstddef>
#include <cstdint>

#include "platform/image/bitmap_ops.h"
#include "platform/image/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ByteSource source(data, size);
  platform::OptionalError error;
  if (auto header = platform::readJPEGHeader(source, &error)) {
    // Scaled decoding as thumbnails use it, from the size of the input.
    const int eighths = 1 + static_cast<int>(size % 8);
    auto bitmap = platform::decodeJPEG(source, eighths, &error);
    // The resampling of thumbnails, on pictures small enough to stay quick.
    if (bitmap && static_cast<std::int64_t>(bitmap->width) * bitmap->height <= (1 << 18)) {
      auto small = platform::resizeBitmap(*bitmap, 1 + bitmap->width / 3, 1 + bitmap->height / 3);
      (void)small;
    }
  }
  return 0;
}
