// GLWUISkinItems: the print kit's skin as the kit's controller keeps it: the
// themes of a skin property list (one of them "ThemeName - DefaultSkin"),
// each a dictionary of colours and images by name. The print screens read
// and apply them.
//
// Threads: main thread. Failure: none.
#pragma once

#include "platform/core/value.h"

inline constexpr const char* kGLWDefaultSkinTheme = "ThemeName - DefaultSkin";

struct GLWUISkinItems {
  explicit GLWUISkinItems(platform::Dict skin) : uiSkins(std::move(skin)) {}
  platform::Dict uiSkins;
};
