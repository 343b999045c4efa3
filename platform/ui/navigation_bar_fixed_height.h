// The navigation-bar extension of a fixed full height: a bar with the flag
// is kept kBarHeight + kStatusBarHeight high from the top of the screen by
// its navigation controller while the status bar is hidden (its items in the
// lower kBarHeight, bars.h), so the content below keeps its place. Without
// the flag (the default) the bar is kBarHeight high at the top then.
//
// The flag is kept beside the bar (an extension adds no field to the bar):
// it goes with the bar, and a bar not held by std::shared_ptr cannot take it.
//
// Threads: main thread only. Failure: none.
#pragma once

#include "platform/ui/bars.h"

namespace platform {

void setFixedHeightWhenStatusBarHidden(NavigationBar& bar, bool fixed);
bool fixedHeightWhenStatusBarHidden(const NavigationBar& bar);

}  // namespace platform
