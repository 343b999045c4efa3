// Named images: the bundle's pictures by name (`imageNamed`), from the
// registered resource folders (platform/text/resources.h).
//
// For a name ("icon_navbar_back", or with its type, "successIcon.png"):
// 1. A real PNG or JPEG in any registered folder, folders in registration
//    order: without a type ".png" then ".jpg"; for each, the device's scale
//    first ("name@2x.png" on a scale-2 device, "@3x" on scale 3), then the
//    plain name, then the other scales. The image's scale is the file's.
// 2. Else the folder's image manifest ("images.json", format in
//    docs/ARCHITECTURE.md), folders in registration order: a flat
//    placeholder of the manifest's point size at the device's scale (or the
//    listed scale nearest it), coloured from a hash of the name
//    (`placeholderColor`), so that tests tell images apart.
// 3. Else nothing.
// Every image is named after the name asked for. Found images are kept for
// the run (per name and device scale); a miss is asked again next time, so
// a folder registered later is found.
//
// Threads: any (guarded). Ownership: the kept images live for the process
// (until `resetNamedImages`). Failure: a file that does not decode, or a
// manifest that does not parse, counts as absent and is logged.
#pragma once

#include <string_view>

#include "platform/image/color.h"
#include "platform/image/image.h"

namespace platform {

ImagePtr imageNamed(std::string_view name);
// The placeholder colour of a name: FNV-1a (32 bits) of its UTF-8 bytes,
// red the low byte, green the next, blue the third; opaque.
Color placeholderColor(std::string_view name);
// Forgets the kept images (tests).
void resetNamedImages();

}  // namespace platform
