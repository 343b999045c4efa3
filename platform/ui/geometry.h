// The UI model's geometry is the drawing geometry of platform/image: points,
// sizes, rectangles, edge insets and affine transforms (see there).
#pragma once

#include "platform/image/geometry.h"
