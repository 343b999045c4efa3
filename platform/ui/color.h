// The UI model's colours are the drawing colours of platform/image (see
// there).
#pragma once

#include "platform/image/color.h"
