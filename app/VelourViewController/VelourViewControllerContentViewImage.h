// contentViewImage: a picture of the side-menu container's content, the
// content controller's view rendered (platform/ui/snapshot.h) at its bounds'
// size at scale 1.
//
// Threads: main thread only. Ownership: the image is the caller's.
// Failure: a container without a content controller, or a content view of
// empty bounds, gives nullptr.
#pragma once

#include "app/VelourViewController/VelourViewController.h"
#include "platform/image/image.h"

platform::ImagePtr contentViewImage(VelourViewController& container);
