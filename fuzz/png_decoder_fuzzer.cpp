// The PNG decoder on any bytes: it answers a picture or an error, never a
// crash, a leak or a hang.
#include <cstddef>
#include <cstdint>

#include "platform/image/bitmap_ops.h"
#include "platform/image/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ByteSource source(data, size);
  platform::OptionalError error;
  if (auto bitmap = platform::decodePNG(source, &error)) {
    auto again = platform::encodePNG(*bitmap);
    (void)again;
  }
  return 0;
}
