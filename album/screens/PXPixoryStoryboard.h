// The storyboard "Pixory" as the album screens define it: they register it
// through `PXRegisterPixoryStoryboard`, which keeps the definition, so that a
// later subsystem's registration (sharing's preview scene) can read it
// (`PXPixoryStoryboardDefinition`) and register it again with its scenes
// added.
//
// Threads: main thread only (registration at start-up). Ownership: the kept
// definition lives for the process. Failure: none; before the album screens
// register, the definition is empty.
#pragma once

#include "platform/ui/storyboard.h"

void PXRegisterPixoryStoryboard(platform::Storyboard::Definition definition);
platform::Storyboard::Definition PXPixoryStoryboardDefinition();
