/*
 * Renders a Color as upper-case hex text, leaving out the alpha byte when alpha rounds to 255.
 */
#include "platform/image/color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {
// Clamps to 0..1, scales and rounds half away from zero: 0.5 gives 127.5, which becomes 128.
int byteOf(double component) { return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255)); }
}  // namespace

std::string Color::hexString() const {
  char buf[16];
  if (byteOf(alpha) == 255) {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byteOf(red), byteOf(green), byteOf(blue));
  } else {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byteOf(red), byteOf(green), byteOf(blue), byteOf(alpha));
  }
  return buf;
}

}  // namespace platform
