/*
 * Renders the container's content view into an image at scale 1, or gives nullptr when the
 * container has no content controller.
 */
#include "app/VelourViewController/VelourViewControllerContentViewImage.h"

#include "platform/ui/snapshot.h"

platform::ImagePtr contentViewImage(VelourViewController& container) {
  const auto& content = container.contentViewController();
  if (!content) return nullptr;
  return platform::snapshotView(*content->view(), 1);
}
