// qmHexColor: an opaque colour from 0xRRGGBB, for the views of this folder.
//
// Threads: any. Failure: none.
#pragma once

#include "platform/ui/color.h"

inline platform::Color qmHexColor(unsigned value) {
  return platform::Color::rgba(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0);
}
