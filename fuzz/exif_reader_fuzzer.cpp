// The EXIF reader on any bytes (an APP1 payload), and the writer on what it
// read: properties or nothing, never a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>

#include "platform/image/image_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::Value properties = platform::propertiesFromExif(data, size);
  auto segment = platform::exifSegment(properties);
  if (segment && !segment->empty()) {
    platform::Value again = platform::propertiesFromExif(segment->data(), segment->size());
    (void)again;
  }
  return 0;
}
